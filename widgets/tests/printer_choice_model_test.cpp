// The printer choice without a window: which printers it lists, their
// order, the selection after each printer-list message and the requests by
// ID and Name; messages reach it through a queued main-thread poster.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <gtest/gtest.h>

#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "widgets/main_thread.h"
#include "widgets/printer_choice_model.h"

// This file's own names: test files are compiled together in batches.
namespace printer_choice_model_test {

using namespace Velbrook;
using Printer::Info;
using Printer::InfoPtr;

namespace {

// Runs a PrinterChoiceModel against a recording view and a poster that holds its work until told
// to run, so a test decides when a rebuild happens. Entry rows become printers in a map, which
// reaches the model through Follow or as a message to its receiver. RunAndHandle then runs the
// waiting rebuilds and passes the selection events recorded by the view back to OnChoiceSelected;
// after that the view's items and the model's selected printer can be compared. The poster and the
// ink set linker are set through static calls, so the fixture swaps them in and puts the previous
// ones back.
struct Entry {
    std::string id;
    std::string name;
    std::string nick;
    int32_t connection = Printer::kEthernet;
    // Network and USB rows leave this at -1; the file printer rows give 0 and up, which decides
    // their order.
    int32_t sortIndex = -1;
    // Rows fill the fields by position, so a row ending in false, true is a disabled but supported
    // printer, and true, false the reverse.
    bool enabled = true;
    bool supported = true;
};

InfoPtr MakePrinter(const Entry& e)
{
    // InfoBase takes the name before the id, the reverse of Entry. Both are strings, so a swap
    // would compile and then break the requests by ID and Name.
    Printer::InfoBase base(e.name, e.id, "KT40", e.connection, e.sortIndex);
    auto info = std::make_shared<Info>(base);
    info->SetNickName(e.nick);
    info->SetEnabled(e.enabled);
    info->SetSupported(e.supported);
    info->SetSortIndex(e.sortIndex);
    return info;
}

// The map is keyed by id: two rows with the same id leave one printer, the later row's.
std::shared_ptr<const Info::Map> MakeList(const std::vector<Entry>& entries)
{
    auto map = std::make_shared<Info::Map>();
    for (const Entry& e : entries)
        (*map)[e.id] = MakePrinter(e);
    return map;
}

// A later message: a new map holding the same entries and some new ones.
std::shared_ptr<const Info::Map> Grown(const std::shared_ptr<const Info::Map>& list,
                                       const std::vector<Entry>& more = {})
{
    // Copies the map but shares the printers it points to. A test can therefore disable a printer
    // through the old list and deliver that change in the new one.
    auto map = std::make_shared<Info::Map>(*list);
    for (const Entry& e : more)
        (*map)[e.id] = MakePrinter(e);
    return map;
}

// Keeps the items and records every selection event the model queues.
class FakeView : public PrinterChoiceModel::View {
public:
    int GetSelectedItem() const override { return selection; }
    // Gives -1 for an index outside the items, which covers the -1 that GetSelectedItem reports
    // when nothing is selected.
    std::int32_t GetItemInstance(int index) const override
    {
        return index >= 0 && index < static_cast<int>(instances.size()) ? instances[static_cast<std::size_t>(index)]
                                                                         : -1;
    }
    void SetItems(const std::vector<std::string>& t, const std::vector<std::int32_t>& i) override
    {
        texts = t;
        instances = i;
        // New items drop the selection, so a selection seen after a rebuild was made through
        // SelectItem and is not left over from the old items.
        selection = -1;
    }
    // Moves the selection at once but only records the event; RunAndHandle hands it to the model
    // later. A test that assigns selection directly plays the operator and records nothing here.
    void SelectItem(int index) override
    {
        selection = index;
        events.push_back(index);
    }
    void EnableView(bool enable) override { enabled = enable; }

