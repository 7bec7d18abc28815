/*
 * Restores Boost durations from text, XML and binary archives. The load overloads share
 * LoadDuration, which reads either a special value stored as text or four parts whose width
 * depends on the class version. LoadParts passes those parts to CheckedDuration, which turns them
 * into one microsecond count and throws an archive exception when it is out of range.
 */
#include "core/time_serialization.h"

#include <cstdint>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/throw_exception.hpp>

namespace Velbrook {
namespace SerializationHelper {

namespace {

namespace pt = boost::posix_time;

// About 31 700 years in microseconds: far beyond any duration the program
// records, far within the library's 64-bit tick count.
constexpr __int128 kMaxTicks = 1000000000000000000LL;

// Widening comes before the minus sign, because the smallest long long has no positive counterpart
// in its own type.
__int128 Magnitude(long long v) { return v < 0 ? -static_cast<__int128>(v) : static_cast<__int128>(v); }

// Field must match the width that was written, or a binary archive would be read out of step. The
// fraction is 64 bits wide in both versions. td is assigned last, so a failed read or check leaves
// it unchanged.
template <class Field, class Archive> void LoadParts(Archive& ar, pt::time_duration& td) {
  Field h = 0, m = 0, s = 0;
  std::int64_t fs = 0;
  ar >> boost::serialization::make_nvp("time_duration_hours", h);
  ar >> boost::serialization::make_nvp("time_duration_minutes", m);
  ar >> boost::serialization::make_nvp("time_duration_seconds", s);
  ar >> boost::serialization::make_nvp("time_duration_fractional_seconds", fs);
  td = CheckedDuration(h, m, s, fs);
}

template <class Archive> void LoadDuration(Archive& ar, pt::time_duration& td, unsigned int version) {
  bool special = false;
  ar >> boost::serialization::make_nvp("is_special", special);
  if (special) {
    std::string text;
    ar >> boost::serialization::make_nvp("sv_time_duration", text);
    td = pt::time_duration(boost::gregorian::special_value_from_string(text));
  } else if (version == 0) {
    LoadParts<std::int32_t>(ar, td);
  } else {
    LoadParts<std::int64_t>(ar, td);
  }
}

} // namespace

pt::time_duration CheckedDuration(long long hours, long long minutes, long long seconds,
                                  long long fraction) {
  static_assert(pt::time_duration::ticks_per_second() == 1000000, "microsecond durations");
  // One negative part makes the whole duration negative: -1 hour with 30 minutes gives minus 90
  // minutes, or -5400000000 ticks.
  const bool negative = hours < 0 || minutes < 0 || seconds < 0 || fraction < 0;
  const __int128 limit = kMaxTicks;
  const __int128 h = Magnitude(hours), m = Magnitude(minutes), s = Magnitude(seconds),
                 f = Magnitude(fraction);
  // Each part alone within range keeps the sum below from overflowing.
  if (h > limit / 3600000000LL || m > limit / 60000000LL || s > limit / 1000000 || f > limit)
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::input_stream_error, "duration out of range"));
  const __int128 ticks = ((h * 60 + m) * 60 + s) * 1000000 + f;
  // Parts that pass one by one can still add up to too much, such as 277777777 hours with a
  // fraction of 10^18.
  if (ticks > limit)
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::input_stream_error, "duration out of range"));
  const long long t = static_cast<long long>(ticks);
  // The fraction argument counts microseconds, so the whole tick count can be passed there.
  return pt::time_duration(0, 0, 0, negative ? -t : t);
}

void load(TextIArchive& ar, pt::time_duration& td, unsigned int version) { LoadDuration(ar, td, version); }
void load(XmlIArchive& ar, pt::time_duration& td, unsigned int version) { LoadDuration(ar, td, version); }
void load(BinaryIArchive& ar, pt::time_duration& td, unsigned int version) { LoadDuration(ar, td, version); }

} // namespace SerializationHelper
} // namespace Velbrook
