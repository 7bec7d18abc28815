// ChokeBackingWhite (choke 10 x 10 pixels, no change of resolution) of a
// 6000 x 8000 underbase whose Alpha part holds transparent areas (a border,
// discs and bars), against Leptonica's brick morphology called directly on
// the same data: pixErodeBrick of the opaque mask and pixDilateBrick of the
// transparent mask, with the brick the choke uses, on ready-made 1-bit
// pictures of the Alpha part.
//
// Each side runs in a child process of its own (the program starts itself
// with "ours" or "reference"), so that its peak resident size is measured
// alone; the children alternate and tell the seconds of their timed calls
// (bench_pairs.h), with a hash of the choked underbase that the reference
// child also works out from its own morphology.  The choke spreads the
// transparency, so the reference is the dilation; the erosion of the
// opaque mask is shown beside it.
//
//   bench_choke [rounds]
#include "bench_args.h"
#include "bench_pairs.h"
#include "image/image.h"
#include "image/operations.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Velbrook;
using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

const int kWidth = 6000, kHeight = 8000;
const int kChoke = 10;
// The brick ChokeBackingWhite spreads the transparency with for a choke c.
const int kBrick = 2 * (2 * kChoke + 1) + 1;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Underbase: a soft ramp; alpha: opaque except a 150-pixel border, a grid of
// discs of radius 120 and a few bars, with soft values elsewhere.
void Fill(unsigned char* under, unsigned char* alpha)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = std::size_t(y) * kWidth + x;
            under[i] = static_cast<unsigned char>(120 + (x + y) % 136);
            bool clear = x < 150 || y < 150 || x >= kWidth - 150 || y >= kHeight - 150;
            const int dx = x % 600 - 300, dy = y % 600 - 300;
            clear = clear || dx * dx + dy * dy < 120 * 120;
            clear = clear || (y % 1000 < 12 && x % 1500 < 900);
            alpha[i] = clear ? 0 : static_cast<unsigned char>(1 + (x * 7 + y * 3) % 255);
        }
}

void Stamp(Metadata& m)
{
    m["Size"].SetDimension(Dimension(kWidth / 300.0, kHeight / 300.0, Quantity::QUnit(Quantity::Inch)));
    m["Resolution"].SetDimension(Dimension(300, 300, Quantity::QUnit::DotsPerInch));
    m["PixWidth"] = kWidth;
    m["PixHeight"] = kHeight;
}

// FNV-1a of an underbase, so that the parent can check that the choke gave
// the answer the bare morphology gives.
std::string Hash(const unsigned char* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return std::to_string(h);
}

std::shared_ptr<Part> NewPart(std::int32_t kind)
{
    auto part = std::make_shared<Part>();
    part->SetKind(kind);
    Allocate(part->GetPixels(), kGray8, kWidth, kHeight);
    Stamp(*part);
    return part;
}

int RunOurs()
{
    auto under = NewPart(Part::Underbase);
    auto alpha = NewPart(Part::Alpha);
    Fill(PixelData(under->GetPixels()), PixelData(alpha->GetPixels()));
    auto print = std::make_shared<Class>(Class::Print);
    Stamp(*print);
    print->SetPart(Part::Underbase, under, 0);
    print->SetPart(Part::Alpha, alpha, 0);
    ImageAPI doc;
    doc.PushClass(print);

    const auto t0 = Clock::now();
    DoOperation(doc, Class::Print, kOpChokeBackingWhite, {static_cast<const Dimension*>(nullptr), kChoke, kChoke});
    const double s = Seconds(t0, Clock::now());

    // Spot check: a pixel next to a transparent border is cleared, the middle
    // of an opaque area keeps its underbase.
    std::shared_ptr<Part> result = doc.GetImage(doc.GetCurrentId())->GetClass(Class::Print)->GetPart(Part::Underbase);
    const unsigned char* px = PixelData(result->GetPixels());
    const std::size_t mid = std::size_t(750) * kWidth + 160, open = std::size_t(750) * kWidth + 600;
    if (px[mid] != 0 || px[open] != PixelData(under->GetPixels())[open])
        return 2;
    return BenchPairs::Tell({s}, Hash(px, std::size_t(kWidth) * kHeight)) ? 0 : 3;
}

