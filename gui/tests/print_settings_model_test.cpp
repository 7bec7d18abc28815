// The print settings panel without windows: the slider table, the
// transfers in both directions, the printer and model handling with its
// refills and linked layers, and the enabling rules, on a fake view whose
// queued events the test hands to the model's handlers as the panel would.

#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/curve.h"
#include "config/inkset.h"
#include "gui/design/design_preview_rules.h"
#include "gui/printsettings/print_settings.h"
#include "gui/printsettings/print_settings_model.h"
#include "gui/printsettings/print_settings_values.h"
#include "gui/printsettings/slider_scales.h"
#include "gui_test_support.h"
#include "printers/model_table.h"
#include "printers/printer_info.h"

namespace print_settings_model_test {

using namespace Velbrook;
using Notify = PrintSettingsView::Notify;
using Box = PrintSettingsView::Box;

// The built-in models and a made "Z7800" (no such model is built in): a
// KT40 under another key and type.
ModelTable TestModels()
{
    // The loop below walks a second BuiltInModels() result and not this copy, so the insertion
    // never touches the sequence being walked.
    ModelTable table = BuiltInModels();
    for (const auto& entry : BuiltInModels())
        if (entry.second.GetModelKey() == "KT40") {
            // Platens, qualities and dot ranges stay those of the KT40. Where the two models
            // behave differently in LinkedLayersOfAZ7800, the key or the type name must therefore
            // be the cause.
            ZentroModelInfo linked = entry.second;
            linked.SetModelKey("Z7800");
            linked.SetTypeName("Zu 7800", true);
            table["Zz 7800 test"] = linked; // after the built-in models
        }
    return table;
}

// Built once, on first use, and kept until the program ends. Each Panel gives the model a pointer
// to this table, and some cases hold references to its entries, so it must not be returned by
// value.
const ModelTable& Models()
{
    static const ModelTable table = TestModels();
    return table;
}

// Gives the entry's name in the table, which Models().at() takes, and not the model key. Without a
// KT40 it gives an empty string, and the lookup that follows finds no entry.
std::string KT40Name()
{
    for (const auto& entry : Models())
        if (entry.second.GetModelKey() == "KT40")
            return entry.first;
    return std::string();
}

// A printer is tied to its model by this type name, not by the key. An unknown key gives an empty
// name instead of a failure here, so a mistyped key shows only later, in the test's own
// expectations.
std::string ModelType(const std::string& key)
{
    for (const auto& entry : Models())
        if (entry.second.GetModelKey() == key)
            return entry.second.GetTypeName();
    return std::string();
}

// The printer's name is made to differ from its id, so that the checks on Panel::saved can tell
// which of the two was stored. An empty platen argument leaves the platen unset, which is how a
// test asks for the first platen of the model.
Printer::InfoPtr MakePrinter(const std::string& id, const std::string& key, int32_t instance,
                             const std::string& platen = std::string())
{
    auto printer = std::make_shared<Printer::Info>(
        Printer::InfoBase(id + " name", id, ModelType(key), Printer::File, 0));
    printer->SetInstance(instance);
    if (!platen.empty())
        printer->SetPlaten(platen);
    return printer;
}

// Joins one model to one fake view for a single test. The savePrinterID service holds this
// object's address, so a Panel must stay where it was built: a copy's model would write into the
// saved list of the original.
struct Panel {
    // Receives each id the model asks to have remembered, in order. A test reads both the ids and
    // their number, since some choices must write no setting.
    std::vector<std::string> saved;
    PrintSettingsModel model;
    PrintSettingsValues view;
    Panel()
        : model([this] {
              // The services are put together in a lambda called on the spot, because the model
              // takes them in its constructor.
              PrintSettingsModel::Services s;
              s.models = &Models();
              s.translate = [](const std::string& t) { return t; };
              // The added word shows that a list label came through this service: the platen named
              // "Youth" has to appear as "Youth platen".
              s.platenLabel = [](const std::string& name) { return name + " platen"; };
              s.savePrinterID = [this](const std::string& id) { saved.push_back(id); };
              return s;
          }())
    {
        // The link back to the model lets the view pass its queued events to the handlers. It is
        // set before any test body can pump.
        view.model = &model;
        // The table in Printer::Info is shared by the whole process, so the earlier one has to be
        // fetched before SetModels replaces it.
        previousModels = Printer::Info::GetModels();
        Printer::Info::SetModels(Models());
    }
    // Puts the shared table back, so that a later test does not see the made Z7800. If GetModels
    // gave null there is nothing to put back, and the test table stays set.
    ~Panel()
    {
        if (previousModels)
            Printer::Info::SetModels(*previousModels);
    }
    // Holding the shared pointer keeps the replaced table alive until the destructor hands it
    // back.
    std::shared_ptr<const ModelTable> previousModels;
    // Acts as the operator would: the handler runs first, then the events it queued. Tests that
    // need the state between these two steps call the model's handler themselves.
    void Choose(const Printer::InfoPtr& printer)
    {
        model.OnPrinterSelected(view, printer);
        view.Pump();
    }
};

int Position(int id, const ZentroJobSettings& s, int range = 0)
{
    // The start value lies far outside every slider position expected here, so a lookup that fails
    // without writing cannot pass for a result. EXPECT is used because gtest's ASSERT macros need
    // a function that returns void.
    int position = -12345;
    EXPECT_TRUE(SliderPositionOf(id, s, range, position)) << id;
    return position;
}

// Storing multiplies by a step and showing divides by it again. A quotient just below a whole
// number would lose a position when truncated, so every position is tried and not only a few
// samples.
TEST(SliderScales, EveryTolerancePositionAndEveryChokePositionRoundTrips)
{
    for (int id : {ID_PS_TOLERANCE, ID_PS_CHOKE}) {
        // The limits come from the slider table itself and both ends are included, so a changed
        // range is covered without an edit here.
        SliderRange range;
        ASSERT_TRUE(GetSliderRange(id, range));
        for (int p = range.minimum; p <= range.maximum; ++p) {
            // A new record for each position: if the store wrote nothing, the default's position
            // would come back and the comparison would fail for the others.
            ZentroJobSettings s;
            StoreSliderPosition(id, p, s, 0);
            EXPECT_EQ(Position(id, s), p) << id << " position " << p;
        }
    }
}

TEST(SliderScales, ValuesAndPositionsOfTheTable)
{
    struct Case {
        const char* name;
        int id;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*set)(ZentroJobSettings&);
        int position;
    };
    // One tolerance step is 2.55, so 5.0 gives 1.96 and is cut to 1. One choke step is 1/640 inch,
    // so 1/64 inch is 10, and 2.5 steps round up to 3. Contrast counts tenths from 1.0, so 1.25
    // gives 2.5 and becomes 3, while 0.75 gives -2.5 and becomes -3. Values beyond a slider's
    // range stop at its end, and NaN shows 0.
    const Case cases[] = {
        {"tolerance 25.5", ID_PS_TOLERANCE, [](ZentroJobSettings& s) { s.AlphaTolerance = 25.5; }, 10},
        {"tolerance 2.55 (one, not 0.999...)", ID_PS_TOLERANCE, [](ZentroJobSettings& s) { s.AlphaTolerance = 2.55; },
         1},
        {"tolerance 7.65", ID_PS_TOLERANCE, [](ZentroJobSettings& s) { s.AlphaTolerance = 7.65; }, 3},
        {"tolerance 5 truncates", ID_PS_TOLERANCE, [](ZentroJobSettings& s) { s.AlphaTolerance = 5.0; }, 1},
        {"tolerance above 10", ID_PS_TOLERANCE, [](ZentroJobSettings& s) { s.AlphaTolerance = 1e300; }, 10},
        {"tolerance negative", ID_PS_TOLERANCE, [](ZentroJobSettings& s) { s.AlphaTolerance = -40.0; }, 0},
        {"tolerance NaN", ID_PS_TOLERANCE,
         [](ZentroJobSettings& s) { s.AlphaTolerance = std::numeric_limits<double>::quiet_NaN(); }, 0},
        {"choke 1/64 inch", ID_PS_CHOKE,
         [](ZentroJobSettings& s) { s.UnderbaseChoke = Quantity(1.0 / 64.0, Quantity::QUnit(Quantity::Inch)); }, 10},
        {"choke in millimetres", ID_PS_CHOKE,
         [](ZentroJobSettings& s) {
             // 25.4 / 32 mm is 1/32 inch, or 20 steps of 1/640 inch, so the unit has to be
             // converted before the division.
             s.UnderbaseChoke = Quantity(25.4 / 32.0, Quantity::QUnit(Quantity::Millimetre));
         },
         20},
        {"choke 2.5 steps goes up", ID_PS_CHOKE,
         [](ZentroJobSettings& s) { s.UnderbaseChoke = Quantity(2.5 / 640.0, Quantity::QUnit(Quantity::Inch)); }, 3},
        {"contrast 1.0", ID_PS_CONTRAST, [](ZentroJobSettings& s) { s.ColorContrast = 1.0; }, 0},
        {"contrast 1.25 (half away from zero)", ID_PS_CONTRAST, [](ZentroJobSettings& s) { s.ColorContrast = 1.25; },
         3},
        {"contrast 0.75 (half away from zero)", ID_PS_CONTRAST, [](ZentroJobSettings& s) { s.ColorContrast = 0.75; },
         -3},
        {"brightness held to -50", ID_PS_BRIGHTNESS, [](ZentroJobSettings& s) { s.ColorBrightness = 0.0; }, -50},
        {"saturation NaN", ID_PS_SATURATION,
         [](ZentroJobSettings& s) { s.ColorSaturation = std::numeric_limits<double>::quiet_NaN(); }, 0},
        {"under dark default", ID_PS_UNDER_DARK, [](ZentroJobSettings&) {}, 50},
        {"pure white", ID_PS_PURE_WHITE, [](ZentroJobSettings& s) { s.UnderbaseAdjustmentForWhite = 40; }, 40},
        {"highlight held to 1", ID_PS_HIGHLIGHT_WHITE,
         [](ZentroJobSettings& s) { s.HighlightAdjustmentForWhite = 0; }, 1},
    };
    for (const Case& c : cases) {
        ZentroJobSettings s;
        c.set(s);
        EXPECT_EQ(Position(c.id, s), c.position) << c.name;
    }
    // The platen control is a list and no slider, so the lookup must report false instead of
    // giving a position.
    int position = 0;
    EXPECT_FALSE(SliderPositionOf(ID_PS_PLATEN, ZentroJobSettings(), 0, position));

