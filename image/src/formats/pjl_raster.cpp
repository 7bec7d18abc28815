// PJL raster files: the header, thumbnail, plane rows and trailer of one
// layer, and the reader of the header.

#include "image/pjl_raster.h"

#include "image_log.h"
#include "core/number_format.h"

#include <Magick++.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace Velbrook {
namespace Image {

namespace {

// The Universal Exit Language sequence of PJL. It opens each layer in StartLayer and comes before
// the EOJ line in EndLayer; ReadPjlHeader expects the same nine bytes at the start of a file.
const char kUel[] = "\x1b%-12345X";
using Units::kDpi;
using Units::kInch;
const Quantity::QUnit kMm(Quantity::Millimetre);

// Channel key of each plane, in plane order.
const int kPlaneKeys[8] = {3, 2, 5, 5, 5, 5, 4, 1};

// One print mode, found by passes and both resolutions together. Resolution alone is not enough:
// 600 x 600 is mode 2 with 4 passes and mode 3 with 8.
struct ModeRow {
    int mode, hdpi, vdpi, passes;
};
const ModeRow kModes[] = {{0, 300, 150, 1}, {0, 300, 300, 0}, {1, 600, 300, 2},   {2, 600, 600, 4},
                          {3, 600, 600, 8}, {4, 600, 1200, 8}, {5, 1200, 1200, 16}, {6, 1200, 1200, 32}};

// The blanks around '=' matter to ReadPjlHeader, which takes a SET line only when it splits into
// more than three tokens. The value goes out as given, so a line break in it would end the line
// early.
void Set(std::ostream& out, const char* key, const std::string& value)
{
    out << "@PJL SET " << key << " = " << value << "\r\n";
}

// Writes ESC *b, a 32-bit count with the low byte first, and the letter. A count of 300 (0x12C)
// becomes 2C 01 00 00. The bytes may include zeros, hence write() with a fixed length.
void Record(std::ostream& out, std::uint32_t count, char letter)
{
    char r[8] = {'\x1b', '*', 'b', char(count & 0xff), char((count >> 8) & 0xff), char((count >> 16) & 0xff),
                 char((count >> 24) & 0xff), letter};
    out.write(r, 8);
}

// One blank row over all eight planes, 72 bytes, in the form WriteRows gives a plane without ink:
// count 0, then the plane number. Plane 7 carries 'W' instead of 'V' and comes last.
void EmptyRow(std::ostream& out)
{
    for (int p = 0; p < 8; ++p) {
        Record(out, 0, p == 7 ? 'W' : 'V');
        out.put(char(p));
    }
}

long RoundHalfUp(double v) { return long(v + 0.5); }

// localtime_r fills the caller's own tm, so threads that write layers at the same time do not
// share a result. The text has 18 characters for four-digit years and fits the buffer.
std::string Date()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (!localtime_r(&now, &local))
        throw std::runtime_error("could not convert calendar time to local time");
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d%H:%M:%S", &local);
    return buf;
}

// A copy of the print class whose parts keep every n-th pixel, at most
// about 1200 pixels on a side: the thumbnail is 300 x 200 pixels, and
// converting a whole print image would cost more than writing the layer.
std::shared_ptr<Class> Reduced(const Class& source)
{
    auto out = std::make_shared<Class>(source);
    for (std::int32_t kind : {Part::Color, Part::Underbase, Part::Alpha, Part::Highlight}) {
        std::shared_ptr<Part> part = source.GetPart(kind);
        // Parts skipped here stay in the copy at full size, CMYK parts among them.
        if (!part || !part->HasPixels() || part->GetPixelType() == kCmyk32)
            continue;
        const int w = part->GetWidth(), h = part->GetHeight();
        // Integer division: a longer side of 5000 gives step 4 and 1250 pixels, while anything
        // below 2400 gives step 1 and the part is left as it is.
        const int step = std::max(1, std::max(w, h) / 1200);
        if (step == 1)
            continue;
        auto small = std::make_shared<Part>();
        small->SetKind(kind);
        // Rounding up keeps the last, partial group: 10 pixels at step 4 give 3, taken from 0, 4
        // and 8. The highest source index therefore stays below w and h.
        const int sw = (w + step - 1) / step, sh = (h + step - 1) / step;
        Allocate(small->GetPixels(), part->GetPixelType(), sw, sh);
        const std::size_t bpp = BytesPerPixel(part->GetPixels());
        const unsigned char* src = PixelData(part->GetPixels());
        unsigned char* dst = PixelData(small->GetPixels());
        // Takes the first pixel of each step x step block without averaging. The offsets treat
        // both buffers as packed rows with no padding at the row ends.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                std::memcpy(dst + (std::size_t(y) * sw + x) * bpp,
                            src + (std::size_t(y) * step * w + std::size_t(x) * step) * bpp, bpp);
        small->SetICC(part->GetICC());
        out->SetPart(kind, small, 0);
    }
    return out;
}