    std::vector<std::string> texts;
    std::vector<std::int32_t> instances;
    int selection = -1;
    bool enabled = true;
    std::vector<int> events;
};

class PrinterChoiceModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Install returns the poster it replaces, and TearDown needs that one to undo the change.
        m_previous = MainThread::Install(m_poster);
        m_previousLinker = PrinterChoiceModel::SetInkSetLinker(nullptr);
    }
    void TearDown() override
    {
        // The model goes first, while its view and the poster still exist. Rebuilds it left in the
        // queue then run without it, and the queue is empty before the previous poster comes back.
        m_model.reset();
        m_poster->RunPending();
        MainThread::Install(m_previous);
        PrinterChoiceModel::SetInkSetLinker(m_previousLinker);
    }

    // A model following `initial`; its first rebuild is run (and the
    // event it queued handled) unless `run` is false.
    PrinterChoiceModel& Make(std::shared_ptr<const Info::Map> initial, bool run = true)
    {
        m_model = std::make_unique<PrinterChoiceModel>(m_view);
        m_model->Follow(std::move(initial));
        if (run)
            RunAndHandle();
        return *m_model;
    }
    // Delivers a printer-list message as the delivery thread would.
    void Deliver(const std::shared_ptr<const Info::Map>& list)
    {
        // The receiver tells payloads apart by the type held in the any; a payload of another
        // type, such as an int, is ignored.
        m_model->GetReceiver()->Receive(nullptr, boost::any(Printer::PrinterListMessage(list)));
    }
    // Runs the posted rebuilds, then hands the queued events to the model as
    // the control's own handler would.
    void RunAndHandle()
    {
        // Remembers how many events were already there, so that events from earlier rebuilds are
        // not handled a second time.
        const std::size_t before = m_view.events.size();
        m_poster->RunPending();
        // Counts by index and rereads the size, so the loop stays valid if handling an event makes
        // the view record another.
        for (std::size_t i = before; i < m_view.events.size(); ++i)
            m_model->OnChoiceSelected(m_view.events[i]);
    }
    // Gives the text of the selected item, or an empty string when nothing is selected.
    std::string Selected() const
    {
        return m_view.selection >= 0 ? m_view.texts[static_cast<std::size_t>(m_view.selection)] : std::string();
    }

    std::shared_ptr<MainThread::QueuedPoster> m_poster = std::make_shared<MainThread::QueuedPoster>();
    std::shared_ptr<MainThread::Poster> m_previous;
    PrinterChoiceModel::InkSetLinker m_previousLinker;
    // Declared before m_model, which is built on this view: members are destroyed in reverse
    // order, so the view outlives the model.
    FakeView m_view;
    std::unique_ptr<PrinterChoiceModel> m_model;
};

// The expected texts are NickNames in display order, and the first of them is also the printer
// expected to be selected.
struct OrderCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
};

std::string OrderCaseName(const ::testing::TestParamInfo<OrderCase>& info)
{
    // The index keeps the names distinct even if two cases share a name; the first one becomes
    // 0_AlphaBetaGammaIgnoringCase.
    return std::to_string(info.index) + "_" + info.param.name;
}

class PrinterChoiceOrder : public PrinterChoiceModelTest, public ::testing::WithParamInterface<OrderCase> {};

} // namespace

// Each case makes one rebuild from one list. The selected printer is checked as well as the texts,
// which shows that index 0 in the view and the model's own printer mean the same entry.
TEST_P(PrinterChoiceOrder, ListsEnabledSupportedPrintersFilesFirstThenByNickName)
{
    const OrderCase& c = GetParam();
    Make(MakeList(c.entries));
    EXPECT_EQ(m_view.texts, c.expected);
    if (c.expected.empty()) {
        EXPECT_FALSE(m_view.enabled);
        EXPECT_TRUE(m_view.events.empty());
        EXPECT_EQ(m_model->GetSelectedPrinter(), nullptr);
    } else {
        EXPECT_TRUE(m_view.enabled);
        // One rebuild queues one event, even though nothing was selected before it.
        ASSERT_EQ(m_view.events, std::vector<int>{0});
        ASSERT_TRUE(m_model->GetSelectedPrinter());
        EXPECT_EQ(m_model->GetSelectedPrinter()->GetNickName(), c.expected.front());
    }
}

