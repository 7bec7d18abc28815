/*
 * Does the arithmetic behind an image viewer: finding and dragging the handles of a rectangle,
 * fitting an image to a medium, placing ruler ticks and grid lines, laying out pages and choosing
 * a contrasting colour. The functions keep no changing state between calls, except that
 * Resize::Begin records the start of a drag and Resize::To works from that record, so Begin must
 * run first. HitTest and Resize share one set of handle codes, and a change to either must be
 * matched in the other.
 */
#include "widgets/viewer_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Velbrook {
namespace ViewerGeometry {

// Codes run counter-clockwise from 2 at the top right through 4, 6 and 8 at the corners, with
// edges 3, 5, 7 and 9 between them; 1 is the interior and 0 a miss. Handles reach 5 pixels to both
// sides of the border, so a point slightly outside can still hit one.
int HitTest(const Rect& r, int px, int py, bool withHandles)
{
    const bool inside = px >= r.x && px <= r.Right() && py >= r.y && py <= r.Bottom();
    if (withHandles) {
        const bool nearLeft = std::abs(px - r.x) <= 5;
        const bool nearRight = std::abs(px - r.Right()) <= 5;
        const bool nearTop = std::abs(py - r.y) <= 5;
        const bool nearBottom = std::abs(py - r.Bottom()) <= 5;
        const bool betweenY = py > r.y && py < r.Bottom();
        const bool betweenX = px > r.x && px < r.Right();
        // Corners are tested before edges, and left before right, which settles the overlap on a
        // very small rectangle.
        if (nearLeft) {
            if (nearTop)
                return 4;
            if (nearBottom)
                return 6;
            if (betweenY)
                return 5;
        }
        if (nearRight) {
            if (nearTop)
                return 2;
            if (nearBottom)
                return 8;
            if (betweenY)
                return 9;
        }
        if (nearTop && !nearLeft && !nearRight && betweenX)
            return 3;
        if (nearBottom && !nearTop && betweenX)
            return 7;
    }
    return inside ? 1 : 0;
}

bool NormaliseDegrees(int degrees, int& out)
{
    if (degrees % 90 != 0)
        return false;
    // 450 becomes 90. On a false return, out is left untouched.
    if (degrees > 359)
        degrees %= 360;
    else if (degrees < 0)
        degrees = 359 - ((-static_cast<long long>(degrees) - 1) % 360);
    // 359 - ... gives 270 for -90: round down to the quarter turn.
    out = degrees - degrees % 90;
    return true;
}

void PlaceSize(double imageW, double imageH, double mediumW, double mediumH, double& outW, double& outH)
{
    outW = imageW;
    outH = imageH;
    if (imageW <= mediumW && imageH <= mediumH)
        return;
    static const double factors[] = {0.75, 2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 0.2, 1.0 / 6.0, 0.125, 0.1};
    // Factors descend, so the first fit is the largest. A 1000 x 500 image on a 600 x 600 medium
    // fails at 0.75 and 2/3, then gives 500 x 250. If even a tenth is too large, the medium's own
    // size is used and proportions are not kept.
    for (double f : factors) {
        if (mediumW >= imageW * f && mediumH >= imageH * f) {
            outW = imageW * f;
            outH = imageH * f;
            return;
        }
    }
    outW = mediumW;
    outH = mediumH;
}

void Resize::Begin(int handleCode, const Rect& rect, int pressWindowX, int pressWindowY, int mediumOriginX,
                   int mediumOriginY)
{
    handle = handleCode;
    start = rect;
    pressX = pressWindowX;
    pressY = pressWindowY;
    originX = mediumOriginX;
    originY = mediumOriginY;
    const int x = rect.x, y = rect.y, right = rect.Right(), bottom = rect.Bottom();
    // The anchor is the corner that stays put and the grab point is the one opposite it. Edge
    // handles borrow a corner pair, so To can measure both axes the same way for every handle.
    switch (handleCode) {
    case 2: anchorX = x, anchorY = bottom, grabX = right, grabY = y; break;
    case 3: case 4: case 5: anchorX = right, anchorY = bottom, grabX = x, grabY = y; break;
    case 6: anchorX = right, anchorY = y, grabX = x, grabY = bottom; break;
    default: anchorX = x, anchorY = y, grabX = right, grabY = bottom; break;
    }
}

// Each call starts from the rectangle saved by Begin, not from the previous result, so rounding
// does not build up during a drag.
Rect Resize::To(int px, int py, bool constrained, int rotation) const
{
    double tlx = start.x, tly = start.y, brx = start.Right(), bry = start.Bottom();
    const bool corner = handle == 2 || handle == 4 || handle == 6 || handle == 8;
    if (constrained && corner) {
        const double dx = grabX - anchorX, dy = grabY - anchorY;
        const double len2 = dx * dx + dy * dy;
        // Projects the pointer onto the anchor-to-grab diagonal, which keeps the proportions; t =
        // 1 is the original size. With anchor (0,0), grab (100,50) and pointer (120,40), t is
        // 14000 / 12500 = 1.12 and the corner lands on (112,56).
        const double t = len2 > 0 ? ((px - anchorX) * dx + (py - anchorY) * dy) / len2 : 1.0;
        const double qx = anchorX + t * dx, qy = anchorY + t * dy;
        switch (handle) {
        case 2: brx = qx, tly = qy; break;
        case 4: tlx = qx, tly = qy; break;
        case 6: tlx = qx, bry = qy; break;
        case 8: brx = qx, bry = qy; break;
        }
    } else {
        const double fx = grabX == anchorX ? 1.0 : double(px - anchorX) / (grabX - anchorX);
        const double fy = grabY == anchorY ? 1.0 : double(py - anchorY) / (grabY - anchorY);
        // A factor of zero or less means the pointer has reached or crossed the anchor on that
        // axis; the movement is then ignored and the starting edges stand.
        if (fx > 0 && fy > 0) {
            // The pointer is relative to the medium while the press point is in window
            // coordinates, so the medium's origin is added before subtracting.
            const int mx = px + originX - pressX, my = py + originY - pressY;
            if (handle == 2 || handle == 8 || handle == 9)
                brx += mx;
            if (handle == 4 || handle == 5 || handle == 6)
                tlx += mx;
            if (handle == 2 || handle == 3 || handle == 4)
                tly += my;
            if (handle == 6 || handle == 7 || handle == 8)
                bry += my;
        }
    }
    Rect out;
    out.x = static_cast<int>(tlx);
    out.y = static_cast<int>(tly);
    out.w = std::max(2, static_cast<int>(brx - tlx));
    out.h = std::max(2, static_cast<int>(bry - tly));
    // An odd number of quarter turns exchanges width and height; the top-left position stays as
    // computed.
    if (rotation % 180 != 0)
        std::swap(out.w, out.h);
    return out;
}

PointD PickPosition(int px, int py, int w, int h)
{
    PointD p;
    p.x = w > 1 ? (px + 0.5) / (w - 1) : 0.0;
    p.y = h > 1 ? (py + 0.5) / (h - 1) : 0.0;
    return p;
}

Ticks ComputeTicks(double w, bool metric, double mediumW, double mediumH, int rulerSize)
{
    Ticks t;
    // Written as a negation so that NaN is rejected too.
    if (!(w > 0) || !std::isfinite(w))
        return t;
    bool fractional = false;
    if (!metric && w > 4) {
        fractional = true;
        t.labelStep = 1;
        for (int c : {16, 8, 4, 2, 1}) {
            // Takes the finest split whose parts stay wider than 4 pixels: w = 40 gives 8 parts of
            // 5. The w > 4 test above ensures that 1 qualifies at the latest.
            if (w / c > 4) {
                t.subdivisions = c;
                break;
            }
        }
    } else {
        for (double C = 1; C < 99999999; C *= 10) {
            // Looks for the first power of ten giving minor gaps of at least 5 pixels. For w = 3
            // that is C = 100000, so labels step by 100 and minor ticks are 30 pixels apart.
            if (static_cast<long long>(C * w / 10000) > 4) {
                t.subdivisions = 10;
                t.labelStep = C / 10000 < 1 ? 1 : static_cast<int>(10 * C / 10000);
                break;
            }
        }
    }
    const double step = t.labelStep;
    const double nw = std::isfinite(mediumW) ? mediumW / step : 0, nh = std::isfinite(mediumH) ? mediumH / step : 0;
    const long long n = std::min<long long>(100000, std::max(static_cast<long long>(std::max(0.0, nw)),
                                                             static_cast<long long>(std::max(0.0, nh))) + 1);
    for (long long k = 0; k < n; ++k)
        t.major.push_back(step * w * static_cast<double>(k));
    const double D = w * step / t.subdivisions;
    // Minor offsets cover only the first major interval, measured from its start.
    for (int i = 1; i < t.subdivisions; ++i) {
        if (fractional) {
            int h = t.subdivisions / 2;
            double factor = 0.6;
            int length = 0;
            // Coarser fractions get longer ticks. With 8 subdivisions and a ruler size of 20, i =
            // 4 gives 12, i = 2 gives 7 and i = 1 gives 4.
            while (h >= 1) {
                if (i % h == 0) {
                    length = static_cast<int>(rulerSize * factor + 0.5);
                    break;
                }
                h /= 2;
                factor *= 0.6;
            }
            t.minor.emplace_back(D * i, length);
        } else {
            t.minor.emplace_back(D * i + 0.5, static_cast<int>(rulerSize * (i == 5 ? 0.75 : 0.4)));
        }
    }
    return t;
}

void SplitLabel(int value, int labelStep, std::string& first, std::string& second)
{
    const std::string text = std::to_string(value);
    std::size_t m;
    if (value == 0)
        m = 1;
    else if (labelStep >= 2)
        m = text.size() - static_cast<std::size_t>(std::log10(static_cast<double>(labelStep)));
    else
        m = value < 11 ? 1 : text.size() / 2;
    // Also catches the unsigned wrap-around when the text has fewer digits than the step has
    // zeros.
    m = std::min(m, text.size());
    first = text.substr(0, m);
    second = text.substr(m);
}

std::vector<int> GridLines(double medium, double grid, double zoom)
{
    std::vector<int> lines;
    if (!(grid > 0) || !(medium > 0) || !std::isfinite(medium / grid))
        return lines;
    // Counting starts at 1, so no line is drawn at zero. A medium of 10 with grid 2.5 and zoom 2
    // yields 5, 10, 15 and 20.
    const long long count = std::min<long long>(10000, static_cast<long long>(medium / grid + 0.5));
    for (long long i = 1; i <= count; ++i)
        lines.push_back(static_cast<int>(i * grid * zoom + 0.5));
    return lines;
}

int ColumnSearch(int p, int W, int H, double a)
{
    int best = 1;
    long long bestBlank = -1;
    for (int n = p; n >= 1; --n) {
        const int r = (p + n - 1) / n;
        // Reduces the columns to the fewest that still need r rows: p = 5 with n = 4 gives r = 2
        // and k = 3.
        const int k = (p + r - 1) / r;
        int cw = W / k;
        int ch = static_cast<int>(cw * a);
        if (static_cast<long long>(r) * ch > H) {
            ch = H / r;
            cw = static_cast<int>(ch / a);
        }
        const long long blank = static_cast<long long>(W) * H - static_cast<long long>(cw) * ch * p;
        // The strict comparison lets the earlier candidate, with more columns, win a tie.
        if (bestBlank < 0 || blank < bestBlank) {
            bestBlank = blank;
            best = k;
        }
    }
    return best;
}

// Contrast is the sum of the channel differences, and the first of equal candidates wins. The
// candidate list must not be empty.
Rgb MostContrasting(const Rgb& c, const std::vector<Rgb>& candidates)
{
    const bool bright = (c.r * 299 + c.g * 587 + c.b * 114) / 1000 > 125;
    Rgb best = candidates.front();
    int bestSum = -1;
    for (const Rgb& k : candidates) {
        const int sum = std::abs(k.r - c.r) + std::abs(k.g - c.g) + std::abs(k.b - c.b);
        if (sum > bestSum) {
            bestSum = sum;
            best = k;
        }
        // For a bright colour the first candidate above 500 is accepted, so list order matters:
        // white against GridCandidates stops at red with 510, although black would score 765.
        if (bright && sum > 500)
            break;
    }
    return best;
}

const std::vector<Rgb>& OutlineCandidates()
{
    // Built once and returned by reference. Reordering the entries can change the colour
    // MostContrasting picks.
    static const std::vector<Rgb> list = {{255, 255, 255}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255},
                                          {255, 0, 0},     {255, 255, 0}, {0, 0, 0}};
    return list;
}

const std::vector<Rgb>& GridCandidates()
{
    static const std::vector<Rgb> list = {{255, 0, 0}, {255, 255, 0}, {0, 0, 0}};
    return list;
}

} // namespace ViewerGeometry
} // namespace Velbrook
