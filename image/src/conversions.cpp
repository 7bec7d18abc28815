// Conversions between image parts and GraphicsMagick and Leptonica images.
//
// GraphicsMagick is built with 16-bit quanta here: 8-bit samples move
// through the CharPixel pixel maps, which scale them exactly (x 257 and
// back); every 8-bit constant written directly into its pixels is scaled the
// same way.

#include "image/conversions.h"
#include "image/image.h"
#include "image/image_io.h"

#include "image_log.h"

#include <Magick++.h>
#include <leptonica/allheaders.h>

#include <boost/gil/algorithm.hpp>
#include <boost/gil/color_convert.hpp>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

using MagickLib::Quantum;

using Units::kPixelsPerCm;
using Units::kDpi;

// Our progress function in GraphicsMagick's exact monitor type.  Reports
// from GraphicsMagick's own worker threads (which have no image progress)
// are dropped instead of being logged once per row.
MagickPassFail GraphicsMagickMonitor(const char* text, const MagickLib::magick_int64_t quantum,
                                     const MagickLib::magick_uint64_t span, MagickLib::ExceptionInfo*)
{
    // Without a progress record the answer is still MagickPass, so the running operation goes on.
    // Otherwise the result of ReportProgress goes straight back to GraphicsMagick, which takes
    // MagickFail as the order to stop.
    if (!HasThreadProgressRecord())
        return MagickPass;
    return ReportProgress(text, quantum, span, nullptr);
}

// Reduces a part mask to one part, and the order of the tests decides between several. Mask 3
// (colour and underbase) gives Color, 18 (16 and 2) gives Underbase because bit 16 yields to bit
// 2, and 16 alone gives Color. 0 means that no picture part was asked for.
std::int32_t ChooseToMagickPart(std::int32_t mask)
{
    if ((mask & 1) || mask == 4101 || ((mask & 16) && !(mask & 2)))
        return Part::Color;
    if (mask & 2)
        return Part::Underbase;
    if ((mask & 32) || mask == 288)
        return Part::Highlight;
    if (mask & 4)
        return Part::Alpha;
    return 0;
}

// Mirrors a byte by swapping its halves, then the pairs, then the single bits: 0x01 becomes 0x10,
// then 0x40, then 0x80.
unsigned char ReverseBits(unsigned char b)
{
    b = static_cast<unsigned char>((b & 0xf0) >> 4 | (b & 0x0f) << 4);
    b = static_cast<unsigned char>((b & 0xcc) >> 2 | (b & 0x33) << 2);
    b = static_cast<unsigned char>((b & 0xaa) >> 1 | (b & 0x55) << 1);
    return b;
}

// TransparentColorspace counts as grey here, so MagickColorModel reports such an image as
// one-channel.
bool IsGreySpace(MagickLib::ColorspaceType space)
{
    return space == MagickLib::GRAYColorspace || space == MagickLib::Rec601LumaColorspace ||
           space == MagickLib::Rec709LumaColorspace || space == MagickLib::TransparentColorspace;
}

void SetResolution(Magick::Image& image, const Dimension& resolution)
{
    // The numbers mean nothing without their unit: ResolutionForFile picks the unit and converts
    // both values to it, so the unit and the two values must be set together.
    double x = 0, y = 0;
    bool perCm = false;
    ResolutionForFile(resolution, x, y, perCm);
    image.resolutionUnits(perCm ? MagickLib::PixelsPerCentimeterResolution : MagickLib::PixelsPerInchResolution);
    image.xResolution(x);
    image.yResolution(y);
}

void AttachProfile(Magick::Image& image, const ICC& icc)
{
    // The Blob takes a copy of the profile's bytes, so the ICC object need not outlive the image.
    image.iccColorProfile(Magick::Blob(icc.GetData(), icc.GetSize()));
}

// Runs band(first, end) over row bands (RunInRowBands); false when a band
// failed.  Each band works through its own pixel-cache view, so the result
// does not depend on the number of threads.
template <class Band> bool ForRowBands(unsigned rows, Band&& band)
{
    // Atomic because bands on different threads may clear it at the same time. A failure does not
    // stop the other bands. The final read needs no further care, since RunInRowBands has joined
    // its threads by then.
    std::atomic<bool> ok{true};
    RunInRowBands(rows, [&](unsigned first, unsigned end) {
        if (!band(first, end))
            ok = false;
    });
    return ok;
}

