// TIFF, PNG, BMP and PGM through GraphicsMagick.

#include "image/magick_loader.h"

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

namespace Velbrook {
namespace Image {

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;
const Quantity::QUnit kInch(Quantity::Inch);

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
    const char* text = strerror_r(errno ? errno : EIO, buffer, sizeof buffer);
    return text ? text : "";
}

// GraphicsMagick refuses images beyond our size limit itself, before it
// allocates their pixels.
void ApplyLimits()
{
    const auto pixels = static_cast<MagickLib::magick_int64_t>(GetMaxImagePixels());
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, pixels);
}

// GraphicsMagick's format name for a MIME type ("" when unknown).
std::string MagickFormat(const std::string& mimeType)
{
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
    if (model == ColorModel::CMYK || model == ColorModel::Other)
        return {model, pinged.matte()};
    if (MagickFormat(mimeType) == "PGM")
        return {ColorModel::Gray, false};
    if (mimeType == "image/png") {
        const MagickLib::ImageAttribute* type =
            MagickLib::GetImageAttribute(pinged.constImage(), "png:IHDR.color-type-orig");
        if (type && type->value) {
            const int code = std::atoi(type->value);
            const bool grey = code == 0 || code == 4;
            return {grey ? ColorModel::Gray : ColorModel::RGB, code == 4 || code == 6 || pinged.matte()};
        }
    }
    CheckImageSize(pinged.columns(), pinged.rows());
    Magick::Image decoded;
    decoded.quiet(true);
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
    std::shared_ptr<Image> state = document.GetImage(kLastState);
    std::shared_ptr<Class> cls = state ? state->GetClass(classMask) : nullptr;
    if (!cls)
        return nullptr;
    return cls->ToMagick(layerMask);
}

std::once_flag g_monitorOnce;

} // namespace

const char* const* MagickLoader::MimeTypes() { return kMimeTypes; }

MagickLoader::MagickLoader() : m_name("MagickLoader") {}

MagickLoader& GetMagickLoader()
{
    static MagickLoader* loader = new MagickLoader; // lives as long as the registry
    return *loader;
}

