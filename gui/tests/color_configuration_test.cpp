// The colour settings dialog under X, as the design window builds it, over
// the libraries of a started application base: it opens on "Inksets" with
// rows of icons only; the pages are changed by clicks on the page list;
// on "Curves" the add icon imports a file (the file dialog answers through
// the pages' chooser), the delete icon follows the hidden "Remove" button's
// enabling and removes what it would, and a curve in use keeps its row
// with the message box, answered by a key typed with xdotool. Mouse input
// goes through xdotool (XTest, as an operator's input arrives); steps run
// from a timer while the dialog's modal loop runs. Screenshots of every
// page and of the message box are kept under build/artefacts/gui.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "gui/configdialogs/color_configuration.h"
#include "gui/configdialogs/curve_configuration.h"
#include "gui/configdialogs/inkset_configuration.h"
#include "gui/configdialogs/profile_configuration.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "jobs/queue_manager.h"
#include "design_frame_services.h"
#include "gui_test_support.h"
#include "inkset_test_support.h"
#include "window_driver.h"

// This file's own names: test files are compiled together in batches.
namespace color_configuration_test {

using namespace Velbrook;
using namespace InkSetTest;
namespace fs = boost::filesystem;
using namespace GuiTest;

// Clicks the page list's item of a page.
void ClickPage(wxListbook* book, int page)
{
    wxListView* list = book->GetListView();
    wxRect item;
    ASSERT_TRUE(list->GetItemRect(page, item));
    ClickAt(list->ClientToScreen(wxPoint(item.x + item.width / 2, item.y + item.height / 2)));
}

ColorConfiguration* ShownDialog() { return ShownWindow<ColorConfiguration>(); }

// A step that clicks a button of the colour settings dialog until the
// dialog is gone: a click may land while the dialog still moves (it centres
// itself again at its first idle time), so a dialog that stays five
// seconds after a click is clicked again.
void AddClickUntilClosed(Script& script, const std::string& what, wxWindowID button, ColorConfiguration* (*shown)())
{
    auto clicked = std::make_shared<std::chrono::steady_clock::time_point>();
    script.Add(what,
               [clicked, button, shown] {
                   ColorConfiguration* dialog = shown();
                   if (!dialog)
                       return true;
                   const auto now = std::chrono::steady_clock::now();
                   if (*clicked == std::chrono::steady_clock::time_point() || now - *clicked > std::chrono::seconds(5)) {
                       *clicked = now;
                       ClickOn(dialog->FindWindow(button));
                   }
                   return false;
               },
               [] {});
}

// The windows shown in a page's button row, in order.
std::vector<wxWindow*> ShownRow(wxWindow* page, int anyButtonId)
{
    std::vector<wxWindow*> shown;
    wxSizer* row = page->FindWindow(anyButtonId)->GetContainingSizer();
    for (wxSizerItem* item : row->GetChildren())
        if (item->IsShown() && item->GetWindow())
            shown.push_back(item->GetWindow());
    return shown;
}

bool IconEnabled(ColorConfiguration* dialog, wxWindow* page, int kind)
{
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return dialog->GetIcon(page, kind)->IsEnabled();
}

TEST(ColorConfiguration, IconRowsPagesAndTheCurveCommands)
{
    REQUIRE_GUI_TOOLKIT();
    StartedBase s("color_dialog");
    ASSERT_TRUE(s.started);
    InstallInkSetServices(s.services);
    fs::create_directories(s.dir + "/in");
    WriteCurve("Shop curve", 215, s.dir + "/in/shop.lin");
    std::vector<std::string> answers = {s.dir + "/in/shop.lin"};
    LibraryPageWindow::SetFileChooser([&answers](wxWindow*, const wxString&, const wxString& pattern, std::string& path) {
        EXPECT_EQ("*.lin", pattern.utf8_string());
        if (answers.empty())
            return false;
        path = answers.front();
        answers.erase(answers.begin());
        return true;
    });

    auto* dialog = new ColorConfiguration(nullptr, ID_COLOR_CONFIGURATION, "Color Configuration", wxDefaultPosition,
                                          wxSize(400, 400),
                                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    dialog->GetCurvePage()->SetLibrary(&s.base.GetLibraries().curves);
    dialog->GetProfilePage()->SetLibrary(&s.base.GetLibraries().profiles);
    wxListbook* book = dialog->GetBook();
    InkSetConfiguration* inkSets = dialog->GetInkSetPage();
    ProfileConfiguration* profiles = dialog->GetProfilePage();
    CurveConfiguration* curves = dialog->GetCurvePage();
    wxGrid* curveGrid = curves->GetGrid();
    const CurveInfoPtr used = s.Curve("Lumafil");
    ASSERT_TRUE(used);

    Script script;
    script.Add("the dialog shows on \"Inksets\"",
               [&] { return dialog->IsShownOnScreen() && inkSets->GetGrid()->GetNumberRows() == 4; },
               [&] {
                   EXPECT_EQ(0, book->GetSelection());
                   EXPECT_EQ(inkSets, dialog->GetCurrentPage());
                   EXPECT_EQ(ID_COLOR_CONFIGURATION_BOOK, book->GetId());
                   // Each page's row holds its icons alone, in kind order.
                   struct Row {
                       wxWindow* page;
                       int button;
                       std::vector<int> kinds;
                   };
                   const Row rows[] = {{inkSets, ID_INKSET_ADD, {0, 1, 2, 3, 4, 5}},
                                       {profiles, ID_PROFILE_IMPORT, {0, 1, 4}},
                                       {curves, ID_CURVE_IMPORT, {0, 1}}};
                   for (const Row& row : rows) {
                       std::vector<wxWindow*> expected;
                       for (int kind : row.kinds)
                           expected.push_back(dialog->GetIcon(row.page, kind));
                       EXPECT_EQ(expected, ShownRow(row.page, row.button)) << row.page->GetName();
                       for (wxWindow* icon : expected) {
                           ASSERT_TRUE(dynamic_cast<wxBitmapButton*>(icon));
                           EXPECT_EQ(wxSize(16, 16), dynamic_cast<wxBitmapButton*>(icon)->GetBitmap().GetSize());
                       }
                       EXPECT_FALSE(row.page->FindWindow(row.button)->IsShown()) << "the text button is hidden";
                   }
                   EXPECT_EQ("Import curve", dialog->GetIcon(curves, 0)->GetToolTipText());
                   EXPECT_EQ("Remove curve", dialog->GetIcon(curves, 1)->GetToolTipText());
                   // Edit, delete and export follow the ink-set page's rules.
                   EXPECT_FALSE(IconEnabled(dialog, inkSets, kColorCommandEdit));
                   EXPECT_TRUE(IconEnabled(dialog, inkSets, kColorCommandAdd));
               });
    script.Shot("color_inksets");
    script.Add("shown", [] { return true; }, [&] { ClickPage(book, 1); });
    script.Add("\"Profiles\" is current",
               [&] { return dialog->GetCurrentPage() == profiles && book->GetSelection() == 1; },
               [&] {
                   EXPECT_GT(profiles->GetGrid()->GetNumberRows(), 3);
                   // The columns were widened, at least to half the space
                   // beside the page list.
                   wxGrid* grid = profiles->GetGrid();
                   int sum = 0;
                   for (int column = 0; column < grid->GetNumberCols(); ++column)
                       sum += grid->GetColSize(column);
                   const int half = (book->GetClientSize().x - book->GetListView()->GetClientSize().x) / 2;
                   EXPECT_GE(sum, half - 3) << "widened by whole pixels per column";
               });
    script.Shot("color_profiles");
    script.Add("painted", [] { return true; }, [&] { ClickPage(book, 2); });
    script.Add("\"Curves\" is current", [&] { return dialog->GetCurrentPage() == curves && curves->IsShownOnScreen(); },
               [&] {
                   curveGrid->ClearSelection();
                   EXPECT_FALSE(IconEnabled(dialog, curves, kColorCommandDelete)) << "no row selected";
                   EXPECT_TRUE(IconEnabled(dialog, curves, kColorCommandAdd));
                   ClickOn(dialog->GetIcon(curves, kColorCommandAdd));
               });
    script.Add("the add icon imported \"Shop curve\"", [&] { return GridRowOf(curveGrid, "Shop curve") >= 0; },
               [&] {
                   const CurveInfoPtr shop = s.Curve("Shop curve");
                   ASSERT_TRUE(shop);
                   EXPECT_EQ(s.user + "/data/Profiles/shop.lin", shop->GetSource());
                   ClickRow(curveGrid, GridRowOf(curveGrid, "Shop curve"));
               });
    script.Add("the row is selected and the delete icon enabled",
               [&] {
                   return curveGrid->GetSelectedRows().size() == 1 &&
                          IconEnabled(dialog, curves, kColorCommandDelete);
               },
               [&] {});
    script.Shot("color_curves_selected");
    script.Add("shot", [] { return true; }, [&] { ClickOn(dialog->GetIcon(curves, kColorCommandDelete)); });
    script.Add("the delete icon removed the row", [&] { return GridRowOf(curveGrid, "Shop curve") < 0; },
               [&] {
                   const CurveInfoPtr shop = s.Curve("Shop curve");
                   ASSERT_TRUE(shop) << "still registered";
                   EXPECT_FALSE(s.base.GetLibraries().curves.FindByIndex(shop->GetIndex()));
                   EXPECT_TRUE(fs::exists(s.user + "/data/Profiles/shop.lin")) << "the file stays";
                   ClickRow(curveGrid, GridRowOf(curveGrid, "Lumafil"));
               });
    // The icon follows the selection on the next update of the window: a
    // click before that would meet a disabled icon and be lost.
    script.Add("the used curve's row is selected and the delete icon enabled",
               [&] {
                   const wxArrayInt rows = curveGrid->GetSelectedRows();
                   return rows.size() == 1 && rows[0] == GridRowOf(curveGrid, "Lumafil") &&
                          IconEnabled(dialog, curves, kColorCommandDelete);
               },
               [&] { ClickOn(dialog->GetIcon(curves, kColorCommandDelete)); });
    script.Add("the message box shows", [] { return !ShownWindowId("^CurveInfo in use$", 5).empty(); }, [] {});
    script.Shot("color_curve_in_use", "^CurveInfo in use$");
    script.Add("the box still shows", [] { return !ShownWindowId("^CurveInfo in use$", 5).empty(); },
               [] {
                   // No window manager: focus the box directly, then type.
                   Xdo({"windowfocus", "--sync", ShownWindowId("^CurveInfo in use$", 5)});
                   Xdo({"key", "Return"});
               });
    script.Add("the box is gone", [] { return ShownWindowId("^CurveInfo in use$", 5).empty(); },
               [&] {
                   EXPECT_NE(-1, GridRowOf(curveGrid, "Lumafil"));
                   EXPECT_TRUE(s.base.GetLibraries().curves.FindByIndex(used->GetIndex()));
               });
    AddClickUntilClosed(script, "\"&Cancel\" closes the dialog", wxID_CANCEL, &ShownDialog);
    script.Begin();
    const int result = dialog->ShowModal();
    EXPECT_TRUE(script.Finish()) << "waiting for: " << script.Waiting();
    EXPECT_EQ(wxID_CANCEL, result);
    dialog->Destroy();
    GuiTest::Pump(50);
    LibraryPageWindow::SetFileChooser(nullptr);
    InstallInkSetServices(nullptr);
}

// "Manage &color..." of the design window opens the dialog over the
// application's libraries; a curve imported before "&Cancel" and a profile
// imported and renamed before "&Save" are in the library files the window
// writes when it closes, and the next start lists them.
TEST(ColorConfiguration, TheDesignWindowOpensItAndChangesSurviveARestart)
{
    REQUIRE_GUI_TOOLKIT();
    std::string user;
    {
        StartedBase s("color_menu");
        ASSERT_TRUE(s.started);
        user = s.user;
        InstallInkSetServices(s.services);
        fs::create_directories(s.dir + "/in");
        WriteCurve("Cancelled curve", 205, s.dir + "/in/cancelled.lin");
        ASSERT_TRUE(WriteCMYKProfile(s.data, "Saved CMYK", s.dir + "/in/saved.icc"));
        std::vector<std::string> answers = {s.dir + "/in/cancelled.lin", s.dir + "/in/saved.icc"};
        LibraryPageWindow::SetFileChooser([&answers](wxWindow*, const wxString&, const wxString&, std::string& path) {
            if (answers.empty())
                return false;
            path = answers.front();
            answers.erase(answers.begin());
            return true;
        });
        BaseFrameServices services(s.base);
        ZentroProcessorFrame* frame = CreateDesignFrame(services, ID_FRAME, "Tintora");
        ASSERT_TRUE(frame);
        frame->SetSize(1100, 800);
        frame->Show();
        GuiTest::Pump(200);
        wxMenuBar* bar = frame->GetMenuBar();
        wxMenu* view = nullptr;
        wxMenuItem* item = bar->FindItem(ID_MANAGE_COLOR, &view);
        ASSERT_TRUE(item);
        EXPECT_EQ("Manage &color...", item->GetItemLabel());
        EXPECT_TRUE(bar->IsEnabled(ID_MANAGE_COLOR));
        ConfigLibraries& libraries = s.base.GetLibraries();

        for (const bool save : {false, true}) {
            Script script;
            script.Add("the dialog shows", [] { return ShownDialog() && ShownDialog()->IsShownOnScreen(); },
                       [&, save] {
                           ColorConfiguration* dialog = ShownDialog();
                           EXPECT_EQ(ID_COLOR_CONFIGURATION, dialog->GetId());
                           EXPECT_EQ("Color Configuration", dialog->GetTitle());
                           EXPECT_EQ(frame, dialog->GetParent());
                           EXPECT_EQ(dialog->GetInkSetPage(), dialog->GetCurrentPage());
                           EXPECT_EQ(&libraries.curves, dialog->GetCurvePage()->GetPresenter().GetLibrary());
                           EXPECT_EQ(&libraries.profiles, dialog->GetProfilePage()->GetPresenter().GetLibrary());
                           // What the operator imports on the pages.
                           if (!save)
                               dialog->GetCurvePage()->GetPresenter().OnImport();
                           else
                               dialog->GetProfilePage()->GetPresenter().OnImport();
                       });
            if (!save)
                script.Shot("color_from_menu");
            script.Add("imported",
                       [&, save] {
                           return save ? s.Profile("Saved CMYK") != nullptr : s.Curve("Cancelled curve") != nullptr;
                       },
                       [&, save] {
                           if (save) {
                               EXPECT_TRUE(s.Profile("Saved CMYK")->SetName("Saved shop CMYK"));
                           }
                       });
            AddClickUntilClosed(script, save ? "\"&Save\" closes the dialog" : "\"&Cancel\" closes the dialog",
                                save ? wxID_SAVE : wxID_CANCEL, &ShownDialog);
            script.Begin();
            wxCommandEvent command(wxEVT_MENU, ID_MANAGE_COLOR);
            command.SetEventObject(frame);
            frame->GetEventHandler()->ProcessEvent(command);
            EXPECT_TRUE(script.Finish()) << "waiting for: " << script.Waiting();
            GuiTest::Pump(50);
            EXPECT_FALSE(ShownDialog()) << "the dialog is destroyed";
        }
        // "&Save" refilled the panel's profile choice from the library.
        const Color::ProfilePtr saved = s.Profile("Saved shop CMYK");
        ASSERT_TRUE(saved);
        const auto& listed = frame->GetSettingsPanel()->GetProfileChoice()->GetInstances();
        ASSERT_TRUE(listed);
        EXPECT_EQ(1u, listed->count(saved->GetIndex()));
        EXPECT_EQ(libraries.profiles.GetObjects().size(), listed->size());
        // So does "Preferences"' default CMYK profile list, by its filter.
        auto* cmyk = frame->GetSettingsPanel()->GetDefaultProfileChoice(ID_PS_CMYK_PROFILE);
        ASSERT_TRUE(cmyk);
        const auto shown = cmyk->GetListedObjects();
        EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), IndexedClassPtr(saved)));

