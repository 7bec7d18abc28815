// The printer management and add-printer dialogs on the X server, over the
// real printer list: searches on loopback only, fake network printers on
// 127.0.0.x (one fake answering for every address), a fake USB printer
// that reports no model, a saved network printer that is not found. Input
// through wxUIActionSimulator; screenshots under artefacts/gui.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "config/inkset.h"
#include "fake_printer.h"
#include "fake_usb.h"
#include "gui/configdialogs/add_printer_dlg.h"
#include "gui/configdialogs/inkset_grid_cell.h"
#include "gui/configdialogs/inkset_page_presenter.h"
#include "gui/configdialogs/inkset_services.h"
#include "gui/configdialogs/printer_configuration.h"
#include "gui_test_support.h"
#include "pipeline/feedwell_store.h"
#include "printercomm/linkwell.h"
#include "printers/backend_registry.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"
#include "widgets/printer_choice.h"
#include "window_driver.h"

namespace printer_dialogs_test {

using namespace Velbrook;
using Presenter = PrinterConfigPresenter;

// Answers the USB search and the status query, reporting no model.
FakeUsb::Printer::Answer BareUsbPrinter()
{
    // The reply has the shape name, tab, model, tab, serial. With nothing between the two tabs the
    // model is empty, which is why the tests find "Bare" with a blank type cell. Queries other
    // than the two handled here return false, so they go unanswered.
    return [](const std::string& query, std::string& reply) {
        if (query == "stellan search")
            reply = "Bare\t\tS1";
        else if (query == "get status")
            reply = "<s>ok</s>";
        else
            return false;
        return true;
    };
}

// Much of what these tests touch is shared by the whole process: the Linkwell settings, the
// printer list, the Feedwell folder map and the registered ink sets. SetUp builds a known state in
// all of them and TearDown takes it apart again, so a test that adds to one of them must make sure
// TearDown covers the addition.
class PrinterDialogs : public ::testing::Test {
public:
    // The order matters: the settings must point at the fakes before the searches at the end run,
    // and the supported types must be filled after ResetList, which empties them.
    void SetUp() override
    {
        if (!GuiTest::StartToolkit())
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";
        // Kept so that TearDown can put back the settings the process had before; the changes
        // below go to a copy.
        m_saved = GetLinkwellSettings();
        LinkwellSettings settings = m_saved;
        settings.loopbackSearchOnly = true;
        settings.discoveryWaitMs = 2000;
        settings.tcpDefaultTimeoutMs = 200;
        settings.sysfsRoot = m_usb.sys;
        settings.devRoot = m_usb.dev;
        settings.usbDefaultTimeoutMs = 1000;
        settings.usbClearTimeoutMs = 20;
        // Keeps addresses known to the host machine out of the searches, so the results depend on
        // the fakes alone.
        settings.arpTablePath = "/nonexistent/arp";
        // The fake's own port is used for every address, since one listener stands behind the
        // whole 127.0.0.x range.
        settings.port = m_net.Port();
        SetLinkwellSettings(settings);
        m_net.SetSearchReplies({{"Local:1\tKT40", "127.0.0.1"},
                                {"Press:5\tKT40e", "127.0.0.5"},
                                {"Odd:6\tMystery 9", "127.0.0.6"}});
        // The tree has to contain the device first, because the fake printer answers on the device
        // path that AddPrinter returns.
        const std::string lp0 = m_usb.AddPrinter(0, "1-1", "3a5c", "7400", "AAA");
        m_usbPrinter = std::make_unique<FakeUsb::Printer>(lp0, BareUsbPrinter());

        ResetHotFolderStore();
        ResetList();
        UseSupportedTypes();
        {
            // The saved map is changed directly here, so the list lock is held exclusively. The
            // braces release it before the calls that follow.
            std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
            Printer::InfoBase gone("Gone", "IP_SN:9", "KT40", Printer::kEthernet, -1);
            gone.SetConnection(Printer::kEthernet, "127.0.0.9");
            gone.SetNickName("Gone");
            gone.SetSupported(true);
            Printer::Info::Saver::Get().Saved()["IP_SN:9"] = gone;
        }
        Printer::Info::SetModels(BuiltInModels());
        Printer::Info::AddFilePrinter("KT40 file", "KT40e/Zu 7600 File", "KT40", 1);
        Printer::InstallPrinterList();
        // One search of USB and network printers before the dialogs open.
        Printer::Info::GetList(0);
        // The argument chooses the search: in these tests 2 goes with USB printers and 4 with
        // every printer, while lookups such as Shared pass 0.
        Printer::Info::GetList(4);
    }
    void TearDown() override
    {
        // Destroy on a top-level window defers the deletion to the event loop. Pumping here lets
        // closed dialogs go while the list and settings they may use are still in place.
        GuiTest::Pump(100);
        // The runner that a test installs may capture that test's local variables by reference,
        // and those are gone by now, so it must not outlive the test.
        PrinterConfiguration::SetAddPrinterRunner(nullptr);
        ResetHotFolderStore();
        ResetList();
        m_usbPrinter.reset();
        SetLinkwellSettings(m_saved);
        // Registered ink sets would otherwise be offered in the next test. The extra pointer keeps
        // the object alive after the member is reset, so that it can still be passed to
        // Unregister. An ink set that a test has already deleted through the ink-set page comes
        // through here as well.
        for (Printer::InkSetPtr& inkSet : m_inkSets) {
            IndexedClassPtr object = inkSet;
            inkSet.reset();
            IndexedClassBase::Unregister(object, Printer::InkSet::TypeKey());
        }
    }
    // Every type of the built-in models (a ResetList forgets them).
    static void UseSupportedTypes()
    {
        // Replaces the whole set rather than adding to it, under the same exclusive lock as other
        // direct changes to the saver. Hardware names shared by several models collapse into one
        // entry.
        std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
        std::set<std::string> types;
        for (const auto& model : BuiltInModels())
            for (const std::string& name : model.second.GetHardwareNames())
                types.insert(name);
        Printer::Info::Saver::Get().SupportedTypes() = types;
    }
    // The list saved into `folder`'s store, forgotten and loaded again from
    // it, as at a restart of the program.
    static void ReloadList(const std::string& folder)
    {
        // SaveList takes no folder, so the caller must have opened the list on `folder`
        // beforehand. The supported types and the file printer are put back by hand before
        // OpenList, as SetUp does, because the reset drops them. A failed ASSERT here leaves this
        // helper, not the calling test.
        ASSERT_TRUE(Printer::Info::SaveList());
        ResetList();
        UseSupportedTypes();
        Printer::Info::AddFilePrinter("KT40 file", "KT40e/Zu 7600 File", "KT40", 1);
        ASSERT_TRUE(Printer::Info::OpenList(wxString::FromUTF8(folder.c_str()).ToStdWstring()));
    }
    // The key of the USB printer is looked up by connection type instead of being written into the
    // tests. SetUp adds one USB printer, so the first match is the right one; an empty string
    // means that none was listed.
    static std::string UsbKey()
    {
        for (const auto& item : Printer::Info::GetList(0))
            if (item.second->GetConnectionTypeValue() == Printer::USB)
                return item.first;
        return std::string();
    }
    static void ResetList()
    {
        // The list is closed and the enumerator reset before the lock is taken; the lock covers
        // just the saver's own reset.
        Printer::Info::CloseList();
        Zentro::PrinterEnumerator::Reset();
        std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
        Printer::Info::Saver::Get().Reset();
    }

