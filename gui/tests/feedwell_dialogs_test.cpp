// The Feedwell folder dialogs on the X server: each refusal of the editor
// shows its "Error" box and leaves the focus on its control; the list's
// delete asks first (No by default), a rename leaves exactly the new file,
// a vanished input folder clears the tick and opens the editor, and an
// edited folder keeps its printer when two printers share its nickname; the
// path controls keep the bytes of the names picked in the toolkit's chooser,
// and a folder made so prints a dropped file in the real program started
// afterwards. Message boxes are answered with xdotool from a helper thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <boost/filesystem.hpp>
#include <wx/app.h>
#include <wx/checklst.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "core/display_text.h"
#include "core/serialization.h"
#include "gui/feedwell/hot_folder_editor.h"
#include "gui/feedwell/hot_folders.h"
#include "gui_test_support.h"
#include "jobs/hf_config.h"
#include "jobs/queue_manager.h"
#include "jobsettings/design_settings.h"
#include "native_chooser.h"
#include "program_jobs.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"
#include "wait_until.h"
#include "widgets/choice_helpers.h"
#include "widgets/printer_choice.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_dialogs_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

// Answers the boxes that appear: `rules` maps a window title to the key
// pressed in it; each box seen is noted (with a screenshot).
class BoxAnswerer {
public:
    using Rules = std::vector<std::pair<std::string, std::string>>;
    explicit BoxAnswerer(Rules rules) : m_rules(std::move(rules))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~BoxAnswerer() { Stop(); }
    // Run by the thread that showed the boxes: a box it closed leaves the
    // screen only when it runs the toolkit's events, which the answerer may
    // be waiting for.
    void Stop()
    {
        m_stop = true;
        while (!m_ended)
            GuiTest::Pump(20);
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_seen;
    }

private:
    void Run()
    {
        while (!m_stop) {
            for (const auto& rule : m_rules) {
                const std::string ids =
                    GuiTest::Capture({"xdotool", "search", "--onlyvisible", "--name", "^" + rule.first + "$"}, 5);
                if (ids.empty())
                    continue;
                const std::string id = ids.substr(0, ids.find('\n'));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                GuiTest::Screenshot("feedwell_box_" + std::to_string(m_count++));
                GuiTest::Capture({"xdotool", "windowfocus", "--sync", id}, 5);
                GuiTest::Capture({"xdotool", "key", rule.second}, 5);
                std::lock_guard<std::mutex> hold(m_lock);
                m_seen.push_back(rule.first);
                // Wait for the box to go before looking again.
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (std::chrono::steady_clock::now() < limit &&
                       !GuiTest::Capture({"xdotool", "search", "--onlyvisible", "--name", "^" + rule.first + "$"}, 5)
                            .empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_ended = true;
    }

    std::vector<std::pair<std::string, std::string>> m_rules;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::mutex m_lock;
    std::vector<std::string> m_seen;
    int m_count = 0;
};

// A saved printer whose nickname the operator gave (so that discovery
// passes keep it).
struct UserNamed : Printer::InfoBase {
    UserNamed(const Printer::InfoBase& base, const std::string& nickName) : Printer::InfoBase(base)
    {
        m_f.NickName = nickName;
        m_f.NickNameFromUser = true;
    }
};

bool Holds(wxWindow* control, wxWindow* focus)
{
    return control && focus && (control == focus || control->IsDescendant(focus));
}

class FeedwellDialogs : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!GuiTest::StartToolkit())
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";
        dir = fs::path(GuiTest::MakeTempDir("feedwell-dialogs"));
        ResetHotFolderStore();
        SetHotFolderBaseFolders(dir / "user", fs::path());
        {
            std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
            Printer::Info::Saver::Get().Reset();
            Printer::Info::Saver::Get().SupportedTypes() = {"KT40", "KT20", "Zu 7400"};
            for (const char* id : {"IP_SN:1", "IP_SN:2"}) {
                Printer::InfoBase press(std::string("Press ") + id, id, "KT40", Printer::kEthernet, -1);
                press.SetConnection(Printer::kEthernet, "127.0.0.9");
                Printer::Info::Saver::Get().Saved()[id] = UserNamed(press, "Press");
            }
        }
        Printer::Info::AddFilePrinter("KT40 file", "KT40 file", "KT40", 1);
        Printer::InstallPrinterList();
        // Both network printers go by the nickname "Press".
        ASSERT_EQ(Printer::Info::GetList(0).at("IP_SN:1")->GetNickName(), "Press");
        ASSERT_EQ(Printer::Info::GetList(0).at("IP_SN:2")->GetNickName(), "Press");
        for (const char* sub : {"in", "done", "failed", "caps", "other"})
            fs::create_directories(dir / sub);
        DesignSettings design;
        design.JobSettings.BaseModel = "KT40";
        design.JobSettings.OutputSize = Dimension(2, 1, Quantity::QUnit(Quantity::Inch));
        templ = dir / "shirt.qvt";
        ASSERT_TRUE(design.Save(SerializationHelper::WidePath(templ.string()), SerializationHelper::kXmlArchive));
    }
    void TearDown() override
    {
        GuiTest::Pump(100);
        for (const auto& entry : GetHotFolderMap())
            Queue::GetManager().RemoveHotFolder(entry.first);
        ResetHotFolderStore();
        Printer::Info::CloseList();
        std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
        Printer::Info::Saver::Get().Reset();
    }

