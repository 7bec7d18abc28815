// The printer group dialogs under X: the list opened empty, three groups
// added through the editor by mouse and keyboard (xdotool: XTest events,
// as an operator's input arrives), a duplicate name refused with the
// editor kept open, the list cancelled and opened again. The choices are
// set as the operator's choice would set them (GTK's combo box pops up a
// menu of its own). Screenshots are kept under build/artefacts/gui.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "gui/configdialogs/group_configuration.h"
#include "gui/design/design_frame.h"
#include "jobs/queue_manager.h"
#include "design_frame_services.h"
#include "gui_test_support.h"
#include "inkset_test_support.h"
#include "window_driver.h"

// This file's own names: test files are compiled together in batches.
namespace group_windows_test {

using namespace Velbrook;
using namespace InkSetTest;
using Printer::Group;
using namespace GuiTest;

// Asks the registry and not the grid, so the groups can be checked after the list is destroyed.
std::vector<std::string> RegisteredGroups()
{
    std::vector<std::string> names;
    IndexedClassBase::ReadableMaps view;
    if (IndexedClassBase::GetReadableMaps(view, Group::TypeKey()))
        for (const auto& entry : view.Names())
            names.push_back(entry.first);
    return names;
}

// Steps of one editor session: the name typed, every choice set, then OK.
// `closes` tells whether OK must close the editor.
void AddEditorSession(Script& script, const std::string& name, bool closes, const std::string& shot)
{
    // Steps are only recorded here and play later: each has a condition to wait for and an action
    // to run once it holds. The window is looked up again in every lambda because it does not
    // exist while the script is being written.
    script.Add("the editor shows for " + name, [] { return ShownWindow<GroupEditor>() != nullptr; },
               [name] { TypeInto(Child<wxTextCtrl>(ShownWindow<GroupEditor>(), ID_GROUP_EDITOR_NAME), name); });
    script.Add("the name is typed: " + name,
               [name] {
                   // Typed keys arrive through the event loop some time after TypeInto, so the
                   // step waits until the field holds the whole name before it goes on to the
                   // choices.
                   GroupEditor* editor = ShownWindow<GroupEditor>();
                   return editor && editor->GetNameText() == name;
               },
               [] {
                   GroupEditor* editor = ShownWindow<GroupEditor>();
                   for (wxWindowID id : {ID_GROUP_EDITOR_MODEL, ID_GROUP_EDITOR_PLATEN, ID_GROUP_EDITOR_INKSET})
                       Child<wxChoice>(editor, id)->SetSelection(0);
               });
    if (!shot.empty())
        script.Shot(shot);
    script.Add("OK in the editor", [] { return ShownWindow<GroupEditor>() != nullptr; },
               [] { ClickOn(Child(ShownWindow<GroupEditor>(), wxID_OK)); });
    // Waiting for the close matters to the next session, whose first step would otherwise be
    // satisfied by this editor while it is still going away. With `closes` false no wait is added,
    // and the caller must add a step of its own for what follows.
    if (closes)
        script.Add("the editor closes", [] { return ShownWindow<GroupEditor>() == nullptr; }, [] {});
}

struct Fixture {
    StartedBase s;
    std::shared_ptr<GroupServices> services;
    // Declared last: it is built after the base has started, so `messages` holds nothing from the
    // start, and it goes before the others at the end.
    LogRecorder log;

    explicit Fixture(const std::string& name) : s(name), services(MakeGroupServices(s.base)) {}