    static bool Wait(const std::function<bool()>& done)
    {
        // Polls for up to 30 seconds and pumps events in between, since the windows can't update
        // while the test blocks the main thread.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            GuiTest::Pump(20);
        // Asked once more, so a condition met during the last pump still counts. This means `done`
        // runs at least twice on success and must have no side effects.
        return done();
    }
    static Printer::InfoPtr Shared(const std::string& id)
    {
        // Fetches the list anew on each call, so the result shows the current shared state and not
        // what a dialog holds. A missing key gives null, which the tests use to check that a
        // printer was removed.
        const auto list = Printer::Info::GetList(0);
        auto it = list.find(id);
        return it == list.end() ? nullptr : it->second;
    }
    // A dialog shown (not modal), its first fill done.
    PrinterConfiguration* Open()
    {
        // Shown without a modal loop, so control returns to the test, which then drives the dialog
        // itself. The caller must Destroy it and pump afterwards.
        auto* dialog = new PrinterConfiguration(nullptr, ID_PRINTER_CONFIGURATION, "Printer Configuration");
        dialog->TransferDataToWindow();
        dialog->Show();
        GuiTest::Pump(200);
        return dialog;
    }
    static int RowOf(wxGrid* grid, const std::string& name)
    {
        // Matches the text now in the name column, so a renamed row is found under its new name
        // only. With equal names the first row wins, and -1 means no row.
        for (int row = 0; row < grid->GetNumberRows(); ++row)
            if (grid->GetCellValue(row, Presenter::kName).utf8_string() == name)
                return row;
        return -1;
    }
    static std::string Cell(wxGrid* grid, const std::string& name, int col)
    {
        const int row = RowOf(grid, name);
        // The placeholder keeps row -1 from reaching the grid and makes a failed comparison say
        // what went wrong.
        return row < 0 ? std::string("(no row)") : grid->GetCellValue(row, col).utf8_string();
    }
    // Clicks the middle of a cell.
    static void ClickCell(wxGrid* grid, int row, int col)
    {
        // Scrolling comes first, because the screen position worked out below would be wrong if
        // the grid moved afterwards.
        grid->MakeCellVisible(row, col);
        GuiTest::Pump(50);
        const wxRect rect = grid->CellToRect(row, col);
        int x = 0, y = 0;
        // CellToRect gives positions in the unscrolled grid. A cell at x 100 with width 60 has its
        // middle at 130; with the grid scrolled by 40 pixels, that middle lies at 90 in the
        // window.
        grid->CalcScrolledPosition(rect.x + rect.width / 2, rect.y + rect.height / 2, &x, &y);
        // Converted through the inner grid window and not the wxGrid itself, whose client area
        // also holds the row and column labels and would shift the click.
        const wxPoint screen = grid->GetGridWindow()->ClientToScreen(wxPoint(x, y));
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
        GuiTest::Pump(50);
        sim.MouseClick();
        GuiTest::Pump(100);
    }
    static void Click(wxWindow* button)
    {
        wxUIActionSimulator sim;
        // Aims five pixels inside the top left corner: a button at (300, 200) is clicked at (305,
        // 205). It is a real mouse click, so the button must be visible and not covered by another
        // window.
        sim.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(5, 5));
        GuiTest::Pump(50);
        sim.MouseClick();
        GuiTest::Pump(100);
    }
    static std::vector<std::string> Items(wxChoice* choice)
    {
        // Keeps the order shown in the control, so comparing the result with a vector checks the
        // sorting too.
        std::vector<std::string> items;
        for (unsigned i = 0; i < choice->GetCount(); ++i)
            items.push_back(choice->GetString(i).utf8_string());
        return items;
    }
    Printer::InkSetPtr AddInkSet(const std::string& name, const std::string& model)
    {
        auto inkSet = std::make_shared<Printer::InkSet>();
        inkSet->SetName(name);
        inkSet->SetModel(model);
        // EXPECT and not ASSERT, because the fatal form can't be used in a function that returns a
        // value.
        EXPECT_TRUE(Printer::InkSet::RegisterObject(inkSet));
        m_inkSets.push_back(inkSet);
        return inkSet;
    }

