#include "widgets/wx_text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include <wx/strconv.h>

#include "core/display_text.h"
#include "core/serialization.h"

namespace Velbrook {

namespace {

// The toolkit's file-name conversion by the program's own: the toolkit's
// default turns a byte that is no UTF-8 into another character (U+00E9 for
// 0xE9), which goes back as other bytes, so another file would be opened.
class FileNameConversion : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override
    {
        if (!src)
            return wxCONV_FAILED;
        // Without a length the text ends at its NUL, which is converted too.
        if (srcLen == wxNO_LEN)
            srcLen = std::strlen(src) + 1;
        const std::wstring wide = SerializationHelper::WidePath(std::string(src, srcLen));
        if (dst) {
            if (wide.size() > dstLen)
                return wxCONV_FAILED;
            std::copy(wide.begin(), wide.end(), dst);
        }
        return wide.size();
    }

    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen = wxNO_LEN) const override
    {
        if (!src)
            return wxCONV_FAILED;
        if (srcLen == wxNO_LEN)
            srcLen = std::wcslen(src) + 1;
        const std::string narrow = SerializationHelper::NarrowPath(std::wstring(src, srcLen));
        if (dst) {
            if (narrow.size() > dstLen)
                return wxCONV_FAILED;
            std::copy(narrow.begin(), narrow.end(), dst);
        }
        return narrow.size();
    }

    wxMBConv* Clone() const override { return new FileNameConversion; }
};

} // namespace

wxString ShownText(const std::string& bytes)
{
    const std::string text = DisplayText(bytes);
    return wxString::FromUTF8(text.data(), text.size());
}

wxString ShownText(const wxString& text)
{
    const std::string shown = DisplayText(text.ToStdWstring());
    return wxString::FromUTF8(shown.data(), shown.size());
}

std::string FileNameBytes(const wxString& name)
{
    return SerializationHelper::NarrowPath(name.ToStdWstring());
}

wxString FileNameString(const std::string& bytes)
{
    return wxString(SerializationHelper::WidePath(bytes));
}

void InstallFileNameConversion()
{
    static FileNameConversion conversion;
    wxConvFileName = &conversion;
}

} // namespace Velbrook
