// ApplyICC of a 6000 x 8000 RGB Color part to the built-in CMYK printer
// profile (perceptual intent), against a bare Little CMS cmsDoTransform from
// the same sRGB profile to the same CMYK profile with the same intent, on the
// same pixels, in parallel row bands, in the same run.  Both sides run at 1
// thread and at the same N threads (OMP_NUM_THREADS and GraphicsMagick's
// thread limit for ApplyICC, N std::threads for the reference).  Both
// timings include opening the profiles, making the transform and
// allocating the result.
//
// Each side runs in a child process of its own (the program starts itself
// with "ours" or "reference" and the thread count), so that the peak
// resident size of each is measured alone; the children alternate (the
// first of a pair alternates too), and each reports the seconds of its
// timed call and a sample of its result (bench_pairs.h).  The parent prints
// min / median / max of both sides, their ratio and peak sizes, and the
// largest difference between the two results in levels.
//
//   bench_icc [rounds [threads]]   (default 5 rounds, 4 threads)
//   bench_icc phases               the steps of the GraphicsMagick road
#include "bench_args.h"
#include "bench_pairs.h"
#include "image/conversions.h"
#include "image/image.h"
#include "image/image_io.h"
#include "image/operations.h"

#include <Magick++.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Velbrook;
using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

const int kWidth = 6000, kHeight = 8000;
const std::int32_t kIntent = 1; // perceptual

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A photograph-like picture: smooth ramps in every channel with a little
// noise, so that neither side meets flat data or a small set of colours.
void Fill(unsigned char* rgb)
{
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const unsigned noise = (seed >> 24) & 15;
            unsigned char* p = rgb + (std::size_t(y) * kWidth + x) * 3;
            p[0] = static_cast<unsigned char>((x * 255 / kWidth + noise) & 255);
            p[1] = static_cast<unsigned char>((y * 255 / kHeight + noise) & 255);
            p[2] = static_cast<unsigned char>(((x + y) * 255 / (kWidth + kHeight) + 3 * noise) & 255);
        }
}

void Stamp(Metadata& m)
{
    m["Size"].SetDimension(Dimension(kWidth / 300.0, kHeight / 300.0, Quantity::QUnit(Quantity::Inch)));
    m["Resolution"].SetDimension(Dimension(300, 300, Quantity::QUnit::DotsPerInch));
    m["PixWidth"] = kWidth;
    m["PixHeight"] = kHeight;
}

// A sample of a result (every 997th pixel), so that the parent can compare
// the two sides' pictures without keeping either.
std::string Sample(const unsigned char* cmyk)
{
    std::string samples;
    for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; i += 997)
        samples.append(reinterpret_cast<const char*>(cmyk + i * 4), 4);
    return samples;
}

int RunOurs(int threads)
{
    auto part = std::make_shared<Part>();
    part->SetKind(Part::Color);
    Allocate(part->GetPixels(), kRgb8, kWidth, kHeight);
    Fill(PixelData(part->GetPixels()));
    Stamp(*part);
    auto print = std::make_shared<Class>(Class::Print);
    Stamp(*print);
    print->SetPart(Part::Color, part, 0);
    ImageAPI doc;
    doc.PushClass(print);
    InitializeGraphicsMagick();
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, threads);
    const std::shared_ptr<ICC> cmyk = BuiltinCMYK();
    const ProfileBytes none;
    const ProfileBytes out{cmyk->GetData(), cmyk->GetSize()};

    const auto t0 = Clock::now();
    DoOperation(doc, Class::Print, kOpApplyICC, {none, out, kIntent});
    const double s = Seconds(t0, Clock::now());

    std::shared_ptr<Part> result = doc.GetImage(doc.GetCurrentId())->GetClass(Class::Print)->GetPart(Part::Color);
    if (!result || result->GetPixelType() != kCmyk8)
        return 2;
    return BenchPairs::Tell({s}, Sample(PixelData(result->GetPixels()))) ? 0 : 3;
}