    static std::int32_t Instance(const std::string& id)
    {
        return std::abs(Printer::Info::GetList(0).at(id)->GetInstance());
    }
    // An editor shown with `record`, its first events handled.
    HotFolderEditor* OpenEditor(const QVHFConfig& record, const QVHFConfig* original = nullptr,
                                unsigned items = 3)
    {
        auto* editor = new HotFolderEditor(nullptr, 10000, "Feedwell Folder Editor");
        editor->m_config = record;
        editor->m_pOriginal = original;
        editor->TransferDataToWindow();
        editor->Show();
        Wait([editor, items] { return editor->GetDestination()->GetCount() == items; });
        GuiTest::Pump(200);
        return editor;
    }
    static void Wait(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            GuiTest::Pump(20);
    }
    static void SelectDestination(HotFolderEditor* editor, std::int32_t instance)
    {
        ZentroPrinterChoice* choice = editor->GetDestination();
        for (unsigned i = 0; i < choice->GetCount(); ++i)
            if (reinterpret_cast<std::intptr_t>(choice->GetClientData(i)) == instance)
                SetChoiceTo(choice, static_cast<int>(i));
        GuiTest::Pump(100);
    }
    void Fill(HotFolderEditor* editor, const std::string& name, const fs::path& input)
    {
        editor->GetNameField()->SetValue(wxString::FromUTF8(name.c_str()));
        editor->GetPicker(HotFolderEditor::ID_INPUT)->SetPath(wxString::FromUTF8(input.string().c_str()));
        editor->GetPicker(HotFolderEditor::ID_SUCCESS_FOLDER)->SetPath((dir / "done").string());
        editor->GetPicker(HotFolderEditor::ID_ERROR_FOLDER)->SetPath((dir / "failed").string());
        editor->GetTemplatePicker()->SetPath(templ.string());
        SelectDestination(editor, Instance("IP_SN:2"));
    }

    fs::path dir;
    fs::path templ;
};

struct BoxCase {
    const char* label;
    std::function<void(FeedwellDialogs&, HotFolderEditor*)> change;
    int focus;   // the control's id
};

std::string BoxCaseName(const ::testing::TestParamInfo<BoxCase>& info)
{
    return std::to_string(info.index) + "_" + info.param.label;
}

class EditorBoxes : public FeedwellDialogs, public ::testing::WithParamInterface<BoxCase> {};

} // namespace

