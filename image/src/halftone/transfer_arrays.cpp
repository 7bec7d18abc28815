// Transfer arrays of colour transfer files, and their application to pixels.

#include "image/transfer_arrays.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <istream>
#include <vector>

#include "core/registered_string.h"
#include "image/image_error.h"
#include "jobs/log_client.h"

namespace Velbrook {
namespace Image {

const char* const kTransferUnknownChannel = "Unknown channel in linerization array";
const char* const kTransferShortArray = "Ran out of values in transfer array";
const char* const kTransferBadValue = "Invalid color transfer value";

namespace {

// Longest piece that ParseLine is given; a longer line is cut here and its rest is parsed as a
// line of its own. An array of 256 values written as "255 " takes 1024 characters, so tag and
// values fit in one piece.
constexpr std::size_t kPiece = 2047;

// Slash and brackets count as blanks, so "/Ctransarray [0 1" splits into "Ctransarray", "0" and
// "1" whether or not the brackets stand apart from the numbers.
bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '/' ||
           c == '[' || c == ']';
}

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSeparator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSeparator(line[i]))
            ++i;
        if (i > start)
            tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

// The whole token as a value 0 to 255; anything else (no digits, other
// characters, a sign, a value above 255) is invalid.
int TransferValue(const std::string& token) {
    // Nine digits at most keep the value below within int, since 999999999 fits. "000000255" is
    // therefore accepted as 255, while a tenth digit is refused even if it is a leading zero.
    if (token.empty() || token.size() > 9)
        throw ImageError(kTransferBadValue, -1);
    int value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            throw ImageError(kTransferBadValue, -1);
        value = value * 10 + (c - '0');
    }
    if (value > 255)
        throw ImageError(kTransferBadValue, -1);
    return value;
}

// Takes an ink limit and then an array from one line; a line may hold both, and one with neither
// changes nothing. For the same field a later line wins over an earlier one.
void ParseLine(const std::string& line, TransferTable& table) {
    const std::size_t tac = line.find("TAC");
    if (tac != std::string::npos) {
        // Whatever stands between the word and the first digit is skipped, a sign included: "TAC:
        // 280" gives 280. Without a digit the limit stays as it was.
        std::size_t i = tac + 3;
        while (i < line.size() && !(line[i] >= '0' && line[i] <= '9'))
            ++i;
        if (i < line.size()) {
            long long value = 0;
            // Clamped after each digit, so a number of any length ends at INT_MAX or below and the
            // next multiplication by ten still fits in long long.
            for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                value = std::min<long long>(value * 10 + (line[i] - '0'), INT_MAX);
            table.inkLimit = static_cast<int>(value);
        }
    }
    if (line.find("transarray") == std::string::npos)
        return;
    const std::vector<std::string> tokens = Tokens(line);
    // The tag must be the first token: one letter plus the ten of "transarray", 11 in total. A
    // line that mentions the word elsewhere, as in "% Ctransarray", is passed over without error.
    if (tokens.empty() || tokens[0].size() != 11 || tokens[0].compare(1, std::string::npos, "transarray") != 0)
        return;
    int channel;
    switch (tokens[0][0]) {
    case 'C': channel = kTransferC; break;
    case 'M': channel = kTransferM; break;
    case 'Y': channel = kTransferY; break;
    case 'V': channel = kTransferV; break;
    case 'W': channel = kTransferW; break;
    default: throw ImageError(kTransferUnknownChannel, -1);
    }
    // Counts tags, not channels: two C arrays give 2 here but set one present flag, and the second
    // replaces the first.
    ++table.count;
    std::array<std::uint8_t, 256> values;
    for (std::size_t k = 0; k < 256; ++k) {
        // Token 0 is the tag, so value k is token k + 1 and the line needs 257 tokens. Values are
        // not looked for on the next line; extra tokens are ignored.
        if (k + 1 >= tokens.size())
            throw ImageError(kTransferShortArray, -1);
        values[k] = static_cast<std::uint8_t>(TransferValue(tokens[k + 1]));
    }
    table.arrays[static_cast<std::size_t>(channel)] = values;
    table.present[static_cast<std::size_t>(channel)] = true;
}

