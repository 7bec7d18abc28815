// The choice helpers and the printer choice on real windows: events queued
// by SetChoiceTo reach the handlers after the call, in order, with the
// item's client object or data; a fake network printer started while a
// window shows the printer choice appears in its sorted place.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "gui_support.h"
#include "list_fixture.h"
#include "widgets/choice_helpers.h"
#include "widgets/main_thread.h"
#include "widgets/printer_choice.h"
#include "widgets/typed_choice.h"

// This file's own names: test files are compiled together in batches.
namespace printer_choice_gui_test {

using namespace Velbrook;

namespace {

// One handled event, copied field by field. The two pointers are borrowed from the item and are
// valid only while that item exists.
struct Seen {
    std::string where;
    int index;
    std::string text;
    const wxClientData* object;
    void* data;
};

using IntChoice = wxControlWithItemsAndType<wxChoice, int>;

// Answers -1 for a null pointer as well as for a foreign type, because dynamic_cast gives null in
// both cases.
int TypedValue(const wxClientData* object)
{
    const auto* data = dynamic_cast<const IntChoice::Data*>(object);
    return data ? data->GetValue() : -1;
}

// Pumps events until `done` holds (30 s at most, a safety net only).
bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        WidgetsTest::Pump(20);
    }
    return true;
}

std::vector<std::string> Items(const wxChoice* choice)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        items.push_back(choice->GetString(i).utf8_string());
    return items;
}

// Owns a frame with a panel and notes the choice events that reach the panel. Command events
// travel from a control up to its parents, so a control's own handler runs first and the panel
// sees the event only if that handler skips it.
class ChoiceWindow {
public:
    ChoiceWindow()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Choices", wxPoint(40, 40), wxSize(420, 220));
        panel = new wxPanel(frame);
        panel->Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { Record("panel", e); });
    }
    ~ChoiceWindow()
    {
        // Destroy on a frame is deferred, so events are pumped to let the deletion happen while
        // `seen` and the other members that the handlers use still exist.
        frame->Destroy();
        WidgetsTest::Pump(50);
    }
    void Show(wxSizer* sizer)
    {
        // The panel takes ownership of the sizer.
        panel->SetSizer(sizer);
        frame->Show();
        panel->Layout();
        WidgetsTest::Pump(100);
    }
    void Record(const std::string& where, wxCommandEvent& e)
    {
        seen.push_back({where, e.GetInt(), e.GetString().utf8_string(), e.GetClientObject(), e.GetClientData()});
        // Without Skip the event would stop at the control and no "panel" entry would follow.
        e.Skip();
    }

    wxFrame* frame;
    wxPanel* panel;
    std::vector<Seen> seen;
};

// Swaps in a poster that runs posted work through the toolkit's event loop, on top of the printer
// list fixture. TearDown undoes the steps of SetUp in reverse order.
class PrinterChoiceGui : public Printer::ListFixture {
protected:
    void SetUp() override
    {
        Printer::ListFixture::SetUp();
        // The old poster is kept so that TearDown can put it back for later tests.
        m_previous = MainThread::Install(MainThread::MakeToolkitPoster());
        PrinterChoiceModel::ResetFirstDiscovery();
    }
    void TearDown() override
    {
        // Work that is still posted gets its chance to run while the toolkit poster and the
        // printer list are in place.
        WidgetsTest::Pump(50);
        MainThread::Install(m_previous);
        Printer::ListFixture::TearDown();
    }
    std::shared_ptr<MainThread::Poster> m_previous;
};

} // namespace

