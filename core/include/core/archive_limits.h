#pragma once
// A check that types with a length of their own in an archive (a byte count
// before the bytes) can make before allocating that many bytes. The input
// archives of "core/archives.h" refuse lengths beyond their input's size;
// other archives accept every length.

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

} // namespace SerializationHelper
} // namespace Velbrook
