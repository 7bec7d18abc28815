// Writing head-image job files: global header, preview, and each layer's
// header block and dot data.

#include "image/headimage.h"

#include "band_screen.h"
#include "image/pjl_raster.h"
#include "image/threshold_arrays.h"
#include "image/transfer_arrays.h"
#include "image_log.h"
#include "part_keys.h"
#include "core/number_format.h"
#include "core/replacement_file.h"
#include "jobsettings/job_settings.h"
#include "platform/process.h"

#include <Magick++.h>

#include <boost/filesystem.hpp>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using Units::kInch;
using Units::kDpi;

// Lengths in both kinds of header are written in inches, the unit the reader passes to
// FindQuantity for the same tags.
std::string Inches(const Quantity& q) { return StreamNumber(q.ValueIn(kInch)); }

// Run fills this with braces by position, so the order of the members must not change without
// changing those lists.
struct PrintMode {
    std::int32_t passes = 1;
    Dimension resolution;
    bool bidirectional = false;
};

// One layer to write.
struct Layer {
    bool white = false;                 // white or highlight layer (one colour "white")
    // colours, parts and channels run in parallel: entry c of each describes the same colour, and
    // they must have equal length.
    std::vector<std::string> colours;   // colour names in data order
    PrintMode mode;
    // Plain pointers; the Writer's shared pointers keep the parts alive while layers exist.
    std::vector<const Part*> parts;     // source of each colour's data
    std::vector<int> channels;          // channel (or plane) of that part
    const char* startLog = "";
};

// Carries a log format and its fields from any depth of the Writer up to Save, which logs it. It
// does not derive from std::exception, so handlers for that type let it pass.
struct Failure {
    std::string format;
    std::vector<std::pair<const char*, std::string>> fields;
};

// Because this is marked as not returning, functions such as ReadTable may end in it without
// giving a value.
[[noreturn]] void Fail(const char* format, std::initializer_list<std::pair<const char*, std::string>> fields = {})
{
    Failure f;
    f.format = format;
    f.fields.assign(fields.begin(), fields.end());
    throw f;
}

// The first letter decides, and the default decides which letter counts. An option that is on by
// default is turned off by F or f alone, so "no" or an empty value leaves it on; one that is off
// by default is turned on by T or t alone.
bool OptionOn(const Metadata& options, const char* key, bool defaultOn)
{
    std::string value;
    if (!options.TryGetString(key, value))
        return defaultOn;
    if (defaultOn)
        return value.empty() || (value[0] != 'F' && value[0] != 'f');
    return !value.empty() && (value[0] == 'T' || value[0] == 't');
}

// The width is a minimum: 1234 at width 10 is led by six spaces, and at width 0 it is written
// plainly. WriteLayer uses the wide form to reserve room for counts it does not know yet.
std::string CountLine(const std::string& name, const DotCounts& d, int width)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "      <%s zero=\"%*llu\" one=\"%*llu\" two=\"%*llu\" three=\"%*llu\" />\n",
                  name.c_str(), width, (unsigned long long)d.Level0, width, (unsigned long long)d.Level1, width,
                  (unsigned long long)d.Level2, width, (unsigned long long)d.Level3);
    return buf;
}

// The dot-count block from "    <inkusage>" to "    </inkusage>" and its line end.
std::string InkBlock(const Layer& layer, const std::vector<DotCounts>& counts, int width)
{
    // Colours without an entry in counts get a default DotCounts, which lets MeasureHeaderRoom
    // pass an empty list. The block ends in a line feed that WriteLayer relies on when it patches
    // the counts.
    std::string text = "    <inkusage>\n";
    for (std::size_t c = 0; c < layer.colours.size(); ++c)
        text += CountLine(layer.white ? std::string("white") : layer.colours[c],
                          c < counts.size() ? counts[c] : DotCounts(), width);
    text += "    </inkusage>\n";
    return text;
}

// Number of decimal digits: 0 gives 1 and 1000 gives 4.
int Digits(std::uint64_t v)
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// The drops of a screened plane at each level, counted from its rows (the
// unused low bits of a row's last byte are not looked at).
DotCounts CountDrops(const Gray8Image& plane, std::size_t hdots, std::size_t vdots, int bits)
{
    // Drops of each level in one byte.
    static const auto kLevels = [] {
        // Entry [b][v] tells how many pixels of byte b have the value v. At two bits the byte
        // 0xE4, pixels 3, 2, 1 and 0, counts one pixel at each level; at one bit 0xA0 counts two
        // ones and six zeros.
        std::array<std::array<std::uint8_t, 4>, 256> one{}, two{};
        for (int b = 0; b < 256; ++b) {
            for (int i = 0; i < 8; ++i)
                ++one[b][(b >> i) & 1];
            for (int i = 0; i < 4; ++i)
                ++two[b][(b >> (2 * i)) & 3];
        }
        return std::make_pair(one, two);
    }();
    const auto& table = bits == 1 ? kLevels.first : kLevels.second;
    const std::size_t perByte = bits == 1 ? 8 : 4;
    const std::size_t full = hdots / perByte;
    const std::size_t rest = hdots % perByte;
    // Pixels fill a byte from its high end, so the mask keeps the upper bits. Ten pixels at two
    // bits fill two bytes and leave two pixels over: 0xff shifted by 8 - 4 gives the mask 0xF0.
    const unsigned lastMask = rest ? (0xffu << (8 - rest * std::size_t(bits))) & 0xffu : 0;
    std::uint64_t levels[4] = {0, 0, 0, 0};
    const std::uint8_t* data = RawData(plane);
    // Each image pixel of the plane is one byte of packed dots, so the plane's width is its stride
    // in bytes and may exceed the bytes a row needs.
    const std::size_t stride = std::size_t(plane.width());
    for (std::size_t y = 0; y < vdots; ++y) {
        const std::uint8_t* row = data + y * stride;
        // Level 0 is left out, since the masked bits of a last byte would read as zeros and be
        // counted too. It is worked out from the pixel total at the end.
        for (std::size_t x = 0; x < full; ++x)
            for (int l = 1; l < 4; ++l)
                levels[l] += table[row[x]][l];
        if (rest)
            for (int l = 1; l < 4; ++l)
                levels[l] += table[row[full] & lastMask][l];
    }
    DotCounts d;
    d.Level1 = levels[1];
    d.Level2 = levels[2];
    d.Level3 = levels[3];
    d.Level0 = std::uint64_t(hdots) * vdots - d.Level1 - d.Level2 - d.Level3;
    return d;
}