    // The settings from before the test, restored by TearDown.
    LinkwellSettings m_saved;
    FakeUsb::Tree m_usb;
    FakeNet::FakePrinter m_net{"0.0.0.0"};
    // Created in SetUp, once the device path is known, and stopped explicitly in TearDown before
    // the settings are restored.
    std::unique_ptr<FakeUsb::Printer> m_usbPrinter;
    // The ink sets that AddInkSet registered, held so that TearDown can unregister them.
    std::vector<Printer::InkSetPtr> m_inkSets;
};

TEST_F(PrinterDialogs, ListsEveryConnectionAndADisabledPrinterLeavesThePrinterChoiceAfterOk)
{
    ASSERT_TRUE(Shared("IP_SN:5"));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Print settings", wxPoint(700, 50), wxSize(300, 100));
    auto* choice = new ZentroPrinterChoice(frame, wxID_ANY);
    frame->Show();
    // The choice must offer "Press" first. Without this wait, the check at the end that it has
    // disappeared could pass on a list that was never filled.
    ASSERT_TRUE(Wait([&] {
        const auto items = Items(choice);
        return std::find(items.begin(), items.end(), "Press") != items.end();
    }));

    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    EXPECT_EQ(dialog->GetId(), ID_PRINTER_CONFIGURATION);
    EXPECT_EQ(grid->GetNumberCols(), 9);
    // The instance column is among the nine but has no width, so the operator doesn't see it.
    EXPECT_EQ(grid->GetColSize(Presenter::kInstance), 0);
    // Network and USB printers by nickname, then the file printer; the
    // unsupported printer is not listed.
    EXPECT_EQ(RowOf(grid, "Odd"), -1);
    EXPECT_EQ(Cell(grid, "Press", Presenter::kConnection), "Ethernet");
    EXPECT_EQ(Cell(grid, "Press", Presenter::kAddress), "127.0.0.5");
    EXPECT_EQ(Cell(grid, "Press", Presenter::kType), "KT40e");
    // (The fake device answers no status request: it is not found.)
    EXPECT_NE(Cell(grid, "Bare", Presenter::kConnection).find("USB"), std::string::npos);
    EXPECT_EQ(Cell(grid, "Bare", Presenter::kType), "");
    EXPECT_FALSE(grid->IsReadOnly(RowOf(grid, "Bare"), Presenter::kType)) << "a USB type may be chosen";
    EXPECT_TRUE(grid->IsReadOnly(RowOf(grid, "Press"), Presenter::kType));
    EXPECT_EQ(Cell(grid, "Gone", Presenter::kConnection), "*not found* (Ethernet)");
    EXPECT_EQ(Cell(grid, "KT40e/Zu 7600 File", Presenter::kConnection), "File");
    // Being the last row is what the read-only check on the name below relies on.
    EXPECT_EQ(RowOf(grid, "KT40e/Zu 7600 File"), grid->GetNumberRows() - 1);
    EXPECT_TRUE(grid->IsReadOnly(grid->GetNumberRows() - 1, Presenter::kName));
    GuiTest::Screenshot("printer_configuration_rows");

    // A click toggles Enabled and neither selects nor moves the cursor.
    const int press = RowOf(grid, "Press");
    // The cursor is parked on another row, so a click that wrongly moved it to "Press" would show
    // up in the comparison below.
    grid->SetGridCursor(RowOf(grid, "Gone"), Presenter::kName);
    const int cursorRow = grid->GetGridCursorRow();
    ClickCell(grid, press, Presenter::kEnabled);
    // An empty string is the unchecked value of a boolean grid cell.
    EXPECT_EQ(grid->GetCellValue(press, Presenter::kEnabled), "");
    EXPECT_FALSE(grid->IsSelection());
    EXPECT_EQ(grid->GetGridCursorRow(), cursorRow);
    GuiTest::Screenshot("printer_configuration_press_disabled");
    // The click changed the grid alone; the shared entry follows when OK is pressed.
    EXPECT_TRUE(Shared("IP_SN:5")->IsEnabled()) << "nothing applied before OK";

    Click(dialog->FindWindow(wxID_OK));
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(Shared("IP_SN:5")->IsEnabled());
    EXPECT_TRUE(Wait([&] {
        const auto items = Items(choice);
        return std::find(items.begin(), items.end(), "Press") == items.end();
    })) << "the printer choice no longer offers it";
    dialog->Destroy();
    frame->Destroy();
    GuiTest::Pump(100);
}