// Returns a 300 x 200 BMP as raw bytes. The platen is drawn to scale in the background colour, the
// art is laid over it, and the result is centred on black. Without an image state only the platen
// is drawn. The preview class is preferred to the print class.
std::string Thumbnail(PrinterDataContext& c, bool whiteOnly, int layerCount)
{
    ImageAPI& doc = c.Document;
    std::shared_ptr<Image> state = doc.GetImage(kLastState);
    std::shared_ptr<Class> cls = state ? state->GetClass(Class::Preview) : nullptr;
    if (!cls && state)
        cls = state->GetClass(Class::Print);
    if (cls && cls->GetKind() == Class::Print)
        cls = Reduced(*cls);
    std::shared_ptr<Magick::Image> image;
    if (cls) {
        std::int32_t kind = Part::Color;
        if (whiteOnly && cls->GetPart(Part::Underbase))
            kind = Part::Underbase;
        image = cls->ToMagick(kind | (cls->GetPart(Part::Alpha) ? Part::Alpha : 0));
    }
    const double pw = doc.mPlatenSize.GetHorizontalValue(kInch), ph = doc.mPlatenSize.GetVerticalValue(kInch);
    // Pixels per inch at which the whole platen fits. A 16 x 20 inch platen allows 18.75 across
    // and 10 down, so 10 is used and the box is 160 x 200. Without a platen size the box shrinks
    // to 1 x 1.
    const double factor = (pw > 0 && ph > 0) ? std::min(300.0 / pw, 200.0 / ph) : 1.0;
    const long boxW = std::max(1L, std::min(300L, RoundHalfUp(pw * factor)));
    const long boxH = std::max(1L, std::min(200L, RoundHalfUp(ph * factor)));
    std::uint8_t r = 0, g = 0, b = 255;
    // Blue stands in when the document gives no background colour; setting it again makes the
    // result independent of what the call left in r, g and b.
    if (!doc.GetBackgroundColor(r, g, b)) {
        r = 0;
        g = 0;
        b = 255;
    }
    Magick::Image canvasA(Magick::Geometry(unsigned(boxW), unsigned(boxH)), Magick::ColorRGB(r / 255.0, g / 255.0, b / 255.0));
    if (image && cls) {
        Dimension size;
        cls->TryGetDimension("Size", size);
        const long iw = RoundHalfUp(size.GetHorizontalValue(kInch) * factor);
        const long ih = RoundHalfUp(size.GetVerticalValue(kInch) * factor);
        if (layerCount == 1 && whiteOnly)
            image->type(Magick::GrayscaleType);
        // Art that rounds to nothing, or exceeds four times the thumbnail on a side, is left out.
        // This also bounds the memory that scale() can ask for.
        if (iw > 0 && ih > 0 && iw <= 4 * 300 && ih <= 4 * 200) {
            Magick::Geometry geometry{static_cast<unsigned>(iw), static_cast<unsigned>(ih)};
            // Makes scale() use exactly iw x ih. Otherwise the pixel proportions would be kept,
            // which distorts art whose horizontal and vertical resolutions differ.
            geometry.aspect(true);
            image->scale(geometry);
            // Position relative to the platen: an offset of 3 inches with the platen at 1 inch and
            // 10 pixels per inch gives 20.
            const long x = RoundHalfUp((doc.mOffset.GetHorizontalValue(kInch) - doc.mPlatenOffset.GetHorizontalValue(kInch)) * factor);
            const long y = RoundHalfUp((doc.mOffset.GetVerticalValue(kInch) - doc.mPlatenOffset.GetVerticalValue(kInch)) * factor);
            canvasA.composite(*image, x, y, Magick::OverCompositeOp);
        }
    }
    Magick::Image canvasB(Magick::Geometry(300, 200), Magick::ColorRGB(0, 0, 0));
    // A 160 x 200 box lands at x 70, y 0. The box is never larger than 300 x 200, so neither
    // margin is negative.
    canvasB.composite(canvasA, (300 - boxW) / 2, (200 - boxH) / 2, Magick::OverCompositeOp);
    canvasB.magick("BMP");
    canvasB.depth(8);
    Magick::Blob blob;
    canvasB.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

void LogReadError(const std::string& file, const std::string& error)
{
    detail::Log(3, "Error opening file %[file]:\n   %[error]", {{"file", file}, {"error", error}});
}

bool ReadFile(const std::wstring& path, ImageAPI& document)
{
    const std::string narrow = NarrowPath(path);
    boost::system::error_code ec;
    // The check comes before opening because on some platforms a directory opens as a stream
    // without an error. With the error code passed in, a failed lookup gives false instead of
    // throwing.
    if (!boost::filesystem::is_regular_file(narrow, ec)) {
        LogReadError(narrow, "not a file");
        return false;
    }
    std::ifstream in(narrow, std::ios::binary);
    if (!in) {
        LogReadError(narrow, std::strerror(errno));
        return false;
    }
    std::string name, error;
    if (!ReadPjlHeader(in, name, error)) {
        // An empty error means that the input ended before the ENTER LANGUAGE line; that is
        // reported by the return value alone.
        if (!error.empty())
            LogReadError(narrow, error);
        return false;
    }
    // Reached only after a complete header. If it had no JOBNAME line, the document's name becomes
    // empty.
    document.mJobName = name;
    return true;
}

} // namespace