// The steps of the GraphicsMagick path timed one by one: the export of the
// Color part to a Q16 image, the profile operation (Little CMS inside) and
// the import of the CMYK result.
int RunPhases()
{
    auto part = std::make_shared<Part>();
    part->SetKind(Part::Color);
    Allocate(part->GetPixels(), kRgb8, kWidth, kHeight);
    Fill(PixelData(part->GetPixels()));
    Stamp(*part);
    Class print(Class::Print);
    Stamp(print);
    print.SetPart(Part::Color, part, 0);
    InitializeGraphicsMagick();
    const std::shared_ptr<ICC> cmyk = BuiltinCMYK();

    auto t0 = Clock::now();
    std::shared_ptr<Magick::Image> image = print.ToMagick(Part::Color);
    const double toMagick = Seconds(t0, Clock::now());
    image->renderingIntent(MagickLib::PerceptualIntent);
    t0 = Clock::now();
    image->profile("ICM", Magick::Blob(cmyk->GetData(), cmyk->GetSize()));
    const double profile = Seconds(t0, Clock::now());
    t0 = Clock::now();
    Class result(Class::Print);
    result.FromMagick(*image, Part::Color, false);
    const double fromMagick = Seconds(t0, Clock::now());
    std::printf("ToMagick %.3f s, profile %.3f s, FromMagick %.3f s\n", toMagick, profile, fromMagick);
    return 0;
}

int RunReference(int threads)
{
    std::vector<unsigned char> rgb(std::size_t(kWidth) * kHeight * 3);
    Fill(rgb.data());
    const std::shared_ptr<ICC> srgbBytes = BuiltinSRGB();
    const std::shared_ptr<ICC> cmykBytes = BuiltinCMYK();

    const auto t0 = Clock::now();
    cmsHPROFILE src = cmsOpenProfileFromMem(srgbBytes->GetData(), cmsUInt32Number(srgbBytes->GetSize()));
    cmsHPROFILE dst = cmsOpenProfileFromMem(cmykBytes->GetData(), cmsUInt32Number(cmykBytes->GetSize()));
    cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_8, dst, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    if (!t)
        return 2;
    std::unique_ptr<unsigned char[]> cmyk(new unsigned char[std::size_t(kWidth) * kHeight * 4]);
    auto band = [&](int first, int end) {
        cmsDoTransform(t, rgb.data() + std::size_t(first) * kWidth * 3, cmyk.get() + std::size_t(first) * kWidth * 4,
                       cmsUInt32Number(std::size_t(end - first) * kWidth));
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(band, kHeight * i / threads, kHeight * (i + 1) / threads);
    band(0, kHeight / threads);
    for (auto& thread : pool)
        thread.join();
    cmsDeleteTransform(t);
    cmsCloseProfile(src);
    cmsCloseProfile(dst);
    const double s = Seconds(t0, Clock::now());
    return BenchPairs::Tell({s}, Sample(cmyk.get())) ? 0 : 3;
}

} // namespace

const char kUsage[] =
    "usage: bench_icc [rounds [threads]]\n"
    "       bench_icc phases\n"
    "ApplyICC of a 6000 x 8000 RGB part to CMYK against a bare cmsDoTransform in\n"
    "parallel row bands, both at 1 thread and both at the same N threads.\n"
    "  rounds   alternating pairs of child runs per thread count (default 5, 1 to 1000)\n"
    "  threads  N, the thread count of the second run (default 4, 1 to 256)\n"
    "  phases   times the steps of the GraphicsMagick road one by one\n"
    "(The program starts itself with \"ours N\" or \"reference N\" for each side.)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    if (args.Is(0, "ours"))
        return RunOurs(int(args.Int(1, 1, 1, 256)));
    if (args.Is(0, "reference"))
        return RunReference(int(args.Int(1, 1, 1, 256)));
    if (args.Is(0, "phases"))
        return RunPhases();
    const int rounds = int(args.Int(0, 5, 1, 1000));
    const int threads = int(args.Int(1, 4, 1, 256));
    std::printf("ApplyICC %d x %d RGB -> built-in CMYK, perceptual; %d rounds at 1 and at %d threads\n", kWidth,
                kHeight, rounds, threads);
    std::vector<int> counts{1};
    if (threads != 1)
        counts.push_back(threads);
    for (int n : counts) {
        const std::string count = std::to_string(n);
        const BenchPairs::Environment environment{{"OMP_NUM_THREADS", count}};
        int maxDiff = 0;
        const std::string name = "ApplyICC, " + count + " thread(s)";
        const bool ok = BenchPairs::Run(
            name.c_str(), "cmsDoTransform", rounds, [&] { return BenchPairs::Self({"ours", count}, environment); },
            [&] { return BenchPairs::Self({"reference", count}, environment); },
            [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
                if (a.sample.size() != b.sample.size())
                    return false;
                for (std::size_t i = 0; i < a.sample.size(); ++i)
                    maxDiff = std::max(maxDiff, std::abs(int((unsigned char)a.sample[i]) -
                                                         int((unsigned char)b.sample[i])));
                return true;
            });
        if (!ok)
            return 1;
        std::printf("  largest difference of the results (every 997th pixel): %d levels\n", maxDiff);
    }
    return 0;
}
