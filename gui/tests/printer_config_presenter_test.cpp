// The printer management and add-printer dialogs without their windows:
// the rows of the working copy, the transfers, the merge of new printer
// lists with the operator's edits and removals, the OK check against the
// Feedwell folders, and the check of a typed address.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <wx/string.h>

#include "config/inkset.h"
#include "core/messaging.h"
#include "gui/configdialogs/add_printer_presenter.h"
#include "gui/configdialogs/printer_config_presenter.h"
#include "printers/printer_list.h"
#include "widgets/main_thread.h"

namespace printer_config_presenter_test {

using namespace Velbrook;
using Presenter = PrinterConfigPresenter;
using Texts = Presenter::Texts;
using Map = Printer::Info::Map;

// Stands in for the dialog window. Tests play the operator by writing straight into rows, and the
// presenter picks those texts up through ReadRows, so an edit counts only once the presenter reads
// the view again.
class FakeView : public Presenter::View {
public:
    std::vector<Texts> ReadRows() const override { return rows; }
    // Replaces the rows and their edit flags together, so rows[i] and editable[i] describe the
    // same printer right after a fill. Edits that the presenter has not read before this call are
    // lost.
    void ShowRows(const std::vector<Presenter::Row>& shown) override
    {
        rows.clear();
        editable.clear();
        for (const auto& row : shown) {
            rows.push_back(row.cells);
            editable.emplace_back(row.nameEditable, row.typeEditable);
            // Each shown row must bring a list of platen choices, even a USB printer with no type
            // yet.
            EXPECT_TRUE(row.platens);
        }
        // Counts complete refills, which lets a test prove that a late message did not redraw the
        // grid.
        ++fills;
    }
    // Shrinks rows but leaves editable alone, so the edit flags match the rows again only after
    // the next ShowRows.
    void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetBusy(bool) override {}
    void EnableRefresh(bool enable) override { refresh = enable; }
    void EnableSearchControls(bool enable) override { search = enable; }
    void ReportError(const std::string& text) override { errors.push_back(text); }

    // The row of a printer by nickname (-1 none).
    int RowOf(const std::string& nickName) const
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][Presenter::kName] == nickName)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& row : rows)
            names.push_back(row[Presenter::kName]);
        return names;
    }

    std::vector<Texts> rows;
    std::vector<std::pair<bool, bool>> editable;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    bool refresh = true;
    bool search = true;
    int fills = 0;
};

// What the presenter asked of the shared list.
struct Calls {
    std::vector<int> discovery;
    std::vector<Printer::InfoPtr> added;
    // Null until applyChanges runs, which keeps "not applied" apart from "applied with an empty
    // list". The map is copied, but its entries still point to the same printers.
    std::shared_ptr<Map> applied;
    std::set<std::string> removed;
    // Kept beside removed because an empty set alone could not show whether removePrinters was
    // called.
    bool removeCalled = false;
};

// Entry derives the supported flag from this set, so a type missing here, such as "Mystery 9" or
// the empty type, gives an unsupported printer.
const std::set<std::string> kSupported = {"KT40", "KT40e", "KT20", "Zu 7400", "Zu 7600"};

// Builds a printer whose hardware name differs from its nickname: "Front" gets the hardware name
// "Front hw", so a test can see which of the two a cell shows. The address is used for Ethernet
// printers and ignored for the other connections.
Printer::InfoPtr Entry(const std::string& nickName, const std::string& id, const std::string& type,
                       std::int32_t connection, bool present = true, const std::string& address = "127.0.0.7")
{
    Printer::InfoBase base(nickName + " hw", id, type, connection, connection == Printer::File ? 0 : -1);
    if (connection == Printer::kEthernet)
        base.SetConnection(Printer::kEthernet, address);
    base.SetNickName(nickName);
    base.SetSupported(kSupported.count(type) != 0);
    base.SetPresent(present);
    return std::make_shared<Printer::Info>(base);
}

// Keys each printer by its ID text, the same key that Working and the removal set use. Two entries
// with the same ID would leave just the later one.
std::shared_ptr<Map> ListOf(const std::vector<Printer::InfoPtr>& entries)
{
    auto list = std::make_shared<Map>();
    for (const auto& entry : entries)
        (*list)[entry->GetIDText()] = entry;
    return list;
}