// What the header texts hold besides their fixed text.
struct HeaderValues {
    std::string imageName;                  // as it stands in the headers, before escaping
    Dimension imageSize, offset, platenSize;
    double mediaThickness = 0.05;
    std::size_t previewSize = 0;
    // Not owned: the map must outlive the header texts being built.
    const std::map<std::string, std::string>* extras = nullptr;
    std::int32_t printRuns = 1;
    std::size_t hdots = 0, vdots = 0;
    int bits = 1;
};

// The reader finds the values by these tag names, so a changed tag must change in its patterns
// too.
std::string GlobalHeader(const HeaderValues& v)
{
    std::string h;
    h += "<hif-globalheader>\n";
    h += "<imagename>" + EscapeHeaderText(v.imageName) + "</imagename>\n";
    h += "<version>7.1</version>\n";
    h += "<hinches>" + Inches(v.imageSize.GetHorizontal()) + "</hinches>\n";
    h += "<vinches>" + Inches(v.imageSize.GetVertical()) + "</vinches>\n";
    h += "<xoffset>" + Inches(v.offset.GetHorizontal()) + "</xoffset>\n";
    h += "<yoffset>" + Inches(v.offset.GetVertical()) + "</yoffset>\n";
    h += "<copies>\n<hcopies>1</hcopies>\n<vcopies>1</vcopies>\n<hcopygap>0.0</hcopygap>\n"
         "<vcopygap>0.0</vcopygap>\n</copies>\n";
    h += "<media>\n";
    h += "<mediawidth>" + Inches(v.platenSize.GetHorizontal()) + "</mediawidth>\n";
    h += "<mediaheight>" + Inches(v.platenSize.GetVertical()) + "</mediaheight>\n";
    h += "<mediathickness>" + StreamNumber(v.mediaThickness) + "</mediathickness>\n";
    h += "</media>\n";
    h += "<previewsize>" + std::to_string(v.previewSize) + "</previewsize>\n";
    h += "<extras>\n";
    h += "<ripproductstring>Velbrook Zentro Driver</ripproductstring>\n";
    h += "<ripdriverversion>1.0</ripdriverversion>\n";
    h += "<targetprinter>any</targetprinter>\n";
    // Each value is a complete element and goes in unescaped; the map's key sets the order and is
    // not written.
    if (v.extras)
        for (const auto& entry : *v.extras)
            h += entry.second + "\n";
    h += "</extras>\n";
    // No line feed follows, because the preview starts at the next byte and the reader stops at
    // this tag.
    h += "</hif-globalheader>";
    return h;
}

// A layer header up to (not including) "    <inkusage>".
std::string LayerHeaderStart(const HeaderValues& v, const Layer& layer)
{
    // Kept apart from the rest of the header because its length tells WriteLayer where the dot
    // counts begin in the file.
    std::string h = "<header>\n";
    if (layer.white)
        h += "<imagename>" + EscapeHeaderText(v.imageName) + "</imagename>\n";
    h += "  <version>7.0</version>\n";
    h += "  <hdots>" + std::to_string(v.hdots) + "</hdots>\n";
    h += "  <vdots>" + std::to_string(v.vdots) + "</vdots>\n";
    h += "  <bitsperpixel>" + std::to_string(v.bits) + "</bitsperpixel>\n";
    h += "  <colormap>\n";
    for (const std::string& c : layer.colours)
        h += "    <color>" + (layer.white ? std::string("white") : c) + "</color>\n";
    h += "  </colormap>\n";
    h += "  <xoffset>0</xoffset>\n  <yoffset>0</yoffset>\n";
    h += "  <printmode>\n";
    h += "    <passes>" + std::to_string(layer.mode.passes) + "</passes>\n";
    h += "    <hdpi>" + StreamNumber(layer.mode.resolution.GetHorizontal().ValueIn(kDpi)) + "</hdpi>\n";
    h += "    <vdpi>" + StreamNumber(layer.mode.resolution.GetVertical().ValueIn(kDpi)) + "</vdpi>\n";
    h += layer.mode.bidirectional ? "    <direction>bidirectional</direction>\n"
                                  : "    <direction>unidirectional</direction>\n";
    h += "  </printmode>\n";
    h += "  <overprints>0</overprints>\n";
    h += "  <media>\n";
    h += "    <mediawidth>" + Inches(v.platenSize.GetHorizontal()) + "</mediawidth>\n";
    h += "    <mediaheight>" + Inches(v.platenSize.GetVertical()) + "</mediaheight>\n";
    h += "  </media>\n";
    if (layer.white)
        h += "  <previewsize>0</previewsize>\n";
    h += "  <extras>\n";
    // The extras are repeated in layer headers when there is more than one copy. MeasureHeaderRoom
    // tests the same condition and must follow any change here.
    if (v.printRuns > 1) {
        h += "    <printruns>" + std::to_string(v.printRuns) + "</printruns>\n";
        if (v.extras)
            for (const auto& entry : *v.extras)
                h += entry.second + "\n";
    }
    return h;
}

// A layer header after "    </inkusage>".
const char* LayerHeaderEnd(const Layer& layer)
{
    // A white layer already has its preview size before the extras, so it is added here for a
    // colour layer alone; each header thus names it once.
    return layer.white ? "  </extras>\n</header>" : "  </extras>\n  <previewsize>0</previewsize>\n</header>";
}

