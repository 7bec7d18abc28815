// Writing a print job's layers: a head-image file and PJL raster layers,
// against the floor of screening the same planes alone plus writing the same
// number of bytes with write().
//
// bench_headimage_write [width height]: default 8400 x 19200 pixels (14 x 16
// inches at 600 x 1200 dpi), colour cmyk8 with an underbase and a highlight,
// 2 bits a dot.  Files go to $TMPDIR (or /tmp) and are removed.

#include "bench_args.h"
#include "core/paths.h"
#include "image/formats.h"
#include "image/halftone.h"
#include "image/headimage.h"
#include "image/pjl_raster.h"
#include "image/threshold_arrays.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

using namespace Velbrook;
using namespace Velbrook::Image;

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

std::shared_ptr<Part> MakePart(std::int32_t kind, PixelType type, int w, int h, unsigned seed)
{
    auto part = std::make_shared<Part>();
    part->SetKind(kind);
    Allocate(part->GetPixels(), type, w, h);
    const int ch = ChannelCount(part->GetPixels());
    std::uint8_t* data = PixelData(part->GetPixels());
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = data + std::size_t(y) * w * ch;
        for (int x = 0; x < w * ch; ++x)
            row[x] = std::uint8_t(((x / ch) * 255 / w + y * 255 / h) / 2 + (random() & 15));
    }
    part->SetHalftoneDepth(2);
    return part;
}

// Screens every channel of the parts band by band (as the writers do) into
// one band buffer and writes `bytes` bytes with write(): the floor.
double Floor(const std::vector<std::pair<const Part*, int>>& channels, const ThresholdList& list,
             std::size_t bytes, const std::string& path)
{
    const double start = Now();
    const Part& first = *channels[0].first;
    const std::size_t w = first.GetWidth(), h = first.GetHeight(), rowBytes = HalftoneRowBytes(w, 2);
    std::vector<std::uint8_t> band(rowBytes * 64);
    DotCounts counts;
    for (std::size_t y = 0; y < h; y += 64) {
        const std::size_t rows = std::min<std::size_t>(64, h - y);
        for (const auto& c : channels) {
            PlaneSource src = SourceOf(c.first->GetPixels());
            src.data += y * src.rowBytes;
            src.height = rows;
            ScreenPlane(list[0], src, c.second, 0, y, 1, 2, PlaneBitmap{band.data(), std::ptrdiff_t(rowBytes), rows},
                        counts);
        }
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> chunk(1 << 20, 1);
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(chunk.size(), bytes - done);
        if (::write(fd, chunk.data(), n) != ssize_t(n))
            break;
        done += n;
    }
    ::close(fd);
    return Now() - start;
}

} // namespace

const char kUsage[] =
    "usage: bench_headimage_write [width height]\n"
    "Head-image and PJL raster writing of a print job against screening plus write().\n"
    "  width height  size of the layers in pixels at 600 x 1200 dpi (default 8400 19200)\n"
    "Files go to $TMPDIR (or /tmp) and are removed.\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    if (args.Count() == 1)
        args.Fail("give both width and height");
    const int w = int(args.Int(0, 8400, 16, 100000)), h = int(args.Int(1, 19200, 16, 100000));
    RegisterImageFormats();
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp");
    const std::string hif = dir + "/bench_headimage.hif", prn = dir + "/bench_headimage.prn",
                      floorFile = dir + "/bench_headimage.floor";

    ImageAPI doc;
    doc.mDataFolder = WidenPath(Velbrook::GetDataDirectory().string());
    doc.mJobName = "bench";
    doc.mPlatenSize = Dimension(16, 19.6063, Quantity::QUnit(Quantity::Inch));
    doc.mColorResolution = doc.mWhiteResolution = Dimension(600, 1200, Quantity::QUnit::DotsPerInch);
    doc.mColorPasses = doc.mWhitePasses = 8;
    doc.mColorDotSize = doc.mWhiteDotSize = 21;
    auto cls = std::make_shared<Class>(Class::Print);
    auto color = MakePart(Part::Color, kCmyk8, w, h, 1);
    auto under = MakePart(Part::Underbase, kGray8, w, h, 2);
    auto high = MakePart(Part::Highlight, kGray8, w, h, 3);
    cls->SetPart(Part::Color, color, 0);
    cls->SetPart(Part::Underbase, under, 0);
    cls->SetPart(Part::Highlight, high, 0);
    (*cls)["Size"].SetDimension(Dimension(w / 600.0, h / 1200.0, Quantity::QUnit(Quantity::Inch)));
    doc.PushClass(cls);
    std::shared_ptr<const ThresholdList> list;
    try {
        list = GetThresholdList(boost::filesystem::path(doc.mDataFolder));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no halftones.data in the data folder: %s\n", e.what());
        return 1;
    }
    const double docMb = PeakMb();

    Metadata options;
    options["interleavefgwhite"].SetString("false");
    options["linearization_file"].SetString("");
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = Now();
        if (!doc.Save(WidenPath(hif), options, Class::Print, 305)) {
            std::fprintf(stderr, "head-image save failed\n");
            return 1;
        }
        best = std::min(best, Now() - t0);
    }
    const double hifMb = PeakMb();
    const std::size_t hifBytes = boost::filesystem::file_size(hif);

    PelltreeLoader loader;
    double bestPjl = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double t0 = Now();
        std::ofstream out(prn, std::ios::binary | std::ios::trunc);
        const std::int32_t layers[] = {Part::Underbase, Part::Color, Part::Highlight};
        for (int l = 0; l < 3; ++l) {
            Metadata o;
            o["_layer_number"] = l;
            o["_layer_count"] = 3;
            if (!loader.Write(out, "image/x-z7400", doc, o, Class::Print, layers[l])) {
                std::fprintf(stderr, "PJL write failed\n");
                return 1;
            }
        }
        out.close();
        bestPjl = std::min(bestPjl, Now() - t0);
    }
    const double pjlMb = PeakMb();
    const std::size_t prnBytes = boost::filesystem::file_size(prn);

    const std::vector<std::pair<const Part*, int>> channels = {
        {under.get(), 0}, {color.get(), 0}, {color.get(), 1}, {color.get(), 2}, {color.get(), 3}, {high.get(), 0}};
    double floorHif = 1e9, floorPrn = 1e9;
    for (int i = 0; i < 3; ++i) {
        floorHif = std::min(floorHif, Floor(channels, *list, hifBytes, floorFile));
        floorPrn = std::min(floorPrn, Floor(channels, *list, prnBytes, floorFile));
    }
    std::printf("%d x %d pixels, document pixels %.0f MB (peak RSS after building %.0f MB)\n", w, h,
                (double(w) * h * 6) / 1e6, docMb);
    std::printf("head-image: %.3f s for %zu bytes; floor %.3f s; ratio %.2f; peak RSS %.0f MB (+%.0f MB)\n", best,
                hifBytes, floorHif, best / floorHif, hifMb, hifMb - docMb);
    std::printf("PJL raster: %.3f s for %zu bytes; floor %.3f s; ratio %.2f; peak RSS %.0f MB (+%.0f MB)\n", bestPjl,
                prnBytes, floorPrn, bestPjl / floorPrn, pjlMb, pjlMb - hifMb);
    boost::system::error_code ec;
    boost::filesystem::remove(hif, ec);
    boost::filesystem::remove(prn, ec);
    boost::filesystem::remove(floorFile, ec);
    return 0;
}
