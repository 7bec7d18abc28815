// The "Preferences" page in the real design window under the X server, with
// the real profile library (built-in and system profiles) and the program
// settings in the test's own configuration folder: centimetres chosen, the
// grid typed, both cartridges ticked and "Apply" pressed by the simulated
// operator, the design view following and a fresh start showing the same;
// the first start's default RGB profile and an RGB image taking the stored
// one; the grid and jobs limits; "Delete excess jobs" on the completed-jobs
// table of five jobs printed through the real queue.

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/app_base_internal.h"
#include "config/profile.h"
#include "core/paths.h"
#include "core/quantity_control.h"
#include "gui/app/app_base.h"
#include "gui/design/design_frame.h"
#include "gui/design/zentro_image.h"
#include "gui/printsettings/preferences_model.h"
#include "gui/printsettings/print_settings.h"
#include "gui/queue/completed_grid.h"
#include "gui_test_support.h"
#include "jobs/log_record.h"
#include "jobs/queue_manager.h"
#include "pipeline/image_road.h"
#include "printers/printer_info.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "recording_app_base.h"
#include "scoped_env.h"
#include "widgets/choice_helpers.h"
#include "widgets/class_choice.h"
#include "widgets/printer_choice.h"
#include "widgets/quantity_control.h"
#include "widgets/settings.h"
#include "widgets/viewer.h"

// This file's own names: test files are compiled together in batches.
namespace preferences_page_test {

using namespace Velbrook;
namespace fs = boost::filesystem;
using GuiTest::Pump;
using QUnit = Quantity::QUnit;

const QUnit kIn(Quantity::Inch);
const QUnit kCm(Quantity::Centimetre);

template <class F> bool PumpUntil(F condition, int seconds = 60)
{
    // A steady clock, so a change of the system time can neither cut the wait short nor stretch
    // it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Pump(20);
        if (condition())
            return true;
    }
    // One more look when the time is up, which also means that the condition is asked at least
    // once with a limit of zero seconds.
    return condition();
}

// Answers the frame's questions in the operator's place, so that no modal dialog opens and stops
// the test.
class Prompts : public DesignFramePrompts {
public:
    // Paths for the file dialog, taken from the front, one for each question. When none is left
    // the answer is that of a cancelled dialog.
    std::deque<std::string> files;
    int jobs = 0;
    int Message(wxWindow*, const wxString&, const wxString&, long style) override
    {
        // A question with Yes and No is answered No and a plain message OK, so nothing that needs
        // consent happens by itself.
        return (style & wxYES_NO) ? wxNO : wxOK;
    }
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
        // The counter gives each job a name of its own, beginning with "Preferences job 1".
        answer = wxString::Format("Preferences job %d", ++jobs);
        return true;
    }
};

class Services : public DesignFrameServices {
public:
    // The program's base lives inside the services, so a new Services object stands for a new run
    // of the program. A frame made with the old one has to be gone before that.
    RecordingAppBase base;
    TintoraAppBase& Base() override { return base; }
    ICCProfilePtr GetDisplayProfile() const override { return nullptr; }
    void SetDisplayProfile(const ICCProfilePtr&) override {}
};

// The toolkit's error log of the test.
class ErrorLog : public wxLog {
public:
    // Messages are collected here instead of being shown, so a test can compare their exact texts
    // and order.
    std::vector<std::string> errors;
    // SetActiveTarget returns the target it replaces. The destructor puts it back, so such logs
    // must end in the reverse order of their making; as local variables they do.
    ErrorLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorLog() override { wxLog::SetActiveTarget(m_previous); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        // In wxWidgets a smaller level is a more serious one, so this takes errors and fatal
        // errors and leaves out warnings and information.
        if (level <= wxLOG_Error)
            errors.push_back(msg.utf8_string());
    }

private:
    wxLog* m_previous;
};

