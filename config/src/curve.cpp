// Linearisation curves: monotone cubic interpolation and the fitting of
// control points to a channel's table of output codes.

#include "config/curve.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <streambuf>

#include "config/linearization_file.h"
#include "jobs/log_client.h"

namespace Velbrook {

namespace {

// Turns each channel's table of output codes into a few control points in percent with a smooth
// curve through them, and samples that curve back into 256 codes. ParseData hands the stored bytes
// to the file reader; SetChannel builds a Data for a table, whose Fit places the points and
// rebuilds the curve. The points are watched, so a later change to one reaches Update, which
// rebuilds the curve before it passes the change on.
const Quantity::QUnit kPercent(Quantity::Percent);
const Quantity::QUnit kUnset(Quantity::None);

// The unit, not the value, tells a set point from an unset one: 0 percent is a real control point.
bool IsSet(const Quantity& q) { return q.GetUnit() == kPercent; }

} // namespace

// ---- MonotonicCubicCurve ---------------------------------------------------

bool MonotonicCubicCurve::SetPoints(const PointList& points)
{
    m_points.clear();
    m_c1.clear();
    m_c2.clear();
    m_c3.clear();
    if (points.size() < 2)
        return false;
    // A repeated input keeps its last output, so two points at one input pass the size test above
    // but make Build return false.
    for (const auto& p : points)
        m_points[p.first] = p.second;
    return Build();
}

bool MonotonicCubicCurve::SetPoints(const CurvePointMap& points)
{
    m_points.clear();
    m_c1.clear();
    m_c2.clear();
    m_c3.clear();
    if (points.size() < 2)
        return false;
    for (const auto& p : points) {
        if (IsSet(p.second))
            m_points[p.first.GetValue()] = p.second.GetValue();
    }
    return Build();
}

// Needs two distinct inputs. The map keeps them sorted and unique, so every width h is above zero
// and the divisions hold.
bool MonotonicCubicCurve::Build()
{
    m_c1.clear();
    m_c2.clear();
    m_c3.clear();
    const std::size_t n = m_points.size();
    if (n < 2)
        return false;
    std::vector<double> x, y;
    x.reserve(n);
    y.reserve(n);
    for (const auto& p : m_points) {
        x.push_back(p.first);
        y.push_back(p.second);
    }
    std::vector<double> h(n - 1), s(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        s[k] = (y[k + 1] - y[k]) / h[k];
    }
    m_c1.assign(n, 0.0);
    m_c1[0] = s[0];
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // A slope of zero at a peak, valley or flat stretch keeps the cubic from overshooting its
        // points. Otherwise a weighted harmonic mean leans to the gentler side: widths of 1 with
        // slopes 1 and 3 give 6 / (3 + 1) = 1.5.
        if (s[k - 1] * s[k] <= 0)
            m_c1[k] = 0;
        else
            m_c1[k] = 3 * (h[k - 1] + h[k]) /
                      ((2 * h[k] + h[k - 1]) / s[k - 1] + (h[k] + 2 * h[k - 1]) / s[k]);
    }
    m_c1[n - 1] = s[n - 2];
    m_c2.resize(n - 1);
    m_c3.resize(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // Coefficients in u, the distance from the segment's left point: at u = h the cubic meets
        // the next point with slope m_c1[k + 1], so neighbouring segments join smoothly.
        const double t = m_c1[k] + m_c1[k + 1] - 2 * s[k];
        m_c2[k] = (s[k] - m_c1[k] - t) / h[k];
        m_c3[k] = t / (h[k] * h[k]);
    }
    return true;
}

double MonotonicCubicCurve::Evaluate(double x) const
{
    if (m_points.empty())
        return 0;
    auto exact = m_points.find(x);
    if (exact != m_points.end())
        return exact->second;
    if (m_c1.empty())  // a single point (not built)
        return m_points.begin()->second;
    const auto first = m_points.begin();
    const auto last = std::prev(m_points.end());
    if (x < first->first)
        return first->second + m_c1[0] * (x - first->first);
    if (x > last->first)
        return last->second + m_c1[0] * (x - last->first);  // the first point's slope
    if (m_points.size() == 2)
        return first->second + m_c1[0] * (x - first->first);
    // Here x lies strictly between the first and last points and on none of them, so both
    // neighbours exist.
    auto above = m_points.upper_bound(x);
    auto below = std::prev(above);
    const std::size_t k = static_cast<std::size_t>(std::distance(m_points.begin(), below));
    const double u = x - below->first;
    return below->second + m_c1[k] * u + m_c2[k] * u * u + m_c3[k] * u * u * u;
}

