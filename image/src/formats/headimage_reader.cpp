// Reading head-image job files: the global header (or the first layer
// header of an older file), the embedded job settings and the preview.  The
// dot data is never read.  Every length taken from a file is checked against
// the bytes the file holds before anything is allocated for it.

#include "image/headimage.h"

#include "image/conversions.h"
#include "image_log.h"
#include "core/archives.h"
#include "jobsettings/job_settings.h"

#include <Magick++.h>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/regex.hpp>
#include <boost/serialization/nvp.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using Units::kInch;
using Units::kDpi;
const Quantity::QUnit kPixels(Quantity::Pixels);

// The values index the pattern table in Pattern, so both must keep the same order. kFieldCount
// stays last because it gives the table its size.
enum Field {
    kHInches, kVInches, kXOffset, kYOffset, kMediaWidth, kMediaHeight, kHDpi, kVDpi,
    kHDots, kVDots, kBits, kPasses, kPrintRuns, kPreviewSize, kDirection, kFieldCount
};

// The offsets keep a leading minus sign; the other values take none.
const boost::regex& Pattern(Field f)
{
    // The table is built once, on the first call. Each pattern skips what stands before the number
    // and captures its digits, so a unit written after the number is dropped; the direction
    // pattern takes letters and may capture an empty word.
    static const boost::regex patterns[kFieldCount] = {
        boost::regex("<hinches>[^0-9]*([0-9\\.]+).*</hinches>"),
        boost::regex("<vinches>[^0-9]*([0-9\\.]+).*</vinches>"),
        boost::regex("<xoffset>[^0-9-]*(-?[0-9\\.]+).*</xoffset>"),
        boost::regex("<yoffset>[^0-9-]*(-?[0-9\\.]+).*</yoffset>"),
        boost::regex("<mediawidth>[^0-9]*([0-9\\.]+).*</mediawidth>"),
        boost::regex("<mediaheight>[^0-9]*([0-9\\.]+).*</mediaheight>"),
        boost::regex("<hdpi>[^0-9]*([0-9\\.]+).*</hdpi>"),
        boost::regex("<vdpi>[^0-9]*([0-9\\.]+).*</vdpi>"),
        boost::regex("<hdots>[^0-9]*([0-9]+).*</hdots>"),
        boost::regex("<vdots>[^0-9]*([0-9]+).*</vdots>"),
        boost::regex("<bitsperpixel>[^0-9]*([0-9]+).*</bitsperpixel>"),
        boost::regex("<passes>[^0-9]*([0-9]+).*</passes>"),
        boost::regex("<printruns>[^0-9]*([0-9]+).*</printruns>"),
        boost::regex("<previewsize>[^0-9]*([0-9]+).*</previewsize>"),
        boost::regex("<direction>([a-zA-Z]*)</direction>"),
    };
    return patterns[f];
}

// Gives the first match in the text. When the field is missing, value keeps what the caller put
// there, which is how callers supply defaults.
bool FindValue(const std::string& text, Field f, std::string& value)
{
    boost::smatch m;
    if (!boost::regex_search(text, m, Pattern(f)))
        return false;
    value = m[1].str();
    return true;
}