// Worked example for the file printers: their indexes 0, 1 and 2 give Zu 7400, Another, KT40,
// although by NickName Another would lead; the network and USB printers follow by NickName.
// Ignoring case matters in the first case, because a plain character comparison would put "Beta"
// before "alpha". In the second case "Press", "press" and "PRESS" compare equal and stay in the
// order of their keys 1, 2, 3, so the sort has to be stable.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterChoiceOrder,
    ::testing::Values(
        OrderCase{"AlphaBetaGammaIgnoringCase",
                  {{"1", "g", "gamma"}, {"2", "b", "Beta"}, {"3", "a", "alpha"}},
                  {"alpha", "Beta", "gamma"}},
        OrderCase{"EqualNickNamesKeepListOrder",
                  {{"1", "first", "Press"}, {"2", "second", "press"}, {"3", "third", "PRESS"}, {"0", "a", "Ant"}},
                  {"Ant", "Press", "press", "PRESS"}},
        OrderCase{"APrefixComesFirst", {{"1", "x", "Press 2"}, {"2", "y", "Press"}}, {"Press", "Press 2"}},
        OrderCase{"FilePrintersFirstByTheirIndex",
                  {{"A", "a", "aa net"},
                   {"F1", "f1", "KT40 file", Printer::File, 2},
                   {"F2", "f2", "Zu 7400 file", Printer::File, 0},
                   {"F3", "f3", "Another file", Printer::File, 1},
                   {"U", "u", "Usb", Printer::USB}},
                  {"Zu 7400 file", "Another file", "KT40 file", "aa net", "Usb"}},
        OrderCase{"DisabledAndUnsupportedPrintersAreLeftOut",
                  {{"1", "a", "off", Printer::kEthernet, -1, false, true},
                   {"2", "b", "unknown model", Printer::kEthernet, -1, true, false},
                   {"3", "c", "on"}},
                  {"on"}},
        OrderCase{"NothingQualifiesEmptyDisabledNoEvent",
                  {{"1", "a", "off", Printer::kEthernet, -1, false, true},
                   {"2", "b", "unknown", Printer::File, 0, true, false}},
                  {}},
        OrderCase{"AnEmptyList", {}, {}}),
    OrderCaseName);

// A null list is a valid start: the rebuild treats it like a list without printers.
TEST_F(PrinterChoiceModelTest, NoListGivesAnEmptyDisabledControl)
{
    Make(nullptr);
    EXPECT_TRUE(m_view.texts.empty());
    EXPECT_FALSE(m_view.enabled);
    EXPECT_TRUE(m_view.events.empty());
}

TEST_F(PrinterChoiceModelTest, ItemsCarryTheAbsoluteInstanceNumber)
{
    auto list = MakeList({{"1", "a", "a"}, {"2", "b", "b"}});
    Make(list);
    ASSERT_EQ(m_view.instances.size(), 2u);
    EXPECT_EQ(m_view.instances[0], list->at("1")->GetInstance());
    // A message brings a deep copy: negated instance numbers, same items.
    Deliver(Grown(list));
    RunAndHandle();
    // The item keeps the positive number although the copy holds its negative: with 7 in the
    // sender's list, the copy has -7 and the item still says 7. An item can so be matched to its
    // printer across messages.
    EXPECT_EQ(m_view.instances[0], list->at("1")->GetInstance());
    ASSERT_TRUE(m_model->GetSelectedPrinter());
    EXPECT_EQ(m_model->GetSelectedPrinter()->GetInstance(), -list->at("1")->GetInstance());
    // The selected printer now belongs to the model's own copy, so a pointer taken from the
    // sender's list does not compare equal to it.
    EXPECT_NE(m_model->GetSelectedPrinter(), list->at("1"));
}