// ---- CurveInfo::Data -------------------------------------------------------

CurveInfo::Data::Data(const Table& table, const std::vector<Quantity>& grid) : m_grid(grid)
{
    for (const Quantity& tone : m_grid)
        m_points.emplace(Quantity(tone.GetValue(), kPercent), Quantity(0.0, kUnset));
    // Watching starts once the points are in the map, and their addresses must stay put from then
    // on.
    for (auto& p : m_points)
        p.second.AddWatcher(this);
    // Fit divides by the highest input code. Without a usable one the points stay unset and no
    // curve is built.
    if (table.empty() || table.rbegin()->first <= 0)
        return;
    Fit(table);
}

CurveInfo::Data::~Data()
{
    StopWatchingAll();
}

// Inputs and outputs are both scaled by K, the highest input code: with K = 255, the entry 51 ->
// 102 becomes 20 percent -> 40 percent. A table with fewer than K + 1 entries counts as sparse.
void CurveInfo::Data::Fit(const Table& table)
{
    IgnoreGuard<Quantity> quiet(*this);  // rebuilt explicitly below
    const int K = table.rbegin()->first;
    if (table.size() < static_cast<std::size_t>(K) + 1) {
        // Sparse table: every entry is a control point.
        for (const auto& entry : table) {
            const Quantity input(entry.first * 100.0 / K, kPercent);
            const Quantity output(entry.second * 100.0 / K, kPercent);
            auto it = m_points.find(input);
            if (it == m_points.end()) {
                it = m_points.emplace(input, Quantity(0.0, kUnset)).first;
                it->second.AddWatcher(this);
            }
            it->second = output;
        }
        Rebuild();
        return;
    }
    // Dense table: fit grid points until every grid error is small.
    const double E = K;
    m_points.begin()->second = Quantity(table.begin()->second * 100.0 / E, kPercent);
    m_points.rbegin()->second = Quantity(table.rbegin()->second * 100.0 / E, kPercent);
    Rebuild();

    // Grid tones can fall between codes (50 percent of 255 is 127.5), so the targets come from a
    // curve through the whole table.
    MonotonicCubicCurve full;
    MonotonicCubicCurve::PointList all;
    all.reserve(table.size());
    for (const auto& entry : table)
        all.emplace_back(entry.first, entry.second);
    full.SetPoints(all);

    // Each pass sets the inner tone with the largest error and refits, at most once per inner
    // tone. A straight table stops at once with its two ends; one that follows k * k / 255 first
    // sets 50 percent, to about 25, where the straight line is 25 off.
    const std::size_t steps = m_grid.size() >= 2 ? m_grid.size() - 2 : 0;
    for (std::size_t step = 0; step < steps; ++step) {
        double worst = -1;
        CurvePointMap::iterator worstAt = m_points.end();
        double worstValue = 0;
        for (const Quantity& tone : m_grid) {
            if (tone.GetValue() <= m_grid.front().GetValue() || tone.GetValue() >= m_grid.back().GetValue())
                continue;
            auto it = m_points.find(Quantity(tone.GetValue(), kPercent));
            if (it == m_points.end() || IsSet(it->second))
                continue;
            const double x = tone.GetValue();
            const double target = full.Evaluate(x * E / 100) * 100 / E;
            const double error = std::fabs(m_curve.Evaluate(x) - target);
            if (error > worst) {
                worst = error;
                worstAt = it;
                worstValue = target;
            }
        }
        if (worstAt == m_points.end() || worst <= 0.5)
            break;
        worstAt->second = Quantity(worstValue, kPercent);
        Rebuild();
    }
}

// Moves an existing point only; an input that is not in the map is refused, not added.
bool CurveInfo::Data::SetPoint(const Quantity& input, const Quantity& output)
{
    auto it = m_points.find(input);
    if (it == m_points.end())
        return false;
    it->second = output;  // notifies (and so rebuilds) only when it differs
    return true;
}

void CurveInfo::Data::Rebuild()
{
    if (!m_points.empty() && !IsSet(m_points.rbegin()->second)) {
        // An unset last point counts as 100 percent.
        MonotonicCubicCurve::PointList points;
        for (const auto& p : m_points) {
            if (IsSet(p.second))
                points.emplace_back(p.first.GetValue(), p.second.GetValue());
        }
        // The 100 goes into the curve alone; the stored point stays unset.
        points.emplace_back(m_points.rbegin()->first.GetValue(), 100.0);
        m_curve.SetPoints(points);
        return;
    }
    m_curve.SetPoints(m_points);
}

