// The pipeline's preparation steps against plain references in the same run:
//   1. AutoCrop (the rows with content of an RGB image with transparency)
//      against a plain byte loop finding the same rows;
//   2. SavePrintFile of a colour layer with underbase and highlight against
//      the head-image writer called directly on the same document and
//      options.
// Each side runs in a child process of its own (so its peak RSS is its
// own), alternating, for the given number of pairs; min / median / max.
//
// bench_pipeline_prep [pairs [crop-dpi [layer-dpi]]]
//   pairs      pairs of runs per comparison (default 5, at least 1)
//   crop-dpi   resolution of the 14 x 18 in auto-crop image (default 600)
//   layer-dpi  resolution of the 14 x 18 in layer's parts: 600, 300, 150
//              or 75 (default 150; they are written at 600 dpi, the head-
//              image writer scaling by 1, 2, 4 or 8)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "bench_args.h"
#include "bench_pairs.h"
#include "core/paths.h"
#include "image/formats.h"
#include "image/image.h"
#include "pipeline/placement.h"
#include "pipeline/print_file_writer.h"
#include "printjob/print_job.h"

using namespace Velbrook;

namespace {

// A side: `work` timed in a forked child, which tells the number it answers.
BenchPairs::Result Side(const std::function<long()>& work)
{
    return BenchPairs::InChild([&] {
        const auto t0 = BenchPairs::Now();
        const long result = work();
        return BenchPairs::Tell({BenchPairs::Since(t0)}, std::to_string(result));
    });
}

const char kUsage[] =
    "usage: bench_pipeline_prep [pairs [crop-dpi [layer-dpi]]]\n"
    "  pairs      alternating pairs of runs per comparison (default 5)\n"
    "  crop-dpi   resolution of the 14 x 18 in auto-crop image (default 600)\n"
    "  layer-dpi  resolution of the 14 x 18 in layer parts, written at 600 dpi: 600, 300,\n"
    "             150 or 75 (default 150; the writer scales by 1, 2, 4 or 8)\n";

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 3);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    const int cropDpi = int(args.Int(1, 600, 10, 2400));
    const int layerDpi = int(args.Int(2, 150, 75, 600));
    if (600 % layerDpi != 0 || ((600 / layerDpi) & (600 / layerDpi - 1)) != 0)
        args.Fail("layer-dpi must be 600, 300, 150 or 75");
    Image::RegisterImageFormats();

    // --- 1. Auto crop -------------------------------------------------------
    {
        const int w = 14 * cropDpi, h = 18 * cropDpi;
        auto doc = std::make_shared<Image::ImageAPI>();
        auto cls = std::make_shared<Image::Class>(Image::Class::Print);
        auto color = std::make_shared<Image::Part>(Image::Part::Color, 3, 8, w, h);
        auto alpha = std::make_shared<Image::Part>(Image::Part::Alpha, 1, 8, w, h);
        std::memset(Image::PixelData(color->GetPixels()), 255, Image::RowBytes(color->GetPixels()) * h);
        unsigned char* a = Image::PixelData(alpha->GetPixels());
        const std::size_t stride = Image::RowBytes(alpha->GetPixels());
        std::memset(a, 0, stride * h);   // every page mapped before the runs
        const int first = h / 10, last = h - h / 8;
        std::mt19937 random(7);
        for (int r = first; r <= last; ++r)
            a[r * stride + random() % w] = 255;   // one visible pixel somewhere in each row
        cls->SetPart(Image::Part::Color, color, 0);
        cls->SetPart(Image::Part::Alpha, alpha, 0);
        doc->PushClass(cls);

        const auto oursRun = [&] {
            RasterView view;
            AutoCrop(nullptr, *doc, view);
            return long(view.firstRow) * 1000000 + view.lastRow;
        };
        const auto refRun = [&] {
            int f = -1, l = -1;
            for (int r = 0; r < h && f < 0; ++r)
                for (int x = 0; x < w; ++x)
                    if (a[r * stride + x]) {
                        f = r;
                        break;
                    }
            for (int r = h - 1; r >= 0 && l < 0; --r)
                for (int x = 0; x < w; ++x)
                    if (a[r * stride + x]) {
                        l = r;
                        break;
                    }
            return long(f) * 1000000 + l;
        };
        char name[128];
        std::snprintf(name, sizeof name, "AutoCrop, 14 x 18 in RGB with transparency at %d dpi (%d x %d)", cropDpi, w,
                      h);
        const std::string rows = std::to_string(long(first) * 1000000 + last);
        if (!BenchPairs::Run(name, "byte loop", pairs, [&] { return Side(oursRun); }, [&] { return Side(refRun); },
                             [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
                                 return a.sample == rows && b.sample == rows;
                             }))
            return 1;
    }

    // --- 2. Layer file --------------------------------------------------------
    {
        const int w = 14 * layerDpi, h = 18 * layerDpi;
        const Quantity::QUnit dpi = Quantity::QUnit::DotsPerInch;
        const boost::filesystem::path tmp = boost::filesystem::temp_directory_path();
        const std::string oursPath = (tmp / "bench_pipeline_prep_ours.qvp").string();
        const std::string refPath = (tmp / "bench_pipeline_prep_ref.qvp").string();
        auto doc = std::make_shared<Image::ImageAPI>();
        doc->mDataFolder = Image::WidenPath((GetDataDirectory() / "6head").string());
        doc->mJobName = "bench";
        doc->mPlatenSize = Dimension(16, 20, Quantity::QUnit(Quantity::Inch));
        doc->mColorResolution = doc->mWhiteResolution = Dimension(600, 600, dpi);
        auto cls = std::make_shared<Image::Class>(Image::Class::Print);
        std::mt19937 random(3);
        for (int32_t kind : {Image::Part::Color, Image::Part::Underbase, Image::Part::Highlight}) {
            auto part = std::make_shared<Image::Part>(kind, kind == Image::Part::Color ? 4 : 1, 8, w, h);
            unsigned char* d = Image::PixelData(part->GetPixels());
            for (std::size_t i = 0; i < Image::RowBytes(part->GetPixels()) * h; ++i)
                d[i] = static_cast<unsigned char>((i / 7) + (random() & 31));
            (*part)["Resolution"].SetDimension(Dimension(layerDpi, layerDpi, dpi));
            part->SetScreeningScale(600 / layerDpi);
            part->SetHalftoneDepth(2);
            cls->SetPart(kind, part, 0);
        }
        (*cls)["Size"].SetDimension(Dimension(14, 18, Quantity::QUnit(Quantity::Inch)));
        doc->PushClass(cls);
        PrintJob job;
        job.GetSettings().HalftoneDepth = 2;
        Metadata options;   // what SavePrintFile adds, given to the writer directly
        SetMetadataString(options, "interleavebgwhite", "true");
        SetMetadataString(options, "linearization_file", "");
        SetMetadataString(options, "interleavefgwhite", "false");
        doc->mExtras["PrintSettings"] = "<PrintSettings></PrintSettings>";

        const auto oursRun = [&] {
            SavePrintFileArgs args;
            args.image = doc;
            args.resolution = Dimension(600, 600, dpi);
            args.path = Image::WidenPath(oursPath);
            args.layer = PrintJob::Color;
            return SavePrintFile(job, args) ? long(boost::filesystem::file_size(oursPath)) : -1L;
        };
        const auto refRun = [&] {
            return doc->Save(Image::WidenPath(refPath), options, Image::Class::Print, 307)
                       ? long(boost::filesystem::file_size(refPath))
                       : -1L;
        };
        char name[160];
        std::snprintf(name, sizeof name,
                      "SavePrintFile, colour layer with underbase and highlight, %d x %d px at %d dpi written at 600 dpi",
                      w, h, layerDpi);
        std::string bytes;
        const bool ok = BenchPairs::Run(name, "head-image writer", pairs, [&] { return Side(oursRun); },
                                        [&] { return Side(refRun); },
                                        [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
                                            bytes = a.sample + " / " + b.sample;
                                            if (std::stol(a.sample) > 0 && std::stol(b.sample) > 0)
                                                return true;
                                            std::printf("a layer file was not written (%s bytes)\n", bytes.c_str());
                                            return false;
                                        });
        if (!ok)
            return 1;
        std::printf("  (%s bytes written)\n", bytes.c_str());
        boost::system::error_code ec;
        boost::filesystem::remove(oursPath, ec);
        boost::filesystem::remove(refPath, ec);
    }
    return 0;
}
