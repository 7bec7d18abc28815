// The Feedwell folder editor and list without windows: every refusal of
// the editor with its message and the control to focus, the destination by
// instance number, and the list's new, edit, delete and tick over the real
// store, save files and queue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "gui/feedwell/folder_editor_presenter.h"
#include "gui/feedwell/hot_folders_presenter.h"
#include "gui_test_support.h"
#include "jobs/queue_manager.h"
#include "jobsettings/design_settings.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"
#include "printers/printer_info.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_presenters_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

// A printer directory over a plain map that a test fills by hand. Each GetSnapshot call builds a
// new map holding the same printer pointers, so a printer added later is missing from a snapshot
// already taken, which is the state an editor works with.
class EntriesList : public PrinterDirectory {
public:
    Snapshot GetSnapshot() const override
    {
        Snapshot s;
        for (const auto& e : entries)
            s[e.first] = e.second;
        return s;
    }
    Printer::Info::Map entries;
};

class FeedwellFixture : public ::testing::Test {
public:
    // The order matters: the store is reset before its base folders are set, and the list is
    // filled before it is installed and copied. Tests add their own folders on top of this state,
    // and GoodForm works only once the folders and the template below exist.
    void SetUp() override
    {
        dir = fs::path(GuiTest::MakeTempDir("feedwell-presenters"));
        ResetHotFolderStore();
        SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
        list = std::make_shared<EntriesList>();
        Add("USB_SN:1", "Front", "Press", Printer::USB);
        Add("IP_SN:2", "Back", "Press", Printer::kEthernet);   // the same nickname
        Add("KT40 file", "KT40 file", "KT40 file", Printer::File);
        Add("IP_SN:3", "Off", "Off", Printer::kEthernet)->SetEnabled(false);
        PrinterDirectory::Install(list);
        // Copied after the four Add calls, so it holds those printers, the disabled one included.
        // The presenters get this copy and not the installed directory, so a printer that a test
        // adds later has to be put into it as well.
        snapshot = std::make_shared<Printer::Info::Map>(list->entries);
        // GoodForm names "in", "done" and "failed", and the refusal cases clash with "caps". Names
        // such as "none" and "nothing" are used by tests as folders that are missing, so they must
        // not be added here.
        for (const char* sub : {"in", "done", "failed", "out", "caps"})
            fs::create_directories(dir / sub);
        templ = Template("shirt.qvt", "KT40");
    }
    // The queue is emptied before the store is reset, because the ids to remove are read from the
    // store's map; after a reset they would be lost and the queue would carry the folders into the
    // next test. The prototype factory and the printer directory are global too, so they are
    // cleared for the same reason.
    void TearDown() override
    {
        for (const auto& entry : GetHotFolderMap())
            Queue::GetManager().RemoveHotFolder(entry.first);
        ResetHotFolderStore();
        SetHotFolderPrototypeFactory(nullptr);
        PrinterDirectory::Install(nullptr);
    }
    // Enters a supported and enabled printer of model KT40 under `id`, replacing an entry that has
    // the same id. The returned pointer is the one kept in the list, so SetUp can disable
    // "IP_SN:3" after adding it.
    Printer::InfoPtr Add(const std::string& id, const std::string& name, const std::string& nick, int32_t connection)
    {
        auto entry = std::make_shared<Printer::Info>(Printer::InfoBase(name, id, "KT40", connection, -1));
        entry->SetNickName(nick);
        entry->SetSupported(true);
        entry->SetEnabled(true);
        list->entries[id] = entry;
        return entry;
    }
    // The number by which a form names its destination. The absolute value keeps it apart from -1,
    // which a form uses for no printer. at() throws on an unknown id, so a mistyped id fails the
    // test and does not add an empty entry.
    int32_t Instance(const std::string& id) const { return std::abs(list->entries.at(id)->GetInstance()); }
    // Saves a design for `model` as XML under the test's folder and returns its path. The model
    // has to equal the printer's for a form to pass, so SetUp asks for "KT40" and the mismatch
    // case for "Z7400". A failed save is recorded with EXPECT, as ASSERT cannot be used in a
    // function that returns a value.
    fs::path Template(const std::string& name, const std::string& model)
    {
        DesignSettings design;
        design.JobSettings.BaseModel = model;
        design.JobSettings.OutputSize = Dimension(2, 1, Quantity::QUnit(Quantity::Inch));
        const fs::path path = dir / name;
        EXPECT_TRUE(design.Save(SerializationHelper::WidePath(path.string()), SerializationHelper::kXmlArchive));
        return path;
    }
    // A form that passes every check.
    FolderForm GoodForm()
    {
        FolderForm form;
        form.name = "Shirts";
        form.inputFolder = (dir / "in").string();
        form.successFolder = (dir / "done").string();
        form.errorFolder = (dir / "failed").string();
        // The handling is a number in the form: 1 becomes MoveInput in the record and 0 becomes
        // DeleteInput. With 1 the error folder is checked, with 0 it is merely stored.
        form.successHandling = 1;
        form.errorHandling = 1;
        form.templateFile = templ.string();
        form.positioning = QVHFConfig::FitTop;
        // The template was saved for KT40, the model of each printer that Add makes, so another
        // destination from the list still matches it.
        form.destination = Instance("USB_SN:1");
        return form;
    }
    // A folder in the store (registered with the queue) watching `input`.
    std::uint32_t Stored(const std::wstring& name, const fs::path& input)
    {
        QVHFConfig record;
        record.Name = name;
        // The separator is added by hand because the editor stores an input folder in that form,
        // and this record does not pass through the editor.
        record.Root = input.string() + "/";
        record.Active = false;
        std::uint32_t id = 0;
        // The queue comes first because it hands out the id under which the record then goes into
        // the store's map. No save file is written, so a folder made this way does not survive a
        // load from disk.
        EXPECT_TRUE(Queue::GetManager().AddHotFolder(id, record, GetHotFolderPrototypeJob()));
        GetHotFolderMap()[id] = record;
        return id;
    }

