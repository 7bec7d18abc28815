// The pixel images of an image part.
//
// A part's pixels are one of four interleaved, contiguous, row-major image
// types (no row padding).  The variant index order is fixed: conversions and
// screening rely on it.
//
//   index 0  cmyk32  C, M, Y, K as unsigned 32-bit      16 bytes a pixel
//   index 1  gray8   grey (0 black, 255 white)            1 byte
//   index 2  rgb8    R, G, B                              3 bytes
//   index 3  cmyk8   C, M, Y, K                           4 bytes
//
// An empty variant holds index 0 with a 0 x 0 image; index 0 therefore also
// means "no pixel type chosen".  Every image made through the helpers here
// starts zero-filled.
//
// Pixel memory comes from malloc and goes back with free (PixelAllocator),
// so that an image can also take over a block of pixels that another
// library allocated with malloc (AdoptPixels) instead of copying it.
#pragma once

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace Velbrook {
namespace Image {

namespace gil = boost::gil;

namespace detail {
// malloc of `bytes` (std::bad_alloc when it fails), or the block handed to
// AdoptPixels on this thread, once.
void* AllocatePixelBytes(std::size_t bytes);
void FreePixelBytes(void* block) noexcept;
} // namespace detail

// The allocator of the part images: malloc and free.  Stateless; every
// instance frees what any other allocated.
template <class T> struct PixelAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;
    template <class U> struct rebind {
        using other = PixelAllocator<U>;
    };
    PixelAllocator() noexcept = default;
    template <class U> PixelAllocator(const PixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(detail::AllocatePixelBytes(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { detail::FreePixelBytes(p); }
    template <class U> bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const PixelAllocator<U>&) const noexcept { return false; }
};

using Cmyk32Image = gil::image<gil::cmyk32_pixel_t, false, PixelAllocator<unsigned char>>;
using Gray8Image = gil::image<gil::gray8_pixel_t, false, PixelAllocator<unsigned char>>;
using Rgb8Image = gil::image<gil::rgb8_pixel_t, false, PixelAllocator<unsigned char>>;
using Cmyk8Image = gil::image<gil::cmyk8_pixel_t, false, PixelAllocator<unsigned char>>;

using PixelImage = std::variant<Cmyk32Image, Gray8Image, Rgb8Image, Cmyk8Image>;

enum PixelType : int {
    kCmyk32 = 0,
    kGray8 = 1,
    kRgb8 = 2,
    kCmyk8 = 3,
};

// Largest number of pixels (width x height) a reader or operation may
// allocate for one image; larger requests fail with an ImageError before any
// allocation.  The default, 663,552,000, holds a 16 x 20 inch design at 1440
// dots per inch.  Settable process-wide (tests lower it).
std::uint64_t GetMaxImagePixels();
void SetMaxImagePixels(std::uint64_t pixels);
// Throws ImageError (-1) "Image too large: %1% x %2% pixels" when width or
// height is negative or their product exceeds the limit.
void CheckImageSize(std::int64_t width, std::int64_t height);

// Sizes and raw access.  The data pointer addresses the first byte of the
// first row; rows follow each other without padding.
int PixelWidth(const PixelImage& image);
int PixelHeight(const PixelImage& image);
std::size_t BytesPerPixel(const PixelImage& image); // by type (16, 1, 3, 4)
int ChannelCount(const PixelImage& image);          // 4, 1, 3, 4
std::size_t RowBytes(const PixelImage& image);
unsigned char* PixelData(PixelImage& image);        // null for a 0 x 0 image
const unsigned char* PixelData(const PixelImage& image);
bool IsEmpty(const PixelImage& image); // 0 x 0

// Raw access to one image type.
template <class Img> unsigned char* RawData(Img& image)
{
    if (image.width() == 0 || image.height() == 0)
        return nullptr;
    return reinterpret_cast<unsigned char*>(&gil::view(image)(0, 0));
}
template <class Img> const unsigned char* RawData(const Img& image)
{
    if (image.width() == 0 || image.height() == 0)
        return nullptr;
    return reinterpret_cast<const unsigned char*>(&gil::const_view(image)(0, 0));
}

// A zero-filled image of that type and size (checked against the limit).
// Large images get fresh pages from the system, which read as zeros: no
// byte is written until the caller writes its pixels.
template <class Img> Img MakeImage(std::int64_t width, std::int64_t height);

// An image of `width` x `height` that owns `block` (allocated with malloc,
// at least width x height pixels, rows without padding) and frees it, with
// the pixels as they are in the block: nothing is copied or cleared.  The
// block is freed when this throws.
template <class Img> Img AdoptPixels(unsigned char* block, std::int64_t width, std::int64_t height);

// Replaces `image` by a zero-filled image of the given type and size.
void Allocate(PixelImage& image, PixelType type, std::int64_t width, std::int64_t height);

} // namespace Image
} // namespace Velbrook