        // The window closes as the program's does: the libraries are written.
        EXPECT_TRUE(frame->Close(false));
        GuiTest::Pump(200);
        Queue::GetManager().Shutdown();
        LibraryPageWindow::SetFileChooser(nullptr);
        InstallInkSetServices(nullptr);
    }
    StartedBase again("color_menu_again", user);
    ASSERT_TRUE(again.started);
    const CurveInfoPtr curve = again.Curve("Cancelled curve");
    ASSERT_TRUE(curve);
    EXPECT_TRUE(again.base.GetLibraries().curves.FindByIndex(curve->GetIndex()));
    EXPECT_EQ(user + "/data/Profiles/cancelled.lin", curve->GetSource());
    const Color::ProfilePtr profile = again.Profile("Saved shop CMYK");
    ASSERT_TRUE(profile);
    EXPECT_TRUE(again.base.GetLibraries().profiles.FindByIndex(profile->GetIndex()));
}

// The real program: "Manage &color..." from the "&View" menu, reached by
// its mnemonics as an operator's keyboard would; it opens on "Inksets".
TEST(ColorConfiguration, TheProgramOpensItFromItsMenu)
{
    REQUIRE_GUI_DISPLAY();
    GuiTest::Program program("color-program");
    GuiTest::Process p = GuiTest::Start(program, {TINTORA_PATH}, "color");
    GuiTest::StopsAtEnd ender{p};
    ASSERT_TRUE(GuiTest::WaitForWindow("Tintora", 60)) << GuiTest::ReadFile(p.stderrPath);
    const std::string title = "Color Configuration";
    ASSERT_TRUE(GuiTest::OpenFromMenu(p, "alt+v", "c", title, kDriverSafetySeconds)) << GuiTest::ReadFile(p.stderrPath);
    GuiTest::Capture({"xdotool", "sleep", "1"}, 30);
    GuiTest::WindowShot("color_in_program", "^" + title + "$");
    EXPECT_TRUE(GuiTest::PressKeyIn(title, "Escape", 60)) << "Escape closes it as \"&Cancel\" does";
    EXPECT_TRUE(GuiTest::PressKeyIn("Tintora", "ctrl+q", 60));
    EXPECT_EQ(0, GuiTest::Wait(p, 60)) << GuiTest::ReadFile(p.stderrPath);
}

} // namespace color_configuration_test
