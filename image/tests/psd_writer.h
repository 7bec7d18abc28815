// Writes small Photoshop files for the tests: the merged image of given
// planar channels, raw or PackBits, 8 or 16 bits, with optional profile,
// resolution, version information and a layer count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ImageTest {

struct PsdSpec {
    int version = 1;
    int mode = 3; // 1 grey, 3 RGB, 4 CMYK
    int depth = 8;
    std::uint32_t width = 0, height = 0;
    // Planar channel data as stored in the file: each channel's rows of
    // width x depth / 8 bytes.
    std::vector<std::vector<unsigned char>> channels;
    bool rle = false;
    std::string icc;            // resource 1039 when not empty
    double resolution = 0;      // resource 1005 (pixels per inch) when > 0
    int resolutionUnit = 1;     // its display unit: 1 inch, 2 centimetre
    int realMergedData = -1;    // resource 1057 when 0 or 1
    int layerCount = 0;         // a layer section saying this many layers
    bool withImageData = true;
};

inline void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// PackBits: runs of three or more equal bytes as repeats, the rest literal.
inline std::string PackBits(const unsigned char* data, std::size_t n)
{
    std::string out;
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<char>(1 - int(run)));
            out.push_back(static_cast<char>(data[i]));
            i += run;
            continue;
        }
        std::size_t start = i, count = 0;
        while (i < n && count < 128) {
            if (i + 2 < n && data[i] == data[i + 1] && data[i] == data[i + 2])
                break;
            ++i, ++count;
        }
        out.push_back(static_cast<char>(count - 1));
        out.append(reinterpret_cast<const char*>(data + start), count);
    }
    return out;
}

inline void Resource(std::string& out, int id, const std::string& data)
{
    out += "8BIM";
    Put(out, std::uint64_t(id), 2);
    Put(out, 0, 2); // empty name, padded to even
    Put(out, data.size(), 4);
    out += data;
    if (data.size() % 2)
        out.push_back(0);
}

inline std::string MakePsd(const PsdSpec& s)
{
    std::string out = "8BPS";
    Put(out, std::uint64_t(s.version), 2);
    Put(out, 0, 6);
    Put(out, s.channels.size(), 2);
    Put(out, s.height, 4);
    Put(out, s.width, 4);
    Put(out, std::uint64_t(s.depth), 2);
    Put(out, std::uint64_t(s.mode), 2);
    Put(out, 0, 4); // colour mode data

    std::string resources;
    if (!s.icc.empty())
        Resource(resources, 1039, s.icc);
    if (s.resolution > 0) {
        std::string r;
        Put(r, std::uint64_t(s.resolution * 65536), 4);
        Put(r, std::uint64_t(s.resolutionUnit), 2);
        Put(r, 2, 2);
        Put(r, std::uint64_t(s.resolution * 65536), 4);
        Put(r, std::uint64_t(s.resolutionUnit), 2);
        Put(r, 2, 2);
        Resource(resources, 1005, r);
    }
    if (s.realMergedData >= 0) {
        std::string v;
        Put(v, 1, 4);
        v.push_back(static_cast<char>(s.realMergedData));
        Put(v, 0, 4); // writer name (empty)
        Put(v, 0, 4); // reader name (empty)
        Put(v, 1, 4);
        Resource(resources, 1057, v);
    }
    Put(out, resources.size(), 4);
    out += resources;

    const int lengthBytes = s.version == 1 ? 4 : 8;
    if (s.layerCount) {
        std::string layers;
        Put(layers, 2, lengthBytes); // layer info: just the count
        Put(layers, std::uint64_t(std::uint16_t(s.layerCount)), 2);
        Put(out, layers.size(), lengthBytes);
        out += layers;
    } else {
        Put(out, 0, lengthBytes);
    }
    if (!s.withImageData)
        return out;

    const std::size_t rowBytes = std::size_t(s.width) * std::size_t(s.depth / 8);
    Put(out, s.rle ? 1 : 0, 2);
    if (!s.rle) {
        for (const auto& channel : s.channels)
            out.append(reinterpret_cast<const char*>(channel.data()), channel.size());
        return out;
    }
    std::string counts, data;
    for (const auto& channel : s.channels) {
        for (std::uint32_t y = 0; y < s.height; ++y) {
            std::string packed = PackBits(channel.data() + y * rowBytes, rowBytes);
            Put(counts, packed.size(), s.version == 1 ? 2 : 4);
            data += packed;
        }
    }
    return out + counts + data;
}

} // namespace ImageTest
