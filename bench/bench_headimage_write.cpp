// Writing a print job's layers: a head-image file and PJL raster layers,
// against the floor of screening the same planes band by band and writing
// the same number of bytes with write().
//
// bench_headimage_write [width height [pairs]]: default 8400 x 19200 pixels
// (14 x 16 inches at 600 x 1200 dpi), colour cmyk8 with an underbase and a
// highlight, 2 bits a dot, 5 pairs.  Writer and floor run alternately (the
// first of a pair alternates too), each in a child process forked from the
// one that holds the document, so each side's peak resident size is its
// own (the document's pages included on both sides).  Both sides write a
// new file beside the target in $TMPDIR (or /tmp), sync it and rename it
// into place, so the page cache's write-back is paid inside every timed
// run on both sides alike.  Files are removed at the end.

#include "bench_args.h"
#include "bench_pairs.h"
#include "core/paths.h"
#include "core/replacement_file.h"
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
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Velbrook;
using namespace Velbrook::Image;

namespace {

double PeakMiB()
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

// The floor: screens every channel of the parts band by band (as the
// writers do) into one band bitmap per channel, writes each band as it is
// made, then as many further bytes as make `bytes` in all, into a new file
// beside `path` that is synced and renamed into place, as the writers' files
// are.
bool Floor(const std::vector<std::pair<const Part*, int>>& channels, const ThresholdList& list,
           std::size_t bytes, const std::string& path)
{
    ReplacementFile file(path);
    const int fd = file.ReleaseFd();
    const Part& first = *channels[0].first;
    const std::size_t w = first.GetWidth(), h = first.GetHeight(), rowBytes = HalftoneRowBytes(w, 2);
    std::vector<std::vector<std::uint8_t>> bands(channels.size(), std::vector<std::uint8_t>(rowBytes * 64));
    DotCounts counts;
    std::size_t done = 0;
    bool ok = fd >= 0;
    for (std::size_t y = 0; ok && y < h; y += 64) {
        const std::size_t rows = std::min<std::size_t>(64, h - y);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            PlaneSource src = SourceOf(channels[c].first->GetPixels());
            src.data += y * src.rowBytes;
            src.height = rows;
            ScreenPlane(list[0], src, channels[c].second, 0, y, 1, 2,
                        PlaneBitmap{bands[c].data(), std::ptrdiff_t(rowBytes), rows}, counts);
            const std::size_t n = std::min(rows * rowBytes, bytes - done);
            ok = ok && ::write(fd, bands[c].data(), n) == ssize_t(n);
            done += n;
        }
    }
    std::vector<char> chunk(1 << 20, 0);
    while (ok && done < bytes) {
        const std::size_t n = std::min(chunk.size(), bytes - done);
        ok = ::write(fd, chunk.data(), n) == ssize_t(n);
        done += n;
    }
    if (fd >= 0)
        ::close(fd);
    return file.Commit() && ok;
}

} // namespace

const char kUsage[] =
    "usage: bench_headimage_write [width height [pairs]]\n"
    "Head-image and PJL raster writing of a print job against screening plus write(), alternately.\n"
    "  width height  size of the layers in pixels at 600 x 1200 dpi (default 8400 19200)\n"
    "  pairs         alternating writer/floor pairs per output (default 5, at least 5)\n"
    "Files go to $TMPDIR (or /tmp), are synced on both sides and are removed.\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 3);
    if (args.Count() == 1)
        args.Fail("give both width and height");
    const int w = int(args.Int(0, 8400, 16, 100000)), h = int(args.Int(1, 19200, 16, 100000));
    const int pairs = int(args.Int(2, 5, 5, 1000));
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
    const double docMiB = PeakMiB();

    Metadata options;
    options["interleavefgwhite"].SetString("false");
    options["linearization_file"].SetString("");
    const std::size_t rb = HalftoneRowBytes(std::size_t(w), 2);
    auto writeHif = [&] { return doc.Save(WidenPath(hif), options, Class::Print, 305); };
    auto writePjl = [&] {
        // The same handling of the file as the head-image writer's: a new
        // file beside the target, synced and renamed into place.
        ReplacementFile file(prn);
        ::close(file.ReleaseFd());
        {
            PelltreeLoader loader;
            std::ofstream out(file.Path(), std::ios::binary | std::ios::trunc);
            const std::int32_t layers[] = {Part::Underbase, Part::Color, Part::Highlight};
            for (int l = 0; l < 3; ++l) {
                Metadata o;
                o["_layer_number"] = l;
                o["_layer_count"] = 3;
                if (!loader.Write(out, "image/x-z7400", doc, o, Class::Print, layers[l]))
                    return false;
            }
            out.close();
            if (!out)
                return false;
        }
        return file.Commit();
    };
    // One run of each writer first: the outputs' sizes and a check of the
    // head-image file's length.
    if (!BenchPairs::Timed(writeHif).ok || !BenchPairs::Timed(writePjl).ok) {
        std::fprintf(stderr, "a writer failed\n");
        return 1;
    }
    const std::size_t hifBytes = boost::filesystem::file_size(hif);
    const std::size_t prnBytes = boost::filesystem::file_size(prn);
    const std::size_t hifData = std::size_t(h) * rb * 6 + 3 * kLayerHeaderBlock;
    if (hifBytes <= hifData || hifBytes > hifData + kLayerHeaderBlock) {
        std::fprintf(stderr, "head-image file of %zu bytes, expected %zu and its global header\n", hifBytes, hifData);
        return 1;
    }

    const std::vector<std::pair<const Part*, int>> channels = {
        {under.get(), 0}, {color.get(), 0}, {color.get(), 1}, {color.get(), 2}, {color.get(), 3}, {high.get(), 0}};
    struct Output {
        const char* name;
        std::function<bool()> writer;
        const std::string* path;
        std::size_t bytes;
    };
    const Output outputs[] = {{"head-image", writeHif, &hif, hifBytes}, {"PJL raster", writePjl, &prn, prnBytes}};
    std::printf("%d x %d pixels, document pixels %.0f MB (peak RSS after building %.0f MiB), %d pairs\n", w, h,
                (double(w) * h * 6) / 1e6, docMiB, pairs);
    for (const Output& o : outputs) {
        auto runFloor = [&] { return Floor(channels, *list, o.bytes, floorFile); };
        const std::string name = std::string(o.name) + ", " + std::to_string(o.bytes) + " bytes";
        const bool ok = BenchPairs::Run(
            name.c_str(), "floor", pairs, [&] { return BenchPairs::Timed(o.writer); },
            [&] { return BenchPairs::Timed(runFloor); },
            [&](const BenchPairs::Result&, const BenchPairs::Result&) {
                return boost::filesystem::file_size(*o.path) == o.bytes &&
                       boost::filesystem::file_size(floorFile) == o.bytes;
            });
        if (!ok)
            return 1;
    }
    boost::system::error_code ec;
    boost::filesystem::remove(hif, ec);
    boost::filesystem::remove(prn, ec);
    boost::filesystem::remove(floorFile, ec);
    return 0;
}