    fs::path dir;
    fs::path templ;
    std::shared_ptr<EntriesList> list;
    std::shared_ptr<Printer::Info::Map> snapshot;
};

// One way to spoil a good form, and the refusal expected for it. The change is a function taking
// the fixture because the table of cases is built before any fixture exists: paths under `dir` are
// known only when the test runs.
struct RefusalCase {
    const char* label;
    std::function<void(FeedwellFixture&, FolderForm&)> change;
    std::string message;   // "" : any message
    FolderControl focus;
};

// Each case is a test of its own with its own SetUp, so a link or folder that one case creates is
// not there for the next.
class EditorRefusals : public FeedwellFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Builds names such as "0_NoName" for the first case. The index keeps names apart even if two
// labels were equal; a label may hold only letters, digits and underscores, as the test library
// demands of names.
std::string RefusalCaseName(const ::testing::TestParamInfo<RefusalCase>& info)
{
    return std::to_string(info.index) + "_" + info.param.label;
}

} // namespace

TEST_P(EditorRefusals, OneMessageAndTheControlToFocus)
{
    const RefusalCase& c = GetParam();
    // Gives the name and input checks something to clash with. It is in place for the other cases
    // too, which must therefore not use "Caps" or its input folder by accident.
    Stored(L"Caps", dir / "caps");
    FolderForm form = GoodForm();
    c.change(*this, form);
    // A null original means a new folder, so no stored folder is excused from the name and input
    // comparisons.
    FolderEditorPresenter presenter(QVHFConfig(), nullptr, snapshot);
    presenter.SetProgramFolder((dir / "program").string());
    int asked = 0;
    FolderEditorPresenter::Refusal refusal;
    // The question whether to create a missing folder is answered with no, which turns a missing
    // folder into a refusal. With yes the folder would be created, as
    // AMissingFolderIsCreatedWhenTheOperatorAgrees shows.
    EXPECT_FALSE(presenter.Store(form, [&asked](const std::string&, const std::string&) {
        ++asked;
        return false;
    }, refusal));
    if (!c.message.empty()) {
        EXPECT_EQ(refusal.message, c.message);
    }
    EXPECT_FALSE(refusal.message.empty());
    EXPECT_EQ(static_cast<int>(refusal.focus), static_cast<int>(c.focus));
    // The positioning is stored also after a refusal.
    EXPECT_EQ(presenter.GetRecord().GetPositioning(), QVHFConfig::FitTop);
}

// Each case changes one field of a form that otherwise passes, so the refusal has one cause. The
// test names carry the position in this list: a case inserted in the middle renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorRefusals,
    ::testing::Values(
        RefusalCase{"NoName", [](FeedwellFixture&, FolderForm& f) { f.name.clear(); },
                    "The Feedwell Folder must have a name", FolderControl::Name},
        RefusalCase{"NameTaken", [](FeedwellFixture&, FolderForm& f) { f.name = "Caps"; },
                    "There is already a Feedwell Folder with that name", FolderControl::Name},
        RefusalCase{"NoInput", [](FeedwellFixture&, FolderForm& f) { f.inputFolder.clear(); },
                    "The Feedwell Folder must have an input directory.", FolderControl::Input},
        RefusalCase{"MissingInputNotCreated",
                    [](FeedwellFixture& t, FolderForm& f) { f.inputFolder = (t.dir / "nothing").string(); },
                    "The Feedwell Folder input directory must exist.", FolderControl::Input},
        RefusalCase{"NoPrinterRefusedAtTheInput", [](FeedwellFixture&, FolderForm& f) { f.destination = -1; },
                    "", FolderControl::Input},
        RefusalCase{"PrinterNotInTheSnapshot", [](FeedwellFixture&, FolderForm& f) { f.destination = 999999; },
                    "", FolderControl::Input},
        RefusalCase{"ProgramFolder",
                    [](FeedwellFixture& t, FolderForm& f) {
                        // The folder is created so that the refusal cannot come from a missing
                        // input folder.
                        fs::create_directories(t.dir / "program");
                        f.inputFolder = (t.dir / "program").string();
                    },
                    "You can't use the application directory for input.", FolderControl::Input},
        RefusalCase{"ProtectedHome", [](FeedwellFixture&, FolderForm& f) { f.inputFolder = std::getenv("HOME"); },
                    "", FolderControl::Input},
        RefusalCase{"SameInputAsAnother",
                    [](FeedwellFixture& t, FolderForm& f) { f.inputFolder = (t.dir / "caps").string(); },
                    "The \"Caps\" Feedwell Folder uses the same input directory.", FolderControl::Input},
        RefusalCase{"SameInputThroughALink",
                    [](FeedwellFixture& t, FolderForm& f) {
                        // The path text differs from that of "Caps" while the folder is the same,
                        // so a comparison of strings would let this through. The dot-dot case
                        // below does the same without a link.
                        fs::create_directory_symlink(t.dir / "caps", t.dir / "link");
                        f.inputFolder = (t.dir / "link").string();
                    },
                    "The \"Caps\" Feedwell Folder uses the same input directory.", FolderControl::Input},
        RefusalCase{"SameInputThroughDotDot",
                    [](FeedwellFixture& t, FolderForm& f) { f.inputFolder = (t.dir / "in" / ".." / "caps").string(); },
                    "The \"Caps\" Feedwell Folder uses the same input directory.", FolderControl::Input},
        RefusalCase{"MissingSuccessFolder",
                    [](FeedwellFixture& t, FolderForm& f) { f.successFolder = (t.dir / "none").string(); },
                    "The Feedwell Folder success directory must exist.", FolderControl::Success},
        RefusalCase{"SuccessIsTheInput",
                    [](FeedwellFixture& t, FolderForm& f) { f.successFolder = (t.dir / "in").string(); },
                    "The Feedwell Folder success directory must not be the same as the input directory.",
                    FolderControl::Success},
        RefusalCase{"MissingErrorFolder",
                    [](FeedwellFixture& t, FolderForm& f) { f.errorFolder = (t.dir / "none").string(); },
                    "The Feedwell Folder error directory must exist.", FolderControl::Error},
        RefusalCase{"NoTemplate", [](FeedwellFixture&, FolderForm& f) { f.templateFile.clear(); },
                    "No template specified", FolderControl::Template},
        RefusalCase{"UnreadableTemplate",
                    [](FeedwellFixture& t, FolderForm& f) {
                        // The file exists but holds no design, so the refusal comes from reading
                        // it and not from an empty or missing path.
                        GuiTest::WriteFile((t.dir / "junk.qvt").string(), "junk");
                        f.templateFile = (t.dir / "junk.qvt").string();
                    },
                    "", FolderControl::Template},
        RefusalCase{"TemplateOfAnotherModel",
                    [](FeedwellFixture& t, FolderForm& f) { f.templateFile = t.Template("z.qvt", "Z7400").string(); },
                    "Template doesn't match printer type", FolderControl::Template}),
    RefusalCaseName);