// Drops control characters, above all CR and LF, which would otherwise start a new PJL line inside
// the header: "A\r\nB" becomes "AB". Bytes from 0x80 up are kept, so UTF-8 names survive; this
// depends on ch being unsigned.
std::string PjlJobName(const std::string& name)
{
    std::string out;
    for (unsigned char ch : name)
        if (ch >= 0x20 && ch != 0x7f)
            out += char(ch);
    return out;
}

// Returns true at the ENTER LANGUAGE line and leaves the stream just behind it, before the binary
// data. On false, error holds the reason, or is empty if the input simply ended. jobName may
// already be set by then; the last JOBNAME line wins.
bool ReadPjlHeader(std::istream& in, std::string& jobName, std::string& error)
{
    char head[17];
    in.read(head, 17);
    // Seventeen bytes are nine of exit sequence and eight of "@PJL JOB". The CR LF after them is
    // read below as an empty line and skipped.
    if (in.gcount() != 17 || std::memcmp(head, "\x1b%-12345X@PJL JOB", 17) != 0) {
        error = "invalid header";
        return false;
    }
    // A header is a few hundred bytes; lines and the whole header are
    // bounded so that no input makes the reader hold much.
    const std::size_t kMaxLine = 4096, kMaxHeader = 1 << 20;
    std::size_t total = 17;
    std::string line;
    for (;;) {
        line.clear();
        // An int, so that EOF stays distinct from a 0xff byte.
        int c;
        while ((c = in.get()) != EOF && c != '\n') {
            if (++total > kMaxHeader || line.size() >= kMaxLine) {
                error = "line too long";
                return false;
            }
            line += char(c);
        }
        ++total;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A last line without a line feed is still parsed; only an empty one ends the loop here.
        // The test for EOF at the bottom covers the other case.
        if (line.empty()) {
            if (c == EOF) {
                error.clear();
                return false;
            }
            continue;
        }
        if (line.compare(0, 4, "@PJL") != 0) {
            error = "invalid line in file";
            return false;
        }
        std::vector<std::string> tokens;
        std::size_t start = 0;
        for (;;) {
            // At the last token blank is npos, and substr cuts the huge length down to the rest of
            // the line. Two blanks in a row yield an empty token.
            const std::size_t blank = line.find(' ', start);
            tokens.push_back(line.substr(start, blank - start));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
        if (tokens.size() > 2) {
            if (tokens[1] == "SET" && tokens.size() > 3) {
                // The value is cut from the line, not from the tokens, so a name such as "My =
                // shirt" keeps its blanks and its second '='.
                const std::size_t eq = line.find('=');
                std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
                const char* ws = " \t\r\n";
                value.erase(0, value.find_first_not_of(ws));
                const std::size_t last = value.find_last_not_of(ws);
                // A value made up of blanks ends up empty; the npos case is handled apart from the
                // normal cut behind the last character.
                value.erase(last == std::string::npos ? 0 : last + 1);
                if (tokens[2] == "JOBNAME")
                    jobName = value;
            } else if (tokens[1] == "ENTER" && tokens[2] == "LANGUAGE") {
                return true;
            }
        }
        if (c == EOF) {
            error.clear();
            return false;
        }
    }
}

bool PelltreeLoader::ReadInfo(const std::wstring& path, const std::string&, ImageAPI& document,
                              const std::shared_ptr<Class>&)
{
    return ReadFile(path, document);
}

// Does the same as ReadInfo: only the job name is taken from the file, and no plane rows are read
// back.
bool PelltreeLoader::Load(const std::wstring& path, const std::string&, ImageAPI& document,
                          const std::shared_ptr<Class>&, const ValueList&)
{
    return ReadFile(path, document);
}

// Writes everything that precedes the plane rows and sets c.Planes and c.LeftPadding, so it must
// run before WriteRows. Mismatched settings, an unknown mode or dot size and a failed thumbnail
// are all found before the first byte is written. Mismatches and thumbnail errors return false; an
// unknown mode or dot size throws.
bool PelltreeLoader::StartLayer(PrinterDataContext& c, int layer)
{
    ImageAPI& doc = c.Document;
    bool haveColor = false, haveWhite = false;
    for (const auto& band : c.Bands) {
        if (band.first >= 1 && band.first <= 4)
            haveColor = true;
        if (band.first == kChannelWhite)
            haveWhite = true;
    }
    Dimension resolution = doc.mColorResolution;
    int passes = doc.mColorPasses, dotSize = doc.mColorDotSize;
    bool bidi = doc.mColorBidirectional;
    // Colour and white in one layer share a single header with one mode and one dot family, so
    // resolution, passes and dot size must agree. Direction is not compared; the white setting is
    // used.
    if (haveColor && haveWhite && (c.Layers & Part::Underbase)) {
        if (doc.mColorResolution != doc.mWhiteResolution) {
            auto text = [](const Dimension& d) {
                return StreamNumber(d.GetHorizontalValue(kDpi)) + " x " + StreamNumber(d.GetVerticalValue(kDpi));
            };
            detail::Log(3, "Color (%[color_res]) and white (%[white_res]) resolutions don't match",
                        {{"color_res", text(doc.mColorResolution)}, {"white_res", text(doc.mWhiteResolution)},
                         {"log_to_harwick", "true"}});
            return false;
        }
        if (doc.mColorPasses != doc.mWhitePasses) {
            detail::Log(3, "Color (%[color_passes])and white (%[white_passes]) number of passes don't match",
                        {{"color_passes", std::to_string(doc.mColorPasses)},
                         {"white_passes", std::to_string(doc.mWhitePasses)}, {"log_to_harwick", "true"}});
            return false;
        }
        if (doc.mColorDotSize != doc.mWhiteDotSize) {
            detail::Log(3, "Color (%[color_dot_size])and white (%[white_dot_size]) dot sizes don't match",
                        {{"color_dot_size", std::to_string(doc.mColorDotSize)},
                         {"white_dot_size", std::to_string(doc.mWhiteDotSize)}, {"log_to_harwick", "true"}});
            return false;
        }
        bidi = doc.mWhiteBidirectional;
    } else if (haveWhite && !haveColor) {
        resolution = doc.mWhiteResolution;
        passes = doc.mWhitePasses;
        dotSize = doc.mWhiteDotSize;
        bidi = doc.mWhiteBidirectional;
    }
    const int layerCount = c.Options.GetInt("_layer_count");
    const long hdpi = RoundHalfUp(resolution.GetHorizontalValue(kDpi));
    const long vdpi = RoundHalfUp(resolution.GetVerticalValue(kDpi));
    int mode = -1;
    for (const ModeRow& row : kModes)
        if (row.passes == passes && row.hdpi == hdpi && row.vdpi == vdpi) {
            mode = row.mode;
            break;
        }
    if (mode < 0)
        throw std::logic_error("Couldn't find matching print mode");
    int family = dotSize == 37 ? 1 : dotSize == 21 ? 2 : dotSize == 8 ? 4 : -1;
    if (family < 0)
        throw std::logic_error("Couldn't find matching dot size");

    // Rebuilt for each layer, always with eight entries. Planes 2 to 5 share key 5 and so point at
    // the same band. A missing band stays null, which WriteRows turns into empty records.
    c.Planes.clear();
    for (int key : kPlaneKeys) {
        auto it = c.Bands.find(key);
        c.Planes.emplace_back(key, it == c.Bands.end() ? nullptr : it->second);
    }

    // Offsets before the platen origin are written as 0.
    const long offX = std::max(0L, RoundHalfUp(doc.mOffset.GetHorizontalValue(kInch) * resolution.GetHorizontalValue(kDpi)));
    const long offY = std::max(0L, RoundHalfUp(doc.mOffset.GetVerticalValue(kInch) * resolution.GetVerticalValue(kDpi)));
    // Whole bytes, rounded up, because the row data is appended byte by byte: 2 bits per pixel and
    // an offset of 101 pixels make 202 bits, thus 26 bytes.
    c.LeftPadding = (std::size_t(c.BitsPerPixel) * std::size_t(offX) + 7) / 8;

    // Media sizes are in tenths of a millimetre, so 406.4 mm becomes 4064.
    const long mediaW = RoundHalfUp(doc.mPlatenSize.GetHorizontalValue(kMm) * 10);
    const long mediaH = RoundHalfUp(doc.mPlatenSize.GetVerticalValue(kMm) * 10);
    static const std::map<std::string, std::pair<long, long>> presets = {
        {"Large", {4064, 4980}}, {"Medium", {3200, 4572}}, {"Small", {2667, 3302}}};
    std::pair<long, long> media = presets.at("Large");
    bool found = false;
    for (const auto& p : presets)
        if (p.second.first == mediaW && p.second.second == mediaH) {
            media = p.second;
            found = true;
        }
    // Without an exact match, a difference of up to 3, or 0.3 mm, on either side is enough, tried
    // in the map's order of Large, Medium, Small. If nothing comes close, Large remains.
    if (!found)
        for (const auto& p : presets)
            if (std::labs(p.second.first - mediaW) <= 3 || std::labs(p.second.second - mediaH) <= 3) {
                media = p.second;
                break;
            }

    std::string thumbnail;
    try {
        // Made ahead of the header, so that a failure leaves the stream untouched.
        thumbnail = Thumbnail(c, haveWhite && !haveColor, layerCount);
    } catch (const std::exception& e) {
        // A cancelled job also stops GraphicsMagick here.
        detail::Log(3, "Error: the thumbnail could not be made: %[error]", {{"error", e.what()}});
        return false;
    }
    std::ostream& out = c.Stream;
    out << kUel << "@PJL JOB\r\n";
    Set(out, "JOBNAME", PjlJobName(doc.mJobName));
    Set(out, "DATE", Date());
    Set(out, "PRINTWIDTH", "4318");
    Set(out, "PRINTMODE", std::to_string(mode));
    Set(out, "DIRECTION", bidi ? "1" : "0");
    Set(out, "WIDTH", StreamNumber(double(c.Width + offX)));
    Set(out, "HEIGHT", StreamNumber(double(c.Height + offY)));
    Set(out, "MEDIAWIDTH", std::to_string(media.first));
    Set(out, "MEDIAHEIGHT", std::to_string(media.second));
    Set(out, "MAINRES", StreamNumber(double(hdpi)));
    Set(out, "SUBRES", StreamNumber(double(vdpi)));
    Set(out, "BITPERPIXEL", std::to_string(c.BitsPerPixel));
    Set(out, "COLORNUM", "8");
    for (int i = 0; i < 8; ++i)
        Set(out, ("COLOR" + std::to_string(i)).c_str(), std::to_string(i));
    Set(out, "DOTFAMILY", std::to_string(family));
    Set(out, "TOTALLAYER", std::to_string(layerCount));
    // The option counts from 0, the header from 1.
    Set(out, "CURRLAYER", std::to_string(c.Options.GetInt("_layer_number") + 1));
    Set(out, "DRYTIME", "0");
    Set(out, "LAYERTYPE", haveColor && haveWhite ? "3" : haveColor ? "2" : "1");
    out << "@PJL ENTER LANGUAGE = RTL\r\n";
    // Two literals, because in one the E would be read as a further hex digit of the escape.
    out << "\x1b" "E";
    Record(out, 0, 'M');
    // The count tells a reader how many raw BMP bytes follow.
    Record(out, std::uint32_t(thumbnail.size()), 'T');
    out.write(thumbnail.data(), std::streamsize(thumbnail.size()));
    // Starts the raster data, which EndLayer closes with ESC *rC. The vertical offset then goes
    // out as blank rows, while the horizontal one is padding inside each row.
    out << "\x1b*r0A";
    for (long y = 0; y < offY; ++y)
        EmptyRow(out);
    // A failed stream ignores later writes and stays failed, so one test at the end covers the
    // whole header.
    return static_cast<bool>(out);
}

// Writes the next rows of every plane, plane by plane within each row. Each band must hold at
// least that many rows, packed at RowBytes() each, since row k is read at k * rowBytes.
bool PelltreeLoader::WriteRows(PrinterDataContext& c, std::size_t rows)
{
    // The band's records are gathered and written at once.
    const std::size_t rowBytes = c.RowBytes();
    std::string buffer;
    // Upper bound for eight planes with ink: nine bytes of record, the padding and the row. The
    // buffer then does not grow while it is filled.
    buffer.reserve(rows * 8 * (9 + c.LeftPadding + rowBytes));
    auto record = [&buffer](std::uint32_t count, char letter, std::size_t plane) {
        const char r[9] = {'\x1b', '*', 'b', char(count & 0xff), char((count >> 8) & 0xff),
                           char((count >> 16) & 0xff), char((count >> 24) & 0xff), letter, char(plane)};
        buffer.append(r, 9);
    };
    for (std::size_t k = 0; k < rows; ++k) {
        for (std::size_t p = 0; p < c.Planes.size() && p < 8; ++p) {
            const Gray8Image* band = c.Planes[p].second.get();
            const char* row = band ? reinterpret_cast<const char*>(RawData(*band)) + k * rowBytes : nullptr;
            bool empty = true;
            // Stops at the first byte with ink. With no band the loop does not run and the plane
            // counts as empty.
            for (std::size_t i = 0; row && i < rowBytes && empty; ++i)
                empty = row[i] == 0;
            const char letter = p == 7 ? 'W' : 'V';
            if (empty) {
                record(0, letter, p);
                continue;
            }
            // The count covers padding and row but not the plane number: 26 and 100 bytes give
            // 126, and 135 bytes are written.
            record(std::uint32_t(c.LeftPadding + rowBytes), letter, p);
            buffer.append(c.LeftPadding, '\0');
            buffer.append(row, rowBytes);
        }
    }
    c.Stream.write(buffer.data(), std::streamsize(buffer.size()));
    return static_cast<bool>(c.Stream);
}

// Ends the raster data and the job opened by StartLayer, so each layer is a complete PJL job of
// its own.
bool PelltreeLoader::EndLayer(PrinterDataContext& c, int)
{
    c.Stream << "\x1b*rC" << kUel << "@PJL EOJ\r\n";
    return static_cast<bool>(c.Stream);
}

void RegisterPjlRasterFormat()
{
    // Static, so the registered pointer stays valid after this function returns. call_once makes
    // repeated or concurrent calls register the loader a single time.
    static PelltreeLoader loader;
    static std::once_flag once;
    std::call_once(once, [] { ImageIO::Register("image/x-z7400", &loader); });
}

} // namespace Image
} // namespace Velbrook