// Wires a real presenter to the fake view, recording actions and a queued poster. Posted work
// waits until a test runs the queue, so the tests decide what happens between the arrival of a
// message and its handling.
class PrinterConfigPresenterTest : public ::testing::Test {
public:
    void SetUp() override
    {
        CreateModels(models);
        // Gives each platen a display name that differs from its key, for example "Small" becomes
        // "Small platen", so a mix-up of the two shows in the tests.
        for (const auto& model : models)
            for (const auto& platen : model.second.GetPlatens())
                platenNames[platen.Name] = wxString::FromUTF8((platen.Name + " platen").c_str()).ToStdWstring();
        // The former poster is kept because it is global state: TearDown has to put it back for
        // the tests that follow.
        previous = MainThread::Install(poster);
        actions.requestDiscovery = [this](int level) { calls.discovery.push_back(level); };
        actions.addToList = [this](const Printer::InfoPtr& printer) { calls.added.push_back(printer); };
        actions.applyChanges = [this](const Map& list) { calls.applied = std::make_shared<Map>(list); };
        actions.removePrinters = [this](const std::set<std::string>& keys) {
            calls.removed = keys;
            calls.removeCalled = true;
        };
        // Reads shared when it is called, not when it is set up, so the presenter sees the list of
        // the latest Open. It dereferences the pointer, so shared must be set before anything asks
        // for a snapshot.
        actions.snapshot = [this] { return *shared; };
    }
    void TearDown() override
    {
        // The presenter goes first, then the queue is emptied while the view and the fixture still
        // exist. Work left in the queue thus runs without a presenter, and none of it leaks into
        // the next test.
        presenter.reset();
        poster->RunPending();
        MainThread::Install(previous);
        // Registered ink sets live in a registry outside the fixture, so they must be taken out or
        // later tests would find them by name. The vector's own pointer is dropped first, leaving
        // object as the fixture's reference during Unregister.
        for (Printer::InkSetPtr& inkSet : inkSets) {
            IndexedClassPtr object = inkSet;
            inkSet.reset();
            IndexedClassBase::Unregister(object, Printer::InkSet::TypeKey());
        }
    }
    // Opens the presenter on `list` (the shared list) and fills the view.
    void Open(std::shared_ptr<Map> list)
    {
        // The list comes by value, so a test can pass shared itself to reopen the dialog on the
        // same list. An earlier presenter is replaced here, while the view stays the same object
        // and keeps its contents unless the test resets it.
        shared = std::move(list);
        presenter = std::make_unique<Presenter>(view, models, platenNames, actions);
        presenter->Start(shared);
        presenter->Fill();
    }
    // Remembers the ink set so that TearDown can unregister it. A failed registration, such as a
    // leftover from another test, is reported here and not later as a puzzling transfer error.
    Printer::InkSetPtr AddInkSet(const std::string& name, const std::string& model)
    {
        auto inkSet = std::make_shared<Printer::InkSet>();
        inkSet->SetName(name);
        inkSet->SetModel(model);
        EXPECT_TRUE(Printer::InkSet::RegisterObject(inkSet));
        inkSets.push_back(inkSet);
        return inkSet;
    }
    // A new printer list arrives through the receiver.
    void Deliver(std::shared_ptr<Map> list)
    {
        // Receive merely queues the work, and the merge happens inside RunPending. Without the
        // second call the view would still show the old rows.
        presenter->GetReceiver()->Receive(nullptr, boost::any(Printer::PrinterListMessage(list)));
        poster->RunPending();
    }
    // Looks up a printer by ID text, which stays the same when a nickname is edited. Returns null
    // for a missing key, and callers that dereference the result rely on the printer being there.
    Printer::InfoPtr Working(const std::string& key) const
    {
        const auto copy = presenter->GetWorkingCopy();
        auto it = copy->find(key);
        return it == copy->end() ? nullptr : it->second;
    }

    ModelTable models;
    std::map<std::string, std::wstring> platenNames;
    std::shared_ptr<MainThread::QueuedPoster> poster = std::make_shared<MainThread::QueuedPoster>();
    std::shared_ptr<MainThread::Poster> previous;
    Presenter::ListActions actions;
    Calls calls;
    FakeView view;
    std::shared_ptr<Map> shared;
    std::unique_ptr<Presenter> presenter;
    std::vector<Printer::InkSetPtr> inkSets;
};