void WritePng(const std::string& path)
{
    // The pixels are left unset at first, as the loops write each of the 90 by 60. The left half
    // is reddish and the right half bluish, and no profile is attached, which the test of the
    // default profile needs.
    wxImage img(90, 60, false);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x)
            img.SetRGB(x, y, x < 45 ? 200 : 30, 60, x < 45 ? 40 : 190);
    ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// An RGB profile file of our own (not sRGB by name).
void WriteRGBProfile(const std::string& path)
{
    // White point, primaries and gamma all differ from sRGB, and so does the description, so the
    // choice by sRGB name cannot pick this profile; it has to be found by its stored source.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 5000);
    const cmsCIExyYTRIPLE primaries = {{0.70, 0.29, 1.0}, {0.17, 0.80, 1.0}, {0.13, 0.05, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Preferences test wide RGB");
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    ASSERT_TRUE(cmsSaveProfileToFile(h, path.c_str()));
    cmsCloseProfile(h);
}

Color::ProfilePtr Selected(IndexedClassChoice<Color::Profile>* choice)
{
    // Stays null when the control has nothing to give, so the callers assert the result before
    // using it.
    Color::ProfilePtr profile;
    choice->GetSelectedValue(profile);
    return profile;
}

// One temporary folder serves a whole test, including its later program starts. That is how a
// second StartApp finds the configuration file written by the first.
struct PreferencesPageTest : ::testing::Test {
    std::string dir;
    // Also the sign that SetUp got past the toolkit check: TearDown does nothing while it is null.
    std::unique_ptr<TestEnv::ScopedEnv> config;
    std::unique_ptr<Services> services;
    // The frame keeps a pointer to this object, so it has to live longer than the frame;
    // CloseFrame in TearDown sees to that.
    Prompts prompts;
    // Not owned here: the toolkit deletes the frame after Destroy, and the panel goes with it, so
    // CloseFrame clears both pointers.
    ZentroProcessorFrame* frame = nullptr;
    PrintSettings* panel = nullptr;
    // The default unit is shared by the whole process and changed by "Apply", so it is kept here
    // and put back for the tests that follow.
    QUnit savedUnit;

    void SetUp() override
    {
        if (!GuiTest::StartToolkit())
            return;
        savedUnit = QuantityControlAttributes::Default().GetUnit();
        dir = CopyDataFolder("preferences-page");
        fs::create_directories(dir + "/user");
        // The variable comes first, then the reset, then the program start, because StartApp reads
        // its settings from whatever configuration folder is in force.
        config.reset(new TestEnv::ScopedEnv("XDG_CONFIG_HOME", dir + "/config"));
        ResetGlobalConfig();
        StartApp();
        SetPrintJobsDirectory(dir + "/print jobs");
        ::setenv(kDataDirectoryVariable, (dir + "/data").c_str(), 1);
        ::setenv("TINTORA_KESTRELCONV", (std::string(VELBROOK_BINARY_DIR) + "/bin/Kestrelconv").c_str(), 1);
        InstallPrintPipeline();
    }
    void TearDown() override
    {
        if (!config)
            return;
        // The order matters: the frame uses the services and goes first, then the completed jobs
        // are released, and after that the queue is shut down. The configuration is reset while
        // the variable still names the test's folder.
        CloseFrame();
        if (services)
            services->base.ReleaseCompletedJobs();
        Queue::GetManager().Shutdown();
        QuantityControlAttributes::Default().SetUnit(savedUnit);
        ResetGlobalConfig();
        config.reset();
    }
    // A program start: the settings as the configuration file holds them.
    void StartApp()
    {
        services.reset(new Services);
        ASSERT_TRUE(StartBase(services->base, dir + "/data", dir + "/user"));
    }
    void CloseFrame()
    {
        if (frame)
            frame->Destroy();
        frame = nullptr;
        panel = nullptr;
        // A top-level window is not deleted inside Destroy but later from the event loop, so
        // events must run before the services can be replaced.
        Pump(50);
    }
    void MakeFrame()
    {
        frame = CreateDesignFrame(*services, ID_FRAME, "Tintora");
        // Set before the frame is shown, so that a question asked while it starts up already gets
        // the test's answer.
        frame->SetPrompts(&prompts);
        frame->SetSize(1200, 1000);
        frame->Show();
        panel = frame->GetSettingsPanel();
        // The printer is set while events run, not by the time the frame is made, so the tests
        // wait for it before they touch the panel.
        PumpUntil([&] { return panel->GetPrinter() != nullptr; });
        Pump(100);
    }
    void ShowPreferences(const std::string& shot = std::string())
    {
        // Page 3 of the notebook is "Preferences". The tests also use page 0 as another page and
        // page 1 for the image's profile.
        panel->GetNotebook()->SetSelection(3);
        Pump(300);
        if (!shot.empty())
            GuiTest::Screenshot(shot);
    }
    bool Choose(const std::string& id)
    {
        ZentroPrinterChoice* choice = panel->GetPrinterChoice();
        // The choice is searched by number and not by label: the map leads from the ID text to the
        // printer's instance, and the entry with that instance is selected.
        const Printer::Info::Map live = Printer::Info::GetList(0);
        if (!live.count(id))
            return false;
        for (unsigned i = 0; i < choice->GetCount(); ++i) {
            // The entry's client data is not a real pointer but the instance number stored in one.
            // The sign is dropped on the printer's side because the entries carry the number
            // without it.
            const auto instance = static_cast<int32_t>(reinterpret_cast<std::intptr_t>(choice->GetClientData(i)));
            if (std::abs(live.at(id)->GetInstance()) == instance) {
                SetChoiceTo(choice, static_cast<int>(i));
                // The selection takes effect through events, so success means that the panel
                // reports the wanted printer, not that the entry was set.
                return PumpUntil([&] { return panel->GetPrinter() && panel->GetPrinter()->GetIDText() == id; });
            }
        }
        return false;
    }
    bool Place(const std::string& path)
    {
        if (!frame->OpenFile(path))
            return false;
        // Opening returns before the picture is ready. The wait covers both the rendering and the
        // filling of the view choice.
        return PumpUntil([&] {
            auto item = frame->GetPlacedImage();
            return item && item->IsRendered() && frame->GetViewChoice()->GetCount() > 0;
        });
    }
    wxWindow* Control(int id) { return panel->FindWindow(id); }
    // Null when there is no such control or it is not a text field; Type asserts this before it
    // clicks.
    wxTextCtrl* Text(int id) { return dynamic_cast<wxTextCtrl*>(Control(id)); }
    // A click in the middle of the window's left part, as the operator's.
    void Click(wxWindow* window)
    {
        wxUIActionSimulator sim;
        const wxRect r = window->GetScreenRect();
        // Eight pixels from the left edge hits the box of a check box, whose window may be much
        // wider than its label. In a window narrower than 16 pixels the middle is used: a width of
        // 10 gives 5.
        sim.MouseMove(r.x + std::min(8, r.width / 2), r.y + r.height / 2);
        // The pointer's move has to reach the window before the button goes down.
        Pump(50);
        sim.MouseClick();
        Pump(200);
    }
    // Types into a text field as the operator would: click, select all,
    // the text, then Tab to leave the field.
    void Type(int id, const std::string& text)
    {
        wxTextCtrl* field = Text(id);
        ASSERT_TRUE(field);
        Click(field);
        field->SetFocus();
        // With the old text selected, the typed text replaces it; otherwise "2.5" would be added
        // to what the field already shows.
        field->SelectAll();
        Pump(50);
        wxUIActionSimulator sim;
        sim.Text(text.c_str());
        Pump(50);
        // Leaving the field makes its value count: the test reads the model's grid size right
        // after Type, without any "Apply" in between.
        sim.Char(WXK_TAB);
        Pump(200);
    }
    // The settings as a next start reads them from the file.
    Settings ReadBack()
    {
        // The first reset makes Load read from the file and not from a configuration still open.
        // The last one leaves the program to open its own again.
        ResetGlobalConfig();
        Settings read;
        // Defaults first, then the file over them. A key absent from the file therefore shows its
        // default, so a value equal to the default does not prove that it was written.
        BuildProgramSettingsDefaults(read);
        read.Load();
        ResetGlobalConfig();
        return read;
    }
};

TEST_F(PreferencesPageTest, CentimetresGridCartridgesApplyAndAFreshStart)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ShowPreferences("preferences_page_at_creation");
    auto* units = panel->GetDisplayUnitsChoice();
    ASSERT_EQ(units->GetCount(), 4u);
    EXPECT_EQ(units->GetSelection(), 0) << "inch, the program's default";
    auto* caption = dynamic_cast<wxStaticText*>(Control(ID_PS_GRID_UNIT));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->GetLabel().utf8_string(), PreferencesModel::UnitName(kIn, true));
    EXPECT_FALSE(Control(ID_PS_GRAY_PROFILE)->IsShown());
    EXPECT_EQ(Text(ID_PS_MAX_COMPLETED_JOBS)->GetValue(), "100");
    EXPECT_EQ(Text(ID_PS_COLOR_INK_COST)->GetValue(), "60.00");
    EXPECT_EQ(Text(ID_PS_WHITE_INK_COST)->GetValue(), "70.00");

    // The operator chooses centimetres: the short name, the grid in cm.
    SetChoiceTo(units, 1);
    ASSERT_TRUE(PumpUntil([&] { return caption->GetLabel() == "cm"; }, 10));
    // The first four characters are compared, so the test does not depend on how many decimals the
    // control shows.
    EXPECT_EQ(Text(ID_PS_GRID_H)->GetValue().utf8_string().substr(0, 4), "2.54");
    // Choosing a unit changes this page alone. The default for the other controls changes with
    // "Apply", as checked further down.
    EXPECT_EQ(QuantityControlAttributes::Default().GetUnit(), kIn) << "nothing applied yet";

    // The fields are in centimetres by now, so these are 2.5 and 1.5 cm.
    Type(ID_PS_GRID_H, "2.5");
    Type(ID_PS_GRID_V, "1.5");
    EXPECT_NEAR(panel->GetPreferences().GridSize().GetHorizontalValue(kCm), 2.5, 1e-9);
    EXPECT_NEAR(panel->GetPreferences().GridSize().GetVerticalValue(kCm), 1.5, 1e-9);
    Click(Control(ID_PS_EXTENDED_COLOR_CARTRIDGE));
    Click(Control(ID_PS_EXTENDED_WHITE_CARTRIDGE));
    // The rulers are shown by default, so this click clears the box while the two before it tick
    // theirs.
    Click(Control(ID_PS_DISPLAY_RULERS));
    // Shows that the simulated clicks hit the boxes; a missed click would otherwise look like an
    // error in "Apply".
    ASSERT_TRUE(dynamic_cast<wxCheckBox*>(Control(ID_PS_EXTENDED_COLOR_CARTRIDGE))->GetValue());
    ASSERT_TRUE(dynamic_cast<wxCheckBox*>(Control(ID_PS_EXTENDED_WHITE_CARTRIDGE))->GetValue());
    Type(ID_PS_COLOR_INK_COST, "55.5");
    Type(ID_PS_MAX_COMPLETED_JOBS, "25");
    GuiTest::Screenshot("preferences_page_edited");

    ErrorLog log;
    Click(Control(ID_PS_PREFERENCES_APPLY));
    Pump(300);
    // The text after << is evaluated when the check fails, and then the list has a first entry, so
    // front() is not called on an empty one.
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();

    // The program's settings, the design view and the unit captions.
    Settings& program = services->base.GetProgramSettings();
    Quantity shown;
    ASSERT_TRUE(program.GetItem("display_units").GetQuantity(shown));
    EXPECT_EQ(shown.GetUnit(), kCm);
    EXPECT_EQ(QuantityControlAttributes::Default().GetUnit(), kCm);
    EXPECT_NEAR(frame->GetViewer()->GetGridSize().GetHorizontalValue(kCm), 2.5, 1e-9);
    EXPECT_NEAR(frame->GetViewer()->GetGridSize().GetVerticalValue(kCm), 1.5, 1e-9);
    EXPECT_FALSE(frame->GetViewer()->GetShowRulers());
    // A caption on another page of the panel, to show that the new unit reaches more than the
    // preferences.
    EXPECT_EQ(dynamic_cast<wxStaticText*>(Control(ID_PS_SIZE_UNIT))->GetLabel(), "cm");
    EXPECT_TRUE(caption->IsEnabled());
    EXPECT_EQ(caption->GetLabel(), "cm");
    // "Apply" also prices the job being designed: the typed 55.5 goes with 420, the size of the
    // ticked cartridge.
    const InkUsage::Cost* color = panel->GetJobSettings().InkPrices.Find(InkUsage::CMYKKey());
    ASSERT_TRUE(color);
    EXPECT_EQ(*color, (InkUsage::Cost{55.5, 420.0}));
    ShowPreferences("preferences_page_applied");
    panel->GetNotebook()->SetSelection(0);
    Click(Control(ID_PS_DISPLAY_RULERS));   // a click on another page does nothing
    Pump(200);
    GuiTest::Screenshot("preferences_design_view_grid_cm_no_rulers");

    // The twelve keys, as the file holds them.
    const Settings read = ReadBack();
    Quantity units2;
    ASSERT_TRUE(read.GetItem("display_units").GetQuantity(units2));
    EXPECT_EQ(units2.GetUnit(), kCm);
    EXPECT_STREQ(read.GetString("background_color"), "white");
    Dimension grid;
    ASSERT_TRUE(read.GetItem("grid_size").GetDimension(grid));
    EXPECT_NEAR(grid.GetHorizontalValue(kCm), 2.5, 1e-6);
    EXPECT_NEAR(grid.GetVerticalValue(kCm), 1.5, 1e-6);
    // The grid's box was not touched and the rulers' box was cleared, so one key must be true and
    // the other false.
    EXPECT_TRUE(*read.GetItem("display_grid").GetIf<bool>());
    EXPECT_FALSE(*read.GetItem("display_rulers").GetIf<bool>());
    EXPECT_EQ(*read.GetItem("color_ink_cost").GetIf<double>(), 55.5);
    EXPECT_EQ(*read.GetItem("color_ink_size").GetIf<double>(), 420.0);
    EXPECT_EQ(*read.GetItem("white_ink_cost").GetIf<double>(), 70.0);
    EXPECT_EQ(*read.GetItem("white_ink_size").GetIf<double>(), 420.0);
    // Compared as text because the defaults have no such key, and a value read from the file
    // without one stays text.
    EXPECT_STREQ(read.GetString("max_completed_jobs"), "25");
    EXPECT_STREQ(read.GetString("default_rgb_profile"), Color::kBuiltInSRGBSource);
    // The page has a CMYK profile selected here, so "Apply" writes this key, which the first
    // showing of the page leaves out.
    EXPECT_STRNE(read.GetString("default_cmyk_profile"), "");

    // A fresh start shows the same values.
    CloseFrame();
    StartApp();
    MakeFrame();
    ShowPreferences("preferences_page_after_restart");
    EXPECT_EQ(panel->GetDisplayUnitsChoice()->GetSelection(), 1);
    EXPECT_EQ(Text(ID_PS_GRID_H)->GetValue().utf8_string().substr(0, 3), "2.5");
    EXPECT_EQ(Text(ID_PS_GRID_V)->GetValue().utf8_string().substr(0, 3), "1.5");
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(Control(ID_PS_EXTENDED_COLOR_CARTRIDGE))->GetValue());
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(Control(ID_PS_EXTENDED_WHITE_CARTRIDGE))->GetValue());
    EXPECT_FALSE(dynamic_cast<wxCheckBox*>(Control(ID_PS_DISPLAY_RULERS))->GetValue());
    // Typed as "55.5" and shown with two decimals, as the defaults are.
    EXPECT_EQ(Text(ID_PS_COLOR_INK_COST)->GetValue(), "55.50");
    EXPECT_EQ(Text(ID_PS_MAX_COMPLETED_JOBS)->GetValue(), "25");
    EXPECT_FALSE(frame->GetViewer()->GetShowRulers());
    EXPECT_NEAR(frame->GetViewer()->GetGridSize().GetHorizontalValue(kCm), 2.5, 1e-6);
}