TEST_F(FeedwellFixture, AGoodFormFillsTheRecord)
{
    FolderForm form = GoodForm();
    form.errorHandling = 0;                       // delete: its folder is stored, not checked
    form.errorFolder = (dir / "none").string();
    form.outputFolder = (dir / "out").string();   // a non-file printer: stored, not checked
    FolderEditorPresenter presenter(QVHFConfig(), nullptr, snapshot);
    FolderEditorPresenter::Refusal refusal;
    // An empty ask function will do, since each folder that is checked here already exists and
    // there is nothing to ask.
    ASSERT_TRUE(presenter.Store(form, QVHFConfig::AskFunction(), refusal)) << refusal.message;
    const QVHFConfig& r = presenter.GetRecord();
    EXPECT_TRUE(r.Name == L"Shirts");
    // The input folder ends in a separator (the result folders' objects keep
    // their paths without one).
    EXPECT_EQ(r.Root.string(), (dir / "in").string() + "/");
    EXPECT_EQ(r.Paths.at(Queue::HFConfig::Done).GetPath().string(), (dir / "done").string());
    // This folder does not exist, yet the form was accepted with it: with DeleteInput the path is
    // kept in the record without being required.
    EXPECT_EQ(r.Paths.at(Queue::HFConfig::Failure).GetPath().string(), (dir / "none").string());
    EXPECT_EQ(r.Paths.at(Queue::HFConfig::Output).GetPath().string(), (dir / "out").string());
    EXPECT_EQ(r.Handling.at(Queue::HFConfig::Done), Queue::HFConfig::MoveInput);
    EXPECT_EQ(r.Handling.at(Queue::HFConfig::Failure), Queue::HFConfig::DeleteInput);
    EXPECT_EQ(r.Template.GetPath(), templ);
    EXPECT_EQ(r.GetPositioning(), QVHFConfig::FitTop);
    EXPECT_EQ(r.PrinterID, "USB_SN:1");

    // Shown again: folders without the separator.
    FolderEditorPresenter again(r, nullptr, snapshot);
    // The way back from record to form. The separator is taken off the input folder, the printer
    // ID turns into an instance number, and MoveInput and DeleteInput turn into 1 and 0 again.
    const FolderForm shown = again.Show();
    EXPECT_EQ(shown.inputFolder, (dir / "in").string());
    EXPECT_EQ(shown.successFolder, (dir / "done").string());
    EXPECT_EQ(shown.destination, Instance("USB_SN:1"));
    EXPECT_EQ(shown.successHandling, 1);
    EXPECT_EQ(shown.errorHandling, 0);
}

TEST_F(FeedwellFixture, AMissingFolderIsCreatedWhenTheOperatorAgrees)
{
    FolderForm form = GoodForm();
    // Neither "new" nor "new/in" exists, so the parent has to be created along with the input
    // folder.
    form.inputFolder = (dir / "new" / "in").string();
    FolderEditorPresenter presenter(QVHFConfig(), nullptr, snapshot);
    std::vector<std::string> titles;
    FolderEditorPresenter::Refusal refusal;
    ASSERT_TRUE(presenter.Store(form, [&titles](const std::string& title, const std::string&) {
        titles.push_back(title);
        return true;
    }, refusal)) << refusal.message;
    EXPECT_TRUE(fs::is_directory(dir / "new" / "in"));
    // One question covers both missing levels. The vector holds a title for each call, so a second
    // question, or one for a folder that exists, would fail here.
    EXPECT_EQ(titles, std::vector<std::string>{"Create directory"});
}

TEST_F(FeedwellFixture, KeepingItsOwnNameAndANameDifferingInCaseAreAccepted)
{
    const std::uint32_t id = Stored(L"Shirts", dir / "caps");
    // The address of the stored entry tells the checks which folder is being edited. Without it
    // the entry would clash with itself, by name and by input folder, as "Caps" does in the
    // refusal cases.
    FolderEditorPresenter own(GetHotFolderMap()[id], &GetHotFolderMap()[id], snapshot);
    FolderForm form = GoodForm();
    form.inputFolder = (dir / "caps").string();   // its own input folder too
    FolderEditorPresenter::Refusal refusal;
    EXPECT_TRUE(own.Store(form, QVHFConfig::AskFunction(), refusal)) << refusal.message;
    FolderEditorPresenter other(QVHFConfig(), nullptr, snapshot);
    form = GoodForm();
    // Names are compared with their case, so "shirts" is free although "Shirts" is stored. The
    // form is built anew and watches "in" again, so the stored folder's input is not in the way.
    form.name = "shirts";
    EXPECT_TRUE(other.Store(form, QVHFConfig::AskFunction(), refusal)) << refusal.message;
}

