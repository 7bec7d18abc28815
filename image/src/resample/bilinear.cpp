// Bilinear resampling of interleaved pixel planes (see image/resample.h).
#include "image/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <vector>

namespace Velbrook {
namespace Image {

// Resamples one pixel plane into another by mapping each destination pixel back into the source
// and blending its four neighbours. ResamplePixels checks the planes, builds the matrix, prepares
// lookup tables if the map is not turned, and creates one worker object per thread. RunBands then
// shares out bands of rows; the workers read the source and tables together but write separate
// destination rows. The result is the destination height, or the first row of the band at which
// the monitor stopped the work.
bool ReportResampleProgress(int row, int height);

namespace {

constexpr int kReportRows = 20;     // progress and stop granularity
// Two weights of 11 bits on an 8-bit value reach at most 255 * 2048 * 2048 = 1069547520, which
// fits in 32 bits; 12 bits would leave almost no room.
constexpr int kWeightBits = 11;     // fixed-point weights: 0 .. 2048
constexpr std::uint32_t kOne = 1u << kWeightBits;
constexpr double kSnap = 0.00001;   // matrix elements below this become 0

// Removes rounding residue such as the sine of 180 degrees, about 1e-16. Without it a half turn
// would count as a turned map and miss the table-driven path.
double Snap(double v) { return std::fabs(v) < kSnap ? 0.0 : v; }

// Clamps a sample coordinate to [0, last] and splits it into the two
// neighbouring indices and the weight of the second.
struct Tap {
    int i0;
    int i1;
    double frac;
};

// For size 10, position 2.25 gives indices 2 and 3 with weight 0.25, and any position from 9 up
// gives 9 and 9 with weight 0. Both indices stay inside the source as long as size is at least 1.
Tap MakeTap(double p, int size) {
    const double last = double(size - 1);
    if (!(p > 0)) // also catches NaN
        p = 0;
    else if (p > last)
        p = last;
    int i0 = int(std::floor(p));
    if (i0 > size - 1)
        i0 = size - 1;
    double frac = p - i0;
    int i1 = std::min(i0 + 1, size - 1);
    return {i0, i1, frac};
}

// A fraction close to 1 rounds up to the full weight: 0.9998 gives 2048. Users must therefore
// expect kOne as well as 0.
std::uint32_t FixedWeight(double frac) {
    long w = std::lround(frac * kOne);
    return std::uint32_t(std::clamp(w, 0L, long(kOne)));
}

// Per-column and per-row sampling tables of the axis-aligned map.
struct Tables {
    std::vector<std::int32_t> off0, off1; // element offsets of the two columns
    // Both forms of the weights are kept: Fixed8Worker reads wx and wy, Wide32Worker reads fx and
    // fy.
    std::vector<std::uint32_t> wx;        // fixed-point weight of the second column
    std::vector<double> fx;
    std::vector<std::int32_t> row0, row1;
    std::vector<std::uint32_t> wy;
    std::vector<double> fy;
};

// Uses a, d, e and f and ignores b and c, so it holds only for a map that is not turned. Column
// and row positions are then independent, and the work is one entry per column and per row instead
// of one per pixel.
Tables MakeTables(const ResampleMatrix& m, const PixelPlane& src, const PixelPlane& dst) {
    Tables t;
    const std::size_t dw = std::size_t(dst.width), dh = std::size_t(dst.height);
    t.off0.resize(dw);
    t.off1.resize(dw);
    t.wx.resize(dw);
    t.fx.resize(dw);
    for (std::size_t x = 0; x < dw; ++x) {
        Tap tap = MakeTap(m.a * double(x) + m.e, src.width);
        // Offsets already include the channel count but not the channel size, so they index
        // elements within a row.
        t.off0[x] = tap.i0 * src.channels;
        t.off1[x] = tap.i1 * src.channels;
        t.fx[x] = tap.frac;
        t.wx[x] = FixedWeight(tap.frac);
    }
    t.row0.resize(dh);
    t.row1.resize(dh);
    t.wy.resize(dh);
    t.fy.resize(dh);
    for (std::size_t y = 0; y < dh; ++y) {
        Tap tap = MakeTap(m.d * double(y) + m.f, src.height);
        // Rows stay plain indices, since the workers multiply them by rowBytes, which may include
        // padding.
        t.row0[y] = tap.i0;
        t.row1[y] = tap.i1;
        t.fy[y] = tap.frac;
        t.wy[y] = FixedWeight(tap.frac);
    }
    return t;
}

// Interpolates the rows [begin, end) of one band.  One object per worker:
// it keeps the horizontally interpolated source rows it made last, so that
// destination rows between the same two source rows reuse them.
class BandWorker {
public:
    // Virtual because the workers are deleted through pointers to this base.
    virtual ~BandWorker() = default;
    virtual void Rows(int begin, int end) = 0;
};

// 8-bit channels, fixed point, axis-aligned.
template <int CH>
class Fixed8Worker final : public BandWorker {
public:
    // Keeps references to the planes and tables, which must outlive the worker; the two row
    // buffers are its own.
    Fixed8Worker(const PixelPlane& src, const PixelPlane& dst, const Tables& t)
        : m_src(src), m_dst(dst), m_t(t), m_a(std::size_t(dst.width) * CH), m_b(std::size_t(dst.width) * CH) {}