TEST_P(EditorBoxes, OneErrorBoxThenTheFocusOnTheControl)
{
    const BoxCase& c = GetParam();
    // Another folder, watching "caps".
    QVHFConfig caps;
    caps.Name = L"Caps";
    caps.Root = (dir / "caps").string() + "/";
    caps.Active = false;
    std::uint32_t id = 0;
    ASSERT_TRUE(Queue::GetManager().AddHotFolder(id, caps, GetHotFolderPrototypeJob()));
    GetHotFolderMap()[id] = caps;

    HotFolderEditor* editor = OpenEditor(QVHFConfig());
    Fill(editor, "Shirts", dir / "in");
    c.change(*this, editor);
    GuiTest::Pump(100);
    bool ok;
    std::vector<std::string> seen;
    {
        BoxAnswerer answerer({{"Create directory", "Escape"}, {"Error", "Return"}});
        ok = editor->TransferDataFromWindow();
        GuiTest::Pump(200);
        answerer.Stop();
        seen = answerer.Seen();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Error"), 1) << ::testing::PrintToString(seen);
    EXPECT_TRUE(Holds(editor->FindWindow(c.focus), wxWindow::FindFocus()))
        << "focus on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetId() : -1);
    editor->Destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorBoxes,
    ::testing::Values(
        BoxCase{"NoName", [](FeedwellDialogs&, HotFolderEditor* e) { e->GetNameField()->SetValue(""); },
                HotFolderEditor::ID_NAME},
        BoxCase{"NameTaken", [](FeedwellDialogs&, HotFolderEditor* e) { e->GetNameField()->SetValue("Caps"); },
                HotFolderEditor::ID_NAME},
        BoxCase{"NoInput",
                [](FeedwellDialogs&, HotFolderEditor* e) { e->GetPicker(HotFolderEditor::ID_INPUT)->SetPath(""); },
                HotFolderEditor::ID_INPUT},
        BoxCase{"MissingInputNotCreated",
                [](FeedwellDialogs& t, HotFolderEditor* e) {
                    e->GetPicker(HotFolderEditor::ID_INPUT)->SetPath((t.dir / "nothing").string());
                },
                HotFolderEditor::ID_INPUT},
        BoxCase{"NoPrinter", [](FeedwellDialogs&, HotFolderEditor* e) { SetChoiceTo(e->GetDestination(), -1); },
                HotFolderEditor::ID_INPUT},
        BoxCase{"SameInputAsAnother",
                [](FeedwellDialogs& t, HotFolderEditor* e) {
                    e->GetPicker(HotFolderEditor::ID_INPUT)->SetPath((t.dir / "caps").string());
                },
                HotFolderEditor::ID_INPUT},
        BoxCase{"SameInputThroughALink",
                [](FeedwellDialogs& t, HotFolderEditor* e) {
                    fs::create_directory_symlink(t.dir / "caps", t.dir / "link");
                    e->GetPicker(HotFolderEditor::ID_INPUT)->SetPath((t.dir / "link").string());
                },
                HotFolderEditor::ID_INPUT},
        BoxCase{"MissingSuccessFolder",
                [](FeedwellDialogs& t, HotFolderEditor* e) {
                    e->GetPicker(HotFolderEditor::ID_SUCCESS_FOLDER)->SetPath((t.dir / "none").string());
                },
                HotFolderEditor::ID_SUCCESS_FOLDER},
        BoxCase{"ErrorFolderIsTheInput",
                [](FeedwellDialogs& t, HotFolderEditor* e) {
                    e->GetPicker(HotFolderEditor::ID_ERROR_FOLDER)->SetPath((t.dir / "in").string());
                },
                HotFolderEditor::ID_ERROR_FOLDER},
        BoxCase{"NoTemplate", [](FeedwellDialogs&, HotFolderEditor* e) { e->GetTemplatePicker()->SetPath(""); },
                HotFolderEditor::ID_TEMPLATE},
        BoxCase{"UnreadableTemplate",
                [](FeedwellDialogs& t, HotFolderEditor* e) {
                    GuiTest::WriteFile((t.dir / "junk.qvt").string(), "junk");
                    e->GetTemplatePicker()->SetPath((t.dir / "junk.qvt").string());
                },
                HotFolderEditor::ID_TEMPLATE}),
    BoxCaseName);

TEST_F(FeedwellDialogs, ANewFolderOpensWithMoveMoveAndTopOffsetAndDeleteDisablesItsPicker)
{
    HotFolderEditor* editor = OpenEditor(QVHFConfig());
    EXPECT_EQ(editor->GetSuccessHandling()->GetSelection(), 0);
    EXPECT_EQ(editor->GetErrorHandling()->GetSelection(), 0);
    EXPECT_TRUE(editor->GetPicker(HotFolderEditor::ID_SUCCESS_FOLDER)->IsEnabled());
    EXPECT_TRUE(editor->GetPicker(HotFolderEditor::ID_ERROR_FOLDER)->IsEnabled());
    EXPECT_EQ(editor->GetPositioning()->GetStringSelection(), "Align to top position offset");
    EXPECT_TRUE(editor->GetPicker(HotFolderEditor::ID_INPUT)->GetPath().empty());
    SetChoiceTo(editor->GetErrorHandling(), 1);
    GuiTest::Pump(100);
    EXPECT_FALSE(editor->GetPicker(HotFolderEditor::ID_ERROR_FOLDER)->IsEnabled());
    // A file printer enables the output folder, a network printer does not.
    SelectDestination(editor, Instance("KT40 file"));
    EXPECT_TRUE(editor->GetPicker(HotFolderEditor::ID_OUTPUT_FOLDER)->IsEnabled());
    SelectDestination(editor, Instance("IP_SN:1"));
    EXPECT_FALSE(editor->GetPicker(HotFolderEditor::ID_OUTPUT_FOLDER)->IsEnabled());
    GuiTest::Screenshot("feedwell_editor_new");
    editor->Destroy();
}

TEST_F(FeedwellDialogs, AnEditedFolderKeepsItsPrinterWhenTwoShareItsNickname)
{
    HotFolderEditor* editor = OpenEditor(QVHFConfig());
    Fill(editor, "Shirts", dir / "in");
    ASSERT_TRUE(editor->TransferDataFromWindow());
    const QVHFConfig made = editor->m_config;
    EXPECT_EQ(made.PrinterID, "IP_SN:2");
    editor->Destroy();
    GuiTest::Pump(100);

    // Opened again on that record: the same printer, not the first "Press".
    HotFolderEditor* again = OpenEditor(made);
    // Sorted by the control: the file printer, then both "Press".
    EXPECT_EQ(again->GetDestination()->GetString(0), "KT40 file");
    EXPECT_EQ(again->GetDestination()->GetString(1), "Press");
    EXPECT_EQ(again->GetDestination()->GetString(2), "Press");
    const int selected = again->GetDestination()->GetSelection();
    ASSERT_GE(selected, 0);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(again->GetDestination()->GetClientData(static_cast<unsigned>(selected))),
              Instance("IP_SN:2"));
    ASSERT_TRUE(again->TransferDataFromWindow());
    EXPECT_EQ(again->m_config.PrinterID, "IP_SN:2");
    GuiTest::Screenshot("feedwell_editor_edit");
    again->Destroy();
}