void CurveInfo::Data::Update(Watched<Quantity>*, bool sourceGoingAway)
{
    if (sourceGoingAway || GetIgnore())
        return;
    Rebuild();
    // Comes after the rebuild, so that whoever is told of the change finds the new curve.
    Changed();
}

// Adding 0.5 before truncation rounds positive values to the nearest code. Results are not held to
// 0..255 here, since the curve may leave that range.
std::vector<int> CurveInfo::Data::ToCodes() const
{
    std::vector<int> codes(256);
    for (int k = 0; k < 256; ++k) {
        double v = Evaluate(k * 100.0 / 255) * 255 / 100 + 0.5;
        // Truncation toward zero, kept inside the range of int.
        if (!(v > -1e9))
            v = -1e9;
        if (v > 1e9)
            v = 1e9;
        codes[k] = static_cast<int>(v);
    }
    return codes;
}

// ---- CurveInfo -------------------------------------------------------------

const std::vector<Quantity>& CurveInfo::DefaultGrid()
{
    // Allocated once and never freed, so the reference stays valid even while static objects are
    // destroyed at exit.
    static const std::vector<Quantity>* const grid = [] {
        auto* g = new std::vector<Quantity>();
        for (int tone : {0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100})
            g->emplace_back(tone, kPercent);
        return g;
    }();
    return *grid;
}

// Three tones are the fewest that leave Fit an inner tone to place between the two ends.
bool CurveInfo::IsValid() const { return m_nMaximum >= 0 && m_grid.size() >= 3; }

void CurveInfo::AddDefaultPatterns(SourceDirectory& directory) const
{
    directory.patterns.push_back("*.lin");
}

bool CurveInfo::SetChannel(const std::string& name, const Table& table)
{
    if (m_grid.empty())
        m_grid = DefaultGrid();
    DataPtr data = std::make_shared<Data>(table, m_grid);
    // Replacing a channel keeps its place in the name order, and holders of the old Data keep that
    // object.
    if (!m_channels.count(name))
        m_channelNames.push_back(name);
    m_channels[name] = data;
    return true;
}

CurveInfo::DataPtr CurveInfo::GetChannel(const std::string& name) const
{
    auto it = m_channels.find(name);
    return it == m_channels.end() ? DataPtr() : it->second;
}

bool CurveInfo::AddChannelFromFile(const std::string& name, const Table& table)
{
    if (table.empty())
        return false;
    SetChannel(name, table);
    // Takes the output of the highest input code, not the largest output; each further channel
    // overwrites it.
    m_nMaximum = table.rbegin()->second;
    auto zero = table.find(0);
    // Input 0 is forced to output 0 after the fit: a table starting 0 -> 3 would otherwise begin
    // at about 1.2 percent.
    if (zero != table.end() && zero->second != 0)
        GetChannel(name)->SetPoint(Quantity(0.0, kPercent), Quantity(0.0, kPercent));
    return true;
}

bool CurveInfo::ParseData(std::string& name, const LoadOptions&)
{
    BeginRead();
    const Blob& blob = GetData();
    // Read in place: the file's bytes are not copied again.
    struct BytesBuffer : std::streambuf {
        BytesBuffer(const char* data, std::size_t size)
        {
            // The cast only satisfies setg, which takes non-const pointers; the stream just reads.
            // The blob must stay unchanged while `in` is in use, and the base buffer cannot seek,
            // so reading goes forward only.
            char* begin = const_cast<char*>(data);
            setg(begin, begin, begin + size);
        }
    } bytes(blob.GetData() ? blob.GetData() : "", blob.GetData() ? blob.GetSize() : 0);
    std::istream in(&bytes);
    LinearizationFile file(this);
    std::string error;
    if (!file.Read(in, &error)) {
        if (!error.empty() && error.back() == '\n')
            error.pop_back();
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "Colour transfer file %s not read: %s",
               blob.GetSource().c_str(), error.c_str());
        return false;
    }
    // Reached only after a successful read, so a failed one leaves the caller's name alone. An
    // empty description does not replace the present one.
    name = file.GetName();
    if (!file.GetDescription().empty())
        SetDescription(file.GetDescription());
    return true;
}

} // namespace Velbrook