bool MagickLoader::ReadInfo(const std::wstring& path, const std::string& mimeType, ImageAPI&,
                            const std::shared_ptr<Class>& printClass)
{
    const std::string narrow = NarrowPath(path);
    try {
        InitializeGraphicsMagick();
        std::call_once(g_monitorOnce, InstallProgressMonitor);
        ApplyLimits();
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
        if (!color) {
            color = std::make_shared<Part>();
            color->SetStateId(printClass->GetStateId());
            printClass->SetPart(Part::Color, color, 0xffff);
        }
        Magick::Image image;
        image.quiet(true);
        errno = 0;
        const std::string format = MagickFormat(mimeType);
        const std::string spec = format.empty() ? narrow : format + ":" + narrow;
        image.ping(spec);
        if (image.columns() == 0) {
            LogLoadError(narrow, SystemMessage());
            return false;
        }
        const Probe probe = ProbeColorModel(image, spec, mimeType);
        if (!SetColorModel(*color, probe.model)) {
            LogLoadError(narrow, "Invalid Colorspace");
            return false;
        }
        const Dimension resolution = MagickResolution(image, true);
        const Dimension size = PixelsOver(image.columns(), image.rows(), resolution);
        SetGeometry(*color, resolution, size, image.columns(), image.rows());
        SetGeometry(*printClass, resolution, size, image.columns(), image.rows());

        Magick::Blob profile = image.iccColorProfile();
        if (profile.length() > 0)
            color->SetICC(std::make_shared<ICC>(profile.data(), profile.length()));
        else if (mimeType == "image/png" && DeclaresRenderingIntent(image))
            color->SetICC(BuiltinSRGB());

        if (probe.matte) {
            auto alpha = std::make_shared<Part>();
            alpha->SetKind(Part::Alpha);
            alpha->SetStateId(printClass->GetStateId());
            (*alpha)["Resolution"].SetDimension(resolution);
            (*alpha)["Size"].SetDimension(size);
            (*alpha)["PixHeight"] = int(image.rows());
            (*alpha)["PixWidth"] = int(image.columns());
            printClass->SetPart(Part::Alpha, alpha, 0);
        }
        SetFilename(*color, path);
        SetFilename(*printClass, path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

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
        if (const auto* d = std::get_if<Dimension>(res))
            requested = *d;
    }
    const bool wantsResolution = !requested.IsZero();
    if (document.mProgress)
        ReportProgress("SetSpans", wantsResolution ? 2 : 1, wantsResolution ? 2 : 1, nullptr);

    try {
        Magick::Image image;
        try {
            // Refuse oversized images from their header, before decoding.
            // The content decided the format: GraphicsMagick must use that
            // coder (and must not read a prefix of the path as a format).
            const std::string format = MagickFormat(mimeType);
            const std::string spec = format.empty() ? narrow : format + ":" + narrow;
            Magick::Image header;
            header.quiet(true);
            header.ping(spec);
            CheckImageSize(header.columns(), header.rows());

            std::list<Magick::Image> frames;
            errno = 0;
            Magick::readImages(&frames, spec);
            if (frames.size() == 1) {
                image = frames.front();
            } else if (frames.size() > 1) {
                Magick::flattenImages(&image, frames.begin(), frames.end());
            }
        } catch (const Magick::WarningCorruptImage& e) {
            // A damaged file is not read partly.
            throw ImageError(ImageError::kConversion, e.what());
        } catch (const Magick::Warning& e) {
            detail::Log(4, "Warning: File %[image]: %[reason]", {{"image", narrow}, {"reason", e.what()}});
        }
        if (image.columns() == 0) {
            LogLoadError(narrow, SystemMessage());
            return false;
        }
        CheckImageSize(image.columns(), image.rows());

        Dimension size, target;
        if (wantsResolution) {
            const Dimension fileResolution = MagickResolution(image, true);
            size = PixelsOver(image.columns(), image.rows(), fileResolution);
            const double tw = size.GetHorizontalValue(kInch) * requested.GetHorizontalValue(kDpi);
            const double th = size.GetVerticalValue(kInch) * requested.GetVerticalValue(kDpi);
            const bool cmykWithAlpha = MagickColorModel(image) == ColorModel::CMYK && image.matte();
            const double dw = std::fabs(tw - double(image.columns())), dh = std::fabs(th - double(image.rows()));
            if (!cmykWithAlpha && (dw > 100 || dh > 100)) {
                const auto w = static_cast<std::int64_t>(tw), h = static_cast<std::int64_t>(th);
                if (w < 1 || h < 1)
                    throw ImageError(ImageError::kConversion, "Image too small for the requested resolution");
                CheckImageSize(w, h);
                Magick::Geometry geometry{static_cast<unsigned>(w), static_cast<unsigned>(h)};
                geometry.aspect(true);
                image.scale(geometry);
                rescale = true;
            }
        }

        printClass->FromMagick(image, Part::Color | Part::Alpha, true);
        std::shared_ptr<Part> color = printClass->GetPart(Part::Color);
        if (!color->GetICC() && mimeType == "image/png" && DeclaresRenderingIntent(image))
            color->SetICC(BuiltinSRGB());
        if (rescale) {
            for (Metadata* target : {static_cast<Metadata*>(color.get()), static_cast<Metadata*>(printClass.get())}) {
                (*target)["Size"].SetDimension(size);
                (*target)["Resolution"].SetDimension(requested);
            }
        }
        SetFilename(*color, path);
        SetFilename(*printClass, path);
        return true;
    } catch (const Magick::ErrorCoder& e) {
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
        return false;
    }
}

bool MagickLoader::Save(const std::wstring& path, const std::string& mimeType, ImageAPI& document,
                        const Metadata&, std::int32_t classMask, std::int32_t layerMask)
{
    std::shared_ptr<Magick::Image> image = ImageToWrite(document, classMask, layerMask);
    if (!image)
        return false;
    const std::string format = MagickFormat(mimeType);
    image->write(format.empty() ? NarrowPath(path) : format + ":" + NarrowPath(path));
    return true;
}

bool MagickLoader::SaveClassPart(const std::wstring& path, const std::string&, ImageAPI& document,
                                 std::int32_t classMask, std::int32_t layerMask)
{
    std::shared_ptr<Magick::Image> image = ImageToWrite(document, classMask, layerMask);
    if (!image)
        return false;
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
    Magick::Blob blob;
    image->write(&blob, format);
    out.write(static_cast<const char*>(blob.data()), std::streamsize(blob.length()));
    return bool(out);
}

void RegisterMagickFormats()
{
    MagickLoader& loader = GetMagickLoader();
    for (const char* const* type = kMimeTypes; *type; ++type)
        ImageIO::Register(*type, &loader);
    ImageIO::Register("image/vnd.adobe.photoshop", &GetPsdReader());
}

} // namespace Image
} // namespace Velbrook
