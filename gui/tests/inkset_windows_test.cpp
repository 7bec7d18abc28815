// The ink-set windows under X: the "Inksets" page in a test dialog that
// hosts it as the colour settings dialog will, driven by mouse and keyboard
// input through xdotool (XTest events, as an operator's input arrives; the
// toolkit's own simulator waits in nested yields, which hung while modal
// dialogs ran their loops): add, edit with a "Fine" exception, duplicate
// twice, delete two rows, save, export; then a second process with a user
// data folder of its own imports the file. Screenshots are kept under
// build/artefacts/gui. The file dialogs answer through the page's prompts;
// the model choice is set as the operator's choice would set it (GTK's
// combo box pops up a menu of its own).

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/listbook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "gui/configdialogs/color_settings_host.h"
#include "gui/configdialogs/inkset_configuration.h"
#include "gui/configdialogs/inkset_editor.h"
#include "gui/configdialogs/inkset_entry_page.h"
#include "gui_test_support.h"
#include "inkset_test_support.h"
#include "window_driver.h"

// This file's own names: test files are compiled together in batches.
namespace inkset_windows_test {

using namespace Velbrook;
using namespace InkSetTest;
using Printer::InkSet;
namespace fs = boost::filesystem;
using namespace GuiTest;

// The dialog that hosts the page: a list book with the page, as the colour
// settings dialog holds it.
class HostDialog : public wxDialog, public ColorSettingsHost {
public:
    wxListbook* book = nullptr;
    InkSetConfiguration* page = nullptr;
    int relayouts = 0;

    explicit HostDialog(std::shared_ptr<const InkSetServices> services)
        : wxDialog(nullptr, wxID_ANY, "Color Configuration", wxPoint(20, 20), wxSize(400, 400),
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
    {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        book = new wxListbook(this, 10070);
        sizer->Add(book, 1, wxEXPAND | wxALL, 5);
        SetSizer(sizer);
        page = new InkSetConfiguration();
        page->SetServices(services);
        page->Create(book, ID_INKSET_CONFIGURATION, wxDefaultPosition, wxSize(600, 200));
        book->AddPage(page, "Inksets");
        // As the colour settings dialog does: the grid takes the page's
        // height.
        if (wxSizerItem* grid = page->GetSizer()->GetItem(std::size_t(0)))
            grid->SetProportion(1);
        SetSize(wxSize(1500, 700));
    }
    void Relayout() override
    {
        ++relayouts;
        book->InvalidateBestSize();
        Layout();
    }
};

// The file dialogs answer from lists.
class FilePrompts : public InkSetConfiguration::Prompts {
public:
    std::vector<std::string> answers;
    bool ChooseFile(wxWindow*, bool, std::string& path) override
    {
        if (answers.empty())
            return false;
        path = answers.front();
        answers.erase(answers.begin());
        return true;
    }
};

std::vector<std::string> RegisteredNames()
{
    std::vector<std::string> names;
    IndexedClassBase::ReadableMaps view;
    if (IndexedClassBase::GetReadableMaps(view, InkSet::TypeKey()))
        for (const auto& entry : view.Names())
            names.push_back(entry.first);
    return names;
}

// Steps that fill the editor's name field and press OK; the editor must
// then close.
void AddEditorOk(Script& script, const std::string& name, const std::string& shot)
{
    script.Add("the editor shows", [] { return ShownWindow<InkSetEditor>() != nullptr; },
               [name] {
                   InkSetEditor* editor = ShownWindow<InkSetEditor>();
                   TypeInto(dynamic_cast<wxTextCtrl*>(editor->FindWindow(ID_INKSET_EDITOR_NAME)), name);
               });
    script.Add("the name is typed: " + name,
               [name] {
                   InkSetEditor* editor = ShownWindow<InkSetEditor>();
                   return editor && editor->GetNameText() == name;
               },
               [] {});
    if (!shot.empty())
        script.Shot(shot);
    script.Add("the editor shows still", [] { return ShownWindow<InkSetEditor>() != nullptr; },
               [] { ClickOn(Child<wxButton>(ShownWindow<InkSetEditor>(), wxID_OK)); });
    script.Add("the editor closes", [] { return ShownWindow<InkSetEditor>() == nullptr; }, [] {});
}

struct Fixture {
    StartedBase s;
    FilePrompts prompts;
    LogRecorder log;
    HostDialog* dialog = nullptr;