// The name of the image in the headers: the job name without control
// characters (bytes below 0x20 and DEL: a line break or carriage return
// would break the header's one-element-a-line form).  A name that is empty
// then, or holds only blanks (which the generator reads as no value), gives
// the stem of the input file's name, or "Untitled" when there is none.
std::string HeaderImageName(const std::string& jobName, const std::string& inputFile)
{
    // Empty text counts as blank as well, since the search then finds nothing.
    auto blank = [](const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; };
    std::string name = PjlJobName(jobName);
    if (!blank(name))
        return name;
    // An input file "shirt.png" gives "shirt". The stem passes through the same cleaning as the
    // job name, and so may end up blank itself.
    if (!inputFile.empty())
        name = PjlJobName(boost::filesystem::path(inputFile).stem().string());
    return blank(name) ? std::string("Untitled") : name;
}

// Writes one file in one call of Run, whose steps depend on each other: the parts are taken first,
// then checked, then linearisation is prepared, and the file is opened once the texts are known to
// fit. Document and options are held by reference and must outlive the object.
class Writer {
public:
    Writer(ImageAPI& doc, const Metadata& options, std::int32_t classMask, std::int32_t layerMask,
           const std::string& target)
        : m_doc(doc), m_options(options), m_classMask(classMask), m_layerMask(layerMask), m_target(target)
    {
    }

    bool Run();

private:
    void TakeParts();
    void CheckSizes();
    void PrepareLinearisation();
    HeaderValues Values(std::size_t previewSize) const;
    std::string Preview();
    void WriteLayer(const Layer& layer);
    std::vector<DotCounts> ScreenedCounts(const Layer& layer);
    void Write(const void* data, std::size_t size);
    bool Cancelled() const;

    ImageAPI& m_doc;
    const Metadata& m_options;
    std::int32_t m_classMask, m_layerMask;
    std::string m_target;
    std::shared_ptr<Image> m_state;
    std::shared_ptr<Class> m_class;
    std::shared_ptr<Part> m_main, m_under, m_high, m_alpha;
    // The white part written as an extra colour inside the colour layer; it is the same object as
    // m_high or m_under, or null.
    std::shared_ptr<Part> m_interleaved;
    // True when the main part already holds halftone planes. The planes are then copied as they
    // are, and neither transfer tables nor threshold arrays are loaded.
    bool m_screened = false;
    int m_scale = 1, m_bits = 1;
    // Size of the output in dots, which is the part's size times the scale, and the bytes of one
    // packed row of one colour.
    std::size_t m_hdots = 0, m_vdots = 0, m_rowBytes = 0;
    // Transfer tables applied in turn to the main part and to the
    // underbase and highlight parts.
    std::vector<std::shared_ptr<const TransferTable>> m_mainTables, m_whitePartTables;
    std::string m_imageName;
    // Keeps the arrays alive that the screening channels point to.
    std::shared_ptr<const ThresholdList> m_thresholds;
    std::ofstream m_out;
};

// A thread without a progress object cannot be cancelled.
bool Writer::Cancelled() const
{
    std::shared_ptr<ImgProgress> progress = GetThreadProgress();
    return progress && progress->CheckPause();
}

// Fills the parts and the output measures on which the other steps rely. The underbase, highlight
// and alpha parts may stay null; a main part without pixels and planes is an error.
void Writer::TakeParts()
{
    m_state = m_doc.GetImage(kLastState);
    if (!m_state)
        Fail("Error: File %[image] cannot be written as a head-image file due to missing image",
             {{"image", m_target}});
    m_class = m_state->GetClass(m_classMask);
    if (!m_class)
        Fail("Error: File %[image] cannot be written as a head-image file due to missing image class",
             {{"image", m_target}});
    // With either of these masks the white part becomes the main part, while m_under and m_high
    // stay null. Run then writes a single layer.
    if (m_layerMask == 18) {
        m_main = m_class->GetPart(Part::Underbase);
    } else if (m_layerMask == 288) {
        m_main = m_class->GetPart(Part::Highlight);
    } else {
        m_main = m_class->GetPart(Part::Color);
        m_under = m_class->GetPart(Part::Underbase);
        m_high = m_class->GetPart(Part::Highlight);
    }
    m_alpha = m_class->GetPart(Part::Alpha);
    if (!m_main || (!m_main->HasPixels() && m_main->GetHalftonePlanes().empty()))
        Fail("Error: File %[image] cannot be written as a head-image file due to missing data",
             {{"image", m_target}});
    // The planes decide: a part that has both pixels and planes is treated as screened.
    m_screened = !m_main->GetHalftonePlanes().empty();
    m_scale = m_main->GetScreeningScale() <= 0 ? 1 : m_main->GetScreeningScale();
    m_bits = m_main->GetHalftoneDepth();
    if (m_bits != 1 && m_bits != 2)
        Fail("Error: File %[image] cannot be written: halftone depth %[depth] is not 1 or 2",
             {{"image", m_target}, {"depth", std::to_string(m_bits)}});
    if (m_scale != 1 && m_scale != 2 && m_scale != 4 && m_scale != 8)
        Fail("Error: File %[image] cannot be written: screening scale %[scale] is not 1, 2, 4 or 8",
             {{"image", m_target}, {"scale", std::to_string(m_scale)}});
    // Widened before multiplying, so the product is formed in size_t and not in int.
    m_hdots = std::size_t(m_main->GetWidth()) * m_scale;
    m_vdots = std::size_t(m_main->GetHeight()) * m_scale;
    m_rowBytes = HalftoneRowBytes(m_hdots, m_bits);
}