    void Rows(int begin, int end) override {
        const std::size_t n = std::size_t(m_dst.width) * CH;
        for (int y = begin; y < end; ++y) {
            const int r0 = m_t.row0[y], r1 = m_t.row1[y];
            const std::uint32_t wy = m_t.wy[y];
            std::uint8_t* out = m_dst.data + std::ptrdiff_t(y) * m_dst.rowBytes;
            // One source row is enough when both indices coincide or one weight is zero, which
            // spares the second interpolation.
            const bool single = r0 == r1 || wy == 0 || wy == kOne;
            if (single) {
                const std::uint32_t* h = Fetch(wy == kOne ? r1 : r0, r1);
                // The buffered values carry 11 fraction bits, which the shift drops without
                // rounding. The weights of a pixel sum to 2048, so the result is at most 255.
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = std::uint8_t(h[i] >> kWeightBits);
                continue;
            }
            Fetch2(r0, r1);
            const std::uint32_t* a = m_a.data();
            const std::uint32_t* b = m_b.data();
            const std::uint32_t iw = kOne - wy;
            // Horizontal and vertical weights together make 22 fraction bits. Values 100 and 200
            // with wy at 512 give (204800 * 1536 + 409600 * 512) >> 22 = 125.
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::uint8_t((a[i] * iw + b[i] * wy) >> (2 * kWeightBits));
        }
    }

private:
    // Interpolates one source row across the destination width and leaves the sums unshifted, so
    // precision is lost once, at the final shift.
    void Horizontal(int row, std::uint32_t* h) const {
        const std::uint8_t* s = m_src.data + std::ptrdiff_t(row) * m_src.rowBytes;
        const std::int32_t* o0 = m_t.off0.data();
        const std::int32_t* o1 = m_t.off1.data();
        const std::uint32_t* wx = m_t.wx.data();
        const int w = m_dst.width;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p0 = s + o0[x];
            const std::uint8_t* p1 = s + o1[x];
            const std::uint32_t w1 = wx[x], w0 = kOne - w1;
            for (int c = 0; c < CH; ++c)
                h[c] = p0[c] * w0 + p1[c] * w1;
            h += CH;
        }
    }

    // Makes sure buffer a holds `row`; keeps `keep` in buffer b when it is there.
    const std::uint32_t* Fetch(int row, int keep) {
        if (m_tagA == row)
            return m_a.data();
        // Serves the step to the next source row. After rows 3 and 4, a request for 4 and 5 finds
        // 4 in buffer b, swaps it into a, and leaves b for row 5.
        if (m_tagB == row) {
            std::swap(m_a, m_b);
            std::swap(m_tagA, m_tagB);
            return m_a.data();
        }
        // Serves maps that run upwards. After rows 4 and 5, a request for 3 and 4 moves row 4 into
        // b before a is overwritten, so Fetch2 finds it there.
        if (m_tagA == keep && m_tagB != keep) {
            std::swap(m_a, m_b);
            std::swap(m_tagA, m_tagB);
        }
        Horizontal(row, m_a.data());
        m_tagA = row;
        return m_a.data();
    }

