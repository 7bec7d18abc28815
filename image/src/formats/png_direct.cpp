// PNG files of up to 8 bits a sample read through libpng straight into the
// pixel layout of the image model: grey of 1 to 8 bits (expanded to 8) and
// RGB, either with or without an alpha channel.  A 1-bit
// page of 23000 x 28000 pixels then takes its 644 MB of grey samples and
// nothing more, where GraphicsMagick's 16-bit pixel cache took 5 GB.
// Sixteen-bit files, palettes and transparent colours (tRNS chunks, whose
// grey images GraphicsMagick turns into RGB) go to GraphicsMagick.

#include "direct_raster.h"

#include "image/image_error.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace Velbrook {
namespace Image {
namespace Direct {

namespace {

// Everything libpng's error jumps may cross is plain data: the functions
// that call setjmp hold no C++ objects with destructors.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    char message[256] = {0};

    ~PngState()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

void OnError(png_structp png, png_const_charp text)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state && !state->message[0])
        std::snprintf(state->message, sizeof state->message, "%s", text ? text : "PNG error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Header fields after the transformations below.
struct Header {
    png_uint_32 width, height;
    int depth, colorType, interlace;
    bool transparentColor;
    png_uint_32 xRes, yRes;
    int resUnit;
    bool hasPhys;
    bool hasSrgb;
    png_bytep profile;
    png_uint_32 profileSize;
    int channels; // after the transformations, alpha included
    int passes;
};

bool ReadHeader(PngState& s, Header& h)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_init_io(s.png, s.file);
    png_set_user_limits(s.png, 0x7fffffffL, 0x7fffffffL);
    png_read_info(s.png, s.info);
    png_get_IHDR(s.png, s.info, &h.width, &h.height, &h.depth, &h.colorType, &h.interlace, nullptr, nullptr);
    h.transparentColor = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
    h.hasPhys = png_get_pHYs(s.png, s.info, &h.xRes, &h.yRes, &h.resUnit) != 0;
    int intent = 0;
    h.hasSrgb = png_get_sRGB(s.png, s.info, &intent) != 0;
    png_charp name = nullptr;
    int compression = 0;
    h.profile = nullptr;
    h.profileSize = 0;
    png_get_iCCP(s.png, s.info, &name, &compression, &h.profile, &h.profileSize);
    return true;
}

bool SetTransforms(PngState& s, Header& h)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    if (h.colorType == PNG_COLOR_TYPE_GRAY && h.depth < 8)
        png_set_expand_gray_1_2_4_to_8(s.png);
    h.passes = png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    h.channels = png_get_channels(s.png, s.info);
    return true;
}

// Where decoded rows go: straight into the colour rows, or through one row
// buffer that is split into colour and alpha.
struct RowSink {
    unsigned char* color;     // rows of width x colorChannels
    unsigned char* alpha;     // rows of width, or null
    unsigned char* buffer;    // one decoded row when splitting, else null
    png_uint_32 width;
    int colorChannels;
};

// Rows first..end-1 of every pass.
bool ReadRows(PngState& s, const RowSink& sink, int passes, png_uint_32 first, png_uint_32 end)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    const std::size_t colorRow = std::size_t(sink.width) * std::size_t(sink.colorChannels);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = first; y < end; ++y) {
            unsigned char* colorAt = sink.color + std::size_t(y) * colorRow;
            if (!sink.buffer) {
                png_read_row(s.png, colorAt, nullptr);
                continue;
            }
            png_read_row(s.png, sink.buffer, nullptr);
            const unsigned char* in = sink.buffer;
            const int step = sink.colorChannels + 1;
            unsigned char* alphaAt = sink.alpha ? sink.alpha + std::size_t(y) * sink.width : nullptr;
            for (png_uint_32 x = 0; x < sink.width; ++x, in += step) {
                std::memcpy(colorAt + std::size_t(x) * std::size_t(sink.colorChannels), in,
                            std::size_t(sink.colorChannels));
                if (alphaAt)
                    alphaAt[x] = in[sink.colorChannels];
            }
        }
    }
    return true;
}

} // namespace