TEST_F(FeedwellFixture, DestinationsNonFilePrintersFirstAndFoundByInstanceNotNickname)
{
    FolderEditorPresenter presenter(QVHFConfig(), nullptr, snapshot);
    // By ID alone "KT40 file" would stand between "IP_SN:2" and "USB_SN:1". It comes last, so file
    // printers are grouped behind the others before the ID order applies.
    const auto items = presenter.DestinationItems();
    std::vector<std::string> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    // By ID: "IP_SN:2", "USB_SN:1" (the disabled one left out), then the
    // file printer.
    EXPECT_EQ(texts, (std::vector<std::string>{"Press", "Press", "KT40 file"}));
    // Both texts read "Press", so the instance number alone tells the two rows apart. A lookup by
    // text would stop at "IP_SN:2" and move a folder to the wrong printer.
    EXPECT_EQ(items[0].instance, Instance("IP_SN:2"));
    EXPECT_EQ(items[1].instance, Instance("USB_SN:1"));

    // A folder printing to "Front" (the second "Press") keeps it.
    QVHFConfig record;
    record.PrinterID = "USB_SN:1";
    FolderEditorPresenter edit(record, nullptr, snapshot);
    const FolderForm shown = edit.Show();
    EXPECT_EQ(shown.destination, Instance("USB_SN:1"));
    // The return value says whether the output folder can be entered for the selected destination;
    // the same call also sets the record's printer.
    EXPECT_FALSE(edit.OnDestinationSelected(shown.destination));   // not a file printer: output disabled
    EXPECT_EQ(edit.GetRecord().PrinterID, "USB_SN:1");
    FolderForm form = GoodForm();
    form.destination = shown.destination;
    FolderEditorPresenter::Refusal refusal;
    // Store takes the printer from the form's instance number once more, so the ID has to survive
    // the selection as well as the storing.
    ASSERT_TRUE(edit.Store(form, QVHFConfig::AskFunction(), refusal)) << refusal.message;
    EXPECT_EQ(edit.GetRecord().PrinterID, "USB_SN:1");

    EXPECT_TRUE(edit.OnDestinationSelected(Instance("KT40 file")));   // a file printer: output enabled
    EXPECT_EQ(edit.GetRecord().PrinterID, "KT40 file");
    // Having no printer leaves the output folder enabled, as a file printer does. Both -1 and an
    // instance outside the snapshot lead to this state, and neither keeps the "KT40 file" chosen
    // just before.
    EXPECT_TRUE(edit.OnDestinationSelected(-1));
    EXPECT_TRUE(edit.OnDestinationSelected(999999));   // not in the snapshot: no printer
    EXPECT_FALSE(edit.GetRecord().GetPrinter());

    // A printer missing from the snapshot selects nothing.
    record.PrinterID = "IP_SN:404";
    // The record still holds the ID of the absent printer; showing it gives -1 and not the first
    // row, so the operator is not handed another printer unasked.
    EXPECT_EQ(FolderEditorPresenter(record, nullptr, snapshot).Show().destination, -1);
}

TEST_F(FeedwellFixture, WithAFilePrinterTheOutputFolderIsChecked)
{
    FolderForm form = GoodForm();
    form.destination = Instance("KT40 file");
    form.outputFolder = (dir / "out").string();
    FolderEditorPresenter presenter(QVHFConfig(), nullptr, snapshot);
    FolderEditorPresenter::Refusal refusal;
    EXPECT_TRUE(presenter.Store(form, QVHFConfig::AskFunction(), refusal)) << refusal.message;
    EXPECT_EQ(presenter.GetRecord().PrinterID, "KT40 file");
}

// ---------------------------------------------------------------------------
// The list.

namespace {

// A list kept in memory that records what the presenter asks of it and answers from fields a test
// sets beforehand. Rows are addressed by position, as in a real list, while the id in a row leads
// to the folder in the store's map.
class FakeListView : public HotFoldersView {
public:
    struct Row {
        std::string text;
        std::uint32_t id;
        bool ticked;
    };
    void AppendItem(const std::string& text, std::uint32_t id, bool ticked) override { rows.push_back({text, id, ticked}); }
    void SetItemText(int index, const std::string& text) override { rows[std::size_t(index)].text = text; }
    // Changes the row without calling the presenter back. A test plays a click by setting the tick
    // itself and then calling OnToggled.
    void SetItemTicked(int index, bool ticked) override { rows[std::size_t(index)].ticked = ticked; }
    // Notes the position as it was before the row goes; the rows behind it move up by one, so
    // positions a test took earlier no longer hold.
    void DeleteItem(int index) override
    {
        deleted.push_back(index);
        rows.erase(rows.begin() + index);
    }
    // Replaces the whole selection with one row, which lets tests compare `selected` with a single
    // index.
    void SelectItem(int index) override { selected = {index}; }
    std::vector<int> GetSelectedItems() const override { return selected; }
    std::uint32_t GetItemId(int index) const override { return rows[std::size_t(index)].id; }
    bool AskDelete() override
    {
        ++askedDelete;
        return answerDelete;
    }
    void LogError(const std::string& text) override { errors.push_back(text); }
    // Notes which folder the editor was opened for: null for a new one, the address of the store's
    // entry for an existing one. With no `edit` function set it acts as Cancel and returns false
    // with the record untouched.
    bool EditFolder(QVHFConfig& record, const QVHFConfig* original) override
    {
        edited.push_back(original);
        if (!edit)
            return false;
        return edit(record);
    }

    std::vector<Row> rows;
    std::vector<int> selected;
    std::vector<int> deleted;
    int askedDelete = 0;
    bool answerDelete = false;
    std::vector<std::string> errors;
    // Kept to be compared with addresses in the store's map. They must not be followed after the
    // folder is deleted or the store is reset.
    std::vector<const QVHFConfig*> edited;
    std::function<bool(QVHFConfig&)> edit;
};

} // namespace