// Opened on a folder whose printer is disabled or no longer listed, the
// editor selects no printer, and "&OK" refuses the folder instead of
// binding a printer the operator never chose.
TEST_F(FeedwellDialogs, AFolderWhosePrinterIsDisabledOrGoneGetsNoOtherPrinter)
{
    HotFolderEditor* editor = OpenEditor(QVHFConfig());
    Fill(editor, "Shirts", dir / "in");
    ASSERT_TRUE(editor->TransferDataFromWindow());
    const QVHFConfig made = editor->m_config;
    ASSERT_EQ(made.PrinterID, "IP_SN:2");
    editor->Destroy();
    GuiTest::Pump(100);

    struct Case {
        const char* label;
        bool disable;          // IP_SN:2 disabled in the shared list
        const char* printer;   // the record's printer ID
        unsigned items;        // the Destination's items
    };
    for (const Case& c : {Case{"Disabled", true, "IP_SN:2", 2u}, Case{"Gone", false, "IP_SN:9", 3u}}) {
        SCOPED_TRACE(c.label);
        {
            auto edited = Printer::Info::CopyList(Printer::Info::GetList(0));
            edited->at("IP_SN:2")->SetEnabled(!c.disable);
            Printer::Info::ApplyChanges(*edited);
        }
        Wait([&c] { return Printer::Info::GetList(0).at("IP_SN:2")->IsEnabled() == !c.disable; });
        QVHFConfig record = made;
        record.PrinterID = c.printer;
        HotFolderEditor* again = OpenEditor(record, nullptr, c.items);
        // Further rebuilds of the list select nothing either.
        again->GetDestination()->UpdateList();
        GuiTest::Pump(200);
        EXPECT_EQ(again->GetDestination()->GetSelection(), wxNOT_FOUND);
        EXPECT_TRUE(again->GetPicker(HotFolderEditor::ID_OUTPUT_FOLDER)->IsEnabled());
        // With an output folder the first printer (the file printer) would
        // pass every check.
        again->GetPicker(HotFolderEditor::ID_OUTPUT_FOLDER)->SetPath((dir / "other").string());
        bool ok;
        std::vector<std::string> seen;
        {
            BoxAnswerer answerer(BoxAnswerer::Rules{{"Error", "Return"}});
            ok = again->TransferDataFromWindow();
            GuiTest::Pump(200);
            answerer.Stop();
            seen = answerer.Seen();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(seen, std::vector<std::string>{"Error"});
        EXPECT_EQ(again->m_config.PrinterID, c.printer);
        again->Destroy();
        GuiTest::Pump(100);
    }
}

// The path controls' buttons open the toolkit's folder and file dialogs. A
// folder or template picked there by the bytes of its name (a Latin-1 one,
// which the toolkit's own text loses, included) is what "&OK" stores and
// its text field shows readably; stored and opened again, it shows so again
// and is kept when left as it is; a path typed over it is stored instead.
TEST_F(FeedwellDialogs, ThePathControlsKeepTheBytesOfTheNamesPickedInTheToolkitsChooser)
{
    using Queue::HFConfig;
    // Each editor is closed when its part ends, whatever happens; it is
    // wide enough for the screenshots to show whole paths.
    using Shown = std::unique_ptr<HotFolderEditor, void (*)(HotFolderEditor*)>;
    const auto open = [this](const QVHFConfig& record) {
        Shown shown(OpenEditor(record), [](HotFolderEditor* editor) {
            editor->Destroy();
            GuiTest::Pump(100);
        });
        shown->SetSize(1500, shown->GetSize().y);
        shown->Centre();
        GuiTest::Pump(200);
        return shown;
    };
    // "&OK" (a refusal's box answered, and named).
    const auto stores = [](HotFolderEditor* editor) {
        BoxAnswerer answerer({{"Create directory", "Escape"}, {"Error", "Return"}});
        const bool ok = editor->TransferDataFromWindow();
        GuiTest::Pump(200);
        answerer.Stop();
        return ok ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "refused: " << ::testing::PrintToString(answerer.Seen());
    };
    const auto shows = [](wxFileDirPickerCtrlBase* picker, const fs::path& path) {
        return picker->GetTextCtrl()->GetValue().utf8_string() == DisplayText(path.string());
    };
    // A folder as the record holds it (the input folder ends in "/").
    const auto stored = [](const QVHFConfig& record, int id) {
        if (id == HotFolderEditor::ID_INPUT) {
            const std::string root = record.Root.string();
            return root.empty() || root.back() != '/' ? "(no \"/\") " + root : root.substr(0, root.size() - 1);
        }
        const HFConfig::PathType type = id == HotFolderEditor::ID_SUCCESS_FOLDER ? HFConfig::Done
                                        : id == HotFolderEditor::ID_ERROR_FOLDER ? HFConfig::Failure
                                                                                 : HFConfig::Output;
        const auto it = record.Paths.find(type);
        return it == record.Paths.end() ? std::string() : it->second.GetPath().string();
    };

    const char* const names[] = {"plain", "caf\xe9", "x\x80y"};
    fs::create_directories(dir / "typed");
    int shot = 0;
    for (const std::string name : names) {
        ++shot;
        SCOPED_TRACE(DisplayText(name));
        // The folders of each control, and the template.
        const std::map<int, fs::path> folders = {{HotFolderEditor::ID_INPUT, dir / (name + " in")},
                                                 {HotFolderEditor::ID_SUCCESS_FOLDER, dir / (name + " done")},
                                                 {HotFolderEditor::ID_ERROR_FOLDER, dir / (name + " failed")},
                                                 {HotFolderEditor::ID_OUTPUT_FOLDER, dir / (name + " out")}};
        for (const auto& folder : folders)
            fs::create_directories(folder.second);
        const fs::path picked = dir / (name + ".qvt");
        fs::copy_file(templ, picked, fs::copy_options::overwrite_existing);

        Shown editor = open(QVHFConfig());
        editor->GetNameField()->SetValue("Picked");
        SelectDestination(editor.get(), Instance("KT40 file"));
        std::string error;
        for (const auto& folder : folders) {
            ASSERT_TRUE(GuiTest::PickWithButton(*editor->GetPicker(folder.first), folder.second.string(), error,
                                                folder.first == HotFolderEditor::ID_INPUT
                                                    ? "feedwell_editor_chooser_" + std::to_string(shot)
                                                    : ""))
                << folder.first << ": " << error;
            EXPECT_TRUE(shows(editor->GetPicker(folder.first), folder.second)) << folder.first;
        }
        ASSERT_TRUE(GuiTest::PickWithButton(*editor->GetTemplatePicker(), picked.string(), error,
                                            "feedwell_editor_template_chooser_" + std::to_string(shot)))
            << error;
        EXPECT_TRUE(shows(editor->GetTemplatePicker(), picked));
        GuiTest::Screenshot("feedwell_editor_picked_" + std::to_string(shot));
        ASSERT_TRUE(stores(editor.get()));
        const QVHFConfig made = editor->m_config;
        editor.reset();
        for (const auto& folder : folders)
            EXPECT_EQ(stored(made, folder.first), folder.second.string()) << folder.first;
        EXPECT_EQ(made.Template.GetPath(), picked);

        // Its save file read back and opened again: each field shows its
        // name readably, and "&OK" keeps the bytes.
        const fs::path file = dir / ("picked " + std::to_string(shot) + ".qvhf");
        ASSERT_TRUE(SaveHotFolder(made, file));
        QVHFConfig loaded;
        ASSERT_TRUE(loaded.Load(SerializationHelper::WidePath(file.string())));
        Shown again = open(loaded);
        for (const auto& folder : folders)
            EXPECT_TRUE(shows(again->GetPicker(folder.first), folder.second)) << folder.first;
        EXPECT_TRUE(shows(again->GetTemplatePicker(), picked));
        GuiTest::Screenshot("feedwell_editor_reopened_" + std::to_string(shot));
        ASSERT_TRUE(stores(again.get()));
        for (const auto& folder : folders)
            EXPECT_EQ(stored(again->m_config, folder.first), folder.second.string()) << folder.first;
        EXPECT_EQ(again->m_config.Template.GetPath(), picked);

        // A path typed over the input folder's is what is stored then.
        again->GetPicker(HotFolderEditor::ID_INPUT)->GetTextCtrl()->SetValue((dir / "typed").string());
        ASSERT_TRUE(stores(again.get()));
        EXPECT_EQ(stored(again->m_config, HotFolderEditor::ID_INPUT), (dir / "typed").string());
        EXPECT_EQ(stored(again->m_config, HotFolderEditor::ID_SUCCESS_FOLDER),
                  folders.at(HotFolderEditor::ID_SUCCESS_FOLDER).string());
    }
}

// A folder made in the list's editor, its folders and template picked in
// the toolkit's chooser under Latin-1 names: the list names it readably,
// and the real program, started afterwards over the data folder the list
// saved it in, watches that input folder and prints a file dropped there
// on the "KT40 file" printer through that template.
TEST_F(FeedwellDialogs, AFolderPickedByLatin1NamesPrintsADroppedFileInTheProgramStartedAfterwards)
{
    const GuiTest::Program program = GuiTest::FilePrinterProgram("feedwell-picked");
    const fs::path feed = fs::path(program.home) / "feed";
    std::map<int, fs::path> folders;
    for (const auto& folder : std::map<int, const char*>{{HotFolderEditor::ID_INPUT, " in"},
                                                         {HotFolderEditor::ID_SUCCESS_FOLDER, " done"},
                                                         {HotFolderEditor::ID_ERROR_FOLDER, " failed"},
                                                         {HotFolderEditor::ID_OUTPUT_FOLDER, " out"}}) {
        folders[folder.first] = feed / (std::string("caf\xe9") + folder.second);
        fs::create_directories(folders[folder.first]);
    }
    const fs::path picked = feed / "caf\xe9.qvt";
    {
        DesignSettings design;
        design.JobSettings = GuiTest::FilePrinterSettings(program.data + "/profiles/Lumafil.icc");
        ASSERT_TRUE(design.Save(SerializationHelper::WidePath(picked.string()), SerializationHelper::kXmlArchive));
    }
    SetHotFolderBaseFolders(program.userData, fs::path());

    // "New" in the list: the editor's controls picked in the chooser, then
    // "&OK" (no screenshot meanwhile: the box answerer's thread runs the
    // commands that take them).
    auto* list = new HotFolders(nullptr, wxID_ANY, "Feedwell Folders");
    struct Closes {
        HotFolders* list;
        ~Closes() { list->Destroy(); }
    } closes{list};
    list->SetSize(1000, 300);
    list->Centre();
    list->Show();
    GuiTest::Pump(200);
    std::string error = "no editor shown";
    bool filled = false;
    wxTheApp->CallAfter([&] {
        HotFolderEditor* editor = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* shown = dynamic_cast<HotFolderEditor*>(w))
                editor = shown;
        if (!editor)
            return;
        Wait([editor] { return editor->GetDestination()->GetCount() == 3; });
        editor->SetSize(1500, editor->GetSize().y);
        editor->Centre();
        editor->GetNameField()->SetValue("Latin1");
        SelectDestination(editor, Instance("KT40 file"));
        filled = true;
        for (const auto& folder : folders)
            filled = filled && GuiTest::PickWithButton(*editor->GetPicker(folder.first), folder.second.string(), error);
        filled = filled && GuiTest::PickWithButton(*editor->GetTemplatePicker(), picked.string(), error);
        wxCommandEvent ok(wxEVT_BUTTON, filled ? wxID_OK : wxID_CANCEL);
        ok.SetEventObject(editor->FindWindow(ok.GetId()));
        editor->GetEventHandler()->ProcessEvent(ok);
        if (editor->IsModal()) {
            error = "\"&OK\" refused the folder";
            filled = false;
            editor->EndModal(wxID_CANCEL);
        }
    });
    {
        BoxAnswerer answerer({{"Create directory", "Escape"}, {"Error", "Return"}});
        wxCommandEvent click(wxEVT_BUTTON, wxID_NEW);
        list->GetEventHandler()->ProcessEvent(click);
        GuiTest::Pump(200);
        answerer.Stop();
        EXPECT_TRUE(answerer.Seen().empty()) << "boxes: " << ::testing::PrintToString(answerer.Seen());
    }
    ASSERT_TRUE(filled) << error;
    ASSERT_EQ(list->GetList()->GetCount(), 1u);
    EXPECT_EQ(list->GetList()->GetString(0).utf8_string(),
              "Latin1 (" + DisplayText(folders.at(HotFolderEditor::ID_INPUT).string()) + "/)");
    GuiTest::Screenshot("feedwell_list_latin1");
    ASSERT_TRUE(fs::exists(fs::path(program.userData) / "Feedwell Folders" / "Latin1.qvhf"));
    // This process watches it no more: the program does.
    for (const auto& entry : GetHotFolderMap())
        Queue::GetManager().RemoveHotFolder(entry.first);

    GuiTest::Process p = GuiTest::Start(program, {TINTORA_PATH}, "picked");
    GuiTest::StopsAtEnd ends{p};
    ASSERT_TRUE(GuiTest::WaitForWindow("^Tintora$", 60)) << GuiTest::ReadFile(p.stderrPath);
    const std::string stem = "caf\xe9 tee", image = stem + ".png";
    const fs::path scratch = fs::path(program.home) / "scratch";
    fs::create_directories(scratch);
    GuiTest::WriteTestPng((scratch / image).string());
    fs::rename(scratch / image, folders.at(HotFolderEditor::ID_INPUT) / image);
    const fs::path done = folders.at(HotFolderEditor::ID_SUCCESS_FOLDER) / image;
    const auto prints = [&] {
        std::vector<std::string> found;
        boost::system::error_code ec;
        for (fs::directory_iterator it(folders.at(HotFolderEditor::ID_OUTPUT_FOLDER), ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().filename().string().compare(0, stem.size() + 1, stem + "_") == 0)
                found.push_back(it->path().filename().string());
        return found;
    };
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            return fs::exists(done) && !prints().empty();
        },
        180, std::chrono::milliseconds(200)))
        << "printed: " << ::testing::PrintToString(prints()) << "\n"
        << GuiTest::ReadFile(p.stderrPath);
    EXPECT_FALSE(fs::exists(folders.at(HotFolderEditor::ID_INPUT) / image));
    EXPECT_TRUE(fs::is_empty(folders.at(HotFolderEditor::ID_ERROR_FOLDER)));
    EXPECT_TRUE(GuiTest::PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(GuiTest::Wait(p, 120), 0) << GuiTest::ReadFile(p.stderrPath);
}