// Runs row(view, y, exception) for the rows from `from` to `rows`, in row
// bands, each band through a pixel-cache view of its own; false when a view
// could not be opened or a row failed (its band stops there).
template <class Row> bool ForCacheViewRows(MagickLib::Image* image, unsigned rows, unsigned from, Row&& row)
{
    // A view serves a single thread, hence one for each band. Both the view and the exception
    // record are released after the loop whether or not a row failed, and the reason in the record
    // is dropped: callers see just false.
    return ForRowBands(rows, [&](unsigned begin, unsigned end) {
        MagickLib::ViewInfo* view = MagickLib::OpenCacheView(image);
        if (!view)
            return false;
        MagickLib::ExceptionInfo exception;
        MagickLib::GetExceptionInfo(&exception);
        bool good = true;
        // Starting at the larger of the two lets a caller leave out rows it has already filled. A
        // band that ends at or before `from` does nothing and still counts as good.
        for (unsigned y = std::max(begin, from); y < end && good; ++y)
            good = row(view, y, &exception);
        MagickLib::CloseCacheView(view);
        MagickLib::DestroyExceptionInfo(&exception);
        return good;
    });
}

// An image made from 8-bit RGB or grey samples, as GraphicsMagick's own
// import with the maps "RGB" and "I" makes it, with the rows filled in
// parallel.
std::shared_ptr<Magick::Image> ImportSamples(const unsigned char* data, unsigned w, unsigned h, bool grey)
{
    MagickLib::Image* image = MagickLib::AllocateImage(nullptr);
    if (!image)
        throw ImageError(ImageError::kConversion, "Cannot make an image");
    image->columns = w;
    image->rows = h;
    image->depth = 8;
    image->is_grayscale = grey ? MagickTrue : MagickFalse;
    // From this point the Magick::Image destroys the raw image, so the throws below do not leak
    // it.
    auto result = std::make_shared<Magick::Image>(image); // owns it from here
    const std::size_t step = grey ? 1 : 3;
    // Fills one row completely. Grey repeats its single sample in red, green and blue. The opacity
    // has to be written too, because the pixels handed out for setting have undefined contents.
    auto fill = [&](MagickLib::PixelPacket* q, unsigned y) {
        const unsigned char* s = data + std::size_t(y) * w * step;
        for (unsigned x = 0; x < w; ++x, s += step) {
            q[x].red = ScaleCharToQuantum(s[0]);
            q[x].green = ScaleCharToQuantum(s[grey ? 0 : 1]);
            q[x].blue = ScaleCharToQuantum(s[grey ? 0 : 2]);
            q[x].opacity = OpaqueOpacity;
        }
    };
    // The first row opens the pixel cache, before any thread uses it.
    MagickLib::PixelPacket* first = MagickLib::SetImagePixels(image, 0, 0, w, 1);
    if (!first)
        throw ImageError(ImageError::kConversion, "Cannot make an image");
    fill(first, 0);
    if (!MagickLib::SyncImagePixels(image))
        throw ImageError(ImageError::kConversion, "Cannot make an image");
    // Row 0 is already in the cache, so the bands start at row 1.
    const bool ok = ForCacheViewRows(image, h, 1u, [&](MagickLib::ViewInfo* view, unsigned y,
                                                       MagickLib::ExceptionInfo* exception) {
        // The "set" call gives a row to be overwritten without reading the old one. It reaches the
        // cache with the sync call below.
        MagickLib::PixelPacket* q = MagickLib::SetCacheViewPixels(view, 0, long(y), w, 1, exception);
        if (!q)
            return false;
        fill(q, y);
        return MagickLib::SyncCacheViewPixels(view, exception) != MagickFalse;
    });
    if (!ok)
        throw ImageError(ImageError::kConversion, "Cannot make an image");
    // Writing pixels clears the flag: set it once they are in.
    image->is_grayscale = grey ? MagickTrue : MagickFalse;
    return result;
}

// 8-bit R, G, B samples of an RGB image (or C, M, Y, K of a CMYK image,
// whose black is kept where the others keep opacity), as GraphicsMagick's
// own export with the map "RGB" (or "CMYK") gives them, with the rows read
// in parallel.
bool ExportSamples(const Magick::Image& source, bool cmyk, unsigned char* out)
{
    // The cache view calls take a non-const image, but the rows are just read here, so the
    // caller's image stays as it is.
    MagickLib::Image* image = const_cast<MagickLib::Image*>(source.constImage());
    const unsigned w = unsigned(image->columns), h = unsigned(image->rows);
    // The place of a row in `out` follows from y alone, so bands write to separate ranges and need
    // no lock. `out` must hold width x height x 4 bytes for CMYK, or x 3 for RGB. After false it
    // may be partly filled.
    return ForCacheViewRows(image, h, 0u, [&](MagickLib::ViewInfo* view, unsigned y,
                                              MagickLib::ExceptionInfo* exception) {
        const MagickLib::PixelPacket* p = MagickLib::AcquireCacheViewPixels(view, 0, long(y), w, 1, exception);
        if (!p)
            return false;
        if (cmyk) {
            unsigned char* d = out + std::size_t(y) * w * 4;
            for (unsigned x = 0; x < w; ++x, d += 4) {
                d[0] = ScaleQuantumToChar(p[x].red);
                d[1] = ScaleQuantumToChar(p[x].green);
                d[2] = ScaleQuantumToChar(p[x].blue);
                d[3] = ScaleQuantumToChar(p[x].opacity);
            }
        } else {
            unsigned char* d = out + std::size_t(y) * w * 3;
            for (unsigned x = 0; x < w; ++x, d += 3) {
                d[0] = ScaleQuantumToChar(p[x].red);
                d[1] = ScaleQuantumToChar(p[x].green);
                d[2] = ScaleQuantumToChar(p[x].blue);
            }
        }
        return true;
    });
}

