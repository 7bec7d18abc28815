// TIFF, PNG, BMP and PGM through GraphicsMagick.

#include "image/magick_loader.h"

#include "direct_raster.h"

#include "image/conversions.h"
#include "image/psd_reader.h"

#include "image_log.h"

#include <Magick++.h>

#include <boost/format.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Velbrook {
namespace Image {

namespace {

using Units::kDpi;
using Units::kInch;

// The null entry ends the list for RegisterMagickFormats and for callers of MimeTypes(), so it
// must stay last. A type added here also needs a branch in MagickFormat: without one, Write
// returns false for it and MagickSpec leaves the choice of coder to GraphicsMagick.
const char* const kMimeTypes[] = {
    "image/tiff", "image/png", "image/bmp", "image/pgm", "image/x-ms-bmp",
    // Debian's libmagic names PGM files so.
    "image/x-portable-greymap", nullptr,
};

void LogLoadError(const std::string& path, const std::string& reason)
{
    detail::Log(3, "Error: File %[image] failed to load: %[reason]", {{"image", path}, {"reason", reason}});
}

std::string SystemMessage()
{
    char buffer[512];
    buffer[0] = 0;
    // The returned pointer is used, not the buffer, because the GNU strerror_r may answer with a
    // static string and leave the buffer untouched. An errno of 0 is reported as EIO, so a failure
    // without a system error still gets a text. Callers clear errno before they read, or an older
    // error would show up here.
    const char* text = strerror_r(errno ? errno : EIO, buffer, sizeof buffer);
    return text ? text : "";
}

// GraphicsMagick refuses images beyond our size limit itself, before it
// allocates their pixels.  The limit may change after start-up (tests lower
// it), so every read sets it again.
void ApplyLimits()
{
    const std::uint64_t maxPixels = GetMaxImagePixels();
    // GraphicsMagick takes signed limits, so a larger unsigned value is clamped first; unclamped
    // it would turn negative.
    const auto pixels = static_cast<MagickLib::magick_int64_t>(
        std::min<std::uint64_t>(maxPixels, std::uint64_t(INT64_MAX)));
    // An image of one row may be as wide as the whole pixel limit, so each side gets that same
    // limit, capped at the largest 32-bit int because widths and heights are stored as int
    // metadata.
    const auto side = static_cast<MagickLib::magick_int64_t>(std::min<std::uint64_t>(maxPixels, INT32_MAX));
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, pixels);
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, side);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, side);
}

// GraphicsMagick's format name for a MIME type ("" when unknown).
std::string MagickFormat(const std::string& mimeType)
{
    // The empty answer matters to callers: MagickSpec and Save then use the bare path, while Write
    // refuses, as a stream has no file name to take a format from.
    if (mimeType == "image/tiff")
        return "TIFF";
    if (mimeType == "image/png")
        return "PNG";
    if (mimeType == "image/bmp" || mimeType == "image/x-ms-bmp")
        return "BMP";
    if (mimeType == "image/pgm" || mimeType == "image/x-portable-greymap")
        return "PGM";
    return "";
}

// The colour model written as metadata; false for a model the image model
// does not know.
bool SetColorModel(Metadata& target, ColorModel model)
{
    // SamplesPerPixel counts the colour channels alone; transparency is held in a separate Alpha
    // part and does not raise the number. ReadInfo turns the false answer into its "Invalid
    // Colorspace" error.
    switch (model) {
    case ColorModel::Gray:
        SetMetadataString(target, "Colorspace", "Gray");
        target["SamplesPerPixel"] = 1;
        return true;
    case ColorModel::RGB:
        SetMetadataString(target, "Colorspace", "RGB");
        target["SamplesPerPixel"] = 3;
        return true;
    case ColorModel::CMYK:
        SetMetadataString(target, "Colorspace", "CMYK");
        target["SamplesPerPixel"] = 4;
        return true;
    default:
        return false;
    }
}

