#pragma once
// A check that types with a length of their own in an archive (a byte count
// before the bytes) can make before allocating that many bytes. The input
// archives of "core/archives.h" refuse lengths beyond their input's size;
// other archives accept every length.
//
// And a limit on binary objects that a reader can set on the XML input
// archive: a Blob over it is left out, its text skipped unread; and a
// switch that keeps texts read from being registered.
//
// And a check of a record's class version: the serialization library reads
// a class version newer than the program knows as if it were the current
// one; records call RefuseNewerVersion first thing in their serialize.

#include <cstddef>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

namespace Velbrook {
namespace SerializationHelper {

namespace detail {
template <class Archive>
auto CheckArchiveLength(Archive& ar, unsigned long long n, int) -> decltype(ar.CheckLength(n), void()) {
  ar.CheckLength(n);
}
template <class Archive>
void CheckArchiveLength(Archive&, unsigned long long, long) {}
} // namespace detail

namespace detail {
template <class Archive>
auto TakesBinary(Archive& ar, std::size_t n, int) -> decltype(ar.TakesBinary(n)) {
  return ar.TakesBinary(n);
}
template <class Archive>
bool TakesBinary(Archive&, std::size_t, long) {
  return true;
}
template <class Archive>
auto SkipBinary(Archive& ar, const char* name, std::size_t n, int) -> decltype(ar.SkipBinary(name, n), void()) {
  ar.SkipBinary(name, n);
}
template <class Archive>
void SkipBinary(Archive&, const char*, std::size_t, long) {
  boost::serialization::throw_exception(
      boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}
} // namespace detail

namespace detail {
template <class Archive>
auto RegistersTexts(const Archive& ar, int) -> decltype(ar.RegistersTexts()) {
  return ar.RegistersTexts();
}
template <class Archive>
bool RegistersTexts(const Archive&, long) {
  return true;
}
} // namespace detail

// False when texts read may not be registered (the XML input archive of
// "core/archives.h" told so): a text marked to be registered is then kept
// as an owned copy.
template <class Archive>
bool RegistersTexts(const Archive& ar) {
  return detail::RegistersTexts(ar, 0);
}

// False when the archive leaves binary objects of `n` bytes out (the XML
// input archive of "core/archives.h" given a limit); other archives take
// every size.
template <class Archive>
bool TakesBinary(Archive& ar, std::size_t n) {
  return detail::TakesBinary(ar, n, 0);
}

// Reads the element `name` of a binary object of `n` bytes that the
// archive leaves out, without keeping its bytes.
template <class Archive>
void SkipBinary(Archive& ar, const char* name, std::size_t n) {
  detail::SkipBinary(ar, name, n, 0);
}

// Throws the archive's input error when `n` cannot be a true length.
template <class Archive>
void CheckArchiveLength(Archive& ar, unsigned long long n) {
  detail::CheckArchiveLength(ar, n, 0);
}

// When loading: throws the library's "unsupported class version" error for
// a version above `current`. Saving always writes the current version.
template <class Archive>
void RefuseNewerVersion(unsigned int version, unsigned int current) {
  if (Archive::is_loading::value && version > current)
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::unsupported_class_version));
}

} // namespace SerializationHelper
} // namespace Velbrook