TEST_F(PreferencesPageTest, AFirstStartStoresTheBuiltInSRGBAndAnImageUsesTheStoredDefault)
{
    REQUIRE_GUI_TOOLKIT();
    // Taken before the frame exists, to prove that it is the making of the page that stores the
    // key.
    ASSERT_FALSE(services->base.GetProgramSettings().Has("default_rgb_profile"));
    MakeFrame();
    ShowPreferences();
    Color::ProfilePtr rgb = Selected(panel->GetDefaultProfileChoice(ID_PS_RGB_PROFILE));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->GetSource(), Color::kBuiltInSRGBSource);
    EXPECT_STREQ(services->base.GetProgramSettings().GetString("default_rgb_profile"), Color::kBuiltInSRGBSource);
    // Nothing has been applied, so the file can hold this key only because it was saved when the
    // page was made.
    EXPECT_STREQ(ReadBack().GetString("default_rgb_profile"), Color::kBuiltInSRGBSource) << "saved at once";
    Color::ProfilePtr cmyk = Selected(panel->GetDefaultProfileChoice(ID_PS_CMYK_PROFILE));
    ASSERT_TRUE(cmyk);
    // "internal SWOP" when listed (a later start in the same test process
    // may list none: its sRGB keeps the registry index of the first start),
    // else the first CMYK profile.
    const std::vector<Color::ProfilePtr> cmykListed = panel->GetPreferencesView().GetProfiles(ID_PS_CMYK_PROFILE);
    // -1 means that "internal SWOP" is not in the list, and then the first profile is expected,
    // index 0.
    const int swop = PreferencesModel::FindDefaultCMYK(cmykListed, "");
    EXPECT_EQ(cmyk, cmykListed.at(swop >= 0 ? std::size_t(swop) : 0u));
    // The lists hold the library's profiles of their kind, labelled
    // "name (description)" where the two differ.
    wxChoice* rgbList = panel->GetDefaultProfileChoice(ID_PS_RGB_PROFILE);
    EXPECT_GE(rgbList->GetCount(), 1u);
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));
    // The same profile object and not merely an equal description, as the two pointers are
    // compared.
    EXPECT_EQ(Selected(panel->GetProfileChoice()), rgb) << "an RGB image without profile: the stored default";
    CloseFrame();

    // Another RGB profile stored as the default: the page and the next
    // image take it.
    const std::string file = dir + "/wide.icc";
    WriteRGBProfile(file);
    StartApp();
    Color::ProfilePtr wide;
    ASSERT_NE(Color::Profile::LoadFile(file, wide), kLoadFailed);
    ASSERT_TRUE(wide);
    // Library and setting must both be in place before MakeFrame, because the page looks for the
    // stored source among the library's profiles when it is created.
    services->base.GetLibraries().profiles.Add(wide);
    // Set in memory and not saved, which is enough, as the page reads the running program's
    // settings.
    services->base.GetProgramSettings()["default_rgb_profile"].SetString(wide->GetSource());
    MakeFrame();
    ShowPreferences("preferences_page_stored_rgb_default");
    EXPECT_EQ(Selected(panel->GetDefaultProfileChoice(ID_PS_RGB_PROFILE)), wide);
    // The same picture as before, so the different profile can come from nothing but the stored
    // default.
    ASSERT_TRUE(Place(png));
    panel->GetNotebook()->SetSelection(1);
    Pump(300);
    GuiTest::Screenshot("preferences_image_takes_stored_rgb_default");
    EXPECT_EQ(Selected(panel->GetProfileChoice()), wide);
}