// Part and class are given their geometry through this one function, with a size the caller has
// already worked out, so the two records agree.
void SetGeometry(Metadata& target, const Dimension& resolution, const Dimension& size, std::int64_t columns,
                 std::int64_t rows)
{
    target["Resolution"].SetDimension(resolution);
    target["Size"].SetDimension(size);
    target["PixWidth"] = int(columns);
    target["PixHeight"] = int(rows);
}

// Ping leaves GraphicsMagick's grey flag and, for PNG, its transparency
// flag unset: take them from the format where it tells, else decode.
struct Probe {
    ColorModel model;
    bool matte;
};

Probe ProbeColorModel(Magick::Image& pinged, const std::string& spec, const std::string& mimeType)
{
    const ColorModel model = MagickColorModel(pinged);
    // CMYK and Other are taken from the ping as they are. Only grey against RGB remains open after
    // this point.
    if (model == ColorModel::CMYK || model == ColorModel::Other)
        return {model, pinged.matte()};
    if (MagickFormat(mimeType) == "PGM")
        return {ColorModel::Gray, false};
    if (mimeType == "image/png") {
        const MagickLib::ImageAttribute* type =
            MagickLib::GetImageAttribute(pinged.constImage(), "png:IHDR.color-type-orig");
        if (type && type->value) {
            // PNG colour types are 0 grey, 2 RGB, 3 palette, 4 grey with alpha and 6 RGB with
            // alpha. So "4" gives Gray with transparency, and "3" gives RGB, transparent only when
            // the ping already set its flag.
            const int code = std::atoi(type->value);
            const bool grey = code == 0 || code == 4;
            return {grey ? ColorModel::Gray : ColorModel::RGB, code == 4 || code == 6 || pinged.matte()};
        }
    }
    // The slow road: the first frame is decoded just to learn its model and transparency. The size
    // check has to come before it, since the read allocates the pixels.
    CheckImageSize(pinged.columns(), pinged.rows());
    Magick::Image decoded;
    decoded.quiet(true);
    decoded.subRange(1);
    decoded.read(spec);
    return {MagickColorModel(decoded), decoded.matte()};
}

bool DeclaresRenderingIntent(const Magick::Image& image)
{
    return image.renderingIntent() != MagickLib::UndefinedIntent;
}

// The class of the last state that a save writes, as a GraphicsMagick image.
std::shared_ptr<Magick::Image> ImageToWrite(ImageAPI& document, std::int32_t classMask, std::int32_t layerMask)
{
    // Null stands for a missing state or class; the save methods answer it by returning false.
    std::shared_ptr<Image> state = document.GetImage(kLastState);
    std::shared_ptr<Class> cls = state ? state->GetClass(classMask) : nullptr;
    if (!cls)
        return nullptr;
    return cls->ToMagick(layerMask);
}

// Shared by ReadInfo and Load, so the progress monitor is installed once per process, whichever of
// them runs first.
std::once_flag g_monitorOnce;

std::string MagickSpec(const std::string& path, const std::string& mimeType)
{
    // For example, "image/png" and "/tmp/a.dat" give "PNG:/tmp/a.dat", which forces the PNG coder
    // whatever the extension says.
    const std::string format = MagickFormat(mimeType);
    return format.empty() ? path : format + ":" + path;
}

// What ReadInfo and the rescale decision need of a file, from either road.
struct Attributes {
    // Other is the model that SetColorModel rejects, so a record nobody filled cannot pass as a
    // valid picture. A null icc means that the file embeds no profile.
    ColorModel model = ColorModel::Other;
    bool alpha = false;
    Dimension resolution;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::shared_ptr<ICC> icc;
    bool renderingIntent = false;
};

Attributes AttributesOf(const Direct::RasterInfo& raster)
{
    Attributes a;
    a.model = raster.model;
    a.alpha = raster.alpha;
    a.resolution = FileResolution(raster.xResolution, raster.yResolution,
                                  raster.units == Direct::ResolutionUnits::PerCentimetre, true);
    a.columns = raster.width;
    a.rows = raster.height;
    // The pointer stays null for an empty profile, because ReadInfo tests it to decide whether the
    // sRGB fallback applies.
    if (!raster.icc.empty())
        a.icc = std::make_shared<ICC>(raster.icc.data(), raster.icc.size());
    a.renderingIntent = raster.renderingIntent;
    return a;
}