    explicit Fixture(const std::string& name, const std::string& user = std::string()) : s(name, user)
    {
        InstallInkSetServices(s.services);
        InkSetConfiguration::SetPrompts(&prompts);
        dialog = new HostDialog(s.services);
        dialog->Show();
        dialog->page->TransferDataToWindow();
        WaitFor([this] { return dialog->IsShownOnScreen(); });
        GuiTest::Pump(100);
    }
    ~Fixture()
    {
        if (dialog)
            dialog->Destroy();
        GuiTest::Pump(50);
        InkSetConfiguration::SetPrompts(nullptr);
        InstallInkSetServices(nullptr);
    }
    wxGrid* Grid() const { return dialog->page->GetGrid(); }

    // A page button follows the selection on the window's next update: a
    // click before that would meet a disabled button and be lost.
    bool WaitUntilEnabled(wxWindowID button)
    {
        wxButton* target = Child<wxButton>(dialog->page, button);
        return WaitFor([this, target] {
            dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
            return target->IsEnabled();
        });
    }

    // Runs a script started by a click on a page button.
    bool Run(Script& script, wxWindowID button)
    {
        if (!WaitUntilEnabled(button))
            return false;
        script.Begin();
        ClickOn(Child<wxButton>(dialog->page, button));
        const bool done = WaitFor([&script] { return script.Done(); });
        return done && !script.timedOut;
    }
};

TEST(InkSetWindows, AddEditDuplicateDeleteSaveAndExport)
{
    REQUIRE_GUI_TOOLKIT();
    Fixture f("windows");
    ASSERT_TRUE(f.s.started);
    wxGrid* grid = f.Grid();
    const std::vector<std::string> builtIn = {"Halvern Type K5", "Halvern Zu 7400", "Lumafil", "LumafilPlus"};
    EXPECT_EQ(builtIn, GridNames(grid));
    EXPECT_GT(f.dialog->relayouts, 0);
    EXPECT_EQ("Lumafil\nLumafil color output", grid->GetCellValue(2, 2).utf8_string());
    EXPECT_EQ("Super Fine", grid->GetCellValue(1, 8).utf8_string());
    GuiTest::Screenshot("inkset_page");

    // Add.
    {
        Script script;
        AddEditorOk(script, "Shop ink", "inkset_editor_new");
        ASSERT_TRUE(f.Run(script, ID_INKSET_ADD)) << "waiting for: " << script.Waiting();
    }
    ASSERT_NE(-1, GridRowOf(grid, "Shop ink"));
    EXPECT_TRUE(StartedBase::Registered("Shop ink"));

    // Edit it: a model, a "Fine" exception with a dark-shirt profile, a
    // description.
    ClickRow(grid, GridRowOf(grid, "Shop ink"), false);
    ASSERT_TRUE(WaitFor([grid] { return grid->GetSelectedRows().size() == 1; }));
    {
        Script script;
        script.Add("the editor shows", [] { return ShownWindow<InkSetEditor>() != nullptr; },
                   [] {
                       InkSetEditor* editor = ShownWindow<InkSetEditor>();
                       TypeInto(dynamic_cast<wxTextCtrl*>(editor->FindWindow(ID_INKSET_EDITOR_DESCRIPTION)),
                                "fine prints");
                   });
        script.Add("the description is typed",
                   [] { return ShownWindow<InkSetEditor>()->GetDescriptionText() == "fine prints"; },
                   [] {
                       // The model choice as the operator's choice would set it.
                       InkSetEditor* editor = ShownWindow<InkSetEditor>();
                       auto* choice = dynamic_cast<wxChoice*>(editor->FindWindow(ID_INKSET_EDITOR_MODEL));
                       const int item = choice->FindString("Stellan KT40 Printer");
                       choice->SetSelection(item);
                       wxCommandEvent event(wxEVT_CHOICE, ID_INKSET_EDITOR_MODEL);
                       event.SetInt(item);
                       event.SetEventObject(choice);
                       choice->GetEventHandler()->ProcessEvent(event);
                   });
        script.Add("\"Add exception...\" is enabled",
                   [] { return ShownWindow<InkSetEditor>()->FindWindow(wxID_ADD)->IsEnabled(); },
                   [] { ClickOn(Child<wxButton>(ShownWindow<InkSetEditor>(), wxID_ADD)); });
        script.Add("the quality dialog shows", [] { return ShownWindow<wxSingleChoiceDialog>() != nullptr; },
                   [] {
                       wxSingleChoiceDialog* qualities = ShownWindow<wxSingleChoiceDialog>();
                       qualities->SetSelection(2);   // Draft, Speed, Fine, Super Fine
                   });
        script.Shot("inkset_quality_dialog", "^Quality level$");
        script.Add("the quality dialog still shows", [] { return ShownWindow<wxSingleChoiceDialog>() != nullptr; },
                   [] { ClickOn(Child<wxButton>(ShownWindow<wxSingleChoiceDialog>(), wxID_OK)); });
        script.Add("the \"Fine\" page is selected",
                   [] {
                       InkSetEditor* editor = ShownWindow<InkSetEditor>();
                       if (ShownWindow<wxSingleChoiceDialog>() || !editor || editor->GetPageCount() != 2 ||
                           editor->GetSelectedPage() != 1 || !editor->GetEntryPage(1)->IsShownOnScreen())
                           return false;
                       // Laid out: the box lies inside the page.
                       const wxRect box = editor->GetEntryPage(1)->GetEnableBox(InkSet::kUnderbase)->GetScreenRect();
                       return box.width > 0 && editor->GetEntryPage(1)->GetScreenRect().Contains(box);
                   },
                   [] {
                       GuiTest::Pump(100);
                       InkSetPage* fine = ShownWindow<InkSetEditor>()->GetEntryPage(1);
                       ClickOn(fine->GetEnableBox(InkSet::kUnderbase));
                   });
        script.Add("the underbase box is checked",
                   [] { return ShownWindow<InkSetEditor>()->GetEntryPage(1)->GetEnableBox(InkSet::kUnderbase)->GetValue(); },
                   [] {
                       InkSetEditor* editor = ShownWindow<InkSetEditor>();
                       EXPECT_TRUE(editor->GetEntryPage(1)->GetProfileChoice(InkSet::kUnderbase)->IsEnabled());
                       EXPECT_EQ("Fine", editor->GetPageTitle(1));
                   });
        script.Shot("inkset_editor_fine");
        script.Add("the editor still shows", [] { return ShownWindow<InkSetEditor>() != nullptr; },
                   [] { ClickOn(Child<wxButton>(ShownWindow<InkSetEditor>(), wxID_OK)); });
        script.Add("the editor closes", [] { return ShownWindow<InkSetEditor>() == nullptr; }, [] {});
        ASSERT_TRUE(f.Run(script, ID_INKSET_EDIT)) << "waiting for: " << script.Waiting();
    }
    const int shop = GridRowOf(grid, "Shop ink");
    ASSERT_NE(-1, shop);
    EXPECT_EQ("fine prints", grid->GetCellValue(shop, 1).utf8_string());
    EXPECT_EQ("Fine", grid->GetCellValue(shop, 8).utf8_string());
    const Printer::InkSetPtr shopInk = StartedBase::Registered("Shop ink");
    ASSERT_TRUE(shopInk);
    EXPECT_EQ("KT40", shopInk->GetModel());   // an added ink set is the registered one
    ASSERT_EQ(2u, shopInk->GetSets().size());

    // Duplicate twice: the second proposal is refused until renamed.
    for (int round = 0; round < 2; ++round) {
        ClickRow(grid, GridRowOf(grid, "Shop ink"), false);
        ASSERT_TRUE(WaitFor([grid] { return grid->GetSelectedRows().size() == 1; }));
        Script script;
        if (round == 0) {
            script.Add("the editor shows", [] { return ShownWindow<InkSetEditor>() != nullptr; },
                       [] { ClickOn(Child<wxButton>(ShownWindow<InkSetEditor>(), wxID_OK)); });
            script.Add("the editor closes", [] { return ShownWindow<InkSetEditor>() == nullptr; }, [] {});
        } else {
            script.Add("the editor shows", [] { return ShownWindow<InkSetEditor>() != nullptr; },
                       [] {
                           EXPECT_EQ("Shop ink (copy)", ShownWindow<InkSetEditor>()->GetNameText());
                           ClickOn(Child<wxButton>(ShownWindow<InkSetEditor>(), wxID_OK));
                       });
            script.Add("the name is refused",
                       [&f] {
                           for (const std::string& m : f.log.messages)
                               if (m.find("That name is already used.") != std::string::npos)
                                   return true;
                           return false;
                       },
                       [] { EXPECT_TRUE(ShownWindow<InkSetEditor>() != nullptr); });
            AddEditorOk(script, "Shop ink (second copy)", "inkset_editor_duplicate");
        }
        ASSERT_TRUE(f.Run(script, ID_INKSET_DUPLICATE)) << "waiting for: " << script.Waiting();
    }
    EXPECT_NE(-1, GridRowOf(grid, "Shop ink (copy)"));
    EXPECT_NE(-1, GridRowOf(grid, "Shop ink (second copy)"));
    EXPECT_EQ("Fine", grid->GetCellValue(GridRowOf(grid, "Shop ink (copy)"), 8).utf8_string());
    GuiTest::Screenshot("inkset_page_seven_rows");

    // Delete rows 1 and 3, selected in that order backwards, answering Yes.
    const std::vector<std::string> before = GridNames(grid);
    ASSERT_EQ(7u, before.size());
    ClickRow(grid, 3, false);
    ASSERT_TRUE(WaitFor([grid] { return grid->GetSelectedRows().size() == 1; }));
    ClickRow(grid, 1, true);
    ASSERT_TRUE(WaitFor([grid] { return grid->GetSelectedRows().size() == 2; }));
    {
        // The question runs on this thread: its key is pressed from another
        // while this one runs the question's events.
        std::unique_ptr<GuiTest::PressingKey> answer;
        Script script;
        script.Add("the question shows",
                   [] { return !GuiTest::Capture({"xdotool", "search", "--onlyvisible", "--name", "^Delete inkset\\?$"}, 5).empty(); },
                   [] {});
        script.Shot("inkset_delete_question", "^Delete inkset\\?$");
        script.Add("the question is answered", [] { return true; },
                   [&answer] { answer.reset(new GuiTest::PressingKey("Delete inkset\\?", "alt+y")); });
        script.Add("the question has gone", [&answer] { return answer->Done(); }, [] {});
        ASSERT_TRUE(f.Run(script, ID_INKSET_DELETE)) << "waiting for: " << script.Waiting();
    }
    ASSERT_TRUE(WaitFor([grid] { return grid->GetNumberRows() == 5; })) << grid->GetNumberRows();
    EXPECT_EQ((std::vector<std::string>{before[0], before[2], before[4], before[5], before[6]}), GridNames(grid));
    GuiTest::Screenshot("inkset_page_after_delete");

    // "&Save": the registry equals the page.
    EXPECT_TRUE(f.dialog->page->TransferDataFromWindow());
    EXPECT_EQ(GridNames(grid), RegisteredNames());

    // Export the shop ink sets.
    grid->ClearSelection();
    ClickRow(grid, GridRowOf(grid, "Shop ink"), false);
    ClickRow(grid, GridRowOf(grid, "Shop ink (second copy)"), true);
    ASSERT_TRUE(WaitFor([grid] { return grid->GetSelectedRows().size() == 2; }));
    const std::string file = f.s.dir + "/shop.inkset";
    f.prompts.answers = {file};
    ASSERT_TRUE(f.WaitUntilEnabled(ID_INKSET_EXPORT));
    ClickOn(Child<wxButton>(f.dialog->page, ID_INKSET_EXPORT));
    ASSERT_TRUE(WaitFor([&file] { return fs::exists(file); }));
    EXPECT_TRUE(f.prompts.answers.empty());

    // A second process with a user data folder of its own imports it.
    const std::string childLog = f.s.dir + "/child.log";
    EXPECT_EQ(0, RunTestInChild({{"TINTORA_INKSET_WINDOWS_FILE", file}}, "InkSetWindowsChild.Import", childLog))
        << GuiTest::ReadFile(childLog);
}

TEST(InkSetWindowsChild, Import)
{
    const char* file = std::getenv("TINTORA_INKSET_WINDOWS_FILE");
    if (!file)
        GTEST_SKIP() << "runs as the child of AddEditDuplicateDeleteSaveAndExport";
    REQUIRE_GUI_TOOLKIT();
    Fixture f("windows-child");
    ASSERT_TRUE(f.s.started);
    wxGrid* grid = f.Grid();
    f.prompts.answers = {file};
    ClickOn(Child<wxButton>(f.dialog->page, ID_INKSET_IMPORT));
    ASSERT_TRUE(WaitFor([grid] { return GridRowOf(grid, "Shop ink") >= 0; }));
    EXPECT_NE(-1, GridRowOf(grid, "Shop ink (second copy)"));
    EXPECT_EQ("Fine", grid->GetCellValue(GridRowOf(grid, "Shop ink"), 8).utf8_string());
    EXPECT_TRUE(StartedBase::Registered("Shop ink"));
    GuiTest::Screenshot("inkset_page_imported");
}

} // namespace inkset_windows_test
