#pragma once
// Number and text helpers of the head-image readers.

#include <cstdint>
#include <string>

namespace tinyxml2 {
class XMLElement;
}

namespace Brevik {
namespace Image {

// Lenient decimal conversions in the classic "C" form: leading blanks are
// skipped, the number ends at the first character that cannot belong to it,
// and text that does not begin with a number reads as 0. Integers beyond the
// type's range are clamped to it; non-finite values read as 0.
double LenientDouble(const char* text);
std::int64_t LenientInt64(const char* text);
std::int32_t LenientInt32(const char* text);

// Overflow-checked arithmetic on sizes: false when the result does not fit.
bool CheckedMul(std::uint64_t a, std::uint64_t b, std::uint64_t& out);
bool CheckedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out);
// a / b rounded up (0 when b is 0), and products and sums that stop at the
// largest value instead of wrapping.
inline std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return b == 0 ? 0 : a / b + (a % b != 0); }
inline std::uint64_t MulSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return CheckedMul(a, b, r) ? r : UINT64_MAX;
}
inline std::uint64_t AddSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return CheckedAdd(a, b, r) ? r : UINT64_MAX;
}

// Children of an XML element. The Required* helpers throw
// std::runtime_error naming the element when it is missing or has no text.
const tinyxml2::XMLElement& RequiredElement(const tinyxml2::XMLElement& parent,
                                            const char* name);
std::string RequiredText(const tinyxml2::XMLElement& parent, const char* name);
// The text of a child, or nullptr when the child is missing or has no text.
const char* OptionalText(const tinyxml2::XMLElement& parent, const char* name);

// Numbers written into files: the standard stream's default form (six
// significant digits) in the classic locale.
std::string FormatNumber(double value);

} // namespace Image
} // namespace Brevik
