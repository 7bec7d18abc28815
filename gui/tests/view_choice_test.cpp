/*
 * Checks the rules behind the design views, the preview sliders and the reset dialog as plain
 * function calls, without opening a window. State that would otherwise live in the controls is
 * held in local variables and passed in: the selected view, the settings, the textile flag and the
 * reset request. Several tests reuse one such variable from call to call, so the order of their
 * steps is part of what they check. Timers and the confirming question are replaced by lambdas
 * that count or answer.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/design/design_assert.h"
#include "gui/design/design_preview_rules.h"
#include "gui/app/reset_dialog_state.h"
#include "gui/design/view_choice.h"
#include "gui/design/zentro_image_params.h"

// This file's own names: test files are compiled together in batches.
namespace view_choice_test {

using namespace Velbrook;
using namespace Velbrook::DesignViews;

TEST(ViewChoice, LabelsAndCombinedViews)
{
    EXPECT_EQ(ViewLabel(Main()), "Color layer");
    EXPECT_EQ(ViewLabel(WhiteScreen()), "Vistane");
    EXPECT_EQ(ViewLabel(UnderbaseWhiteScreen()), "Underbase and Vistane");
    std::vector<std::string> asserts;
    // The hook captures a local vector by reference, so it must be cleared before the test
    // returns; a later assert would otherwise write into a vector that is gone.
    SetDesignAssertHook([&](const std::string& s) { asserts.push_back(s); });
    // An unknown key gives an empty label and reports exactly one assert, instead of throwing.
    EXPECT_EQ(ViewLabel(Viewer::Key("no such view")), "");
    SetDesignAssertHook(nullptr);
    EXPECT_EQ(asserts.size(), 1u);
    EXPECT_TRUE(IsCombinedView(Combined()));
    EXPECT_TRUE(IsCombinedView(WhiteScreen()));
    EXPECT_FALSE(IsCombinedView(ColorCombined()));
    EXPECT_EQ(BackgroundModeLabel(3), "Select border color");
}

TEST(ViewChoice, FillSelection)
{
    // The expected selections below are positions in this list: Main 0, Combined 1, ColorCombined
    // 2.
    const std::vector<Viewer::Key> colour{Main(), Combined(), ColorCombined()};
    // Nothing selected: "combined".
    ViewChoiceFill f = FillViewChoice(colour, Viewer::Key(), Viewer::Key());
    EXPECT_EQ(f.entries.size(), 3u);
    EXPECT_EQ(f.selection, 1);
    // The selected entry is kept.
    f = FillViewChoice(colour, Viewer::Key(), ColorCombined());
    EXPECT_EQ(f.selection, 2);
    // The view to reselect wins.
    f = FillViewChoice(colour, Main(), ColorCombined());
    EXPECT_EQ(f.selection, 0);
    // Underbase only: no "combined", so "white (screen blend)".
    const std::vector<Viewer::Key> only{BackingWhite(), WhiteScreen(), UnderbaseWhiteScreen()};
    f = FillViewChoice(only, Viewer::Key(), Viewer::Key());
    EXPECT_EQ(f.selection, 1);
    // A view that is gone falls to the first combined view.
    f = FillViewChoice(only, Viewer::Key(), Main());
    EXPECT_EQ(f.selection, 1);
    // With no views to offer, the selection is -1 rather than the index of a missing entry.
    f = FillViewChoice({}, Viewer::Key(), Viewer::Key());
    EXPECT_EQ(f.selection, -1);
}

TEST(ViewChoice, NotebookRule)
{
    // The answer is true for pages 0 and 1 only together with the flag and the backing white view;
    // the last three calls each break one of these conditions.
    EXPECT_TRUE(NotebookSelectsCombined(0, true, BackingWhite()));
    EXPECT_TRUE(NotebookSelectsCombined(1, true, BackingWhite()));
    EXPECT_FALSE(NotebookSelectsCombined(2, true, BackingWhite()));
    EXPECT_FALSE(NotebookSelectsCombined(0, false, BackingWhite()));
    EXPECT_FALSE(NotebookSelectsCombined(0, true, Main()));
}

TEST(ViewChoice, BorderColourSearchOrder)
{
    // 3 x 3 image, all grey; the colour only in the bottom-right corner is
    // found on the right column (second pass).
    std::vector<unsigned char> img(3 * 3 * 3, 128);
    // Three bytes a pixel, row by row: (2, 2) starts at byte (2 * 3 + 2) * 3 = 24, the last pixel
    // of the 27 bytes.
    auto set = [&](int x, int y, unsigned char v) { img[(y * 3 + x) * 3] = img[(y * 3 + x) * 3 + 1] = img[(y * 3 + x) * 3 + 2] = v; };
    set(2, 2, 10);
    int x = -1, y = -1;
    ASSERT_TRUE(FindBorderColour(img.data(), 3, 3, {{10, 10, 10}}, x, y));
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    set(0, 1, 20);
    ASSERT_TRUE(FindBorderColour(img.data(), 3, 3, {{20, 20, 20}}, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    set(1, 1, 30);   // the centre is not on the ring
    EXPECT_FALSE(FindBorderColour(img.data(), 3, 3, {{30, 30, 30}}, x, y));
    EXPECT_FALSE(FindBorderColour(nullptr, 0, 0, {{30, 30, 30}}, x, y));
}

TEST(PreviewRules, SliderConversions)
{
    ZentroJobSettings p, panel;
    struct Case { int id; int v; double expect; double ZentroJobSettings::*field; };
    // Expected values by slider: brightness 1 - 50/100 = 0.5, contrast 1 + 5/10 = 1.5, saturation
    // 1 - 100/100 = 0, alpha tolerance 20% of 255 = 51, underbase under dark 1 + 30/100 = 1.3. The
    // cases share p, but each has its own field.
    for (const Case& c : std::vector<Case>{{kColorBrightnessSlider, -50, 0.5, &ZentroJobSettings::ColorBrightness},
                                           {kColorContrastSlider, 5, 1.5, &ZentroJobSettings::ColorContrast},
                                           {kColorSaturationSlider, -100, 0.0, &ZentroJobSettings::ColorSaturation},
                                           {kAlphaToleranceSlider, 20, 51.0, &ZentroJobSettings::AlphaTolerance},
                                           {kUnderbaseUnderDarkSlider, 30, 1.3, &ZentroJobSettings::UnderbaseUnderDark}}) {
        EXPECT_TRUE(ApplySliderValue(c.id, c.v, 0, p));
        EXPECT_DOUBLE_EQ(p.*(c.field), c.expect) << c.id;
        // The return value tells whether the setting changed, so repeating the same position must
        // give false.
        EXPECT_FALSE(ApplySliderValue(c.id, c.v, 0, p)) << "no change the second time";
    }
    EXPECT_TRUE(ApplySliderValue(kUnderbaseChokeSlider, 10, 0, p));
    // Position 10 is 1/64 inch, 0.015625.
    EXPECT_DOUBLE_EQ(p.UnderbaseChoke.ValueIn(Quantity::QUnit(Quantity::Inch)), 0.03125 / 2);
    // The third argument picks the colour entry to change, and the value goes to the panel's
    // settings as well as to p. Index 9, tried below, is refused.
    EXPECT_TRUE(ApplySliderValue(kUnderbaseColorAdjustmentSlider, -40, ZentroJobSettings::Blues, p, &panel));
    EXPECT_EQ(p.UnderbaseColorAdjustment[ZentroJobSettings::Blues], -40);
    EXPECT_EQ(panel.UnderbaseColorAdjustment[ZentroJobSettings::Blues], -40);
    EXPECT_FALSE(ApplySliderValue(kUnderbaseColorAdjustmentSlider, 1, 9, p, &panel));
    EXPECT_TRUE(ApplySliderValue(kHighlightWhiteAdjustmentSlider, 50, 0, p, &panel));
    EXPECT_EQ(panel.HighlightAdjustmentForWhite, 50);
    EXPECT_FALSE(ApplySliderValue(12345, 1, 0, p));
}

TEST(PreviewRules, BlackTextileRule)
{
    const Rgb white{{255, 255, 255}}, black{{0, 0, 0}}, red{{255, 0, 0}};
    bool changed = false;
    Rgb out{};
    ASSERT_TRUE(TextileForUnderbase(true, white, changed, out));
    EXPECT_EQ(out, black);
    // Black goes back to white only because the tick before set the flag; the same call at the
    // end, with the flag clear, does nothing.
    ASSERT_TRUE(TextileForUnderbase(false, black, changed, out));
    EXPECT_EQ(out, white);
    EXPECT_FALSE(changed);
    // A colour changed by hand in between stays.
    ASSERT_TRUE(TextileForUnderbase(true, white, changed, out));
    EXPECT_FALSE(TextileForUnderbase(false, red, changed, out));
    EXPECT_FALSE(changed);
    // Not white when ticked: nothing, and unticking changes nothing either.
    EXPECT_FALSE(TextileForUnderbase(true, red, changed, out));
    EXPECT_FALSE(TextileForUnderbase(false, black, changed, out));
    EXPECT_EQ(ViewSetIndex(false, true), 0);
    EXPECT_EQ(ViewSetIndex(true, false), 1);
    EXPECT_EQ(ViewSetIndex(true, true), 2);
}

TEST(PreviewRules, DraggingRendersOnce)
{
    int starts = 0, stops = 0, renders = 0;
    // The start lambda only counts and never fires the timer, so the one render can come only from
    // the release. Twenty thumb moves ask for the 1000 ms wait twenty times, and the release stops
    // it once.
    SliderRenderTimer timer([&](int ms) { EXPECT_EQ(ms, 1000); ++starts; }, [&] { ++stops; }, [&] { ++renders; });
    for (int i = 0; i < 20; ++i)
        timer.OnThumbTrack();
    EXPECT_EQ(renders, 0);
    timer.OnReleaseOrChanged();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(starts, 20);
    EXPECT_EQ(stops, 1);
}

TEST(ResetState, AcceptDropAndPending)
{
    ResetRequest request;
    bool confirm = false;
    // The flags stand for the reset items by position: the first and the last are ticked, which
    // gives "Curves" and "Profiles" once confirmed. A refused question leaves the request empty.
    EXPECT_FALSE(AcceptReset({{true, false, false, true}}, [&] { return confirm; }, request));
    EXPECT_TRUE(request.names.empty());
    EXPECT_FALSE(request.restart);
    confirm = true;
    EXPECT_TRUE(AcceptReset({{true, false, false, true}}, [&] { return confirm; }, request));
    EXPECT_EQ(request.names, (std::vector<std::string>{"Curves", "Profiles"}));
    EXPECT_TRUE(request.restart);
    EXPECT_TRUE(IsResetPending(request, "Profiles"));
    EXPECT_FALSE(IsResetPending(request, "InkSets"));
    // OK with nothing checked: nothing removed, restart still requested.
    EXPECT_TRUE(AcceptReset({{false, false, false, false}}, nullptr, request));
    EXPECT_TRUE(request.names.empty());
    EXPECT_TRUE(request.restart);
    DropReset(request);
    EXPECT_FALSE(request.restart);
    EXPECT_EQ(ResetItems()[2].name, std::string("PrinterInfo"));
    EXPECT_EQ(ResetItems()[3].id, 10001);
}

} // namespace view_choice_test
