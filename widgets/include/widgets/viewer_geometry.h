#pragma once
// The layered image viewer's geometry, as plain functions: hit testing of
// an item's rectangle and handles, rotation normalisation, initial
// placement with shrink factors, resizing by a handle (with the projection
// that keeps the aspect), the relative position of a picked pixel, ruler
// ticks and label splitting, grid lines, the pane-column search of
// multi-views and the contrasting pen colour of a medium.
//
// Pixels are viewer pixels relative to the medium origin unless said
// otherwise. No toolkit types; the window (wxViewer) only applies them.

#include <string>
#include <vector>

namespace Velbrook {
namespace ViewerGeometry {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w - 1; }
    int Bottom() const { return y + h - 1; }
};

struct PointD {
    double x = 0, y = 0;
};

// 0 outside, 1 inside, 2..9 handles (2 top-right, 3 top, 4 top-left,
// 5 left, 6 bottom-left, 7 bottom, 8 bottom-right, 9 right); "near" is at
// most 5 pixels. Without handles only 0 and 1.
int HitTest(const Rect& item, int px, int py, bool withHandles);

// A multiple of 90 brought into 0..270; false for other values.
bool NormaliseDegrees(int degrees, int& out);

// Initial size of an auto-placed item: the image size, or when it does not
// fit the medium the first of the shrink factors 0.75, 2/3, 0.5, 1/3, 0.25,
// 0.2, 1/6, 0.125, 0.1 that fits, else the medium size.
void PlaceSize(double imageW, double imageH, double mediumW, double mediumH, double& outW, double& outH);

// A resize in progress.
struct Resize {
    int handle = 0;               // 2..9
    Rect start;                   // the item's pixel rectangle at the press
    int anchorX = 0, anchorY = 0; // fixed corner
    int grabX = 0, grabY = 0;     // dragged corner
    int pressX = 0, pressY = 0;   // window pixels of the press
    int originX = 0, originY = 0; // medium origin in window pixels

    // Sets anchor and grabbed corner for the handle from the start rectangle.
    void Begin(int handleCode, const Rect& rect, int pressWindowX, int pressWindowY, int mediumOriginX,
               int mediumOriginY);
    // The new rectangle for a mouse point (medium pixels); `constrained`
    // keeps the aspect on corner handles; size at least 2 x 2, its axes
    // swapped for a rotation of 90 or 270 degrees.
    Rect To(int px, int py, bool constrained, int rotation) const;
};

// The relative position of pixel (px, py) in an item of w x h pixels:
// ((px + 0.5) / (w - 1), (py + 0.5) / (h - 1)); 0 for an axis of 1 pixel.
PointD PickPosition(int px, int py, int w, int h);

// Ruler ticks for w pixels per display unit on a medium of the given size
// in display units.
struct Ticks {
    int labelStep = 1;
    int subdivisions = 1;
    std::vector<double> major;                   // offsets in pixels
    std::vector<std::pair<double, int>> minor;   // offset within an interval, length
};
Ticks ComputeTicks(double pixelsPerUnit, bool metric, double mediumW, double mediumH, int rulerSize);

// The split of a label into the part left of the tick and the part right
// of it.
void SplitLabel(int value, int labelStep, std::string& first, std::string& second);

// Grid line positions (pixels from the medium origin): count =
// (int)(medium / grid + 0.5), line i at (int)(i x grid x zoom + 0.5).
std::vector<int> GridLines(double medium, double grid, double zoom);

// The column count of a multi-view's panes with the smallest blank area.
int ColumnSearch(int panes, int areaW, int areaH, double aspect);

struct Rgb {
    unsigned char r, g, b;
};
// The candidate that contrasts most with the colour (sum of channel
// differences; first on ties; for a bright colour the scan stops at the
// first sum above 500).
Rgb MostContrasting(const Rgb& colour, const std::vector<Rgb>& candidates);
// White, green, blue, cyan, red, yellow, black: the outline candidates.
const std::vector<Rgb>& OutlineCandidates();
// Red, yellow, black: the grid candidates.
const std::vector<Rgb>& GridCandidates();

} // namespace ViewerGeometry
} // namespace Velbrook
