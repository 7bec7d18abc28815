// PNG files of every layout written with libpng, for the image tests.
#pragma once

#include "image/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ImageTest {

// w x h x channels bytes of a repeating pattern.
inline std::vector<unsigned char> Pattern(int w, int h, int channels, int seed)
{
    std::vector<unsigned char> out(std::size_t(w) * h * channels);
    // The result depends on the arguments alone, so a test can build the expected bytes again. The
    // i / 7 term breaks the 256-byte cycle that i * 29 alone would have. With seed 8, byte 10 is
    // 290 + 1 + 8 = 299, kept as 43.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>((i * 29 + i / 7 + std::size_t(seed)) & 0xff);
    return out;
}

struct PngSpec {
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlace = false;
    bool transparent = false; // a tRNS colour
    int physUnit = -1;        // -1 none, else PNG_RESOLUTION_*
    bool srgb = false;
    bool icc = false;
};

inline int PngChannels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1; // palette index
    }
}

// A PNG of w x h pixels of the pattern, of the layout `spec` tells.
inline void WritePng(const std::string& path, int w, int h, const PngSpec& spec)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), spec.depth, spec.colorType,
                 spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; ++i)
            palette[i] = png_color{png_byte(i), png_byte(255 - i), png_byte(i * 7)};
        // The palette has as many entries as the depth can index: 16 at 4 bits, 256 at 8.
        png_set_PLTE(png, info, palette, 1 << spec.depth);
    }
    if (spec.transparent) {
        png_color_16 colour{};
        // A grey value must fit the depth, and 29 doesn't fit in 1, 2 or 4 bits.
        colour.red = 29, colour.green = 58, colour.blue = 87, colour.gray = spec.depth < 8 ? 1 : 29;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (spec.physUnit >= 0)
        png_set_pHYs(png, info, 5905, 3937, spec.physUnit);
    if (spec.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (spec.icc) {
        // Grey images get no profile even when `icc` is set, since the built-in one describes RGB.
        // Palette types count as colour.
        const std::shared_ptr<Velbrook::Image::ICC> profile = spec.colorType & PNG_COLOR_MASK_COLOR ? Velbrook::Image::BuiltinSRGB() : nullptr;
        if (profile)
            png_set_iCCP(png, info, "test", 0, profile->GetData(), png_uint_32(profile->GetSize()));
    }
    // Writes the chunks set so far, so the optional ones must be set before it.
    png_write_info(png, info);
    const int channels = PngChannels(spec.colorType);
    // Rounds up to whole bytes: 5 grey pixels of 1 bit take (5 + 7) / 8 = 1.
    const std::size_t rowBytes = (std::size_t(w) * channels * spec.depth + 7) / 8;
    std::vector<unsigned char> pixels = Pattern(int(rowBytes), h, 1, spec.depth);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        rows[std::size_t(y)] = pixels.data() + std::size_t(y) * rowBytes;
    // Makes all the Adam7 passes itself when interlaced, so it needs every row pointer at once.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

} // namespace ImageTest
