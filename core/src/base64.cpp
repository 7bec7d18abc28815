#include "core/base64.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

namespace Velbrook {

namespace {

constexpr signed char kBad = -1;
constexpr signed char kSpace = -2;

// The value of every byte: 0 to 63 for the letters, kSpace for the white
// space the C locale's isspace knows, kBad for the rest ("=" included).
struct Letters {
  signed char value[256];
  constexpr Letters() : value() {
    for (int i = 0; i < 256; ++i)
      value[i] = kBad;
    for (int i = 0; i < 26; ++i) {
      value['A' + i] = static_cast<signed char>(i);
      value['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
      value['0' + i] = static_cast<signed char>(52 + i);
    value[static_cast<unsigned char>('+')] = 62;
    value[static_cast<unsigned char>('/')] = 63;
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
      value[static_cast<unsigned char>(c)] = kSpace;
  }
};
constexpr Letters kLetters;

[[noreturn]] void Refuse(const char* what) {
  boost::serialization::throw_exception(
      boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error, what));
}

[[noreturn]] void RefuseCharacter(int c) {
  if (c == '=')
    Refuse("Base64 padding before the last letter of a binary object");
  if (c == '<' || c == std::char_traits<char>::eof())
    Refuse("Base64 text ends before its binary object's size");
  Refuse("a character outside Base64 in a binary object");
}

bool IsSpace(int c) {
  return c != std::char_traits<char>::eof() && kLetters.value[static_cast<unsigned char>(c)] == kSpace;
}

// Skips white space; the count of characters skipped.
std::size_t SkipSpace(std::streambuf& in) {
  std::size_t skipped = 0;
  for (; IsSpace(in.sgetc()); ++skipped)
    in.sbumpc();
  return skipped;
}

// The text of a binary object of `size` bytes, decoded to `to` when
// kDecode, else only checked; the count of characters taken.
template <bool kDecode> std::size_t Base64Text(std::streambuf& in, unsigned char* to, std::size_t size) {
  std::size_t taken = 0;
  const std::size_t tail = size % 3;
  // Letters still to come: four for each whole group of three bytes, one
  // more than the bytes of a last, shorter group.
  std::size_t letters = size / 3 * 4 + (tail != 0 ? tail + 1 : 0);
  std::uint32_t bits = 0;
  unsigned held = 0; // letters in `bits`
  char block[1 << 14];
  while (letters > 0) {
    // Never more characters than letters still to come: the read cannot
    // take anything past the text.
    const std::streamsize want = static_cast<std::streamsize>(std::min(letters, sizeof block));
    const std::streamsize got = in.sgetn(block, want);
    taken += static_cast<std::size_t>(std::max<std::streamsize>(got, 0));
    const unsigned char* b = reinterpret_cast<const unsigned char*>(block);
    std::streamsize i = 0;
    while (i < got) {
      // Whole groups of four letters in a row, as most of the text is.
      while (held == 0 && i + 4 <= got) {
        const signed char v0 = kLetters.value[b[i]], v1 = kLetters.value[b[i + 1]],
                          v2 = kLetters.value[b[i + 2]], v3 = kLetters.value[b[i + 3]];
        if ((v0 | v1 | v2 | v3) < 0)
          break;
        if constexpr (kDecode) {
          const std::uint32_t group = std::uint32_t(v0) << 18 | std::uint32_t(v1) << 12 |
                                      std::uint32_t(v2) << 6 | std::uint32_t(v3);
          to[0] = static_cast<unsigned char>(group >> 16);
          to[1] = static_cast<unsigned char>(group >> 8);
          to[2] = static_cast<unsigned char>(group);
          to += 3;
        }
        i += 4;
        letters -= 4;
      }
      if (i == got)
        break;
      // One character: white space, a letter of a group broken by it, or
      // an error.
      const signed char v = kLetters.value[b[i++]];
      if (v < 0) {
        if (v == kSpace)
          continue;
        RefuseCharacter(b[i - 1]);
      }
      bits = bits << 6 | static_cast<std::uint32_t>(v);
      --letters;
      if (++held == 4) {
        if constexpr (kDecode) {
          to[0] = static_cast<unsigned char>(bits >> 16);
          to[1] = static_cast<unsigned char>(bits >> 8);
          to[2] = static_cast<unsigned char>(bits);
          to += 3;
        }
        held = 0;
        bits = 0;
      }
    }
    if (got < want)
      RefuseCharacter(std::char_traits<char>::eof());
  }
  // The last, shorter group: 12 bits for one byte, 18 for two; the bits
  // past the last byte are zero as written.
  if (held == 2) {
    if (bits & 0xf)
      Refuse("Base64 bits set past the last byte of a binary object");
    if constexpr (kDecode)
      to[0] = static_cast<unsigned char>(bits >> 4);
  } else if (held == 3) {
    if (bits & 0x3)
      Refuse("Base64 bits set past the last byte of a binary object");
    if constexpr (kDecode) {
      to[0] = static_cast<unsigned char>(bits >> 10);
      to[1] = static_cast<unsigned char>(bits >> 2);
    }
  }
  // The padding: none, or the "=" signs that fill the last group.
  const std::size_t padding = tail != 0 ? 3 - tail : 0;
  std::size_t signs = 0;
  for (;;) {
    taken += SkipSpace(in);
    if (in.sgetc() != '=')
      break;
    in.sbumpc();
    ++taken;
    ++signs;
  }
  if (signs != 0 && signs != padding)
    Refuse("wrong Base64 padding after a binary object");
  const int next = in.sgetc();
  if (next != '<' && next != std::char_traits<char>::eof()) {
    if (kLetters.value[static_cast<unsigned char>(next)] >= 0)
      Refuse("Base64 text longer than its binary object's size");
    Refuse("a character outside Base64 in a binary object");
  }
  return taken;
}

} // namespace

std::size_t ReadBase64(std::streambuf& in, void* out, std::size_t size) {
  return Base64Text<true>(in, static_cast<unsigned char*>(out), size);
}

std::size_t SkipBase64(std::streambuf& in, std::size_t size) { return Base64Text<false>(in, nullptr, size); }

std::size_t Base64TextSize(std::size_t size) {
  const std::size_t letters = (size + 2) / 3 * 4;
  return 1 + letters + (letters + 75) / 76;
}

} // namespace Velbrook
