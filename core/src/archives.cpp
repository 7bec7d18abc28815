#include "core/archives.h"

#include "core/base64.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/xml_archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

// The library's templates, instantiated for our input archives.
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/archive/impl/xml_iarchive_impl.ipp>

namespace Velbrook {
namespace SerializationHelper {

unsigned long long InputSizeLimit(std::istream& is) {
  std::streambuf* sb = is.rdbuf();
  if (!sb)
    return kUnknownSizeLimit;
  const std::streampos here = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (here == std::streampos(-1))
    return kUnknownSizeLimit;
  const std::streampos end = sb->pubseekoff(0, std::ios_base::end, std::ios_base::in);
  sb->pubseekpos(here, std::ios_base::in);
  if (end == std::streampos(-1))
    return kUnknownSizeLimit;
  return static_cast<unsigned long long>(static_cast<std::streamoff>(end));
}

void CheckInputSize(unsigned long long n, unsigned long long limit) {
  if (n > limit)
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error,
                                          "length beyond the end of the data"));
}

namespace {

[[noreturn]] void InputError() {
  boost::serialization::throw_exception(
      boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
}

// The "C" locale for the number conversions (made once).
locale_t ClassicLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  return locale;
}

double ConvertReal(const char* text, char** end, double) { return ::strtod_l(text, end, ClassicLocale()); }
float ConvertReal(const char* text, char** end, float) { return ::strtof_l(text, end, ClassicLocale()); }

// The token as the stream extraction of the standard library reads a
// number: the whole token must be the number, and a result that overflows
// to an infinity is an error.
template <class Real> void ParseRealToken(const std::string& token, Real& t) {
  if (!ClassicLocale()) {
    std::istringstream number(token);
    number.imbue(std::locale::classic());
    Real value;
    number >> value;
    if (!number || number.peek() != std::char_traits<char>::eof())
      InputError();
    t = value;
    return;
  }
  char* end = nullptr;
  const Real value = ConvertReal(token.c_str(), &end, Real());
  if (end == token.c_str() || *end != '\0' || std::isinf(value))
    InputError();
  t = value;
}

template <class Real> void ReadRealText(std::istream& is, Real& t) {
  is >> std::ws;
  std::string token;
  // Characters straight from the buffer (a sentry per character costs more
  // than the rest of the reading).
  std::streambuf* sb = is.rdbuf();
  for (;;) {
    const int c = sb ? sb->sgetc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      is.setstate(std::ios_base::eofbit);
      break;
    }
    const char ch = static_cast<char>(c);
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.')
      break;
    if (token.size() >= 400)
      InputError();
    token.push_back(ch);
    sb->sbumpc();
  }
  if (token.empty())
    InputError();
  std::string body = token;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.erase(0, 1);
  }
  for (char& ch : body)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (body == "nan" || body.rfind("nan(", 0) == 0) {
    t = std::copysign(std::numeric_limits<Real>::quiet_NaN(), negative ? Real(-1) : Real(1));
    return;
  }
  if (body == "inf" || body == "infinity") {
    t = negative ? -std::numeric_limits<Real>::infinity() : std::numeric_limits<Real>::infinity();
    return;
  }
  // strtod would also read hexadecimal numbers and "infinity" spelt
  // otherwise, which the stream extraction does not.
  if (body.find('x') != std::string::npos || body.find("inf") != std::string::npos ||
      body.find("nan") != std::string::npos)
    InputError();
  ParseRealToken(token, t);
}

} // namespace

void ClassIdGuard::Registered(const void* serializer) {
  if (m_known.insert(serializer).second)
    ++m_count;
}

void ClassIdGuard::BeginPointer(const void* expected) { m_pointers.push_back(Pointer{expected, false}); }

void ClassIdGuard::EndPointer(const void* actual) {
  if (m_pointers.empty())
    return;
  const Pointer pointer = m_pointers.back();
  m_pointers.pop_back();
  // A new class found by its exported name: the library registered that one.
  if (pointer.newClass && actual && actual != pointer.expected) {
    m_known.erase(pointer.expected);
    m_known.insert(actual);
  }
}