// Adds the list's view to the fixture, with helpers to make valid records, start the program
// again, and compare folders by content.
class HotFoldersList : public FeedwellFixture {
protected:
    // Sends a good form through the editor presenter, so the record has the shape a real edit
    // would give it. It creates dir/<name> as the input folder first, because Store refuses a
    // missing one. The name must not be in the store yet, and the record is neither registered nor
    // saved.
    QVHFConfig Record(const std::wstring& name)
    {
        FolderEditorPresenter presenter(QVHFConfig(), nullptr, snapshot);
        FolderForm form = GoodForm();
        form.name = SerializationHelper::NarrowPath(name);
        form.inputFolder = (dir / SerializationHelper::NarrowPath(name)).string();
        fs::create_directories(form.inputFolder);
        FolderEditorPresenter::Refusal refusal;
        EXPECT_TRUE(presenter.Store(form, QVHFConfig::AskFunction(), refusal)) << refusal.message;
        return presenter.GetRecord();
    }
    // A valid record named `name` watching dir/<input>.
    QVHFConfig Watching(const std::wstring& name, const std::string& input)
    {
        // Record makes its input folder from the name it is given, so it gets the input's name
        // here and the real Name is set afterwards. Watching(L"Good", "b") gives a folder called
        // "Good" on dir/b/, which lets two records share a Name and still have inputs of their
        // own.
        QVHFConfig record = Record(SerializationHelper::WidePath(input));
        record.Name = name;
        return record;
    }
    // The program started again over the same save folder: the store
    // forgotten and loaded from disk; the list shown anew.
    HotFolderLoadResult Reload()
    {
        // Done before the reset, while the ids are still in the map. Otherwise the queue would
        // keep the old folders beside the ones the load registers.
        for (const auto& entry : GetHotFolderMap())
            Queue::GetManager().RemoveHotFolder(entry.first);
        ResetHotFolderStore();
        SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
        const HotFolderLoadResult result = LoadHotFolders();
        // A fresh view is assigned over the old one, which drops its rows, selection, answers and
        // `edit` function. Tests must look up positions and set answers again after a Reload.
        view = FakeListView();
        HotFoldersPresenter(view).FillList();
        return result;
    }
    // Finds a row through its id and the store, not through its text, so it also works for a
    // folder renamed at load. It uses find because operator[] would add an empty folder for an
    // unknown id. The result is -1 if no row has that Name.
    int IndexOf(const std::wstring& name) const
    {
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            const auto it = GetHotFolderMap().find(view.rows[i].id);
            if (it != GetHotFolderMap().end() && it->second.Name == name)
                return static_cast<int>(i);
        }
        return -1;
    }
    // What a folder is: its Name, printer, folders, handling, template,
    // positioning and state, as text.
    static std::string Whole(const QVHFConfig& r)
    {
        // The id is left out, since folders are compared across restarts and an id belongs to one
        // run. Two folders that differ in any part listed here give different text, and a failing
        // comparison shows both in readable form.
        std::string text = SerializationHelper::NarrowPath(r.Name) + "|" + r.PrinterID + "|" + r.Root.string() + "|" +
                           r.Template.GetPath().string() + "|" + std::to_string(r.GetPositioning()) + "|" +
                           (r.Active ? "active" : "inactive");
        for (const auto& path : r.Paths)
            text += "|" + std::to_string(path.first) + "=" + path.second.GetPath().string();
        for (const auto& handling : r.Handling)
            text += "|" + std::to_string(handling.first) + ":" + std::to_string(handling.second);
        return text;
    }
    // Every folder of the store as text, by Name.
    static std::map<std::wstring, std::string> Folders()
    {
        // Two folders with one Name would fall together into one entry. A map of the expected size
        // therefore also shows that the Names differ.
        std::map<std::wstring, std::string> folders;
        for (const auto& entry : GetHotFolderMap())
            folders[entry.second.Name] = Whole(entry.second);
        return folders;
    }
    FakeListView view;
};

// Save files that share a Name at load. The folder that cannot keep its
// Name is renamed at load and told, never to the Name of a save file that
// gives no folder (damaged, or a link to nothing); unticking and deleting it
// touch only its own files, and its neighbour and such a file stay whole
// after every restart.
struct SharedName {
    // One save file to write before the load: the file's name without ".qvhf", the Name stored
    // inside it, and the input folder under `dir`. The file's name and the Name are separate
    // because their disagreement is what the cases are about.
    struct Saved {
        const char* file;
        const wchar_t* name;
        const char* input;
    };
    const char* label;
    std::vector<Saved> saved;
    const wchar_t* renamed;   // the folder renamed at load, by its new Name
    const char* renamedFile;  // the file it was read from
    // The file of the folder that keeps its Name. It need not be called after that folder: in
    // NameOfAnothersFile it is "Good", and the folder in it is "Other".
    const char* neighbourFile;
    const wchar_t* neighbour;
    const char* unread = nullptr;   // a save file that gives no folder
    bool unreadIsLink = false;      // it is a link to nothing, else damaged bytes
};

// A failure names its case, not the bytes of its parameter.
void PrintTo(const SharedName& c, std::ostream* out)
{
    *out << c.label;
}

class FoldersSharingAName : public HotFoldersList, public ::testing::WithParamInterface<SharedName> {};