// Every written part must have the main part's size (and, when screened,
// planes that hold every row written from them).
void Writer::CheckSizes()
{
    auto check = [&](const std::shared_ptr<Part>& p, const char* name) {
        if (!p)
            return;
        if (p->GetWidth() != m_main->GetWidth() || p->GetHeight() != m_main->GetHeight())
            Fail("Error: File %[image] cannot be written: the %[part] part is %[w] x %[h] pixels, the print "
                 "image %[mw] x %[mh]",
                 {{"image", m_target}, {"part", name}, {"w", std::to_string(p->GetWidth())},
                  {"h", std::to_string(p->GetHeight())}, {"mw", std::to_string(m_main->GetWidth())},
                  {"mh", std::to_string(m_main->GetHeight())}});
    };
    check(m_under, "underbase");
    check(m_high, "highlight");
    // A differing alpha width gets a message of its own, so this test must come before the general
    // check, which would report it first.
    if (m_alpha && m_alpha->GetWidth() != m_main->GetWidth())
        Fail("Error: Internal error, alpha mask width(%[awidth]) != input width(%[iwidth])",
             {{"awidth", std::to_string(m_alpha->GetWidth())}, {"iwidth", std::to_string(m_main->GetWidth())}});
    check(m_alpha, "alpha");
    if (!m_screened)
        return;
    auto planes = [&](const std::shared_ptr<Part>& p, std::size_t needed) {
        if (!p)
            return;
        const auto& list = p->GetHalftonePlanes();
        bool ok = list.size() >= needed && p->GetHalftoneDepth() == m_bits &&
                  (p->GetScreeningScale() <= 0 ? 1 : p->GetScreeningScale()) == m_scale;
        // WriteLayer copies m_rowBytes bytes from each of m_vdots rows without further tests, so
        // these limits keep its copies inside the planes.
        for (std::size_t i = 0; ok && i < needed; ++i)
            ok = std::size_t(list[i].width()) >= m_rowBytes && std::size_t(list[i].height()) >= m_vdots;
        if (!ok)
            Fail("Error: File %[image] cannot be written: the halftone planes do not match the print image",
                 {{"image", m_target}});
    };
    // The number of planes must cover the channels that Run lists for the same pixel type: four
    // for CMYK, three for RGB and one for grey.
    const int mainChannels = m_main->GetPixelType() == kCmyk8 ? 4 : m_main->GetPixelType() == kRgb8 ? 3 : 1;
    planes(m_main, m_main->GetPixelType() == kCmyk32 ? 0 : std::size_t(mainChannels));
    planes(m_under, 1);
    planes(m_high, 1);
}

// The messages are passed in because colour and white files are reported differently. An exception
// while reading becomes a Failure, so Save can log it with the file's name.
std::shared_ptr<const TransferTable> ReadTable(const std::string& file, const char* openError,
                                               const char* applying, const char* applyError)
{
    boost::system::error_code ec;
    if (!boost::filesystem::is_regular_file(file, ec))
        Fail(openError, {{"file", file}});
    detail::Log(6, applying, {{"file", file}});
    try {
        return std::make_shared<const TransferTable>(ReadTransferArrays(file));
    } catch (const std::exception&) {
        Fail(applyError, {{"file", file}});
    }
}

void Writer::PrepareLinearisation()
{
    // Colour file: "linearization_file" (absent: a warning).  White file:
    // "white_linearization_file"; absent: the colour file.
    std::string colorFile, whiteFile;
    if (!m_options.TryGetString("linearization_file", colorFile))
        detail::Log(4, "Warning: No linearization file specified");
    // From here on an empty whiteFile means that neither option named a file, or that the white
    // option was given empty.
    if (!m_options.TryGetString("white_linearization_file", whiteFile))
        whiteFile = colorFile;
    // For a Color main part with a highlight, colour file A and white file B, the main part gets A
    // and the highlight A, then B. With A alone named, the highlight gets A twice, because
    // whiteFile has taken its name.
    const bool mainIsWhite = m_main->GetKind() != Part::Color;
    const bool whiteParts = m_under || m_high;
    // The colour file goes to the main part (the white file in its place
    // when the main part is itself a white part) and, with its white rule,
    // to the underbase and highlight parts; the white file then goes to
    // those two as well, so they receive both white transfers in turn.
    if (!colorFile.empty()) {
        std::shared_ptr<const TransferTable> colorTable =
            ReadTable(colorFile, "Error: Failed to open linearization file %[file]",
                      "Applying linearization file %[file]", "Error: Failed to apply linearization file %[file]");
        // A white main part takes the white table in place of the colour one. Equal names keep the
        // table already read, and an empty white name leaves the part without any.
        if (mainIsWhite) {
            if (!whiteFile.empty() && whiteFile != colorFile)
                colorTable = ReadTable(whiteFile, "Error: Failed to open linearization file %[file]",
                                       "Applying linearization file %[file]",
                                       "Error: Failed to apply linearization file %[file]");
            else if (whiteFile.empty())
                colorTable.reset();
        }
        if (colorTable)
            m_mainTables.push_back(colorTable);
        if (colorTable && whiteParts)
            m_whitePartTables.push_back(colorTable);
    }
    if (whiteParts && !whiteFile.empty())
        m_whitePartTables.push_back(ReadTable(whiteFile, "Error: Failed to open white linearization file %[file]",
                                              "Applying white linearization file %[file]",
                                              "Error: Failed to apply white linearization file %[file]"));
    boost::filesystem::path folder(m_doc.mDataFolder);
    m_thresholds = GetThresholdList(folder);
    // ChooseArray throws on an empty list, so this is tested before any file is opened.
    if (!m_thresholds || m_thresholds->empty())
        Fail("Error: File %[image] cannot be written: no threshold arrays", {{"image", m_target}});
}

// The extras are passed as a pointer into the document. Layer headers ask for this with a preview
// size of 0, a value their text does not use.
HeaderValues Writer::Values(std::size_t previewSize) const
{
    HeaderValues v;
    v.imageName = m_imageName;
    v.imageSize = m_state->GetSize();
    v.offset = m_doc.mOffset;
    v.platenSize = m_doc.mPlatenSize;
    v.mediaThickness = m_doc.mMediaThickness;
    v.previewSize = previewSize;
    v.extras = &m_doc.mExtras;
    v.printRuns = m_doc.mPrintRuns;
    v.hdots = m_hdots;
    v.vdots = m_vdots;
    v.bits = m_bits;
    return v;
}