// The pixel size that a requested resolution asks for.
Dimension RescaledSize(const Attributes& a, const Dimension& requested)
{
    // The way goes through inches, so the unit of the file's resolution does not matter. A file of
    // 3000 x 2400 pixels at 300 dpi measures 10 x 8 inches; asked for at 150 dpi it becomes 1500 x
    // 1200 pixels. The result may be fractional, and Load truncates it.
    const Dimension size = PixelsOver(a.columns, a.rows, a.resolution);
    return Dimension(size.GetHorizontalValue(kInch) * requested.GetHorizontalValue(kDpi),
                     size.GetVerticalValue(kInch) * requested.GetVerticalValue(kDpi),
                     Quantity::QUnit(Quantity::Pixels));
}

// A load at a requested resolution rescales when the target differs from
// the file by more than 100 pixels on an axis (never CMYK with alpha).
bool NeedsRescale(const Attributes& a, const Dimension& requested)
{
    if (a.model == ColorModel::CMYK && a.alpha)
        return false;
    const Dimension target = RescaledSize(a, requested);
    // Both axes are compared, and a difference of exactly 100 does not count. With 3000 x 2400
    // pixels at 300 dpi, a request for 305 dpi gives 3050 x 2440 and leaves the file as it is,
    // while 150 dpi gives 1500 x 1200 and rescales. Without a rescale, Load also keeps the file's
    // own resolution in the metadata.
    return std::fabs(target.GetHorizontal().GetValue() - double(a.columns)) > 100 ||
           std::fabs(target.GetVertical().GetValue() - double(a.rows)) > 100;
}

// Chooses the direct reader by MIME type. Callers pass null for color and alpha when they want the
// attributes alone, and real images when they want the pixels too. NotSuitable sends the caller to
// GraphicsMagick, which is also the answer when direct reading is switched off.
Direct::Outcome ReadDirect(const std::string& path, const std::string& mimeType, Direct::RasterInfo& raster,
                           PixelImage* color, Gray8Image* alpha, std::string& reason)
{
    if (!DirectReading())
        return Direct::Outcome::NotSuitable;
    if (mimeType == "image/tiff")
        return Direct::ReadTiff(path, raster, color, alpha, reason);
    if (mimeType == "image/png")
        return Direct::ReadPng(path, raster, color, alpha, reason);
    return Direct::Outcome::NotSuitable;
}

// The pixels of a direct read into the class's Color and Alpha parts, with
// the metadata that the conversion from a GraphicsMagick image writes.
void StoreDirect(const Direct::RasterInfo& raster, PixelImage pixels, Gray8Image alphaPixels, Class& cls)
{
    // An existing Color part is reused, so whoever already holds it sees the new pixels; a new one
    // is made only when the class has none.
    std::shared_ptr<Part> color = cls.GetPart(Part::Color);
    if (!color) {
        color = std::make_shared<Part>(Part::Color, 3, 8, 0, 0);
        cls.SetPart(Part::Color, color, 0);
    }
    color->SetStateId(cls.GetStateId());
    color->GetPixels() = std::move(pixels);
    const bool perCm = raster.units == Direct::ResolutionUnits::PerCentimetre;
    const Dimension resolution = FileResolution(raster.xResolution, raster.yResolution, perCm, true);
    const Dimension size = PixelsOver(raster.width, raster.height, resolution);
    // The class carries the same colour model and geometry as its Color part, so both are written
    // from the same values.
    for (Metadata* target : {static_cast<Metadata*>(color.get()), static_cast<Metadata*>(&cls)}) {
        SetColorModel(*target, raster.model);
        SetGeometry(*target, resolution, size, raster.width, raster.height);
    }
    if (!raster.icc.empty())
        color->SetICC(std::make_shared<ICC>(raster.icc.data(), raster.icc.size()));

    if (raster.alpha) {
        std::shared_ptr<Part> alpha = cls.GetPart(Part::Alpha);
        if (!alpha) {
            alpha = std::make_shared<Part>();
            alpha->SetKind(Part::Alpha);
            alpha->SetStateId(cls.GetStateId());
            cls.SetPart(Part::Alpha, alpha, 0);
        }
        alpha->GetPixels() = std::move(alphaPixels);
        const Dimension stored = FileResolution(raster.xResolution, raster.yResolution, perCm, false);
        // Size is written only when both axes of this resolution are non-zero; otherwise the Alpha
        // part gets its pixel counts alone.
        if (stored.GetHorizontal().GetValue() != 0 && stored.GetVertical().GetValue() != 0)
            (*alpha)["Size"].SetDimension(PixelsOver(raster.width, raster.height, stored));
        (*alpha)["PixHeight"] = int(raster.height);
        (*alpha)["PixWidth"] = int(raster.width);
    }
}