TEST_F(PrinterDialogs, CancelChangesNothing)
{
    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    const int press = RowOf(grid, "Press");
    ASSERT_GE(press, 0);
    ClickCell(grid, press, Presenter::kEnabled);
    // Written straight into the cell, without its editor. Together with the click this leaves two
    // kinds of pending edit, and Cancel must drop both.
    grid->SetCellValue(press, Presenter::kName, "Renamed");
    Click(dialog->FindWindow(wxID_CANCEL));
    dialog->Destroy();
    GuiTest::Pump(100);
    EXPECT_TRUE(Shared("IP_SN:5")->IsEnabled());
    EXPECT_EQ(Shared("IP_SN:5")->GetNickName(), "Press");
}

TEST_F(PrinterDialogs, OkRefusesToDisableAPrinterWhoseSecondFeedwellFolderIsActive)
{
    // Two folders use the same printer, and the inactive one comes first in the map. A check that
    // stopped at the first folder using the printer would find "Caps" inactive and let the change
    // through; the message must name "Shirts".
    QVHFConfig first, second;
    first.Name = L"Caps";
    first.Active = false;
    ASSERT_TRUE(first.SetPrinterByID("IP_SN:5"));
    second.Name = L"Shirts";
    second.Active = true;
    ASSERT_TRUE(second.SetPrinterByID("IP_SN:5"));
    GetHotFolderMap()[1] = first;
    GetHotFolderMap()[2] = second;

    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    ClickCell(grid, RowOf(grid, "Press"), Presenter::kEnabled);
    {
        GuiTest::LogRecorder log;
        Click(dialog->FindWindow(wxID_OK));
        // The whole vector is compared, so a second message or a repeated one fails the test too.
        EXPECT_EQ(log.errors,
                  (std::vector<std::string>{"Can't disable \"Press\" printer since it's used by \"Shirts\" Feedwell"}));
    }
    // A refused OK applies nothing: the dialog stays open for a correction and the shared printer
    // remains enabled.
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_TRUE(Shared("IP_SN:5")->IsEnabled());
    dialog->Destroy();
    GuiTest::Pump(100);
}

TEST_F(PrinterDialogs, AddPrinterByAddressChecksNamesAndAddresses)
{
    auto* dialog = new AddPrinterDlg(nullptr, ID_ADD_PRINTER, "Add Printer");
    dialog->Show();
    GuiTest::Pump(100);
    // Nothing has been checked yet, so there is no printer to add.
    EXPECT_FALSE(dialog->GetAddButton()->IsEnabled());
    // One input with the outcome expected for it: the three labels, whether the printer may be
    // added, and the error logged, where null means none.
    struct Case {
        const char* text;
        const char* name;
        const char* address;
        const char* type;
        bool add;
        const char* error;
    };
    const Case cases[] = {
        {"localhost", "Local", "127.0.0.1", "KT40", true, nullptr},
        {"127.0.0.5", "Press", "127.0.0.5", "KT40e", true, nullptr},
        {"127.0.0.6", "Odd", "127.0.0.6", "Mystery 9", false, nullptr},
        {"127.0.0.7", "", "", "", false, "Could not connect to printer at that address"},
        {"999.1.1.1", "", "", "", false, "\"999.1.1.1\" is not a valid hostname or IP address"},
        {"", "", "", "", false, "\"\" is not a valid hostname or IP address"},
    };
    int shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new recorder for each case, so an error from one address can't be counted against the
        // next.
        GuiTest::LogRecorder log;
        dialog->GetAddressField()->SetValue(wxString::FromUTF8(c.text));
        // Enter in the field acts as "&Check".
        dialog->GetAddressField()->SetFocus();
        GuiTest::Pump(50);
        wxUIActionSimulator().Char(WXK_RETURN);
        ASSERT_TRUE(Wait([&] {
            return !log.errors.empty() || !dialog->GetNameLabel()->GetLabel().empty();
        }));
        GuiTest::Pump(50);
        EXPECT_EQ(dialog->GetNameLabel()->GetLabel().utf8_string(), c.name);
        EXPECT_EQ(dialog->GetAddressLabel()->GetLabel().utf8_string(), c.address);
        EXPECT_EQ(dialog->GetTypeLabel()->GetLabel().utf8_string(), c.type);
        EXPECT_EQ(dialog->GetAddButton()->IsEnabled(), c.add);
        // The check button must be usable again after a failure as well, so that another address
        // can be tried.
        EXPECT_TRUE(dialog->GetCheckButton()->IsEnabled());
        if (c.error) {
            EXPECT_EQ(log.errors, std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(log.errors.empty());
        }
        // The counter advances for accepted printers only, giving add_printer_0 and add_printer_1
        // for the first two cases.
        if (c.add)
            GuiTest::Screenshot("add_printer_" + std::to_string(shot++));
    }
    dialog->Destroy();
    GuiTest::Pump(100);
}

