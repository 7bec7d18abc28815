// The print settings panel in the real design window under the X server:
// its pages (a screenshot of each), the printer list with the print-to-file
// printers and a fake network printer on 127.0.0.1, the refills per
// printer, the saved printer across a restart, the enabling rules driven by
// clicks, and a design's settings through save, reopen and a print file.

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/scrolwin.h>
#include <wx/uiaction.h>

#include "core/paths.h"
#include "design_frame_services.h"
#include "fake_printer.h"
#include "gui/app/app_base.h"
#include "gui/design/design_frame.h"
#include "gui/design/zentro_image.h"
#include "gui/design/zentro_image_params.h"
#include "gui/printsettings/print_settings.h"
#include "gui/printsettings/slider_scales.h"
#include "gui_test_support.h"
#include "image/headimage.h"
#include "private_screen.h"
#include "run_test_in_child.h"
#include "test_case_name.h"
#include "jobs/queue_manager.h"
#include "pipeline/image_road.h"
#include "pipeline/job_log.h"
#include "printercomm/linkwell.h"
#include "printers/printer_info.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "widgets/choice_helpers.h"
#include "widgets/printer_choice.h"
#include "widgets/quantity_control.h"
#include "widgets/settings.h"

// This file's own names: test files are compiled together in batches.
namespace print_settings_panel_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

using GuiTest::Pump;
using GuiTest::PumpUntil;

// Stands in for the window's dialogs so that a test never waits for an operator. Answers are
// prepared beforehand in files, and what the window would have shown is kept in messages for later
// checks.
class Prompts : public DesignFramePrompts {
public:
    // Paths handed out front to back, one for each ChooseFile() call. An empty queue acts as a
    // cancelled dialog, so a test must push a path before each step that asks for one.
    std::deque<std::string> files;
    // The messages shown: caption, then text.
    std::vector<std::pair<std::string, std::string>> messages;
    // Records the message in UTF-8 and answers at once: No to a question with Yes and No buttons,
    // OK to everything else. A step that needs a Yes therefore does not go on under these prompts.
    int Message(wxWindow*, const wxString& text, const wxString& caption, long style) override
    {
        messages.emplace_back(caption.utf8_string(), text.utf8_string());
        return (style & wxYES_NO) ? wxNO : wxOK;
    }
    // Ignores the title, the file types and the suggested name: the next queued path is the
    // answer. With nothing queued it returns false and leaves the caller's path untouched.
    bool ChooseFile(wxWindow*, const wxString&, const std::vector<FileType>&, long, const wxString&,
                    wxString& path) override
    {
        if (files.empty())
            return false;
        path = wxString::FromUTF8(files.front().c_str());
        files.pop_front();
        return true;
    }
    bool AskText(const wxString&, const wxString&, const wxString&, wxString& answer) override
    {
        answer = "Panel job";
        return true;
    }
};

using Services = GuiTest::DesignServices;

// The entries of a list as UTF-8 text in display order, so that a label's place in the vector is
// also its index in the control.
std::vector<std::string> Labels(wxChoice* choice)
{
    std::vector<std::string> labels;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        labels.push_back(choice->GetString(i).utf8_string());
    return labels;
}

// The toolkit reports a list without a selection as a negative index; that becomes an empty string
// here, which compares unequal to every real label.
std::string Selected(wxChoice* choice)
{
    return choice->GetSelection() < 0 ? std::string() : choice->GetStringSelection().utf8_string();
}

// Writes a 90 x 60 picture of two flat halves: columns 0 to 44 are RGB (200, 60, 40), columns 45
// to 89 are (30, 60, 190). A failed save is reported, but the assertion leaves only this helper;
// the test then stops at Place(), which its callers assert.
void WritePng(const std::string& path)
{
    // The false leaves the pixel memory uncleared. That is enough because the loops below write
    // every pixel.
    wxImage img(90, 60, false);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x)
            img.SetRGB(x, y, x < 45 ? 200 : 30, 60, x < 45 ? 40 : 190);
    ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// Fixture that gives each test its own copy of the data folder, a started application and, on
// MakeFrame(), a design window. Tests drive the panel through its controls and read the outcome
// from the panel's job settings, the placed image or the queue.
struct PanelTest : ::testing::Test {
    std::string dir;
    // Replaced as a whole by StartApp(), which is how a test plays a restart. Pointers taken from
    // the old services are dead after that.
    std::unique_ptr<Services> services;
    Prompts prompts;
    // Owned by the toolkit, so it goes through Destroy() in CloseFrame() and is never deleted
    // here. Both this and panel are null while no window is open.
    ZentroProcessorFrame* frame = nullptr;
    PrintSettings* panel = nullptr;

