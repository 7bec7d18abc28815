// PNG bytes put together chunk by chunk with zlib at test (or benchmark)
// time, for files no PNG writer would make: texts by the hundred, data that
// inflate far beyond their header, lying lengths and checksums.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace MadePng {

inline const std::string& Signature()
{
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    return signature;
}

inline std::string BigEndian(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A chunk with its length and CRC.
inline std::string Chunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    const auto crc = crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return BigEndian(std::uint32_t(data.size())) + body + BigEndian(std::uint32_t(crc));
}

// The IHDR chunk (colour type 2: RGB).
inline std::string Header(std::uint32_t w, std::uint32_t h, int depth = 8, int colorType = 2, int interlace = 0)
{
    return Chunk("IHDR", BigEndian(w) + BigEndian(h) + char(depth) + char(colorType) + '\0' + '\0' + char(interlace));
}

// A zlib stream of the bytes (best compression); empty when zlib fails.
inline std::string Deflated(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 9) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

// A zlib stream of the bytes in stored blocks (no compression): as many
// bytes as the data and a few; empty when zlib fails.
inline std::string Stored(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 0) != Z_OK)
        return std::string();
    out.resize(size);
    return out;
}

// A zlib stream of `mib` MiB of zero bytes in about 1 KiB a MiB, made at
// once: one deflated MiB ending in a full flush (so every MiB deflates
// alike) repeated, the stream's end and the checksum of the whole.
inline std::string DeflatedZeros(int mib)
{
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    const std::string zeros(1 << 20, '\0');
    std::string block(compressBound(uLong(zeros.size())), '\0'), end(16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(&block[0]);
    z.avail_out = uInt(block.size());
    const bool flushed = deflate(&z, Z_FULL_FLUSH) == Z_OK;
    block.resize(block.size() - z.avail_out);
    z.next_out = reinterpret_cast<Bytef*>(&end[0]);
    z.avail_out = uInt(end.size());
    const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END;
    end.resize(end.size() - z.avail_out);
    deflateEnd(&z);
    if (!flushed || !ended)
        return std::string();
    const uLong one = adler32(adler32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                              uInt(zeros.size()));
    uLong adler = adler32(0L, nullptr, 0);
    std::string stream = "\x78\xda";
    for (int i = 0; i < mib; ++i) {
        stream += block;
        adler = adler32_combine(adler, one, z_off_t(zeros.size()));
    }
    return stream + end + BigEndian(std::uint32_t(adler));
}

// The rows of a w x h RGB image: filter byte 0 and a pattern.
inline std::string Rows(int w, int h)
{
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w * 3; ++x)
            raw += char((x * 7 + y * 13) & 0xff);
    }
    return raw;
}

// The rows of a w x h image of `bytesPerPixel` bytes a pixel: filter byte
// 0 and a pattern.
inline std::string RowsOf(int w, int h, int bytesPerPixel)
{
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w * bytesPerPixel; ++x)
            raw += char((x * 7 + y * 13) & 0xff);
    }
    return raw;
}

// A w x h RGB PNG with the chunks `before` its data and `after` them.
inline std::string Png(std::uint32_t w, std::uint32_t h, const std::string& before = "",
                       const std::string& after = "")
{
    return Signature() + Header(w, h) + before + Chunk("IDAT", Deflated(Rows(int(w), int(h)))) + after +
           Chunk("IEND", "");
}

// A PNG of a w x h header whose one IDAT chunk holds `data`.
inline std::string WithData(std::uint32_t w, std::uint32_t h, const std::string& data)
{
    return Signature() + Header(w, h) + Chunk("IDAT", data) + Chunk("IEND", "");
}

// A compressed text chunk of 1 MiB of zeros (about 1 KiB).
inline std::string CompressedText() { return Chunk("zTXt", std::string("Comment\0\0", 9) + DeflatedZeros(1)); }

} // namespace MadePng