// The last steps of every load: a PNG that declares a rendering intent
// without a profile gets the sRGB profile; the file name.
void FinishLoad(Class& cls, const std::wstring& path, const std::string& mimeType, bool renderingIntent)
{
    // Must run after StoreDirect or FromMagick: it uses the Color part without a null test, and
    // the profile test has to see what they stored, so that an embedded profile wins over the
    // built-in sRGB one.
    std::shared_ptr<Part> color = cls.GetPart(Part::Color);
    if (!color->GetICC() && mimeType == "image/png" && renderingIntent)
        color->SetICC(BuiltinSRGB());
    SetFilename(*color, path);
    SetFilename(cls, path);
}

// Atomic because the switches can be set while other threads load or save. Load asks for this flag
// twice; if it is turned off in between, the second ReadDirect answers NotSuitable and
// GraphicsMagick reads the file.
std::atomic<bool> g_directReading{true};
std::atomic<bool> g_directWriting{true};

// Writes the class's picture as a TIFF with libtiff directly when it is a
// plain 8-bit picture without transparency; NotSuitable leaves it to
// GraphicsMagick.
Direct::Outcome WriteDirect(const std::string& path, const std::string& mimeType, ImageAPI& document,
                            std::int32_t classMask, std::int32_t layerMask, std::string& reason)
{
    if (!g_directWriting.load() || mimeType != "image/tiff")
        return Direct::Outcome::NotSuitable;
    std::shared_ptr<Image> state = document.GetImage(kLastState);
    std::shared_ptr<Class> cls = state ? state->GetClass(classMask) : nullptr;
    std::shared_ptr<Part> part;
    std::shared_ptr<ICC> profile;
    // PlainPictureOf both decides and delivers: on success it has filled in the part to write and
    // the profile to embed.
    if (!cls || !PlainPictureOf(*cls, layerMask, part, profile))
        return Direct::Outcome::NotSuitable;
    Direct::RasterOut picture;
    const PixelImage& pixels = part->GetPixels();
    // Only a pointer into the part's pixel memory is handed over. The local shared pointer `part`
    // keeps that memory alive until WriteTiff has returned.
    picture.pixels = PixelData(pixels);
    picture.width = PixelWidth(pixels);
    picture.height = PixelHeight(pixels);
    // Whatever is neither 8-bit grey nor 8-bit RGB is written as CMYK, so this relies on
    // PlainPictureOf letting through nothing but 8-bit grey, RGB and CMYK.
    picture.model = pixels.index() == kGray8  ? ColorModel::Gray
                    : pixels.index() == kRgb8 ? ColorModel::RGB
                                              : ColorModel::CMYK;
    Dimension resolution;
    // Without a stored resolution, the picture keeps the defaults of RasterOut.
    if (part->TryGetDimension("Resolution", resolution)) {
        bool perCm = false;
        ResolutionForFile(resolution, picture.xResolution, picture.yResolution, perCm);
        picture.units = perCm ? Direct::ResolutionUnits::PerCentimetre : Direct::ResolutionUnits::PerInch;
    }
    if (profile)
        picture.icc.assign(profile->GetData(), profile->GetData() + profile->GetSize());
    picture.documentName = path;
    return Direct::WriteTiff(path, picture, reason);
}

} // namespace

