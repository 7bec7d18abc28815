#include "image/pixels.h"

#include "image/image_error.h"

#include <boost/format.hpp>

#include <atomic>
#include <cstring>

namespace Velbrook {
namespace Image {

namespace {
std::atomic<std::uint64_t> g_maxPixels{std::uint64_t(16 * 1440) * std::uint64_t(20 * 1440)};
}

std::uint64_t GetMaxImagePixels() { return g_maxPixels.load(); }
void SetMaxImagePixels(std::uint64_t pixels) { g_maxPixels.store(pixels); }

void CheckImageSize(std::int64_t width, std::int64_t height)
{
    if (width < 0 || height < 0 || (width > 0 && std::uint64_t(height) > GetMaxImagePixels() / std::uint64_t(width)))
        throw ImageError(ImageError::kConversion,
                         (boost::format("Image too large: %1% x %2% pixels") % width % height).str());
}

int PixelWidth(const PixelImage& image)
{
    return std::visit([](const auto& img) { return int(img.width()); }, image);
}

int PixelHeight(const PixelImage& image)
{
    return std::visit([](const auto& img) { return int(img.height()); }, image);
}

std::size_t BytesPerPixel(const PixelImage& image)
{
    static const std::size_t bytes[] = {16, 1, 3, 4};
    return bytes[image.index()];
}

int ChannelCount(const PixelImage& image)
{
    static const int channels[] = {4, 1, 3, 4};
    return channels[image.index()];
}

std::size_t RowBytes(const PixelImage& image)
{
    return std::size_t(PixelWidth(image)) * BytesPerPixel(image);
}

unsigned char* PixelData(PixelImage& image)
{
    return std::visit([](auto& img) { return RawData(img); }, image);
}

const unsigned char* PixelData(const PixelImage& image)
{
    return std::visit([](const auto& img) { return RawData(img); }, image);
}

bool IsEmpty(const PixelImage& image) { return PixelWidth(image) == 0 || PixelHeight(image) == 0; }

template <class Img> Img MakeImage(std::int64_t width, std::int64_t height)
{
    CheckImageSize(width, height);
    if (width == 0 || height == 0)
        return Img();
    Img image(width, height, 0);
    std::memset(RawData(image), 0, std::size_t(width) * std::size_t(height) * sizeof(typename Img::value_type));
    return image;
}

template Cmyk32Image MakeImage<Cmyk32Image>(std::int64_t, std::int64_t);
template Gray8Image MakeImage<Gray8Image>(std::int64_t, std::int64_t);
template Rgb8Image MakeImage<Rgb8Image>(std::int64_t, std::int64_t);
template Cmyk8Image MakeImage<Cmyk8Image>(std::int64_t, std::int64_t);

void Allocate(PixelImage& image, PixelType type, std::int64_t width, std::int64_t height)
{
    switch (type) {
    case kCmyk32: image = MakeImage<Cmyk32Image>(width, height); break;
    case kGray8: image = MakeImage<Gray8Image>(width, height); break;
    case kRgb8: image = MakeImage<Rgb8Image>(width, height); break;
    case kCmyk8: image = MakeImage<Cmyk8Image>(width, height); break;
    }
}

} // namespace Image
} // namespace Velbrook