    // Runs the list modally while the script plays; the list's answer.
    int RunList(Script& script)
    {
        auto* list = new GroupConfiguration();
        list->SetServices(services);
        EXPECT_TRUE(list->Create(nullptr, ID_GROUP_CONFIGURATION, "Printer Group Configuration",
                                 wxDefaultPosition, wxSize(400, 300)));
        // Begin must come before ShowModal, which returns only when the dialog is closed: the
        // steps play inside its event loop, and one of them has to close it.
        script.Begin();
        const int answer = list->ShowModal();
        list->Destroy();
        // Destroy only marks a dialog for deletion, which happens when the event loop is next
        // idle; pumping lets it go before the caller looks for windows or runs another list.
        GuiTest::Pump(50);
        EXPECT_FALSE(script.timedOut) << "waiting for: " << script.Waiting();
        return answer;
    }
};

TEST(GroupWindows, AddThreeRefuseADuplicateCancelAndOpenAgain)
{
    REQUIRE_GUI_TOOLKIT();
    Fixture f("group-windows");
    ASSERT_TRUE(f.s.started);

    Script first;
    first.Add("the list shows", [] { return ShownWindow<GroupConfiguration>() != nullptr; },
              [] {
                  GroupConfiguration* list = ShownWindow<GroupConfiguration>();
                  wxGrid* grid = list->GetGrid();
                  EXPECT_EQ(list->GetId(), ID_GROUP_CONFIGURATION);
                  EXPECT_EQ(list->GetName(), "dialog");
                  EXPECT_EQ(grid->GetName(), "grid");
                  EXPECT_EQ(0, grid->GetNumberRows());
                  EXPECT_EQ(5, grid->GetNumberCols());
                  // An empty list: each column as wide as its label.
                  wxClientDC dc(grid->GetGridColLabelWindow());
                  // Text width depends on the font, so the labels are measured in the font the
                  // grid draws them with.
                  dc.SetFont(grid->GetLabelFont());
                  for (int column = 0; column < grid->GetNumberCols(); ++column) {
                      EXPECT_EQ(dc.GetTextExtent(grid->GetColLabelValue(column)).GetWidth(), grid->GetColSize(column))
                          << grid->GetColLabelValue(column);
                      EXPECT_TRUE(grid->IsReadOnly(0, column) || grid->GetNumberRows() == 0);
                  }
                  EXPECT_EQ("Printer model", grid->GetColLabelValue(2).utf8_string());
                  EXPECT_FALSE(Child(list, ID_GROUP_EDIT)->IsEnabled());
                  EXPECT_FALSE(Child(list, ID_GROUP_DELETE)->IsEnabled());
                  EXPECT_TRUE(Child(list, ID_GROUP_AUTO)->IsEnabled());
              });
    first.Shot("groups_empty");
    first.Add("Add", [] { return true; }, [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), ID_GROUP_ADD)); });
    first.Add("the editor shows", [] { return ShownWindow<GroupEditor>() != nullptr; },
              [] {
                  GroupEditor* editor = ShownWindow<GroupEditor>();
                  EXPECT_EQ(editor->GetId(), ID_GROUP_EDITOR);
                  EXPECT_EQ(editor->GetTitle(), "Printer Group Editor");
                  for (wxWindowID id : {ID_GROUP_EDITOR_MODEL, ID_GROUP_EDITOR_PLATEN, ID_GROUP_EDITOR_INKSET}) {
                      auto* choice = Child<wxChoice>(editor, id);
                      ASSERT_TRUE(choice) << id;
                      EXPECT_EQ(wxNOT_FOUND, choice->GetSelection()) << id;
                      EXPECT_GT(choice->GetCount(), 0u) << id;
                  }
                  EXPECT_EQ(Child(editor, ID_GROUP_EDITOR_INKSET)->GetName(), "choice");
                  auto* list = Child<wxCheckListBox>(editor, ID_GROUP_EDITOR_LIST);
                  ASSERT_TRUE(list);
                  EXPECT_EQ(list->GetName(), "listBox");
                  EXPECT_EQ(0u, list->GetCount());
              });
    AddEditorSession(first, "b", true, "groups_editor");
    // With "b" already added, the order of entry is b, B, a; the grid must show B, a, b, so rows
    // merely appended would fail.
    for (const char* name : {"B", "a"}) {
        first.Add(std::string("Add ") + name, [] { return ShownWindow<GroupEditor>() == nullptr; },
                  [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), ID_GROUP_ADD)); });
        AddEditorSession(first, name, true, "");
    }
    first.Add("three rows", [] { return GridNames(ShownWindow<GroupConfiguration>()->GetGrid()).size() == 3; },
              [] {
                  EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}),
                            GridNames(ShownWindow<GroupConfiguration>()->GetGrid()));
              });
    // A listed name: refused, the editor stays open.
    first.Add("Add a duplicate", [] { return true; },
              [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), ID_GROUP_ADD)); });
    AddEditorSession(first, "a", false, "");
    // `f` is taken by reference, which holds because RunList plays the script while `f` is still
    // in scope.
    first.Add("the refusal is logged", [&f] { return !f.log.messages.empty(); },
              [&f] {
                  // The recorder has run since the fixture was made, so one single message also
                  // shows that the three accepted groups logged nothing.
                  EXPECT_EQ((std::vector<std::string>{"That name is already used."}), f.log.messages);
                  EXPECT_TRUE(ShownWindow<GroupEditor>()) << "the editor stays open";
              });
    first.Shot("groups_duplicate_refused");
    first.Add("Cancel in the editor", [] { return true; },
              [] { ClickOn(Child(ShownWindow<GroupEditor>(), wxID_CANCEL)); });
    // The modal editor blocks the list, so the clicks on Auto-group and Cancel must wait until it
    // is gone.
    first.Add("the editor closes", [] { return ShownWindow<GroupEditor>() == nullptr; }, [] {});
    first.Shot("groups_three");
    // No check of its own: had the click opened a dialog or added groups, the Cancel step or the
    // comparison with the registry after it would fail.
    first.Add("Auto-group does nothing", [] { return true; },
              [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), ID_GROUP_AUTO)); });
    first.Add("Cancel in the list", [] { return ShownWindow<GroupConfiguration>() != nullptr; },
              [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), wxID_CANCEL)); });
    // Up to here nothing has been shown; the recorded steps play now. Cancel ends the dialog but
    // takes no group back, since each was registered when its editor was accepted.
    EXPECT_EQ(wxID_CANCEL, f.RunList(first));
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), RegisteredGroups());

    // Opened again: the groups added before the Cancel are listed.
    Script second;
    second.Add("the list shows again", [] { return ShownWindow<GroupConfiguration>() != nullptr; },
               [] {
                   wxGrid* grid = ShownWindow<GroupConfiguration>()->GetGrid();
                   EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), GridNames(grid));
                   EXPECT_EQ(5, grid->GetNumberCols());
                   for (int column = 0; column < grid->GetNumberCols(); ++column)
                       EXPECT_TRUE(grid->IsReadOnly(0, column)) << column;
                   const std::string model = grid->GetCellValue(0, 2).utf8_string();
                   EXPECT_FALSE(model.empty());
                   EXPECT_FALSE(grid->GetCellValue(0, 3).IsEmpty());
                   EXPECT_FALSE(grid->GetCellValue(0, 4).IsEmpty());
               });
    second.Shot("groups_reopened");
    second.Add("OK in the list", [] { return true; },
               [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), wxID_OK)); });
    EXPECT_EQ(wxID_OK, f.RunList(second));
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), RegisteredGroups());
}

