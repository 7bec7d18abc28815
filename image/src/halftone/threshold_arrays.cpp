// Reading, writing and caching of threshold arrays ("halftones.data").

#include "image/threshold_arrays.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <boost/filesystem/operations.hpp>

#include "core/paths.h"
#include "image/image_error.h"

namespace Velbrook {
namespace Image {

const char* const kThresholdOddLine = "Invalid threshold array, number of hex bytes on line is odd";
const char* const kThresholdShortArray =
    "Invalid threshold array, number of hex bytes does not match width and height";
const char* const kThresholdBadDigit =
    "Invalid threshold array, character that is not an upper-case hexadecimal digit";
// ScreenPlanes throws this message too, when an array in its list has no columns or no rows.
const char* const kThresholdEmptyArray = "Invalid threshold array, width or height is 0";
const char* const kThresholdNoArrays = "Invalid threshold file, it holds no threshold arrays";
const char* const kThresholdFileTooLarge = "Invalid threshold file, larger than 256 MB";
const char* const kThresholdFileName = "halftones.data";

namespace {

// Sizes above this are refused before anything is allocated; no print head
// screen comes near it.
constexpr std::size_t kMaxSide = 65535;
// 268,435,456 bytes; a file of exactly this size is still read.
constexpr std::streamoff kMaxFileBytes = 256 << 20;

// Splits a byte buffer into lines without copying. The pointers it hands out point into that
// buffer and are not null-terminated, so the buffer must outlive them and every use needs the
// length.
class LineReader {
public:
    LineReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    // The next line (without its terminator); false at the end of the bytes.
    bool Next(const unsigned char*& line, std::size_t& length) {
        if (m_pos >= m_size)
            return false;
        const std::size_t start = m_pos;
        // A zero byte ends a line just as CR or LF does.
        while (m_pos < m_size && m_data[m_pos] != '\n' && m_data[m_pos] != '\r' && m_data[m_pos] != 0)
            ++m_pos;
        line = m_data + start;
        length = m_pos - start;
        if (m_pos < m_size)
            ++m_pos; // the terminator
        // Swallows the LF of a CR LF pair, blank lines and leading tabs of the next line, so
        // "A\r\n\r\n\tB" gives just "A" and "B". Zero bytes are not swallowed: two in a row give
        // an empty line.
        while (m_pos < m_size && m_data[m_pos] >= 1 && m_data[m_pos] <= 31)
            ++m_pos;
        return true;
    }