TEST_F(PrinterDialogs, AnAddedPrinterAppearsAndAKnownOneKeepsItsNicknameAndInkSet)
{
    const Printer::InkSetPtr inks = AddInkSet("Shop inks", "KT40");
    // What the add-printer dialog gives when the operator checks `text`
    // and presses "&Add".
    std::string text;
    // Stands in for the step where the dialog would wait for the operator. `text` is captured by
    // reference, so assigning it before a click on the add button decides which address is
    // checked.
    PrinterConfiguration::SetAddPrinterRunner([&text](wxWindow* parent) {
        auto* add = new AddPrinterDlg(parent, ID_ADD_PRINTER, "Add Printer");
        add->GetAddressField()->SetValue(wxString::FromUTF8(text.c_str()));
        wxCommandEvent check(wxEVT_BUTTON, ID_ADD_PRINTER_CHECK);
        add->GetEventHandler()->ProcessEvent(check);
        // Read before the dialog is destroyed. Null tells the caller that no printer was added, as
        // when the check failed.
        const Printer::InfoPtr printer = add->GetAddButton()->IsEnabled() ? add->GetPrinter() : nullptr;
        add->Destroy();
        return printer;
    });

    // The search found the printer at 127.0.0.1 too: it is forgotten first.
    Printer::Info::RemovePrinters({"IP_SN:1"});
    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    ASSERT_EQ(RowOf(grid, "Local"), -1);
    text = "127.0.0.1";
    Click(dialog->FindWindow(wxID_ADD));
    // The row alone isn't enough: the refresh button is enabled again once the list work is over,
    // and the edits below should start from a settled grid.
    ASSERT_TRUE(Wait([&] { return RowOf(grid, "Local") >= 0 && dialog->GetRefreshButton()->IsEnabled(); }));
    EXPECT_EQ(Cell(grid, "Local", Presenter::kAddress), "127.0.0.1");

    // The operator names it and gives it an ink set; OK.
    const int local = RowOf(grid, "Local");
    // The row number is stored before the rename. Afterwards RowOf would no longer find "Local",
    // and the ink set would have no row to go to.
    grid->SetCellValue(local, Presenter::kName, "Back room");
    grid->SetCellValue(local, Presenter::kInkSet, "Shop inks");
    Click(dialog->FindWindow(wxID_OK));
    ASSERT_FALSE(dialog->IsShown());
    dialog->Destroy();
    GuiTest::Pump(100);
    ASSERT_TRUE(Shared("IP_SN:1"));
    EXPECT_EQ(Shared("IP_SN:1")->GetNickName(), "Back room");

    // Added again by its name: the same printer, its choices kept.
    dialog = Open();
    grid = dialog->GetGrid();
    // Another spelling of the same address. The printer answers with number 1 again and so maps to
    // the same key, "IP_SN:1"; the name "Local" that it reports must not replace "Back room".
    text = "localhost";
    Click(dialog->FindWindow(wxID_ADD));
    // No new row name can be awaited here, so the refresh button alone marks the end of the work.
    ASSERT_TRUE(Wait([&] { return dialog->GetRefreshButton()->IsEnabled(); }));
    EXPECT_EQ(Cell(grid, "Back room", Presenter::kInkSet), "Shop inks");
    EXPECT_EQ(Shared("IP_SN:1")->GetNickName(), "Back room");
    EXPECT_EQ(Shared("IP_SN:1")->GetInkSet(), inks);
    dialog->Destroy();
    GuiTest::Pump(100);
}