PIX* Mask(const unsigned char* alpha, bool opaque)
{
    PIX* pix = pixCreate(kWidth, kHeight, 1);
    l_uint32* data = pixGetData(pix);
    const l_int32 wpl = pixGetWpl(pix);
    for (int y = 0; y < kHeight; ++y) {
        l_uint32* line = data + std::size_t(y) * wpl;
        for (int x = 0; x < kWidth; ++x)
            if ((alpha[std::size_t(y) * kWidth + x] != 0) == opaque)
                SET_DATA_BIT(line, x);
    }
    return pix;
}

int RunReference()
{
    std::vector<unsigned char> under(std::size_t(kWidth) * kHeight), alpha(under.size());
    Fill(under.data(), alpha.data());
    PIX* opaque = Mask(alpha.data(), true);
    PIX* clear = Mask(alpha.data(), false);

    auto t0 = Clock::now();
    PIX* eroded = pixErodeBrick(nullptr, opaque, kBrick, kBrick);
    const double erode = Seconds(t0, Clock::now());
    t0 = Clock::now();
    PIX* dilated = pixDilateBrick(nullptr, clear, kBrick, kBrick);
    const double dilate = Seconds(t0, Clock::now());
    if (!eroded || !dilated)
        return 2;

    // The choked underbase from the bare morphology (untimed): the
    // transparency, with the outside as a border, spread by the brick.
    const int border = 2 * kChoke + 1;
    PIX* framed = pixAddBorder(clear, border, 1);
    PIX* spread = pixDilateBrick(nullptr, framed, kBrick, kBrick);
    std::vector<unsigned char> choked(under);
    for (int y = 0; y < kHeight; ++y) {
        const l_uint32* line = pixGetData(spread) + std::size_t(y + border) * pixGetWpl(spread);
        for (int x = 0; x < kWidth; ++x)
            if (GET_DATA_BIT(line, x + border))
                choked[std::size_t(y) * kWidth + x] = 0;
    }
    pixDestroy(&framed);
    pixDestroy(&spread);
    pixDestroy(&eroded);
    pixDestroy(&dilated);
    pixDestroy(&opaque);
    pixDestroy(&clear);
    return BenchPairs::Tell({dilate, erode}, Hash(choked.data(), choked.size())) ? 0 : 3;
}

} // namespace

const char kUsage[] =
    "usage: bench_choke [rounds]\n"
    "ChokeBackingWhite of a 6000 x 8000 underbase against Leptonica's brick morphology.\n"
    "  rounds  alternating pairs of child runs (default 5, at least 1)\n"
    "(The program starts itself with \"ours\" or \"reference\" for each side.)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    if (args.Is(0, "ours"))
        return RunOurs();
    if (args.Is(0, "reference"))
        return RunReference();
    const int rounds = int(args.Int(0, 5, 1, 1000));
    std::printf("ChokeBackingWhite %d x %d, choke %d (brick %d); %d rounds\n", kWidth, kHeight, kChoke, kBrick,
                rounds);
    std::vector<double> erode, toErode;
    const bool ok = BenchPairs::Run(
        "ChokeBackingWhite", "pixDilateBrick", rounds, [] { return BenchPairs::Self({"ours"}); },
        [] { return BenchPairs::Self({"reference"}); },
        [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
            if (b.told.size() != 2 || a.sample != b.sample) {
                std::printf("the choke differs from the bare morphology's answer\n");
                return false;
            }
            erode.push_back(b.told[1]);
            toErode.push_back(a.seconds / b.told[1]);
            return true;
        });
    if (!ok)
        return 1;
    std::printf("  pixErodeBrick  %s s\n", BenchPairs::Spread(erode, "%.4g / %.4g / %.4g").c_str());
    std::printf("  ratio to erode %s\n", BenchPairs::Spread(toErode, "%.2f / %.2f / %.2f").c_str());
    return 0;
}