TEST_F(PrinterConfigPresenterTest, RowsListNetworkAndUsbPrintersByNicknameThenFilePrinters)
{
    // The entries are chosen to separate the rules: the nicknames mix upper and lower case, "Odd"
    // has an unknown model, "Loose" has no type at all, and "KT40 file" would come first by name
    // if file printers were not put last.
    Open(ListOf({Entry("alpha", "IP_SN:1", "KT40", Printer::kEthernet, false, "127.0.0.8"),
                 Entry("Zeta", "IP_SN:2", "KT40e", Printer::kEthernet),
                 Entry("Loose", "USB:Loose@1", "", Printer::USB),
                 Entry("Odd", "IP_SN:3", "Mystery 9", Printer::kEthernet),
                 Entry("KT40 file", "KT40 file", "KT40", Printer::File)}));
    // The model outside the table is not listed; byte order puts upper case
    // first.
    EXPECT_EQ(view.Names(), (std::vector<std::string>{"Loose", "Zeta", "alpha", "KT40 file hw"}));
    const Texts& usb = view.rows[0];
    EXPECT_EQ(usb[Presenter::kConnection], "USB");
    EXPECT_EQ(usb[Presenter::kAddress], "");
    EXPECT_EQ(usb[Presenter::kPrinterName], "Loose hw");
    EXPECT_EQ(usb[Presenter::kType], "");
    // The pair is name editable, then type editable. The type may be chosen here because the
    // hardware reported none, unlike the KT40e row below, where only the name is open.
    EXPECT_EQ(view.editable[0], std::make_pair(true, true));   // a USB printer without a hardware type
    const Texts& zeta = view.rows[1];
    EXPECT_EQ(zeta[Presenter::kEnabled], "1");
    EXPECT_EQ(zeta[Presenter::kConnection], "Ethernet");
    EXPECT_EQ(zeta[Presenter::kAddress], "127.0.0.7");
    EXPECT_EQ(zeta[Presenter::kPrinterName], "Zeta hw");
    // The stored instance can be negative, while the cell shows its absolute value.
    EXPECT_EQ(zeta[Presenter::kInstance], std::to_string(std::abs(shared->at("IP_SN:2")->GetInstance())));
    EXPECT_EQ(view.editable[1], std::make_pair(true, false));
    // Its platen shown by its display name, one of its model's choices.
    const auto choices = presenter->PlatenChoices("KT40e");
    // Stops the test here if there are no choices, since the search below would then say nothing
    // useful.
    ASSERT_FALSE(choices->empty());
    EXPECT_NE(std::find(choices->begin(), choices->end(), zeta[Presenter::kPlaten]), choices->end());
    EXPECT_EQ(view.rows[2][Presenter::kConnection], "*not found* (Ethernet)");
    const Texts& file = view.rows[3];
    EXPECT_EQ(file[Presenter::kConnection], "File");
    EXPECT_EQ(file[Presenter::kAddress], "");
    EXPECT_EQ(file[Presenter::kPrinterName], "");
    EXPECT_EQ(view.editable[3], std::make_pair(false, false));
    // The status is set for the time of the fill and then cleared, so the empty text must come
    // last.
    EXPECT_EQ(view.statuses, (std::vector<std::string>{"Updating printer list", ""}));
    // Every type of the table is offered, each once.
    const auto& types = presenter->TypeChoices();
    // A set drops duplicates, so equal sizes prove that no type is listed twice.
    EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), types.size());
    for (const char* type : {"KT40", "KT40e", "KT20", "Zu 7400", "Zu 7600"})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << type;
}

TEST_F(PrinterConfigPresenterTest, AnEmptyListAsksForASearchAtOnce)
{
    presenter = std::make_unique<Presenter>(view, models, platenNames, actions);
    // Start returning true tells the caller to search right away. Open is not used because it
    // discards that result and also fills the view.
    EXPECT_TRUE(presenter->Start(std::make_shared<Map>()));
    presenter->Refresh(false);
    EXPECT_EQ(view.statuses.back(), "Retrieving printer list");
    EXPECT_FALSE(view.refresh);
    EXPECT_FALSE(view.search);
    presenter->Refresh(true);
    // Refresh(false) asks for level 4 and Refresh(true) for level 2, in the order of the two calls
    // above.
    EXPECT_EQ(calls.discovery, (std::vector<int>{4, 2}));
}

