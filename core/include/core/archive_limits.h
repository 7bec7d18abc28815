#pragma once
// A check that types with a length of their own in an archive (a byte count
// before the bytes) can make before allocating that many bytes. The input
// archives of "core/archives.h" refuse lengths beyond their input's size;
// other archives accept every length.
//
// And a check of a record's class version: the serialization library reads
// a class version newer than the program knows as if it were the current
// one; records call RefuseNewerVersion first thing in their serialize.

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
