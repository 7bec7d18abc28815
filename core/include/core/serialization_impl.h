#pragma once
// Bodies of the loaders and savers declared in "core/serialization.h".
// Include this in the one source file of a record type that instantiates
// them (VELBROOK_SERIALIZATION_INSTANTIATE), not in headers.

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
#include "core/replacement_file.h"
#include "core/serialization.h"

namespace Velbrook {
namespace SerializationHelper {
namespace detail {

// Opens a file by its wide path for reading, binary mode.
std::unique_ptr<std::ifstream> OpenInput(const std::wstring& path);

// To be called inside a catch block: the result of a per-kind loader for the
// exception in flight (1 reading failed, 2 not this kind or unexpected).
int ClassifyLoadError() noexcept;

// A file written beside its destination and put in its place only when the
// whole of it was written: a failed save never leaves a truncated file and
// never loses the previous one.
class AtomicOutput {
public:
  // Creates the temporary file in the destination's folder; throws
  // std::runtime_error when that is not possible.
  explicit AtomicOutput(const std::wstring& path);
  ~AtomicOutput(); // removes the temporary file unless committed
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  std::ostream& Stream();
  // Flushes and syncs the temporary file and renames it over the
  // destination. False when any step failed (the destination is unchanged).
  bool Commit();

private:
  std::unique_ptr<ReplacementFile> m_file;
  std::ofstream m_out;
};

// Records that can be copied are read into a copy, which replaces the
// object only when the whole archive was read (moved into it, so a large
// record is not copied a second time). Records that cannot be copied are
// read in place (a failed try may then leave them partly overwritten).
template <class T>
struct LoadsIntoCopy
    : std::integral_constant<bool, std::is_copy_constructible<T>::value &&
                                       std::is_copy_assignable<T>::value> {};

template <class Archive, class T>
void ReadArchive(std::istream& in, T& object, const char* rootName) {
  Archive ia(in);
  // Text and binary archives ignore the element name.
  ia >> boost::serialization::make_nvp(rootName ? rootName : "", object);
  ia.Finish();
}

template <class Archive, class T>
int LoadWith(const std::wstring& path, T& object, const char* rootName) {
  try {
    std::unique_ptr<std::ifstream> in = OpenInput(path);
    if (!in)
      return kLoadFailed;
    if constexpr (LoadsIntoCopy<T>::value) {
      T copy(object);
      ReadArchive<Archive>(*in, copy, rootName);
      object = std::move(copy);
    } else {
      ReadArchive<Archive>(*in, object, rootName);
    }
    return kLoadOk;
  } catch (...) {
    return ClassifyLoadError();
  }
}

// The same, reading bytes already in memory.
template <class Archive, class T>
int LoadBytesWith(const std::string& bytes, T& object, const char* rootName) {
  try {
    std::istringstream in(bytes, std::ios::in | std::ios::binary);
    if constexpr (LoadsIntoCopy<T>::value) {
      T copy(object);
      ReadArchive<Archive>(in, copy, rootName);
      object = std::move(copy);
    } else {
      ReadArchive<Archive>(in, object, rootName);
    }
    return kLoadOk;
  } catch (...) {
    return ClassifyLoadError();
  }
}

template <class Archive, class T>
bool SaveWith(const T& object, const std::wstring& path, const char* rootName) {
  try {
    AtomicOutput out(path);
    {
      Archive oa(out.Stream());
      oa << boost::serialization::make_nvp(rootName ? rootName : "", object);
    }
    return out.Commit();
  } catch (...) {
    return false;
  }
}

} // namespace detail

template <class T> int LoadText(const std::wstring& path, T& object) {
  return detail::LoadWith<TextIArchive>(path, object, nullptr);
}

template <class T> int LoadXml(const std::wstring& path, T& object, const char* rootName) {
  return detail::LoadWith<XmlIArchive>(path, object, rootName ? rootName : "");
}

template <class T> int LoadBinary(const std::wstring& path, T& object) {
  return detail::LoadWith<BinaryIArchive>(path, object, nullptr);
}

template <class T> bool SaveText(const T& object, const std::wstring& path) {
  return detail::SaveWith<TextOArchive>(object, path, nullptr);
}

template <class T> bool SaveXml(const T& object, const std::wstring& path, const char* rootName) {
  // An element needs a name (the library would write "<>").
  if (!rootName || !*rootName)
    return false;
  return detail::SaveWith<XmlOArchive>(object, path, rootName);
}

template <class T> bool SaveBinary(const T& object, const std::wstring& path) {
  return detail::SaveWith<BinaryOArchive>(object, path, nullptr);
}

template <class T> ArchiveType LoadFile(const std::wstring& path, T& object, const char* rootName) {
  // The kinds are tried in the order XML, text, binary; a kind that cannot
  // read the file's first bytes is not tried.
  const unsigned kinds = PossibleArchiveKinds(path);
  if (kinds == 0)
    return kNoArchive;
  if ((kinds & (1u << kXmlArchive)) && LoadXml(path, object, rootName) == kLoadOk)
    return kXmlArchive;
  if ((kinds & (1u << kTextArchive)) && LoadText(path, object) == kLoadOk)
    return kTextArchive;
  if ((kinds & (1u << kBinaryArchive)) && LoadBinary(path, object) == kLoadOk)
    return kBinaryArchive;
  return kNoArchive;
}

// LoadFile for the bytes of a file already read (a reader that holds a file
// to a bound reads it once, then parses what it read). Not instantiated by
// VELBROOK_SERIALIZATION_INSTANTIATE: the source file that uses it includes
// this header.
template <class T> ArchiveType LoadBytes(const std::string& bytes, T& object, const char* rootName) {
  const unsigned kinds = PossibleArchiveKinds(bytes.data(), bytes.size());
  if (kinds == 0)
    return kNoArchive;
  if ((kinds & (1u << kXmlArchive)) &&
      detail::LoadBytesWith<XmlIArchive>(bytes, object, rootName ? rootName : "") == kLoadOk)
    return kXmlArchive;
  if ((kinds & (1u << kTextArchive)) && detail::LoadBytesWith<TextIArchive>(bytes, object, nullptr) == kLoadOk)
    return kTextArchive;
  if ((kinds & (1u << kBinaryArchive)) && detail::LoadBytesWith<BinaryIArchive>(bytes, object, nullptr) == kLoadOk)
    return kBinaryArchive;
  return kNoArchive;
}

template <class T>
bool SaveFile(const T& object, const std::wstring& path, ArchiveType kind, const char* rootName) {
  switch (kind) {
  case kTextArchive:
    return SaveText(object, path);
  case kXmlArchive:
    return SaveXml(object, path, rootName);
  case kBinaryArchive:
    return SaveBinary(object, path);
  default:
    return false;
  }
}

} // namespace SerializationHelper
} // namespace Velbrook

// Instantiates the loaders and savers of a record type; place at namespace
// scope in the record's source file.
#define VELBROOK_SERIALIZATION_INSTANTIATE(T)                                                    \
  template ::Velbrook::SerializationHelper::ArchiveType                                         \
  Velbrook::SerializationHelper::LoadFile<T>(const std::wstring&, T&, const char*);             \
  template bool Velbrook::SerializationHelper::SaveFile<T>(                                     \
      const T&, const std::wstring&, ::Velbrook::SerializationHelper::ArchiveType, const char*); \
  template int Velbrook::SerializationHelper::LoadText<T>(const std::wstring&, T&);              \
  template int Velbrook::SerializationHelper::LoadXml<T>(const std::wstring&, T&, const char*);  \
  template int Velbrook::SerializationHelper::LoadBinary<T>(const std::wstring&, T&);            \
  template bool Velbrook::SerializationHelper::SaveText<T>(const T&, const std::wstring&);       \
  template bool Velbrook::SerializationHelper::SaveXml<T>(const T&, const std::wstring&,         \
                                                          const char*);                          \
  template bool Velbrook::SerializationHelper::SaveBinary<T>(const T&, const std::wstring&);