// Draws the image on the platen and the platen on a canvas, and returns the canvas as the bytes of
// a BMP file. Without a preview class the result is empty, and the global header then states a
// size of 0.
std::string Writer::Preview()
{
    std::shared_ptr<Class> preview = m_state->GetClass(Class::Preview);
    if (!preview)
        return std::string();
    // If the preview lacks the white part that the mask asks for, its color part is shown instead.
    std::int32_t kind = Part::Color;
    if (m_layerMask == 18 && preview->GetPart(Part::Underbase))
        kind = Part::Underbase;
    else if (m_layerMask == 288 && preview->GetPart(Part::Highlight))
        kind = Part::Highlight;
    const std::int32_t mask = kind | (preview->GetPart(Part::Alpha) ? Part::Alpha : 0);
    std::shared_ptr<Magick::Image> image = preview->ToMagick(mask);
    Dimension res = preview->GetDimension("Resolution");
    // Adds one half and cuts off the fraction: 1.5 inches at 75 dpi are 112.5 pixels and become
    // 113.
    auto px = [](const Quantity& q, const Quantity& r) -> long {
        const double v = q.ValueIn(kInch) * r.ValueIn(kDpi) + 0.5;
        return long(v);
    };
    const Quantity& rx = res.GetHorizontal();
    const Quantity& ry = res.GetVertical();
    // Position on the platen, not on the canvas. The platen is itself placed at its offset below,
    // so the two steps together bring the image to the document's offset.
    const long posX = px(m_doc.mOffset.GetHorizontal() - m_doc.mPlatenOffset.GetHorizontal(), rx);
    const long posY = px(m_doc.mOffset.GetVertical() - m_doc.mPlatenOffset.GetVertical(), ry);
    long platenW = std::max(1L, px(m_doc.mPlatenSize.GetHorizontal(), rx));
    long platenH = std::max(1L, px(m_doc.mPlatenSize.GetVertical(), ry));
    long canvasW = px(m_doc.mMaxPlatenSize.GetHorizontal(), rx);
    long canvasH = px(m_doc.mMaxPlatenSize.GetVertical(), ry);
    // With no usable maximum platen size the canvas becomes as large as the platen, whose sides
    // are at least one pixel.
    if (canvasW <= 0 || canvasH <= 0) {
        canvasW = platenW;
        canvasH = platenH;
    }
    // Both sizes are checked before the images are created, since creating them allocates by these
    // numbers.
    CheckImageSize(platenW, platenH);
    CheckImageSize(canvasW, canvasH);
    std::uint8_t r = 0, g = 0, b = 0;
    m_doc.GetBackgroundColor(r, g, b);
    const bool black = r == 0 && g == 0 && b == 0;
    // The canvas differs in colour from the platen whatever the background is: grey 40 around a
    // black platen, black around any other.
    const unsigned char canvasGrey = black ? 40 : 0;
    Magick::Image platen(Magick::Geometry(unsigned(platenW), unsigned(platenH)),
                         Magick::ColorRGB(r / 255.0, g / 255.0, b / 255.0));
    if (image)
        platen.composite(*image, posX, posY, Magick::OverCompositeOp);
    Magick::Image canvas(Magick::Geometry(unsigned(canvasW), unsigned(canvasH)),
                         Magick::ColorRGB(canvasGrey / 255.0, canvasGrey / 255.0, canvasGrey / 255.0));
    canvas.composite(platen, px(m_doc.mPlatenOffset.GetHorizontal(), rx),
                     px(m_doc.mPlatenOffset.GetVertical(), ry), Magick::OverCompositeOp);
    // The format must be set before writing to the blob, because there is no file name to take it
    // from.
    canvas.magick("BMP");
    Magick::Blob blob;
    canvas.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// Every byte of the file goes through here. The stream is buffered, so a full disk may show up at
// a later call or at the flush in Run.
void Writer::Write(const void* data, std::size_t size)
{
    m_out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!m_out)
        Fail("Error: File %[file] failed to write: %[reason]", {{"file", m_target}, {"reason", std::strerror(errno)}});
}

// Counts of a layer whose parts were screened before: each colour takes its
// four numbers from its part's "InkCoverage" (colour j of a part the
// numbers 4j to 4j + 3).  A part whose entry is missing, empty (no coverage
// known, as after an ink estimate) or too short for its colours has its
// drops counted from its planes; the colour layer's counted parts get them
// as their "InkCoverage", as a screening save gives them.
std::vector<DotCounts> Writer::ScreenedCounts(const Layer& layer)
{
    const std::size_t colours = layer.colours.size();
    std::vector<DotCounts> counts(colours);
    std::vector<const Part*> counted;
    for (std::size_t c = 0; c < colours; ++c) {
        const Part* part = layer.parts[c];
        std::size_t needed = 0;
        // The highest channel used of this part decides how many numbers it must supply: four CMYK
        // colours need 16, and an interleaved white part on channel 0 needs 4.
        for (std::size_t k = 0; k < colours; ++k)
            if (layer.parts[k] == part)
                needed = std::max(needed, std::size_t(layer.channels[k]) + 1);
        std::vector<std::int64_t> list;
        const bool listed = part->TryGetIntList(kInkCoverage, list);
        if (list.size() >= 4 * needed) {
            // Channel 2 starts at entry 8. Negative entries are taken as 0 before they become
            // unsigned.
            const std::int64_t* v = &list[4 * std::size_t(layer.channels[c])];
            auto u = [](std::int64_t x) { return std::uint64_t(x < 0 ? 0 : x); };
            counts[c].Level0 = u(v[0]);
            counts[c].Level1 = u(v[1]);
            counts[c].Level2 = u(v[2]);
            counts[c].Level3 = u(v[3]);
            continue;
        }
        // The part is not yet in counted when its first colour arrives, so the warning comes once
        // a part and must stay ahead of the insertion below.
        if (listed && !list.empty() && std::find(counted.begin(), counted.end(), part) == counted.end())
            detail::Log(4, "Warning: InkCoverage of a layer holds %[count] values where %[needed] are needed; "
                           "the drops are counted",
                        {{"count", std::to_string(list.size())}, {"needed", std::to_string(4 * needed)}});
        if (std::find(counted.begin(), counted.end(), part) == counted.end())
            counted.push_back(part);
        counts[c] = CountDrops(part->GetHalftonePlanes()[std::size_t(layer.channels[c])], m_hdots, m_vdots, m_bits);
    }
    if (!layer.white)
        for (const Part* part : counted) {
            LogInfo::Item::IntList list;
            for (std::size_t c = 0; c < colours; ++c)
                if (layer.parts[c] == part)
                    list.insert(list.end(), {std::int64_t(counts[c].Level0), std::int64_t(counts[c].Level1),
                                             std::int64_t(counts[c].Level2), std::int64_t(counts[c].Level3)});
            // Layers hold pointers to constant parts, so the result is stored through the Writer's
            // own pointers to the same objects.
            if (part == m_main.get())
                (*m_main)[kInkCoverage] = list;
            else if (part == m_interleaved.get())
                (*m_interleaved)[kInkCoverage] = list;
        }
    return counts;
}