// Two messages are delivered and handled one after the other, and each must give one event for
// index 1. The printer objects are replaced by every message, so an unchanged index does not mean
// an unchanged printer object.
TEST_F(PrinterChoiceModelTest, EveryRebuildQueuesTheEventAlsoForTheSamePrinterAndKeepsTheSelection)
{
    auto list = MakeList({{"1", "a", "alpha"}, {"2", "b", "beta"}});
    Make(list);
    m_view.selection = 1;   // the operator chooses beta
    m_model->OnChoiceSelected(1);
    // Drops the event of the first rebuild, so that the comparison below sees just the two later
    // ones.
    m_view.events.clear();
    Deliver(Grown(list));
    RunAndHandle();
    Deliver(Grown(list));
    RunAndHandle();
    EXPECT_EQ(m_view.events, (std::vector<int>{1, 1}));
    EXPECT_EQ(Selected(), "beta");
    ASSERT_TRUE(m_model->GetSelectedPrinter());
    EXPECT_EQ(m_model->GetSelectedPrinter()->GetIDText(), "2");
}

TEST_F(PrinterChoiceModelTest, ADisabledSelectedPrinterGoesAndTheFirstIsSelected)
{
    auto list = MakeList({{"1", "a", "alpha"}, {"2", "b", "beta"}, {"3", "c", "gamma"}});
    Make(list);
    m_view.selection = 1;
    m_model->OnChoiceSelected(1);
    // The grown list shares this printer, so the next message carries the change.
    list->at("2")->SetEnabled(false);
    Deliver(Grown(list));
    RunAndHandle();
    EXPECT_EQ(m_view.texts, (std::vector<std::string>{"alpha", "gamma"}));
    // Index 1 now holds gamma. Expecting alpha shows that the fallback goes to the first item and
    // not to whatever moved into the old position.
    EXPECT_EQ(Selected(), "alpha");
    EXPECT_EQ(m_model->GetSelectedPrinter()->GetIDText(), "1");
}

// A request counts as pending while the model still returns a non-empty ID or Name; the two flags
// are read after the second list was handled.
struct RequestCase {
    const char* name;
    std::string requestedID;
    std::string requestedName;
    std::string selectedFirst;   // after the first list (without "later")
    std::string selectedLater;   // after the printer "later" arrived
    bool idPendingAfter;
    bool namePendingAfter;
};

std::string RequestCaseName(const ::testing::TestParamInfo<RequestCase>& info)
{
    return std::to_string(info.index) + "_" + info.param.name;
}

class PrinterChoiceRequest : public PrinterChoiceModelTest, public ::testing::WithParamInterface<RequestCase> {};

// Runs two lists through one model, so a request can be met by the first, by the second or by
// neither. A met request is cleared, and an unmet one stays without blocking the fallback to the
// first printer.
TEST_P(PrinterChoiceRequest, RequestsMatchIdOrNameAndStayPendingUntilMatched)
{
    const RequestCase& c = GetParam();
    // "b" has the NickName "Later" but another Name: a Name request never
    // matches a NickName.
    const auto first = MakeList({{"ID-A", "Name A", "alpha"}, {"ID-B", "Name B", "Later"}});
    // Adds zeta, whose Name is "Later", and omega, which is disabled. The items are then alpha,
    // Later, zeta.
    const auto later = Grown(first, {{"ID-LATER", "Later", "zeta"},
                                     {"ID-Z", "Name Z", "omega", Printer::kEthernet, -1, false}});

    // Built by hand and not with Make, because the requests must be set before Follow and the
    // first rebuild.
    m_model = std::make_unique<PrinterChoiceModel>(m_view);
    m_model->SetRequestedID(c.requestedID);
    m_model->SetRequestedName(c.requestedName);
    m_model->Follow(first);
    RunAndHandle();
    EXPECT_EQ(Selected(), c.selectedFirst);
    Deliver(later);
    RunAndHandle();
    EXPECT_EQ(Selected(), c.selectedLater);
    ASSERT_TRUE(m_model->GetSelectedPrinter());
    EXPECT_EQ(m_model->GetSelectedPrinter()->GetNickName(), c.selectedLater);
    EXPECT_EQ(!m_model->GetRequestedID().empty(), c.idPendingAfter);
    EXPECT_EQ(!m_model->GetRequestedName().empty(), c.namePendingAfter);
}