TEST_F(PrinterDialogs, DeleteDisabledPrintersKeepsFilePrintersAndAppliesAtOk)
{
    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    const std::string file = "KT40e/Zu 7600 File";
    // Both a network printer and the file printer are disabled, so the deletion that follows has
    // to tell them apart.
    ClickCell(grid, RowOf(grid, "Gone"), Presenter::kEnabled);
    ClickCell(grid, RowOf(grid, file), Presenter::kEnabled);
    Click(dialog->FindWindow(ID_PRINTER_DELETE_DISABLED));
    EXPECT_EQ(RowOf(grid, "Gone"), -1);
    EXPECT_GE(RowOf(grid, file), 0);
    // Refreshing is not offered while removals are waiting for OK.
    EXPECT_FALSE(dialog->GetRefreshButton()->IsEnabled());
    GuiTest::Screenshot("printer_configuration_deleted");
    ASSERT_TRUE(Shared("IP_SN:9")) << "nothing removed before OK";
    Click(dialog->FindWindow(wxID_OK));
    EXPECT_FALSE(dialog->IsShown());
    dialog->Destroy();
    GuiTest::Pump(100);
    EXPECT_FALSE(Shared("IP_SN:9"));
    EXPECT_TRUE(Shared("KT40 file"));
}

TEST_F(PrinterDialogs, TheInkSetCellOffersTheInkSetsOfTheRowsModel)
{
    // "Press" is a KT40e, yet it is offered the ink set made for KT40. The one for KT20 is left
    // out, and an ink set with an empty model suits the row too. "Any inks" was added last but is
    // listed first, so the names come sorted.
    AddInkSet("KT40 inks", "KT40");
    AddInkSet("KT20 inks", "KT20");
    AddInkSet("Any inks", "");
    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    const int press = RowOf(grid, "Press");   // a KT40e
    ASSERT_GE(press, 0);
    grid->SetFocus();
    grid->SetGridCursor(press, Presenter::kInkSet);
    // Opens the editor on the cursor cell, so the cursor has to be set first. The choice control
    // inside the editor exists only after this.
    grid->EnableCellEditControl();
    GuiTest::Pump(100);
    // wxGrid hands out a counted reference, which DecRef below gives back. The cast adds no
    // reference of its own, so `inkSets` must not be used after that.
    wxGridCellEditor* editor = grid->GetCellEditor(press, Presenter::kInkSet);
    auto* inkSets = dynamic_cast<InkSetGridCellChoiceEditor*>(editor);
    ASSERT_TRUE(inkSets);
    ASSERT_TRUE(inkSets->GetChoice());
    EXPECT_EQ(Items(inkSets->GetChoice()), (std::vector<std::string>{"Any inks", "KT40 inks"}));
    GuiTest::Screenshot("printer_configuration_inkset_editor");
    editor->DecRef();
    grid->DisableCellEditControl();
    // The column is wide enough for the widest name.
    wxClientDC dc(grid);
    wxGridCellAttr* attr = grid->GetOrCreateCellAttr(press, Presenter::kInkSet);
    InkSetGridCellChoiceRenderer renderer;
    const wxSize best = renderer.GetBestSize(*grid, *attr, dc, press, Presenter::kInkSet);
    attr->DecRef();
    // The text has to be measured in the font of the cells for the comparison with the renderer's
    // size to mean anything.
    dc.SetFont(grid->GetDefaultCellFont());
    EXPECT_GE(best.x, dc.GetTextExtent("KT40 inks").x + 20);
    EXPECT_GE(best.y, 20);
    dialog->Destroy();
    GuiTest::Pump(100);
}

// "Delete disabled printers" does not get past the Feedwell check: a
// printer marked for removal that an active folder uses is refused at OK,
// like a disabled one.
TEST_F(PrinterDialogs, OkRefusesToDeleteAPrinterThatAnActiveFeedwellFolderUses)
{
    QVHFConfig folder;
    folder.Name = L"Shirts";
    folder.Active = true;
    ASSERT_TRUE(folder.SetPrinterByID("IP_SN:5"));
    GetHotFolderMap()[1] = folder;

    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    ClickCell(grid, RowOf(grid, "Press"), Presenter::kEnabled);
    Click(dialog->FindWindow(ID_PRINTER_DELETE_DISABLED));
    // The row leaves the grid at once, although the shared list still has the printer until OK.
    ASSERT_EQ(RowOf(grid, "Press"), -1);
    {
        GuiTest::LogRecorder log;
        Click(dialog->FindWindow(wxID_OK));
        EXPECT_EQ(log.errors,
                  (std::vector<std::string>{"Can't disable \"Press\" printer since it's used by \"Shirts\" Feedwell"}));
    }
    EXPECT_TRUE(dialog->IsShown());
    ASSERT_TRUE(Shared("IP_SN:5"));
    EXPECT_TRUE(Shared("IP_SN:5")->IsEnabled());
    dialog->Destroy();
    GuiTest::Pump(100);
}