    // Leaves r0 in buffer a and r1 in buffer b. Fetch has to go first because it may swap the
    // buffers.
    void Fetch2(int r0, int r1) {
        Fetch(r0, r1);
        if (m_tagB != r1) {
            Horizontal(r1, m_b.data());
            m_tagB = r1;
        }
    }

    const PixelPlane& m_src;
    const PixelPlane& m_dst;
    const Tables& m_t;
    std::vector<std::uint32_t> m_a, m_b;
    // Source rows start at 0, so -1 marks a buffer that holds no row yet.
    int m_tagA = -1, m_tagB = -1;
};

// 32-bit channels (and any other channel count), double precision,
// axis-aligned.
class Wide32Worker final : public BandWorker {
public:
    // Keeps no rows between calls, unlike Fixed8Worker; it just refers to the planes and tables,
    // which must outlive it.
    Wide32Worker(const PixelPlane& src, const PixelPlane& dst, const Tables& t) : m_src(src), m_dst(dst), m_t(t) {}

    void Rows(int begin, int end) override {
        const int ch = m_src.channels;
        for (int y = begin; y < end; ++y) {
            // The cast requires plane data and row lengths aligned for 32-bit values.
            const auto* s0 = reinterpret_cast<const std::uint32_t*>(m_src.data + std::ptrdiff_t(m_t.row0[y]) * m_src.rowBytes);
            const auto* s1 = reinterpret_cast<const std::uint32_t*>(m_src.data + std::ptrdiff_t(m_t.row1[y]) * m_src.rowBytes);
            auto* out = reinterpret_cast<std::uint32_t*>(m_dst.data + std::ptrdiff_t(y) * m_dst.rowBytes);
            const double fy = m_t.fy[y];
            for (int x = 0; x < m_dst.width; ++x) {
                const int o0 = m_t.off0[x], o1 = m_t.off1[x];
                const double fx = m_t.fx[x];
                for (int c = 0; c < ch; ++c) {
                    // A double represents each 32-bit value exactly, so only the weighting can
                    // bring in rounding.
                    double top = s0[o0 + c] * (1 - fx) + s0[o1 + c] * fx;
                    double bottom = s1[o0 + c] * (1 - fx) + s1[o1 + c] * fx;
                    double v = top * (1 - fy) + bottom * fy;
                    // Clamped before the conversion, because converting an out-of-range double to
                    // an unsigned integer is undefined. Fractions are cut off.
                    out[std::size_t(x) * ch + c] = v <= 0 ? 0u : v >= 4294967295.0 ? 0xffffffffu : std::uint32_t(v);
                }
            }
        }
    }

private:
    const PixelPlane& m_src;
    const PixelPlane& m_dst;
    const Tables& m_t;
};

// A turned map: every pixel through the matrix, double precision.
class TurnedWorker final : public BandWorker {
public:
    // The matrix is copied, while the planes are held by reference and must outlive the worker.
    TurnedWorker(const PixelPlane& src, const PixelPlane& dst, const ResampleMatrix& m) : m_src(src), m_dst(dst), m_m(m) {}

