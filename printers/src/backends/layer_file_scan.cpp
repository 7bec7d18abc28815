// The layer file scan.
#include "backends/layer_file_scan.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "printers/model_table.h"

namespace Velbrook {
namespace Zentro {

namespace {

// Lines are kept up to the size of a header block: a longer line can be no
// line of a block (a block's lines end within its 24576 bytes).
constexpr std::size_t kMaxLine = kLayerHeaderBytes;

// Digits after blanks, up to the first other character; none gives 0;
// values beyond `limit` are held to it.
std::uint64_t Lenient(const std::string& text, std::size_t from, std::uint64_t limit)
{
    std::size_t i = from;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > limit)
            return limit;
    }
    return value;
}

// The value after `<tag>` in `line` (lenient).
std::uint32_t TagValue(const std::string& line, const char* tag)
{
    const std::size_t at = line.find(tag);
    return static_cast<std::uint32_t>(
        Lenient(line, at + std::char_traits<char>::length(tag), std::numeric_limits<std::uint32_t>::max()));
}

// One element of a block read for its number the way a search of
// "<tag>[^0-9]*([0-9]+).*</tag>" reads it within one line: the first run of
// digits after an opening tag, with a closing tag after the digits before
// the line (or a form feed) ends. Linear in the line's length: every search
// runs forward from where the last one ended.
bool ElementNumber(const std::string& line, const std::string& open, const std::string& close,
                   std::uint64_t limit, std::uint64_t& value)
{
    constexpr std::size_t npos = std::string::npos;
    std::size_t closeAt = 0, stop = 0;
    bool known = false;
    for (std::size_t at = line.find(open); at != npos;) {
        const std::size_t first = line.find_first_of("0123456789", at + open.size());
        if (first == npos)
            return false;
        std::size_t end = line.find_first_not_of("0123456789", first);
        if (end == npos)
            end = line.size();
        if (!known || closeAt < end) {
            closeAt = line.find(close, end);
            if (closeAt == npos)
                return false;   // no closing tag after these digits, nor after later ones
        }
        if (!known || stop < end) {
            stop = line.find('\f', end);
            if (stop == npos)
                stop = line.size();
        }
        known = true;
        if (closeAt + close.size() <= stop) {
            value = Lenient(line, first, limit);
            return true;
        }
        at = line.find(open, end);
    }
    return false;
}

// The first value of an element in the lines of a block.
struct Element {
    Element(const char* name, std::uint64_t limit)
        : open(std::string("<") + name + ">"), close(std::string("</") + name + ">"), limit(limit)
    {
    }
    void Clear()
    {
        found = false;
        value = 0;
    }
    void Read(const std::string& line)
    {
        if (!found)
            found = ElementNumber(line, open, close, limit, value);
    }
    const std::string open, close;
    const std::uint64_t limit;
    bool found = false;
    std::uint64_t value = 0;
};

bool IsLineEnd(int c) { return c == '\n' || c == '\r' || c == '\0'; }

// Reads one line (line ends skipped before it); false at the end of the
// input with nothing read. `start` receives the position of its first byte.
// Reading stops once `position` passes `limit` (the end of an open block).
bool ReadLine(std::streambuf& buf, std::string& line, std::uint64_t& position, std::uint64_t& start,
              std::uint64_t limit)
{
    line.clear();
    int c = buf.sgetc();
    while (c != std::char_traits<char>::eof() && (c == '\n' || c == '\r') && position <= limit) {
        buf.sbumpc();
        ++position;
        c = buf.sgetc();
    }
    if (c == std::char_traits<char>::eof())
        return false;
    start = position;
    for (;;) {
        if (position > limit)
            return true;
        c = buf.sbumpc();
        if (c == std::char_traits<char>::eof())
            return true;
        ++position;
        if (IsLineEnd(c))
            return true;
        if (line.size() < kMaxLine)
            line.push_back(static_cast<char>(c));
        if (line.size() == 19 && line == "</hif-globalheader>")
            return true;   // a binary preview may follow the tag at once
    }
}

} // namespace

bool LayerDataChecked(const LayerRecord& r, std::string& why)
{
    if (r.HeaderEnd <= r.HeaderStart) {
        why = "its header block at offset " + std::to_string(r.HeaderStart) + " is not closed";
        return false;
    }
    // Bits x dots of a row stay below 2^64; rows and colours are checked
    // against the span before they multiply.
    const std::uint64_t row = (static_cast<std::uint64_t>(r.BitsPerPixel) * r.HDots + 7) / 8;
    const std::uint64_t colours = r.Colors.size();
    const std::uint64_t span = r.DataEnd >= r.DataStart ? r.DataEnd - r.DataStart : 0;
    const bool empty = r.VDots == 0 || colours == 0 || row == 0;
    if (r.DataEnd < r.DataStart || (empty && span != 0) ||
        (!empty && (row > span / colours || r.VDots != span / (row * colours) || span % (row * colours) != 0))) {
        why = "its " + std::to_string(r.VDots) + " rows of " + std::to_string(r.HDots) + " dots at " +
              std::to_string(r.BitsPerPixel) + " bits in " + std::to_string(colours) +
              " colours do not match the " + std::to_string(span) + " bytes of data in the file";
        return false;
    }
    return true;
}