const char* const* MagickLoader::MimeTypes() { return kMimeTypes; }

bool DirectReading() { return g_directReading.load(); }
void SetDirectReading(bool enabled) { g_directReading.store(enabled); }
bool DirectWriting() { return g_directWriting.load(); }
void SetDirectWriting(bool enabled) { g_directWriting.store(enabled); }

MagickLoader::MagickLoader() : m_name("MagickLoader") {}

MagickLoader& GetMagickLoader()
{
    static MagickLoader* loader = new MagickLoader; // lives as long as the registry
    return *loader;
}

// Fills in metadata without keeping pixels. Either the direct reader or a GraphicsMagick ping
// fills one Attributes record, and everything after that is written from the record, so both roads
// leave the same entries on the class and its parts.
bool MagickLoader::ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI&,
                            const std::shared_ptr<Class>& printClass)
{
    const std::string narrow = NarrowPath(path);
    try {
        InitializeGraphicsMagick();
        std::call_once(g_monitorOnce, InstallProgressMonitor);
        ApplyLimits();
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
        // The Color part is attached before the file is opened, so it stays on the class even when
        // the read fails afterwards.
        if (!color) {
            color = std::make_shared<Part>();
            color->SetStateId(printClass->GetStateId());
            printClass->SetPart(Part::Color, color, 0xffff);
        }
        Attributes found;
        Direct::RasterInfo raster;
        std::string reason;
        // Any outcome but Done goes on to GraphicsMagick, Failed included, so here a direct
        // reader's failure is not final.
        if (ReadDirect(narrow, mimeType, raster, nullptr, nullptr, reason) == Direct::Outcome::Done) {
            found = AttributesOf(raster);
        } else {
            Magick::Image image;
            image.quiet(true);
            image.subRange(1);
            // Cleared so that SystemMessage reports an error of this ping and not one left by an
            // earlier call.
            errno = 0;
            const std::string spec = MagickSpec(narrow, mimeType);
            image.ping(spec);
            if (image.columns() == 0) {
                LogLoadError(narrow, SystemMessage());
                return false;
            }
            const Probe probe = ProbeColorModel(image, spec, mimeType);
            found.model = probe.model;
            found.alpha = probe.matte;
            found.resolution = MagickResolution(image, true);
            found.columns = image.columns();
            found.rows = image.rows();
            Magick::Blob profile = image.iccColorProfile();
            if (profile.length() > 0)
                found.icc = std::make_shared<ICC>(profile.data(), profile.length());
            found.renderingIntent = DeclaresRenderingIntent(image);
        }
        if (!SetColorModel(*color, found.model)) {
            LogLoadError(narrow, "Invalid Colorspace");
            return false;
        }
        const Dimension size = PixelsOver(found.columns, found.rows, found.resolution);
        SetGeometry(*color, found.resolution, size, found.columns, found.rows);
        SetGeometry(*printClass, found.resolution, size, found.columns, found.rows);

        // An embedded profile comes first; the built-in sRGB profile is only for a PNG that
        // declares a rendering intent and embeds none.
        if (found.icc)
            color->SetICC(found.icc);
        else if (mimeType == "image/png" && found.renderingIntent)
            color->SetICC(BuiltinSRGB());

        if (found.alpha) {
            // This part describes the transparency but holds no pixels yet. It is a new part each
            // time and replaces an Alpha part the class already had.
            auto alpha = std::make_shared<Part>();
            alpha->SetKind(Part::Alpha);
            alpha->SetStateId(printClass->GetStateId());
            (*alpha)["Resolution"].SetDimension(found.resolution);
            (*alpha)["Size"].SetDimension(size);
            (*alpha)["PixHeight"] = int(found.rows);
            (*alpha)["PixWidth"] = int(found.columns);
            printClass->SetPart(Part::Alpha, alpha, 0);
        }
        SetFilename(*color, path);
        SetFilename(*printClass, path);
        return true;
    } catch (const std::exception&) {
        // Exceptions from either road, such as a refused size, end here as a plain false without a
        // log line. Load logs its reasons instead.
        return false;
    }
}

