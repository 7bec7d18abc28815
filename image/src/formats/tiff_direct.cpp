// 8-bit TIFF files in strips read through libtiff straight into the pixel
// layout of the image model: grey, RGB or CMYK samples (grey and RGB with
// one unassociated alpha sample), contiguous or in separate planes, with
// any compression libtiff decodes.  Only the first directory is read: a
// file's later pages are never decoded.  Everything else (other depths,
// palettes, YCbCr, tiles, associated alpha, turned orientations) goes to
// GraphicsMagick.
//
// 8-bit pictures without transparency are written the same way: libtiff
// writes the part's rows as the file's strips.

#include "direct_raster.h"

#include "image/image_error.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Velbrook {
namespace Image {
namespace Direct {

namespace {

// libtiff's first error message of this file (its warnings are dropped, as
// GraphicsMagick reports them only as warnings too).
int OnError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // `user` is the string that Open registered, so each open file collects its own message. Once
    // the string holds text, later messages are ignored.
    auto* text = static_cast<std::string*>(user);
    if (text->empty()) {
        // vsnprintf cuts a longer message to 511 characters plus the terminator instead of
        // overrunning the buffer.
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        *text = module && *module ? std::string(module) + ": " + buffer : std::string(buffer);
    }
    // A non-zero result tells libtiff that the message has been dealt with, so its global handler
    // does not print it as well.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// TIFFClose also frees memory that libtiff hands out by pointer, such as the ICC profile, so such
// data must be copied while the handle lives.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens `path` with the handlers above and returns an empty handle on failure. libtiff keeps the
// address of `errors` for as long as the file is open, so the string must outlive the handle; both
// callers declare it first, which makes it the later one to be destroyed.
TiffHandle Open(const std::string& path, std::string& errors, const char* mode = "r")
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, &OnError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &OnWarning, nullptr);
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    // The opened file has its own copy of the handlers, so the options can go whether or not
    // opening succeeded.
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

// The layout of the first directory, or false when it is not one of ours.
struct Layout {
    std::uint16_t samples = 0;  // per pixel, alpha included
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    // After a successful ReadLayout this lies between 1 and the image height, so it can be used as
    // a divisor.
    std::uint32_t rowsPerStrip = 0;
};

// Fills `info` and `layout` from the tags without decoding any pixels. On false, `info` may
// already be partly changed, for example its model, so it must not be used then.
bool ReadLayout(TIFF* tif, RasterInfo& info, Layout& layout)
{
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, format = 0, photometric = 0, compression = 0, orientation = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || width == 0 || height == 0)
        return false;
    // Absent tags take their TIFF defaults here. A file without BitsPerSample therefore counts as
    // 1 bit deep and is turned away by the test for 8 below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
    // A compression whose codec is not built into this libtiff is refused here, before any pixel
    // is touched, so the result is NotSuitable rather than a failed read later.
    if (TIFFIsTiled(tif) || bits != 8 || format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT ||
        compression == COMPRESSION_OJPEG || !TIFFIsCODECConfigured(compression))
        return false;
    if (layout.planar != PLANARCONFIG_CONTIG && layout.planar != PLANARCONFIG_SEPARATE)
        return false;

    // The number of colour samples the model needs. It is compared with SamplesPerPixel below to
    // find out whether an alpha sample follows.
    int base = 0;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
        info.model = ColorModel::Gray, base = 1;
        break;
    case PHOTOMETRIC_RGB:
        info.model = ColorModel::RGB, base = 3;
        break;
    case PHOTOMETRIC_SEPARATED: {
        // Separated files may use other inks than CMYK, and four samples alone would not show
        // that.
        std::uint16_t inkset = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
        if (inkset != INKSET_CMYK)
            return false;
        info.model = ColorModel::CMYK, base = 4;
        break;
    }
    default:
        return false;
    }
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // The sample count and the ExtraSamples tag must agree. RGB with 4 samples and one
    // unassociated extra gives alpha; the same 4 samples without the tag, or with associated
    // alpha, are refused, and so is CMYK with a fifth sample.
    if (layout.samples == base && extraCount == 0) {
        info.alpha = false;
    } else if (layout.samples == base + 1 && extraCount == 1 && extraTypes &&
               extraTypes[0] == EXTRASAMPLE_UNASSALPHA && info.model != ColorModel::CMYK) {
        info.alpha = true;
    } else {
        return false;
    }
    // A missing RowsPerStrip defaults to the largest 32-bit number, meaning one strip for the
    // whole image, and becomes the height here.
    if (layout.rowsPerStrip == 0 || layout.rowsPerStrip > height)
        layout.rowsPerStrip = height;

    info.width = width;
    info.height = height;
    std::uint16_t units = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &units);
    info.units = units == RESUNIT_INCH        ? ResolutionUnits::PerInch
                 : units == RESUNIT_CENTIMETER ? ResolutionUnits::PerCentimetre
                                               : ResolutionUnits::Undefined;
    float x = 0, y = 0;
    // Both directions are needed. If one is missing, `info` keeps the resolution it came with.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) {
        info.xResolution = x;
        info.yResolution = y;
    }
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile && profileSize > 0) {
        const auto* bytes = static_cast<const unsigned char*>(profile);
        // The profile bytes belong to libtiff, so they are copied before the handle closes.
        info.icc.assign(bytes, bytes + profileSize);
    }
    return true;
}