// The bytes of an 8-bit Leptonica image, row by row, into a packed w x h
// buffer.
void CopyPix8(const l_uint32* data, int wpl, int w, int h, unsigned char* out)
{
    // Leptonica pads rows to whole 32-bit words and orders the bytes within a word by the machine,
    // so a plain memcpy of a row would be wrong on little-endian machines. A row of 5 pixels takes
    // 2 words (8 bytes), of which 5 are copied.
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + std::size_t(y) * std::size_t(wpl);
        for (int x = 0; x < w; ++x)
            out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = static_cast<unsigned char>(GET_DATA_BYTE(line, x));
    }
}

} // namespace

// Splits 0..rows into contiguous bands and returns after all of them are done, which is why
// callers may capture locals by reference. `band` runs on several threads at once and must not
// throw: an exception leaving a worker thread ends the process.
void RunInRowBands(unsigned rows, const std::function<void(unsigned first, unsigned end)>& band)
{
    // GraphicsMagick must be set up before its thread limit is asked for.
    InitializeGraphicsMagick();
    const MagickLib::magick_int64_t limit = MagickLib::GetMagickResourceLimit(MagickLib::ThreadsResource);
    // The limit is clamped to 1..256 in 64 bits before it is narrowed, so a huge or negative value
    // cannot turn into an odd thread count.
    unsigned threads = unsigned(std::max<MagickLib::magick_int64_t>(1, std::min<MagickLib::magick_int64_t>(limit, 256)));
    // A band gets at least 64 rows, so small images are not split. With a limit of 8, 100 rows run
    // on the calling thread, 300 rows use 4 threads and 1000 rows use 8.
    threads = std::min(threads, std::max(1u, rows / 64));
    if (threads <= 1) {
        band(0, rows);
        return;
    }
    // The product is taken in 64 bits so that it cannot overflow. Neighbouring bands share a
    // bound, so no row is missed or done twice: 300 rows on 4 threads give 0, 75, 150, 225, 300.
    auto bounds = [&](unsigned t) { return unsigned(std::uint64_t(rows) * t / threads); };
    std::vector<std::thread> pool;
    // Reserved beforehand so that adding a thread never has to grow the vector while others are
    // already running.
    pool.reserve(threads - 1);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(band, bounds(t), bounds(t + 1));
        } catch (const std::system_error&) {
            band(bounds(t), bounds(t + 1)); // no thread to spare: this one does it
        }
    }
    // The calling thread does the first band itself, which is why the pool holds one thread fewer
    // than there are bands.
    band(0, bounds(1));
    for (auto& thread : pool)
        thread.join();
}

void InstallProgressMonitor()
{
    // GraphicsMagick keeps one handler for the whole process, so calling this again just sets the
    // same function anew.
    MagickLib::SetMonitorHandler(&GraphicsMagickMonitor);
}

Dimension MagickResolution(const Magick::Image& image, bool defaultTo72)
{
    // A unit other than pixels per centimetre, undefined included, is read as dots per inch.
    return FileResolution(image.xResolution(), image.yResolution(),
                          image.resolutionUnits() == MagickLib::PixelsPerCentimeterResolution, defaultTo72);
}

void ResolutionForFile(const Dimension& resolution, double& x, double& y, bool& perCm)
{
    // The horizontal unit decides for both axes, because an image stores one unit for its two
    // values. A vertical value in the other system is converted.
    perCm = resolution.GetHorizontal().GetUnit().IsMetric();
    const Quantity::QUnit& unit = perCm ? kPixelsPerCm : kDpi;
    x = resolution.GetHorizontal().ValueIn(unit);
    y = resolution.GetVertical().ValueIn(unit);
}

