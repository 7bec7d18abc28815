#pragma once
// A walk over the chunks of PNG bytes held in memory, before any decoder
// sees them. It bounds what a PNG may cost: the bytes kept, and the work of
// decoding them.
//
// The walk keeps the signature, the chunks that make the pixels (IHDR,
// PLTE, the IDAT chunks, IEND) and the small ancillary chunks of fixed form
// before the data (tRNS, sBIT, pHYs, gAMA, cHRM, sRGB, bKGD, once each), and
// stops at IEND: bytes after it are never looked at, and the other chunks
// (texts, compressed texts, profiles, chunks of other programs) are left
// out unread, so no decoder inflates them. Every kept chunk's CRC is checked. The bytes kept are refused when
// they exceed the most a PNG of the header's size can take
// (MaxPngBytes), and with `inflate` the image data is inflated once into a
// small buffer, stopping as soon as it gives more than the header's rows
// hold (PngDataSize): a decoder fed the kept bytes then inflates no more
// than that. The bytes kept are also refused beyond the most the program
// writes for the largest side taken: an 8-bit RGBA picture of maxSide x
// maxSide pixels, plain (MaxPngBytes of that header).

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velbrook {
namespace Image {

struct PngLimits {
    // Largest width and height taken (1 to 2^24).
    std::uint32_t maxSide = 1;
    // Also inflate the image data and check it gives exactly the bytes of
    // the header's rows (else only the chunks are walked).
    bool inflate = true;
};

struct PngWalk {
    // The kept bytes: a PNG file of its own.
    std::string png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The bytes the image data were inflated to (0 when not inflated).
    std::uint64_t inflated = 0;
    // Why the bytes were refused; empty when taken.
    std::string error;
};

// Walks `size` bytes at `data`; true with `out.png` set when they hold a
// PNG within the limits, else false with `out.error` telling why (and
// `out.png` empty).
bool WalkPng(const void* data, std::size_t size, const PngLimits& limits, PngWalk& out);

// The bytes the image data of a PNG header inflate to: every row of every
// pass with its filter byte; 0 for a header no PNG may have (and for sides
// beyond 2^24 pixels).
std::uint64_t PngDataSize(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace);

// The most bytes the walk keeps of a PNG with this header: signature, IHDR,
// the largest PLTE and small ancillary chunks, the image data deflated at worst (zlib's bound
// for any of its settings) in IDAT chunks of at least 1 KiB, and IEND;
// 0 for a header no PNG may have.
std::uint64_t MaxPngBytes(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace);

} // namespace Image
} // namespace Velbrook
