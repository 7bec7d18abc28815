#pragma once
// Loading and saving of settings objects as Boost.Serialization archives
// (text, XML or binary), with the archive kind detected on load.
//
// This header is light on purpose: it declares the mix-in and the loader and
// saver templates only. Their bodies live in "core/serialization_impl.h",
// which pulls in the archive classes; a record type includes that header in
// one source file and instantiates the operations there with
// VELBROOK_SERIALIZATION_INSTANTIATE(T).

#include <cstddef>
#include <string>

namespace boost {
namespace archive {
class text_oarchive;
class xml_oarchive;
class binary_oarchive;
} // namespace archive
} // namespace boost

namespace Velbrook {
namespace SerializationHelper {

class TextIArchive;
class XmlIArchive;
class BinaryIArchive;

using TextOArchive = boost::archive::text_oarchive;
using XmlOArchive = boost::archive::xml_oarchive;
using BinaryOArchive = boost::archive::binary_oarchive;

// Archive kind: 1 text, 2 XML, 3 binary; 0 is "no usable archive".
using ArchiveType = int;
constexpr ArchiveType kNoArchive = 0;
constexpr ArchiveType kTextArchive = 1;
constexpr ArchiveType kXmlArchive = 2;
constexpr ArchiveType kBinaryArchive = 3;

// Results of the per-kind loaders.
constexpr int kLoadOk = 0;
constexpr int kLoadFailed = 1;      // reading an archive of this kind failed
constexpr int kLoadNotThisKind = 2; // not an archive of this kind, or unexpected error

// The signature every archive kind writes near its start, and how far into
// a file it is looked for.
extern const char kArchiveSignature[];      // "serialization::archive"
constexpr std::size_t kSignatureScanSize = 1024;

// True when the file can be read and its first kSignatureScanSize bytes hold
// the whole archive signature.
bool HasArchiveSignature(const std::wstring& path);

// The archive kinds that can possibly read the file, as bits 1 << kind; 0
// when it has no archive signature (see HasArchiveSignature). A text
// archive begins with a number, an XML archive with "<" (after blanks or a
// byte order mark); a binary archive is always possible. Loading skips the
// kinds that would fail anyway.
unsigned PossibleArchiveKinds(const std::wstring& path);
// The same for bytes already read: the first kSignatureScanSize of them.
unsigned PossibleArchiveKinds(const char* data, std::size_t size);

// Conversions between the wide paths of the loaders and the file system's
// narrow names, which are bytes (UTF-8 where they are). The program's one
// conversion of file names: the image library and the toolkit's file names
// (widgets/wx_text.h) use it too. Any byte string survives a round trip: a
// byte that is no valid UTF-8 (core/display_text.h) is carried as
// U+DC80..U+DCFF, and NarrowPath gives such a character back as its byte.
std::wstring WidePath(const std::string& narrow);
std::string NarrowPath(const std::wstring& wide);

template <class T> ArchiveType LoadFile(const std::wstring& path, T& object, const char* rootName);
template <class T> bool SaveFile(const T& object, const std::wstring& path, ArchiveType kind,
                                 const char* rootName);
template <class T> int LoadText(const std::wstring& path, T& object);
template <class T> int LoadXml(const std::wstring& path, T& object, const char* rootName);
template <class T> int LoadBinary(const std::wstring& path, T& object);
template <class T> bool SaveText(const T& object, const std::wstring& path);
template <class T> bool SaveXml(const T& object, const std::wstring& path, const char* rootName);
template <class T> bool SaveBinary(const T& object, const std::wstring& path);

// Empty base of every mix-in.
class MixinBase {};

// Gives a settings record T (derived from Mixin<T>) its load and save
// operations. T's constructor sets the root name: the name of T's element
// in XML archives.
//
// Loading never changes the object unless a whole archive was read: each try
// reads into a copy, which is assigned to the object on success. So T must be
// copy-constructible and copy-assignable.
template <class T>
class Mixin : public MixinBase {
public:
  explicit Mixin(const char* rootName = "") : m_rootName(rootName ? rootName : "") {}
  Mixin(const Mixin&) = default;
  Mixin& operator=(const Mixin&) = default;
  Mixin(Mixin&&) = default;
  Mixin& operator=(Mixin&&) = default;
  virtual ~Mixin() = default;

  // Loads the file; stores the kind that loaded (0 when none did) in *kind
  // when kind is given. True when some kind loaded.
  virtual bool Load(const std::wstring& path, ArchiveType* kind = nullptr) {
    return LoadAs(path, kind);
  }
  virtual bool Load(const std::string& path, ArchiveType* kind = nullptr) {
    return LoadAs(WidePath(path), kind);
  }
  // Saves the object as an archive of the given kind; false on any failure
  // (the previous file, if any, is then left as it was).
  virtual bool Save(const std::string& path, ArchiveType kind) {
    return SaveAs(WidePath(path), kind);
  }
  virtual bool Save(const std::wstring& path, ArchiveType kind) { return SaveAs(path, kind); }

  const std::string& GetRootName() const { return m_rootName; }

protected:
  void SetRootName(const char* rootName) { m_rootName = rootName ? rootName : ""; }

  // The mix-in's own behaviour, not subject to overriding.
  bool LoadAs(const std::wstring& path, ArchiveType* kind) {
    const ArchiveType k = LoadFile<T>(path, static_cast<T&>(*this), m_rootName.c_str());
    if (kind)
      *kind = k;
    return k != kNoArchive;
  }
  bool SaveAs(const std::wstring& path, ArchiveType kind) {
    return SaveFile<T>(static_cast<const T&>(*this), path, kind, m_rootName.c_str());
  }

private:
  std::string m_rootName;
};

} // namespace SerializationHelper
} // namespace Velbrook
