/*
 * Gives the printer records a text type that owns a heap buffer and tells "no text" (null) from
 * empty text. Changes of the text go through assign, append or the std::string assignment, which
 * build the new buffer before they free the old one, so a failed allocation leaves the old text in
 * place. Copies are deep, so no two strings share a buffer.
 */
#include <cstring>
#include <utility>

#include "printercomm/linkwell.h"

namespace Velbrook {

namespace {

// Length of [begin, end), or of the zero-terminated text at begin when end
// is null, never past the first NUL.
size_t RangeLength(const char* begin, const char* end) {
  if (!begin)
    return 0;
  if (!end)
    return std::strlen(begin);
  if (end <= begin)
    return 0;
  const void* nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin));
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin)
             : static_cast<size_t>(end - begin);
}

char* Duplicate(const char* text, size_t length) {
  char* copy = new char[length + 1];
  if (length)
    std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

} // namespace

using String = PrinterCommBase::Info::String;

String::String(const char* begin, const char* end) { assign(begin, end); }

String::String(const String& other) {
  if (other.m_text)
    m_text = Duplicate(other.m_text, std::strlen(other.m_text));
}

String::~String() { delete[] m_text; }

String& String::operator=(const String& other) {
  if (this != &other) {
    if (other.m_text)
      assign(other.m_text);
    else
      assign(nullptr);
  }
  return *this;
}

String& String::operator=(const std::string& text) {
  // Text with an embedded NUL is cut there: the five characters a, b, NUL, c, d are stored as
  // "ab". An empty std::string gives "" and not null.
  char* copy = Duplicate(text.data(), RangeLength(text.data(), text.data() + text.size()));
  delete[] m_text;
  m_text = copy;
  return *this;
}

String& String::operator=(const char* text) {
  assign(text);
  return *this;
}

void String::assign(const char* begin, const char* end) {
  // Copy first: the range may lie inside the current text.
  char* copy = begin ? Duplicate(begin, RangeLength(begin, end)) : nullptr;
  delete[] m_text;
  m_text = copy;
}

void String::append(const char* begin, const char* end) {
  if (!begin)
    return;
  // Nothing to join with yet, so appending "" to a null string turns it into an empty one.
  if (!m_text) {
    assign(begin, end);
    return;
  }
  size_t have = std::strlen(m_text);
  size_t add = RangeLength(begin, end);
  char* joined = new char[have + add + 1];
  std::memcpy(joined, m_text, have);
  if (add)
    std::memcpy(joined + have, begin, add);
  joined[have + add] = '\0';
  // Freed only after both parts are copied, as begin may point into this very text.
  delete[] m_text;
  m_text = joined;
}

String& String::operator+=(const String& other) {
  if (other.m_text) {
    if (this == &other) {
      String copy(other);
      append(copy.m_text);
    } else {
      append(other.m_text);
    }
  }
  return *this;
}

String& String::operator+=(const std::string& text) {
  append(text.data(), text.data() + text.size());
  if (!m_text)
    assign("");
  return *this;
}

String& String::operator+=(const char* text) {
  append(text);
  return *this;
}

// Null when no text is set, so callers test before use; the next change of the text makes the
// pointer invalid.
const char* String::c_str() const { return m_text; }

String::operator const char*() const { return m_text; }

bool String::empty() const { return !m_text || !*m_text; }

void String::swap(String& other) { std::swap(m_text, other.m_text); }

PrinterCommBase::Info::Info() = default;
// Memberwise copying is enough because each String member duplicates its own buffer.
PrinterCommBase::Info::Info(const Info& other) = default;
PrinterCommBase::Info::~Info() = default;
PrinterCommBase::Info& PrinterCommBase::Info::operator=(const Info& other) = default;

} // namespace Velbrook