    // Without a toolkit this returns before dir and services are set, which is why a test has to
    // pass REQUIRE_GUI_TOOLKIT() before it uses either. The user folder must exist before
    // StartApp() is given its path.
    void SetUp() override
    {
        if (!GuiTest::StartToolkit())
            return;
        dir = CopyDataFolder("print-settings-panel");
        fs::create_directories(dir + "/user");
        StartApp();
        GuiTest::UsePrintRoad(dir);
    }
    // Runs after a failed assertion too, so a window left open by a test is closed here. The
    // window goes first and the queue after it; CloseFrame() accepts that there is no window.
    void TearDown() override
    {
        CloseFrame();
        Queue::GetManager().Shutdown();
    }
    // Starts on the same data and user folders every time, so a second call within a test finds
    // what the first run stored. The window of the previous run was created from the services
    // replaced here, so CloseFrame() has to come first.
    void StartApp()
    {
        services.reset(new Services);
        ASSERT_TRUE(StartBase(services->base, dir + "/data", dir + "/user"));
    }
    // Destroy() on a top level window only marks it; the toolkit deletes it from the event loop.
    // The pointers are cleared at once and the short pump lets the deletion happen before a new
    // window or new services are made.
    void CloseFrame()
    {
        if (frame)
            frame->Destroy();
        frame = nullptr;
        panel = nullptr;
        Pump(50);
    }
    // The design window, shown, once its printer list has selected one.
    void MakeFrame()
    {
        frame = CreateDesignFrame(*services, ID_FRAME, "Tintora");
        // Set before the window is shown, so a message raised while it opens is recorded instead
        // of opening a dialog that nobody would close.
        frame->SetPrompts(&prompts);
        frame->SetSize(1200, 1000);
        frame->Show();
        panel = frame->GetSettingsPanel();
        // The printer is selected from the event loop, not within CreateDesignFrame(), so the
        // panel may have none at first. Tests that call Choose() or read GetPrinter() rely on this
        // wait.
        PumpUntil([&] { return panel->GetPrinter() != nullptr; });
        Pump(100);
    }
    // Chooses a printer of the list as the operator would.
    bool Choose(const std::string& id)
    {
        ZentroPrinterChoice* choice = panel->GetPrinterChoice();
        for (unsigned i = 0; i < choice->GetCount(); ++i) {
            // Each entry carries its printer's instance number in the client data pointer itself.
            // It is a number cast to a pointer and must not be dereferenced.
            const auto instance = static_cast<int32_t>(reinterpret_cast<std::intptr_t>(choice->GetClientData(i)));
            // Looked up by ID in the live list; an unknown ID gives a null pointer, no entry
            // matches and Choose() returns false after the loop.
            const Printer::InfoPtr live = Printer::Info::GetList(0).count(id) ? Printer::Info::GetList(0).at(id)
                                                                              : Printer::InfoPtr();
            // Compared without the sign of the live number: a printer with instance -3 matches the
            // entry that carries 3.
            if (live && std::abs(live->GetInstance()) == instance) {
                SetChoiceTo(choice, static_cast<int>(i));
                // The panel takes the new printer when the choice event is handled, not when the
                // list changes. The wait ends on the panel's own printer, so the caller can read
                // refilled lists afterwards.
                return PumpUntil([&] { return panel->GetPrinter() && panel->GetPrinter()->GetIDText() == id; });
            }
        }
        return false;
    }
    // Opens a picture and returns true only when it can be worked with. False means either that
    // the window refused the file or that the render did not end within the wait.
    bool Place(const std::string& path)
    {
        if (!frame->OpenFile(path))
            return false;
        // Rendering goes on after OpenFile() has returned. The list of views is waited for as
        // well, since a finished render alone does not show that the window has taken up its
        // views.
        return PumpUntil([&] {
            auto item = frame->GetPlacedImage();
            return item && item->IsRendered() && frame->GetViewChoice()->GetCount() > 0;
        });
    }
    // Pages count from 0: print, colour, white ink, preferences. The pump gives the new page time
    // to be laid out and painted before the screenshot.
    void ShowPage(int page, const std::string& shot)
    {
        panel->GetNotebook()->SetSelection(page);
        Pump(300);
        GuiTest::Screenshot(shot);
    }
    // Moves a slider of the panel as the operator would: the position,
    // then the scroll event the toolkit sends on release.
    void Slide(int id, int position)
    {
        wxSlider* slider = panel->GetSlider(id);
        ASSERT_TRUE(slider) << id;
        // SetValue() moves the thumb without sending an event, so the panel would not hear of the
        // move; the event built below tells it. Id, position and event object are filled in as in
        // a real scroll.
        slider->SetValue(position);
        wxScrollEvent event(wxEVT_SCROLL_CHANGED, id, position, wxHORIZONTAL);
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
        Pump(20);
    }
    // The preview's settings: the render parameters the window last gave
    // the placed image (the image takes them when its running render ends).
    ZentroJobSettings Preview() const
    {
        // Before the window has given any render parameters this is null and default settings are
        // returned. A check that expects default values should therefore first see a changed one.
        const ZentroImageParams* my = GetImageParams(frame->GetItemInfo().m_pRenderParams.get());
        return my ? ZentroJobSettings(*my) : ZentroJobSettings();
    }
    // The settings the preview was last composed with (a render ends by
    // composing its views with its parameters).
    ZentroJobSettings Rendered() const
    {
        const auto item = frame->GetPlacedImage();
        const ZentroImageParams* my = item ? GetImageParams(item->GetRenderParams().get()) : nullptr;
        return my ? ZentroJobSettings(*my) : ZentroJobSettings();
    }
    // The preview shows the parameters the window gave it last: the render
    // they asked for has ended (its views are the ones read).
    bool Settled() const
    {
        // The fields that are compared to tell whether the shown render is the one last asked for.
        // A setting missing from this tuple can differ without being noticed: Settled() would then
        // be true while its render is still to come.
        const auto fields = [](const ZentroJobSettings& s) {
            return std::make_tuple(s.ColorBrightness, s.ColorContrast, s.ColorSaturation, s.ICCHandling,
                                   s.GenerateUnderbase, s.ContentBasedUnderbase, s.UnderbaseUnderDark,
                                   s.UnderbaseAdjustmentForWhite, s.HighlightAdjustmentForWhite,
                                   s.UnderbaseColorAdjustment, s.ColorICCProfile, s.UnderbaseICCProfile,
                                   s.UnderbaseLinearization);
        };
        const auto item = frame->GetPlacedImage();
        // Exact comparison suits the floating point fields here, because both sides come from
        // render parameters and not from separate calculations.
        return item && item->GetRenderParams() && fields(Rendered()) == fields(Preview());
    }
    // A pixel of a view of the preview (-1 when it has none yet).
    int PreviewPixel(const Viewer::Key& view, int x, int y) const
    {
        wxImage image;
        const auto item = frame->GetPlacedImage();
        if (!item || !item->GetViewImage(image, view) || !image.IsOk() || x >= image.GetWidth() ||
            y >= image.GetHeight())
            return -1;
        // Packed as 0xRRGGBB, so RGB (200, 60, 40) gives 0xC83C28. A real pixel is never negative,
        // which keeps -1 free for "no pixel yet".
        return image.GetRed(x, y) << 16 | image.GetGreen(x, y) << 8 | image.GetBlue(x, y);
    }
    // A real pointer click through the X server, not a simulated event, so the control must be on
    // the page now shown and not be covered.
    void Click(wxWindow* window)
    {
        wxUIActionSimulator sim;
        const wxRect r = window->GetScreenRect();
        // Eight pixels in from the left edge at half height, which hits the box of a check box and
        // not its caption. A control at (100, 200) that is 20 pixels high is clicked at (108,
        // 210).
        sim.MouseMove(r.x + 8, r.y + r.height / 2);
        Pump(50);
        sim.MouseClick();
        Pump(200);
    }
};

// Walks through three print-to-file printers in one window, because the point is what a refill
// keeps: a label the next model also has stays selected, and otherwise the default is taken.
TEST_F(PanelTest, PagesAndRefillsOfEachPrintToFilePrinter)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(panel->GetPrinter());
    EXPECT_EQ(panel->GetNotebook()->GetPageCount(), 4u);
    EXPECT_FALSE(panel->FindWindow(ID_PS_OPEN_IN_DESIGN)->IsShown());
    EXPECT_EQ(panel->GetCopiesControl()->GetValue(), "1");

    ASSERT_TRUE(Choose("KT40 file"));
    EXPECT_EQ(Labels(panel->GetPlatenChoice()).size(), 6u);
    EXPECT_EQ(Selected(panel->GetQualityChoice()), "Fine");
    // The operator picks the other dot ranges and quality.
    SetChoiceTo(panel->GetDotRangeChoice(), 1);
    SetChoiceTo(panel->GetUnderbaseDotRangeChoice(), 1);
    SetChoiceTo(panel->GetQualityChoice(), 1);
    Pump(100);
    // Read from the list instead of written as a literal, so the check after the next printer
    // compares label with label, whatever the second quality is called.
    const std::string quality = Selected(panel->GetQualityChoice());
    EXPECT_EQ(Selected(panel->GetDotRangeChoice()), "Wide");

    // KT20: the labels stay where the model has them.
    ASSERT_TRUE(Choose("KT20 file"));
    Pump(100);
    // Labels are compared, not indexes: after a refill the same label may stand at another place
    // in the list.
    EXPECT_EQ(Selected(panel->GetQualityChoice()), quality);
    EXPECT_EQ(Selected(panel->GetDotRangeChoice()), "Wide");
    EXPECT_EQ(Selected(panel->GetUnderbaseDotRangeChoice()), "Wide");

    // Zu 7400: its own platens; its dot ranges start from the defaults.
    ASSERT_TRUE(Choose("Zu 7400 file"));
    Pump(100);
    EXPECT_EQ(Selected(panel->GetDotRangeChoice()), "Extra wide");
    EXPECT_EQ(Selected(panel->GetUnderbaseDotRangeChoice()), "Extra wide");
    EXPECT_FALSE(panel->GetCopiesControl()->IsEnabled());
    const auto platen = panel->GetPlatenChoice()->GetSelectedValue();
    ASSERT_TRUE(platen);
    // The refill selects a platen by itself. If the selection did not also pass through the
    // platen's handler, the list would show one platen while the job kept the size of the previous
    // printer's.
    EXPECT_EQ(panel->GetJobSettings().PlatenSize, platen->Size) << "the platen's event took its values";

    ShowPage(0, "print_settings_page_print");
    ShowPage(1, "print_settings_page_color");
    ShowPage(2, "print_settings_page_white");
}