// Writes a padded header block and then the rows, in which the colours follow each other: row 0 of
// the first colour, row 0 of the second and so on, then row 1. Parts with planes are copied;
// others are screened band by band, and their counts are filled in afterwards.
void Writer::WriteLayer(const Layer& layer)
{
    const std::size_t colours = layer.colours.size();
    const bool screenHere = !m_screened;
    // Counts that are not known yet are written as placeholders, wide enough
    // for any count of this layer, and patched after the data.
    const int width = std::max(10, Digits(std::uint64_t(m_hdots) * m_vdots));
    const std::string start = LayerHeaderStart(Values(0), layer);
    std::vector<DotCounts> counts(colours);
    if (!screenHere)
        counts = ScreenedCounts(layer);
    const std::string block = InkBlock(layer, counts, screenHere ? width : 0);
    const std::string header = start + block + LayerHeaderEnd(layer);
    // A header exactly as long as the block is refused too, so at least one zero byte follows the
    // text; the reader takes it as the end of the last line.
    if (header.size() >= kLayerHeaderBlock)
        Fail("Error: File %[file] cannot be written: a layer header of %[size] bytes does not fit its block",
             {{"file", m_target}, {"size", std::to_string(header.size())}});
    // Remembered before anything is written, because the counts are later patched relative to this
    // position.
    const std::streamoff headerPos = m_out.tellp();
    std::vector<char> padded(kLayerHeaderBlock, 0);
    std::memcpy(padded.data(), header.data(), header.size());
    Write(padded.data(), padded.size());

    std::vector<std::uint8_t> band(detail::kBandRows * colours * m_rowBytes);
    if (!screenHere) {
        for (std::size_t y = 0; y < m_vdots; ++y) {
            std::uint8_t* row = band.data();
            for (std::size_t c = 0; c < colours; ++c, row += m_rowBytes)
                std::memcpy(row, RawData(layer.parts[c]->GetHalftonePlanes()[layer.channels[c]]) +
                                     y * layer.parts[c]->GetHalftonePlanes()[layer.channels[c]].width(),
                            m_rowBytes);
            Write(band.data(), colours * m_rowBytes);
            // Asks for a stop every 1024 rows, starting with row 0.
            if ((y & 1023) == 0 && Cancelled())
                Fail("Error: File %[file] was cancelled", {{"file", m_target}});
        }
        return;
    }

    detail::Log(6, layer.startLog);
    std::vector<detail::BandScreener::Source> sources;
    std::vector<detail::BandScreener::Channel> channels;
    for (std::size_t c = 0; c < colours; ++c) {
        const Part* part = layer.parts[c];
        int index = -1;
        // Colours of the same part share one source, so a band of a CMYK part is copied and
        // linearised once and not four times.
        for (std::size_t s = 0; s < sources.size(); ++s)
            if (sources[s].part == part)
                index = int(s);
        if (index < 0) {
            detail::BandScreener::Source s;
            s.part = part;
            s.whiteRule = part->GetKind() != Part::Color;
            // A white part in the colour layer is not the main part, so it gets the white tables
            // there as well.
            s.tables = part == m_main.get() ? m_mainTables : m_whitePartTables;
            sources.push_back(s);
            index = int(sources.size() - 1);
        }
        detail::BandScreener::Channel ch;
        ch.source = index;
        ch.channel = layer.channels[c];
        // A white layer uses the first array. In a colour layer of five colours over four arrays,
        // white has index 4 and gets array 0 shifted by a quarter, since k = ceil(4 / 1) = 4.
        ch.array = detail::ChooseArray(*m_thresholds, layer.white ? 0 : c, colours);
        channels.push_back(ch);
    }
    detail::BandScreener screener(sources, channels, m_alpha.get(), m_scale, m_bits);
    std::vector<std::vector<std::uint8_t>> bitmaps(colours,
                                                   std::vector<std::uint8_t>(detail::kBandRows * m_rowBytes));
    // These pointers stay valid because no bitmap is resized after this point.
    std::vector<std::uint8_t*> pointers;
    for (auto& b : bitmaps)
        pointers.push_back(b.data());
    for (std::size_t y = 0; y < m_vdots; y += detail::kBandRows) {
        // The last band may be shorter: 150 rows are written as 64, 64 and 22.
        const std::size_t rows = std::min(detail::kBandRows, m_vdots - y);
        // The progress passed down is a default one, so a cancelled job is noticed here, between
        // bands.
        if (!screener.Screen(y, rows, pointers, counts, ScreenProgress()) || Cancelled())
            Fail("Error: File %[file] was cancelled", {{"file", m_target}});
        // Turns one bitmap for each colour into the file's row order before the band is written.
        std::uint8_t* out = band.data();
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < colours; ++c, out += m_rowBytes)
                std::memcpy(out, bitmaps[c].data() + r * m_rowBytes, m_rowBytes);
        Write(band.data(), rows * colours * m_rowBytes);
    }
    // Level 0 is not known until every band has been screened, so this must come before the block
    // is built.
    screener.FinishCounts(counts);

    // Patch the counts in place, padded to the placeholder's length.
    std::string real = InkBlock(layer, counts, 0);
    real.pop_back(); // line end of "    </inkusage>"
    if (real.size() + 1 > block.size())
        Fail("Error: File %[file] cannot be written: dot counts do not fit", {{"file", m_target}});
    // The text must keep its exact length, or it would run into the rest of the header. Each count
    // is written plainly, and the room it saves becomes spaces after the closing tag: 1234 in a
    // ten-digit place frees six.
    real.append(block.size() - 1 - real.size(), ' ');
    real += '\n';
    const std::streamoff endPos = m_out.tellp();
    m_out.seekp(headerPos + std::streamoff(start.size()));
    Write(real.data(), real.size());
    // Back to the end of the data, where the next layer's header begins.
    m_out.seekp(endPos);

    if (!layer.white) {
        // The colour layer's counts go to its parts as "InkCoverage".
        LogInfo::Item::IntList mainList, whiteList;
        // Colours of a part come in channel order, so its list has the layout that ScreenedCounts
        // reads at the next save: four numbers for each channel.
        for (std::size_t c = 0; c < colours; ++c) {
            auto& list = layer.parts[c] == m_main.get() ? mainList : whiteList;
            list.insert(list.end(), {std::int64_t(counts[c].Level0), std::int64_t(counts[c].Level1),
                                     std::int64_t(counts[c].Level2), std::int64_t(counts[c].Level3)});
        }
        (*m_main)[kInkCoverage] = mainList;
        if (m_interleaved)
            (*m_interleaved)[kInkCoverage] = whiteList;
    }
}

