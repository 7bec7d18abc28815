// ChokeBackingWhite (choke 10 x 10 pixels, no change of resolution) of a
// 6000 x 8000 underbase whose Alpha part holds transparent areas (a border,
// discs and bars), against Leptonica's brick morphology called directly on
// the same data: pixErodeBrick of the opaque mask and pixDilateBrick of the
// transparent mask, with the brick the choke uses, on ready-made 1-bit
// pictures of the Alpha part.
//
// Each side runs in a child process of its own (the program starts itself
// with "ours" or "reference"), so that its peak resident size is measured
// alone; the children alternate and report the seconds of their timed calls
// through a pipe, with a hash of the choked underbase that the reference
// child also works out from its own morphology.
//
//   bench_choke [rounds]
#include "bench_args.h"
#include "image/image.h"
#include "image/operations.h"

#include <leptonica/allheaders.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
double Hash(const unsigned char* p, std::size_t n)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return double(h >> 12); // exact in a double
}

void Report(int fd, const std::vector<double>& seconds)
{
    std::string line;
    char buf[64];
    for (double s : seconds) {
        std::snprintf(buf, sizeof buf, "%.9g ", s);
        line += buf;
    }
    line += "\n";
    if (write(fd, line.data(), line.size()) < 0)
        std::exit(3);
}

std::shared_ptr<Part> NewPart(std::int32_t kind)
{
    auto part = std::make_shared<Part>();
    part->SetKind(kind);
    Allocate(part->GetPixels(), kGray8, kWidth, kHeight);
    Stamp(*part);
    return part;
}

int RunOurs(int fd)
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
    Report(fd, {s, Hash(px, std::size_t(kWidth) * kHeight)});
    return 0;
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

int RunReference(int fd)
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
    Report(fd, {erode, dilate, Hash(choked.data(), choked.size())});
    return 0;
}

bool ReadAll(int fd, std::string& into)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        into.append(buf, std::size_t(n));
    }
}

bool Child(const char* mode, std::vector<double>& seconds, double& peakMiB)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 3);
        execl("/proc/self/exe", "bench_choke", mode, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    const bool ok = ReadAll(fds[0], text);
    close(fds[0]);
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    seconds.clear();
    const char* p = text.c_str();
    char* end = nullptr;
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
        seconds.push_back(v);
        p = end;
    }
    peakMiB = ru.ru_maxrss / 1024.0;
    return !seconds.empty();
}

std::string Spread(std::vector<double> v, const char* fmt)
{
    std::sort(v.begin(), v.end());
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, v.front(), v[v.size() / 2], v.back());
    return buf;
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
        return RunOurs(3);
    if (args.Is(0, "reference"))
        return RunReference(3);
    const int rounds = int(args.Int(0, 5, 1, 1000));
    std::printf("ChokeBackingWhite %d x %d, choke %d (brick %d); %d rounds\n", kWidth, kHeight, kChoke, kBrick,
                rounds);
    std::vector<double> ours, erode, dilate, rErode, rDilate, oursPeak, refPeak;
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> a, b;
        double pa = 0, pb = 0;
        if (!Child("reference", b, pb) || b.size() != 3 || !Child("ours", a, pa) || a.size() != 2) {
            std::fprintf(stderr, "a child failed\n");
            return 1;
        }
        if (a[1] != b[2]) {
            std::fprintf(stderr, "the choke differs from the bare morphology's answer\n");
            return 1;
        }
        ours.push_back(a[0]);
        erode.push_back(b[0]);
        dilate.push_back(b[1]);
        rErode.push_back(a[0] / b[0]);
        rDilate.push_back(a[0] / b[1]);
        oursPeak.push_back(pa);
        refPeak.push_back(pb);
        std::printf("round %d: choke %.3f s, pixErodeBrick %.3f s, pixDilateBrick %.3f s\n", r + 1, a[0], b[0], b[1]);
    }
    std::printf("choke seconds            min/median/max %s\n", Spread(ours, "%.3f / %.3f / %.3f").c_str());
    std::printf("pixErodeBrick seconds    min/median/max %s\n", Spread(erode, "%.3f / %.3f / %.3f").c_str());
    std::printf("pixDilateBrick seconds   min/median/max %s\n", Spread(dilate, "%.3f / %.3f / %.3f").c_str());
    std::printf("ratio to erode           min/median/max %s\n", Spread(rErode, "%.2f / %.2f / %.2f").c_str());
    std::printf("ratio to dilate          min/median/max %s\n", Spread(rDilate, "%.2f / %.2f / %.2f").c_str());
    std::printf("peak RSS choke MiB       min/median/max %s\n", Spread(oursPeak, "%.0f / %.0f / %.0f").c_str());
    std::printf("peak RSS reference MiB   min/median/max %s\n", Spread(refPeak, "%.0f / %.0f / %.0f").c_str());
    return 0;
}