TEST(GroupWindows, TheDesignWindowOpensTheListFromItsViewMenu)
{
    REQUIRE_GUI_TOOLKIT();
    Fixture f("group-windows-menu");
    ASSERT_TRUE(f.s.started);
    // The frame works with these services, so they are declared in the same scope and outlive it:
    // the frame is destroyed and pumped away before the test returns.
    BaseFrameServices services(f.s.base);
    ZentroProcessorFrame* frame = CreateDesignFrame(services, ID_FRAME, "Tintora");
    ASSERT_TRUE(frame);
    frame->SetSize(1100, 800);
    frame->Show();
    GuiTest::Pump(200);

    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_TRUE(bar);
    wxMenu* view = nullptr;
    wxMenuItem* item = bar->FindItem(ID_MANAGE_GROUPS, &view);
    ASSERT_TRUE(item);
    // GetItemLabel keeps the ampersand: it marks the g that the program test below presses.
    EXPECT_EQ("Manage printer &groups...", item->GetItemLabel());
    EXPECT_EQ(view, bar->GetMenu(std::size_t(bar->FindMenu("View"))));
    EXPECT_TRUE(bar->IsEnabled(ID_MANAGE_GROUPS));
    // Beside the other two commands that manage printers and colour.
    const wxMenuItemList& items = view->GetMenuItems();
    std::vector<int> ids;
    for (const wxMenuItem* entry : items)
        ids.push_back(entry->GetId());
    const auto at = std::find(ids.begin(), ids.end(), int(ID_MANAGE_GROUPS));
    ASSERT_NE(at, ids.end());
    EXPECT_EQ(int(ID_MANAGE_COLOR), *(at - 1));

    // A group registered before: the list shows it.
    auto group = Group::Create();
    group->SetName("Day shift");
    group->SetModel("KT40");
    Group::RegisterObject(group);

    Script script;
    script.Add("the list shows", [] { return ShownWindow<GroupConfiguration>() != nullptr; },
               [frame] {
                   GroupConfiguration* list = ShownWindow<GroupConfiguration>();
                   EXPECT_EQ(ID_GROUP_CONFIGURATION, list->GetId());
                   EXPECT_EQ("Printer Group Configuration", list->GetTitle());
                   EXPECT_EQ(frame, list->GetParent());
                   EXPECT_EQ((std::vector<std::string>{"Day shift"}), GridNames(list->GetGrid()));
               });
    script.Shot("groups_from_menu", "Printer Group Configuration");
    script.Add("Cancel in the list", [] { return true; },
               [] { ClickOn(Child(ShownWindow<GroupConfiguration>(), wxID_CANCEL)); });
    // As in RunList, the script starts first: the menu command shows the list modally, and
    // ProcessEvent returns only after it is closed.
    script.Begin();
    wxCommandEvent command(wxEVT_MENU, ID_MANAGE_GROUPS);
    command.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(command);
    EXPECT_TRUE(script.Done());
    EXPECT_FALSE(script.timedOut) << "waiting for: " << script.Waiting();
    GuiTest::Pump(50);
    EXPECT_FALSE(ShownWindow<GroupConfiguration>()) << "the list is destroyed";

    frame->Destroy();
    GuiTest::Pump(50);
    // The queue outlives the frame and is shut down after it; FreshProcessState rebinds it before
    // the next test in the same process.
    Queue::GetManager().Shutdown();
}