    ZentroJobSettings s;
    // The reverse direction: -5 tenths from 1.0 is 0.5, and +5 is 1.5. One record can serve all
    // the stores below, because each check follows directly on the store it belongs to.
    StoreSliderPosition(ID_PS_CONTRAST, -5, s, 0);
    EXPECT_DOUBLE_EQ(s.ColorContrast, 0.5);
    StoreSliderPosition(ID_PS_CONTRAST, 5, s, 0);
    EXPECT_DOUBLE_EQ(s.ColorContrast, 1.5);
    StoreSliderPosition(ID_PS_TOLERANCE, 3, s, 0);
    EXPECT_DOUBLE_EQ(s.AlphaTolerance, 7.65);
    // 20 steps of 1/640 inch make 0.03125 inch.
    StoreSliderPosition(ID_PS_CHOKE, 20, s, 0);
    EXPECT_EQ(s.UnderbaseChoke, Quantity(0.03125, Quantity::QUnit(Quantity::Inch)));
    EXPECT_TRUE(StoreSliderPosition(ID_PS_COLOR_RANGE_ADJUSTMENT, -40, s, ZentroJobSettings::Blues));
    EXPECT_EQ(s.UnderbaseColorAdjustment[ZentroJobSettings::Blues], -40);
    // The last argument picks the element of UnderbaseColorAdjustment to write. A number that
    // names no colour range must be refused, or the store would write outside the array.
    EXPECT_FALSE(StoreSliderPosition(ID_PS_COLOR_RANGE_ADJUSTMENT, -40, s, 7));