TEST_F(PrinterConfigPresenterTest, TransfersTakeEveryRowAndNameAPrinterWhoseInkSetIsMissing)
{
    const Printer::InkSetPtr dark = AddInkSet("Press dark", "KT40");
    struct Case {
        const char* name;
        std::function<void(FakeView&)> edit;
        bool result;
        std::vector<std::string> errors;
        std::function<void(PrinterConfigPresenterTest&)> check;
    };
    // Each case edits cells, expects a result and the exact error texts, then looks at the working
    // copy. A false result does not mean that nothing was taken: the checks show that valid cells
    // are stored even when another one is refused.
    const Case cases[] = {
        {"typed true counts as enabled; platen by display name; ink set by name",
         [](FakeView& v) {
             v.rows[v.RowOf("Front")][Presenter::kEnabled] = "true";
             v.rows[v.RowOf("Back")][Presenter::kEnabled] = "";
             // The cell holds the display name, which the transfer must turn back into the key:
             // "Small platen" is stored as "Small".
             v.rows[v.RowOf("Front")][Presenter::kPlaten] = "Small platen";
             v.rows[v.RowOf("Front")][Presenter::kInkSet] = "Press dark";
         },
         true, {},
         [dark](PrinterConfigPresenterTest& t) {
             EXPECT_TRUE(t.Working("IP_SN:1")->IsEnabled());
             EXPECT_FALSE(t.Working("IP_SN:2")->IsEnabled());
             EXPECT_EQ(t.Working("IP_SN:1")->GetPlaten(), "Small");
             EXPECT_EQ(t.Working("IP_SN:1")->GetInkSet(), dark);
         }},
        {"a platen text no platen has keeps the platen",
         [](FakeView& v) { v.rows[v.RowOf("Front")][Presenter::kPlaten] = "Nowhere"; }, true, {},
         [](PrinterConfigPresenterTest& t) { EXPECT_EQ(t.Working("IP_SN:1")->GetPlaten(), "Medium"); }},
        {"a repeated nickname is reported once and still taken",
         [](FakeView& v) { v.rows[v.RowOf("Back")][Presenter::kName] = "Front"; }, false,
         {"Duplicate nickname used"},
         [](PrinterConfigPresenterTest& t) { EXPECT_EQ(t.Working("IP_SN:2")->GetNickName(), "Front"); }},
        {"an unknown ink set is refused naming its printer, which keeps its ink set; later rows are read",
         [](FakeView& v) {
             v.rows[v.RowOf("Front")][Presenter::kInkSet] = "Nobody's";
             v.rows[v.RowOf("Front")][Presenter::kEnabled] = "";
             // The rows are sorted as Back, Front, Loose, so this edit sits behind the refused
             // one. It proves that the transfer goes on after an error and does not stop at the
             // first.
             v.rows[v.RowOf("Loose")][Presenter::kName] = "Loose end";   // the row after
         },
         false, {"The ink set \"Nobody's\" of printer \"Front\" no longer exists: choose another one"},
         [dark](PrinterConfigPresenterTest& t) {
             EXPECT_FALSE(t.Working("IP_SN:1")->IsEnabled());
             EXPECT_EQ(t.Working("IP_SN:1")->GetInkSet(), dark);
             EXPECT_EQ(t.Working("USB:Loose@1")->GetNickName(), "Loose end");
         }},
        {"a USB printer's chosen type makes it supported",
         [](FakeView& v) { v.rows[v.RowOf("Loose")][Presenter::kType] = "KT20"; }, true, {},
         [](PrinterConfigPresenterTest& t) {
             const auto usb = t.Working("USB:Loose@1");
             EXPECT_EQ(usb->GetTypeName(), "KT20");
             // The type came from the operator, so it must not be marked as reported by the
             // hardware.
             EXPECT_FALSE(usb->IsTypeFromHardware());
             EXPECT_TRUE(usb->IsSupported());
         }},
        {"an emptied ink-set cell clears the ink set",
         [](FakeView& v) { v.rows[v.RowOf("Front")][Presenter::kInkSet] = ""; }, true, {},
         [](PrinterConfigPresenterTest& t) { EXPECT_FALSE(t.Working("IP_SN:1")->GetInkSet()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView();
        auto front = Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet);
        // A known platen and ink set at the start make "kept" and "cleared" visible: without them,
        // a cell that was ignored and one that was emptied would look alike.
        front->SetPlaten("Medium");
        front->SetInkSet(dark);
        Open(ListOf({Entry("Back", "IP_SN:2", "KT40", Printer::kEthernet), front,
                     Entry("Loose", "USB:Loose@1", "", Printer::USB)}));
        ASSERT_EQ(view.Names(), (std::vector<std::string>{"Back", "Front", "Loose"}));
        c.edit(view);
        EXPECT_EQ(presenter->TransferFromView(), c.result);
        EXPECT_EQ(view.errors, c.errors);
        // The working copy must hold its own printer objects and not just its own map. In the
        // first case "Back" is unticked, and the shared printer still has to read as enabled.
        c.check(*this);
        // The shared list is untouched until OK.
        EXPECT_EQ(shared->at("IP_SN:1")->GetNickName(), "Front");
        EXPECT_TRUE(shared->at("IP_SN:2")->IsEnabled());
    }
}

TEST_F(PrinterConfigPresenterTest, NewListsMergeWithTheOperatorsEditsAndRemovals)
{
    struct Case {
        const char* name;
        // Operator's work before the list arrives.
        std::function<void(PrinterConfigPresenterTest&)> work;
        // The list that arrives (from the shared list).
        std::function<std::shared_ptr<Map>(const Map&)> next;
        std::vector<std::string> rows;
        bool refresh;
        std::set<std::string> removed;
    };
    // Copies the map but not the printers, so the presenter receives the same entries it was
    // opened with, as if a search had found nothing new.
    auto same = [](const Map& m) { return std::make_shared<Map>(m); };
    const Case cases[] = {
        {"a typed nickname and untick survive the merge",
         [](PrinterConfigPresenterTest& t) {
             t.view.rows[t.view.RowOf("Back")][Presenter::kName] = "Rear";
             // The row is looked up as "Rear" because the line above has already changed its name
             // cell. "Back" would give -1 here.
             t.view.rows[t.view.RowOf("Rear")][Presenter::kEnabled] = "";
         },
         same, {"Front", "Loose", "Rear", "File A hw"}, true, {}},
        {"a printer new in the list is added, one gone is dropped",
         [](PrinterConfigPresenterTest&) {},
         [](const Map& m) {
             auto next = std::make_shared<Map>(m);
             next->erase("IP_SN:2");
             (*next)["IP_SN:9"] = Entry("Added", "IP_SN:9", "KT20", Printer::kEthernet);
             return next;
         },
         {"Added", "Front", "Loose", "File A hw"}, true, {}},
        {"a deleted printer still missing stays deleted and Refresh stays off",
         [](PrinterConfigPresenterTest& t) {
             t.view.rows[t.view.RowOf("Back")][Presenter::kEnabled] = "";
             t.presenter->DeleteDisabled();
             // A pending deletion switches Refresh off. It comes back when a delivered list
             // settles the deletion, as the next two cases show.
             EXPECT_FALSE(t.view.refresh);
         },
         [](const Map& m) {
             auto next = std::make_shared<Map>(m);
             // The copied map shares its printers with the shared list, so this flag changes there
             // too. That does no harm to the other cases, since each one builds new entries.
             next->at("IP_SN:2")->SetPresent(false);
             return next;
         },
         {"Front", "Loose", "File A hw"}, false, {"IP_SN:2"}},
        {"a deleted printer reported present again reappears unmarked",
         [](PrinterConfigPresenterTest& t) {
             t.view.rows[t.view.RowOf("Back")][Presenter::kEnabled] = "";
             t.presenter->DeleteDisabled();
         },
         same, {"Back", "Front", "Loose", "File A hw"}, true, {}},
        {"a deleted printer gone from the list is no longer marked",
         [](PrinterConfigPresenterTest& t) {
             t.view.rows[t.view.RowOf("Back")][Presenter::kEnabled] = "";
             t.presenter->DeleteDisabled();
         },
         [](const Map& m) {
             auto next = std::make_shared<Map>(m);
             next->erase("IP_SN:2");
             return next;
         },
         {"Front", "Loose", "File A hw"}, true, {}},
        {"a type chosen for a USB printer survives the merge",
         [](PrinterConfigPresenterTest& t) { t.view.rows[t.view.RowOf("Loose")][Presenter::kType] = "KT20"; },
         same, {"Back", "Front", "Loose", "File A hw"}, true, {}},
        {"a disabled file printer is never deleted",
         [](PrinterConfigPresenterTest& t) {
             // File printers show their hardware name in the name column, so the row is found as
             // "File A hw" and not by its nickname "File A". Nothing is deleted, hence Refresh
             // stays on.
             t.view.rows[t.view.RowOf("File A hw")][Presenter::kEnabled] = "";
             t.presenter->DeleteDisabled();
             EXPECT_TRUE(t.view.refresh);
         },
         same, {"Back", "Front", "Loose", "File A hw"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView();
        Open(ListOf({Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet),
                     Entry("Back", "IP_SN:2", "KT40", Printer::kEthernet),
                     Entry("Loose", "USB:Loose@1", "", Printer::USB),
                     Entry("File A", "File A", "KT40", Printer::File)}));
        c.work(*this);
        // In the cases without DeleteDisabled the edits exist only as cell texts at this point.
        // The merge therefore has to read the view before it refills the rows, or the operator's
        // typing would be lost.
        Deliver(c.next(*shared));
        EXPECT_EQ(view.Names(), c.rows);
        EXPECT_EQ(view.refresh, c.refresh);
        // The search controls return after any delivered list, even in the case where a pending
        // deletion keeps Refresh off.
        EXPECT_TRUE(view.search);
        EXPECT_EQ(presenter->GetRemoved(), c.removed);
        // The extra checks hang on the text "USB" in the case name, so renaming that case would
        // skip them without a failure.
        if (std::string(c.name).find("USB") != std::string::npos) {
            EXPECT_EQ(view.rows[view.RowOf("Loose")][Presenter::kType], "KT20");
            EXPECT_TRUE(Working("USB:Loose@1")->IsSupported());
        }
        // Nothing reached the shared list.
        EXPECT_FALSE(calls.applied);
        EXPECT_FALSE(calls.removeCalled);
    }
}

TEST_F(PrinterConfigPresenterTest, OkRefusesToDisableAPrinterThatAnActiveFeedwellFolderUses)
{
    Open(ListOf({Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet),
                 Entry("Back", "IP_SN:2", "KT40", Printer::kEthernet)}));
    // Folder bindings refer to a printer by its positive instance number, while the stored one may
    // be negative.
    const std::int32_t front = std::abs(shared->at("IP_SN:1")->GetInstance());
    const std::int32_t back = std::abs(shared->at("IP_SN:2")->GetInstance());
    view.rows[view.RowOf("Front")][Presenter::kEnabled] = "";
    // Two folders bound to the printer, only the second active; one active
    // folder of another printer.
    const FeedwellBindings folders = {{"Idle", false, front}, {"Shirts", true, front}, {"Caps", true, back},
                                      {"Shirts 2", true, front}};
    EXPECT_FALSE(presenter->Ok(folders));
    EXPECT_EQ(view.errors,
              (std::vector<std::string>{"Can't disable \"Front\" printer since it's used by \"Shirts\" Feedwell"}));
    EXPECT_FALSE(calls.applied);
    // A refused OK must leave the dialog able to receive further lists, since the operator goes on
    // working in it.
    EXPECT_TRUE(presenter->GetReceiver());   // still open

    // Only inactive folders use it: accepted and applied.
    view.errors.clear();
    // The untick from above is still in the view, so the same edit is tried again with other
    // bindings.
    EXPECT_TRUE(presenter->Ok({{"Idle", false, front}, {"Caps", true, back}}));
    EXPECT_TRUE(view.errors.empty());
    // An assertion and not an expectation, because the next line dereferences the list. The
    // printer is still in that list, only disabled: unticking alone does not remove it.
    ASSERT_TRUE(calls.applied);
    EXPECT_FALSE(calls.applied->at("IP_SN:1")->IsEnabled());
    EXPECT_FALSE(calls.removeCalled);
    EXPECT_FALSE(presenter->GetReceiver());   // no longer follows the list
}

TEST_F(PrinterConfigPresenterTest, OkRefusesToRemoveAPrinterThatAnActiveFeedwellFolderUses)
{
    Open(ListOf({Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet),
                 Entry("Back", "IP_SN:2", "KT40", Printer::kEthernet)}));
    const std::int32_t back = std::abs(shared->at("IP_SN:2")->GetInstance());
    struct Case {
        const char* what;
        // With false, the printer does not change from enabled to disabled, so a check that looks
        // at that change alone would let the removal pass. The second case guards against this.
        bool sharedEnabled;   // the printer as the shared list has it
        FeedwellBindings folders;
        bool accepted;
    };
    const Case cases[] = {
        {"an active folder: refused", true, {{"Idle", false, back}, {"Shirts", true, back}}, false},
        {"already disabled in the shared list: still refused", false, {{"Shirts", true, back}}, false},
        {"only an inactive folder: removed", true, {{"Idle", false, back}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the records of the previous case, so that applied and removeCalled speak for this
        // one.
        calls = Calls();
        // Set before Open, so that the working copy starts out with this state.
        shared->at("IP_SN:2")->SetEnabled(c.sharedEnabled);
        view = FakeView();
        Open(shared);
        view.rows[view.RowOf("Back")][Presenter::kEnabled] = "";
        presenter->DeleteDisabled();
        EXPECT_EQ(presenter->Ok(c.folders), c.accepted);
        EXPECT_EQ(view.errors, c.accepted ? std::vector<std::string>{}
                                          : std::vector<std::string>{
                                                "Can't disable \"Back\" printer since it's used by \"Shirts\" Feedwell"});
        EXPECT_EQ(calls.removeCalled, c.accepted);
        EXPECT_EQ(static_cast<bool>(calls.applied), c.accepted);
    }
}

TEST_F(PrinterConfigPresenterTest, RemovalsTakeEffectThroughTheOkOfTheirOwnOpening)
{
    Open(ListOf({Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet),
                 Entry("Back", "IP_SN:2", "KT40", Printer::kEthernet)}));
    view.rows[view.RowOf("Back")][Presenter::kEnabled] = "";
    presenter->DeleteDisabled();
    EXPECT_EQ(view.Names(), (std::vector<std::string>{"Front"}));
    // Cancel: the next opening knows nothing of it.
    presenter.reset();
    view = FakeView();
    Open(shared);
    EXPECT_TRUE(presenter->GetRemoved().empty());
    EXPECT_TRUE(presenter->Ok({}));
    // An OK without removals must not call removePrinters at all, not even with an empty set.
    EXPECT_FALSE(calls.removeCalled);

    view = FakeView();
    Open(shared);
    view.rows[view.RowOf("Back")][Presenter::kEnabled] = "";
    presenter->DeleteDisabled();
    EXPECT_TRUE(presenter->Ok({}));
    EXPECT_TRUE(calls.removeCalled);
    // The removal is passed on by ID text, not by nickname, so a renamed printer would still be
    // identified.
    EXPECT_EQ(calls.removed, (std::set<std::string>{"IP_SN:2"}));
}

TEST_F(PrinterConfigPresenterTest, NothingPostedReachesADetachedDialog)
{
    Open(ListOf({Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet)}));
    const auto receiver = presenter->GetReceiver();
    const int fills = view.fills;
    receiver->Receive(nullptr, boost::any(Printer::PrinterListMessage(ListOf({}))));
    // Detach comes between queueing and running, which is the moment under test. The queued task
    // still runs and is counted as 1, but it must leave the view alone, so the number of fills
    // stays the same.
    presenter->Detach();
    EXPECT_EQ(poster->RunPending(), 1u);
    EXPECT_EQ(view.fills, fills);
    // A message without a list still brings the controls back.
    Open(shared);
    // Both are switched off by hand, as during a search, so that the checks below can only pass if
    // the message switches them on. The 42 is simply a payload that is not a printer list.
    view.refresh = view.search = false;
    presenter->GetReceiver()->Receive(nullptr, boost::any(42));
    poster->RunPending();
    EXPECT_TRUE(view.refresh);
    EXPECT_TRUE(view.search);
}

TEST_F(PrinterConfigPresenterTest, AnAddedPrinterGoesToTheListWhichIsSentAgain)
{
    Open(ListOf({Entry("Front", "IP_SN:1", "KT40", Printer::kEthernet)}));
    const auto found = Entry("New", "IP_SN:5", "KT20", Printer::kEthernet);
    presenter->Added(found);
    ASSERT_EQ(calls.added.size(), 1u);
    EXPECT_EQ(calls.added[0], found);
    // Adding a printer requests discovery level 0, unlike the levels 4 and 2 of Refresh. The
    // controls stay off until a list arrives.
    EXPECT_EQ(calls.discovery, (std::vector<int>{0}));
    EXPECT_EQ(view.statuses.back(), "Refreshing printer list");
    EXPECT_FALSE(view.refresh);
    EXPECT_FALSE(view.search);
}

TEST(PrinterConfigPresenterStatic, EnabledCellToggles)
{
    EXPECT_EQ(Presenter::ToggledEnabled("1"), "");
    EXPECT_EQ(Presenter::ToggledEnabled("true"), "");
    EXPECT_EQ(Presenter::ToggledEnabled(""), "1");
    // Only "1" and "true" count as enabled. Other text, such as "yes", is treated as off and
    // therefore toggles to "1".
    EXPECT_EQ(Presenter::ToggledEnabled("yes"), "1");
}

TEST(PrinterConfigPresenterStatic, InkSetsFitTheirModelsTypes)
{
    ModelTable models;
    CreateModels(models);
    struct Case {
        const char* inkModel;
        const char* type;
        bool fits;
    };
    // An ink set without a model fits the known type tried here, while one with a model does not
    // fit an empty type. Related types share ink sets, as KT40 with KT40e, and both "Z7400" and
    // "Zu 7400" match the type "Zu 7400". "Odd" is outside the table but fits through equal names.
    const Case cases[] = {
        {"", "KT40e", true},          {"KT40", "KT40e", true},     {"KT40", "KT40", true},
        {"KT40e", "Zu 7600", true},   {"KT20", "KT40e", false},    {"Z7400", "Zu 7400", true},
        {"Zu 7400", "Zu 7400", true}, {"Z7400", "KT40", false},    {"KT40", "", false},
        {"Odd", "Odd", true},         {"KT40", "Mystery", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InkSetFitsType(c.inkModel, c.type, &models), c.fits) << c.inkModel << " / " << c.type;
}

// --- The add-printer check ---------------------------------------------

class FakeAddView : public AddPrinterPresenter::View {
public:
    void SetBusy(bool on) override { busy = on; }
    void EnableCheck(bool enable) override { check = enable; }
    void EnableAdd(bool enable) override { add = enable; }
    void ShowPrinter(const std::string& n, const std::string& a, const std::string& t) override
    {
        name = n;
        address = a;
        type = t;
    }
    void ReportError(const std::string& text) override { errors.push_back(text); }

    // The starting values match a freshly opened dialog: checking is possible, adding is not until
    // a supported printer is found.
    bool busy = false, check = true, add = false;
    std::string name, address, type;
    std::vector<std::string> errors;
};

TEST(AddPrinterPresenterTest, TypedAddressesResolveOrAreRefused)
{
    struct Case {
        const char* text;
        bool resolves;
        const char* dotted;
    };
    const Case cases[] = {
        {"", false, ""},          {"   ", false, ""},     {"999.1.1.1", false, ""},
        {"1.2.3", false, ""},     {"127.0.0.5", true, "127.0.0.5"}, {"localhost", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        std::string dotted;
        EXPECT_EQ(AddPrinterPresenter::ResolveAddress(c.text, dotted), c.resolves) << c.text;
        if (c.resolves) {
            EXPECT_EQ(dotted, c.dotted);
        }
    }
}

TEST(AddPrinterPresenterTest, ACheckShowsWhatItFoundAndAllowsAddOnlyForASupportedPrinter)
{
    FakeAddView view;
    std::vector<std::string> asked;
    Printer::InfoPtr answer;
    // Both network steps are replaced by lambdas. The probe captures answer by reference, so
    // assigning it before a Check decides what that Check finds, and null stands for no reply. The
    // expectations follow Check directly, so its results must be in place when it returns.
    AddPrinterPresenter presenter(
        view,
        [](const std::string& text, std::string& dotted) {
            if (text == "bad name")
                return false;
            dotted = "127.0.0.3";
            return true;
        },
        [&](const std::string& text) {
            asked.push_back(text);
            return answer;
        });

    answer = Entry("Press", "IP_SN:3", "KT40", Printer::kEthernet);
    presenter.Check("press.local");
    EXPECT_EQ(presenter.GetPrinter(), answer);
    EXPECT_EQ(view.name, "Press hw");
    EXPECT_EQ(view.address, "127.0.0.3");   // the resolved address, not the text
    EXPECT_EQ(view.type, "KT40");
    EXPECT_TRUE(view.add);
    EXPECT_TRUE(view.check);
    EXPECT_FALSE(view.busy);

    // A failing check after a successful one: labels empty, no "&Add".
    answer.reset();
    presenter.Check("127.0.0.3");
    EXPECT_FALSE(presenter.GetPrinter());
    // Joining the three texts checks at once that none of the labels kept a value from the earlier
    // success.
    EXPECT_EQ(view.name + view.address + view.type, "");
    EXPECT_FALSE(view.add);
    EXPECT_EQ(view.errors, (std::vector<std::string>{"Could not connect to printer at that address"}));

    // A model outside the table: shown, not addable, no message.
    view.errors.clear();
    answer = Entry("Odd", "IP_SN:4", "Mystery 9", Printer::kEthernet);
    presenter.Check("127.0.0.4");
    EXPECT_EQ(view.type, "Mystery 9");
    // Entry marks "Mystery 9" as unsupported, and that flag is what keeps the button off even
    // though the probe succeeded.
    EXPECT_FALSE(view.add);
    EXPECT_TRUE(view.errors.empty());

    // A text that does not resolve: nothing is probed.
    asked.clear();
    presenter.Check("bad name");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(view.errors, (std::vector<std::string>{"\"bad name\" is not a valid hostname or IP address"}));
    // The printer found by the previous check must be dropped too, or a later add could take one
    // that does not belong to the typed text.
    EXPECT_FALSE(presenter.GetPrinter());
    EXPECT_TRUE(view.check);
}

} // namespace printer_config_presenter_test