TEST(ChoiceHelpersGui, SetChoiceToQueuesEventsHandledAfterTheCallInOrderWithObjectOrData)
{
    REQUIRE_DISPLAY();
    ChoiceWindow w;
    auto* typed = new IntChoice(w.panel, 10001);
    typed->Append("one", 1);
    typed->Append("two", 2);
    auto* plain = new wxChoice(w.panel, 10002);
    // The numbers 11 and 22 are only labels stored in pointer form and are never dereferenced.
    plain->Append("first", reinterpret_cast<void*>(std::intptr_t(11)));
    plain->Append("second", reinterpret_cast<void*>(std::intptr_t(22)));
    auto* bare = new wxChoice(w.panel, 10003);
    bare->Append("lonely");
    // The cast gives the braced list a single element type, since `typed` points to a derived
    // class.
    for (wxChoice* c : {static_cast<wxChoice*>(typed), plain, bare})
        c->Bind(wxEVT_CHOICE, [&w, c](wxCommandEvent& e) { w.Record("own " + std::to_string(c->GetId()), e); });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(typed);
    sizer->Add(plain);
    sizer->Add(bare);
    w.Show(sizer);
    // Forgets anything recorded while the window was being shown, so that the indexes below start
    // at 0.
    w.seen.clear();

    SetChoiceTo(typed, 1);
    SetChoiceTo(plain, 0);
    SetChoiceTo(plain, -1);
    SetChoiceTo(bare, 0);
    // No handler ran inside the calls; the selection is there already.
    EXPECT_TRUE(w.seen.empty());
    EXPECT_EQ(typed->GetSelection(), 1);
    EXPECT_EQ(plain->GetSelection(), -1);

    // Four calls, each seen by the control and then by the panel, make 8 records: call n, counted
    // from 0, fills entries 2n and 2n + 1.
    ASSERT_TRUE(PumpUntil([&] { return w.seen.size() >= 8; }));
    // The wait accepts 8 or more, so this line catches an event that was sent twice.
    ASSERT_EQ(w.seen.size(), 8u);
    const std::vector<std::string> order = {"own 10001", "panel", "own 10002", "panel",
                                            "own 10002", "panel", "own 10003", "panel"};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(w.seen[i].where, order[i]) << i;
    // The typed choice: its client object.
    EXPECT_EQ(w.seen[0].index, 1);
    EXPECT_EQ(w.seen[0].text, "two");
    ASSERT_TRUE(w.seen[0].object);
    EXPECT_EQ(TypedValue(w.seen[0].object), 2);
    EXPECT_EQ(w.seen[0].data, nullptr);
    // The untyped choice: its client data.
    EXPECT_EQ(w.seen[2].index, 0);
    EXPECT_EQ(w.seen[2].text, "first");
    EXPECT_EQ(w.seen[2].object, nullptr);
    EXPECT_EQ(w.seen[2].data, reinterpret_cast<void*>(std::intptr_t(11)));
    // -1: integer -1, no text, nothing carried.
    EXPECT_EQ(w.seen[4].index, -1);
    EXPECT_EQ(w.seen[4].text, "");
    EXPECT_EQ(w.seen[4].object, nullptr);
    EXPECT_EQ(w.seen[4].data, nullptr);
    // A choice without client data: neither.
    EXPECT_EQ(w.seen[6].text, "lonely");
    EXPECT_EQ(w.seen[6].object, nullptr);
    EXPECT_EQ(w.seen[6].data, nullptr);

    // SelectAndNotify: at once with `now`, else queued.
    w.seen.clear();
    typed->SelectAndNotify(0, true);
    // Both handlers have already run when the call returns, with no pumping in between.
    ASSERT_EQ(w.seen.size(), 2u);
    EXPECT_EQ(w.seen[0].index, 0);
    EXPECT_EQ(TypedValue(w.seen[0].object), 1);
    typed->SelectAndNotify(1, false);
    // Still 2: the selection has changed, but the event waits in the queue.
    EXPECT_EQ(w.seen.size(), 2u);
    EXPECT_EQ(typed->GetSelection(), 1);
    ASSERT_TRUE(PumpUntil([&] { return w.seen.size() >= 4; }));
    EXPECT_EQ(w.seen[2].index, 1);
}