// Reads strip `strip` of `rows` rows of `rowBytes` bytes into `out`.
bool ReadStrip(TIFF* tif, std::uint32_t strip, std::size_t rows, std::size_t rowBytes, unsigned char* out)
{
    // The size limits what libtiff may put into `out`, and a strip that decodes to fewer bytes
    // counts as an error, as does the -1 of a failed read.
    const tmsize_t wanted = tmsize_t(rows * rowBytes);
    return TIFFReadEncodedStrip(tif, strip, out, wanted) == wanted;
}

} // namespace

// NotSuitable is returned before any image is allocated, also when the file cannot be opened, and
// leaves `reason` alone. A null `color` asks for the description only. Once the layout is
// accepted, trouble with the strips gives Failed with a reason.
Outcome ReadTiff(const std::string& path, RasterInfo& info, PixelImage* color, Gray8Image* alpha,
                 std::string& reason)
{
    std::string errors;
    TiffHandle tif = Open(path, errors);
    Layout layout;
    if (!tif || !ReadLayout(tif.get(), info, layout))
        return Outcome::NotSuitable;
    CheckImageSize(info.width, info.height);
    if (!color)
        return Outcome::Done;

    const PixelType type = info.model == ColorModel::Gray ? kGray8 : info.model == ColorModel::RGB ? kRgb8 : kCmyk8;
    const std::size_t w = std::size_t(info.width), h = std::size_t(info.height);
    // Colour channels only, whereas `samples` includes alpha: RGB with alpha has 3 channels and 4
    // samples.
    const std::size_t channels = std::size_t(info.model == ColorModel::Gray ? 1 : type == kRgb8 ? 3 : 4);
    const std::size_t samples = layout.samples;
    const std::size_t rps = layout.rowsPerStrip;
    // Rounds up so that a short last strip counts: 100 rows in strips of 30 give (100 + 29) / 30 =
    // 4 strips.
    const std::uint32_t stripsPerPlane = std::uint32_t((h + rps - 1) / rps);
    const std::uint32_t planes = layout.planar == PLANARCONFIG_SEPARATE ? std::uint32_t(samples) : 1u;
    // Separate planes each have their own set of strips, so three planes of 4 strips need 12. The
    // product is taken in 64 bits so that it cannot wrap.
    if (TIFFNumberOfStrips(tif.get()) < std::uint64_t(stripsPerPlane) * planes) {
        reason = "The file holds fewer strips than its image needs";
        return Outcome::Failed;
    }

    Allocate(*color, type, info.width, info.height);
    unsigned char* out = PixelData(*color);
    unsigned char* alphaOut = nullptr;
    // `alphaOut` stays null when the file has no alpha or the caller did not ask for it; the loops
    // below then drop the alpha samples.
    if (info.alpha && alpha) {
        *alpha = MakeImage<Gray8Image>(info.width, info.height);
        alphaOut = RawData(*alpha);
    }

    // libtiff's own message is preferred over the general one. The output images keep whatever was
    // decoded up to the failure.
    auto fail = [&] {
        reason = errors.empty() ? "Read error in the image data" : errors;
        return Outcome::Failed;
    };
    // Grey without alpha also comes here when it is marked as separate planes, since one sample
    // makes one plane.
    if (planes == 1 && !info.alpha) {
        // The strips are the part's rows, byte for byte.
        for (std::uint32_t s = 0; s < stripsPerPlane; ++s) {
            // With 100 rows in strips of 30, strip 3 starts at row 90 and has min(30, 10) = 10
            // rows. Without the minimum the last strip would be expected to fill rows past the end
            // of the image.
            const std::size_t first = std::size_t(s) * rps, rows = std::min(rps, h - first);
            if (!ReadStrip(tif.get(), s, rows, w * channels, out + first * w * channels))
                return fail();
        }
        return Outcome::Done;
    }

    // One strip is decoded at a time and then spread out. It holds all samples of a pixel when
    // they are interleaved, but a single one when planes are separate.
    const std::size_t stripSamples = planes == 1 ? samples : 1;
    std::vector<unsigned char> buffer(rps * w * stripSamples);
    for (std::uint32_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t s = 0; s < stripsPerPlane; ++s) {
            const std::size_t first = std::size_t(s) * rps, rows = std::min(rps, h - first);
            // Strips are numbered plane after plane: with 4 strips per plane, strip 1 of plane 2
            // is number 9.
            if (!ReadStrip(tif.get(), plane * stripsPerPlane + s, rows, w * stripSamples, buffer.data()))
                return fail();
            const std::size_t count = rows * w;
            const unsigned char* in = buffer.data();
            unsigned char* colorAt = out + first * w * channels;
            unsigned char* alphaAt = alphaOut ? alphaOut + first * w : nullptr;
            if (planes == 1) {
                // Interleaved colour and alpha.
                for (std::size_t i = 0; i < count; ++i, in += samples) {
                    std::memcpy(colorAt + i * channels, in, channels);
                    if (alphaAt)
                        alphaAt[i] = in[channels];
                }
            } else if (plane < channels) {
                // Each plane fills every `channels`-th byte. For RGB, sample 5 of plane 1 lands at
                // 5 * 3 + 1 = 16.
                for (std::size_t i = 0; i < count; ++i)
                    colorAt[i * channels + plane] = in[i];
            } else if (alphaAt) {
                // The plane after the colour planes is alpha, already in the layout of the grey
                // image.
                std::memcpy(alphaAt, in, count);
            }
        }
    }
    return Outcome::Done;
}