// With ID-A and Name B both requested, alpha matches by ID and then the printer of ID-B by Name;
// the later match is selected and both requests are cleared. In the NickName case "alpha" is
// listed from the start but is no printer's Name, so that request stays pending.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterChoiceRequest,
    ::testing::Values(RequestCase{"NoRequestKeepsTheFirst", "", "", "alpha", "alpha", false, false},
                      RequestCase{"IdListedAtOnce", "ID-B", "", "Later", "Later", false, false},
                      RequestCase{"IdArrivesLater", "ID-LATER", "", "alpha", "zeta", false, false},
                      RequestCase{"NameArrivesLaterNotTheNickName", "", "Later", "alpha", "zeta", false, false},
                      RequestCase{"NickNameIsNoName", "", "alpha", "alpha", "alpha", false, true},
                      RequestCase{"DisabledPrinterNeverMatches", "ID-Z", "", "alpha", "alpha", true, false},
                      RequestCase{"BothSetTheLastMatchInKeyOrderWins", "ID-A", "Name B", "Later", "Later", false,
                                  false},
                      RequestCase{"UnknownIdStaysPending", "ID-NONE", "", "alpha", "alpha", true, false}),
    RequestCaseName);

// A control that must not fall back to its first printer (the Feedwell
// folder editor): no selection and no event until the operator or a
// request chooses; a chosen printer that goes is told as a lost selection.
TEST_F(PrinterChoiceModelTest, WithoutTheFirstItemFallbackNothingIsSelectedUnlessChosen)
{
    auto list = MakeList({{"1", "a", "alpha"}, {"2", "b", "beta"}, {"3", "c", "gamma"}});
    m_model = std::make_unique<PrinterChoiceModel>(m_view);
    // Set before Follow so that the first rebuild already leaves the items unselected.
    m_model->SetSelectsFirst(false);
    m_model->Follow(list);
    RunAndHandle();
    EXPECT_EQ(m_view.texts, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_TRUE(m_view.enabled);
    EXPECT_EQ(m_view.selection, -1);
    EXPECT_TRUE(m_view.events.empty());
    EXPECT_FALSE(m_model->GetSelectedPrinter());

    // A later list keeps the items unselected.
    Deliver(Grown(list));
    RunAndHandle();
    EXPECT_EQ(m_view.selection, -1);
    EXPECT_TRUE(m_view.events.empty());

    // The operator's choice stays across rebuilds.
    m_view.selection = 1;
    m_model->OnChoiceSelected(1);
    Deliver(Grown(list));
    RunAndHandle();
    EXPECT_EQ(Selected(), "beta");

    // The chosen printer is disabled: nothing is selected in its place and
    // the lost selection is told (-1).
    m_view.events.clear();
    list->at("2")->SetEnabled(false);
    Deliver(Grown(list));
    RunAndHandle();
    EXPECT_EQ(m_view.texts, (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(m_view.selection, -1);
    // The event -1 goes through OnChoiceSelected like a normal index and leaves the model without
    // a printer. The earlier rebuilds had no selection to lose and so queued nothing.
    EXPECT_EQ(m_view.events, (std::vector<int>{-1}));
    EXPECT_FALSE(m_model->GetSelectedPrinter());

    // A request still selects its printer.
    m_model->SetRequestedID("3");
    // UpdateList rebuilds directly, without the poster. Its event is not handed to the model here,
    // so the view's selection is what gets checked.
    m_model->UpdateList();
    EXPECT_EQ(Selected(), "gamma");
}

// The operator's beta would normally survive a rebuild, but the request for "1" comes first. It is
// cleared within UpdateList, before the queued event is handled.
TEST_F(PrinterChoiceModelTest, ARequestOverridesTheOperatorsSelection)
{
    Make(MakeList({{"1", "a", "alpha"}, {"2", "b", "beta"}}));
    m_view.selection = 1;
    m_model->OnChoiceSelected(1);
    m_model->SetRequestedID("1");
    m_model->UpdateList();
    EXPECT_EQ(Selected(), "alpha");
    EXPECT_TRUE(m_model->GetRequestedID().empty());
}

TEST_F(PrinterChoiceModelTest, ReceiveStoresALinkedCopyAndPostsOnlyThroughThePoster)
{
    auto list = MakeList({{"1", "a", "alpha"}});
    Make(list);
    std::vector<std::shared_ptr<Info::Map>> linked;
    // A new map object is needed, because a message with the map the model already holds counts as
    // unchanged.
    list = Grown(list);
    PrinterChoiceModel::SetInkSetLinker([&](Info::Map& copy) {
        // The deleter does nothing: the pointer is kept to compare addresses and count calls,
        // while the map stays owned by the model.
        linked.push_back(std::shared_ptr<Info::Map>(&copy, [](Info::Map*) {}));
        // Renaming the printer inside the linker makes its work visible: the new name must reach
        // the items but not the sender's list.
        copy.at("1")->SetNickName("linked");
        return 0;
    });
    Deliver(list);
    // Nothing ran yet: the rebuild waits in the poster.
    EXPECT_EQ(m_view.texts, std::vector<std::string>{"alpha"});
    EXPECT_EQ(m_poster->Pending(), 1u);
    ASSERT_EQ(linked.size(), 1u);
    // The linker was given the very map the model stored, so linking happens on the copy and
    // before the rebuild reads it.
    EXPECT_EQ(linked.front().get(), m_model->GetCurrentList().get());
    EXPECT_NE(m_model->GetCurrentList().get(), list.get());
    EXPECT_LT(m_model->GetCurrentList()->at("1")->GetInstance(), 0);
    EXPECT_EQ(list->at("1")->GetNickName(), "alpha");   // the sender's list is untouched
    RunAndHandle();
    EXPECT_EQ(m_view.texts, std::vector<std::string>{"linked"});

    // Other payloads are ignored; the stored map itself counts as unchanged.
    m_model->GetReceiver()->Receive(nullptr, boost::any(42));
    m_model->GetReceiver()->Receive(nullptr, boost::any(m_model->GetCurrentList()));
    // Neither payload posts a rebuild, and the unchanged count of linked maps shows that no
    // further copy was made.
    EXPECT_EQ(m_poster->Pending(), 0u);
    EXPECT_EQ(linked.size(), 1u);
}

TEST_F(PrinterChoiceModelTest, ARebuildPostedBeforeDetachDoesNothing)
{
    auto list = MakeList({{"1", "a", "alpha"}});
    Make(list);
    // Held separately, as a sender would hold it, so that a message can still be delivered after
    // Detach.
    std::shared_ptr<Messaging::Receiver> receiver = m_model->GetReceiver();
    m_view.events.clear();
    Deliver(Grown(list));
    m_model->Detach();
    // A message arriving after the control began to go away is still safe.
    receiver->Receive(nullptr, boost::any(Printer::PrinterListMessage(list)));
    // Emptied by hand, so that a rebuild that still reached the view would show up as new texts.
    m_view.texts.clear();
    // Both messages did post, one before and one after Detach; it is the posted work itself that
    // must find the model detached and do nothing.
    EXPECT_EQ(m_poster->RunPending(), 2u);
    EXPECT_TRUE(m_view.texts.empty());
    EXPECT_TRUE(m_view.events.empty());
}

} // namespace printer_choice_model_test