TEST(ChoiceHelpersGui, SetCheckBoxToQueuesAClickOnlyWhenTheValueChanges)
{
    REQUIRE_DISPLAY();
    ChoiceWindow w;
    auto* box = new wxCheckBox(w.panel, 10005, "Generate underbase");
    std::vector<std::pair<int, int>> clicks;   // id, value
    w.panel->Bind(wxEVT_CHECKBOX, [&](wxCommandEvent& e) {
        // The event names the box as its source even when it carries a different id.
        EXPECT_EQ(e.GetEventObject(), box);
        clicks.emplace_back(e.GetId(), e.GetInt());
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(box);
    w.Show(sizer);

    SetCheckBoxTo(box, false);   // unchanged: nothing
    SetCheckBoxTo(box, true);
    EXPECT_TRUE(box->GetValue());
    EXPECT_TRUE(clicks.empty());
    SetCheckBoxTo(box, true);    // unchanged again
    // The third argument replaces the control's own id in the event, hence 20048 in the result.
    SetCheckBoxTo(box, false, 20048);
    ASSERT_TRUE(PumpUntil([&] { return clicks.size() >= 2; }));
    // Leaves time for an unwanted third click to turn up before the list is compared.
    WidgetsTest::Pump(50);
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{10005, 1}, {20048, 0}}));
}

TEST_F(PrinterChoiceGui, AFakeNetworkPrinterStartedWhileTheWindowIsOpenAppearsInItsSortedPlace)
{
    REQUIRE_DISPLAY();
    // One file printer and two network printers exist before the window opens, so the first
    // rebuild has three items to show.
    Printer::Info::AddFilePrinter("KT40 file", "KT40 file", "KT40", 0);
    Save(Network("Alpha", "MAC:01", "KT40", "10.9.9.1"));
    Save(Network("zed", "MAC:02", "KT40", "10.9.9.2"));

    ChoiceWindow w;
    auto* choice = new ZentroPrinterChoice(w.panel, 10027);
    std::vector<std::string> ownFirst;
    choice->Bind(wxEVT_CHOICE, [&](wxCommandEvent& e) {
        // Records the order of delivery: the control must handle its own event before the panel
        // hears of it.
        ownFirst.push_back("own");
        e.Skip();
    });
    w.panel->Bind(wxEVT_CHOICE, [&](wxCommandEvent& e) {
        ownFirst.push_back("panel");
        e.Skip();
    });
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(choice, 0, wxEXPAND | wxALL, 8);
    // Empty until the first posted rebuild runs.
    EXPECT_EQ(choice->GetCount(), 0u);
    w.Show(sizer);

    // Waits for the selection too, not only the count, because the checks below use the selected
    // printer.
    ASSERT_TRUE(PumpUntil([&] { return choice->GetCount() == 3 && choice->GetSelectedPrinter(); }));
    // The file printer comes first although "Alpha" would precede it by name.
    EXPECT_EQ(Items(choice), (std::vector<std::string>{"KT40 file", "Alpha", "zed"}));
    EXPECT_TRUE(choice->IsEnabled());
    EXPECT_EQ(choice->GetSelectedPrinter()->GetIDText(), "KT40 file");
    ASSERT_GE(ownFirst.size(), 2u);
    EXPECT_EQ(ownFirst[0], "own");
    EXPECT_EQ(ownFirst[1], "panel");

    // The operator picks "zed"; the selection survives the rebuilds.
    choice->SetSelection(2);
    // SetSelection sends no event, so the one that a user's pick would cause is built by hand and
    // handled at once.
    wxCommandEvent pick(wxEVT_CHOICE, choice->GetId());
    pick.SetInt(2);
    pick.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(pick);
    ASSERT_TRUE(choice->GetSelectedPrinter());
    EXPECT_EQ(choice->GetSelectedPrinter()->GetIDText(), "MAC:02");

    FakeNet::FakePrinter fake("0.0.0.0");
    // The 7 after the colon in the reply comes back as the id "IP_SN:7" looked up below.
    fake.SetSearchReplies({{"Press:7\tKT40", ""}});
    // The port has to be set before the discovery is requested, or the search would not reach the
    // fake printer.
    UsePort(fake.Port());
    Printer::Info::Getter::RequestDiscovery(4, false);
    ASSERT_TRUE(PumpUntil([&] { return choice->GetCount() == 4 && choice->GetSelectedPrinter(); }));
    const std::vector<std::string> items = Items(choice);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], "KT40 file");
    EXPECT_EQ(items[1], "Alpha");
    EXPECT_EQ(items[3], "zed");
    // "zed" moved from index 2 to 3 when the new printer was inserted before it; the selection
    // follows the printer, not the index.
    EXPECT_EQ(choice->GetSelection(), 3);
    EXPECT_EQ(choice->GetSelectedPrinter()->GetIDText(), "MAC:02");
    // The new printer is a copy of the list's entry: its instance negated.
    const Printer::InfoPtr live = Find(Printer::Info::GetList(0), "IP_SN:7");
    // Stops here if the printer is not in the list, since the next lines go through the pointer.
    ASSERT_TRUE(live);
    EXPECT_EQ(items[2], live->GetNickName());
    // The client data holds a number in pointer form, so it is converted back and not followed.
    const std::intptr_t data = reinterpret_cast<std::intptr_t>(choice->GetClientData(2));
    EXPECT_EQ(data, live->GetInstance());
    WidgetsTest::Screenshot(w.frame, "printer_choice_with_fake_printer");
}