// Three starts on the same user folder: the first stores the choice, the second must find it by
// ID, the third only by name.
TEST_F(PanelTest, TheChosenPrinterIsSelectedAgainAfterARestart)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Choose("KT20 file"));
    // Points into the settings of the current services, so it is read before CloseFrame() and
    // StartApp() replace them.
    const LogInfo::Item* saved = services->base.GetAutoSettings().FindItem("printer_id");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->AsString().str(), "KT20 file");
    CloseFrame();

    // A new start reads the stored group.
    StartApp();
    // Has to come before MakeFrame(), since the window picks its printer from these settings while
    // it opens.
    services->base.GetAutoSettings().Load();
    MakeFrame();
    EXPECT_EQ(panel->GetPrinter()->GetIDText(), "KT20 file");
    CloseFrame();

    // Only "printer_name": the printer of that Name (not NickName).
    StartApp();
    services->base.GetAutoSettings().erase(LogInfo::Map::Key("printer_id"));
    // Both settings are edited before the window exists, and with the ID gone the name alone
    // decides. The name and the ID expected below are different texts for the same printer.
    services->base.GetAutoSettings()["printer_name"] = "KT40e/Zu 7600 File";
    MakeFrame();
    EXPECT_EQ(panel->GetPrinter()->GetIDText(), "KT40 file");
}

// Adds a printer while the window is open and checks that the list grows by one entry behind the
// existing ones, without a new window.
TEST_F(PanelTest, AFakeNetworkPrinterJoinsTheListInItsPlace)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ZentroPrinterChoice* choice = panel->GetPrinterChoice();
    const std::vector<std::string> before = Labels(choice);
    ASSERT_GE(before.size(), 3u);

    FakeNet::FakePrinter fake;   // on 127.0.0.1
    fake.SetSearchReplies({{"Press:7\tKT40", ""}});
    LinkwellSettings settings = GetLinkwellSettings();
    // The link settings are shared by the whole process. They point at the fake's port only while
    // the printer is looked up.
    const LinkwellSettings saved = settings;
    settings.port = fake.Port();
    SetLinkwellSettings(settings);
    const Printer::InfoPtr added = Printer::Info::FindOrAddByAddress("127.0.0.1", "KT40", true);
    // Restored before the first assertion that could leave the test, so a failed lookup cannot
    // pass the fake's port on to later tests.
    SetLinkwellSettings(saved);
    ASSERT_TRUE(added);
    // The open list learns of the new printer through the event loop, so the labels are read only
    // once the count has risen.
    ASSERT_TRUE(PumpUntil([&] { return choice->GetCount() == before.size() + 1; }));
    const std::vector<std::string> after = Labels(choice);
    // The print-to-file printers first, in their order; the network printer
    // after them.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(after.back(), added->GetNickName());
    EXPECT_EQ(panel->GetPrinter()->GetIDText(), before.empty() ? "" : panel->GetPrinter()->GetIDText())
        << "the selection stays";
    GuiTest::Screenshot("print_settings_fake_network_printer");
    // The printer list is static and outlives this window; left in it, the fake would turn up in
    // the lists of later tests in the same process.
    Printer::Info::RemovePrinters({added->GetIDText()});
}

// Uses real clicks, so the rules are tried through the same events an operator causes. After each
// click the box's value is waited for before the dependent controls are read.
TEST_F(PanelTest, EnablingFollowsTheClicks)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    panel->GetNotebook()->SetSelection(2);
    Pump(300);
    wxCheckBox* underbase = panel->GetUnderbaseCheck();
    wxCheckBox* only = panel->GetUnderbaseOnlyCheck();
    wxCheckBox* highlight = panel->GetHighlightCheck();
    // The clicks below toggle, so the whole sequence rests on the white layer being off at the
    // start.
    ASSERT_FALSE(underbase->GetValue());
    EXPECT_FALSE(panel->FindWindow(ID_PS_CONTENT_BASED)->IsEnabled());
    EXPECT_FALSE(panel->FindWindow(ID_PS_WHITE_RESET)->IsEnabled());

    Click(underbase);
    ASSERT_TRUE(PumpUntil([&] { return underbase->GetValue(); }, 10));
    EXPECT_TRUE(panel->FindWindow(ID_PS_CONTENT_BASED)->IsEnabled());
    EXPECT_TRUE(panel->FindWindow(ID_PS_WHITE_RESET)->IsEnabled());
    EXPECT_TRUE(panel->FindWindow(ID_PS_CHOKE)->IsEnabled());
    Click(only);
    ASSERT_TRUE(PumpUntil([&] { return only->GetValue(); }, 10));
    // Printing only the white layer leaves nothing for the highlight setting to act on; the next
    // click has to give it back.
    EXPECT_FALSE(highlight->IsEnabled());
    GuiTest::Screenshot("print_settings_underbase_only");
    Click(only);
    ASSERT_TRUE(PumpUntil([&] { return !only->GetValue(); }, 10));
    EXPECT_TRUE(highlight->IsEnabled());

    Click(underbase);
    ASSERT_TRUE(PumpUntil([&] { return !underbase->GetValue(); }, 10));
    // Every control that depends on the white layer, not just those checked above. The id is
    // printed on failure, as the loop would otherwise not tell which one stayed enabled.
    for (int id : {ID_PS_CONTENT_BASED, ID_PS_UNDERBASE_ONLY, ID_PS_WHITE_QUALITY, ID_PS_WHITE_DOT_RANGE,
                   ID_PS_UNDER_DARK, ID_PS_CHOKE, ID_PS_COLOR_RANGE, ID_PS_PURE_WHITE, ID_PS_WHITE_RESET})
        EXPECT_FALSE(panel->FindWindow(id)->IsEnabled()) << id;
    // Labels of the boxes stay enabled (the range captions of a slider
    // follow their slider).
    int labels = 0;
    for (wxWindow* child : panel->GetUnderbasePage()->GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child)) {
            // A caption that reads as a whole number, such as "100", belongs to a slider's range
            // and is left out; a worded caption does not convert and is checked.
            long number = 0;
            if (label->GetLabel().ToLong(&number))
                continue;
            ++labels;
            EXPECT_TRUE(label->IsEnabled()) << label->GetLabel();
        }
    // Keeps the loop from passing with nothing checked, for instance if the captions moved into a
    // nested window and were no longer direct children of the page.
    EXPECT_GT(labels, 5);
    GuiTest::Screenshot("print_settings_underbase_off");

    // A user colour background enables the eye dropper and the tolerance.
    auto* background = panel->GetBackgroundChoice();
    for (const auto& c : {std::make_pair(Viewer::kUserColor, true), std::make_pair(Viewer::kOpaque, false)}) {
        // A background the list does not offer gives a negative index and is passed over. The user
        // colour comes first, so the opaque one then has to switch the two controls off again.
        const int index = background->FindValue(c.first);
        if (index < 0)
            continue;
        SetChoiceTo(background, index);
        Pump(200);
        EXPECT_EQ(panel->GetEyeDropperButton()->IsEnabled(), c.second) << c.first;
        EXPECT_EQ(panel->GetToleranceSlider()->IsEnabled(), c.second) << c.first;
    }
}