Dimension FileResolution(double x, double y, bool perCm, bool defaultTo72)
{
    // The reverse of ResolutionForFile. With `defaultTo72` a zero is replaced on its own axis,
    // whatever the unit: x = 0 and y = 118 per centimetre give 72 dpi across and 118 per
    // centimetre down.
    const Quantity::QUnit& unit = perCm ? kPixelsPerCm : kDpi;
    Quantity horizontal(x, unit), vertical(y, unit);
    if (defaultTo72) {
        if (x == 0)
            horizontal = Quantity(72.0, kDpi);
        if (y == 0)
            vertical = Quantity(72.0, kDpi);
    }
    return Dimension(horizontal, vertical);
}

ColorModel MagickColorModel(const Magick::Image& image)
{
    const MagickLib::ColorspaceType space = image.colorSpace();
    if (IsGreySpace(space))
        return ColorModel::Gray;
    // An RGB image flagged as greyscale counts as Gray. ImportSamples sets that flag for grey
    // pixels, so a grey part that went through ToMagick comes back through FromMagick as one
    // channel instead of three.
    if (space == MagickLib::RGBColorspace)
        return image.constImage()->is_grayscale ? ColorModel::Gray : ColorModel::RGB;
    if (space == MagickLib::CMYKColorspace)
        return ColorModel::CMYK;
    return ColorModel::Other;
}

Dimension PixelsOver(std::int64_t columns, std::int64_t rows, const Dimension& resolution)
{
    // Pixels divided by pixels per length give the physical size: 600 columns at 300 dpi are 2
    // inches. The resolution should not be zero; FromMagick sees to that before its calls.
    return Dimension(double(columns), double(rows), Quantity::QUnit(Quantity::Pixels)) / resolution;
}

namespace {

bool IsPlaneExport(std::int32_t kind, std::int32_t mask)
{
    // Bit 16 asks for the halftone planes of the Color or Underbase part, bit 256 for those of
    // Highlight. So 17, 18 and 288 are plane exports, while 1, 2 and 32 are pictures.
    return ((kind == Part::Color || kind == Part::Underbase) && (mask & 16)) ||
           (kind == Part::Highlight && (mask & 256));
}

// The profile that an exported picture of `part` carries: the Color part's
// own when the mask holds the colour, else the built-in one of the pixels'
// colour space (none for grey and halftone planes).
std::shared_ptr<ICC> EmbeddedProfile(const Class& cls, const Part& part, std::int32_t mask, bool plane)
{
    std::shared_ptr<Part> color = cls.GetPart(Part::Color);
    // An empty profile counts as none and falls through to the built-in ones. The test is on bit 1
    // and not on the chosen part: mask 16 alone picks the Color part but does not take its
    // profile.
    if ((mask & 1) && color && color->GetICC() && color->GetICC()->GetSize() > 0)
        return color->GetICC();
    if (plane)
        return nullptr;
    if (part.GetPixelType() == kRgb8)
        return BuiltinSRGB();
    if (part.GetPixelType() == kCmyk8)
        return BuiltinCMYK();
    return nullptr;
}

} // namespace

// Tells whether the picture ToMagick would make for this mask is just the part's own pixels, so
// that a caller can use them directly. It repeats ToMagick's choice of part and profile, and the
// two must be changed together. `part` and `profile` are written only when the answer is true.
bool PlainPictureOf(const Class& cls, std::int32_t mask, std::shared_ptr<Part>& part, std::shared_ptr<ICC>& profile)
{
    const std::int32_t kind = ChooseToMagickPart(mask);
    if (kind != Part::Color && kind != Part::Underbase && kind != Part::Highlight)
        return false;
    std::shared_ptr<Part> found = cls.GetPart(kind);
    if (!found || IsPlaneExport(kind, mask) || !found->HasPixels())
        return false;
    const PixelType type = found->GetPixelType();
    if (type != kRgb8 && type != kCmyk8 && type != kGray8)
        return false;
    // Transparency that has to be merged in means that the part's pixels alone are not the
    // picture.
    std::shared_ptr<Part> alpha = cls.GetPart(Part::Alpha);
    if ((mask & 4) && alpha && alpha->HasPixels())
        return false;
    profile = EmbeddedProfile(cls, *found, mask, false);
    // An empty profile becomes null, so callers have one case to test.
    if (profile && profile->GetSize() == 0)
        profile = nullptr;
    part = std::move(found);
    return true;
}

