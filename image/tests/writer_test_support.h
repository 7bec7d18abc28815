#pragma once
// Helpers of the writer tests (head-image and printer data): transfer files
// whose white and black arrays differ from the identity, the plane a writer
// must give for a channel, and a folder of three distinct threshold arrays.

#include "image/halftone.h"
#include "image/threshold_arrays.h"

#include "image_test_util.h"
#include "op_fixture.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace WriterTest {

using namespace OpTest;

inline int Identity(int v) { return v; }
inline int Invert(int v) { return 255 - v; }
inline int Half(int v) { return v / 2; }
inline int Raise(int v) { return std::min(255, v + 60); }

// A transfer line whose value for input v is f(v).
inline std::string TransferLine(char letter, const std::function<int(int)>& f)
{
    std::string s = std::string("/") + letter + "transarray [";
    for (int i = 0; i < 256; ++i)
        s += (i ? " " : "") + std::to_string(f(i));
    return s + "] def\n";
}

// The colour file: C, M, Y identity, black inverted, white halved.
inline std::string ColourTransferText()
{
    return TransferLine('C', Identity) + TransferLine('M', Identity) + TransferLine('Y', Identity) +
           TransferLine('V', Invert) + TransferLine('W', Half);
}

// The white file: white raised by 60; the other arrays through `others`.
inline std::string WhiteTransferText(const std::function<int(int)>& others)
{
    return TransferLine('C', others) + TransferLine('M', others) + TransferLine('Y', others) +
           TransferLine('V', others) + TransferLine('W', Raise);
}

// The pixels of a part, through f for every value.
inline std::vector<std::uint8_t> PixelsOf(const Part& part, const std::function<int(int)>& f = Identity)
{
    const PixelImage& px = part.GetPixels();
    const std::size_t n = std::size_t(PixelWidth(px)) * PixelHeight(px) * ChannelCount(px);
    std::vector<std::uint8_t> out(PixelData(px), PixelData(px) + n);
    for (auto& v : out)
        v = std::uint8_t(f(v));
    return out;
}

// Channel `channel` of interleaved 8-bit pixels (`bytes` a pixel, w x h)
// screened whole against `array` at the offsets, 2 bits a dot: the plane a
// writer must give for it.
inline std::string ScreenedPlane(const ThresholdArray& array, const std::vector<std::uint8_t>& pixels, int bytes,
                                 int channel, std::size_t w, std::size_t h, std::size_t ox, std::size_t oy)
{
    PlaneSource src{pixels.data(), std::ptrdiff_t(w) * bytes, bytes, w, h};
    const std::size_t rb = HalftoneRowBytes(w, 2);
    std::string plane(rb * h, '\0');
    DotCounts counts;
    ScreenPlane(array, src, channel, ox, oy, 1, 2,
                PlaneBitmap{reinterpret_cast<std::uint8_t*>(&plane[0]), std::ptrdiff_t(rb), h}, counts);
    return plane;
}

// The same for channel `channel` of a part's pixels through `f`.
inline std::string ScreenedPlane(const ThresholdArray& array, const Part& part, int channel, std::size_t ox,
                                 std::size_t oy, const std::function<int(int)>& f = Identity)
{
    const PixelImage& px = part.GetPixels();
    return ScreenedPlane(array, PixelsOf(part, f), ChannelCount(px), channel, PixelWidth(px), PixelHeight(px), ox, oy);
}

// A data folder with three distinct 6 x 6 threshold arrays.
struct ThreeArrays {
    ThreeArrays()
    {
        for (int a = 0; a < 3; ++a) {
            ThresholdArray t(6, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                    boost::gil::view(t)(x, y)[0] = std::uint8_t(1 + ((x * 41 + y * 23 + a * 97 + x * y * 5) % 254));
            list.push_back(t);
        }
        std::ostringstream text;
        WriteThresholdArrays(text, list);
        dir.Write("halftones.data", text.str());
    }
    std::wstring Path() const { return WidenPath(boost::filesystem::path(dir.File("x")).parent_path().string()); }
    ThresholdList list;
    ImageTest::TempDir dir;
};

} // namespace WriterTest
