/*
 * Turns the text settings of a print job into a RawJobSettings, judges them, and holds two small
 * helpers for the job's data. ApplySetLine looks up a line's key in a fixed table, whose entries
 * pair the key with a value type and a function that finds the field. ResetForJob restores a few
 * per-job values and leaves the rest as the job before set them. PadWidth rounds the width, and
 * CheckJobSettings decides on the finished set before page_output.cpp uses it to index tables and
 * size bands.
 */
#include "rawconv/job_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Velbrook {
namespace RawConv {

namespace {

// The result loses its type, so the KeyType beside it in the table must match the member:
// ApplySetLine casts back by that type alone and the compiler can't check it.
template <typename T, T RawJobSettings::*Member>
void* FieldOf(RawJobSettings& s)
{
    return &(s.*Member);
}

// A pointer to member can't name a single array element, hence this second form for the colour
// entries.
template <int Index>
void* ColorOf(RawJobSettings& s)
{
    return &s.Color[Index];
}

// Lookup takes the first entry whose key begins the line. No key here is a prefix of another; a
// key such as COLOR would have to stand after COLORNUM and COLOR0 to COLOR7.
const KeyEntry kKeys[] = {
    {"JOBNAME", KeyType::Text, &FieldOf<std::string, &RawJobSettings::JobName>},
    {"DATE", KeyType::Text, &FieldOf<std::string, &RawJobSettings::Date>},
    {"PRINTMODE", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::PrintMode>},
    {"DIRECTION", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::Direction>},
    {"PRINTWIDTH", KeyType::Int, &FieldOf<int32_t, &RawJobSettings::PrintWidth>},
    {"WIDTH", KeyType::Int, &FieldOf<int32_t, &RawJobSettings::Width>},
    {"HEIGHT", KeyType::Int, &FieldOf<int32_t, &RawJobSettings::Height>},
    {"MEDIAWIDTH", KeyType::Int, &FieldOf<int32_t, &RawJobSettings::MediaWidth>},
    {"MEDIAHEIGHT", KeyType::Int, &FieldOf<int32_t, &RawJobSettings::MediaHeight>},
    {"MAINRES", KeyType::Short, &FieldOf<uint16_t, &RawJobSettings::MainRes>},
    {"SUBRES", KeyType::Short, &FieldOf<uint16_t, &RawJobSettings::SubRes>},
    {"BITPERPIXEL", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::BitPerPixel>},
    {"COLORNUM", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::ColorNum>},
    {"COLOR0", KeyType::Byte, &ColorOf<0>},
    {"COLOR1", KeyType::Byte, &ColorOf<1>},
    {"COLOR2", KeyType::Byte, &ColorOf<2>},
    {"COLOR3", KeyType::Byte, &ColorOf<3>},
    {"COLOR4", KeyType::Byte, &ColorOf<4>},
    {"COLOR5", KeyType::Byte, &ColorOf<5>},
    {"COLOR6", KeyType::Byte, &ColorOf<6>},
    {"COLOR7", KeyType::Byte, &ColorOf<7>},
    {"DOTFAMILY", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::DotFamily>},
    {"TOTALLAYER", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::TotalLayer>},
    {"CURRLAYER", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::CurrLayer>},
    {"DRYTIME", KeyType::Short, &FieldOf<uint16_t, &RawJobSettings::DryTime>},
    {"LAYERTYPE", KeyType::Byte, &FieldOf<uint8_t, &RawJobSettings::LayerType>},
};

// Decimal conversion in the manner of atoi: leading white space, a sign,
// digits; no digits give 0. Values too large for 64 bits saturate.
long long DecimalOf(const std::string& text)
{
    errno = 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

const KeyEntry* KeyTable(size_t& count)
{
    count = sizeof kKeys / sizeof kKeys[0];
    return kKeys;
}

void RawJobSettings::ResetForJob()
{
    // 255 means no colour given. CheckJobSettings refuses values above 8 in the planes in use, so
    // a job that leaves out its colour order fails instead of taking over the earlier one.
    std::memset(Color, 255, sizeof Color);
    TotalLayer = 1;
    CurrLayer = 1;
    DryTime = 0;
    LayerType = 0;
}

// The line must start at the key and needs no terminator, as length bounds each read. A known key
// gives true even when its value is empty or out of range.
bool RawJobSettings::ApplySetLine(const char* line, size_t length)
{
    for (const KeyEntry& entry : kKeys) {
        size_t keyLength = std::strlen(entry.Key);
        if (length < keyLength || std::memcmp(line, entry.Key, keyLength) != 0)
            continue;
        void* field = entry.Field(*this);
        if (entry.Type == KeyType::Text) {
            // The value starts after the key, a blank, "=" and a blank.
            std::string value;
            for (size_t i = keyLength + 3; i < length; ++i)
                if (line[i] != '\r' && line[i] != '\n')
                    value += line[i];
            *static_cast<std::string*>(field) = value;
            return true;
        }
        // The number is read from the second character after the key, so
        // the blank after "=" is skipped by the conversion.
        std::string text;
        // For "WIDTH = 700" the key has 5 characters, so the text from offset 7 is " 700". A line
        // that ends earlier leaves the text empty and stores 0.
        if (length > keyLength + 2)
            text.assign(line + keyLength + 2, length - keyLength - 2);
        long long value = DecimalOf(text);
        // Going through unsigned types keeps just the low bits: 300 in a Byte field is stored as
        // 44, and -1 as 255.
        switch (entry.Type) {
        case KeyType::Byte:
            *static_cast<uint8_t*>(field) = uint8_t(uint64_t(value));
            break;
        case KeyType::Short:
            *static_cast<uint16_t*>(field) = uint16_t(uint64_t(value));
            break;
        case KeyType::Int:
            *static_cast<int32_t*>(field) = int32_t(uint32_t(uint64_t(value)));
            break;
        case KeyType::Text:
            break;
        }
        return true;
    }
    return false;
}

// Rounds up to a multiple of 256, so 700 becomes 768 and 256 stays. Widths out of range are left
// alone, which lets CheckJobSettings refuse them and keeps the addition from overflowing.
void RawJobSettings::PadWidth()
{
    if (Width > 0 && Width <= kMaxWidth)
        Width = (Width + 255) & ~255;
}

// Stops at the first failure, with one message and no line end. The order counts: ColorNum is
// known to be 4 or 8 before it bounds the loop over Color, and the sizes are checked before
// BandBytes is asked.
bool CheckJobSettings(const RawJobSettings& s, std::FILE* err)
{
    auto fail = [err](const char* message) {
        std::fputs(message, err);
        std::fflush(err);
        return false;
    };
    // Print mode 7 passes the range but has no print condition: refused.
    if (s.PrintMode > 6)
        return fail("Out of range : Print Mode");
    if (s.Direction > 1)
        return fail("Out of range : Print Mode");
    if (s.ColorNum != 4 && s.ColorNum != 8)
        return fail("Color number should be 4 or 8.");
    if (s.DotFamily != 0 && s.DotFamily != 1 && s.DotFamily != 2 && s.DotFamily != 4)
        return fail("Dot Family should be 0, 1, 2, 4.");
    for (int p = 0; p < s.ColorNum; ++p)
        if (s.Color[p] > 8)
            return fail("Out of range : Color Order");
    if (s.Width <= 0 || s.Width > kMaxWidth)
        return fail("Out of range : Width");
    if (s.Height <= 0 || s.Height > kMaxHeight)
        return fail("Out of range : Height");
    // Also ensures that SetupConversion gets at least one slot when it divides the area by the
    // band size.
    if (s.BandBytes() > kSlotAreaBytes)
        return fail("Out of range : Band size exceeds the slot area");
    return true;
}

// A negative control byte c repeats the next byte 1 - c times; otherwise c + 1 bytes are copied.
// FE 41 01 05 06 gives 41 41 41 05 06. Unlike PackBits, 0x80 is no filler but a run of 129. After
// an error, dest keeps what was decoded so far.
long DecodeRunLength(uint8_t* dest, size_t destCapacity, const uint8_t* src, size_t count)
{
    size_t si = 0, di = 0;
    while (si < count) {
        int c = int8_t(src[si++]);
        if (c < 0) {
            size_t len = size_t(1 - c);
            if (si >= count)
                return kRunLengthTruncated;
            // di stays at or below destCapacity, so the subtraction can't wrap, whereas di + len
            // might.
            if (len > destCapacity - di)
                return kRunLengthOverflow;
            std::memset(dest + di, src[si++], len);
            di += len;
        } else {
            size_t len = size_t(c) + 1;
            if (len > count - si)
                return kRunLengthTruncated;
            if (len > destCapacity - di)
                return kRunLengthOverflow;
            std::memcpy(dest + di, src + si, len);
            si += len;
            di += len;
        }
    }
    return long(di);
}

// Works byte by byte, so a two-byte UTF-8 character becomes two underscores. Different names can
// give the same result: "a b" and "a/b" both become "a_b".
std::string SafeFileComponent(const std::string& name)
{
    std::string out;
    for (char ch : name) {
        if (out.size() >= kMaxSafeNameLength)
            break;
        unsigned char c = static_cast<unsigned char>(ch);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.';
        out += ok ? ch : '_';
    }
    // Rules out hidden files and the names "." and "..": "../a" ends as "_._a".
    if (!out.empty() && out[0] == '.')
        out[0] = '_';
    if (out.empty())
        out = "job";
    return out;
}

} // namespace RawConv
} // namespace Velbrook