[[noreturn]] void ThrowSystem(int error) {
    if (error == 0)
        error = EIO;
    throw ImageError(std::strerror(error), error);
}

void WarnMissing(const std::string& source, char letter) {
    LogInfo::Map fields(VLF_LEVEL_WARNING);
    fields[RegisteredString<char>("_Format")].SetString(
        "Warning: transfer file %[file] has no %[channel] array; that channel is left unlinearised");
    fields[RegisteredString<char>("file")].SetString(source);
    fields[RegisteredString<char>("channel")].SetString(std::string(1, letter) + "transarray");
    CVLFClient::GetCurrentClient()->Log(fields);
}

const char kLetters[] = "CMYVW";

} // namespace

TransferTable ParseTransferArrays(std::istream& in) {
    TransferTable table;
    std::string line;
    for (;;) {
        // One piece: up to a line feed or kPiece characters.
        line.clear();
        // Tells an empty line from the end of the stream: a lone line feed sets it and reading
        // goes on, while at the end nothing is read and the loop stops.
        bool any = false;
        int c;
        // The size is tested first, so a full piece leaves the next character unread for the piece
        // after it.
        while (line.size() < kPiece && (c = in.get()) != std::char_traits<char>::eof()) {
            any = true;
            if (c == '\n')
                break;
            line.push_back(static_cast<char>(c));
        }
        if (in.bad())
            ThrowSystem(errno);
        if (!any)
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // line ends as text reading gives them
        ParseLine(line, table);
        if (in.eof())
            break;
    }
    return table;
}

TransferTable ReadTransferArrays(const boost::filesystem::path& path) {
    std::ifstream in(path.string());
    if (!in)
        ThrowSystem(errno);
    return ParseTransferArrays(in);
}

namespace {

// lut[k] is set for the channels asked for; the others hold no defined values and must not be
// read.
struct Luts {
    std::array<std::uint8_t, 256> lut[4];
};

// Effective tables for `channels` channels: the file's arrays, identity for
// an array the file lacks (logged).
Luts ChannelLuts(const TransferTable& table, int channels, bool whiteRule, const std::string& source) {
    Luts luts;
    auto identity = [](std::array<std::uint8_t, 256>& lut) {
        for (int v = 0; v < 256; ++v)
            lut[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v);
    };
    if (channels == 1) {
        // whiteRule prefers the W array and falls back to V; with neither present, the warning
        // names the preferred one.
        if (whiteRule && table.present[kTransferW]) {
            luts.lut[0] = table.arrays[kTransferW];
        } else if (table.present[kTransferV]) {
            luts.lut[0] = table.arrays[kTransferV];
        } else {
            WarnMissing(source, whiteRule ? 'W' : 'V');
            identity(luts.lut[0]);
        }
        return luts;
    }
    // Channel k takes array k, so three-channel pixels use C, M and Y.
    for (int k = 0; k < channels && k < 4; ++k) {
        if (table.present[static_cast<std::size_t>(k)]) {
            luts.lut[k] = table.arrays[static_cast<std::size_t>(k)];
        } else {
            WarnMissing(source, kLetters[k]);
            identity(luts.lut[k]);
        }
    }
    return luts;
}

// The limit is judged by the sum of the pixel's values before the tables, but the factor scales
// the table outputs. With limit 300, a pixel of four 100s sums to 400, its factor is 0.75, and a
// table output of 120 becomes 90.
template <int N>
void ApplyRows(const Luts& luts, const TransferPixels& pixels, int limit) {
    // The factor of every possible sum, L / s in single precision above the
    // limit and 1 within it ((float)a x 1 + 0.5 truncates back to a), so
    // the pixel loop neither branches nor divides.
    std::array<float, 4 * 255 + 1> factors;
    for (int sum = 0; sum <= 4 * 255; ++sum)
        factors[static_cast<std::size_t>(sum)] =
            sum > limit ? static_cast<float>(limit) / static_cast<float>(sum) : 1.0f;
    for (std::size_t y = 0; y < pixels.height; ++y) {
        std::uint8_t* p = pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.rowBytes;
        if (limit >= kNoInkLimit) {
            for (std::size_t x = 0; x < pixels.width; ++x, p += N)
                for (int k = 0; k < N; ++k)
                    p[k] = luts.lut[k][p[k]];
            continue;
        }
        for (std::size_t x = 0; x < pixels.width; ++x, p += N) {
            // The sum must be complete before the next loop writes, because the pixel is changed
            // in place.
            int sum = 0;
            for (int k = 0; k < N; ++k)
                sum += p[k];
            const float f = factors[static_cast<std::size_t>(sum)];
            for (int k = 0; k < N; ++k)
                p[k] = static_cast<std::uint8_t>(static_cast<int>(static_cast<float>(luts.lut[k][p[k]]) * f + 0.5f));
        }
    }
}

} // namespace