    // The preview takes the same values from the same table.
    ZentroJobSettings preview;
    // The settings come last in this call, whereas StoreSliderPosition takes them third. Position
    // 3 must again give 3 * 2.55 = 7.65.
    ApplySliderValue(kAlphaToleranceSlider, 3, 0, preview);
    EXPECT_DOUBLE_EQ(preview.AlphaTolerance, 7.65);
}

TEST(PrintSettingsModel, CopiesTextStoresANumberOrZero)
{
    // The whole text has to be a number: "1a" gives 0 and not 1. Leading zeros do not change the
    // base, so "007" is 7. 99999999999 is above 4294967295, the largest uint32_t, and gives 0
    // instead of a wrapped value.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0}, {"12", 12}, {"abc", 0}, {"007", 7}, {"1a", 0}, {"-1", 0}, {"99999999999", 0}, {"999", 999}};
    for (const auto& c : cases)
        EXPECT_EQ(PrintSettingsModel::ParseCopies(c.first), c.second) << '"' << c.first << '"';

    Panel p;
    p.Choose(MakePrinter("KT40 file", "KT40", 3));
    // Choosing the printer has put "1" into the field, so it must be emptied by hand to reach the
    // empty case.
    p.view.SetText(ID_PS_COPIES, "");
    ASSERT_TRUE(p.model.FromWindow(p.view));
    EXPECT_EQ(p.model.GetJobSettings().NumberOfCopies, 0u) << "0, which the print command refuses; never -1";
    p.view.SetText(ID_PS_COPIES, "12");
    ASSERT_TRUE(p.model.FromWindow(p.view));
    EXPECT_EQ(p.model.GetJobSettings().NumberOfCopies, 12u);
}

TEST(PrintSettingsModel, RenderingIntentsBothWays)
{
    // (list label, stored ICCIntent)
    const std::pair<const char*, int32_t> cases[] = {
        {"Perceptual", 0}, {"Saturation", 3}, {"Relative Colorimetric", 1}, {"Absolute Colorimetric", 2}};
    // The stored number is not the entry's place in the list: "Saturation" comes second and is
    // stored as 3. The transfers therefore have to go by the number attached to an entry, never by
    // its index.
    for (const auto& c : cases) {
        Panel p;
        p.model.GetJobSettings().ICCIntent = c.second;
        p.model.ToWindow(p.view);
        EXPECT_EQ(p.view.Label(ID_PS_INTENT), c.first);
        // The 99 wipes the value that was shown, so the right number can only return if FromWindow
        // takes it from the list.
        p.model.GetJobSettings().ICCIntent = 99;
        ASSERT_TRUE(p.model.FromWindow(p.view));
        EXPECT_EQ(p.model.GetJobSettings().ICCIntent, c.second) << c.first;
    }
    // A damaged file's intent shows the default's entry, so that printing
    // does not stop without a word.
    for (int32_t bad : {-1, 4, 1000}) {
        Panel p;
        p.model.GetJobSettings().ICCIntent = bad;
        p.model.ToWindow(p.view);
        EXPECT_EQ(p.view.Label(ID_PS_INTENT), "Saturation") << bad;
        ASSERT_TRUE(p.model.FromWindow(p.view));
        EXPECT_EQ(p.model.GetJobSettings().ICCIntent, ZentroJobSettings().ICCIntent);
    }
    Panel none;
    // Both the selection and the numbers behind the entries are removed, so FromWindow has no
    // intent to read. The report count below shows that this failure is kept apart from that of a
    // missing profile.
    none.view.controls[ID_PS_INTENT].selection = -1;
    none.view.controls[ID_PS_INTENT].numbers.clear();
    EXPECT_FALSE(none.model.FromWindow(none.view)) << "no intent: false without a message";
    EXPECT_EQ(none.view.missingProfileReports, 0);
}

TEST(PrintSettingsModel, UserSpecifiedProfileIsNeeded)
{
    Panel p;
    p.model.ToWindow(p.view);
    p.view.SetCheck(ID_PS_PROFILE_CHOSEN, true);
    // An old path is planted to show that a failed transfer clears it and does not leave a profile
    // the operator did not choose.
    p.model.GetJobSettings().ICCProfilePath = "old";
    // A false result does not mean that the settings are untouched: the handling has already been
    // stored and the path emptied, as the next checks show.
    EXPECT_FALSE(p.model.FromWindow(p.view));
    EXPECT_EQ(p.view.missingProfileReports, 1);
    EXPECT_EQ(p.model.GetJobSettings().ICCHandling, ZentroJobSettings::kICCUserSpecified);
    EXPECT_TRUE(p.model.GetJobSettings().ICCProfilePath.empty());
    p.view.profileSelected = true;
    p.view.profileSource = "/profiles/chosen.icc";
    EXPECT_TRUE(p.model.FromWindow(p.view));
    EXPECT_EQ(p.model.GetJobSettings().ICCProfilePath, "/profiles/chosen.icc");
    // While "None" is hidden the handling is neither shown nor read.
    p.view.controls[ID_PS_PROFILE_NONE].shown = false;
    // The record says "none" while the view has "embedded" ticked, so the outcome tells which side
    // won. The path goes empty as well, because the handling kept in the record is not the
    // user-specified one.
    p.model.GetJobSettings().ICCHandling = ZentroJobSettings::kICCNone;
    p.view.SetCheck(ID_PS_PROFILE_EMBEDDED, true);
    EXPECT_TRUE(p.model.FromWindow(p.view));
    EXPECT_EQ(p.model.GetJobSettings().ICCHandling, ZentroJobSettings::kICCNone);
    EXPECT_TRUE(p.model.GetJobSettings().ICCProfilePath.empty());
}