TEST_P(FoldersSharingAName, TheFolderRenamedAtLoadLeavesItsNeighbourWhole)
{
    const SharedName& c = GetParam();
    const fs::path save = GetHotFolderDir(true);
    for (const SharedName::Saved& s : c.saved)
        ASSERT_TRUE(SaveHotFolder(Watching(s.name, s.input), save / (std::string(s.file) + ".qvhf")));
    // Read before the first load, so the later comparisons catch a rewrite by the load itself as
    // well as by the unticking or the deletion.
    const std::string neighbourBytes = GuiTest::ReadFile((save / (std::string(c.neighbourFile) + ".qvhf")).string());
    const fs::path unread = c.unread ? save / (std::string(c.unread) + ".qvhf") : fs::path();
    const std::string damagedBytes = "not a Feedwell Folder";
    if (c.unread && c.unreadIsLink)
        fs::create_symlink(dir / "nothing", unread);
    else if (c.unread)
        GuiTest::WriteFile(unread.string(), damagedBytes);
    const auto messages = [&](const HotFolderLoadResult& loaded) {
        std::vector<std::string> texts;
        for (const HotFolderMessage& m : loaded.errors)
            texts.push_back(FormatHotFolderMessage(m));
        return texts;
    };
    // The messages of every load: the damaged file's, if any, then those given.
    const auto expectedMessages = [&](std::vector<std::string> texts) {
        // The damaged file is left as it is, so every load reports it again, ahead of the message
        // about a rename. A link to nothing is expected to give no message.
        if (c.unread && !c.unreadIsLink)
            texts.insert(texts.begin(), "Error reading Feedwell Folder save file \"" + unread.string() + "\"");
        return texts;
    };
    // The unread file is as it was made.
    const auto unreadStays = [&] {
        if (!c.unread)
            return;
        if (c.unreadIsLink) {
            EXPECT_TRUE(fs::is_symlink(unread));
            EXPECT_EQ(fs::read_symlink(unread), dir / "nothing");
            // A write through the link would leave the link and its target path unchanged but
            // create the target, so the two checks above would miss it.
            EXPECT_FALSE(fs::exists(dir / "nothing"));
        } else {
            EXPECT_EQ(GuiTest::ReadFile(unread.string()), damagedBytes);
        }
    };

    HotFolderLoadResult result = Reload();
    EXPECT_EQ(messages(result),
              expectedMessages({"The Feedwell Folder of \"" +
                                (save / (std::string(c.renamedFile) + ".qvhf")).string() +
                                "\" has the name \"Good\" of another Feedwell Folder; it is renamed \"" +
                                SerializationHelper::NarrowPath(c.renamed) + "\""}));
    // Both folders were saved active, and being renamed does not switch one off.
    EXPECT_EQ(result.active, 2);
    const std::map<std::wstring, std::string> loaded = Folders();
    // Guards what follows: with the Names still equal there would be one entry here instead of
    // two.
    ASSERT_EQ(loaded.size(), 2u);
    ASSERT_TRUE(loaded.count(c.renamed));
    ASSERT_TRUE(loaded.count(c.neighbour));

    // Unticked: the renamed folder is written under its new Name, the
    // file it came from goes, its neighbour's file stays as it was.
    const int index = IndexOf(c.renamed);
    ASSERT_GE(index, 0);
    HotFoldersPresenter list(view);
    list.OnToggled(index, false);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(GuiTest::ReadFile((save / (std::string(c.neighbourFile) + ".qvhf")).string()), neighbourBytes);
    EXPECT_FALSE(fs::exists(save / (std::string(c.renamedFile) + ".qvhf")));
    unreadStays();
    std::map<std::wstring, std::string> expected = loaded;
    // The record is copied out of the store before Active is cleared, so building the expected
    // text changes nothing in the store. The neighbour's entry stays as it was loaded.
    expected[c.renamed] = Whole([&] {
        QVHFConfig r = *FindHotFolderByName(c.renamed);
        r.Active = false;
        return r;
    }());
    result = Reload();
    // No rename is reported this time: the new Name was saved in a file of its own, so the clash
    // is settled for good and not repeated at each start.
    EXPECT_EQ(messages(result), expectedMessages({}));
    EXPECT_EQ(Folders(), expected);

    // Deleted: only its own file goes.
    view.selected = {IndexOf(c.renamed)};
    view.answerDelete = true;
    HotFoldersPresenter(view).OnDelete();
    EXPECT_EQ(GuiTest::ReadFile((save / (std::string(c.neighbourFile) + ".qvhf")).string()), neighbourBytes);
    unreadStays();
    expected.erase(c.renamed);
    result = Reload();
    EXPECT_EQ(messages(result), expectedMessages({}));
    EXPECT_EQ(Folders(), expected);
    unreadStays();
}

// In NameOfAnothersFile nobody shares the Name "Good", yet saving that folder under its own Name
// would write Good.qvhf, which holds "Other". It becomes "Good (2)" for that reason. The labels
// serve as test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldersSharingAName,
    ::testing::Values(
        // Two files give one Name, one of them that Name's own file: the
        // other folder is renamed.
        SharedName{"SameName", {{"Good", L"Good", "a"}, {"Good2", L"Good", "b"}}, L"Good (2)", "Good2", "Good", L"Good"},
        // A folder's Name is that of another folder's file ("Good" in
        // Alpha.qvhf, "Other" in Good.qvhf): it is renamed.
        SharedName{"NameOfAnothersFile", {{"Alpha", L"Good", "a"}, {"Good", L"Other", "b"}}, L"Good (2)", "Alpha",
                   "Good", L"Other"},
        // Two files give one Name and neither is that Name's own file: the
        // first in the order of the files keeps it, the second is renamed.
        SharedName{"SameNameNeitherItsOwnFile", {{"Alpha", L"Good", "a"}, {"Beta", L"Good", "b"}}, L"Good (2)", "Beta",
                   "Alpha", L"Good"},
        // The next Name's save file is there but gives no folder: the Name
        // after it is taken, and the file stays as it is.
        SharedName{"NextNamesFileDamaged", {{"Good", L"Good", "a"}, {"Good2", L"Good", "b"}}, L"Good (3)", "Good2",
                   "Good", L"Good", "Good (2)"},
        SharedName{"NextNamesFileALinkToNothing", {{"Good", L"Good", "a"}, {"Good2", L"Good", "b"}}, L"Good (3)",
                   "Good2", "Good", L"Good", "Good (2)", true}),
    [](const ::testing::TestParamInfo<SharedName>& info) { return std::string(info.param.label); });