    // Bytes not yet read.
    std::size_t Remaining() const { return m_size - m_pos; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The length is tested first so that memcmp never reads past a short line.
bool StartsWith(const unsigned char* line, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(line, prefix, n) == 0;
}

// Leading blanks, then decimal digits up to the first other character; no
// digits give 0. Values beyond the largest accepted side saturate.
std::size_t ParseSize(const unsigned char* p, std::size_t length) {
    std::size_t i = 0;
    while (i < length && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    std::size_t value = 0;
    for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::size_t>(p[i] - '0');
        // Pinning to 65536 keeps the product from overflowing however many digits follow, and the
        // value stays recognisable as too large: 70000 gives 65536, and one more digit gives 65536
        // again.
        if (value > kMaxSide)
            value = kMaxSide + 1;
    }
    return value;
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code -1 marks bad content, as opposed to the errno values that ReadThresholdArrays passes
// on.
[[noreturn]] void FailArrays(const char* message) {
    throw ImageError(message, -1);
}

} // namespace

// Appends to the list and leaves its present entries alone. When a later block fails, the arrays
// stored before it stay in the list, so a caller that needs all or nothing passes a fresh one.
void ParseThresholdArrays(const unsigned char* data, std::size_t size, ThresholdList& list) {
    static const char kWidth[] = "/Width ";
    static const char kHeight[] = "/Height ";
    static const char kThresholds[] = "/Thresholds [";
    LineReader reader(data, size);
    // Not reset after a block: an array without its own size lines takes the size of the one
    // before.
    std::size_t width = 0, height = 0;
    std::size_t arrays = 0;
    const unsigned char* line = nullptr;
    std::size_t length = 0;
    while (reader.Next(line, length)) {
        if (StartsWith(line, length, kWidth)) {
            width = ParseSize(line + 7, length - 7);
            continue;
        }
        if (StartsWith(line, length, kHeight)) {
            height = ParseSize(line + 8, length - 8);
            continue;
        }
        if (!StartsWith(line, length, kThresholds))
            continue;

        // An array block.
        if (width == 0 || height == 0)
            FailArrays(kThresholdEmptyArray);
        // Cannot wrap for accepted sides, as 65535 x 65535 still fits 32 bits; larger sides are
        // refused by the next test whatever the product is.
        const std::size_t needed = width * height;
        // Two characters per byte: a size that the rest of the file cannot
        // hold is refused before anything is allocated.
        if (width > kMaxSide || height > kMaxSide || needed > (length - 13 + reader.Remaining()) / 2)
            FailArrays(kThresholdShortArray);
        ThresholdArray array(static_cast<std::ptrdiff_t>(width), static_cast<std::ptrdiff_t>(height));
        // The bytes are written as one run from the first pixel, which relies on rows following
        // each other without padding. The zero-size check above ensures that this pixel exists.
        std::uint8_t* out = &boost::gil::view(array)(0, 0)[0];
        std::size_t stored = 0;
        const unsigned char* p = line + 13;
        std::size_t n = length - 13;
        // Data may start right after the bracket or on a later line, and line breaks need not
        // match array rows. A digit pair cannot span two lines, though. Once enough bytes are
        // stored, the rest of the line is ignored unchecked.
        for (;;) {
            std::size_t i = 0;
            for (; stored < needed && i < n; i += 2) {
                if (i + 1 >= n)
                    FailArrays(kThresholdOddLine);
                const int hi = HexDigit(p[i]);
                const int lo = HexDigit(p[i + 1]);
                if (hi < 0 || lo < 0)
                    FailArrays(kThresholdBadDigit);
                // For example "7F" gives 7 << 4 | 15 = 127.
                out[stored++] = static_cast<std::uint8_t>(hi << 4 | lo);
            }
            if (stored == needed)
                break;
            if (!reader.Next(p, n))
                FailArrays(kThresholdShortArray);
        }
        // The line after the data (normally the closing bracket) is dropped.
        reader.Next(p, n);
        list.push_back(std::move(array));
        ++arrays;
    }
    // Counts this call's arrays, since the list may not have been empty on entry.
    if (arrays == 0)
        FailArrays(kThresholdNoArrays);
}

void ReadThresholdArrays(const boost::filesystem::path& path, ThresholdList& list) {
    // Binary mode, so that the parser sees the line terminators as they are in the file.
    std::ifstream in(path.string(), std::ios::binary);
    if (!in) {
        const int error = errno;
        throw ImageError(std::strerror(error), error);
    }
    // Threshold files are small; anything beyond this is not one.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > kMaxFileBytes)
        FailArrays(kThresholdFileTooLarge);
    in.seekg(0, std::ios::beg);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        // Falls back to EIO so that a failed read never reports error 0.
        const int error = errno ? errno : EIO;
        throw ImageError(std::strerror(error), error);
    }
    ParseThresholdArrays(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), list);
}

namespace {

// One folder's cache slot. Its own mutex makes threads asking for the same folder wait for a
// single read, while other folders load in parallel.
struct FolderEntry {
    std::mutex load; // held while the folder's file is read
    std::shared_ptr<const ThresholdList> list;
};

// Guards the map only, and is never held during file reading.
std::mutex g_foldersLock;
std::map<std::string, std::shared_ptr<FolderEntry>> g_folders;

} // namespace

std::shared_ptr<const ThresholdList> GetThresholdList(const boost::filesystem::path& folder) {
    // One entry per folder, however the folder is spelt.
    const boost::filesystem::path key = NormalizePath(boost::filesystem::absolute(folder));

    std::shared_ptr<FolderEntry> entry;
    {
        std::lock_guard<std::mutex> lock(g_foldersLock);
        auto& slot = g_folders[key.string()];
        if (!slot)
            slot = std::make_shared<FolderEntry>();
        // Copied out so that the entry can be used after the map lock is released.
        entry = slot;
    }
    std::lock_guard<std::mutex> lock(entry->load);
    // If reading throws, the list stays null and the next call tries again. After a success the
    // file is not read again, so later changes to it go unnoticed.
    if (!entry->list) {
        auto list = std::make_shared<ThresholdList>();
        ReadThresholdArrays(folder / kThresholdFileName, *list);
        entry->list = std::move(list);
    }
    return entry->list;
}

} // namespace Image
} // namespace Velbrook
