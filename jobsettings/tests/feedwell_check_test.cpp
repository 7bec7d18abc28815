// The Feedwell folder check: the steps of the check, and the folders in
// which a Feedwell folder must never move or delete files.

#include "jobsettings/qvhf_config.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "design_of_size.h"
#include "scoped_env.h"
#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_check_test {

using namespace SettingsTest;
using Velbrook::DesignSettings;
using Velbrook::PrinterDirectory;
using Velbrook::QVHFConfig;
using Velbrook::StaticPrinterDirectory;
using Velbrook::Queue::HFConfig;
namespace FM = Velbrook::FileManager;

namespace {

using TestEnv::ScopedEnv;

// Gives each test a folder tree of its own and points HOME and XDG_DATA_HOME into it, so that the
// rules about the home and data folders act on folders the test controls. It also installs a list
// of two printers for the check to look in. m_tmp must stay the first member: members are
// initialised in the order of their declaration, and the two environment members take their values
// from its path. Destruction runs in reverse, so the folder outlasts them.
class FeedwellCheck : public ::testing::Test {
protected:
    FeedwellCheck()
        : m_home("HOME", (m_tmp.path() / "home").string()),
          m_data("XDG_DATA_HOME", (m_tmp.path() / "xdg").string())
    {
        fs::create_directories(m_tmp.path() / "home");
        // Tintora below XDG_DATA_HOME is what the check takes as the program's data folder; Logs
        // gives the refusal cases an existing folder inside it.
        fs::create_directories(m_tmp.path() / "xdg" / "Tintora" / "Logs");
        fs::create_directories(m_tmp.path() / "in");
        fs::create_directories(m_tmp.path() / "done");
        fs::create_directories(m_tmp.path() / "failed");
        m_list = std::make_shared<StaticPrinterDirectory>();
        // The template cases rely on these models: a KT40 template matches SN:1, a Z7400 template
        // matches SN:2, and neither matches the other printer.
        m_list->Add("SN:1", "Shop", "Zentro");
        m_list->Add("SN:2", "Converter", "KVX");
        PrinterDirectory::Install(m_list);
    }
    // The installed directory is shared by the whole process, so it is taken out again; otherwise
    // a later test would find these two printers.
    ~FeedwellCheck() override { PrinterDirectory::Install(nullptr); }

    // An ordinary layout: input, success and error folders side by side,
    // input files moved on success and failure, printer "SN:1".
    QVHFConfig Ordinary()
    {
        // The case tables change this layout, which passes the check as it stands, so a refusal
        // can be put down to the change.
        QVHFConfig c;
        c.Root = m_tmp.path() / "in";
        c.Paths[HFConfig::Done] = FM::Directory(m_tmp.path() / "done");
        c.Paths[HFConfig::Failure] = FM::Directory(m_tmp.path() / "failed");
        c.Handling[HFConfig::Done] = HFConfig::MoveInput;
        c.Handling[HFConfig::Failure] = HFConfig::MoveInput;
        c.PrinterID = "SN:1";
        return c;
    }

    // The model is part of the file name, so templates of different models stand side by side; an
    // empty model gives t-.qvt. A failed save is reported with EXPECT because ASSERT needs a
    // function that returns void.
    fs::path WriteTemplate(const std::string& model)
    {
        DesignSettings d;
        d.JobSettings.BaseModel = model;
        d.JobSettings.OutputSize.Set(10, 12, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch));
        const fs::path file = m_tmp.path() / ("t-" + model + ".qvt");
        EXPECT_TRUE(d.Save(file.string(), 2));
        return file;
    }

    TempFolder m_tmp;
    ScopedEnv m_home;
    ScopedEnv m_data;
    std::shared_ptr<StaticPrinterDirectory> m_list;
};

TEST_F(FeedwellCheck, AcceptsAnOrdinaryLayoutAndLeavesTheMessageAlone)
{
    QVHFConfig c = Ordinary();
    // A check that succeeds must not write to the message; a string that started empty could not
    // show whether it had been cleared.
    std::string message = "untouched";
    EXPECT_TRUE(c.Check(&message, nullptr));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(c.GetPrinter()->GetName(), "Shop");
    // Both arguments may be null for a layout that passes.
    EXPECT_TRUE(c.Check(nullptr, nullptr));
}