// Returns true or throws a Failure. Commit comes last, so a failure before it leaves the method
// without committing the new file.
bool Writer::Run()
{
    TakeParts();
    m_imageName = HeaderImageName(m_doc.mJobName, NarrowPath(m_state->GetFilename()));
    CheckSizes();
    // Planes already hold finished dots, to which transfer tables and threshold arrays no longer
    // apply.
    if (!m_screened)
        PrepareLinearisation();

    const PixelType type = m_main->GetPixelType();
    // The highlight is interleaved unless the option forbids it, the underbase just on request.
    // Asking for both is refused whatever the pixel type, because this is tested before the type
    // is.
    bool fg = m_high && OptionOn(m_options, "interleavefgwhite", true);
    bool bg = m_under && OptionOn(m_options, "interleavebgwhite", false);
    if (fg && bg)
        Fail("Error: Can't interleave underbase and highlight with color");
    // Only a CMYK colour layer has room for a fifth, white colour.
    if (type != kCmyk8) {
        fg = false;
        bg = false;
    }
    if (fg)
        m_interleaved = m_high;
    else if (bg)
        m_interleaved = m_under;

    // Layers.
    PrintMode white{m_doc.mWhitePasses, m_doc.mWhiteResolution, m_doc.mWhiteBidirectional};
    PrintMode color{m_doc.mColorPasses, m_doc.mColorResolution, m_doc.mColorBidirectional};
    std::vector<Layer> layers;
    // Builds a layer of one colour from channel 0 of a white part. The caller chooses the mode,
    // since the two white layers print differently.
    auto whiteLayer = [&](const std::shared_ptr<Part>& part, const PrintMode& mode, const char* log) {
        Layer l;
        l.white = true;
        l.colours = {"white"};
        l.mode = mode;
        l.parts = {part.get()};
        l.channels = {0};
        l.startLog = log;
        return l;
    };
    // The order of the list is the order in the file: underbase, colour, highlight. An interleaved
    // part gets no layer of its own.
    if (m_under && !bg)
        layers.push_back(whiteLayer(m_under, white, "Creating default backing white halftone image"));
    {
        Layer l;
        l.startLog = "Creating default halftone images";
        switch (type) {
        // The names must stand in the order of the part's channels, because the loop below numbers
        // them from 0.
        case kCmyk8: l.colours = {"Cyan", "Magenta", "Yellow", "Black"}; break;
        case kRgb8: l.colours = {"Red", "Green", "Blue"}; break;
        case kGray8: l.colours = {(m_layerMask == 18 || m_layerMask == 288) ? "White" : "Black"}; break;
        default: break;
        }
        for (std::size_t c = 0; c < l.colours.size(); ++c) {
            l.parts.push_back(m_main.get());
            l.channels.push_back(int(c));
        }
        if (m_interleaved) {
            l.colours.push_back("White");
            l.parts.push_back(m_interleaved.get());
            l.channels.push_back(0);
        }
        // An underbase printed alone takes the white mode. A highlight printed alone takes passes
        // and resolution of the colour mode but the direction of the white one.
        if (m_layerMask == 18)
            l.mode = white;
        else if (m_layerMask == 288)
            l.mode = PrintMode{m_doc.mColorPasses, m_doc.mColorResolution, m_doc.mWhiteBidirectional};
        else
            l.mode = color;
        layers.push_back(l);
    }
    // Unlike the underbase, a highlight layer of its own is printed with the colour mode.
    if (m_high && !fg)
        layers.push_back(whiteLayer(m_high, color, "Creating default foreground white halftone image"));

    // Headers must fit before anything is written.
    const std::string preview = Preview();
    // The preview has to exist by now, because its length stands in this header.
    const std::string global = GlobalHeader(Values(preview.size()));
    if (global.size() >= kLayerHeaderBlock)
        Fail("Error: File %[file] cannot be written: the global header of %[size] bytes is too long",
             {{"file", m_target}, {"size", std::to_string(global.size())}});

    std::unique_ptr<ReplacementFile> file;
    try {
        // The data goes to a temporary name first and replaces the target at Commit. The
        // descriptor that comes with it is closed, and the file is opened again by path as a
        // stream.
        file = std::make_unique<ReplacementFile>(m_target);
    } catch (const std::exception& e) {
        Fail("Error: File %[file] failed to open: %[reason]", {{"file", m_target}, {"reason", e.what()}});
    }
    ::close(file->ReleaseFd());
    m_out.open(file->Path(), std::ios::binary | std::ios::out | std::ios::trunc);
    if (!m_out)
        Fail("Error: File %[file] failed to open: %[reason]", {{"file", m_target}, {"reason", std::strerror(errno)}});
    Write(global.data(), global.size());
    Write(preview.data(), preview.size());
    for (const Layer& layer : layers)
        WriteLayer(layer);
    // Forces out what the stream still buffers, so that a write error is noticed before the file
    // takes its final name.
    m_out.flush();
    if (!m_out)
        Fail("Error: File %[file] failed to write: %[reason]", {{"file", m_target}, {"reason", std::strerror(errno)}});
    m_out.close();
    // For the tests of the real program: the whole file written, still
    // under its temporary name, waits here while TINTORA_HOLD_LAYER_WRITE
    // names a FIFO that nothing opened.
    Platform::WaitForTestHold("TINTORA_HOLD_LAYER_WRITE");
    // Closing can fail too. The order of the tests matters: after a failed stream, Commit is not
    // called.
    if (m_out.fail() || !file->Commit())
        Fail("Error: File %[file] failed to write: %[reason]", {{"file", m_target}, {"reason", std::strerror(errno)}});
    if (m_doc.mProgress)
        m_doc.mProgress->SetFinished();
    return true;
}

} // namespace