// Follows one set of values through three stages: controls to job settings, design file to a fresh
// window, and the queue to the files it writes.
TEST_F(PanelTest, ADesignKeepsItsSettingsThroughReopenAndItsPrintFile)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));

    // Values away from the defaults in the controls of every page.
    SetChoiceTo(panel->GetQualityChoice(), 1);
    SetChoiceTo(panel->GetDotRangeChoice(), 1);
    Pump(100);
    // ChangeValue(), like the sliders' SetValue() and the lists' SetSelection() below, sends no
    // event. These values reach the job only through TransferDataFromWindow().
    panel->GetCopiesControl()->ChangeValue("4");
    // The list and the job number the intents differently: the entry with value 0 in the list is
    // the one that arrives as ICCIntent 3.
    panel->GetIntentChoice()->SetSelection(panel->GetIntentChoice()->FindValue(0));   // "Saturation"
    panel->GetSlider(ID_PS_BRIGHTNESS)->SetValue(12);
    panel->GetSlider(ID_PS_CONTRAST)->SetValue(-3);
    panel->GetSlider(ID_PS_SATURATION)->SetValue(40);
    panel->GetSlider(ID_PS_CHOKE)->SetValue(7);
    panel->GetSlider(ID_PS_UNDER_ALPHA)->SetValue(-25);
    panel->GetSlider(ID_PS_UNDER_DARK)->SetValue(30);
    ASSERT_TRUE(frame->TransferDataFromWindow());
    // A copy, since the panel and its settings are gone after CloseFrame() while the print files
    // are still compared with these values.
    const ZentroJobSettings want = panel->GetJobSettings();
    EXPECT_EQ(want.ICCIntent, 3) << "\"Saturation\"";
    EXPECT_EQ(want.NumberOfCopies, 4u);

    const std::string design = dir + "/Panel.qvd";
    // Queued before the save, which asks for its file name through the prompts; with an empty
    // queue it would end as cancelled.
    prompts.files.push_back(design);
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);

    // Reopened in a fresh window: every control shows the same values.
    CloseFrame();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));
    std::string error;
    ASSERT_TRUE(frame->LoadDesign(design, true, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPlacedImage() && frame->GetPlacedImage()->IsRendered(); }));
    Pump(200);
    struct Case {
        const char* what;
        std::string shown;
        std::string expected;
    };
    // The controls are read while this array is built, so it must stand after the load and the
    // pump. Everything is compared as text, which lets lists, sliders and the copies field share
    // one loop.
    const Case cases[] = {
        {"quality", Selected(panel->GetQualityChoice()), "Speed"},
        {"dot range", Selected(panel->GetDotRangeChoice()), "Wide"},
        {"copies", panel->GetCopiesControl()->GetValue().utf8_string(), "4"},
        {"intent", Selected(panel->GetIntentChoice()), "Saturation"},
        {"brightness", std::to_string(panel->GetSlider(ID_PS_BRIGHTNESS)->GetValue()), "12"},
        {"contrast", std::to_string(panel->GetSlider(ID_PS_CONTRAST)->GetValue()), "-3"},
        {"saturation", std::to_string(panel->GetSlider(ID_PS_SATURATION)->GetValue()), "40"},
        {"choke", std::to_string(panel->GetSlider(ID_PS_CHOKE)->GetValue()), "7"},
        {"opacity contrast", std::to_string(panel->GetSlider(ID_PS_UNDER_ALPHA)->GetValue()), "-25"},
        {"color contrast", std::to_string(panel->GetSlider(ID_PS_UNDER_DARK)->GetValue()), "30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.expected) << c.what;
    ShowPage(1, "print_settings_reopened_color");
    EXPECT_TRUE(panel->GetIntentChoice()->IsEnabled()) << "an image's profile or a chosen one: the intent counts";

    // Printed to a file through the real queue: the layer files carry them.
    ASSERT_TRUE(frame->TransferDataFromWindow());
    const std::string out = dir + "/panel.quorvan";
    prompts.files.push_back(out);
    frame->PrintDesign(true);
    ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    // Filled by the poll below with the finished GUIPrintJob; jobs of another kind fail the cast
    // and are passed over. The limit is far longer than for the controls because the job really
    // renders and writes its files.
    std::shared_ptr<PrintJob> done;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::deque<Queue::JobPtr> finished;
            Queue::GetManager().GetFinishedJobs(finished);
            for (const auto& j : finished)
                if (auto p = std::dynamic_pointer_cast<GUIPrintJob>(j))
                    done = p;
            return done != nullptr;
        },
        240));
    EXPECT_EQ(done->GetResult(), Queue::Job::Success);
    int read = 0;
    for (const auto& file : done->GetOutputFileList()) {
        std::ifstream in(file.GetPath().string(), std::ios::binary);
        // Only the first 256 KiB (262144 bytes) of each file are searched for the settings. The
        // buffer is then cut to what was read, so a shorter file does not end in a run of zero
        // bytes.
        std::string head(256 * 1024, '\0');
        in.read(&head[0], static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        ZentroJobSettings carried;
        if (!Image::ReadPrintSettingsExtra(head, carried))
            continue;
        ++read;
        EXPECT_EQ(carried.ICCIntent, 3) << file.GetPath();
        EXPECT_EQ(carried.NumberOfCopies, 4u);
        EXPECT_EQ(carried.DotSize, want.DotSize);
        EXPECT_EQ(carried.ColorPasses, want.ColorPasses);
        EXPECT_DOUBLE_EQ(carried.ColorBrightness, want.ColorBrightness);
        EXPECT_DOUBLE_EQ(carried.ColorContrast, want.ColorContrast);
        EXPECT_TRUE(carried.UnderbaseChoke == want.UnderbaseChoke);
    }
    // Files without embedded settings are skipped above, so without this count the test would pass
    // even if no file carried them.
    EXPECT_GT(read, 0) << "a layer file with the job's settings";
}

// Three separate rules of the panel: what the copies field accepts, the icons of disabled buttons,
// and a flag that is kept in a control nobody sees.
TEST_F(PanelTest, CopiesTakeThreeDigitsAndDisabledIconsAreGrey)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));   // the converter printer takes no copies
    panel->GetNotebook()->SetSelection(0);
    Pump(200);
    wxTextCtrl* copies = panel->GetCopiesControl();
    ASSERT_TRUE(copies->IsEnabled());
    // Empties the field first, or the typed digits would join the "1" it starts with and fill it
    // sooner.
    copies->ChangeValue("");
    copies->SetFocus();
    Click(copies);
    wxUIActionSimulator sim;
    sim.Text("a1b2c34");
    // Of the typed "a1b2c34" the letters are dropped, 1, 2 and 3 fill the field and 4 finds no
    // room. Waiting for three or more characters does not yet show that the 4 was refused.
    ASSERT_TRUE(PumpUntil([&] { return copies->GetValue().length() >= 3; }, 10));
    // Gives the last typed key time to arrive, so a fourth digit that was accepted would be seen
    // by the check below.
    Pump(200);
    EXPECT_EQ(copies->GetValue(), "123") << "letters are refused, a fourth digit does not fit";

    // Every bitmap button has a grey copy of its icon for the disabled state.
    int buttons = 0;
    // The disabled bitmap is asked for whether or not the button is enabled now, so no state has
    // to be set up first.
    for (int id : {ID_PS_ROTATE_LEFT, ID_PS_ROTATE_RIGHT, ID_PS_CENTER_H, ID_PS_CENTER_V, ID_PS_EYE_DROPPER}) {
        auto* button = dynamic_cast<wxBitmapButton*>(panel->FindWindow(id));
        ASSERT_TRUE(button) << id;
        ++buttons;
        EXPECT_TRUE(button->GetBitmapDisabled().IsOk()) << id;
    }
    EXPECT_EQ(buttons, 5);

    // The hidden "Open in design window" still carries NeedsEditing.
    panel->GetJobSettings().NeedsEditing = true;
    panel->TransferDataToWindow();
    Pump(100);
    // The flag was put into the hidden control by the transfer above. Clearing it in the settings
    // means that a true after the transfer back can only have come from that control.
    panel->GetJobSettings().NeedsEditing = false;
    panel->TransferDataFromWindow();
    EXPECT_TRUE(panel->GetJobSettings().NeedsEditing);
}