TEST(PrintSettingsModel, SelectedModelAndItsDefaults)
{
    Panel p;
    ZentroModelInfo model;
    ASSERT_TRUE(p.model.GetSelectedModel(model));
    EXPECT_EQ(model.GetDisplayName(), Models().begin()->second.GetDisplayName()) << "no printer: the first model";
    // SetPrinter only changes the printer the model holds. No view takes part, so no list is
    // filled and no event is queued.
    p.model.SetPrinter(MakePrinter("Zu 7400 file", "Z7400", 1));
    ASSERT_TRUE(p.model.GetSelectedModel(model));
    EXPECT_EQ(model.GetModelKey(), "Z7400");
    // Built without MakePrinter, because its type name must belong to no model. The model then
    // falls back to the first entry of the table, as it does without a printer.
    auto unknown = std::make_shared<Printer::Info>(Printer::InfoBase("x", "x", "No such type", Printer::File, 0));
    p.model.SetPrinter(unknown);
    ASSERT_TRUE(p.model.GetSelectedModel(model));
    EXPECT_EQ(model.GetDisplayName(), Models().begin()->second.GetDisplayName());

    p.model.SetPrinter(MakePrinter("Zu 7400 file", "Z7400", 1));
    // A reference to the model's own record, so the checks after ApplyModelDefaults see what it
    // changed without fetching the settings again.
    ZentroJobSettings& s = p.model.GetJobSettings();
    // Starts from the opposite of the model's value, so the check cannot pass unless
    // ApplyModelDefaults writes the field. The values set below are chosen to stand out in the
    // same way.
    s.BiDirectional = !Models().at("Halvern Zu 7400 Printer").IsColorBiDirectional();
    s.HalftoneDepth = 7;
    s.DotSize = 99;
    s.Resolution = Dimension(1, 1, Quantity::QUnit::DotsPerInch);
    ASSERT_TRUE(p.model.ApplyModelDefaults(true));
    ASSERT_TRUE(p.model.GetSelectedModel(model));
    EXPECT_EQ(s.BiDirectional, model.IsColorBiDirectional());
    EXPECT_EQ(s.HalftoneDepth, 2);
    EXPECT_EQ(s.PlatenSize, model.GetDefaultPlaten()->Size);
    EXPECT_EQ(s.DotSize, 99u) << "qualities and dot ranges are the lists' business";
    EXPECT_EQ(s.Resolution, Dimension(1, 1, Quantity::QUnit::DotsPerInch));

    // Built without services, this model has no table to take even a first entry from, so both
    // calls have to report false.
    PrintSettingsModel empty;
    EXPECT_FALSE(empty.GetSelectedModel(model));
    EXPECT_FALSE(empty.ApplyModelDefaults(true));
}

TEST(PrintSettingsModel, PrinterChoiceRefillsListsAndRemembersThePrinter)
{
    Panel p;
    p.Choose(MakePrinter("KT40 file", "KT40", 3, "Youth"));
    // The id is what gets remembered; the printer's name would read "KT40 file name".
    EXPECT_EQ(p.saved, std::vector<std::string>{"KT40 file"});
    EXPECT_EQ(p.view.Label(ID_PS_PLATEN), "Youth platen");
    EXPECT_EQ(p.model.GetJobSettings().PlatenSize, Dimension(8.5, 12, Quantity::QUnit(Quantity::Inch)))
        << "the platen's event ran at once";
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_QUALITY), "Fine");
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE), "Narrow");
    EXPECT_EQ(p.view.GetText(ID_PS_COPIES), "1") << "an empty copies field shows 1";
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_COPIES));
    EXPECT_TRUE(p.view.GetCheck(ID_PS_BIDIRECTIONAL));

    // The operator's choices are kept where the next model has the labels.
    p.view.Choose(ID_PS_COLOR_QUALITY, 1);
    // The label is kept and not the index, since the refill looks for the same label in the next
    // model's list, where it may stand at another place.
    const std::string quality = p.view.Label(ID_PS_COLOR_QUALITY);
    p.view.Choose(ID_PS_COLOR_DOT_RANGE, 1);
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE), "Wide");
    p.view.SetText(ID_PS_COPIES, "4");
    p.Choose(MakePrinter("KT20 file", "KT20", 4));
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_QUALITY), quality);
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE), "Wide");
    EXPECT_EQ(p.view.GetText(ID_PS_COPIES), "4");
    EXPECT_EQ(p.view.Label(ID_PS_PLATEN), "Main platen") << "no platen named: the first";

    // A "Z7400" starts from its default dot ranges (the last flagged one),
    // its qualities keep the label; copies are off for it.
    p.Choose(MakePrinter("Zu 7400 file", "Z7400", 1));
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE), "Extra wide");
    EXPECT_EQ(p.view.Label(ID_PS_WHITE_DOT_RANGE), "Extra wide");
    EXPECT_FALSE(p.view.IsEnabled(ID_PS_COPIES));
    // The outer parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(p.saved, (std::vector<std::string>{"KT40 file", "KT20 file", "Zu 7400 file"}));
    // Leaves the default on purpose: a refill for this model would bring back "Extra wide", so
    // "Narrow" surviving the next choice proves that none took place.
    p.view.Choose(ID_PS_COLOR_DOT_RANGE, 0);
    p.Choose(MakePrinter("Zu 7400 file", "Z7400", 1));
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE), "Narrow") << "the same printer again refills nothing";
}

TEST(PrintSettingsModel, TheHeldPrinterChosenAgainTakesTheFreshEntry)
{
    Panel p;
    // Kept in a variable of its own so that the held and the fresh object are both alive.
    // Comparing shared pointers compares addresses, which tells apart two entries with the same
    // id.
    auto held = MakePrinter("KT40 file", "KT40", 3);
    p.Choose(held);
    ASSERT_EQ(p.saved.size(), 1u);
    // A newer copy of the list (negated instance) in which the printer
    // dialogs gave it an ink set.
    auto fresh = MakePrinter("KT40 file", "KT40", -3);
    auto inkSet = Printer::InkSet::Create();
    inkSet->SetName("Fresh set");
    fresh->SetInkSet(inkSet);
    p.view.Choose(ID_PS_COLOR_QUALITY, 0);
    p.Choose(fresh);
    EXPECT_EQ(p.model.GetPrinter(), fresh);
    EXPECT_EQ(p.model.GetPrinter()->GetInkSet(), inkSet);
    EXPECT_EQ(p.saved.size(), 1u) << "no setting written";
    EXPECT_EQ(p.view.GetSelection(ID_PS_COLOR_QUALITY), 0) << "same model: nothing refilled";

    // The same printer whose type changed to another model counts as new,
    // without a setting written.
    auto changed = MakePrinter("KT40 file", "Z7400", 3);
    p.Choose(changed);
    EXPECT_EQ(p.model.GetPrinter(), changed);
    EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE), "Extra wide");
    EXPECT_EQ(p.saved.size(), 1u);

    p.model.OnPrinterSelected(p.view, nullptr);
    EXPECT_EQ(p.model.GetPrinter(), changed) << "no selection: nothing changes";
}