// A new folder named after the file another folder was read from: that
// folder moves to the file of its own Name first, and both come back.
TEST_F(HotFoldersList, ANewFolderNamedAfterAnothersFileLeavesThatFolderWhole)
{
    const fs::path save = GetHotFolderDir(true);
    // Folder "Other" is read from Good.qvhf, the very file that a new folder called "Good" will be
    // saved to. The load accepts this without a message, since no other folder claims that Name.
    ASSERT_TRUE(SaveHotFolder(Watching(L"Other", "b"), save / "Good.qvhf"));
    ASSERT_TRUE(Reload().errors.empty());
    const std::map<std::wstring, std::string> before = Folders();
    HotFoldersPresenter list(view);
    QVHFConfig made = Watching(L"Good", "a");
    made.Active = true;
    view.edit = [&made](QVHFConfig& r) {
        r = made;
        return true;
    };
    list.OnNew();
    EXPECT_TRUE(view.errors.empty());
    // Other.qvhf has to be written before Good.qvhf is overwritten, as Good.qvhf was the one file
    // holding "Other". Without the move the next load would find "Good" alone.
    EXPECT_TRUE(fs::exists(save / "Other.qvhf"));
    std::map<std::wstring, std::string> expected = before;
    expected[L"Good"] = Whole(made);
    ASSERT_TRUE(Reload().errors.empty());
    EXPECT_EQ(Folders(), expected);
}

TEST_F(HotFoldersList, NewRegistersSavesAndListsTheFolderActive)
{
    HotFoldersPresenter list(view);
    QVHFConfig made = Record(L"Shirts");
    // Set to false so that the tick and the stored state checked below can come only from OnNew,
    // which activates a new folder.
    made.Active = false;
    view.edit = [&made](QVHFConfig& r) {
        r = made;
        return true;
    };
    list.OnNew();
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].text, "Shirts (" + (dir / "Shirts").string() + "/)");
    EXPECT_TRUE(view.rows[0].ticked);
    EXPECT_EQ(view.edited, std::vector<const QVHFConfig*>{nullptr});
    ASSERT_EQ(GetHotFolderMap().size(), 1u);
    EXPECT_TRUE(GetHotFolderMap().begin()->second.Active);
    const fs::path file = GetHotFolderDir(true) / "Shirts.qvhf";
    QVHFConfig saved;
    // Read from disk and not from the store, to show that the active state went into the file and
    // not just into memory.
    ASSERT_TRUE(ReadHotFolderFile(file, saved));
    EXPECT_TRUE(saved.Active);
    EXPECT_TRUE(view.errors.empty());

    // The list made again shows the same.
    FakeListView again;
    HotFoldersPresenter(again).FillList();
    ASSERT_EQ(again.rows.size(), 1u);
    EXPECT_EQ(again.rows[0].text, view.rows[0].text);
    // Cancel adds nothing.
    view.edit = nullptr;
    list.OnNew();
    EXPECT_EQ(view.rows.size(), 1u);
}

TEST_F(HotFoldersList, ANewFolderTheClientRefusesIsReportedByName)
{
    HotFoldersPresenter list(view);
    // A factory that gives no job makes the queue refuse the folder. TearDown clears the factory
    // again, so the refusal stays within this test.
    SetHotFolderPrototypeFactory([] { return Queue::JobPtr(); });
    const QVHFConfig made = Record(L"Shirts");
    view.edit = [&made](QVHFConfig& r) {
        r = made;
        return true;
    };
    list.OnNew();
    EXPECT_EQ(view.errors, std::vector<std::string>{"Error adding Feedwell Folder for \"Shirts\""});
    EXPECT_TRUE(view.rows.empty());
    EXPECT_TRUE(GetHotFolderMap().empty());
    // Registering with the queue comes before saving, so a refused folder leaves no file that a
    // later start would load.
    EXPECT_FALSE(fs::exists(GetHotFolderDir(true) / "Shirts.qvhf"));
}

TEST_F(HotFoldersList, AFailedSaveOfANewFolderIsReportedAndTheFolderStays)
{
    HotFoldersPresenter list(view);
    fs::create_directories(GetHotFolderDir(true) / "Shirts.qvhf");   // a folder in the way
    const QVHFConfig made = Record(L"Shirts");
    // False reports the failed save and not a failed registration: the folder is in the queue, the
    // store and the list all the same, as the counts below show.
    EXPECT_FALSE(list.AddHotFolder(made, true));
    EXPECT_EQ(view.errors, std::vector<std::string>{"Error writing Feedwell Folder save file \"" +
                                                    (GetHotFolderDir(true) / "Shirts.qvhf").string() + "\""});
    EXPECT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(GetHotFolderMap().size(), 1u);
}