// The real program: "Manage printer &groups..." from the "&View" menu,
// reached by its mnemonics as an operator's keyboard would.
TEST(GroupWindows, TheProgramOpensTheListFromItsMenu)
{
    REQUIRE_GUI_DISPLAY();
    GuiTest::Program program("group-windows-program");
    GuiTest::Process p = GuiTest::Start(program, {TINTORA_PATH}, "groups");
    GuiTest::StopsAtEnd ender{p};
    ASSERT_TRUE(GuiTest::WaitForWindow("Tintora", 60)) << GuiTest::ReadFile(p.stderrPath);
    const std::string title = "Printer Group Configuration";
    // Alt+V opens the View menu and G picks the item by its mnemonic. OpenFromMenu sends G only
    // once a menu has popped up, and repeats both if the list does not show.
    ASSERT_TRUE(GuiTest::OpenFromMenu(p, "alt+v", "g", title, kDriverSafetySeconds)) << GuiTest::ReadFile(p.stderrPath);
    GuiTest::Capture({"xdotool", "sleep", "0.5"}, 30);
    GuiTest::WindowShot("groups_in_program", "^" + title + "$");
    // PressKeyIn answers true only when the window it typed into is gone, so this is the check
    // that Escape closes the list. Ctrl+Q must come after it, as the modal list would block the
    // main window.
    EXPECT_TRUE(GuiTest::PressKeyIn(title, "Escape", 60)) << "the list closes";
    EXPECT_TRUE(GuiTest::PressKeyIn("Tintora", "ctrl+q", 60));
    // Besides 0 for a normal end, Wait gives 128 plus the signal number after a crash, as 139 for
    // signal 11, and -1 when the time is up.
    EXPECT_EQ(0, GuiTest::Wait(p, 60)) << GuiTest::ReadFile(p.stderrPath);
}

} // namespace group_windows_test