TEST(PrintSettingsModel, LinkedLayersOfAZ7800)
{
    // Both keys run through the same steps. The two models share their lists, so each expectation
    // is either equal to "linked" or its opposite.
    for (const char* key : {"Z7800", "KT40"}) {
        const bool linked = std::string(key) == "Z7800";
        Panel p;
        p.Choose(MakePrinter("P", key, 9));
        EXPECT_EQ(p.model.IsLinkedLayers(), linked);
        p.view.Choose(ID_PS_COLOR_QUALITY, 0);
        const std::string colour = p.view.Label(ID_PS_COLOR_QUALITY);
        if (linked)
            EXPECT_EQ(p.view.Label(ID_PS_WHITE_QUALITY), colour) << key;
        else
            EXPECT_NE(p.view.Label(ID_PS_WHITE_QUALITY), colour) << key;
        // The choice is made on the white side this time, to show that linking works in both
        // directions.
        p.view.Choose(ID_PS_WHITE_DOT_RANGE, 1);
        EXPECT_EQ(p.view.Label(ID_PS_COLOR_DOT_RANGE) == "Wide", linked) << key;
        // The white box was ticked before. Unticking the colour box takes it along only when the
        // layers are linked, so its state must be the opposite of "linked".
        p.view.Click(ID_PS_BIDIRECTIONAL, false);
        EXPECT_EQ(p.view.GetCheck(ID_PS_WHITE_BIDIRECTIONAL), !linked) << key;
        // The colour box is now unticked for both models. Ticking the white one brings it back
        // only when the layers are linked.
        p.view.Click(ID_PS_WHITE_BIDIRECTIONAL, true);
        EXPECT_EQ(p.view.GetCheck(ID_PS_BIDIRECTIONAL), linked) << key;
        EXPECT_TRUE(p.view.events.empty()) << "linked selections send no event";
    }
}

TEST(PrintSettingsModel, DotRangeChoiceJudgesTheBidirectionalEnablers)
{
    Panel p;
    p.Choose(MakePrinter("Zu 7400 file", "Z7400", 1));
    // The converter model allows bidirectional printing for dot size 37 only.
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_BIDIRECTIONAL));
    // Index 0 is the entry with dot size 8, which the settings check below confirms. It is not the
    // 37 that this model asks for, so the box must go off.
    p.view.Choose(ID_PS_COLOR_DOT_RANGE, 0);
    EXPECT_FALSE(p.view.IsEnabled(ID_PS_BIDIRECTIONAL));
    EXPECT_EQ(p.model.GetJobSettings().DotSize, 8u) << "the transfer ran";
    // The box has to come back on as well: the rule is judged anew at each choice and does not
    // only switch off.
    p.view.Choose(ID_PS_COLOR_DOT_RANGE, 2);
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_BIDIRECTIONAL));
}

TEST(PrintSettingsModel, SettingsShownAndReadBackAreEqual)
{
    // A table of fields: each set to a value away from its default, shown,
    // read back into a fresh record of the other defaults.
    struct Case {
        const char* field;
        void (*set)(ZentroJobSettings&);
    };
    const Case cases[] = {
        {"NeedsEditing", [](ZentroJobSettings& s) { s.NeedsEditing = true; }},
        {"Platen Youth", [](ZentroJobSettings& s) {
             s.PlatenOffset = Dimension(2.75, 4.688, Quantity::QUnit(Quantity::Inch));
             s.PlatenSize = Dimension(8.5, 12, Quantity::QUnit(Quantity::Inch));
         }},
        {"Speed quality", [](ZentroJobSettings& s) {
             // Taken from the model table because a quality is recognised by its resolution
             // together with its passes. A made-up pair would match no entry of the list.
             const ZentroModelInfo::Resolution& q = Models().at(KT40Name()).GetColorResolutions().at(1);
             s.Resolution = q.Value;
             s.ColorPasses = static_cast<uint32_t>(q.Passes);
         }},
        {"DotSize", [](ZentroJobSettings& s) { s.DotSize = 5; }},
        {"NumberOfCopies", [](ZentroJobSettings& s) { s.NumberOfCopies = 7; }},
        {"BiDirectional", [](ZentroJobSettings& s) { s.BiDirectional = false; }},
        {"ImageBackground", [](ZentroJobSettings& s) { s.ImageBackground = 2; }},
        {"AlphaTolerance", [](ZentroJobSettings& s) { s.AlphaTolerance = 7.65; }},
        {"Rotation", [](ZentroJobSettings& s) { s.Rotation = 270; }},
        {"ICCHandling", [](ZentroJobSettings& s) { s.ICCHandling = ZentroJobSettings::kICCNone; }},
        {"ICCIntent", [](ZentroJobSettings& s) { s.ICCIntent = 2; }},
        {"ColorBrightness", [](ZentroJobSettings& s) { s.ColorBrightness = 1.2; }},
        {"ColorContrast", [](ZentroJobSettings& s) { s.ColorContrast = 0.7; }},
        {"ColorSaturation", [](ZentroJobSettings& s) { s.ColorSaturation = 0.4; }},
        {"GenerateUnderbase", [](ZentroJobSettings& s) { s.GenerateUnderbase = true; }},
        {"ContentBasedUnderbase", [](ZentroJobSettings& s) { s.ContentBasedUnderbase = false; }},
        {"Underbase quality", [](ZentroJobSettings& s) {
             const ZentroModelInfo::Resolution& q = Models().at(KT40Name()).GetWhiteResolutions().at(1);
             s.UnderbaseResolution = q.Value;
             s.UnderbasePasses = static_cast<uint32_t>(q.Passes);
         }},
        {"UnderbaseDotSize", [](ZentroJobSettings& s) { s.UnderbaseDotSize = 5; }},
        {"BiDirectionalUnderbase", [](ZentroJobSettings& s) { s.BiDirectionalUnderbase = false; }},
        {"UnderbaseBrightness", [](ZentroJobSettings& s) { s.UnderbaseBrightness = 0.6; }},
        {"UnderbaseSaturation", [](ZentroJobSettings& s) { s.UnderbaseSaturation = 1.3; }},
        {"UnderbaseUnderDark", [](ZentroJobSettings& s) { s.UnderbaseUnderDark = 0.9; }},
        {"UnderbaseUnderAlpha", [](ZentroJobSettings& s) { s.UnderbaseUnderAlpha = 1.9; }},
        {"UnderbaseChoke", [](ZentroJobSettings& s) {
             // 7/20 of 0.03125 inch is slider position 7. A value between two positions would be
             // rounded when shown and could not come back equal.
             s.UnderbaseChoke = Quantity(0.03125 * 7 / 20, Quantity::QUnit(Quantity::Inch));
         }},
    };
    for (const Case& c : cases) {
        Panel p;
        p.Choose(MakePrinter("KT40 file", "KT40", 3));
        // Reads the panel once before the field is changed, so that the wanted record holds only
        // values which this printer's lists can show.
        ASSERT_TRUE(p.model.FromWindow(p.view));
        ZentroJobSettings want = p.model.GetJobSettings();
        c.set(want);
        p.model.GetJobSettings() = want;
        p.model.ToWindow(p.view);
        // The queued events are run before the record is wiped, since the platen's event writes
        // into the settings. Run later, it could hide a field that FromWindow fails to read.
        p.view.Pump();
        p.model.GetJobSettings() = ZentroJobSettings();
        ASSERT_TRUE(p.model.FromWindow(p.view)) << c.field;
        ZentroJobSettings got = p.model.GetJobSettings();
        // Fields the transfers do not read back keep the fresh record's.
        got.HalftoneDepth = want.HalftoneDepth;
        got.PrinterResolution = want.PrinterResolution;
        got.BaseModel = want.BaseModel;
        // The whole record is compared, so a case also fails when the transfer of one field
        // disturbs another.
        EXPECT_TRUE(got == want) << c.field;
    }
}