// Tries the direct readers first and GraphicsMagick second. The direct road needs a suitable TIFF
// or PNG that is not to be rescaled. The other road pings, checks the size, decodes, scales if
// asked and then converts into the parts. Both end in FinishLoad, and failures inside the try
// block come back as false.
bool MagickLoader::Load(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                        const std::shared_ptr<Class>& printClass, const ValueList& options)
{
    const std::string narrow = NarrowPath(path);
    InitializeGraphicsMagick();
    std::call_once(g_monitorOnce, InstallProgressMonitor);
    ApplyLimits();

    Dimension requested;
    bool rescale = false;
    if (const Value* res = FindOption(options, "-res")) {
        // A "-res" value of another type is ignored, which leaves the zero dimension that means no
        // request.
        if (const auto* d = std::get_if<Dimension>(res))
            requested = *d;
    }
    const bool wantsResolution = !requested.IsZero();
    // A requested resolution announces two spans, because a scale may follow the read. Whether it
    // is needed is not known yet, as the file has not been looked at.
    if (document.mProgress)
        ReportProgress("SetSpans", wantsResolution ? 2 : 1, wantsResolution ? 2 : 1, nullptr);

    try {
        // 8-bit TIFF and PNG files straight into the parts, unless they are
        // to be rescaled (GraphicsMagick's scale decides those pixels).
        Direct::RasterInfo header;
        std::string reason;
        // The first look passes no images, so the rescale decision is made from the attributes,
        // before the direct reader is asked for pixels.
        if (ReadDirect(narrow, mimeType, header, nullptr, nullptr, reason) == Direct::Outcome::Done &&
            !(wantsResolution && NeedsRescale(AttributesOf(header), requested))) {
            Direct::RasterInfo raster;
            PixelImage pixels;
            Gray8Image alpha;
            switch (ReadDirect(narrow, mimeType, raster, &pixels, &alpha, reason)) {
            case Direct::Outcome::Done:
                StoreDirect(raster, std::move(pixels), std::move(alpha), *printClass);
                FinishLoad(*printClass, path, mimeType, raster.renderingIntent);
                return true;
            case Direct::Outcome::Failed:
                // Unlike a failed first look, a failed pixel read is final: GraphicsMagick is not
                // tried on the same file.
                LogLoadError(narrow, reason);
                return false;
            case Direct::Outcome::NotSuitable:
                break; // the file changed between the two looks: GraphicsMagick decides
            }
        }

        // Declared outside the inner try block because a load goes on after an ordinary warning
        // with whatever the image then holds. If that is nothing, the column test below fails the
        // load.
        Magick::Image image;
        try {
            // Refuse oversized images from their header, before decoding.
            // The content decided the format: GraphicsMagick must use that
            // coder (and must not read a prefix of the path as a format).
            const std::string spec = MagickSpec(narrow, mimeType);
            Magick::Image header;
            header.quiet(true);
            header.subRange(1);
            header.ping(spec);
            CheckImageSize(header.columns(), header.rows());

            // Cleared after the ping, so that the message below belongs to the decoding.
            errno = 0;
            if (mimeType == "image/tiff") {
                // A TIFF file's later pages are other images, not layers:
                // only the first is decoded.
                image.quiet(true);
                image.subRange(1);
                image.read(spec);
            } else {
                std::list<Magick::Image> frames;
                Magick::readImages(&frames, spec);
                // A single frame is taken as it is; several are flattened into one picture. An
                // empty list leaves the image without columns, which is caught below.
                if (frames.size() == 1) {
                    image = frames.front();
                } else if (frames.size() > 1) {
                    Magick::flattenImages(&image, frames.begin(), frames.end());
                }
            }
        } catch (const Magick::WarningCorruptImage& e) {
            // A damaged file is not read partly.
            throw ImageError(ImageError::kConversion, e.what());
        } catch (const Magick::Warning& e) {
            // Other warnings are logged and the load continues. This handler has to stay after the
            // one for WarningCorruptImage, which derives from Warning and would be swallowed here.
            detail::Log(4, "Warning: File %[image]: %[reason]", {{"image", narrow}, {"reason", e.what()}});
        }
        if (image.columns() == 0) {
            LogLoadError(narrow, SystemMessage());
            return false;
        }
        // The first check saw only what the header declared; this one covers the image that was
        // really decoded.
        CheckImageSize(image.columns(), image.rows());

        Dimension size;
        if (wantsResolution) {
            Attributes found;
            found.model = MagickColorModel(image);
            found.alpha = image.matte();
            found.resolution = MagickResolution(image, true);
            found.columns = image.columns();
            found.rows = image.rows();
            // Taken before scaling, since a rescale changes the pixel count and the resolution but
            // not the physical size.
            size = PixelsOver(found.columns, found.rows, found.resolution);
            if (NeedsRescale(found, requested)) {
                const Dimension target = RescaledSize(found, requested);
                const auto w = static_cast<std::int64_t>(target.GetHorizontal().GetValue());
                const auto h = static_cast<std::int64_t>(target.GetVertical().GetValue());
                // The target was truncated to whole pixels, so a tiny request can reach 0: 300
                // pixels at 300 dpi are 1 inch, which at 0.5 dpi is half a pixel.
                if (w < 1 || h < 1)
                    throw ImageError(ImageError::kConversion, "Image too small for the requested resolution");
                // A high requested resolution can enlarge a small file beyond the limit, so the
                // target is checked before its pixels are allocated.
                CheckImageSize(w, h);
                Magick::Geometry geometry{static_cast<unsigned>(w), static_cast<unsigned>(h)};
                // Makes GraphicsMagick take width and height exactly. Otherwise it would keep the
                // proportions and fit the image inside the box, which goes wrong when the two axes
                // have different resolutions.
                geometry.aspect(true);
                image.scale(geometry);
                rescale = true;
            }
        }

        // Comes after the scaling, so that the parts receive the final pixels.
        printClass->FromMagick(image, Part::Color | Part::Alpha, true);
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
        if (rescale) {
            // Restores the physical size and records the requested resolution. In the example of
            // 3000 pixels at 300 dpi scaled to 1500, the width stays 10 inches and the resolution
            // becomes 150 dpi.
            for (Metadata* target : {static_cast<Metadata*>(color.get()), static_cast<Metadata*>(printClass.get())}) {
                (*target)["Size"].SetDimension(size);
                (*target)["Resolution"].SetDimension(requested);
            }
        }
        FinishLoad(*printClass, path, mimeType, DeclaresRenderingIntent(image));
        return true;
    } catch (const Magick::ErrorCoder& e) {
        // The handlers run from the special to the general: ErrorCoder is a Magick::Exception, and
        // std::exception at the end would catch the others if it stood first.
        LogLoadError(narrow, e.what());
        return false;
    } catch (const ImageError& e) {
        LogLoadError(narrow, e.what());
        return false;
    } catch (const Magick::Exception& e) {
        // Damaged or hostile files: a clear reason instead of the library's
        // own exception.
        LogLoadError(narrow, e.what());
        return false;
    } catch (const std::ios_base::failure&) {
        // The one handler that returns false without logging a reason.
        return false;
    } catch (const std::bad_alloc&) {
        // A fixed text, because the what() of bad_alloc says nothing useful to a reader of the
        // log. It must stay ahead of the std::exception handler.
        LogLoadError(narrow, "Not enough memory for the image");
        return false;
    } catch (const std::exception& e) {
        LogLoadError(narrow, e.what());
        return false;
    }
}