// A whole number of at most 18 digits; longer values do not count.
bool FindInt(const std::string& text, Field f, std::int64_t& value)
{
    // Eighteen digits always fit a signed 64-bit number, whose largest value has nineteen, so
    // strtoll cannot overflow here. On failure value is left alone.
    std::string s;
    if (!FindValue(text, f, s) || s.empty() || s.size() > 18)
        return false;
    value = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

// A missing field and one that does not parse both come back as zero in the given unit, so callers
// cannot tell them from a stored zero.
Quantity FindQuantity(const std::string& text, Field f, const Quantity::QUnit& unit)
{
    std::string s;
    Quantity q(0.0, unit);
    if (FindValue(text, f, s)) {
        Quantity parsed;
        if (parsed.Parse(s, unit))
            q = parsed;
    }
    return q;
}

// What Scan learns of a file. The text holds the header lines, each closed by one line feed
// whatever line end the file used, and is what the Find functions search.
struct Header {
    std::string text;
    bool global = false;
    std::uint64_t dataStart = 0; // first byte after the header
    std::uint64_t fileSize = 0;
};

// Thrown by Scan and caught in OpenAndScan, which adds the file name and logs it. The format is a
// plain pointer, so it must be a string literal.
struct ReadFailure {
    const char* format;
    std::string reason;
};

// Scans the header lines (see the file format); stops at
// "</hif-globalheader>" or "</header>".  A header that does not end within
// one header block, or a file that ends first, is an error.
Header Scan(std::istream& in, std::uint64_t fileSize)
{
    Header h;
    h.fileSize = fileSize;
    // Counts the bytes taken from the stream. It serves both as the limit on the header's length
    // and, for a global header, as the position of the data.
    std::uint64_t count = 0;
    std::string line;
    bool ended = false;
    int c = 0;
    const std::size_t limit = kLayerHeaderBlock;
    while (!ended) {
        line.clear();
        // Line ends before a line are skipped.
        while ((c = in.get()) != EOF && (c == '\n' || c == '\r'))
            ++count;
        if (c == EOF)
            throw ReadFailure{"Error: File %[file] failed to read header: %[reason]", "the file ends in its header"};
        ++count;
        // A zero byte ends a line too, so the padding behind a layer header closes its last line
        // even without a line feed.
        while (c != EOF && c != '\n' && c != '\r' && c != 0) {
            line += char(c);
            // The closing tag is recognised as soon as its last character arrives, because the
            // writer puts the preview directly behind it. Waiting for a line end would swallow
            // preview bytes.
            if (line == "</hif-globalheader>")
                break;
            // Tested inside the line as well, so that a binary file without line ends cannot make
            // the line grow past one block.
            if (count >= limit)
                throw ReadFailure{"Error: File %[file] failed to read header: %[reason]",
                                  "the header does not end within its block"};
            c = in.get();
            if (c != EOF)
                ++count;
        }
        if (line == "<hif-globalheader>")
            h.global = true;
        if (line == "</hif-globalheader>" || line == "</header>")
            ended = true;
        h.text += line;
        h.text += '\n';
        // An end of file directly after a closing tag is accepted, since ended is already set by
        // then.
        if (!ended && c == EOF)
            throw ReadFailure{"Error: File %[file] failed to read header: %[reason]", "the file ends in its header"};
        if (!ended && count >= limit)
            throw ReadFailure{"Error: File %[file] failed to read header: %[reason]",
                              "the header does not end within its block"};
    }
    // Line ends after the header's last line are skipped.
    if (line != "</hif-globalheader>" || true) {
        // Peeking leaves the first byte that is not a line end in the stream, so count stops
        // exactly at the start of the data.
        while ((c = in.peek()) != EOF && (c == '\n' || c == '\r') && count < fileSize) {
            in.get();
            ++count;
        }
    }
    // Clears the end-of-file state that peek may have set; otherwise the later seek and read in
    // Load could fail.
    in.clear();
    // A global header is as long as its text, so its data follows at once. A layer header is
    // padded to a fixed block, and its data starts behind that block however short the text is.
    h.dataStart = h.global ? count : kLayerHeaderBlock;
    return h;
}

// Opens the file, measures it and scans its header. Failures are logged here, so callers just
// return false.
bool OpenAndScan(const std::wstring& path, std::ifstream& in, Header& header)
{
    const std::string narrow = NarrowPath(path);
    in.open(narrow, std::ios::binary);
    if (!in) {
        std::string reason = std::strerror(errno);
        if (reason.size() > 512)
            reason.resize(512);
        detail::Log(3, "Error: File %[file] failed to open: %[reason]", {{"file", narrow}, {"reason", reason}});
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    try {
        // A size that cannot be determined is passed on as 0, which later makes Load see no bytes
        // after the header.
        header = Scan(in, size < 0 ? 0 : std::uint64_t(size));
    } catch (const ReadFailure& f) {
        detail::Log(3, f.format, {{"file", narrow}, {"reason", f.reason}});
        return false;
    }
    return true;
}

// A global header states its size in inches, and then bits and resolution are left as the caller
// set them. An older layer header gives dots, which are divided by the resolution: 4200 dots at
// 600 dpi make 7 inches.
Dimension Size(const Header& h, std::int32_t& bits, Dimension* resolution)
{
    if (h.global)
        return Dimension(FindQuantity(h.text, kHInches, kInch), FindQuantity(h.text, kVInches, kInch));
    std::int64_t hdots = 0, vdots = 0, b = 1;
    FindInt(h.text, kHDots, hdots);
    FindInt(h.text, kVDots, vdots);
    if (FindInt(h.text, kBits, b))
        bits = std::int32_t(b);
    const Quantity hdpi = FindQuantity(h.text, kHDpi, kDpi);
    const Quantity vdpi = FindQuantity(h.text, kVDpi, kDpi);
    if (resolution)
        *resolution = Dimension(hdpi, vdpi);
    if (hdpi.GetValue() == 0 && vdpi.GetValue() == 0)
        return Dimension();
    const double hd = hdpi.ValueIn(kDpi), vd = vdpi.ValueIn(kDpi);
    // If just one of the two resolutions is missing, that side becomes 0 instead of being divided
    // by zero.
    return Dimension(hd > 0 ? double(hdots) / hd : 0.0, vd > 0 ? double(vdots) / vd : 0.0, kInch);
}

// The depth is stored twice, as the part's own property and as a metadata entry, and the two must
// stay equal.
void SetPartInfo(Part& part, const Dimension& size, std::int32_t bits)
{
    part["Size"].SetDimension(size);
    part.SetHalftoneDepth(bits);
    part["HTBitsPerPixel"] = int(bits);
}

} // namespace

// Turns the settings into the XML element that the headers carry among their extras;
// ReadPrintSettingsExtra is its counterpart.
std::string MakePrintSettingsExtra(const ZentroJobSettings& settings)
{
    std::ostringstream out;
    // The classic locale keeps decimal points and digit grouping independent of the locale the
    // program runs in.
    out.imbue(std::locale::classic());
    {
        // The archive writes its closing tags when it is destroyed, so this inner scope must end
        // before the text is taken from the stream.
        boost::archive::xml_oarchive archive(out);
        archive << boost::serialization::make_nvp("Settings", settings);
    }
    const std::string text = out.str();
    std::size_t start = text.find("<boost_serialization");
    if (start == std::string::npos)
        start = 0;
    // Cuts off the XML declaration and document type before the root element but keeps the line
    // end in front of it, so the root starts on its own line.
    const std::size_t lineEnd = text.rfind('\n', start);
    if (lineEnd != std::string::npos)
        start = lineEnd;
    return "<PrintSettings>" + text.substr(start) + "</PrintSettings>";
}

bool ReadPrintSettingsExtra(const std::string& headerText, ZentroJobSettings& settings)
{
    const std::size_t open = headerText.find("<PrintSettings>");
    if (open == std::string::npos)
        return false;
    const std::size_t close = headerText.find("</PrintSettings>", open);
    if (close == std::string::npos)
        return false;
    // Reading starts at the settings element, past the archive's root element. That is why the
    // archive below is opened without a header.
    const std::size_t begin = headerText.find("<Settings", open);
    if (begin == std::string::npos || begin > close)
        return false;
    try {
        std::istringstream in(headerText.substr(begin, close - begin));
        in.imbue(std::locale::classic());
        // Reads into a copy, so settings that break off halfway leave the caller's values
        // untouched.
        ZentroJobSettings copy(settings);
        SerializationHelper::XmlIArchive archive(in, boost::archive::no_header);
        archive >> boost::serialization::make_nvp("Settings", copy);
        settings = copy;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

ZentroLoader::ZentroLoader() = default;

// Takes size and depth from the header alone; the preview is neither read nor checked. An existing
// color part is reused, and without a class the call merely tells whether the header can be read.
bool ZentroLoader::ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                            const std::shared_ptr<Class>& printClass)
{
    std::ifstream in;
    Header h;
    if (!OpenAndScan(path, in, h))
        return false;
    std::int32_t bits = 1;
    const Dimension size = Size(h, bits, nullptr);
    if (printClass) {
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
        if (!color) {
            color = std::make_shared<Part>();
            color->SetKind(Part::Color);
            printClass->SetPart(Part::Color, color, 0);
        }
        SetPartInfo(*color, size, bits);
        (*printClass)["Size"].SetDimension(size);
    }
    return true;
}

// Values are applied in layers: first those of the header tags, then those of the embedded
// settings, which overwrite them. With no class given, the document is still filled and an
// announced preview length is still checked.
bool ZentroLoader::Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                        const std::shared_ptr<Class>& printClass, const ValueList& options)
{
    std::ifstream in;
    Header h;
    if (!OpenAndScan(path, in, h))
        return false;
    std::int32_t bits = 1;
    Dimension resolution;
    const Dimension size = Size(h, bits, &resolution);
    const Dimension offset(FindQuantity(h.text, kXOffset, kInch), FindQuantity(h.text, kYOffset, kInch));
    // FindQuantity gives zero for a missing tag, so a zero offset leaves the document's present
    // one in place. The platen size below is treated the same way.
    if (!offset.IsZero())
        document.mOffset = offset;
    const Dimension media(FindQuantity(h.text, kMediaWidth, kInch), FindQuantity(h.text, kMediaHeight, kInch));
    if (!media.IsZero())
        document.mPlatenSize = media;
    // The print mode stands in layer headers, not in the global one. Passes and runs stay at 1
    // when their tags are missing.
    if (!h.global) {
        std::int64_t passes = 1, runs = 1;
        FindInt(h.text, kPasses, passes);
        FindInt(h.text, kPrintRuns, runs);
        std::string direction;
        FindValue(h.text, kDirection, direction);
        document.mColorResolution = resolution;
        document.mColorBidirectional = direction == "bidirectional";
        document.mColorPasses = std::int32_t(passes);
        document.mPrintRuns = std::int32_t(runs);
    }

    ZentroJobSettings settings;
    const bool haveSettings = ReadPrintSettingsExtra(h.text, settings);
    if (haveSettings) {
        document.mPrinterResolution = settings.PrinterResolution;
        document.mColorResolution = settings.Resolution;
        document.mWhiteResolution = settings.UnderbaseResolution;
        document.mPlatenSize = settings.PlatenSize;
        document.mPlatenOffset = settings.PlatenOffset;
        document.mColorBidirectional = settings.BiDirectional;
        document.mWhiteBidirectional = settings.BiDirectionalUnderbase;
        document.mColorDotSize = std::int32_t(settings.DotSize);
        document.mWhiteDotSize = std::int32_t(settings.UnderbaseDotSize);
        document.mColorPasses = std::int32_t(settings.ColorPasses);
        document.mWhitePasses = std::int32_t(settings.UnderbasePasses);
        document.mPrintRuns = std::int32_t(settings.NumberOfCopies);
        document.SetBackgroundColor(settings.PreviewBackgroundColor[0], settings.PreviewBackgroundColor[1],
                                    settings.PreviewBackgroundColor[2]);
    }

    // Preview length, never more than the file holds after the header.
    const std::uint64_t rest = h.fileSize > h.dataStart ? h.fileSize - h.dataStart : 0;
    std::int64_t previewSize = 0;
    bool announced = FindInt(h.text, kPreviewSize, previewSize);
    in.seekg(std::streamoff(h.dataStart));
    // An older file may hold a preview without announcing it. A first byte 'B', as BMP files have,
    // selects an assumed length, which is cut to the bytes left below.
    if (!announced && !h.global && in.peek() == 'B')
        previewSize = 512000;
    const std::string narrow = NarrowPath(path);
    // An announced length beyond the end of the file is an error, while an assumed one is
    // shortened. The test for a positive value comes first, so the cast to unsigned cannot turn a
    // negative number into a huge one.
    if (previewSize > 0 && std::uint64_t(previewSize) > rest) {
        if (announced) {
            detail::Log(3, "Error: File %[image] failed to load preview image", {{"image", narrow}});
            return false;
        }
        previewSize = std::int64_t(rest);
    }
    if (!printClass)
        return true;
    const Dimension platen = haveSettings ? settings.PlatenSize : Dimension();
    if (previewSize > 0) {
        InstallProgressMonitor();
        std::vector<char> bytes(static_cast<std::size_t>(previewSize));
        in.read(bytes.data(), std::streamsize(bytes.size()));
        if (std::size_t(in.gcount()) != bytes.size()) {
            detail::Log(3, "Error: File %[image] failed to load preview image", {{"image", narrow}});
            return false;
        }
        InitializeGraphicsMagick();
        Magick::Image image;
        try {
            // A warning does not reject the preview: the picture is used as far as it was decoded,
            // and the column test below catches one that gave nothing.
            image.read(Magick::Blob(bytes.data(), bytes.size()));
        } catch (const Magick::Warning&) {
        }
        if (image.columns() == 0) {
            detail::Log(3, "Error: File %[image] failed to load preview image", {{"image", narrow}});
            return false;
        }
        printClass->FromMagick(image, Part::Color, false);
        // With a preview, part and class take the platen size from the settings, not the size in
        // the header; without settings this is a default Dimension.
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
        if (color)
            SetPartInfo(*color, platen, bits);
        (*printClass)["Size"].SetDimension(platen);
        return true;
    }
    // Without a preview the class gets a color part that has no pixels but carries the header's
    // size and depth.
    auto color = std::make_shared<Part>();
    color->SetKind(Part::Color);
    SetPartInfo(*color, size, bits);
    printClass->SetPart(Part::Color, color, 0);
    (*printClass)["Size"].SetDimension(size);
    return true;
}

void RegisterHeadImageFormat()
{
    // The registry is given the loader's address, so the loader is static and outlives this call.
    // The once flag lets the function be called repeatedly, from several threads too.
    static ZentroLoader loader;
    static std::once_flag once;
    std::call_once(once, [] { ImageIO::Register("image/x-headimage", &loader); });
}

} // namespace Image
} // namespace Velbrook
