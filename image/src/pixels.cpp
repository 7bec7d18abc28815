/*
 * Allocates pixel buffers for the image types held by PixelImage and answers questions about their
 * layout. MakeImage checks the size, gets a zeroed block and hands it to AdoptPixels, which passes
 * it through a thread-local pointer to AllocatePixelBytes, so that the image's own constructor
 * takes it over. The image later releases it through FreePixelBytes, so an adopted block has to
 * come from the malloc family.
 */
#include "image/pixels.h"

#include "image/image_error.h"

#include <boost/format.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {
// The default is 23040 x 28800, or 663552000 pixels. It is atomic because one thread may change
// the limit while others check against it.
std::atomic<std::uint64_t> g_maxPixels{std::uint64_t(16 * 1440) * std::uint64_t(20 * 1440)};

// The block that the next pixel allocation of this thread takes over.
thread_local unsigned char* t_adopted = nullptr;
} // namespace

namespace detail {

// Returns the adopted block if one is waiting, without looking at bytes; the caller that planted
// it answers for its size.
void* AllocatePixelBytes(std::size_t bytes)
{
    if (unsigned char* block = t_adopted) {
        // Cleared at once so that a block goes to one image; a second owner would free it again.
        t_adopted = nullptr;
        return block;
    }
    // malloc(0) may return null, which would look like a failure.
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void FreePixelBytes(void* block) noexcept { std::free(block); }

} // namespace detail

std::uint64_t GetMaxImagePixels() { return g_maxPixels.load(); }
void SetMaxImagePixels(std::uint64_t pixels) { g_maxPixels.store(pixels); }

void CheckImageSize(std::int64_t width, std::int64_t height)
{
    // Divides the limit instead of multiplying the sides, which could overflow. At the default
    // limit a width of 23040 allows 28800 rows. A zero width skips the division and passes with
    // any height that is not negative.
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
    // Indexed by the variant's alternative, so the order must follow PixelImage: 32-bit CMYK,
    // grey, RGB, 8-bit CMYK. The first holds four channels of four bytes.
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

// Takes ownership of the block in every case: it ends up in the returned image or is freed, also
// when an exception leaves. The block must hold width * height pixels with no padding between
// rows.
template <class Img> Img AdoptPixels(unsigned char* block, std::int64_t width, std::int64_t height)
{
    using View = typename Img::view_t;
    if (width <= 0 || height <= 0) {
        std::free(block);
        return Img();
    }
    const std::size_t rowBytes = std::size_t(width) * sizeof(typename Img::value_type);
    // The image is made one row high on the block (its constructor clears
    // the pixels it makes, so the first row is kept aside), then its view
    // is widened to the whole block.  It frees the block as it would its
    // own allocation.
    std::vector<unsigned char> firstRow;
    try {
        // Can throw for lack of memory, and no image owns the block yet, so the handler frees it.
        firstRow.assign(block, block + rowBytes);
    } catch (...) {
        std::free(block);
        throw;
    }
    // Planted directly before the constructor, whose allocation on this thread picks it up.
    t_adopted = block;
    Img image(width, 1, 0);
    if (t_adopted) { // the constructor took no memory: cannot happen for a row of pixels
        t_adopted = nullptr;
        std::free(block);
        throw std::bad_alloc();
    }
    std::memcpy(block, firstRow.data(), rowBytes);
    // Freeing needs just the block's address, so it does not matter that the image was built for a
    // single row.
    image._view = View(typename View::point_t(width, height),
                       typename View::locator(typename View::x_iterator(reinterpret_cast<typename Img::value_type*>(block)),
                                              std::ptrdiff_t(rowBytes)));
    return image;
}

template <class Img> Img MakeImage(std::int64_t width, std::int64_t height)
{
    // Done before the multiplication below, which relies on sides that are not negative and within
    // the limit.
    CheckImageSize(width, height);
    if (width == 0 || height == 0)
        return Img();
    // calloc: fresh pages from the system are not cleared a second time.
    void* block = std::calloc(std::size_t(width) * std::size_t(height), sizeof(typename Img::value_type));
    if (!block)
        throw std::bad_alloc();
    return AdoptPixels<Img>(static_cast<unsigned char*>(block), width, height);
}

// The template bodies are visible in this source file alone, so each pixel type needs an
// instantiation here to link elsewhere.
#define VELBROOK_PIXEL_IMAGE(Img)                                                                                      \
    template Img MakeImage<Img>(std::int64_t, std::int64_t);                                                          \
    template Img AdoptPixels<Img>(unsigned char*, std::int64_t, std::int64_t);
VELBROOK_PIXEL_IMAGE(Cmyk32Image)
VELBROOK_PIXEL_IMAGE(Gray8Image)
VELBROOK_PIXEL_IMAGE(Rgb8Image)
VELBROOK_PIXEL_IMAGE(Cmyk8Image)
#undef VELBROOK_PIXEL_IMAGE

void Allocate(PixelImage& image, PixelType type, std::int64_t width, std::int64_t height)
{
    // The new image is complete before the assignment, so a failed allocation leaves the old
    // pixels in place. A value outside the four types changes nothing.
    switch (type) {
    case kCmyk32: image = MakeImage<Cmyk32Image>(width, height); break;
    case kGray8: image = MakeImage<Gray8Image>(width, height); break;
    case kRgb8: image = MakeImage<Rgb8Image>(width, height); break;
    case kCmyk8: image = MakeImage<Cmyk8Image>(width, height); break;
    }
}

} // namespace Image
} // namespace Velbrook