TEST_F(FeedwellDialogs, TheListRenamesDeletesAndClearsTheTickOfAVanishedInput)
{
    // Two saved folders, loaded as at start-up.
    for (const char* name : {"Shirts", "Caps"}) {
        HotFolderEditor* editor = OpenEditor(QVHFConfig());
        Fill(editor, name, dir / (std::string(name) == "Caps" ? "caps" : "in"));
        ASSERT_TRUE(editor->TransferDataFromWindow());
        ASSERT_TRUE(SaveHotFolder(editor->m_config));
        editor->Destroy();
        GuiTest::Pump(50);
    }
    ASSERT_TRUE(LoadHotFolders().errors.empty());
    auto* list = new HotFolders(nullptr, wxID_ANY, "Feedwell Folders", wxDefaultPosition, wxSize(400, 300));
    list->Show();
    GuiTest::Pump(200);
    wxCheckListBox* box = list->GetList();
    ASSERT_EQ(box->GetCount(), 2u);
    EXPECT_EQ(box->GetString(1).utf8_string(), "Shirts (" + (dir / "in").string() + "/)");
    EXPECT_TRUE(box->IsChecked(0));
    GuiTest::Screenshot("feedwell_list");

    // Delete: No is the default answer.
    box->SetSelection(1);
    {
        BoxAnswerer answerer(BoxAnswerer::Rules{{"Delete Feedwell Folder\\?", "Return"}});
        wxCommandEvent click(wxEVT_BUTTON, wxID_DELETE);
        list->GetEventHandler()->ProcessEvent(click);
        answerer.Stop();
        EXPECT_EQ(answerer.Seen().size(), 1u);
    }
    EXPECT_EQ(box->GetCount(), 2u);
    EXPECT_TRUE(fs::exists(GetHotFolderDir(true) / "Shirts.qvhf"));

    // A vanished input folder: the tick is cleared and the editor opens
    // (closed here with Cancel).
    fs::remove_all(dir / "caps");
    box->Check(0, false);
    box->Check(0, true);
    bool editorSeen = false;
    wxTheApp->CallAfter([&editorSeen] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* editor = dynamic_cast<HotFolderEditor*>(w)) {
                editorSeen = true;
                editor->EndModal(wxID_CANCEL);
            }
    });
    {
        wxCommandEvent toggled(wxEVT_CHECKLISTBOX, HotFolders::ID_LIST);
        toggled.SetInt(0);
        toggled.SetEventObject(box);
        list->GetEventHandler()->ProcessEvent(toggled);
    }
    EXPECT_TRUE(editorSeen);
    EXPECT_FALSE(box->IsChecked(0));

    // Rename "Shirts" to "Tees" in the editor (OK pressed there): the new
    // file is written and the old one goes; the item follows.
    box->SetSelection(1);
    wxTheApp->CallAfter([] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* editor = dynamic_cast<HotFolderEditor*>(w)) {
                editor->GetNameField()->SetValue("Tees");
                wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
                ok.SetEventObject(editor->FindWindow(wxID_OK));
                editor->GetEventHandler()->ProcessEvent(ok);
            }
    });
    {
        wxCommandEvent click(wxEVT_BUTTON, HotFolders::ID_EDIT);
        list->GetEventHandler()->ProcessEvent(click);
    }
    EXPECT_EQ(box->GetString(1).utf8_string(), "Tees (" + (dir / "in").string() + "/)");
    EXPECT_TRUE(fs::exists(GetHotFolderDir(true) / "Tees.qvhf"));
    EXPECT_FALSE(fs::exists(GetHotFolderDir(true) / "Shirts.qvhf"));

    // Delete "Tees" with Yes: its file goes.
    box->SetSelection(1);
    {
        BoxAnswerer answerer(BoxAnswerer::Rules{{"Delete Feedwell Folder\\?", "alt+y"}});
        wxCommandEvent click(wxEVT_BUTTON, wxID_DELETE);
        list->GetEventHandler()->ProcessEvent(click);
        answerer.Stop();
    }
    ASSERT_EQ(box->GetCount(), 1u);
    EXPECT_FALSE(fs::exists(GetHotFolderDir(true) / "Tees.qvhf"));
    EXPECT_TRUE(fs::exists(GetHotFolderDir(true) / "Caps.qvhf"));
    std::set<std::string> files;
    for (fs::directory_iterator it(GetHotFolderDir(true)), end; it != end; ++it)
        files.insert(it->path().filename().string());
    EXPECT_EQ(files, std::set<std::string>{"Caps.qvhf"});
    list->Destroy();
}

} // namespace feedwell_dialogs_test