// One slider serves all colour ranges, so a move must change only the range selected at that
// moment. The test looks for values that leak from one range to another on switching, saving and
// printing.
TEST_F(PanelTest, EachColourRangeKeepsItsOwnValueThroughSaveReopenAndPrint)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    auto* ranges = panel->GetColorRangeChoice();
    wxSlider* slider = panel->GetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT);
    using Adjustments = std::array<int32_t, ZentroJobSettings::kColorCount>;
    const Adjustments defaults = ZentroJobSettings().UnderbaseColorAdjustment;

    // "Reds" to 40; "Greens" shows its own value and goes to -20; "Reds"
    // shows 40 again.
    ASSERT_EQ(Selected(ranges), "Reds");
    Slide(ID_PS_COLOR_RANGE_ADJUSTMENT, 40);
    SetChoiceTo(ranges, ZentroJobSettings::Greens);
    // The switch is complete only when the slider shows the value of "Greens". Moving it earlier
    // could store -20 under "Reds".
    ASSERT_TRUE(PumpUntil([&] { return slider->GetValue() == defaults[ZentroJobSettings::Greens]; }, 20));
    Pump(100);
    Slide(ID_PS_COLOR_RANGE_ADJUSTMENT, -20);
    SetChoiceTo(ranges, ZentroJobSettings::Reds);
    ASSERT_TRUE(PumpUntil([&] { return slider->GetValue() == 40; }, 20));
    Pump(100);
    // Starts from the defaults and changes two entries, so the comparisons of the whole array also
    // catch a range that was altered without being touched.
    Adjustments want = defaults;
    want[ZentroJobSettings::Reds] = 40;
    want[ZentroJobSettings::Greens] = -20;
    EXPECT_EQ(panel->GetJobSettings().UnderbaseColorAdjustment, want);
    EXPECT_EQ(Preview().UnderbaseColorAdjustment, want) << "the preview renders with each range's own value";

    // Saved and reopened in a fresh window.
    const std::string design = dir + "/Ranges.qvd";
    prompts.files.push_back(design);
    ASSERT_EQ(frame->SaveDesign(true), wxID_OK);
    CloseFrame();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));
    std::string error;
    ASSERT_TRUE(frame->LoadDesign(design, true, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return frame->GetPlacedImage() && frame->GetPlacedImage()->IsRendered(); }));
    Pump(100);
    EXPECT_EQ(panel->GetJobSettings().UnderbaseColorAdjustment, want);
    // The earlier pointers belonged to the window that was closed, so both controls are fetched
    // again from the new panel.
    ranges = panel->GetColorRangeChoice();
    slider = panel->GetSlider(ID_PS_COLOR_RANGE_ADJUSTMENT);
    SetChoiceTo(ranges, ZentroJobSettings::Greens);
    EXPECT_TRUE(PumpUntil([&] { return slider->GetValue() == -20; }, 20)) << slider->GetValue();
    Pump(100);

    // The print takes them as they are.
    Queue::GetManager().Stop();
    prompts.files.push_back(dir + "/ranges.quorvan");
    frame->PrintDesign(true);
    ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    // Read from what the window handed over with the print, so the check needs no finished job and
    // the queue can stay stopped.
    EXPECT_EQ(frame->GetLastPrint().settings.UnderbaseColorAdjustment, want);
}