TEST_F(PreferencesPageTest, GridLimitsAndTheJobsValidator)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    ShowPreferences();
    Settings& program = services->base.GetProgramSettings();
    ErrorLog log;

    // The unit is still the default inch, so this is the upper limit itself.
    Type(ID_PS_GRID_H, "10");
    Click(Control(ID_PS_PREFERENCES_APPLY));
    EXPECT_TRUE(log.errors.empty());
    Dimension grid;
    ASSERT_TRUE(program.GetItem("grid_size").GetDimension(grid));
    EXPECT_NEAR(grid.GetHorizontalValue(kIn), 10.0, 1e-9) << "exactly 10 inches is taken";

    Type(ID_PS_GRID_H, "10.01");
    // Ticked so that a write would show: the colour size has to stay at 210 after the refusal. The
    // box stays ticked for the steps that follow.
    Click(Control(ID_PS_EXTENDED_COLOR_CARTRIDGE));
    Click(Control(ID_PS_PREFERENCES_APPLY));
    EXPECT_EQ(log.errors, std::vector<std::string>{"Invalid value for grid size"});
    EXPECT_EQ(wxWindow::FindFocus(), Control(ID_PS_GRID_H));
    EXPECT_EQ(*program.GetItem("color_ink_size").GetIf<double>(), 210.0) << "nothing written";
    GuiTest::Screenshot("preferences_grid_refused");

    // No completed job to keep: the validator refuses, nothing is written,
    // no grid message.
    Type(ID_PS_GRID_H, "1");
    log.errors.clear();
    // ChangeValue sends no text event, so the 0 reaches the program when "Apply" reads the field.
    // The page's validator stops it there, although the model alone would accept 0.
    Text(ID_PS_MAX_COMPLETED_JOBS)->ChangeValue("0");
    Click(Control(ID_PS_PREFERENCES_APPLY));
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(*program.GetItem("color_ink_size").GetIf<double>(), 210.0);
    // This 100 was written by the first "Apply" of the test; it is still there, so the refused one
    // changed nothing.
    EXPECT_EQ(*program.GetItem("max_completed_jobs").GetIf<std::int64_t>(), 100);
    Text(ID_PS_MAX_COMPLETED_JOBS)->ChangeValue("3");
    Click(Control(ID_PS_PREFERENCES_APPLY));
    // The tick from before the refusals is still pending and is written now, 420 in place of 210,
    // once grid and jobs are both valid.
    EXPECT_EQ(*program.GetItem("color_ink_size").GetIf<double>(), 420.0);
    EXPECT_EQ(*program.GetItem("max_completed_jobs").GetIf<std::int64_t>(), 3);
}