TEST(PrintSettingsModel, PlatenOfTheSettingsOrTheFirst)
{
    Panel p;
    p.Choose(MakePrinter("KT40 file", "KT40", 3));
    ZentroJobSettings& s = p.model.GetJobSettings();
    // Both pocket platens have the same size; the offset tells them apart.
    s.PlatenOffset = Dimension(9.5, 0.75, Quantity::QUnit(Quantity::Inch));
    s.PlatenSize = Dimension(4, 5.5, Quantity::QUnit(Quantity::Inch));
    p.model.ToWindow(p.view);
    EXPECT_EQ(p.view.Label(ID_PS_PLATEN), "Pocket Left platen");
    p.view.Pump();

    // No KT40 platen has this size and offset, so the list falls back to its first entry. The
    // rotation of 90 is planted to show that the platen's event replaces it too.
    s.PlatenOffset = Dimension(1, 1, Quantity::QUnit(Quantity::Inch));
    s.PlatenSize = Dimension(1, 1, Quantity::QUnit(Quantity::Inch));
    s.PlatenRotation = 90;
    p.model.ToWindow(p.view);
    EXPECT_EQ(p.view.Label(ID_PS_PLATEN), "Main platen");
    // ToWindow only selects the entry and queues the event. Until Pump runs, the record still
    // holds the old platen, so list and settings differ for that time.
    EXPECT_EQ(s.PlatenSize, Dimension(1, 1, Quantity::QUnit(Quantity::Inch))) << "not before its event";
    p.view.Pump();
    EXPECT_EQ(s.PlatenSize, Dimension(14, 18, Quantity::QUnit(Quantity::Inch)));
    EXPECT_EQ(s.PlatenRotation, 0);

    // A platen event without a selection changes nothing.
    p.view.controls[ID_PS_PLATEN].selection = -1;
    s.PlatenRotation = 45;
    p.model.OnPlatenSelected(p.view);
    EXPECT_EQ(s.PlatenRotation, 45);
}

TEST(PrintSettingsModel, RotationSteps)
{
    // Rotation needs neither services nor a view, so a bare model is enough here.
    PrintSettingsModel m;
    std::vector<int> right, left;
    for (int i = 0; i < 4; ++i) {
        m.OnRotateRight();
        right.push_back(m.GetRotation());
    }
    // The right turns have come full circle to 0, so the first left turn has to wrap to 270 and
    // must not go to -90.
    for (int i = 0; i < 4; ++i) {
        m.OnRotateLeft();
        left.push_back(m.GetRotation());
    }
    EXPECT_EQ(right, (std::vector<int>{90, 180, 270, 0}));
    EXPECT_EQ(left, (std::vector<int>{270, 180, 90, 0}));
}