// A USB printer that reports no type: the type the operator chose reaches
// the shared list with its model fields, and stays through USB searches,
// searches of every printer, and a reload of the store.
TEST_F(PrinterDialogs, TheTypeChosenForAUsbPrinterStaysInTheSharedList)
{
    const std::string folder = GuiTest::MakeTempDir("printer-dialogs-usb-type");
    // Gives the list a store on disk, which ReloadList later saves to and reads from.
    Printer::Info::OpenList(wxString::FromUTF8(folder.c_str()).ToStdWstring());
    const std::string key = UsbKey();
    ASSERT_FALSE(key.empty());
    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    grid->SetCellValue(RowOf(grid, "Bare"), Presenter::kType, "KT20");
    Click(dialog->FindWindow(wxID_OK));
    ASSERT_FALSE(dialog->IsShown());
    dialog->Destroy();
    GuiTest::Pump(100);

    // Runs the same checks after every step, and the trace text says which step failed. The entry
    // is looked up again each time, because a search or reload may replace it. A fatal failure
    // ends the lambda, not the test.
    auto check = [&key](const char* when) {
        SCOPED_TRACE(when);
        const Printer::InfoPtr entry = Shared(key);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->GetTypeName(), "KT20");
        EXPECT_FALSE(entry->IsTypeFromHardware());
        EXPECT_TRUE(entry->IsSupported());
        EXPECT_FALSE(entry->GetModelKey().empty());
    };
    check("after OK");
    // The printer again answers with an empty model, which must not overwrite the operator's
    // choice.
    Printer::Info::GetList(2);
    check("after a search of USB printers");
    Printer::Info::GetList(4);
    check("after a search of every printer");
    // At this point the type can come from the store alone, as no USB search has run since the
    // list was forgotten.
    ReloadList(folder);
    check("after a reload, before the printer answered");
    Printer::Info::GetList(2);
    check("after a reload and a search");
    dialog = Open();
    grid = dialog->GetGrid();
    EXPECT_EQ(Cell(grid, "Bare", Presenter::kType), "KT20");
    dialog->Destroy();
    GuiTest::Pump(100);
}

// Renaming an ink set ("&Save" of the ink-set page) reaches the printers
// that use it: the printer dialog shows the new name and OK keeps it, also
// through a reload of the store. An ink set deleted since: OK names the
// printer, the edits of the other rows survive an arriving list, and an
// emptied cell is accepted.
TEST_F(PrinterDialogs, APrinterKeepsItsInkSetThroughARenameAndNamesItWhenDeleted)
{
    // The ink-set page with an operator who renames what the editor opens.
    class Page : public InkSetPageView {
    public:
        // The name that RunEditor gives to the ink set it is handed, playing the operator's part.
        std::string rename;
        // The row that the page reports as current and selected. It must be set to a real row
        // before OnEdit or OnDelete is called.
        int row = -1;
        void ShowRows(const std::vector<InkSetRow>&) override {}
        int GetCurrentRow() const override { return row; }
        std::vector<int> GetSelectedRows() const override { return {row}; }
        bool RunEditor(const Printer::InkSetPtr& inkSet, const std::shared_ptr<IndexedClassBase::Instances>&) override
        {
            // The result of SetName doubles as the operator's answer, so a rejected name counts as
            // a cancelled editor.
            return inkSet->SetName(rename);
        }
        bool ConfirmDelete(const std::vector<std::string>&) override { return true; }
        bool ChooseExportFile(std::string&) override { return false; }
        bool ChooseImportFile(std::string&) override { return false; }
        void ShowReadError() override {}
        void LogError(const std::string&) override {}
    };
    const std::string folder = GuiTest::MakeTempDir("printer-dialogs-inkset");
    Printer::Info::OpenList(wxString::FromUTF8(folder.c_str()).ToStdWstring());
    const Printer::InkSetPtr shirts = AddInkSet("Shirts", "KT40");
    {
        PrinterConfiguration* dialog = Open();
        wxGrid* grid = dialog->GetGrid();
        grid->SetCellValue(RowOf(grid, "Press"), Presenter::kInkSet, "Shirts");
        Click(dialog->FindWindow(wxID_OK));
        ASSERT_FALSE(dialog->IsShown());
        dialog->Destroy();
        GuiTest::Pump(100);
    }
    auto services = std::make_shared<InkSetServices>();
    services->printers = [] { return Printer::Info::GetList(0); };
    Page page;
    InkSetPagePresenter inkSets(services, page);
    inkSets.TakeCopy();
    // The row is searched by name, because the order of the rows is up to the presenter.
    for (int row = 0; row < inkSets.RowCount(); ++row)
        if (inkSets.InkSetAtRow(row)->GetName() == "Shirts")
            page.row = row;
    page.rename = "Cotton";
    // This leads to RunEditor on the page, which sets the new name; Save then carries it over to
    // the registered ink set.
    inkSets.OnEdit();
    ASSERT_TRUE(inkSets.Save());
    // The registered object itself was renamed and not replaced, so printers that point to it see
    // the new name.
    ASSERT_EQ(shirts->GetName(), "Cotton");
    EXPECT_EQ(Shared("IP_SN:5")->GetInkSetName(), "Cotton");

    PrinterConfiguration* dialog = Open();
    wxGrid* grid = dialog->GetGrid();
    EXPECT_EQ(Cell(grid, "Press", Presenter::kInkSet), "Cotton");
    {
        GuiTest::LogRecorder log;
        Click(dialog->FindWindow(wxID_OK));
        EXPECT_TRUE(log.errors.empty());
    }
    ASSERT_FALSE(dialog->IsShown());
    dialog->Destroy();
    GuiTest::Pump(100);
    // Compared by pointer: the printer must refer to the same ink set and not merely to one with
    // an equal name.
    EXPECT_EQ(Shared("IP_SN:5")->GetInkSet(), shirts);
    ReloadList(folder);
    EXPECT_EQ(Shared("IP_SN:5")->GetInkSetName(), "Cotton");
    EXPECT_EQ(Shared("IP_SN:5")->GetInkSet(), shirts);

    // Deleted ("&Save" of the page unregisters it).
    inkSets.TakeCopy();
    for (int row = 0; row < inkSets.RowCount(); ++row)
        if (inkSets.InkSetAtRow(row)->GetName() == "Cotton")
            page.row = row;
    inkSets.OnDelete();
    ASSERT_TRUE(inkSets.Save());
    Printer::InkSetPtr found;
    // From here on the printer holds the name of an ink set that can no longer be looked up.
    ASSERT_FALSE(Printer::InkSet::FindByName("Cotton", found));
    Printer::Info::GetList(4);   // the printers found again
    dialog = Open();
    grid = dialog->GetGrid();
    EXPECT_EQ(Cell(grid, "Press", Presenter::kInkSet), "Cotton");
    // A pending edit on a different row, used below to show that neither the refused OK nor the
    // new list loses it.
    grid->SetCellValue(RowOf(grid, "Local"), Presenter::kName, "Front room");
    {
        GuiTest::LogRecorder log;
        Click(dialog->FindWindow(wxID_OK));
        EXPECT_EQ(log.errors, (std::vector<std::string>{
                                  "The ink set \"Cotton\" of printer \"Press\" no longer exists: choose another one"}));
    }
    EXPECT_TRUE(dialog->IsShown());
    // A list arriving meanwhile keeps the other row's edit.
    const std::uint64_t passes = Printer::Info::Getter::PassesDone();
    Click(dialog->GetRefreshButton());
    // The count of passes was read before the click. The button might still look enabled at the
    // first poll, so a higher count is needed to prove that a new pass has finished.
    ASSERT_TRUE(Wait([&] { return Printer::Info::Getter::PassesDone() > passes && dialog->GetRefreshButton()->IsEnabled(); }));
    // Position 0 means that the text starts with "Ethernet", so the printer was found. Had the
    // rename been lost, Cell would return "(no row)" and the check would fail.
    EXPECT_EQ(Cell(grid, "Front room", Presenter::kConnection).find("Ethernet"), 0u);
    // With the cell emptied there is no missing ink set left to complain about, so OK now goes
    // through and applies the rename of the other row too.
    grid->SetCellValue(RowOf(grid, "Press"), Presenter::kInkSet, "");
    Click(dialog->FindWindow(wxID_OK));
    EXPECT_FALSE(dialog->IsShown());
    dialog->Destroy();
    GuiTest::Pump(100);
    EXPECT_FALSE(Shared("IP_SN:5")->GetInkSet());
    EXPECT_EQ(Shared("IP_SN:1")->GetNickName(), "Front room");
}