    void Rows(int begin, int end) override {
        const int ch = m_src.channels;
        for (int y = begin; y < end; ++y) {
            std::uint8_t* out = m_dst.data + std::ptrdiff_t(y) * m_dst.rowBytes;
            for (int x = 0; x < m_dst.width; ++x) {
                // Both source coordinates depend on x and y here, so no table can serve them.
                // Positions outside the source are clamped, so areas turned in from outside repeat
                // the edge pixels.
                Tap tx = MakeTap(m_m.a * x + m_m.c * y + m_m.e, m_src.width);
                Tap ty = MakeTap(m_m.b * x + m_m.d * y + m_m.f, m_src.height);
                for (int c = 0; c < ch; ++c) {
                    // The four weights sum to 1, up to floating-point rounding.
                    double v = Sample(ty.i0, tx.i0, c) * (1 - tx.frac) * (1 - ty.frac) +
                               Sample(ty.i0, tx.i1, c) * tx.frac * (1 - ty.frac) +
                               Sample(ty.i1, tx.i0, c) * (1 - tx.frac) * ty.frac +
                               Sample(ty.i1, tx.i1, c) * tx.frac * ty.frac;
                    Store(out, std::size_t(x) * ch + c, v);
                }
            }
        }
    }

private:
    double Sample(int row, int col, int c) const {
        const std::uint8_t* r = m_src.data + std::ptrdiff_t(row) * m_src.rowBytes;
        std::size_t i = std::size_t(col) * m_src.channels + c;
        if (m_src.bytesPerChannel == 4)
            return reinterpret_cast<const std::uint32_t*>(r)[i];
        return r[i];
    }
    // Clamps and truncates as Wide32Worker does, with the range of the channel size. CheckPlane
    // admits sizes 1 and 4, so the other branch means bytes.
    void Store(std::uint8_t* row, std::size_t i, double v) const {
        if (m_dst.bytesPerChannel == 4)
            reinterpret_cast<std::uint32_t*>(row)[i] = v <= 0 ? 0u : v >= 4294967295.0 ? 0xffffffffu : std::uint32_t(v);
        else
            row[i] = v <= 0 ? 0 : v >= 255 ? 255 : std::uint8_t(v);
    }

    const PixelPlane& m_src;
    const PixelPlane& m_dst;
    ResampleMatrix m_m;
};

// Runs the bands of 20 rows in order.  The calling thread asks the monitor
// before each band is handed out and never runs more than a few bands ahead
// of the finished ones, so that progress follows the work, a pause holds it
// and a stop leaves every row from the stopped band on untouched.
int RunBands(int height, std::vector<std::unique_ptr<BandWorker>>& workers, const ResampleMonitor& monitor) {
    // Rounded up so that a short last band counts: 45 rows make three bands, starting at 0, 20 and
    // 40, the last with five rows.
    const int bands = (height + kReportRows - 1) / kReportRows;
    auto bandRows = [&](int k, int& b, int& e) {
        b = k * kReportRows;
        e = std::min(height, b + kReportRows);
    };
    // Every band on this thread with the first worker.
    auto runHere = [&]() {
        for (int k = 0; k < bands; ++k) {
            int b, e;
            bandRows(k, b, e);
            // The monitor receives the first row of the coming band, which on this path equals the
            // number of rows finished. Returning it tells the caller how far the work got.
            if (monitor && !monitor(b, height))
                return b;
            workers[0]->Rows(b, e);
        }
        return height;
    };
    if (workers.size() == 1)
        return runHere();

    std::mutex mutex;
    std::condition_variable cv;
    // These counters and the closed flag are read and written under the mutex. They keep finished
    // <= next <= released.
    int released = 0;       // bands that may be started
    int finished = 0;       // bands done
    bool closed = false;    // no more bands will be released
    int next = 0;           // next band to claim
    // Two bands per worker keep the threads busy while the calling thread waits in the monitor.
    const int ahead = int(workers.size()) * 2;

    auto run = [&](BandWorker* worker) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return next < released || closed; });
            // Tested after the wait so that closing does not drop work: bands already released are
            // still claimed, and a thread leaves once none remain.
            if (next >= released)
                return;
            // Claimed under the lock, so no two workers get the same band. The lock is then given
            // up so that the bands are interpolated in parallel.
            int k = next++;
            lock.unlock();
            int b, e;
            bandRows(k, b, e);
            worker->Rows(b, e);
            lock.lock();
            ++finished;
            // Workers and the calling thread wait on the same condition variable, so waking a
            // single waiter might reach the wrong one.
            cv.notify_all();
        }
    };

    std::vector<std::thread> threads;
    // Reserved before any thread exists, so that adding one never has to grow the vector.
    threads.reserve(workers.size());
    try {
        for (auto& w : workers)
            threads.emplace_back(run, w.get());
    } catch (...) {
        // Fewer threads than planned: those that started do the work.
    }
    // No thread has taken a worker in this case, so the first one is free for use here.
    if (threads.empty())
        return runHere();

    // Whatever happens on this thread (a monitor may throw), the workers
    // finish the bands they were given and are joined.
    struct Closer {
        std::mutex& mutex;
        std::condition_variable& cv;
        bool& closed;
        std::vector<std::thread>& threads;
        ~Closer()
        {
            {
                // Set under the mutex so that a worker about to wait cannot miss the change.
                std::lock_guard<std::mutex> lock(mutex);
                closed = true;
                cv.notify_all();
            }
            // Joined after the lock is released, since the workers need the mutex to finish.
            // Destroying a thread that is still joinable would end the program, so this must run
            // on return and on exception alike.
            for (auto& t : threads)
                t.join();
        }
    } closer{mutex, cv, closed, threads};

    for (int k = 0; k < bands; ++k) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // With two workers ahead is 4, so band 6 is offered to the monitor once two bands are
            // finished.
            cv.wait(lock, [&] { return finished >= k - ahead; });
        }
        // Called without the lock, so a monitor that blocks does not hold up bands already
        // released. On a stop, the bands before k are completed by the closer before the caller
        // sees the result.
        if (monitor && !monitor(k * kReportRows, height))
            return k * kReportRows;
        std::lock_guard<std::mutex> lock(mutex);
        released = k + 1;
        cv.notify_all();
    }
    return height;
}