TEST(PrintSettingsModel, UnderbaseAndHighlightEnabling)
{
    Panel p;
    p.Choose(MakePrinter("KT40 file", "KT40", 3));
    // The enabling follows from the event that ToWindow queues for the underbase box, so the
    // states can be judged only after Pump.
    p.model.ToWindow(p.view);
    p.view.Pump();
    // Unticked: the underbase boxes' contents are off.
    for (int id : {ID_PS_CONTENT_BASED, ID_PS_UNDERBASE_ONLY, ID_PS_WHITE_QUALITY, ID_PS_CHOKE, ID_PS_WHITE_RESET,
                   ID_PS_COLOR_RANGE_ADJUSTMENT})
        EXPECT_FALSE(p.view.IsEnabled(id)) << id;
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_HIGHLIGHT));

    p.view.Click(ID_PS_UNDERBASE, true);
    for (int id : {ID_PS_CONTENT_BASED, ID_PS_UNDERBASE_ONLY, ID_PS_WHITE_QUALITY, ID_PS_CHOKE, ID_PS_WHITE_RESET,
                   ID_PS_COLOR_RANGE_ADJUSTMENT, ID_PS_UNDER_DARK, ID_PS_WHITE_BIDIRECTIONAL})
        EXPECT_TRUE(p.view.IsEnabled(id)) << id;
    p.view.Click(ID_PS_UNDERBASE_ONLY, true);
    EXPECT_FALSE(p.view.IsEnabled(ID_PS_HIGHLIGHT));
    p.view.Click(ID_PS_UNDERBASE_ONLY, false);
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_HIGHLIGHT));
    // The order matters: "underbase only" is still ticked when the underbase itself is unticked.
    // The highlight must then depend on both boxes, or it would stay off behind a box that can no
    // longer be clicked.
    p.view.Click(ID_PS_UNDERBASE_ONLY, true);
    p.view.Click(ID_PS_UNDERBASE, false);
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_HIGHLIGHT)) << "unticking the underbase frees the highlight";
    EXPECT_FALSE(p.view.IsEnabled(ID_PS_UNDERBASE_ONLY));

    p.view.Click(ID_PS_UNDERBASE, true);
    // With the content-based choice off, the sliders that judge the picture's colours have no use,
    // but the one for transparent parts stays on.
    p.view.Click(ID_PS_CONTENT_BASED, false);
    for (int id : {ID_PS_WHITE_BRIGHTNESS, ID_PS_WHITE_SATURATION, ID_PS_UNDER_DARK, ID_PS_COLOR_RANGE,
                   ID_PS_COLOR_RANGE_ADJUSTMENT})
        EXPECT_FALSE(p.view.IsEnabled(id)) << id;
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_UNDER_ALPHA));

    p.view.Click(ID_PS_HIGHLIGHT, false);
    EXPECT_FALSE(p.view.IsEnabled(ID_PS_HIGHLIGHT_WHITE));
    p.view.Click(ID_PS_HIGHLIGHT, true);
    EXPECT_TRUE(p.view.IsEnabled(ID_PS_HIGHLIGHT_WHITE));
}

TEST(PrintSettingsModel, UnderbaseEventIsQueuedByEveryTransfer)
{
    Panel p;
    p.model.ToWindow(p.view);
    // Counts the queued check events of the underbase box; each true comparison adds 1. Nothing is
    // pumped in this test, so the events of both transfers add up.
    const auto count = [&] {
        int n = 0;
        for (const auto& e : p.view.events)
            n += e.kind == PrintSettingsValues::Kind::kCheck && e.id == ID_PS_UNDERBASE;
        return n;
    };
    EXPECT_EQ(count(), 1) << "also when the box keeps its value";
    p.model.ToWindow(p.view);
    EXPECT_EQ(count(), 2);
}

TEST(PrintSettingsModel, ImageBackgroundAndIntentEnabling)
{
    Panel p;
    // Only the entries 2 and 3 need the colour picker and the tolerance. -1 stands for a list
    // without a selection and must switch both off.
    const std::pair<int, bool> cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {-1, false}};
    for (const auto& c : cases) {
        p.model.OnImageBackgroundSelected(p.view, c.first);
        EXPECT_EQ(p.view.IsEnabled(ID_PS_EYE_DROPPER), c.second) << c.first;
        EXPECT_EQ(p.view.IsEnabled(ID_PS_TOLERANCE), c.second) << c.first;
    }
    p.view.SetCheck(ID_PS_PROFILE_EMBEDDED, true);
    EXPECT_TRUE(PrintSettingsModel::IntentEnabled(p.view));
    // The button stays ticked and is only disabled, which shows that IntentEnabled looks at both
    // states.
    p.view.Enable(ID_PS_PROFILE_EMBEDDED, false);
    EXPECT_FALSE(PrintSettingsModel::IntentEnabled(p.view));
    p.view.SetCheck(ID_PS_PROFILE_CHOSEN, true);
    EXPECT_TRUE(PrintSettingsModel::IntentEnabled(p.view));
    p.view.SetCheck(ID_PS_PROFILE_NONE, true);
    EXPECT_FALSE(PrintSettingsModel::IntentEnabled(p.view));
}

TEST(PrintSettingsModel, ColorRangesKeepTheirValues)
{
    Panel p;
    p.model.ToWindow(p.view);
    p.view.Pump();
    EXPECT_EQ(p.view.GetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT), 30) << "Reds' default";
    // One slider serves all colour ranges. The -70 must be stored under Reds before the change to
    // Greens puts 15 on the slider, or it would be lost or end up under Greens.
    p.view.SetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT, -70);
    p.view.Choose(ID_PS_COLOR_RANGE, 1);
    EXPECT_EQ(p.view.GetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT), 15) << "Greens' default";
    // Stops the test here when the queue is empty, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(p.view.events.empty());
    EXPECT_EQ(p.view.events.back().kind, PrintSettingsValues::Kind::kScroll) << "the preview hears the shown value";
    p.view.Choose(ID_PS_COLOR_RANGE, 0);
    EXPECT_EQ(p.view.GetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT), -70);
    EXPECT_EQ(p.model.GetJobSettings().UnderbaseColorAdjustment[ZentroJobSettings::Reds], -70);
}