// The real program: "Manage &printers..." from the "&View" menu, reached by
// its mnemonics as an operator's keyboard would.
TEST(PrinterDialogsProgram, TheProgramOpensTheDialogFromItsMenu)
{
    // No fixture here: the program runs as its own process, with its own list and settings, so the
    // fakes above play no part.
    REQUIRE_GUI_DISPLAY();
    GuiTest::Program program("printer-dialogs-program");
    GuiTest::Process p = GuiTest::Start(program, {TINTORA_PATH}, "printers");
    // Stops the process if a failed ASSERT ends the test early, so that no program is left on the
    // display.
    GuiTest::StopsAtEnd ender{p};
    ASSERT_TRUE(GuiTest::WaitForWindow("Tintora", 60)) << GuiTest::ReadFile(p.stderrPath);
    const std::string title = "Printer Configuration";
    ASSERT_TRUE(GuiTest::OpenFromMenu(p, "alt+v", "p", title, 120)) << GuiTest::ReadFile(p.stderrPath);
    // A pause of half a second, so the dialog can finish drawing before the picture is taken.
    GuiTest::Capture({"xdotool", "sleep", "0.5"}, 30);
    // The anchors make the pattern match this title exactly and not a window that merely contains
    // it.
    GuiTest::WindowShot("printer_configuration_in_program", "^" + title + "$");
    EXPECT_TRUE(GuiTest::PressKeyIn(title, "Escape", 60)) << "the dialog closes";
    EXPECT_TRUE(GuiTest::PressKeyIn("Tintora", "ctrl+q", 60));
    // Exit code 0 shows that the program ended normally after the dialog was used; otherwise its
    // error output is printed.
    EXPECT_EQ(0, GuiTest::Wait(p, 60)) << GuiTest::ReadFile(p.stderrPath);
}

} // namespace printer_dialogs_test