void ClassIdGuard::Check(int id) {
  if (id == -1) // a null pointer
    return;
  // The next id is a class new to the table: only a pointer's own class
  // that the table does not hold yet (the library would otherwise give it
  // the id it already has and index its table with the new one).
  const void* expected = m_pointers.empty() ? nullptr : m_pointers.back().expected;
  if (id < 0 || id > m_count || (id == m_count && (!expected || m_known.count(expected))))
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::input_stream_error, "class id out of range"));
  if (id == m_count) {
    ++m_count;
    m_pointers.back().newClass = true;
    m_known.insert(expected);
  }
}

void ReadReal(std::istream& is, double& t) { ReadRealText(is, t); }
void ReadReal(std::istream& is, float& t) { ReadRealText(is, t); }

// --- text ---------------------------------------------------------------

TextIArchive::TextIArchive(std::istream& is, unsigned int flags)
    : Base(is, flags), m_is(is), m_limit(InputSizeLimit(is)) {
  if (0 == (flags & boost::archive::no_header))
    init();
}

TextIArchive::~TextIArchive() = default;

void TextIArchive::load(std::string& s) {
  std::size_t size = 0;
  *this >> size;
  CheckInputSize(size, m_limit);
  m_is.get(); // the separating space
  s.resize(size);
  if (size > 0) {
    m_is.read(&s[0], static_cast<std::streamsize>(size));
    if (!m_is)
      boost::serialization::throw_exception(
          boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  }
}

// Wide strings: the count of characters, a space, then their bytes.
void TextIArchive::load(std::wstring& s) {
  std::size_t size = 0;
  *this >> size;
  CheckInputSize(size, m_limit / sizeof(wchar_t));
  m_is.get(); // the separating space
  s.resize(size);
  if (size > 0) {
    m_is.read(reinterpret_cast<char*>(&s[0]), static_cast<std::streamsize>(size * sizeof(wchar_t)));
    if (!m_is)
      boost::serialization::throw_exception(
          boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  }
}

void TextIArchive::load(boost::serialization::collection_size_type& t) {
  std::size_t n = 0;
  Base::load(n);
  CheckInputSize(n, m_limit);
  t = boost::serialization::collection_size_type(n);
}

// --- XML ------------------------------------------------------------------

namespace {

[[noreturn]] void ParsingError() {
  boost::serialization::throw_exception(
      boost::archive::xml_archive_exception(boost::archive::xml_archive_exception::xml_archive_parsing_error));
}

// The rest of a reference after "&": a name and ";", as one of the
// library's grammar takes it, else a parsing error.
char ReadReference(std::streambuf& in) {
  using Traits = std::char_traits<char>;
  const auto take = [&in](const char* rest) {
    for (; *rest; ++rest)
      if (in.sbumpc() != Traits::to_int_type(*rest))
        ParsingError();
  };
  switch (in.sbumpc()) {
  case 'a':
    if (in.sgetc() == 'm') {
      take("mp;");
      return '&';
    }
    take("pos;");
    return '\'';
  case 'l': take("t;"); return '<';
  case 'g': take("t;"); return '>';
  case 'q': take("uot;"); return '"';
  case '#': break;
  default: ParsingError();
  }
  // "&#" and decimal digits, or "&#x" and hexadecimal ones: at least one,
  // the number within 32 bits.
  unsigned base = 10;
  if (in.sgetc() == 'x') {
    in.sbumpc();
    base = 16;
  }
  std::uint64_t value = 0;
  int digits = 0;
  for (;; ++digits) {
    const int c = in.sgetc();
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      break;
    value = value * base + digit;
    if (value > 0xffffffffu)
      ParsingError();
    in.sbumpc();
  }
  if (digits == 0 || in.sbumpc() != ';')
    ParsingError();
  return static_cast<char>(value);
}

} // namespace

void ReadXmlText(std::streambuf& in, std::string& out) {
  using Traits = std::char_traits<char>;
  out.clear();
  char run[4096];
  std::size_t held = 0;
  for (;;) {
    const int c = in.sgetc();
    if (c == Traits::eof()) {
      out.append(run, held);
      InputError();
    }
    if (c == '<')
      break;
    in.sbumpc();
    if (held == sizeof run) {
      out.append(run, held);
      held = 0;
    }
    run[held++] = c == '&' ? ReadReference(in) : Traits::to_char_type(c);
  }
  out.append(run, held);
}

// The base is told there is no header, so that its destructor leaves the
// closing tag alone; the header is read here and the closing tag in Finish.
// The library's own check of end-tag names reads past the end of the
// expected name when the file's name is longer (a hostile file makes it read
// outside the program's memory), so the base never checks and load_end
// compares the names itself, at every depth.
XmlIArchive::XmlIArchive(std::istream& is, unsigned int flags)
    : Base(is, flags | boost::archive::no_header | boost::archive::no_xml_tag_checking),
      m_limit(InputSizeLimit(is)),
      m_closingTagPending(0 == (flags & boost::archive::no_header)),
      m_checkTags(0 == (flags & boost::archive::no_xml_tag_checking)) {
  if (m_closingTagPending)
    init();
}

XmlIArchive::~XmlIArchive() = default;

void XmlIArchive::Finish() {
  if (!m_closingTagPending)
    return;
  m_closingTagPending = false;
  CheckOtherText(Tag::End);
  if (!gimpl->windup(is) || gimpl->rv.object_name != "boost_serialization")
    InputError();
}

void XmlIArchive::load_binary(void* address, std::size_t count) {
  if (count == 0)
    return;
  if (is.fail() || !is.rdbuf())
    InputError();
  const std::size_t taken = ReadBase64(*is.rdbuf(), address, count);
  if (m_binaryLimit != static_cast<std::size_t>(-1))
    m_limitedText += std::min(taken, Base64TextSize(count));
}

void XmlIArchive::SkipBinary(const char* name, std::size_t size) {
  load_start(name);
  if (size != 0) {
    if (is.fail() || !is.rdbuf())
      InputError();
    const std::size_t taken = SkipBase64(*is.rdbuf(), size);
    if (m_binaryLimit != static_cast<std::size_t>(-1))
      m_limitedText += std::min(taken, Base64TextSize(size));
  }
  load_end(name);
  m_skippedBinary += size;
}

long long XmlIArchive::Position() {
  std::streambuf* sb = is.rdbuf();
  if (!sb)
    return -1;
  const std::streampos here = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  return here == std::streampos(-1) ? -1 : static_cast<long long>(static_cast<std::streamoff>(here));
}

void XmlIArchive::LimitOtherText(unsigned long long most) {
  m_otherMost = most;
  m_otherStart = Position();
  m_otherLimitedStart = m_limitedText;
  m_passedOther = false;
}

bool XmlIArchive::TakesBinary(std::size_t size) {
  // The element that follows holds the object's text, counted apart.
  m_binaryNext = m_binaryLimit != static_cast<std::size_t>(-1);
  return size <= m_binaryLimit;
}

void XmlIArchive::CheckOtherText(Tag tag) {
  const bool binaryNext = m_binaryNext;
  m_binaryNext = false;
  if (m_otherStart < 0 || is.fail())
    return;
  const long long at = Position();
  if (at < m_otherStart)
    return;
  const unsigned long long limited = m_limitedText - m_otherLimitedStart;
  const unsigned long long read = static_cast<unsigned long long>(at - m_otherStart);
  unsigned long long other = read > limited ? read - limited : 0;
  const auto passed = [this] {
    m_passedOther = true;
    boost::serialization::throw_exception(boost::archive::archive_exception(
        boost::archive::archive_exception::input_stream_error, "more text than the reader takes"));
  };
  if (other > m_otherMost)
    passed();
  // White space before the tag, as far as the bound lets (the library's
  // parser would take it a character at a time, however long the run).
  std::streambuf& in = *is.rdbuf();
  using Traits = std::char_traits<char>;
  for (;;) {
    const int c = in.sgetc();
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
      break;
    if (++other > m_otherMost)
      passed();
    in.sbumpc();
  }
  // The tag itself up to its ">", and after a start tag the text up to the
  // next tag (a number, a text; not a binary object's), looked at before
  // the parser takes them: within what the bound leaves, or not at all.
  const long long from = Position();
  if (from < 0)
    return;
  bool inText = false;
  for (;;) {
    const int c = in.sbumpc();
    if (c == Traits::eof())
      break;
    if (++other > m_otherMost) {
      in.pubseekpos(std::streampos(from), std::ios_base::in);
      passed();
    }
    if (!inText && c == '>') {
      if (tag != Tag::Start || binaryNext)
        break;
      inText = true;
    } else if (inText && c == '<') {
      break;
    }
  }
  in.pubseekpos(std::streampos(from), std::ios_base::in);
}

void XmlIArchive::load(std::string& s) {
  if (is.fail() || !is.rdbuf())
    InputError();
  ReadXmlText(*is.rdbuf(), s);
}

void XmlIArchive::load(boost::serialization::collection_size_type& t) {
  std::size_t n = 0;
  Base::load(n);
  CheckInputSize(n, m_limit);
  t = boost::serialization::collection_size_type(n);
}

void XmlIArchive::load_start(const char* name) {
  if (name)
    CheckOtherText(Tag::Start);
  Base::load_start(name);
  if (name)
    ++m_depth;
}

void XmlIArchive::load_end(const char* name) {
  if (name)
    CheckOtherText(Tag::End);
  Base::load_end(name);
  if (!name)
    return;
  --m_depth;
  if (m_checkTags) {
    const std::string& found = gimpl->rv.object_name;
    if (found != name)
      boost::serialization::throw_exception(boost::archive::xml_archive_exception(
          boost::archive::xml_archive_exception::xml_archive_tag_mismatch, name));
  }
}

// --- binary -----------------------------------------------------------------

BinaryIArchive::BinaryIArchive(std::istream& is, unsigned int flags)
    : Base(is, flags), m_limit(InputSizeLimit(is)) {
  init(flags);
}

BinaryIArchive::~BinaryIArchive() = default;

// A flag is one byte on disk; anything but 0 or 1 is a damaged file, never a
// bool with an impossible value.
void BinaryIArchive::load(bool& b) {
  unsigned char byte = 0;
  load_binary(&byte, 1);
  if (byte > 1)
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  b = byte != 0;
}

void BinaryIArchive::load(std::string& s) {
  std::size_t size = 0;
  Base::load(size);
  CheckInputSize(size, m_limit);
  s.resize(size);
  if (size > 0)
    load_binary(&s[0], size);
}

void BinaryIArchive::load(std::wstring& s) {
  std::size_t size = 0;
  Base::load(size);
  CheckInputSize(size, m_limit / sizeof(wchar_t));
  s.resize(size);
  if (size > 0)
    load_binary(&s[0], size * sizeof(wchar_t));
}

void BinaryIArchive::load(boost::serialization::collection_size_type& t) {
  std::size_t n = 0;
  Base::load(n);
  CheckInputSize(n, m_limit);
  t = boost::serialization::collection_size_type(n);
}

void BinaryIArchive::load_override(boost::serialization::collection_size_type& t) {
  Base::load_override(t);
  CheckInputSize(static_cast<std::size_t>(t), m_limit);
}

} // namespace SerializationHelper
} // namespace Velbrook

namespace boost {
namespace archive {

using Velbrook::SerializationHelper::BinaryIArchive;
using Velbrook::SerializationHelper::TextIArchive;
using Velbrook::SerializationHelper::XmlIArchive;

template class detail::archive_serializer_map<TextIArchive>;
template class basic_text_iarchive<TextIArchive>;
template class text_iarchive_impl<TextIArchive>;

template class detail::archive_serializer_map<XmlIArchive>;
template class basic_xml_iarchive<XmlIArchive>;
template class xml_iarchive_impl<XmlIArchive>;

template class detail::archive_serializer_map<BinaryIArchive>;
template class basic_binary_iarchive<BinaryIArchive>;
template class basic_binary_iprimitive<BinaryIArchive, std::istream::char_type,
                                       std::istream::traits_type>;
template class binary_iarchive_impl<BinaryIArchive, std::istream::char_type,
                                    std::istream::traits_type>;

} // namespace archive
} // namespace boost
