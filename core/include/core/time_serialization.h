#pragma once
// Durations read through the input archives of "core/archives.h".
//
// The form is the library's own (a special-value flag, then hours, minutes,
// seconds and fractional seconds, 32-bit fields in class version 0, 64-bit
// ones since), but the total is range-checked before a duration is made of
// it: a file's numbers far beyond any real duration fail the load with an
// input error instead of overflowing inside the date-time library. Include
// this header (after the archives) in every source file that reads durations
// or times through these archives, so that the checked loads are chosen.

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>

#include "core/archives.h"

namespace Velbrook {
namespace SerializationHelper {

// Found by argument-dependent look-up from the library's free loader; being
// no templates they are preferred over the library's own load.
void load(TextIArchive& ar, boost::posix_time::time_duration& td, unsigned int version);
void load(XmlIArchive& ar, boost::posix_time::time_duration& td, unsigned int version);
void load(BinaryIArchive& ar, boost::posix_time::time_duration& td, unsigned int version);

// The duration of hours, minutes, seconds and microseconds as the library
// combines them (any negative part makes the whole negative); throws the
// archives' input error when the total exceeds about 30 000 years.
boost::posix_time::time_duration CheckedDuration(long long hours, long long minutes,
                                                 long long seconds, long long fraction);

} // namespace SerializationHelper
} // namespace Velbrook