// Unsuitable pictures are turned away before the file is created. From opening onwards every
// failure goes through `fail`, which leaves no partial file behind.
Outcome WriteTiff(const std::string& path, const RasterOut& picture, std::string& reason)
{
    std::uint16_t samples = 0, photometric = 0;
    switch (picture.model) {
    case ColorModel::Gray: samples = 1, photometric = PHOTOMETRIC_MINISBLACK; break;
    case ColorModel::RGB: samples = 3, photometric = PHOTOMETRIC_RGB; break;
    case ColorModel::CMYK: samples = 4, photometric = PHOTOMETRIC_SEPARATED; break;
    default: return Outcome::NotSuitable;
    }
    // Width and height are stored as 32-bit tags and are cast to that size below.
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || picture.width > 0xffffffffll ||
        picture.height > 0xffffffffll)
        return Outcome::NotSuitable;

    std::string errors;
    TiffHandle tif = Open(path, errors, "w");
    // The file is closed before it is removed, since some platforms refuse to delete an open file,
    // and `errors` is read last so that a message from closing still counts.
    auto fail = [&](const char* what) {
        tif.reset();
        std::remove(path.c_str());
        reason = errors.empty() ? std::string(what) : errors;
        return Outcome::Failed;
    };
    if (!tif)
        return fail("Cannot create the file");
    TIFF* t = tif.get();
    const std::uint32_t w = std::uint32_t(picture.width), h = std::uint32_t(picture.height);
    // An RGB row of 1000 pixels has 3000 bytes, so a strip takes 1048576 / 3000 = 349 rows. A row
    // longer than a megabyte would give 0, which is raised to 1.
    const std::size_t rowBytes = std::size_t(w) * samples;
    // Strips of about a megabyte.
    const std::uint32_t rowsPerStrip =
        std::uint32_t(std::min<std::size_t>(h, std::max<std::size_t>(1, (std::size_t(1) << 20) / rowBytes)));
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, h) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) && TIFFSetField(t, TIFFTAG_PAGENUMBER, 0, 1);
    if (ok && photometric == PHOTOMETRIC_SEPARATED)
        ok = TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    // A zero in either direction means there is no resolution to store, and all three tags are
    // left out.
    if (ok && picture.xResolution != 0 && picture.yResolution != 0) {
        const std::uint16_t unit = picture.units == ResolutionUnits::PerInch        ? RESUNIT_INCH
                                   : picture.units == ResolutionUnits::PerCentimetre ? RESUNIT_CENTIMETER
                                                                                      : RESUNIT_NONE;
        ok = TIFFSetField(t, TIFFTAG_XRESOLUTION, float(picture.xResolution)) &&
             TIFFSetField(t, TIFFTAG_YRESOLUTION, float(picture.yResolution)) &&
             TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    if (ok && !picture.icc.empty())
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(picture.icc.size()), picture.icc.data());
    if (ok && !picture.documentName.empty())
        ok = TIFFSetField(t, TIFFTAG_DOCUMENTNAME, picture.documentName.c_str());
    if (!ok)
        return fail("Cannot write the file's tags");
    const std::uint32_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
    for (std::uint32_t s = 0; s < strips; ++s) {
        // The last strip takes only the rows that remain, as in ReadTiff.
        const std::size_t first = std::size_t(s) * rowsPerStrip, rows = std::min<std::size_t>(rowsPerStrip, h - first);
        const tmsize_t bytes = tmsize_t(rows * rowBytes);
        // Uncompressed: the rows are the strip's bytes (libtiff only reads them).
        void* data = const_cast<unsigned char*>(picture.pixels + first * rowBytes);
        // Raw strips bypass the codec, which fits only because the compression tag says none.
        // Samples of 8 bits have no byte order to convert.
        if (TIFFWriteRawStrip(t, s, data, bytes) != bytes)
            return fail("Write error in the image data");
    }
    // The directory comes after the strips because it records their offsets and sizes.
    if (!TIFFWriteDirectory(t))
        return fail("Cannot write the file's directory");
    // Closing flushes what is left; a failure there is reported too.
    if (TIFFFlush(t) != 1)
        return fail("Write error");
    tif.reset();
    return Outcome::Done;
}

} // namespace Direct
} // namespace Image
} // namespace Velbrook
