#pragma once
// Keys of part values that more than one operation reads or writes.

namespace Velbrook {
namespace Image {

// The ink dots a screening counted, one number a colour of the part.
inline constexpr const char* kInkCoverage = "InkCoverage";

} // namespace Image
} // namespace Velbrook