Outcome ReadPng(const std::string& path, RasterInfo& info, PixelImage* color, Gray8Image* alpha,
                std::string& reason)
{
    PngState s;
    s.file = std::fopen(path.c_str(), "rb");
    if (!s.file)
        return Outcome::NotSuitable;
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, s.file) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        return Outcome::NotSuitable;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, &OnError, &OnWarning);
    if (!s.png)
        return Outcome::NotSuitable;
    s.info = png_create_info_struct(s.png);
    if (!s.info)
        return Outcome::NotSuitable;
    png_set_sig_bytes(s.png, 8);

    Header h{};
    if (!ReadHeader(s, h))
        return Outcome::NotSuitable; // GraphicsMagick reports a bad header in its words
    const bool grey = h.colorType == PNG_COLOR_TYPE_GRAY || h.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const bool rgb = h.colorType == PNG_COLOR_TYPE_RGB || h.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
    if (h.depth > 8 || !(grey || rgb) || h.transparentColor)
        return Outcome::NotSuitable;
    const bool hasAlpha = (h.colorType & PNG_COLOR_MASK_ALPHA) != 0;

    info.width = h.width;
    info.height = h.height;
    info.model = grey ? ColorModel::Gray : ColorModel::RGB;
    info.alpha = hasAlpha;
    if (h.hasPhys) {
        if (h.resUnit == PNG_RESOLUTION_METER) {
            info.units = ResolutionUnits::PerCentimetre;
            info.xResolution = double(h.xRes) / 100.0;
            info.yResolution = double(h.yRes) / 100.0;
        } else {
            info.units = ResolutionUnits::Undefined;
            info.xResolution = double(h.xRes);
            info.yResolution = double(h.yRes);
        }
    }
    if (h.profile && h.profileSize > 0)
        info.icc.assign(h.profile, h.profile + h.profileSize);
    info.renderingIntent = h.hasSrgb;
    CheckImageSize(info.width, info.height);
    if (!color)
        return Outcome::Done;

    if (!SetTransforms(s, h) || h.channels != (grey ? 1 : 3) + (hasAlpha ? 1 : 0)) {
        reason = s.message[0] ? s.message : "Unsupported PNG layout";
        return Outcome::Failed;
    }
    const int colorChannels = grey ? 1 : 3;
    const std::size_t rowBytes = std::size_t(h.width) * std::size_t(h.channels);
    std::vector<unsigned char> buffer;
    if (hasAlpha || h.passes == 1)
        buffer.resize(rowBytes);

    // A plain file's first row is decoded before the image is allocated, so
    // that a header without data fails at once.
    png_uint_32 firstRow = 0;
    if (h.passes == 1) {
        RowSink probe{buffer.data(), nullptr, nullptr, h.width, h.channels};
        if (!ReadRows(s, probe, 1, 0, 1)) {
            reason = s.message[0] ? s.message : "Read error in the image data";
            return Outcome::Failed;
        }
        firstRow = 1;
    }
    Allocate(*color, grey ? kGray8 : kRgb8, info.width, info.height);
    unsigned char* out = PixelData(*color);
    unsigned char* alphaOut = nullptr;
    if (hasAlpha && alpha) {
        *alpha = MakeImage<Gray8Image>(info.width, info.height);
        alphaOut = RawData(*alpha);
    }
    if (hasAlpha && h.passes > 1) {
        // Interlaced with alpha: whole decoded rows are needed between
        // passes; decode into one buffer and split at the end.
        std::vector<unsigned char> whole(rowBytes * std::size_t(h.height));
        RowSink sink{whole.data(), nullptr, nullptr, h.width, h.channels};
        if (!ReadRows(s, sink, h.passes, 0, h.height)) {
            reason = s.message[0] ? s.message : "Read error in the image data";
            return Outcome::Failed;
        }
        const std::size_t count = std::size_t(h.width) * std::size_t(h.height);
        const unsigned char* in = whole.data();
        for (std::size_t i = 0; i < count; ++i, in += h.channels) {
            std::memcpy(out + i * std::size_t(colorChannels), in, std::size_t(colorChannels));
            if (alphaOut)
                alphaOut[i] = in[colorChannels];
        }
        return Outcome::Done;
    }
    RowSink sink{out, alphaOut, hasAlpha ? buffer.data() : nullptr, h.width, colorChannels};
    if (firstRow == 1) {
        // The probed row into place.
        if (hasAlpha) {
            const unsigned char* in = buffer.data();
            for (png_uint_32 x = 0; x < h.width; ++x, in += h.channels) {
                std::memcpy(out + std::size_t(x) * std::size_t(colorChannels), in, std::size_t(colorChannels));
                if (alphaOut)
                    alphaOut[x] = in[colorChannels];
            }
        } else {
            std::memcpy(out, buffer.data(), rowBytes);
        }
    }
    if (!ReadRows(s, sink, h.passes, firstRow, h.height)) {
        reason = s.message[0] ? s.message : "Read error in the image data";
        return Outcome::Failed;
    }
    return Outcome::Done;
}

} // namespace Direct
} // namespace Image
} // namespace Velbrook