// Folders in which the jobs would move or delete files that are not theirs.
TEST_F(FeedwellCheck, RefusesUnsafeFolders)
{
    // Through this link Linux names the running executable, here the test binary, so the program's
    // folder is the one that holds the tests.
    const fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path data = m_tmp.path() / "xdg" / "Tintora";
    struct Case {
        const char* what;
        std::function<void(QVHFConfig&)> change;
        const char* messageStart;
        // A folder that the refused check must not have created; an empty path means there is
        // nothing to look for.
        fs::path mustNotExist;
    };
    const Case cases[] = {
        {"input is the root", [](QVHFConfig& c) { c.Root = "/"; },
         "The Feedwell Folder input directory must not be the root folder.", {}},
        {"input is the home folder", [&](QVHFConfig& c) { c.Root = m_tmp.path() / "home" / "."; },
         "The Feedwell Folder input directory must not be the home folder.", {}},
        {"input is the data folder", [&](QVHFConfig& c) { c.Root = data; },
         "The Feedwell Folder input directory must not be in the program's data folder", {}},
        {"input inside the data folder", [&](QVHFConfig& c) { c.Root = data / "Logs"; },
         "The Feedwell Folder input directory must not be in the program's data folder", {}},
        {"new input inside the data folder", [&](QVHFConfig& c) { c.Root = data / "drop"; },
         "The Feedwell Folder input directory must not be in the program's data folder", data / "drop"},
        {"input reaches the data folder through ..", [&](QVHFConfig& c) { c.Root = m_tmp.path() / "in" / ".." / "xdg" / "Tintora"; },
         "The Feedwell Folder input directory must not be in the program's data folder", {}},
        {"input is the program's folder", [&](QVHFConfig& c) { c.Root = exeFolder; },
         "The Feedwell Folder input directory must not be in the program's folder", {}},
        {"success folder is the root", [](QVHFConfig& c) { c.Paths[HFConfig::Done] = FM::Directory("/"); },
         "The Feedwell Folder success directory must not be the root folder.", {}},
        {"error folder inside the program's folder", [&](QVHFConfig& c) { c.Paths[HFConfig::Failure] = FM::Directory(exeFolder / "failed"); },
         "The Feedwell Folder error directory must not be in the program's folder", exeFolder / "failed"},
        {"error folder is the home folder", [&](QVHFConfig& c) { c.Paths[HFConfig::Failure] = FM::Directory(m_tmp.path() / "home"); },
         "The Feedwell Folder error directory must not be the home folder.", {}},
        {"input inside the success folder", [&](QVHFConfig& c) {
             // The folder is made first, so that its place inside the success folder is the reason
             // for the refusal and not that it is missing.
             fs::create_directories(m_tmp.path() / "done" / "in");
             c.Root = m_tmp.path() / "done" / "in"; },
         "The Feedwell Folder input directory must not be inside the success directory.", {}},
        {"input is the error folder through a link", [&](QVHFConfig& c) {
             // The link has another name but resolves to the input folder. Creating a link fails
             // if the name is taken, and the cases share one temporary folder, so each link needs
             // a name of its own.
             fs::create_directory_symlink(m_tmp.path() / "in", m_tmp.path() / "in-link");
             c.Paths[HFConfig::Failure] = FM::Directory(m_tmp.path() / "in-link"); },
         "The Feedwell Folder error directory must not be the same as the input directory.", {}},
        // Every spelling of a refused folder is refused: the rules compare
        // fully resolved paths.
        {"input is //.", [](QVHFConfig& c) { c.Root = "//."; },
         "The Feedwell Folder input directory must not be the root folder.", {}},
        {"input is //", [](QVHFConfig& c) { c.Root = "//"; },
         "The Feedwell Folder input directory must not be the root folder.", {}},
        {"input is ///./", [](QVHFConfig& c) { c.Root = "///./"; },
         "The Feedwell Folder input directory must not be the root folder.", {}},
        {"input is /proc/self/root", [](QVHFConfig& c) { c.Root = "/proc/self/root"; },
         "The Feedwell Folder input directory must not be the root folder.", {}},
        {"input is /../..", [](QVHFConfig& c) { c.Root = "/../.."; },
         "The Feedwell Folder input directory must not be the root folder.", {}},
        {"input is // + home", [&](QVHFConfig& c) { c.Root = "/" + (m_tmp.path() / "home").string(); },
         "The Feedwell Folder input directory must not be the home folder.", {}},
        {"input is home with doubled separators", [&](QVHFConfig& c) {
             c.Root = m_tmp.path().string() + "//home//"; },
         "The Feedwell Folder input directory must not be the home folder.", {}},
        {"input is home through ..", [&](QVHFConfig& c) { c.Root = m_tmp.path() / "home" / ".." / "home"; },
         "The Feedwell Folder input directory must not be the home folder.", {}},
        {"input is a link to home", [&](QVHFConfig& c) {
             fs::create_directory_symlink(m_tmp.path() / "home", m_tmp.path() / "home-link");
             c.Root = m_tmp.path() / "home-link" / "."; },
         "The Feedwell Folder input directory must not be the home folder.", {}},
        {"input is // + the program's folder", [&](QVHFConfig& c) { c.Root = "/" + exeFolder.string(); },
         "The Feedwell Folder input directory must not be in the program's folder", {}},
        {"new input below // + the program's folder", [&](QVHFConfig& c) {
             // The folder new does not exist, so the .. after it cannot be followed on disk and
             // has to be worked out from the text: new/../drop becomes drop, directly in the
             // program's folder.
             c.Root = "/" + exeFolder.string() + "/new/../drop"; },
         "The Feedwell Folder input directory must not be in the program's folder", exeFolder / "drop"},
        {"input is // + the data folder", [&](QVHFConfig& c) { c.Root = "/" + data.string() + "/."; },
         "The Feedwell Folder input directory must not be in the program's data folder", {}},
        {"success folder is //.", [](QVHFConfig& c) { c.Paths[HFConfig::Done] = FM::Directory("//."); },
         "The Feedwell Folder success directory must not be the root folder.", {}},
        {"error folder is the input folder spelled //", [&](QVHFConfig& c) {
             c.Paths[HFConfig::Failure] = FM::Directory("/" + (m_tmp.path() / "in").string() + "//"); },
         "The Feedwell Folder error directory must not be the same as the input directory.", {}},
        {"input inside the success folder spelled //", [&](QVHFConfig& c) {
             fs::create_directories(m_tmp.path() / "done" / "in2");
             // The path starts with two slashes and has a . in the middle; resolved, it is
             // done/in2, a child of the success folder.
             c.Root = "/" + (m_tmp.path() / "done" / "." / "in2").string(); },
         "The Feedwell Folder input directory must not be inside the success directory.", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A fresh layout for each case keeps one case's change to the configuration from reaching
        // the next; folders and links made on disk do stay.
        QVHFConfig c = Ordinary();
        k.change(c);
        std::string message;
        bool asked = false;
        // The question is answered with yes, so a check that asked would be free to create the
        // folder. That asked stays false shows that the refusal comes before the question, even
        // where the folder is missing.
        EXPECT_FALSE(c.Check(&message, [&](const std::string&, const std::string&) { return asked = true; }));
        // Comparing from position 0 over the length of messageStart tests for a prefix; a message
        // shorter than that simply compares unequal.
        EXPECT_EQ(message.compare(0, std::string(k.messageStart).size(), k.messageStart), 0) << message;
        EXPECT_FALSE(asked);
        if (!k.mustNotExist.empty()) {
            EXPECT_FALSE(fs::exists(k.mustNotExist));
        }
    }
}

TEST_F(FeedwellCheck, StepsAndTheirMessages)
{
    const fs::path z7400 = WriteTemplate("Z7400");
    const fs::path kt40 = WriteTemplate("KT40");
    // A template with an empty model can be read but matches no printer type, so it fails with the
    // mismatch message and not the reading error.
    const fs::path untyped = WriteTemplate("");
    // Templates at the bound of design files and one byte beyond it.
    DesignSettings swath;
    // Model and output size are those that WriteTemplate gives the KT40 template, which passes on
    // SN:1, so the outcome of the two files below depends on their size.
    swath.JobSettings.BaseModel = "KT40";
    swath.JobSettings.OutputSize.Set(10, 12, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch));
    const fs::path atBound = m_tmp.path() / "at-bound.qvt";
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(swath, atBound.string(), DesignSettings::kMaxFileSize));
    const fs::path beyond = m_tmp.path() / "beyond.qvt";
    ASSERT_TRUE(TestDesigns::SaveDesignOfSize(swath, beyond.string(), DesignSettings::kMaxFileSize + 1));
    struct Case {
        const char* what;
        std::function<void(QVHFConfig&)> change;
        bool passes;
        // Empty together with passes false means that the check clears the message and gives no
        // reason. For cases that pass, the field is not used.
        std::string message;
    };
    const Case cases[] = {
        {"no input folder", [](QVHFConfig& c) { c.Root.clear(); }, false, ""},
        {"move without an error folder", [](QVHFConfig& c) { c.Paths.erase(HFConfig::Failure); }, false, ""},
        {"delete needs no folder", [](QVHFConfig& c) { c.Paths.erase(HFConfig::Failure); c.Handling[HFConfig::Failure] = HFConfig::DeleteInput; }, true, ""},
        {"missing input without a question", [&](QVHFConfig& c) { c.Root = m_tmp.path() / "nowhere"; }, false,
         "The Feedwell Folder input directory must exist."},
        {"an existing file passes as a folder", [&](QVHFConfig& c) { c.Paths[HFConfig::Done] = FM::Directory(kt40); }, true, ""},
        {"relative success folder equal to the input", [&](QVHFConfig& c) {
             // The path is given relative to the current folder, so it equals the input folder
             // only once both are resolved.
             c.Paths[HFConfig::Done] = FM::Directory(fs::relative(m_tmp.path() / "in", fs::current_path())); },
         false, "The Feedwell Folder success directory must not be the same as the input directory."},
        {"no printer", [](QVHFConfig& c) { c.PrinterID.clear(); }, false, "Printer not found"},
        {"printer not listed", [](QVHFConfig& c) { c.PrinterID = "SN:3"; }, false, "Printer not found"},
        {"template without a printer type match", [&](QVHFConfig& c) { c.Template = FM::File(z7400); }, false,
         "Template doesn't match printer type"},
        {"converter template on a converter printer", [&](QVHFConfig& c) { c.Template = FM::File(z7400); c.PrinterID = "SN:2"; }, true, ""},
        {"swath template on a swath printer", [&](QVHFConfig& c) { c.Template = FM::File(kt40); }, true, ""},
        {"swath template on a converter printer", [&](QVHFConfig& c) { c.Template = FM::File(kt40); c.PrinterID = "SN:2"; }, false,
         "Template doesn't match printer type"},
        {"template without a model", [&](QVHFConfig& c) { c.Template = FM::File(untyped); }, false,
         "Template doesn't match printer type"},
        {"template that does not read", [&](QVHFConfig& c) { c.Template = FM::File(m_tmp.path() / "none.qvt"); }, false,
         "Error reading " + (m_tmp.path() / "none.qvt").string() + ": not a readable design file"},
        {"template at the bound of design files", [&](QVHFConfig& c) { c.Template = FM::File(atBound); }, true, ""},
        {"template one byte beyond the bound", [&](QVHFConfig& c) { c.Template = FM::File(beyond); }, false,
         "Error reading " + beyond.string() +
             ": the file is larger than 256 KiB, the most a design or template file may hold"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QVHFConfig c = Ordinary();
        k.change(c);
        std::string message = "untouched";
        // With no function to ask through, a missing input folder is refused outright.
        EXPECT_EQ(c.Check(&message, nullptr), k.passes);
        EXPECT_EQ(message, k.passes ? "untouched" : k.message);
    }
}