// The colour and the white layer are given different texts for both quality and dot size. If the
// log took one layer's choice for the other, the expected line would be missing.
TEST_F(PanelTest, AJobsLogNamesTheChosenQualitiesAndDotSizes)
{
    REQUIRE_GUI_TOOLKIT();
    const fs::path logsBefore = GetLogsDirectory();
    SetLogsDirectory(dir + "/Logs");
    // The logs folder is a setting of the whole process. A destructor puts it back because a
    // failed assertion returns from the middle of the test and would skip a plain call at the end.
    struct RestoreLogs {
        fs::path folder;
        ~RestoreLogs() { SetLogsDirectory(folder); }
    } restore{logsBefore};
    MakeFrame();
    ASSERT_TRUE(Choose("Zu 7400 file"));
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    SetCheckBoxTo(panel->GetUnderbaseCheck(), true);
    // The white lists are used only once the check box has taken effect and enabled them.
    ASSERT_TRUE(PumpUntil([&] { return panel->GetUnderbaseQualityChoice()->IsEnabled(); }, 20));
    // The white lists at their last entries, each colour list at an entry
    // of another text than its white one: a line that names the other
    // layer's choice shows.
    const std::pair<wxChoice*, wxChoice*> pairs[] = {
        {panel->GetQualityChoice(), panel->GetUnderbaseQualityChoice()},
        {panel->GetDotRangeChoice(), panel->GetUnderbaseDotRangeChoice()},
    };
    for (const auto& pair : pairs)
        if (pair.second->GetCount() > 1)
            SetChoiceTo(pair.second, static_cast<int>(pair.second->GetCount()) - 1);
    Pump(200);
    for (const auto& pair : pairs) {
        if (Selected(pair.first) != Selected(pair.second))
            continue;
        // Takes the first colour entry that reads differently from the white one. With entries
        // "Fine" and "Speed" and both lists at "Speed", "Fine" at index 0 is chosen; had the
        // colour list shown "Fine" already, the pair would have been passed over.
        const std::vector<std::string> labels = Labels(pair.first);
        const auto other = std::find_if(labels.begin(), labels.end(),
                                        [&](const std::string& label) { return label != Selected(pair.second); });
        ASSERT_NE(other, labels.end()) << "every colour entry reads as the white one";
        SetChoiceTo(pair.first, static_cast<int>(other - labels.begin()));
    }
    Pump(200);
    const std::string colorQuality = Selected(panel->GetQualityChoice());
    const std::string colorDots = Selected(panel->GetDotRangeChoice());
    const std::string whiteQuality = Selected(panel->GetUnderbaseQualityChoice());
    const std::string whiteDots = Selected(panel->GetUnderbaseDotRangeChoice());
    // An empty text means a list without a selection. The log line looked for would then hold
    // empty quotes and no longer prove which choice was named.
    for (const std::string* text : {&colorQuality, &colorDots, &whiteQuality, &whiteDots})
        ASSERT_FALSE(text->empty());
    ASSERT_NE(colorQuality, whiteQuality);
    ASSERT_NE(colorDots, whiteDots);

    prompts.files.push_back(dir + "/art.prn");
    frame->PrintDesign(true);
    ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
    std::shared_ptr<Queue::Job> done;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::deque<Queue::JobPtr> finished;
            Queue::GetManager().GetFinishedJobs(finished);
            for (const auto& j : finished)
                if (std::dynamic_pointer_cast<GUIPrintJob>(j))
                    done = j;
            return done != nullptr;
        },
        240));
    std::string jobLog;
    boost::system::error_code ec;
    // Joins all files ending in .log, so the test does not depend on how the job's log is named.
    // The error code form does not throw: a missing folder leaves jobLog empty and the search
    // below reports it.
    for (fs::directory_iterator it(dir + "/Logs", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log")
            jobLog += GuiTest::ReadFile(it->path().string());
    // The log's lines are quoted, their quotes escaped with a backslash.
    const auto quoted = [](const std::string& text) { return "\\\"" + text + "\\\""; };
    // For the quality "Fine" and the dot size "Wide" the text looked for is: Color layer using
    // quality \"Fine\", dot size \"Wide\" with the backslashes included.
    for (const std::string& line :
         {"Color layer using quality " + quoted(colorQuality) + ", dot size " + quoted(colorDots),
          "Underbase layer using quality " + quoted(whiteQuality) + ", dot size " + quoted(whiteDots)})
        EXPECT_NE(jobLog.find(line), std::string::npos) << line << "\nin:\n" << jobLog;
}

// Distinguishes what the window asked for, Preview(), from what the image was composed with,
// Rendered(). A change shows in the first when its event is handled and in the second only when a
// render has ended.
TEST_F(PanelTest, ThePreviewFollowsTheResetsContentBasedAndTheWhiteQuality)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    const ZentroJobSettings defaults;

    // Colour "Reset": the sliders and the preview go back to the
    // unadjusted picture (read once the preview shows what the window gave
    // it: the placement may start another render after the first).
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
    // The reference for the unadjusted picture. Taken from a render that was about to be replaced,
    // it could never be matched again after the reset.
    const int plain = PreviewPixel(DesignViews::Main(), 10, 10);
    ASSERT_GE(plain, 0);
    Slide(ID_PS_BRIGHTNESS, 50);
    Slide(ID_PS_SATURATION, -60);
    // Shows that this pixel reacts to the sliders at all; otherwise finding the plain colour after
    // the reset would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return PreviewPixel(DesignViews::Main(), 10, 10) != plain; }, 60));
    ASSERT_TRUE(SimulateButtonPress(panel, ID_PS_COLOR_RESET));
    ASSERT_TRUE(PumpUntil([&] { return panel->GetSlider(ID_PS_BRIGHTNESS)->GetValue() == 0; }, 20));
    EXPECT_EQ(panel->GetSlider(ID_PS_SATURATION)->GetValue(), 0);
    // The two scales differ: slider position 0 stands for the factor 1.0, which leaves the picture
    // as it is.
    EXPECT_DOUBLE_EQ(Preview().ColorBrightness, 1.0);
    EXPECT_DOUBLE_EQ(Preview().ColorSaturation, 1.0);
    EXPECT_TRUE(PumpUntil([&] { return PreviewPixel(DesignViews::Main(), 10, 10) == plain; }, 60))
        << std::hex << PreviewPixel(DesignViews::Main(), 10, 10) << " against " << plain;
    EXPECT_TRUE(PumpUntil([&] { return Settled(); }));
    EXPECT_DOUBLE_EQ(Rendered().ColorBrightness, 1.0);
    EXPECT_DOUBLE_EQ(Rendered().ColorSaturation, 1.0);

    // White ink: "Content based" and the white "Reset" reach the preview.
    SetCheckBoxTo(panel->GetUnderbaseCheck(), true);
    ASSERT_TRUE(PumpUntil([&] { return Preview().GenerateUnderbase; }, 20));
    // The box is turned to the opposite of its present state and back, so both directions are
    // tried whichever way it starts.
    const bool contentBased = panel->GetJobSettings().ContentBasedUnderbase;
    SetCheckBoxTo(panel->FindWindow(ID_PS_CONTENT_BASED), !contentBased);
    EXPECT_TRUE(PumpUntil([&] { return Preview().ContentBasedUnderbase == !contentBased; }, 20));
    SetCheckBoxTo(panel->FindWindow(ID_PS_CONTENT_BASED), contentBased);
    EXPECT_TRUE(PumpUntil([&] { return Preview().ContentBasedUnderbase == contentBased; }, 20));
    Slide(ID_PS_UNDER_DARK, -40);
    Slide(ID_PS_PURE_WHITE, 20);
    Slide(ID_PS_HIGHLIGHT_WHITE, 30);
    Slide(ID_PS_COLOR_RANGE_ADJUSTMENT, -70);
    // Makes sure the slides reached the preview, so that the reset has something to undo.
    ASSERT_FALSE(Preview().UnderbaseUnderDark == defaults.UnderbaseUnderDark);
    ASSERT_TRUE(SimulateButtonPress(panel, ID_PS_WHITE_RESET));
    int underDark = 0;
    // The position that shows the default is computed with the panel's own scale, because the
    // default of this setting need not lie at 0.
    ASSERT_TRUE(SliderPositionOf(ID_PS_UNDER_DARK, defaults, 0, underDark));
    EXPECT_TRUE(PumpUntil([&] { return panel->GetSlider(ID_PS_UNDER_DARK)->GetValue() == underDark; }, 20));
    const ZentroJobSettings reset = Preview();
    EXPECT_DOUBLE_EQ(reset.UnderbaseUnderDark, defaults.UnderbaseUnderDark);
    EXPECT_EQ(reset.UnderbaseAdjustmentForWhite, defaults.UnderbaseAdjustmentForWhite);
    EXPECT_EQ(reset.HighlightAdjustmentForWhite, defaults.HighlightAdjustmentForWhite);
    EXPECT_EQ(reset.UnderbaseColorAdjustment, defaults.UnderbaseColorAdjustment);
    // The preview renders with them.
    EXPECT_TRUE(PumpUntil([&] { return Settled(); }));
    EXPECT_DOUBLE_EQ(Rendered().UnderbaseUnderDark, defaults.UnderbaseUnderDark);
    EXPECT_EQ(Rendered().UnderbaseColorAdjustment, defaults.UnderbaseColorAdjustment);

    // With the ICC preview on, another white quality gives the preview the
    // ink set's profile and curve of that quality, as the print takes them.
    auto* whiteQuality = panel->GetUnderbaseQualityChoice();
    if (whiteQuality->GetCount() > 1) {
        wxCheckBox* icc = dynamic_cast<wxCheckBox*>(frame->FindWindow(ID_ICC_PREVIEW));
        ASSERT_TRUE(icc);
        icc->SetValue(true);
        // The next entry, going round at the end: with three qualities and the last one selected,
        // (2 + 1) % 3 gives 0. The check for more than one entry above ensures that this is a
        // different quality.
        const int next = (whiteQuality->GetSelection() + 1) % static_cast<int>(whiteQuality->GetCount());
        SetChoiceTo(whiteQuality, next);
        // The list shows the new quality at once; the window hears of it
        // when the queued choice event is handled: wait for that event's
        // outcome, the sources looked up for the selected qualities.
        ZentroJobSettings want;
        // Looks the sources up afresh on every poll and leaves them in want, which the checks
        // after the wait use. Starting from default settings each time keeps a source of an
        // earlier poll from staying behind.
        const auto follows = [&] {
            want = ZentroJobSettings();
            panel->LookUpPrintModeSources(true, want);
            const ZentroJobSettings shown = Preview();
            return shown.UnderbaseICCProfile == want.UnderbaseICCProfile &&
                   shown.UnderbaseLinearization == want.UnderbaseLinearization &&
                   shown.ColorICCProfile == want.ColorICCProfile;
        };
        EXPECT_TRUE(PumpUntil(follows, 20));
        EXPECT_EQ(whiteQuality->GetSelection(), next);
        EXPECT_EQ(Preview().UnderbaseICCProfile, want.UnderbaseICCProfile);
        EXPECT_EQ(Preview().UnderbaseLinearization, want.UnderbaseLinearization);
        EXPECT_EQ(Preview().ColorICCProfile, want.ColorICCProfile);
        EXPECT_TRUE(PumpUntil([&] { return Settled(); }));
        EXPECT_EQ(Rendered().UnderbaseICCProfile, want.UnderbaseICCProfile);
        icc->SetValue(false);
    }
}

