// The layer file scan.
#include "backends/layer_file_scan.h"

#include <limits>

#include <boost/regex.hpp>

namespace Velbrook {
namespace Zentro {

namespace {

// Lines longer than this are counted but not kept (a layer header is
// 24576 bytes in all; a global header holds the job settings).
constexpr std::size_t kMaxLine = 1 << 20;
constexpr std::size_t kMaxBlockText = 16 << 20;

const boost::regex& Pattern(int which)
{
    static const boost::regex patterns[] = {
        boost::regex("<previewsize>[^0-9]*([0-9]+).*</previewsize>", boost::regex::perl),
        boost::regex("<hdots>[^0-9]*([0-9]+).*</hdots>", boost::regex::perl),
        boost::regex("<vdots>[^0-9]*([0-9]+).*</vdots>", boost::regex::perl),
    };
    return patterns[which];
}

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

// The first capture of pattern `which` in the block text; `found` false
// when it does not occur.
std::uint64_t Search(const std::string& text, int which, bool& found)
{
    boost::smatch m;
    found = false;
    try {
        if (!boost::regex_search(text, m, Pattern(which), boost::match_not_dot_newline))
            return 0;
    } catch (const std::exception&) {
        return 0;
    }
    found = true;
    return Lenient(m.str(1), 0, std::numeric_limits<std::uint64_t>::max() / 2);
}

bool IsLineEnd(int c) { return c == '\n' || c == '\r' || c == '\0'; }

// Reads one line (line ends skipped before it); false at the end of the
// input with nothing read. `start` receives the position of its first byte.
bool ReadLine(std::streambuf& buf, std::string& line, std::uint64_t& position, std::uint64_t& start)
{
    line.clear();
    int c = buf.sgetc();
    while (c != std::char_traits<char>::eof() && (c == '\n' || c == '\r')) {
        buf.sbumpc();
        ++position;
        c = buf.sgetc();
    }
    if (c == std::char_traits<char>::eof())
        return false;
    start = position;
    for (;;) {
        c = buf.sbumpc();
        if (c == std::char_traits<char>::eof())
            return true;
        ++position;
        if (IsLineEnd(c))
            return true;
        if (line.size() < kMaxLine)
            line.push_back(static_cast<char>(c));
        if (line == "</hif-globalheader>")
            return true;   // a binary preview may follow the tag at once
    }
}

} // namespace

int ScanLayerFile(std::istream& in, std::uint64_t size, const std::string& narrowPath,
                  std::vector<LayerRecord>& records, bool& globalSeen, const ScanLog& log)
{
    globalSeen = false;
    std::streambuf& buf = *in.rdbuf();
    auto failed = [&](const std::string& reason) {
        log(3, "Error: File " + narrowPath + " failed to read header: " + reason);
        return 2;
    };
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
    for (;;) {
        std::string text, line;
        bool layer = false, closed = false, opened = false;
        std::uint64_t blockStart = 0, lineStart = 0;
        while (ReadLine(buf, line, position, lineStart)) {
            if (line == "<hif-globalheader>") {
                globalSeen = true;
                layer = false;
                opened = true;
                blockStart = lineStart;
                records.emplace_back();
            } else if (line == "<header>") {
                layer = true;
                opened = true;
                blockStart = lineStart;
                records.emplace_back();
            } else if (line == "</hif-globalheader>" || line == "</header>") {
                closed = opened;   // a closing tag without an opening one is text
            } else if (!records.empty() && opened) {
                LayerRecord& r = records.back();
                std::size_t at;
                if ((at = line.find("<color>")) != std::string::npos) {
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
            if (text.size() < kMaxBlockText) {
                text += line;
                text += '\n';
            }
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
        LayerRecord& r = records.back();
        r.HeaderStart = blockStart;
        r.HeaderEnd = position;
        if (layer && !moveTo(blockStart + kLayerHeaderBytes))
            return failed("the header block does not fit in the file");
        bool found = false;
        std::uint64_t preview = Search(text, 0, found);
        if (!found) {
            preview = 0;
            if (!globalSeen && buf.sgetc() == 'B')
                preview = kPeekPreviewBytes;
        }
        if (preview >= 1) {
            const std::uint64_t start = position;
            if (preview > size - position || !moveTo(position + preview))
                return failed("the preview does not fit in the file");
            r.PreviewStart = start;
            r.PreviewSize = preview;
        }
        r.DataStart = position;
        if (layer) {
            r.HDots = static_cast<std::uint32_t>(std::min<std::uint64_t>(Search(text, 1, found), UINT32_MAX));
            r.VDots = static_cast<std::uint32_t>(std::min<std::uint64_t>(Search(text, 2, found), UINT32_MAX));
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

} // namespace Zentro
} // namespace Velbrook