TEST_F(PreferencesPageTest, DeleteExcessJobsOfTheCompletedJobsTable)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    // This printer writes its jobs to files, and those files are what the deletion is checked by
    // at the end.
    ASSERT_TRUE(Choose("KT40 file"));
    const std::string png = dir + "/art.png";
    WritePng(png);
    ASSERT_TRUE(Place(png));

    // Five jobs printed to files, one after the other.
    std::vector<std::shared_ptr<GUIPrintJob>> jobs;
    for (int i = 0; i < 5; ++i) {
        // Hands the controls' values over to the job before each print.
        ASSERT_TRUE(frame->TransferDataFromWindow());
        // Must be queued before PrintDesign, which asks for the output file; without a path the
        // answer is a cancelled dialog.
        prompts.files.push_back(dir + "/job" + std::to_string(i) + ".quorvan");
        frame->PrintDesign(true);
        ASSERT_EQ(frame->GetLastPrintOutcome(), PrintOutcome::Queued);
        // Waiting for one more finished job than collected so far keeps the prints strictly one
        // after the other, so the order of "jobs" is also their age.
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::deque<Queue::JobPtr> finished;
                Queue::GetManager().GetFinishedJobs(finished);
                return finished.size() == jobs.size() + 1;
            },
            240));
        std::deque<Queue::JobPtr> finished;
        Queue::GetManager().GetFinishedJobs(finished);
        std::shared_ptr<GUIPrintJob> newest;
        for (const auto& j : finished) {
            auto p = std::dynamic_pointer_cast<GUIPrintJob>(j);
            // The new job is the one not collected yet, so the order in which the queue lists its
            // finished jobs does not matter.
            if (p && std::find(jobs.begin(), jobs.end(), p) == jobs.end())
                newest = p;
        }
        ASSERT_TRUE(newest);
        EXPECT_EQ(newest->GetResult(), Queue::Job::Success);
        // A job without files would pass the check for deleted files below without proving
        // anything.
        ASSERT_FALSE(newest->GetOutputFileList().empty());
        jobs.push_back(newest);
    }

    // The completed-jobs table of the program, loaded from the queue.
    services->base.SetCompletedJobs(std::make_unique<CompletedGrid::Table>());
    // The base owns the table; this pointer is good as long as the services are.
    CompletedGrid::Table* table = services->base.GetCompletedJobs();
    // The table fills itself while events run, so its rows may be counted once it says that it is
    // loaded.
    ASSERT_TRUE(PumpUntil([&] { return table->IsLoaded(); }));
    ASSERT_EQ(table->GetNumberRows(), 5);

    ShowPreferences();
    ErrorLog log;
    // Not a number, nothing, too few and beyond int: each must give the message, bring the focus
    // back to the field and leave the five rows alone.
    for (const char* bad : {"abc", "", "0", "99999999999"}) {
        SCOPED_TRACE(bad);
        Text(ID_PS_MAX_COMPLETED_JOBS)->ChangeValue(bad);
        Click(Control(ID_PS_DELETE_EXCESS_JOBS));
        EXPECT_EQ(log.errors, std::vector<std::string>{"Invalid number of completed jobs to keep"});
        EXPECT_EQ(wxWindow::FindFocus(), Control(ID_PS_MAX_COMPLETED_JOBS));
        EXPECT_EQ(table->GetNumberRows(), 5);
        // Emptied for the next text, as each pass expects exactly one message.
        log.errors.clear();
    }

    Type(ID_PS_MAX_COMPLETED_JOBS, "2");
    Click(Control(ID_PS_DELETE_EXCESS_JOBS));
    EXPECT_TRUE(log.errors.empty());
    // An assertion and not an expectation, because the next lines read rows 0 and 1.
    ASSERT_EQ(table->GetNumberRows(), 2);
    // The two newest stay; the others' output files are gone.
    std::vector<GUIPrintJob*> kept = {table->GetJob(0).get(), table->GetJob(1).get()};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // Compared by address. That works for the removed jobs too, as "jobs" still holds them and
        // keeps them and their file lists alive.
        const bool stays = std::find(kept.begin(), kept.end(), jobs[i].get()) != kept.end();
        // "jobs" is in printing order, so with two kept out of five the indexes 3 and 4 must stay
        // and 0 to 2 must go.
        EXPECT_EQ(stays, i >= 3) << "job " << i;
        // Checked both ways: the files of a removed job must be gone, and those of a kept job must
        // still be there.
        for (const auto& file : jobs[i]->GetOutputFileList())
            EXPECT_EQ(fs::exists(file.GetPath()), stays) << file.GetPath();
    }
    std::deque<Queue::JobPtr> finished;
    Queue::GetManager().GetFinishedJobs(finished);
    EXPECT_EQ(finished.size(), 2u) << "the removed jobs left the queue's finished jobs";
    // The button uses the number in the field for this one deletion; storing it is left to
    // "Apply", which this test does not press.
    EXPECT_FALSE(services->base.GetProgramSettings().Has("max_completed_jobs")) << "the setting is not changed";
}

} // namespace preferences_page_test