// Works in two stages: the chosen colour or white part becomes an image with its name, resolution
// and profile, then the Alpha part is merged into it or, failing an image, becomes one itself. The
// result is null when the mask finds nothing to export.
std::shared_ptr<Magick::Image> Class::ToMagick(std::int32_t mask) const
{
    InitializeGraphicsMagick();
    std::shared_ptr<Magick::Image> image;
    const std::int32_t kind = ChooseToMagickPart(mask);
    std::shared_ptr<Part> part = kind ? GetPart(kind) : nullptr;

    if (part && (kind == Part::Color || kind == Part::Underbase || kind == Part::Highlight)) {
        const bool plane = IsPlaneExport(kind, mask);
        const int w = part->GetWidth(), h = part->GetHeight();
        if (plane) {
            const auto& planes = part->GetHalftonePlanes();
            if (planes.empty())
                return nullptr;
            const int depth = part->GetHalftoneDepth();
            if (depth != 1 && depth != 2)
                return nullptr; // the print path makes only 1- and 2-bit planes
            // Bytes of a packed row, rounded up: 10 pixels of 2 bits are 20 bits, so 3 bytes.
            const std::size_t rowBytes = (std::size_t(depth) * std::size_t(w) + 7) / 8;
            const Gray8Image& first = planes.front();
            // The plane is an 8-bit bitmap used as plain storage for packed bits, so its width
            // times its height is a byte count. It is compared with what the part's size needs
            // before the copy below reads that much.
            const std::size_t available = std::size_t(first.width()) * std::size_t(first.height());
            if (w == 0 || h == 0 || rowBytes * std::size_t(h) > available)
                throw ImageError(ImageError::kConversion, "Halftone plane is smaller than its part");
            // The bits are changed in a copy, so the part keeps its plane. Just the first plane is
            // exported.
            std::vector<unsigned char> bytes(RawData(first), RawData(first) + rowBytes * std::size_t(h));
            // Colour and highlight planes are inverted, underbase planes are not. MONO takes the
            // low bit of a byte as its leftmost pixel, so the bits are mirrored as well: with
            // inversion 0x80 becomes 0x7F and then 0xFE.
            const bool invert = (mask & 1) || (mask & 32);
            for (unsigned char& b : bytes)
                b = ReverseBits(invert ? static_cast<unsigned char>(~b) : b);
            image = std::make_shared<Magick::Image>();
            image->depth(depth);
            // MONO data has no header, so the size must be given. It holds one bit a pixel, so a
            // 2-bit plane goes in at twice the part's width: 10 pixels become 20 columns, which
            // again take 3 bytes a row.
            image->read(Magick::Blob(bytes.data(), bytes.size()),
                        Magick::Geometry(unsigned(depth * w), unsigned(h)), "MONO");
        } else if (part->HasPixels()) {
            const char* map = nullptr;
            switch (part->GetPixelType()) {
            case kRgb8: map = "RGB"; break;
            case kCmyk8: map = "CMYK"; break;
            case kGray8: map = "I"; break;
            case kCmyk32: {
                // errno is saved first because logging may change it.
                int code = errno;
                detail::Log(3, "Error: Unknown pixel format in ToMagick");
                throw ImageError(code, "Error: Unknown pixel format in ToMagick");
            }
            }
            // ImportSamples makes RGB and grey images and does not set a colour space, so CMYK
            // goes through GraphicsMagick's own import with its map.
            if (part->GetPixelType() == kCmyk8)
                image = std::make_shared<Magick::Image>(unsigned(w), unsigned(h), map, MagickLib::CharPixel,
                                                        PixelData(part->GetPixels()));
            else
                image = ImportSamples(PixelData(part->GetPixels()), unsigned(w), unsigned(h),
                                      part->GetPixelType() == kGray8);
        }
        if (image) {
            InstallProgressMonitor();
            std::wstring name;
            if (TryGetFilename(*this, name))
                image->fileName(NarrowPath(name));
            Dimension resolution;
            if (part->TryGetDimension("Resolution", resolution))
                SetResolution(*image, resolution);
            if (std::shared_ptr<ICC> profile = EmbeddedProfile(*this, *part, mask, plane))
                AttachProfile(*image, *profile);
        }
    }

    std::shared_ptr<Part> alpha = GetPart(Part::Alpha);
    if ((mask & 4) && alpha && alpha->HasPixels()) {
        // The values are read as 8-bit grey below; a part of another pixel type is refused instead
        // of converted.
        if (alpha->GetPixelType() != kGray8)
            throw std::bad_cast();
        const Gray8Image& values = std::get<Gray8Image>(alpha->GetPixels());
        const unsigned aw = unsigned(values.width()), ah = unsigned(values.height());
        if (image) {
            // Nothing is scaled here: the transparency must have exactly the columns and rows of
            // the image.
            if (image->columns() != aw || image->rows() != ah)
                throw ImageError(ImageError::kConversion, "The transparency does not match the image size");
            // A CMYK image keeps its black where the transparency has to go. It is converted to
            // RGB first, otherwise the loop below would overwrite the black.
            if (image->colorSpace() == MagickLib::CMYKColorspace)
                image->type(MagickLib::TrueColorMatteType);
            // This must come before the loop: switching the channel on fills it with opaque
            // values, which would wipe out transparency written earlier.
            image->matte(true);
            const unsigned char* source = RawData(values);
            for (unsigned y = 0; y < ah; ++y) {
                MagickLib::PixelPacket* row = image->getPixels(0, int(y), aw, 1);
                if (!row)
                    throw ImageError(ImageError::kConversion, "Cannot write the transparency");
                // GraphicsMagick stores opacity, where 0 is opaque, while the part stores
                // coverage. So 255 scales to 65535 and is stored as 0, and 0 is stored as 65535,
                // fully transparent.
                for (unsigned x = 0; x < aw; ++x)
                    row[x].opacity = Quantum(MaxRGB - ScaleCharToQuantum(source[std::size_t(y) * aw + x]));
                // Stores the row; the next getPixels call reuses the same buffer.
                image->syncPixels();
            }
        } else {
            // With no picture to merge into, mask 4 alone gives the values as a grey picture. A
            // wider mask whose other part is missing gives an image that carries them as
            // transparency.
            image = std::make_shared<Magick::Image>(aw, ah, mask == 4 ? "I" : "T", MagickLib::CharPixel,
                                                    RawData(values));
        }
    }
    return image;
}