TEST_F(FeedwellCheck, WithoutAPrinterListAnIdIsNeeded)
{
    // Without a list there is nothing to look the identifier up in, so a non-empty one such as
    // SN:1 is enough. The message for an empty one differs too: "Printer not selected" here,
    // "Printer not found" when a list is installed.
    PrinterDirectory::Install(nullptr);
    QVHFConfig c = Ordinary();
    EXPECT_TRUE(c.Check(nullptr, nullptr));
    c.PrinterID.clear();
    std::string message;
    EXPECT_FALSE(c.Check(&message, nullptr));
    EXPECT_EQ(message, "Printer not selected");
}

TEST_F(FeedwellCheck, AsksBeforeCreatingAMissingFolder)
{
    QVHFConfig c = Ordinary();
    // Neither new nor input exists, so agreeing has to create both levels.
    c.Root = m_tmp.path() / "new" / "input";
    std::string title, question;
    // Keeps the texts it was shown and answers no, which must leave the folder uncreated and end
    // in the message that it must exist.
    auto decline = [&](const std::string& t, const std::string& q) { title = t; question = q; return false; };
    std::string message;
    EXPECT_FALSE(c.Check(&message, decline));
    EXPECT_EQ(title, "Create directory");
    EXPECT_EQ(question, "The Feedwell Folder input directory does not exist.  Would you like to create it?");
    EXPECT_EQ(message, "The Feedwell Folder input directory must exist.");
    EXPECT_FALSE(fs::exists(c.Root));

    // The same configuration is checked again with yes as the answer; the folder is still missing
    // because the declined check did not create it.
    EXPECT_TRUE(c.Check(&message, [](const std::string&, const std::string&) { return true; }));
    EXPECT_TRUE(fs::is_directory(c.Root));

    // A folder that cannot be made.
    c.Paths[HFConfig::Done] = FM::Directory(m_tmp.path() / "done" / "x");
    { std::ofstream blocker((m_tmp.path() / "blocker").string()); }
    // blocker is an ordinary file, so no folder can be made below it, whatever rights the tests
    // run with. The input folder exists by now, which leaves the success folder as the one to be
    // created.
    c.Paths[HFConfig::Done] = FM::Directory(m_tmp.path() / "blocker" / "sub");
    EXPECT_FALSE(c.Check(&message, [](const std::string&, const std::string&) { return true; }));
    EXPECT_EQ(message, "Couldn't create success directory " + (m_tmp.path() / "blocker" / "sub").string());
}

} // namespace

} // namespace feedwell_check_test