TEST_F(HotFoldersList, RenameWritesTheNewFileThenRemovesTheOldOnesOfThePrimaryFolder)
{
    // Loaded from a file of another name in the primary folder.
    QVHFConfig shirts = Record(L"Shirts");
    // The file's name differs from the folder's Name, so a removal that worked out the old file
    // from the Name would look for Shirts.qvhf and miss this one.
    ASSERT_TRUE(SaveHotFolder(shirts, GetHotFolderDir(true) / "Old name.qvhf"));
    ASSERT_TRUE(LoadHotFolders().errors.empty());
    HotFoldersPresenter list(view);
    list.FillList();
    ASSERT_EQ(view.rows.size(), 1u);
    const std::uint32_t id = view.rows[0].id;

    view.selected = {0};
    // Changes the Name alone, which is why the row's text below still shows the input folder
    // dir/Shirts/.
    view.edit = [](QVHFConfig& r) {
        r.Name = L"Tees";
        return true;
    };
    list.OnEdit();
    ASSERT_EQ(view.edited.size(), 1u);
    EXPECT_EQ(view.edited[0], &GetHotFolderMap()[id]);
    EXPECT_TRUE(GetHotFolderMap()[id].Name == L"Tees");
    EXPECT_EQ(view.rows[0].text, "Tees (" + (dir / "Shirts").string() + "/)");
    EXPECT_EQ(view.rows[0].id, id);
    EXPECT_TRUE(fs::exists(GetHotFolderDir(true) / "Tees.qvhf"));
    // If the file the folder was read from stayed, the next start would load the old "Shirts"
    // beside "Tees", both watching one input folder.
    EXPECT_FALSE(fs::exists(GetHotFolderDir(true) / "Old name.qvhf"));
    EXPECT_FALSE(fs::exists(GetHotFolderDir(true) / "Shirts.qvhf"));
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(HotFoldersList, DeleteAsksFirstAndThenLeavesNoFileThatBringsTheFolderBack)
{
    QVHFConfig shirts = Record(L"Shirts");
    // Saved under a name other than its own, so the deletion has to remove the file it was loaded
    // from; removing Shirts.qvhf would leave the folder to come back.
    ASSERT_TRUE(SaveHotFolder(shirts, GetHotFolderDir(true) / "Other.qvhf"));
    ASSERT_TRUE(SaveHotFolder(Record(L"Caps"), GetHotFolderDir(true) / "Caps.qvhf"));
    ASSERT_TRUE(LoadHotFolders().errors.empty());
    HotFoldersPresenter list(view);
    list.FillList();
    ASSERT_EQ(view.rows.size(), 2u);
    view.selected = {1};
    view.answerDelete = false;
    list.OnDelete();
    EXPECT_EQ(view.askedDelete, 1);
    EXPECT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(GetHotFolderMap().size(), 2u);

    view.answerDelete = true;
    const std::string shirtsText = view.rows[1].text;
    // Makes sure that row 1 is "Shirts" before it is deleted, as the checks on the files below
    // depend on which folder goes.
    ASSERT_NE(shirtsText.find("Shirts"), std::string::npos);
    list.OnDelete();
    EXPECT_EQ(view.deleted, std::vector<int>{1});
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(GetHotFolderMap().size(), 1u);
    EXPECT_FALSE(fs::exists(GetHotFolderDir(true) / "Other.qvhf"));
    EXPECT_TRUE(fs::exists(GetHotFolderDir(true) / "Caps.qvhf"));

    // The next start: only "Caps".
    for (const auto& entry : GetHotFolderMap())
        Queue::GetManager().RemoveHotFolder(entry.first);
    ResetHotFolderStore();
    SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
    const HotFolderLoadResult result = LoadHotFolders();
    EXPECT_EQ(result.registered, 1);
    EXPECT_TRUE(FindHotFolderByName(L"Caps"));
    EXPECT_FALSE(FindHotFolderByName(L"Shirts"));
}

TEST_F(HotFoldersList, TickingAFolderThatFailsItsCheckClearsTheTickAndOpensTheEditor)
{
    QVHFConfig shirts = Record(L"Shirts");
    shirts.Active = false;
    HotFoldersPresenter list(view);
    ASSERT_TRUE(list.AddHotFolder(shirts, true));
    const std::uint32_t id = view.rows[0].id;
    fs::remove_all(dir / "Shirts");   // its input folder vanished

    // The control has already set the tick when the presenter hears of the click, so the presenter
    // has to take it back if the check fails.
    view.rows[0].ticked = true;
    list.OnToggled(0, true);
    EXPECT_EQ(view.errors, std::vector<std::string>{
                               "Can't enable Feedwell Folder with errors:\n\tThe Feedwell Folder input directory must exist."});
    EXPECT_FALSE(view.rows[0].ticked);
    EXPECT_EQ(view.selected, std::vector<int>{0});
    // The editor opens on the failing folder so that it can be corrected. No `edit` function is
    // set, which acts as Cancel, so the folder stays inactive.
    EXPECT_EQ(view.edited, std::vector<const QVHFConfig*>{&GetHotFolderMap()[id]});
    EXPECT_FALSE(GetHotFolderMap()[id].Active);

    // Back again: ticking enables, saves; clearing disables, saves.
    fs::create_directories(dir / "Shirts");
    // The view collects errors over the whole test; without this the earlier one would fail the
    // next check.
    view.errors.clear();
    list.OnToggled(0, true);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_TRUE(GetHotFolderMap()[id].Active);
    QVHFConfig saved;
    ASSERT_TRUE(ReadHotFolderFile(GetHotFolderDir(true) / "Shirts.qvhf", saved));
    EXPECT_TRUE(saved.Active);
    list.OnToggled(0, false);
    EXPECT_FALSE(GetHotFolderMap()[id].Active);
    ASSERT_TRUE(ReadHotFolderFile(GetHotFolderDir(true) / "Shirts.qvhf", saved));
    EXPECT_FALSE(saved.Active);
    // The queue is asked for its own configuration, because a change to Active in the store's map
    // alone would not stop the watching.
    std::vector<std::shared_ptr<Queue::HFConfig>> watched;
    Queue::GetManager().GetHotFolders(watched);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_FALSE(watched[0]->Active);
}

TEST_F(HotFoldersList, ANameHoldingAPlaceholderIsShownAsItIs)
{
    QVHFConfig r;
    // "%2$s" is also how a format string refers to its second argument. If the Name became part of
    // the format, the input folder would appear inside it, so it has to go in as an argument.
    r.Name = L"50%2$s";
    r.Root = "/srv/in/";
    HotFoldersPresenter list(view);
    EXPECT_EQ(list.FormatItem(r), "50%2$s (/srv/in/)");
}

} // namespace feedwell_presenters_test
