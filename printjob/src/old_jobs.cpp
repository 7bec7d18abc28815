// Rebuilding a finished print job from the layer files of an old job
// folder: its settings from the files' global headers, its ink usage from
// the dot counts of their layer headers.
#include "printjob/old_jobs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "core/serialization.h"
#include "image/headimage.h"
#include "image/image.h"
#include "image/image_io.h"
#include "image/pjl_raster.h"
#include "jobs/job_impl.h"

namespace Velbrook {

namespace pt = boost::property_tree;

namespace {

// Blocks are read in steps of this size, so the stream usually runs past the closing tag and has
// to be set back afterwards.
constexpr std::size_t kStep = 1024;
constexpr std::size_t kMaxBlock = 99999;   // a block ends within this many bytes

// The size test comes first because std::equal reads as many characters of b as a has. The casts
// matter because std::tolower is undefined for negative char values.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Reads a leading number in the classic locale, so digit grouping of the user's locale plays no
// part. Trailing text is accepted: "12 px" gives 12. A failed read still writes to out, so callers
// must not rely on its earlier value.
bool ParseDecimal(const std::string& text, long long& out)
{
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    is >> out;
    return !is.fail();
}

// Stricter than ParseDecimal: apart from surrounding blanks and tabs only digits pass, and out
// stays unchanged on failure.
bool ParseUnsigned(const std::string& text, uint64_t& out)
{
    std::string t = text;
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    // The digit test also keeps signs out, since strtoull would accept "-1" and wrap it to a huge
    // value.
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull sets errno on overflow but never resets it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (errno || *end)
        return false;
    out = v;
    return true;
}

// The ink key of a colour element: the registered key of a known ink
// whatever its case (layer headers write "white"), else the name itself.
InkUsage::Key InkKey(const std::string& name)
{
    for (const InkUsage::Key* key : {&InkUsage::CyanKey(), &InkUsage::MagentaKey(), &InkUsage::YellowKey(),
                                     &InkUsage::BlackKey(), &InkUsage::WhiteKey()})
        if (EqualsNoCase(name, key->str()))
            return *key;
    return InkUsage::Key(name);
}

// What Walk gathers from a global header; -1 means that no such element was read.
struct HeaderWalk {
    bool printSettings = false;
    long long dotSize = -1;
    long long underbaseDotSize = -1;
};

// Depth first; stops once both dot sizes are above 0.
bool Walk(const pt::ptree& node, HeaderWalk& walk, int depth)
{
    // Bounds the recursion on deeply nested headers.
    if (depth > 64)
        return false;
    for (const auto& child : node) {
        // The property tree keeps attributes and comments as children under these two names; they
        // are not elements of the header.
        if (child.first == "<xmlattr>" || child.first == "<xmlcomment>")
            continue;
        if (child.first == "PrintSettings")
            walk.printSettings = true;
        long long v;
        if (child.first == "DotSize" && ParseDecimal(child.second.data(), v))
            walk.dotSize = v;
        else if (child.first == "UnderbaseDotSize" && ParseDecimal(child.second.data(), v))
            walk.underbaseDotSize = v;
        // Until both sizes are positive a later element overwrites an earlier one. The true result
        // ends the walk at every level above, so elements after that point are not looked at.
        if (walk.dotSize > 0 && walk.underbaseDotSize > 0)
            return true;
        if (Walk(child.second, walk, depth + 1))
            return true;
    }
    return false;
}

} // namespace

// Finds the first openTag at or after the stream's position and parses the text up to its closing
// tag. The tag must appear exactly as given, without attributes. On success the stream stands just
// past the closing tag, which lets the caller skip on from there; on failure its position must not
// be relied on.
bool ReadTaggedBlock(std::istream& in, const std::string& openTag, pt::ptree& document, std::string& raw)
{
    const std::string name = openTag.substr(1, openTag.size() - 2);   // "<name>" -> "name"
    const std::string closeTag = "</" + name + ">";
    const std::streampos start = in.tellg();
    if (start < 0)
        return false;
    std::string buffer;
    char chunk[kStep];
    std::size_t open = std::string::npos, close = std::string::npos;
    while (buffer.size() <= kMaxBlock) {
        in.read(chunk, kStep);
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(got));
        // The whole buffer is searched again after each step, so a tag split between two steps is
        // still found.
        if (open == std::string::npos)
            open = buffer.find(openTag);
        if (open != std::string::npos) {
            close = buffer.find(closeTag, open + openTag.size());
            if (close != std::string::npos)
                break;
        }
    }
    if (open == std::string::npos || close == std::string::npos)
        return false;
    const std::size_t end = close + closeTag.size();
    // The loop can read past the limit, up to 98 steps or 100,352 bytes, so the end is checked
    // once more. It counts from the starting position, not from the opening tag.
    if (end > kMaxBlock)
        return false;   // the block does not end within the first 99,999 bytes
    raw = buffer.substr(open, end - open);
    // A short last read sets the fail bit, and seekg would then do nothing.
    in.clear();
    in.seekg(start + static_cast<std::streamoff>(end));
    try {
        std::istringstream is(raw);
        document.clear();
        pt::read_xml(is, document);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Tries the two print file formats in turn. An exception from either loader counts as a file that
// is not ours.
bool IsOwnPrintFile(const boost::filesystem::path& file)
{
    const std::wstring path = SerializationHelper::WidePath(file.string());
    try {
        Image::ImageAPI document;
        Image::PelltreeLoader pjl;
        if (pjl.ReadInfo(path, "image/x-z7400", document, std::make_shared<Image::Class>(Image::Class::Print)))
            return true;
        Image::ZentroLoader headImage;
        return headImage.ReadInfo(path, "image/x-headimage", document,
                                  std::make_shared<Image::Class>(Image::Class::Print));
    } catch (const std::exception&) {
        return false;
    }
}

// Every file is listed as an output file, even one the loop skips. A skipped file only adds no
// ink, and the settings taken from it before the skip are kept.
void RecreateOldJob(PrintJob& job, const std::string& name, const boost::posix_time::ptime& created,
                    const std::list<FileManager::File>& files)
{
    job.SetFinished(Queue::Job::Unknown);
    job.SetName(name);
    job.GetOutputFiles() = files;
    PrintJob::Impl& impl = job.GetJobImpl();
    impl.fileType = PrintJob::ImageFile;
    impl.isReprint = true;
    job.GetInfo()[Queue::Job::CreationTimeKey()].SetTime(created, LogInfo::UtcZone());

    for (const auto& file : files) {
        const std::string path = file.GetPath().string();
        if (Image::ImageIO* pjl = Image::ImageIO::Find("image/x-z7400")) {
            Image::ImageAPI document;
            auto printClass = std::make_shared<Image::Class>(Image::Class::Print);
            bool recognised = false;
            try {
                recognised = pjl->ReadInfo(SerializationHelper::WidePath(path), "image/x-z7400", document, printClass);
            } catch (const std::exception&) {
            }
            if (recognised)
                continue;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        pt::ptree header;
        std::string raw;
        if (!ReadTaggedBlock(in, "<hif-globalheader>", header, raw))
            continue;
        const pt::ptree* root = header.get_child_optional("hif-globalheader").get_ptr();
        if (!root)
            continue;
        long long previewSize = -1;
        // A failed parse may leave 0, which would pass for an empty preview, so -1 is put back.
        if (auto p = root->get_child_optional("previewsize"))
            if (!ParseDecimal(p->data(), previewSize))
                previewSize = -1;
        HeaderWalk walk;
        Walk(header, walk, 0);
        if (walk.printSettings) {
            // The settings are cut from the raw text before the layer header is read, because that
            // read overwrites raw. The 11 is the length of "</Settings>". With several files the
            // last readable settings win.
            const std::size_t begin = raw.find("<Settings ");
            const std::size_t end = begin == std::string::npos ? begin : raw.find("</Settings>", begin);
            if (end != std::string::npos) {
                ZentroJobSettings settings;
                if (settings.FromXmlText(raw.substr(begin, end + 11 - begin), "Settings", false))
                    impl.settings = settings;
            }
        }
        if (previewSize < 0 || walk.dotSize <= 0 || walk.underbaseDotSize <= 0)
            continue;
        // The preview follows the global header directly, so skipping its size leads to the first
        // layer header, the only one read per file.
        in.seekg(static_cast<std::streamoff>(previewSize), std::ios::cur);
        pt::ptree layer;
        if (!in || !ReadTaggedBlock(in, "<header>", layer, raw))
            continue;
        const pt::ptree* layerRoot = layer.get_child_optional("header").get_ptr();
        if (!layerRoot)
            continue;
        bool white = false;
        // Only the first colormap entry decides whether the layer is white.
        if (auto colormap = layerRoot->get_child_optional("colormap"))
            for (const auto& entry : *colormap)
                if (entry.first != "<xmlattr>" && entry.first != "<xmlcomment>") {
                    std::string text = entry.second.data();
                    text.erase(0, text.find_first_not_of(" \t\r\n"));
                    text.erase(text.find_last_not_of(" \t\r\n") + 1);
                    white = EqualsNoCase(text, "White");
                    break;
                }
        auto extras = layerRoot->get_child_optional("extras");
        if (!extras)
            continue;
        // The ink counts are used only when inkusage is the first element of extras.
        const pt::ptree* inkusage = nullptr;
        for (const auto& child : *extras)
            if (child.first != "<xmlattr>" && child.first != "<xmlcomment>") {
                if (child.first == "inkusage")
                    inkusage = &child.second;
                break;
            }
        if (!inkusage)
            continue;
        const long long dot = white ? walk.underbaseDotSize : walk.dotSize;
        // Drops per dot at each halftone level. With dot size 5, counts of 100, 10 and 2 at levels
        // one to three give 100 + 30 + 10 = 140 drops; other sizes give 100 + 20 + 6 = 126.
        const uint64_t weights[4] = {0, 1, dot == 5 ? 3u : 2u, dot == 5 ? 5u : 3u};
        static const char* const levels[4] = {"zero", "one", "two", "three"};
        for (const auto& colour : *inkusage) {
            if (colour.first == "<xmlattr>" || colour.first == "<xmlcomment>")
                continue;
            const InkUsage::Key key = InkKey(colour.first);
            auto& colors = impl.inkUsage.Colors;
            // Each ink is listed once, however many layers report it.
            if (std::find(colors.begin(), colors.end(), key) == colors.end())
                colors.push_back(key);
            InkUsage::JobUsage::Usage& usage = impl.inkUsage.Counts[key];
            if (auto attributes = colour.second.get_child_optional("<xmlattr>"))
                for (int level = 0; level < 4; ++level) {
                    uint64_t count = 0;
                    if (auto a = attributes->get_child_optional(levels[level]))
                        if (ParseUnsigned(a->data(), count)) {
                            const uint64_t add = weights[level] * count;
                            // Compares with the room left, since the sum itself could wrap; the
                            // total stays at the maximum instead.
                            usage.Drops = add > std::numeric_limits<uint64_t>::max() - usage.Drops
                                              ? std::numeric_limits<uint64_t>::max()
                                              : usage.Drops + add;
                        }
                }
            // Set from the running total rather than added to, so an ink found in several files is
            // not counted twice. 140 white drops give 1.68e-6 millilitres.
            usage.MilliLiters = static_cast<double>(usage.Drops) * (white ? 1.2e-8 : 1.06e-8);
        }
    }
    // Comes last, when the settings and ink totals of all files are in place.
    impl.ComputeCosts();
}

} // namespace Velbrook
