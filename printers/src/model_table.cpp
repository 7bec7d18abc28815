// The built-in printer models.
#include "printers/model_table.h"

#include <algorithm>

namespace Velbrook {

namespace {

using QUnit = Quantity::QUnit;
// Platen measures below carry their unit with them, so one platen may mix units: the swath "Hat"
// takes its offset in inches and its size in centimetres.
const QUnit kInch(Quantity::Inch);
const QUnit kMillimetre(Quantity::Millimetre);
const QUnit kCentimetre(Quantity::Centimetre);

enum class Kind { Swath, Converter };

// The rows below are brace-initialised by position, so a new field must keep this order or every
// row has to change. The ink count stands last with a default, which lets a row leave it out.
struct ModelRow {
    const char* displayName;
    Kind kind;
    int resolution;   // dots per inch, both axes
    const char* modelKey;
    const char* namePattern;
    const char* typeName;
    std::vector<const char*> extraNames;
    // Inks the model prints with: cyan, magenta, yellow, black and white.
    int inks = 5;
};

const std::vector<ModelRow>& Rows()
{
    // Built once, on the first call. The display name becomes the key of the model table and must
    // differ from row to row, while several rows may share a model key, as the three "KT40" ones
    // do. A pattern such as "Zu[[:punct:] ]*7600[[:punct:] ]*" accepts "Zu7600", "Zu 7600" and
    // "Zu-7600" alike.
    static const std::vector<ModelRow> rows = {
        {"Stellan KT40 Printer", Kind::Swath, 300, "KT40", "KT40", "KT40", {}},
        {"Stellan KT40e Printer", Kind::Swath, 300, "KT40", "KT40e", "KT40e", {}},
        {"Halvern Zu 7600 Printer", Kind::Swath, 300, "KT40", "Zu[[:punct:] ]*7600[[:punct:] ]*", "Zu 7600",
         {"7600", "KT40r"}},
        {"Stellan KT20 Printer", Kind::Swath, 150, "KT20", "KT20", "KT20", {}},
        {"Stellan KT20e Printer", Kind::Swath, 150, "KT20", "KT20e", "KT20e", {}},
        {"Halvern Zu 7200 Printer", Kind::Swath, 150, "KT20", "Zu[[:punct:] ]*7200[[:punct:] ]*", "Zu 7200",
         {"7200", "KT20r"}},
        {"Halvern Zu 7400 Printer", Kind::Converter, 300, "Z7400", "Zu[[:punct:] ]*7400[[:punct:] ]*", "Zu 7400", {}},
    };
    return rows;
}

// The first dimension is the offset, the second the size. Offsets centre a platen across the 14 in
// width, as in (14 - 8.5) / 2 = 2.75 for "Youth"; the two pockets mirror each other, each 0.5 in
// from its edge.
void AddSwathPlatens(ZentroModelInfo& m)
{
    m.AddPlaten("Main", Dimension(0, 0, kInch), Dimension(14, 18, kInch), 0, true);
    m.AddPlaten("Sleeve", Dimension(5, 1.188, kInch), Dimension(4, 16.8, kInch), 0, false);
    m.AddPlaten("Youth", Dimension(2.75, 4.688, kInch), Dimension(8.5, 12, kInch), 0, false);
    m.AddPlaten("Pocket Right", Dimension(0.5, 0.75, kInch), Dimension(4, 5.5, kInch), 0, false);
    m.AddPlaten("Pocket Left", Dimension(9.5, 0.75, kInch), Dimension(4, 5.5, kInch), 0, false);
    // The width is given in centimetres and the offset in inches: 14.31 cm is about 5.634 in,
    // which leaves about 4.183 in on either side.
    const double hatOffset = (14.0 - 14.31 / 2.54) / 2.0;
    m.AddPlaten("Hat", Dimension(hatOffset, 9, kInch), Dimension(14.31, 8.26, kCentimetre), 0, false);
}

// The converter model's platens, laid out in its print area of
// 17 in x 498 mm (all in inches here).
void AddConverterPlatens(ZentroModelInfo& m)
{
    struct Given {
        const char* name;
        double w, h;     // inches
        double x, y;     // inches
        int rotation;
        bool isDefault;
    };
    const double mm = 1.0 / 25.4;
    const double areaW = 17.0, areaH = 498 * mm;
    // "Large" must stay first, because the shift of the platens with a position of their own is
    // taken from its size.
    const Given given[] = {
        {"Large", 16, 20, 0, 0, 0, false},
        {"Medium", 320 * mm, 18, 0, 0, 0, true},
        {"Small", 10.5, 13, 0, 0, 0, false},
        {"Hat", 150 * mm, 80 * mm, 128.2 * mm, 237.66 * mm, 180, false},
        {"Sleeve", 100 * mm, 450 * mm, 153.2 * mm, 0, 0, false},
        {"Shoe", 406.4 * mm, 497.5 * mm, 0, 0.5 * mm, 0, false},
    };
    // Half of the print area less the first platen's size.
    const double dx = (areaW - given[0].w) / 2.0, dy = (areaH - given[0].h) / 2.0;
    // A platen at 0, 0 is centred across the area: "Small" gets (17 - 10.5) / 2 = 3.25 in. One
    // with either coordinate set is moved by dx, 0.5 in, instead; "Shoe" goes that way through its
    // y of 0.5 mm.
    for (const Given& g : given) {
        double w = g.w, h = g.h, x = g.x, y = g.y;
        if (x == 0 && y == 0)
            x = (areaW - w) / 2.0;
        else
            x += dx;
        // Only "Large" is taller than the area: its 20 in are cut to 498 / 25.4, about 19.61 in.
        if (h > areaH) {
            h = areaH;
            y += dy;
        }
        m.AddPlaten(g.name, Dimension(x, y, kInch), Dimension(w, h, kInch), g.rotation, g.isDefault);
    }
}

// Each list holds four values rising from 0 to the number passed before it; keep the two in step
// when changing a size.
void AddSwathDotSizes(ZentroModelInfo& m)
{
    m.AddColorDotSize("Narrow", 3, {0, 1, 2, 3}, true);
    m.AddColorDotSize("Wide", 5, {0, 1, 3, 5}, false);
    m.AddUnderbaseDotSize("Narrow", 3, {0, 1, 2, 3}, true);
    m.AddUnderbaseDotSize("Wide", 5, {0, 1, 3, 5}, false);
}

void AddConverterDotSizes(ZentroModelInfo& m)
{
    m.AddColorDotSize("Narrow", 8, {0, 2, 4, 8}, false);
    m.AddColorDotSize("Wide", 21, {0, 3, 9, 21}, false);
    m.AddColorDotSize("Extra wide", 37, {0, 3, 14, 37}, true);
    m.AddUnderbaseDotSize("Extra wide", 37, {0, 3, 14, 37}, true);
}

// The row's resolution scales the third argument: with 300, "Draft" to "Super Fine" give 300, 600,
// 1200 and 2400, with 150 half of that. Names recur, so the fourth argument is what tells two
// "Fine" entries apart.
void AddSwathQualities(ZentroModelInfo& m, int r)
{
    const QUnit& dpi = QUnit::DotsPerInch;
    m.AddResolution("Draft", Dimension(600, 300, dpi), r, false, false);
    m.AddResolution("Speed", Dimension(600, 600, dpi), 2 * r, false, false);
    m.AddResolution("Fine", Dimension(600, 600, dpi), 4 * r, false, true);
    m.AddResolution("Super Fine", Dimension(600, 600, dpi), 8 * r, false, false);
    m.AddResolution("Draft", Dimension(1200, 600, dpi), r, true, false);
    m.AddResolution("Speed", Dimension(1200, 1200, dpi), 2 * r, true, false);
    m.AddResolution("Fine", Dimension(600, 600, dpi), 4 * r, true, true);
}

void AddConverterQualities(ZentroModelInfo& m)
{
    const QUnit& dpi = QUnit::DotsPerInch;
    m.AddResolution("Speed", Dimension(600, 600, dpi), 4, false, false);
    m.AddResolution("Draft", Dimension(600, 600, dpi), 4, true, false);
    m.AddResolution("Fine", Dimension(600, 600, dpi), 8, false, true);
    m.AddResolution("Fine", Dimension(600, 1200, dpi), 8, true, true);
    m.AddResolution("Super Fine", Dimension(1200, 1200, dpi), 16, false, false);
}

} // namespace

// Fills the table from the rows, replacing a model already there under the same display name. The
// result is the size of the whole table, so entries present beforehand count too.
int CreateModels(ModelTable& table)
{
    for (const ModelRow& row : Rows()) {
        ZentroModelInfo m(row.displayName, false);
        m.SetModelKey(row.modelKey);
        m.SetNamePattern(row.namePattern);
        m.SetTypeName(row.typeName, true);
        for (const char* name : row.extraNames)
            m.AddHardwareName(name);
        const bool swath = row.kind == Kind::Swath;
        m.SetPrinterType(swath ? "Zentro" : "KVX");
        if (swath) {
            AddSwathPlatens(m);
            AddSwathDotSizes(m);
            m.SetDropVolumes(1.06e-8, 1.2e-8);
        } else {
            AddConverterPlatens(m);
            AddConverterDotSizes(m);
        }
        if (row.resolution != 0)
            m.SetBaseResolution(Dimension(row.resolution, row.resolution, Quantity::QUnit::DotsPerInch));
        if (swath) {
            AddSwathQualities(m, row.resolution);
            m.SetBiDirectional(true);
        } else {
            AddConverterQualities(m);
            m.SetCopiesEnabled(false);
            m.SetColorBiDirectionalEnabler(ZentroModelInfo::PelltreeBiDirectionalEnabler(false));
            m.SetUnderbaseBiDirectionalEnabler(ZentroModelInfo::PelltreeBiDirectionalEnabler(true));
        }
        m.SetHalftoneDepth(2);
        if (swath) {
            m.AddWhiteInkPerLevel("Fine", "", {4.0});
        } else {
            m.AddWhiteInkPerLevel("Fine", "", {2.1});
            m.AddWhiteInkPerLevel("Super Fine", "", {2.0});
        }
        // The std::string makes this a comparison of text; two plain character pointers would be
        // compared by address.
        m.SetInkType(row.modelKey == std::string("Z7400") ? "Halvern Zu 7400" : "Halvern Type K5");
        table[row.displayName] = m;
    }
    return static_cast<int>(table.size());
}

// The highest ink count of any row, white included. With no row setting its own, that is the
// default of 5.
int MaxLayerColors()
{
    int most = 0;
    for (const ModelRow& row : Rows())
        most = std::max(most, row.inks);
    return most;
}

// The table is filled on the first call, which C++ guarantees happens once even when threads race
// for it; later calls return the same object.
const ModelTable& BuiltInModels()
{
    static const ModelTable table = [] {
        ModelTable t;
        CreateModels(t);
        return t;
    }();
    return table;
}

} // namespace Velbrook