TEST_F(PrinterChoiceGui, ARequestedIdSelectsThePrinterWhenItArrives)
{
    REQUIRE_DISPLAY();
    Printer::Info::AddFilePrinter("KT40 file", "KT40 file", "KT40", 0);
    ChoiceWindow w;
    auto* choice = new ZentroPrinterChoice(w.panel, 10027);
    // Requested before any such printer exists, so the id has to wait.
    choice->SetRequestedID("IP_SN:8");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(choice, 0, wxEXPAND | wxALL, 8);
    w.Show(sizer);
    ASSERT_TRUE(PumpUntil([&] { return choice->GetCount() == 1 && choice->GetSelectedPrinter(); }));
    // The file printer is selected for the time being, and the request stays open beside it.
    EXPECT_EQ(choice->GetModel().GetRequestedID(), "IP_SN:8");

    FakeNet::FakePrinter fake("0.0.0.0");
    fake.SetSearchReplies({{"Second:8\tKT40", ""}});
    UsePort(fake.Port());
    Printer::Info::Getter::RequestDiscovery(3, false);
    // The id is part of the condition because a count of 2 alone would not prove that the
    // selection has moved.
    ASSERT_TRUE(PumpUntil([&] {
        return choice->GetCount() == 2 && choice->GetSelectedPrinter() &&
               choice->GetSelectedPrinter()->GetIDText() == "IP_SN:8";
    }));
    // A request is used up once its printer has been selected.
    EXPECT_TRUE(choice->GetModel().GetRequestedID().empty());
}

TEST_F(PrinterChoiceGui, AControlDestroyedWithARebuildPendingIsNotReached)
{
    REQUIRE_DISPLAY();
    Printer::Info::AddFilePrinter("KT40 file", "KT40 file", "KT40", 0);
    {
        // The inner block ends the window before the discovery below; the panel owns the control
        // and takes it along.
        ChoiceWindow w;
        new ZentroPrinterChoice(w.panel, 10027);
        // The first rebuild is posted and never ran: the window goes first.
    }
    Printer::Info::Getter::RequestDiscovery(1, false);
    // Time for leftover posted work to run; the test passes if nothing reaches the destroyed
    // control and crashes.
    WidgetsTest::Pump(300);
    SUCCEED();
}

} // namespace printer_choice_gui_test
