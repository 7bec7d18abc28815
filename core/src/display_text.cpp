/*
 * Turns bytes or wide characters of doubtful origin into valid UTF-8 for display. Utf8CharacterAt
 * decodes and checks one character, and IsUtf8 and the byte form of DisplayText step through a
 * string with it. The wide form checks each value itself and encodes it with AppendUtf8. Whatever
 * is no character comes out as kReplacementCharacter.
 */
#include "core/display_text.h"

namespace Velbrook {

const char kReplacementCharacter[] = "\xEF\xBF\xBD";

// Returns the number of bytes used, or 0 for a malformed start, when value may hold a partial
// result. The first byte is read before size is looked at, so size must be at least 1. For E2 82
// AC the value grows from 2 to 0x82 to 0x20AC.
std::size_t Utf8CharacterAt(const char* bytes, std::size_t size, char32_t& value)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char c = s[0];
    std::size_t length = 0;
    // The smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is refused.
    char32_t least = 0;
    if (c < 0x80) {
        value = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2;
        value = c & 0x1F;
        least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        value = c & 0x0F;
        least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        value = c & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (length > size)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

// Checks nothing: the caller must keep out surrogates and values past U+10FFFF.
void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

bool IsUtf8(const std::string& bytes)
{
    char32_t value = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8CharacterAt(bytes.data() + i, bytes.size() - i, value);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string DisplayText(const std::string& bytes)
{
    if (IsUtf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() + 16);
    char32_t value = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8CharacterAt(bytes.data() + i, bytes.size() - i, value);
        if (length == 0) {
            out += kReplacementCharacter;
            // Moves on by a single byte, so a good character after a broken one is kept: E2 82 41
            // gives two replacement characters and then A.
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string DisplayText(const std::wstring& path)
{
    std::string out;
    out.reserve(path.size());
    for (const wchar_t wc : path) {
        // Each wchar_t counts as a whole code point, so surrogate halves are replaced, not paired.
        // A negative wchar_t becomes a huge value here and is caught by the range test.
        const auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            out += kReplacementCharacter;
        else
            AppendUtf8(out, cp);
    }
    return out;
}

} // namespace Velbrook