void ApplyTransferTable(const TransferTable& table, const TransferPixels& pixels, bool whiteRule,
                        const std::string& source) {
    // Tested before ChannelLuts, so an empty image logs no missing arrays.
    if (pixels.width == 0 || pixels.height == 0 || pixels.data == nullptr)
        return;
    const Luts luts = ChannelLuts(table, pixels.channels, whiteRule, source);
    switch (pixels.channels) {
    case 1: {
        const auto& lut = luts.lut[0];
        for (std::size_t y = 0; y < pixels.height; ++y) {
            std::uint8_t* p = pixels.data + static_cast<std::ptrdiff_t>(y) * pixels.rowBytes;
            for (std::size_t x = 0; x < pixels.width; ++x)
                p[x] = lut[p[x]];
        }
        break;
    }
    case 3: ApplyRows<3>(luts, pixels, table.inkLimit); break;
    case 4: ApplyRows<4>(luts, pixels, table.inkLimit); break;
    default: throw ImageError("Linearisation needs 1, 3 or 4 channels a pixel", -1);
    }
}

// Works on 32-bit samples, four to a pixel. A value above 255 uses entry 255 of its table but
// counts in full towards the sum: with limit 150 and identity tables, the 300 of (300, 0, 0, 0)
// gets factor 0.5 and becomes 255 * 0.5 + 0.5 = 128.
void ApplyTransferTable32(const TransferTable& table, std::uint32_t* data, std::size_t pixels,
                          const std::string& source) {
    if (pixels == 0 || data == nullptr)
        return;
    const Luts luts = ChannelLuts(table, 4, false, source);
    const long long limit = table.inkLimit;
    for (std::size_t i = 0; i < pixels; ++i, data += 4) {
        long long sum = 0;
        std::uint8_t index[4];
        for (int k = 0; k < 4; ++k) {
            sum += data[k];
            index[k] = static_cast<std::uint8_t>(data[k] > 255 ? 255 : data[k]);
        }
        if (limit >= kNoInkLimit || sum <= limit) {
            for (int k = 0; k < 4; ++k)
                data[k] = luts.lut[k][index[k]];
        } else {
            // Worked out per pixel, since sums of 32-bit samples can lie far beyond the 1021
            // factors that ApplyRows prepares.
            const float f = static_cast<float>(limit) / static_cast<float>(sum);
            for (int k = 0; k < 4; ++k)
                data[k] = static_cast<std::uint32_t>(static_cast<float>(luts.lut[k][index[k]]) * f + 0.5f);
        }
    }
}

void ApplyTransferArrays(const boost::filesystem::path& path, PixelImage& pixels, bool whiteRule) {
    const TransferTable table = ReadTransferArrays(path); // before any pixel changes
    if (IsEmpty(pixels))
        return;
    // whiteRule is not passed on here, since it matters to one-channel pixels alone.
    if (pixels.index() == kCmyk32) {
        ApplyTransferTable32(table, reinterpret_cast<std::uint32_t*>(PixelData(pixels)),
                             static_cast<std::size_t>(PixelWidth(pixels)) * static_cast<std::size_t>(PixelHeight(pixels)),
                             path.string());
        return;
    }
    TransferPixels view;
    view.data = PixelData(pixels);
    view.rowBytes = static_cast<std::ptrdiff_t>(RowBytes(pixels));
    view.channels = ChannelCount(pixels);
    view.width = static_cast<std::size_t>(PixelWidth(pixels));
    view.height = static_cast<std::size_t>(PixelHeight(pixels));
    ApplyTransferTable(table, view, whiteRule, path.string());
}

} // namespace Image
} // namespace Velbrook