// Fills the class from an image: first the colour or underbase part with the class's own metadata,
// then the transparency. The image may be changed on the way, as its type is converted in place.
// With `reuse` an existing part is kept and refilled, else a new one takes its place.
void Class::FromMagick(Magick::Image& image, std::int32_t mask, bool reuse)
{
    InitializeGraphicsMagick();
    const std::int64_t columns = image.columns(), rows = image.rows();
    // The size is checked before anything is allocated for it.
    CheckImageSize(columns, rows);

    // Runs when exactly one of colour and underbase is asked for. With both or neither this step
    // is skipped, and the transparency below may still be taken.
    if (bool(mask & 1) != bool(mask & 2)) {
        const std::int32_t kind = (mask & 1) ? Part::Color : Part::Underbase;
        std::shared_ptr<Part> part = GetPart(kind);
        if (!part || !reuse) {
            part = std::make_shared<Part>(kind, 3, 8, 0, 0);
            SetPart(kind, part, 0);
        }
        part->SetStateId(m_stateId);
        // The conversion has to come before the colour model is read, since it changes the colour
        // space that the model is derived from.
        if (kind == Part::Underbase)
            image.type(MagickLib::GrayscaleType);

        // The model fixes map, sample count and pixel type together. They must agree, because the
        // map decides how many bytes a pixel are written into the buffer that the type allocates.
        const ColorModel model = MagickColorModel(image);
        const char* map;
        const char* name;
        int samples;
        PixelType type;
        if (model == ColorModel::Gray) {
            map = "I", name = "Gray", samples = 1, type = kGray8;
        } else if (model == ColorModel::RGB) {
            map = "RGB", name = "RGB", samples = 3, type = kRgb8;
        } else if (model == ColorModel::CMYK) {
            if (kind == Part::Underbase) {
                detail::Log(3, "Error: Attempting to save a CMYK image as Backing White");
                throw ImageError(ImageError::kConversion, "Attempting to save a CMYK image as Backing White");
            }
            map = "CMYK", name = "CMYK", samples = 4, type = kCmyk8;
        } else {
            detail::Log(3, "Error: failed conversion to image %[reason]", {{"reason", "Invalid Colorspace"}});
            throw ImageError(ImageError::kConversion, "Failed conversion to image : Invalid Colorspace");
        }
        Allocate(part->GetPixels(), type, columns, rows);
        if (columns && rows) {
            // ExportSamples copies the stored channels as they are, so it is used only when the
            // colour space really is RGB or CMYK. Grey needs the intensity that the "I" map
            // computes. If the parallel export fails, image.write fills the whole buffer again.
            const bool plainRgb = type == kRgb8 && image.colorSpace() == MagickLib::RGBColorspace;
            const bool plainCmyk = type == kCmyk8 && image.colorSpace() == MagickLib::CMYKColorspace;
            if (!(plainRgb || plainCmyk) || !ExportSamples(image, plainCmyk, PixelData(part->GetPixels())))
                image.write(0, 0, unsigned(columns), unsigned(rows), map, MagickLib::CharPixel,
                            PixelData(part->GetPixels()));
        }
        SetMetadataString(*part, "Colorspace", name);
        SetMetadataString(*this, "Colorspace", name);
        (*part)["SamplesPerPixel"] = samples;
        (*this)["SamplesPerPixel"] = samples;

        // A missing resolution counts as 72 dpi here, so a size can always be worked out: 720
        // columns without a resolution are 10 inches wide.
        Dimension resolution = MagickResolution(image, true);
        Dimension size = PixelsOver(columns, rows, resolution);
        Magick::Blob profile = image.iccColorProfile();
        // An image without a profile leaves the part's profile alone, so a reused part keeps the
        // one it had.
        if (profile.length() > 0)
            part->SetICC(std::make_shared<ICC>(profile.data(), profile.length()));
        // The class carries the same values as the part, so both are written in one pass.
        for (Metadata* target : {static_cast<Metadata*>(part.get()), static_cast<Metadata*>(this)}) {
            (*target)["Resolution"].SetDimension(resolution);
            (*target)["Size"].SetDimension(size);
            (*target)["PixWidth"] = int(columns);
            (*target)["PixHeight"] = int(rows);
        }
    }

    // An image without transparency is skipped unless the mask is exactly 4, in which case the
    // picture itself supplies the values.
    if ((mask & 4) && (image.matte() || mask == 4)) {
        const ColorModel model = MagickColorModel(image);
        const bool cmyk = model == ColorModel::CMYK;
        // Without a matte channel this point is reached for mask 4 alone, so turning the image
        // grey cannot spoil a colour export.
        if (!image.matte() && (model == ColorModel::Gray || model == ColorModel::RGB))
            image.type(MagickLib::GrayscaleType);
        std::shared_ptr<Part> alpha = GetPart(Part::Alpha);
        if (!alpha || !reuse) {
            alpha = std::make_shared<Part>();
            alpha->SetKind(Part::Alpha);
            alpha->SetStateId(m_stateId);
            SetPart(Part::Alpha, alpha, 0);
        }
        Allocate(alpha->GetPixels(), kGray8, columns, rows);
        if (columns && rows) {
            unsigned char* data = PixelData(alpha->GetPixels());
            // "T" gives the transparency with 0 as fully transparent, the sense that the Alpha
            // part uses. Otherwise the brightness is taken. CMYK never uses "T", since its opacity
            // field holds black.
            image.write(0, 0, unsigned(columns), unsigned(rows), image.matte() && !cmyk ? "T" : "I",
                        MagickLib::CharPixel, data);
            if (cmyk) {
                // The values taken from a CMYK image are turned round: 200 becomes 55.
                for (std::size_t i = 0, n = std::size_t(columns) * std::size_t(rows); i < n; ++i)
                    data[i] = static_cast<unsigned char>(255 - data[i]);
            }
        }
        // No 72 dpi default here: if either axis is zero, "Size" is not set, which also avoids
        // dividing by zero.
        Dimension resolution = MagickResolution(image, false);
        if (resolution.GetHorizontal().GetValue() != 0 && resolution.GetVertical().GetValue() != 0)
            (*alpha)["Size"].SetDimension(PixelsOver(columns, rows, resolution));
        (*alpha)["PixHeight"] = int(rows);
        (*alpha)["PixWidth"] = int(columns);
    }
}

