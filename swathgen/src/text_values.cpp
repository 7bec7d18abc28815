/*
 * Lenient number parsing, overflow-checked arithmetic and XML child lookup, written without shared
 * state. The numeric readers take a C string that may be null, step over blanks and a plus sign,
 * then let std::from_chars read as far as the number goes. The 32-bit reader narrows the 64-bit
 * one's result, and RequiredText builds on RequiredElement, so a missing child and an empty one
 * give different error messages.
 */
#include "text_values.h"

#include "core/number_format.h"

#include <tinyxml2.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace Brevik {
namespace Image {

namespace {

// The terminating zero is not a blank, so the loop stops there at the latest and an empty string
// is returned unchanged.
const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' ||
         *text == '\f')
    ++text;
  return text;
}

} // namespace

double LenientDouble(const char* text) {
  if (!text)
    return 0.0;
  text = SkipBlanks(text);
  // std::from_chars accepts a leading minus but no plus, so a plus has to be stepped over first.
  if (*text == '+')
    ++text;
  // Only plain decimal forms count as numbers ("inf" and "nan" do not).
  const char* p = *text == '-' ? text + 1 : text;
  // A digit must follow the sign, directly or after a point: "-.5" passes, while "-" and "." read
  // as 0.
  if (!(std::isdigit(static_cast<unsigned char>(*p)) ||
        (*p == '.' && std::isdigit(static_cast<unsigned char>(p[1])))))
    return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(text, text + std::strlen(text), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small: zero; too large: not a usable number.
    return 0.0;
  }
  if (result.ec != std::errc() || !std::isfinite(value))
    return 0.0;
  return value;
}

std::int64_t LenientInt64(const char* text) {
  if (!text)
    return 0;
  text = SkipBlanks(text);
  if (*text == '+')
    ++text;
  // The sign is noted before converting because an out-of-range result leaves value untouched, so
  // it could not tell which limit applies.
  const bool negative = *text == '-';
  std::int64_t value = 0;
  const auto result = std::from_chars(text, text + std::strlen(text), value);
  if (result.ec == std::errc::result_out_of_range)
    return negative ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  if (result.ec != std::errc())
    return 0;
  return value;
}

std::int32_t LenientInt32(const char* text) {
  const std::int64_t v = LenientInt64(text);
  // Clamping happens in 64 bits, so "3000000000" gives 2147483647 rather than a wrapped negative
  // number.
  if (v > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

bool CheckedMul(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}

bool CheckedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

const tinyxml2::XMLElement& RequiredElement(const tinyxml2::XMLElement& parent,
                                            const char* name) {
  const tinyxml2::XMLElement* e = parent.FirstChildElement(name);
  if (!e)
    throw std::runtime_error(std::string("the element \"") + name + "\" is missing");
  return *e;
}

std::string RequiredText(const tinyxml2::XMLElement& parent, const char* name) {
  const char* text = RequiredElement(parent, name).GetText();
  if (!text)
    throw std::runtime_error(std::string("the element \"") + name + "\" has no value");
  return text;
}

const char* OptionalText(const tinyxml2::XMLElement& parent, const char* name) {
  const tinyxml2::XMLElement* e = parent.FirstChildElement(name);
  return e ? e->GetText() : nullptr;
}

std::string FormatNumber(double value) { return Velbrook::StreamNumber(value); }

} // namespace Image
} // namespace Brevik