namespace {

int Scan(std::istream& in, std::uint64_t size, std::vector<LayerRecord>& records, bool& globalSeen,
         const std::function<int(const std::string&)>& failed)
{
    std::streambuf& buf = *in.rdbuf();
    std::uint64_t position = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
    // Moves to `target` (absolute), which must lie within the file.
    auto moveTo = [&](std::uint64_t target) {
        if (target > size)
            return false;
        if (buf.pubseekpos(static_cast<std::streamoff>(target), std::ios::in) !=
            std::streampos(static_cast<std::streamoff>(target)))
            return false;
        position = target;
        return true;
    };
    // Every layer block takes 24576 bytes of the file, the global block
    // some: a file holds at most one record per 24576 bytes, one for the
    // global block and one for a block the file ends in.
    const std::uint64_t mostRecords = size / kLayerHeaderBytes + 2;
    const std::size_t firstRecord = records.size();
    const std::size_t mostColours = static_cast<std::size_t>(std::max(1, MaxLayerColors()));
    Element preview("previewsize", std::numeric_limits<std::uint64_t>::max() / 2);
    Element hdots("hdots", std::numeric_limits<std::uint32_t>::max());
    Element vdots("vdots", std::numeric_limits<std::uint32_t>::max());
    std::string line;
    for (;;) {
        // The elements are read from every line since the last block: the
        // lines before an opening tag count as the block's text.
        preview.Clear();
        hdots.Clear();
        vdots.Clear();
        bool layer = false, closed = false, opened = false;
        std::uint64_t blockStart = 0, lineStart = 0;
        const std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
        while (ReadLine(buf, line, position, lineStart, opened ? blockStart + kLayerHeaderBytes : unbounded)) {
            if (opened && position > blockStart + kLayerHeaderBytes)
                return failed("the header block at offset " + std::to_string(blockStart) + " does not end within " +
                              std::to_string(kLayerHeaderBytes) + " bytes");
            const bool global = line == "<hif-globalheader>";
            if (global || line == "<header>") {
                if (records.size() - firstRecord >= mostRecords)
                    return failed("more header blocks than a file of " + std::to_string(size) + " bytes can hold");
                if (global)
                    globalSeen = true;
                layer = !global;
                opened = true;
                blockStart = lineStart;
                records.emplace_back();
                records.back().HeaderStart = blockStart;   // HeaderEnd stays 0 until the block closes
            } else if (line == "</hif-globalheader>" || line == "</header>") {
                closed = opened;   // a closing tag without an opening one is text
            } else if (opened) {
                LayerRecord& r = records.back();
                std::size_t at;
                if ((at = line.find("<color>")) != std::string::npos) {
                    if (r.Colors.size() >= mostColours)
                        return failed("the header block at offset " + std::to_string(blockStart) +
                                      " names more than " + std::to_string(mostColours) + " colours");
                    const std::size_t from = at + 7, to = line.find("</color>", from);
                    r.Colors.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
                } else if (line.find("<hdots>") != std::string::npos) {
                    r.HDots = TagValue(line, "<hdots>");
                } else if (line.find("<vdots>") != std::string::npos) {
                    r.VDots = TagValue(line, "<vdots>");
                } else if (line.find("<bitsperpixel>") != std::string::npos) {
                    r.BitsPerPixel = TagValue(line, "<bitsperpixel>");
                }
            }
            preview.Read(line);
            hdots.Read(line);
            vdots.Read(line);
            if (closed)
                break;
        }
        if (!closed)
            return 0;   // the file ends outside or inside a block: the records so far
        // Line ends after the closing tag.
        int c = buf.sgetc();
        while (c == '\n' || c == '\r') {
            buf.sbumpc();
            ++position;
            c = buf.sgetc();
        }
        if (position > size)
            return failed("the file is longer than its size of " + std::to_string(size) + " bytes");
        LayerRecord& r = records.back();
        r.HeaderEnd = position;
        if (layer && !moveTo(blockStart + kLayerHeaderBytes))
            return failed("the header block does not fit in the file");
        std::uint64_t previewBytes = preview.found ? preview.value : 0;
        if (!preview.found && !globalSeen && buf.sgetc() == 'B')
            previewBytes = kPeekPreviewBytes;
        if (previewBytes >= 1) {
            const std::uint64_t start = position;
            if (previewBytes > size - position || !moveTo(position + previewBytes))
                return failed("the preview does not fit in the file");
            r.PreviewStart = start;
            r.PreviewSize = previewBytes;
        }
        r.DataStart = position;
        if (layer) {
            r.HDots = static_cast<std::uint32_t>(hdots.value);
            r.VDots = static_cast<std::uint32_t>(vdots.value);
            // Bits x dots of one row stay below 2^64; the colours and rows
            // are checked against what is left of the file before they
            // multiply, so nothing wraps.
            const std::uint64_t row = (static_cast<std::uint64_t>(r.BitsPerPixel) * r.HDots + 7) / 8;
            const std::uint64_t colours = r.Colors.size();
            const std::uint64_t left = size - position;
            if (r.VDots != 0 && colours != 0 && row != 0 &&
                (row > left / colours || r.VDots > left / (row * colours)))
                return failed("the layer data does not fit in the file");
            const std::uint64_t perRow = row * colours;
            r.DataEnd = position + perRow * r.VDots;
            if (!moveTo(r.DataEnd))
                return failed("the layer data does not fit in the file");
        } else {
            r.DataEnd = position;
        }
    }
}

} // namespace

int ScanLayerFile(std::istream& in, std::uint64_t size, const std::string& narrowPath,
                  std::vector<LayerRecord>& records, bool& globalSeen, const ScanLog& log)
{
    globalSeen = false;
    auto failed = [&](const std::string& reason) {
        log(3, "Error: File " + narrowPath + " failed to read header: " + reason);
        return 2;
    };
    try {
        return Scan(in, size, records, globalSeen, failed);
    } catch (const std::bad_alloc&) {
        return failed("not enough memory for its records");
    } catch (const std::length_error&) {
        return failed("not enough memory for its records");
    }
}

} // namespace Zentro
} // namespace Velbrook