// Replaces the five characters that have a meaning in XML, one pass over the input, so the
// ampersands it inserts are not escaped again. Bytes of multi-byte UTF-8 characters are none of
// the five and pass unchanged.
std::string EscapeHeaderText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

// Tells before any image work whether the settings will fit, by building the same header texts
// from the widest values. The functions that write the file are used here, so a change to a header
// is measured too.
HeaderRoom MeasureHeaderRoom(const ZentroJobSettings& settings, const std::string& jobName,
                             const std::string& inputFile)
{
    const std::map<std::string, std::string> extras{{"PrintSettings", MakePrintSettingsExtra(settings)}};
    // What the image work decides is taken at its widest text: a number
    // whose "%g" form is longest, the largest counts.
    const double widest = -1.23456789e+100;
    const Dimension wide(widest, widest, Quantity::QUnit(Quantity::Inch));
    HeaderValues v;
    v.imageName = HeaderImageName(jobName, inputFile);
    v.imageSize = wide;
    v.offset = wide;
    v.platenSize = settings.PlatenSize;
    v.mediaThickness = widest;
    v.previewSize = std::numeric_limits<std::size_t>::max();
    v.extras = &extras;
    v.printRuns = std::int32_t(settings.NumberOfCopies);
    v.hdots = v.vdots = std::numeric_limits<std::size_t>::max();
    v.bits = 2;
    // Twenty digits, as many as the largest 64-bit count has; digits10 itself gives 19.
    const int countWidth = std::numeric_limits<std::uint64_t>::digits10 + 1;

    HeaderRoom room;
    room.settingsBytes = extras.begin()->second.size();
    room.headerBytes = GlobalHeader(v).size();
    if (v.printRuns > 1) {
        // The white layer names the image; a colour layer may hold five
        // colours. Either may be the longer one.
        Layer white;
        white.white = true;
        white.colours = {"white"};
        Layer colour;
        colour.colours = {"Cyan", "Magenta", "Yellow", "Black", "White"};
        for (Layer* layer : {&white, &colour}) {
            // The smallest 32-bit number is the longest one, eleven characters with its sign.
            layer->mode.passes = std::numeric_limits<std::int32_t>::min();
            layer->mode.resolution = Dimension(widest, widest, kDpi);
            // The word "unidirectional" is one letter longer than "bidirectional".
            layer->mode.bidirectional = false;
            const std::size_t bytes =
                (LayerHeaderStart(v, *layer) + InkBlock(*layer, {}, countWidth) + LayerHeaderEnd(*layer)).size();
            // Keeps the longest header and notes when it is a layer header, so that
            // SettingsFitHeaders can choose its wording.
            if (bytes > room.headerBytes) {
                room.headerBytes = bytes;
                room.layerHeader = true;
            }
        }
    }
    return room;
}

namespace {

// 24576 as "24,576".
std::string GroupedDigits(std::size_t n)
{
    std::string digits = std::to_string(n);
    // Commas go in from the right, so positions further left stay valid. Three digits or fewer get
    // none.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

// The message is set just when the result is false. Besides the settings, the job name and input
// file count, because the image name in the headers comes from them.
bool SettingsFitHeaders(const ZentroJobSettings& settings, const std::string& jobName, std::string& message,
                        const std::string& inputFile)
{
    // The converter printers take PJL raster files, which hold no settings.
    if (settings.BaseModel == "Z7400")
        return true;
    const HeaderRoom room = MeasureHeaderRoom(settings, jobName, inputFile);
    if (room.Fits())
        return true;
    const std::string taken = GroupedDigits(room.settingsBytes), block = GroupedDigits(kLayerHeaderBlock),
                      excess = GroupedDigits(room.Excess()) + (room.Excess() == 1 ? " byte" : " bytes");
    if (room.layerHeader)
        message = "The print settings are too large for the printer's files: with more than one copy they stand in "
                  "every layer header too and take " + taken + " bytes of it, and a layer header must end within "
                  "the " + block + " bytes of its block (" + excess + " too many). Shorten the paths and "
                  "texts of the settings, or use fewer ink prices.";
    else
        message = "The print settings are too large for the printer's files: they take " + taken + " bytes of the "
                  "global header, which must end within the " + block + " bytes of the header block (" + excess +
                  " too many). Shorten the paths and texts of the settings, or use fewer ink prices.";
    return false;
}

// Each call uses a fresh Writer, so nothing carries over from one save to the next except what the
// document holds. A Failure becomes a log record and the result false.
bool ZentroLoader::Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                        const Metadata& options, std::int32_t classMask, std::int32_t layerMask)
{
    const std::string target = NarrowPath(path);
    try {
        Writer writer(document, options, classMask, layerMask, target);
        return writer.Run();
    } catch (const Failure& f) {
        // Log with the failure's own fields.
        try {
            LogInfo::Map record(3);
            record["_Format"].SetString(f.format);
            for (const auto& field : f.fields)
                record[field.first].SetString(field.second);
            // A problem while logging is swallowed, so the caller still gets false and not a
            // second exception.
            CVLFClient::GetCurrentClient()->Log(record);
        } catch (...) {
        }
        return false;
    }
}

} // namespace Image
} // namespace Velbrook