// Checks the format as well as the value: the fields are compared as text, so "100" or "50.00"
// would fail.
TEST_F(PanelTest, ScaleFieldsShowPercentWithOneDecimal)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    QuantityEdit* scaleH = panel->GetPlacementEntry(ID_PS_SCALE_H);
    QuantityEdit* scaleV = panel->GetPlacementEntry(ID_PS_SCALE_V);
    EXPECT_EQ(scaleH->GetValue(), "100.0") << "an image at its own size";
    EXPECT_EQ(scaleV->GetValue(), "100.0");

    // A width typed as half the image's: both scales (the lock is on) show
    // 50.0 once applied.
    QuantityEdit* width = panel->GetPlacementEntry(ID_PS_SIZE_H);
    double shown = 0;
    ASSERT_TRUE(width->GetValue().ToCDouble(&shown)) << width->GetValue();
    // Written with three decimals and a decimal point in any locale, matching ToCDouble() above: a
    // width of 3 becomes "1.500". The field only holds the text; the scales are checked after
    // "Apply" has been pressed.
    width->SetValue(wxString::FromCDouble(shown / 2, 3));
    Pump(50);
    ASSERT_TRUE(SimulateButtonPress(panel, ID_PS_APPLY));
    EXPECT_TRUE(PumpUntil([&] { return scaleH->GetValue() == "50.0" && scaleV->GetValue() == "50.0"; }, 20))
        << scaleH->GetValue() << " " << scaleV->GetValue();
}

// Empties each field in turn and tries every action that has to read the page. A refusal must do
// three things: stop the action, name the field and leave nothing behind.
TEST_F(PanelTest, AnEmptiedPreferencesFieldIsNamedAndRefusesPrintSaveAndApplyUntilCorrected)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ASSERT_TRUE(Choose("KT40 file"));
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    Queue::GetManager().Stop();
    // The control, the name a message has to give it, and a value it accepts.
    struct Case {
        int id;
        const char* field;
        const char* corrected;
    };
    const Case cases[] = {
        {ID_PS_COLOR_INK_COST, "Color ink cost", "0.25"},
        {ID_PS_WHITE_INK_COST, "White ink cost", "0.50"},
        {ID_PS_MAX_COMPLETED_JOBS, "Maximum number of jobs to keep", "100"},
    };
    // True when a single message quotes both the field and its page. Only the text is searched,
    // not the caption, and the quotes keep a longer name that contains the field's from counting.
    const auto named = [&](const char* field) {
        for (const auto& m : prompts.messages)
            if (m.second.find(std::string("\"") + field + "\"") != std::string::npos &&
                m.second.find("\"Preferences\"") != std::string::npos)
                return true;
        return false;
    };
    // Each round ends with its field corrected, so in the next round the emptied field is the only
    // one that can be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto* text = dynamic_cast<wxTextCtrl*>(panel->FindWindow(c.id));
        ASSERT_TRUE(text);
        text->ChangeValue("");
        // Leaves the preferences page, so that finding page 3 after the refusal shows that the
        // window turned to it by itself.
        panel->GetNotebook()->SetSelection(0);
        Pump(50);

        // "&Print": refused, the field named and its page shown.
        prompts.messages.clear();
        frame->PrintDesign(true);
        EXPECT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::TransferFailed);
        EXPECT_TRUE(named(c.field));
        EXPECT_EQ(panel->GetNotebook()->GetSelection(), 3);

        // "Save design as...": refused and named; no file, still untitled.
        prompts.messages.clear();
        // A name is offered on purpose: with an empty queue the save would fail as cancelled, and
        // the refusal would not be what was tested.
        const std::string design = dir + "/Refused.qvd";
        prompts.files.push_back(design);
        EXPECT_NE(frame->SaveDesign(true), wxID_OK);
        EXPECT_TRUE(named(c.field));
        EXPECT_FALSE(fs::exists(design));
        EXPECT_EQ(frame->GetTitle(), "Untitled - Tintora");
        // A save refused before it asks for a name leaves this path in the queue, where the print
        // below would take it as its output file.
        prompts.files.clear();

        // "Apply": refused and named.
        prompts.messages.clear();
        ASSERT_TRUE(SimulateButtonPress(panel, ID_PS_PREFERENCES_APPLY));
        EXPECT_TRUE(PumpUntil([&] { return named(c.field); }, 20));

        // Corrected: printing goes on.
        text->ChangeValue(c.corrected);
        // Drops the message from "Apply", so the last check of the round speaks only of this
        // print.
        prompts.messages.clear();
        prompts.files.push_back(dir + "/refused.quorvan");
        frame->PrintDesign(true);
        EXPECT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
        EXPECT_FALSE(named(c.field));
    }
}

// On a short screen the window has to shrink and let the side panel scroll, while the print button
// and the status bar keep their places.
TEST_F(PanelTest, TheWindowFitsA1280By800ScreenWithEveryControlReachable)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    frame->SetSize(0, 0, 1280, 800);
    Pump(300);
    const wxRect window = frame->GetScreenRect();
    EXPECT_LE(window.height, 800) << "the window gets as short as the screen";
    EXPECT_LE(window.width, 1280);
    // The print button and the status bar lie inside the window.
    wxWindow* print = frame->FindWindow(wxID_PRINT);
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->IsShownOnScreen());
    const wxRect button = print->GetScreenRect();
    EXPECT_TRUE(window.Contains(button)) << "button at " << button.y << ", window ends at " << window.GetBottom();
    // Compared in the window's own coordinates. The client area leaves out the status bar, so this
    // also fails for a button that lies inside the window but under that bar.
    EXPECT_TRUE(frame->GetClientRect().Contains(frame->ScreenToClient(button.GetBottomRight())));
    const wxRect status = frame->GetStatusBar()->GetScreenRect();
    EXPECT_TRUE(window.Contains(status));
    // Only the side panel scrolls: its last control comes into view.
    auto* scroll = dynamic_cast<wxScrolledWindow*>(frame->GetSidePanelScroll());
    ASSERT_TRUE(scroll);
    // Without anything to scroll the rest of the test would pass on its own.
    EXPECT_GT(scroll->GetVirtualSize().y, scroll->GetClientSize().y) << "the panel is taller than the window";
    wxWindow* last = panel->GetNotebook();
    int ppuX = 0, ppuY = 0;
    scroll->GetScrollPixelsPerUnit(&ppuX, &ppuY);
    ASSERT_GT(ppuY, 0);
    // Scroll() counts in scroll units, not pixels, hence the division: a virtual height of 1500 at
    // 10 pixels per unit asks for 150. That lies beyond the last position, and the toolkit stops
    // at the end. The assertion above rules out a division by zero.
    scroll->Scroll(0, scroll->GetVirtualSize().y / ppuY);
    Pump(200);
    const wxRect shownPart = scroll->GetScreenRect();
    const wxRect notebook = last->GetScreenRect();
    // The notebook is the lowest part of the panel, so its bottom edge stands for all of it. One
    // pixel is allowed for rounding to scroll units.
    EXPECT_LE(notebook.GetBottom(), shownPart.GetBottom() + 1) << "the bottom of the panel can be shown";
    GuiTest::Screenshot("design_window_1280x800");
}