bool MagickLoader::Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                        const Metadata&, std::int32_t classMask, std::int32_t layerMask)
{
    std::string reason;
    switch (WriteDirect(NarrowPath(path), mimeType, document, classMask, layerMask, reason)) {
    case Direct::Outcome::Done: return true;
    case Direct::Outcome::Failed:
        // A failed direct write ends the save; only NotSuitable falls through to GraphicsMagick.
        detail::Log(3, "Error: File %[image] failed to save: %[reason]", {{"image", NarrowPath(path)}, {"reason", reason}});
        return false;
    case Direct::Outcome::NotSuitable: break;
    }
    std::shared_ptr<Magick::Image> image = ImageToWrite(document, classMask, layerMask);
    if (!image)
        return false;
    const std::string format = MagickFormat(mimeType);
    // No handler surrounds this call, so an exception from GraphicsMagick reaches the caller
    // instead of becoming false.
    image->write(format.empty() ? NarrowPath(path) : format + ":" + NarrowPath(path));
    return true;
}

bool MagickLoader::SaveClassPart(const std::wstring& path, const std::string&, ImageAPI& document,
                                 std::int32_t classMask, std::int32_t layerMask)
{
    std::shared_ptr<Magick::Image> image = ImageToWrite(document, classMask, layerMask);
    if (!image)
        return false;
    // The MIME type is ignored and no format is put in front, so GraphicsMagick picks the coder
    // from the path itself.
    image->write(NarrowPath(path));
    return true;
}