TEST(PrintSettingsModel, ResetsOfBothPages)
{
    Panel p;
    p.Choose(MakePrinter("KT40 file", "KT40", 3));
    p.model.ToWindow(p.view);
    p.view.Pump();
    p.view.SetSlider(ID_PS_BRIGHTNESS, 20);
    p.view.SetSlider(ID_PS_CONTRAST, -3);
    p.view.SetSlider(ID_PS_SATURATION, 0);
    p.model.OnColorResetClick(p.view);
    EXPECT_EQ(p.view.GetSlider(ID_PS_BRIGHTNESS), 0);
    EXPECT_EQ(p.view.GetSlider(ID_PS_CONTRAST), 0);

    // The underbase is ticked first, so that the last check can show that the reset leaves the
    // tick alone.
    p.view.Click(ID_PS_UNDERBASE, true);
    p.view.Choose(ID_PS_WHITE_QUALITY, 0);
    p.view.Choose(ID_PS_WHITE_DOT_RANGE, 1);
    p.view.SetCheck(ID_PS_WHITE_BIDIRECTIONAL, false);
    p.view.SetSlider(ID_PS_UNDER_ALPHA, -80);
    p.view.SetSlider(ID_PS_CHOKE, 12);
    ZentroJobSettings& s = p.model.GetJobSettings();
    // These are written into the record directly, not through the sliders. The reset must
    // therefore restore the stored values as well as the positions shown, including colour ranges
    // that are not selected.
    s.UnderbaseAdjustmentForWhite = 3;
    s.HighlightAdjustmentForWhite = 4;
    s.UnderbaseColorAdjustment[ZentroJobSettings::Yellows] = -9;
    p.model.OnWhiteResetClick(p.view);
    const ZentroJobSettings defaults;
    EXPECT_EQ(p.view.GetSlider(ID_PS_UNDER_ALPHA), 0);
    EXPECT_EQ(p.view.GetSlider(ID_PS_CHOKE), 0);
    EXPECT_EQ(p.view.GetSlider(ID_PS_PURE_WHITE), 100);
    EXPECT_EQ(s.UnderbaseColorAdjustment, defaults.UnderbaseColorAdjustment);
    EXPECT_EQ(s.HighlightAdjustmentForWhite, 100);
    EXPECT_EQ(p.view.GetSelection(ID_PS_WHITE_QUALITY), 0) << "quality, dot range and direction stay";
    EXPECT_EQ(p.view.Label(ID_PS_WHITE_DOT_RANGE), "Wide");
    EXPECT_FALSE(p.view.GetCheck(ID_PS_WHITE_BIDIRECTIONAL));
    EXPECT_TRUE(p.view.GetCheck(ID_PS_UNDERBASE));
}

TEST(PrintSettingsModel, PrintModesOfTheInkSet)
{
    Panel p;
    auto printer = MakePrinter("KT40 file", "KT40", 3);
    p.Choose(printer);
    // Curves loaded from files of a scratch folder (a curve without data
    // would be looked up again by its source).
    const std::string folder = GuiTest::MakeTempDir("print-modes");
    // Counted up for each curve so that no two files hold the same data. The first one runs from 0
    // to 255 * 151 / 255 = 151, the second to 152.
    int seed = 0;
    const auto curve = [&](const std::string& name) {
        std::string text = "%% Velbrook Color Transfer file\n%% Version 1.0\n%% Color Cyan\n/Ctransarray [";
        ++seed;
        for (int i = 0; i < 256; ++i)
            text += (i ? " " : "") + std::to_string(i * (150 + seed) / 255);
        text += "] def\n";
        GuiTest::WriteFile(folder + "/" + name + ".lin", text);
        CurveInfoPtr c;
        EXPECT_EQ(CurveInfo::LoadFile(folder + "/" + name + ".lin", c), 1) << name;
        return c;
    };
    const auto source = [&](const std::string& name) { return folder + "/" + name + ".lin"; };
    // The references taken below point into this copy, so it has to live until the end of the
    // test.
    ZentroModelInfo model;
    ASSERT_TRUE(p.model.GetSelectedModel(model));
    const ZentroModelInfo::Resolution& fine = model.GetColorResolutions().at(2);
    const ZentroModelInfo::Resolution& whiteFine = model.GetWhiteResolutions().at(2);
    ASSERT_EQ(fine.Name, "Fine");

    // One entry (the default): both lookups use it.
    auto single = Printer::InkSet::Create();
    single->SetDefaultCurveAndProfile(Printer::InkSet::kLight, curve("light"), nullptr);
    single->SetDefaultCurveAndProfile(Printer::InkSet::kDark, curve("dark"), nullptr);
    single->SetDefaultCurveAndProfile(Printer::InkSet::kUnderbase, curve("under"), nullptr);
    Printer::InkSet::CurveAndProfile color, under;
    p.model.LookUpPrintModes(single, true, fine, whiteFine, color, under);
    // With underbase the colour pair is the dark one. The later call without underbase gives the
    // light one.
    EXPECT_EQ(color.first->GetSource(), source("dark"));
    EXPECT_EQ(under.first->GetSource(), source("under"));

    // Entries per quality: the colour pair comes from the colour quality's
    // entry, the underbase pair from the underbase quality's.
    auto perMode = Printer::InkSet::Create();
    // A light default is added beside the "Fine" entry to show that the entry for the quality is
    // preferred to it.
    perMode->SetDefaultCurveAndProfile(Printer::InkSet::kLight, curve("default"), nullptr);
    perMode->SetProfileAndCurve(Printer::InkSet::Selector("Fine", "Fine"), Printer::InkSet::kLight,
                                curve("fine-light"), nullptr);
    perMode->SetProfileAndCurve(Printer::InkSet::Selector("Speed", "Speed"), Printer::InkSet::kUnderbase,
                                curve("speed-under"), nullptr);
    // Both results are cleared first, since a lookup without underbase does not write the second
    // one. It would otherwise still hold the curve of the call before.
    color = under = Printer::InkSet::CurveAndProfile();
    p.model.LookUpPrintModes(perMode, false, fine, whiteFine, color, under);
    EXPECT_EQ(color.first->GetSource(), source("fine-light"));
    EXPECT_FALSE(under.first) << "without underbase the underbase result is left alone";

    const ZentroModelInfo::Resolution& whiteSpeed = model.GetWhiteResolutions().at(1);
    ASSERT_EQ(whiteSpeed.Name, "Speed");
    // The two qualities differ, and no entry was made for "Fine" with "Speed". Each layer must be
    // looked up by its own quality for the underbase to find its curve.
    p.model.LookUpPrintModes(perMode, true, fine, whiteSpeed, color, under);
    EXPECT_EQ(under.first->GetSource(), source("speed-under"));

    // The transfer stores the sources of the printer's ink set.
    printer->SetInkSet(perMode);
    ASSERT_TRUE(p.model.FromWindow(p.view));
    EXPECT_EQ(p.model.GetJobSettings().ColorLinearization, source("fine-light"));
    EXPECT_TRUE(p.model.GetJobSettings().UnderbaseLinearization.empty());
    printer->SetInkSet(nullptr);
    ASSERT_TRUE(p.model.FromWindow(p.view));
    EXPECT_TRUE(p.model.GetJobSettings().ColorLinearization.empty()) << "no ink set: the names stay empty";
}

} // namespace print_settings_model_test