// Makes a separate picture, so later changes to it do not reach the part. Grey becomes 8 bits
// deep, RGB and CMYK become 32. Other kinds, a part without pixels and other pixel types give
// null. The second parameter is not used.
std::shared_ptr<Pix> Class::ToPix(std::int32_t kind, int) const
{
    if (kind != Part::Color && kind != Part::Alpha && kind != Part::Underbase && kind != Part::Highlight)
        return nullptr;
    std::shared_ptr<Part> part = GetPart(kind);
    if (!part || !part->HasPixels())
        return nullptr;
    const int w = part->GetWidth(), h = part->GetHeight();

    // Declared outside the switch because `rgb` may point to it until the rows have been copied.
    Rgb8Image converted;
    const Rgb8Image* rgb = nullptr;
    PIX* pix = nullptr;
    switch (part->GetPixelType()) {
    case kCmyk8:
        converted = MakeImage<Rgb8Image>(w, h);
        // This is the plain arithmetic conversion of Boost.GIL; no ICC profile takes part in it.
        gil::copy_and_convert_pixels(gil::const_view(std::get<Cmyk8Image>(part->GetPixels())), gil::view(converted));
        rgb = &converted;
        break;
    case kRgb8:
        rgb = &std::get<Rgb8Image>(part->GetPixels());
        break;
    case kGray8: {
        pix = pixCreate(w, h, 8);
        if (!pix)
            throw ImageError(ImageError::kConversion, "Cannot make a picture");
        const unsigned char* source = RawData(std::get<Gray8Image>(part->GetPixels()));
        l_uint32* data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        // The source rows are packed while the picture's rows are padded to whole words, so both
        // row starts are computed afresh. SET_DATA_BYTE takes care of the byte order within a
        // word.
        for (int y = 0; y < h; ++y) {
            l_uint32* line = data + std::size_t(y) * std::size_t(wpl);
            const unsigned char* row = source + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x)
                SET_DATA_BYTE(line, x, row[x]);
        }
        break;
    }
    default:
        return nullptr;
    }
    if (rgb) {
        pix = pixCreate(w, h, 32);
        if (!pix)
            throw ImageError(ImageError::kConversion, "Cannot make a picture");
        const unsigned char* source = RawData(*rgb);
        l_uint32* data = pixGetData(pix);
        const int wpl = pixGetWpl(pix);
        // Leptonica keeps red in the top byte of a word, then green, then blue, with the lowest
        // byte unused: samples 1, 2, 3 become 0x01020300. Shifting makes this independent of the
        // machine's byte order.
        for (int y = 0; y < h; ++y) {
            l_uint32* line = data + std::size_t(y) * std::size_t(wpl);
            const unsigned char* row = source + std::size_t(y) * std::size_t(w) * 3;
            for (int x = 0; x < w; ++x)
                line[x] = (l_uint32(row[3 * x]) << 24) | (l_uint32(row[3 * x + 1]) << 16) |
                          (l_uint32(row[3 * x + 2]) << 8);
        }
    }
    Dimension size;
    // The size comes from the class, not from the part. 600 pixels over 2 inches give 300 per
    // inch; fractions are cut off, and a size that is not positive gives 0.
    if (TryGetDimension("Size", size)) {
        const double inchesX = size.GetHorizontal().ValueIn(Quantity::QUnit(Quantity::Inch));
        const double inchesY = size.GetVertical().ValueIn(Quantity::QUnit(Quantity::Inch));
        pixSetResolution(pix, inchesX > 0 ? l_int32(w / inchesX) : 0, inchesY > 0 ? l_int32(h / inchesY) : 0);
    }
    // pixDestroy wants the address of the pointer, hence the lambda. The picture goes with the
    // last shared_ptr.
    return std::shared_ptr<Pix>(pix, [](Pix* p) { pixDestroy(&p); });
}