int ChooseThreads(const PixelPlane& dst, int requested) {
    // An explicit request skips the size rules below and is capped at 64.
    if (requested > 0)
        return std::min(requested, 64);
    // Computed as double because the integer product could overflow. Below 1 MiB of destination
    // data a single thread is used; 512 x 512 pixels of four bytes just reach the limit.
    const double bytes = double(dst.width) * dst.height * dst.channels * dst.bytesPerChannel;
    if (bytes < double(1 << 20))
        return 1;
    unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown.
    int n = hw == 0 ? 2 : int(hw);
    n = std::min(n, 8);
    // Allows at most one thread per full band of 20 rows: a height of 70 gives at most three.
    n = std::min(n, std::max(1, dst.height / kReportRows));
    return std::max(n, 1);
}

// Unsupported channel sizes or counts raise bad_cast; bad dimensions, pointers or row lengths
// raise invalid_argument. The workers do not check again.
void CheckPlane(const PixelPlane& p, const char* what) {
    if (p.width < 0 || p.height < 0)
        throw std::invalid_argument(std::string("Resample: negative size of the ") + what);
    if (p.bytesPerChannel != 1 && p.bytesPerChannel != 4)
        throw std::bad_cast();
    if (p.channels < 1 || p.channels > 4)
        throw std::bad_cast();
    // An empty plane may come without data or a valid row length, so those checks are skipped.
    if (p.width == 0 || p.height == 0)
        return;
    if (!p.data)
        throw std::invalid_argument(std::string("Resample: no pixels in the ") + what);
    const double rowBytes = double(p.width) * p.channels * p.bytesPerChannel;
    // A negative row length fails here too. The upper limit keeps the element offsets in Tables
    // within 32 bits.
    if (double(p.rowBytes) < rowBytes || rowBytes > double(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument(std::string("Resample: bad row length of the ") + what);
}

} // namespace

PixelPlane PixelPlane::Packed(void* data, int width, int height, int channels, int bytesPerChannel) {
    PixelPlane p;
    p.data = static_cast<std::uint8_t*>(data);
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.bytesPerChannel = bytesPerChannel;
    // Widened before the multiplication so that large rows do not overflow int. Rows follow each
    // other without padding, and the plane does not own the data.
    p.rowBytes = std::ptrdiff_t(width) * channels * bytesPerChannel;
    return p;
}

ResampleMatrix ResampleMapping(const ResampleRect& r, int destWidth, int destHeight) {
    const double sw = std::max(r.x1 - r.x0 - 1, 1.0);
    const double sh = std::max(r.y1 - r.y0 - 1, 1.0);
    // The lower bound of 1 avoids a division by zero for a one-pixel destination, which then reads
    // the rectangle's first column or row if the angle is 0.
    const double dw = std::max(destWidth - 1, 1);
    const double dh = std::max(destHeight - 1, 1);
    const double sx = sw / dw, sy = sh / dh;
    const double theta = -r.angle * M_PI / 180.0;
    const double cs = std::cos(theta), sn = std::sin(theta);
    // Move by (-dw/2, -dh/2), scale, turn by -angle, move by the rectangle's centre.
    ResampleMatrix m;
    m.a = sx * cs;
    m.b = sx * sn;
    m.c = -sy * sn;
    m.d = sy * cs;
    // The destination's centre offset, already scaled; turning it and adding the rectangle's
    // centre gives the source position of destination pixel 0, 0.
    const double u = -dw / 2 * sx, v = -dh / 2 * sy;
    m.e = u * cs - v * sn + r.x0 + sw / 2;
    m.f = u * sn + v * cs + r.y0 + sh / 2;
    // Snapped last, so that e and f are computed from the unrounded sine and cosine.
    m.a = Snap(m.a);
    m.b = Snap(m.b);
    m.c = Snap(m.c);
    m.d = Snap(m.d);
    m.e = Snap(m.e);
    m.f = Snap(m.f);
    return m;
}

int ResamplePixels(const PixelPlane& src, const PixelPlane& dst, const ResampleRect& rect, const ResampleOptions& options) {
    CheckPlane(src, "source");
    CheckPlane(dst, "destination");
    // The workers take the channel layout from one plane and apply it to both, so the two must
    // agree.
    if (src.channels != dst.channels || src.bytesPerChannel != dst.bytesPerChannel)
        throw std::bad_cast();
    // Tested before the source, so an empty destination succeeds even when the source is empty
    // too.
    if (dst.width == 0 || dst.height == 0)
        return dst.height;
    if (src.width == 0 || src.height == 0)
        throw std::invalid_argument("Resample: the source has no pixels");

    const ResampleMatrix m = ResampleMapping(rect, dst.width, dst.height);
    // An exact comparison with zero works because ResampleMapping has snapped tiny elements.
    const bool turned = m.b != 0 || m.c != 0;
    const int nThreads = ChooseThreads(dst, options.threads);

    // Declared before the workers, which refer to it, so that it is destroyed after them.
    Tables tables;
    if (!turned)
        tables = MakeTables(m, src, dst);

    std::vector<std::unique_ptr<BandWorker>> workers;
    // Each thread needs an object of its own because Fixed8Worker changes its row buffers while it
    // runs.
    for (int i = 0; i < nThreads; ++i) {
        if (turned)
            workers.emplace_back(new TurnedWorker(src, dst, m));
        else if (src.bytesPerChannel == 4)
            workers.emplace_back(new Wide32Worker(src, dst, tables));
        else {
            // Turns the channel count into a template argument so that the inner loops have a
            // fixed length. CheckPlane limits the count to 1 to 4, so the default case is 4.
            switch (src.channels) {
            case 1: workers.emplace_back(new Fixed8Worker<1>(src, dst, tables)); break;
            case 2: workers.emplace_back(new Fixed8Worker<2>(src, dst, tables)); break;
            case 3: workers.emplace_back(new Fixed8Worker<3>(src, dst, tables)); break;
            default: workers.emplace_back(new Fixed8Worker<4>(src, dst, tables)); break;
            }
        }
    }

    ResampleMonitor monitor = options.monitor;
    // A monitor supplied by the caller takes precedence; report matters only without one.
    if (!monitor && options.report)
        monitor = &ReportResampleProgress;
    return RunBands(dst.height, workers, monitor);
}

// Uses the whole source as the rectangle; the fields not set here keep the defaults of
// ResampleRect.
int ResampleToFit(const PixelPlane& src, const PixelPlane& dst, const ResampleOptions& options) {
    ResampleRect r;
    r.x1 = src.width;
    r.y1 = src.height;
    return ResamplePixels(src, dst, r, options);
}

} // namespace Image
} // namespace Velbrook