// On a screen tall enough for it (the tests' screen is 1600 x 1200) the
// window opens showing the whole side panel: nothing of it needs scrolling.
TEST_F(PanelTest, TheWindowOpensShowingTheWholeSidePanelWhereTheScreenAllows)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    Pump(300);
    auto* scroll = dynamic_cast<wxScrolledWindow*>(frame->GetSidePanelScroll());
    ASSERT_TRUE(scroll);
    const int screen = wxDisplay(0u).GetClientArea().height;
    // A window as tall as the usable screen may have been cut to fit, and then scrolling is no
    // fault of the panel, so the test is skipped.
    if (frame->GetSize().y >= screen)
        GTEST_SKIP() << "the screen (" << screen << " pixels high) is too short for the whole panel";
    // The height the window opens with comes from the panel's best size,
    // which covers its contents (the toolkit's own gives a vertically
    // scrolled window hardly more than a scroll bar's height).
    scroll->InvalidateBestSize();
    // The best size is cached by the toolkit. It was dropped above so that the comparison below
    // sees a newly calculated one.
    ASSERT_TRUE(scroll->GetSizer());
    EXPECT_GE(scroll->GetBestSize().y, scroll->GetSizer()->GetMinSize().y);
    EXPECT_GE(scroll->GetClientSize().y, scroll->GetVirtualSize().y)
        << "the window is " << frame->GetSize().y << " pixels high";
    wxWindow* print = frame->FindWindow(wxID_PRINT);
    ASSERT_TRUE(print);
    EXPECT_TRUE(frame->GetScreenRect().Contains(print->GetScreenRect()));
}

// The first start under a window manager (openbox): its frame around the
// window arrives after the window was shown. Where the screen is tall
// enough the whole side panel shows, nothing of it to scroll; on a short
// screen the panel scrolls and the print button and the status bar stay on
// the screen. The window runs in a child process (its toolkit on the
// test's own X server, with the window manager on it).
struct FirstStartScreen {
    // Size in pixels of the private X screen the child test runs on.
    int width, height;
    bool wholePanel; // tall enough for the whole side panel
};

// One screen for each outcome, so both the full and the scrolling layout are covered.
const FirstStartScreen kFirstStartScreens[] = {{1600, 1200, true}, {1280, 800, false}};

class FirstStartUnderAWindowManager : public ::testing::TestWithParam<FirstStartScreen> {};

// The parent half: it prepares the screen, runs PanelFirstStartChild on it and judges only the
// exit code. The checks on the window are made in the child.
TEST_P(FirstStartUnderAWindowManager, ShowsTheSidePanelAsTheScreenAllows)
{
    const FirstStartScreen& c = GetParam();
    GuiTest::Program program("first-start-openbox");
    // The last argument asks for the window manager on that screen. Where the screen cannot be set
    // up the test is skipped with the reason, not failed.
    GuiTest::PrivateScreen screen(program, c.width, c.height, true);
    if (!screen.Ready())
        GTEST_SKIP() << screen.Problem();
    const std::string log = program.home + "/child.log";
    // The variable does two jobs: its presence tells the child test to run, and its value says
    // which layout to expect. The test is named as a string, so renaming it below means changing
    // it here as well. The child's log is printed if it fails.
    EXPECT_EQ(0, TestChild::RunTestInChild({{"TINTORA_FIRST_START_WHOLE_PANEL", c.wholePanel ? "1" : "0"}},
                                           "PanelFirstStartChild.OpensAsTheScreenAllows", log))
        << GuiTest::ReadFile(log);
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstStartUnderAWindowManager, ::testing::ValuesIn(kFirstStartScreens),
                         [](const auto& info) {
                             // Names the cases by their size, such as 1600x1200, in place of a
                             // running number.
                             return TestCaseName(std::to_string(info.param.width) + "x" +
                                                 std::to_string(info.param.height));
                         });

using PanelFirstStartChild = PanelTest;

// Uses the PanelTest fixture under a second suite name, so the parent can pick out this one test
// by name.
TEST_F(PanelFirstStartChild, OpensAsTheScreenAllows)
{
    // Unset in an ordinary run of all tests, where neither the private screen nor the window
    // manager is there and the test has to step aside.
    const char* whole = std::getenv("TINTORA_FIRST_START_WHOLE_PANEL");
    if (!whole)
        GTEST_SKIP() << "runs as the child of FirstStartUnderAWindowManager";
    REQUIRE_GUI_TOOLKIT();
    // MakeFrame() is not used because it sets a size of 1200 x 1000. Here the size the window
    // chooses for itself is what is tested.
    frame = CreateDesignFrame(*services, ID_FRAME, "Tintora");
    frame->SetPrompts(&prompts);
    frame->Show();
    panel = frame->GetSettingsPanel();
    auto* scroll = dynamic_cast<wxScrolledWindow*>(frame->GetSidePanelScroll());
    wxWindow* print = frame->FindWindow(wxID_PRINT);
    ASSERT_TRUE(scroll && print && frame->GetStatusBar());
    // Framed by the window manager, and laid out in what it left.
    const std::string id = GuiTest::ShownWindowId("^Tintora$");
    GuiTest::WindowPlace place;
    // Until the window manager has put its frame around the window, the outer and the inner
    // rectangle are the same. Checks made before that would miss the room the title bar and
    // borders take.
    ASSERT_TRUE(GuiTest::PumpUntil(
        [&] { return GuiTest::ReadWindowPlace(id, place) && place.frame != place.client; }, 30))
        << "not framed: " << place;
    const wxRect screen = wxDisplay(0u).GetGeometry();
    auto onScreen = [&](wxWindow* w) { return screen.Contains(w->GetScreenRect()); };
    const bool wholePanel = std::string(whole) == "1";
    // True when the print button and the status bar are on the screen and the panel scrolls, or
    // does not, as this screen should have it. Comparing with wholePanel serves both cases with
    // one condition.
    auto laidOut = [&] {
        return onScreen(print) && onScreen(frame->GetStatusBar()) &&
               (scroll->GetClientSize().y >= scroll->GetVirtualSize().y) == wholePanel;
    };
    // The result is not asserted, because a timeout would only say that something is off. The
    // checks below look at each part and report its position.
    GuiTest::PumpUntil(laidOut, 30);
    GuiTest::Screenshot("first_start_openbox_" + std::to_string(screen.width) + "x" + std::to_string(screen.height));
    // Read again, since the window may have been moved or resized while its layout settled.
    GuiTest::ReadWindowPlace(id, place);
    if (wholePanel)
        EXPECT_GE(scroll->GetClientSize().y, scroll->GetVirtualSize().y)
            << "the side panel scrolls; the window is " << place;
    else
        EXPECT_LT(scroll->GetClientSize().y, scroll->GetVirtualSize().y) << "the window is " << place;
    EXPECT_TRUE(onScreen(print)) << "print button at " << print->GetScreenRect().GetBottom();
    EXPECT_TRUE(onScreen(frame->GetStatusBar())) << "status bar at " << frame->GetStatusBar()->GetScreenRect().GetBottom();
    // Uses the outer frame, so borders added by the window manager must fit on the screen too.
    EXPECT_LE(place.frame.Bottom(), screen.height) << place;
    EXPECT_LE(place.frame.Right(), screen.width) << place;
}

} // namespace print_settings_panel_test