// Copies the pixels in, so the caller still owns `pix`. A null picture changes nothing. The three
// picture parts must exist already, whereas a missing Alpha part is created.
void Class::FromPix(Pix* pix, std::int32_t kind)
{
    if (!pix)
        return;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix), depth = pixGetDepth(pix);
    const l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    if (kind == Part::Color || kind == Part::Underbase || kind == Part::Highlight) {
        std::shared_ptr<Part> part = GetPart(kind);
        if (!part)
            throw ImageError(ImageError::kConversion, "FromPix: the class has no such part");
        (*part)["PixWidth"] = w;
        (*part)["PixHeight"] = h;
        if (depth == 32) {
            // Called to give the part RGB pixels of this size; std::get below would throw if it
            // still held another type. The raw pointer must be fetched afterwards, as it belongs
            // to the new pixels.
            gil::rgb8_view_t view = part->MakeRgb8(w, h);
            unsigned char* out = RawData(std::get<Rgb8Image>(part->GetPixels()));
            (void)view;
            for (int y = 0; y < h; ++y) {
                const l_uint32* line = data + std::size_t(y) * std::size_t(wpl);
                unsigned char* row = out + std::size_t(y) * std::size_t(w) * 3;
                for (int x = 0; x < w; ++x) {
                    // Undoes the packing of ToPix: 0x01020300 gives 1, 2, 3. The lowest byte is
                    // dropped.
                    row[3 * x] = static_cast<unsigned char>(line[x] >> 24);
                    row[3 * x + 1] = static_cast<unsigned char>(line[x] >> 16);
                    row[3 * x + 2] = static_cast<unsigned char>(line[x] >> 8);
                }
            }
            SetMetadataString(*part, "Colorspace", "RGB");
        } else if (depth == 8) {
            // Allocation comes first, because CopyPix8 expects a buffer of w x h bytes.
            part->MakeGray8(w, h);
            CopyPix8(data, wpl, w, h, RawData(std::get<Gray8Image>(part->GetPixels())));
            SetMetadataString(*part, "Colorspace", "Gray");
        }
    } else if (kind == Part::Alpha && depth == 8) {
        // A picture of another depth leaves the Alpha part untouched.
        std::shared_ptr<Part> alpha = GetPart(Part::Alpha);
        if (!alpha) {
            alpha = std::make_shared<Part>();
            alpha->SetKind(Part::Alpha);
            alpha->SetStateId(m_stateId);
            SetPart(Part::Alpha, alpha, 0);
        }
        SetMetadataString(*alpha, "Colorspace", "Gray");
        (*alpha)["PixWidth"] = w;
        (*alpha)["PixHeight"] = h;
        alpha->MakeGray8(w, h);
        CopyPix8(data, wpl, w, h, RawData(std::get<Gray8Image>(alpha->GetPixels())));
    }
}

} // namespace Image
} // namespace Velbrook