bool MagickLoader::Write(std::ostream& out, const std::string& mimeType, ImageAPI& document, const Metadata&,
                         std::int32_t classMask, std::int32_t layerMask)
{
    std::shared_ptr<Magick::Image> image = ImageToWrite(document, classMask, layerMask);
    const std::string format = MagickFormat(mimeType);
    if (!image || format.empty())
        return false;
    // The file is encoded completely in memory before any byte goes to the stream, so an encoding
    // error leaves the stream untouched. The direct TIFF writer is not used here, as it works on a
    // path.
    Magick::Blob blob;
    image->write(&blob, format);
    out.write(static_cast<const char*>(blob.data()), std::streamsize(blob.length()));
    return bool(out);
}

void SetMagickResourceLimits()
{
    // Has to come first, because GraphicsMagick sets its own default limits while it initialises
    // and would overwrite ours.
    InitializeGraphicsMagick();
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for a value it cannot tell; 4 GiB of memory is then assumed.
    const std::uint64_t physical =
        pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : std::uint64_t(4) << 30;
    const auto memory = static_cast<MagickLib::magick_int64_t>(physical / 2);
    // Heap and memory-mapped pixels each get half of the physical memory: 8 GiB apiece on a
    // machine with 16 GiB.
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, memory);
    MagickLib::SetMagickResourceLimit(MagickLib::MapResource, memory);

    // Pixel caches on disk: at most a quarter of the temporary folder's free
    // space and never more than 1 GiB, so that no image can fill the disk.
    const char* folder = std::getenv("MAGICK_TMPDIR");
    // A variable that is set but empty counts as unset, and the next choice is tried.
    if (!folder || !*folder)
        folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    std::uint64_t disk = std::uint64_t(1) << 30;
    struct statvfs fs;
    // With 2 GiB free the limit is 512 MiB; with 100 GiB free a quarter would be 25 GiB, so the 1
    // GiB cap holds. If the folder cannot be examined, the cap stays as it is. f_bavail counts the
    // blocks open to ordinary users, in units of f_frsize.
    if (statvfs(folder, &fs) == 0)
        disk = std::min<std::uint64_t>(disk, std::uint64_t(fs.f_bavail) * std::uint64_t(fs.f_frsize) / 4);
    MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, static_cast<MagickLib::magick_int64_t>(disk));
    ApplyLimits();
}

void RegisterMagickFormats()
{
    // The limits are in place before the first type is registered, so no load through the registry
    // can run ahead of them.
    SetMagickResourceLimits();
    MagickLoader& loader = GetMagickLoader();
    for (const char* const* type = kMimeTypes; *type; ++type)
        ImageIO::Register(*type, &loader);
    // Photoshop files have a reader of their own, so their type is not in the list above.
    ImageIO::Register("image/vnd.adobe.photoshop", &GetPsdReader());
}

} // namespace Image
} // namespace Velbrook
