#include "core/display_text.h"

#include "core/serialization.h"

namespace Velbrook {

const char kReplacementCharacter[] = "\xEF\xBF\xBD";

bool IsUtf8(const std::string& bytes)
{
    // WidePath carries exactly the bytes that are no UTF-8 as U+DC80..U+DCFF.
    for (const wchar_t wc : SerializationHelper::WidePath(bytes))
        if (wc >= 0xDC80 && wc <= 0xDCFF)
            return false;
    return true;
}

std::string DisplayText(const std::string& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return DisplayText(SerializationHelper::WidePath(bytes));
    return bytes;
}

std::string DisplayText(const std::wstring& path)
{
    std::string out;
    out.reserve(path.size());
    for (const wchar_t wc : path) {
        const auto cp = static_cast<char32_t>(wc);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF)) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out += kReplacementCharacter;
        }
    }
    return out;
}

} // namespace Velbrook
