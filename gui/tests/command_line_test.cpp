// The command line, the texts of the commands between instances and the
// version key.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "gui/app/command_line.h"
#include "byte_names.h"
#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace command_line_test {

using namespace Velbrook;

namespace {

// Each test that builds one works in its own folder, so the files it writes and the paths it
// compares belong to that test. The constructor puts real files behind the names because a request
// naming a missing file is dropped.
struct Files {
    std::string dir, image, settings, fifo, lined;
    Files()
    {
        dir = GuiTest::MakeTempDir("cmdline");
        image = dir + "/a.png";
        settings = dir + "/job.xml";
        fifo = dir + "/fifo";
        GuiTest::WriteFile(image, "x");
        GuiTest::WriteFile(settings, "<x/>");
        ::mkfifo(fifo.c_str(), 0600);
        // The name holds both an LF and a CR, the characters that end lines in a command to
        // another instance.
        lined = dir + "/two\nlines\r.png";
        GuiTest::WriteFile(lined, "x");
    }
};

} // namespace

// Each row goes through the parser and then Evaluate. Missing files, folders and FIFOs still
// parse; it is Evaluate that drops them, which is why every row must report parsed even when
// nothing is requested.
TEST(CommandLine, RunRequestFileArgumentAndIgnoredNames)
{
    const Files f;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool run;
        // Empty means that no file may be reported, which includes the rows where a run request
        // wins over the file argument.
        std::string file;
    };
    // The fixture's FIFO has no writer, so a plain open for reading would block and hang the test;
    // the check has to go by the file's type alone.
    const std::vector<Case> cases = {
        {"both options naming files", {"Tintora", "-i", f.image, "-s", f.settings}, true, ""},
        {"long names", {"Tintora", "--image=" + f.image, "--settings=" + f.settings}, true, ""},
        {"only -i: nothing", {"Tintora", "-i", f.image}, false, ""},
        {"only -i with a file: the file", {"Tintora", "-i", f.image, f.settings}, false, f.settings},
        {"both options and a file: the file is ignored", {"Tintora", "-i", f.image, "-s", f.dir + "/none", f.settings},
         false, ""},
        {"missing settings", {"Tintora", "-i", f.image, "-s", f.dir + "/none"}, false, ""},
        {"a file", {"Tintora", f.image}, false, f.image},
        {"a missing file", {"Tintora", f.dir + "/none.png"}, false, ""},
        {"a folder as file", {"Tintora", f.dir}, false, ""},
        {"a FIFO as file (never opened)", {"Tintora", f.fifo}, false, ""},
        {"a FIFO as image", {"Tintora", "-i", f.fifo, "-s", f.settings}, false, ""},
        {"upper-case XML stays a file", {"Tintora", f.settings}, false, f.settings},
        // A file argument stays in this instance: its name may hold line
        // breaks. A run request's names go to another instance in a
        // command whose lines they would split.
        {"a file whose name holds line breaks", {"Tintora", f.lined}, false, f.lined},
        {"an image whose name holds line breaks", {"Tintora", "-i", f.lined, "-s", f.settings}, false, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.args);
        ASSERT_TRUE(line.parsed) << c.what << ": " << line.error;
        const CommandLineRequest r = Evaluate(line);
        EXPECT_EQ(c.run, r.hasRunRequest) << c.what;
        EXPECT_EQ(c.file, r.file) << c.what;
        // The rows that run all name the same image and settings, so one pair of expected paths
        // serves them all.
        if (c.run) {
            EXPECT_EQ(f.image, r.run.image) << c.what;
            EXPECT_EQ(f.settings, r.run.settings) << c.what;
        }
    }
}

// Each name makes the whole journey: parsed, evaluated, written as a command, split, parsed again
// and evaluated as a remote request. A conversion to text and back at any step would change bytes
// that are not valid in the encoding and fail a comparison.
TEST(CommandLine, FileNamesKeepTheirBytesOnTheLineAndInTheCommandToAnotherInstance)
{
    const Files f;
    for (const TestNames::ByteName& c : TestNames::ByteNames()) {
        SCOPED_TRACE(c.what);
        const std::string image = f.dir + "/" + c.name;
        // The file must exist under exactly these bytes, or Evaluate would find no image and drop
        // the request.
        GuiTest::WriteFile(image, "x");
        const CommandLine line = ParseCommandLine({"Tintora", "-i", image, "-s", f.settings});
        ASSERT_TRUE(line.parsed) << line.error;
        EXPECT_EQ(line.image, image);
        const CommandLineRequest local = Evaluate(line);
        ASSERT_TRUE(local.hasRunRequest);
        EXPECT_EQ(local.run.image, image);
        // Handed to the running instance.
        const std::string text = MakeRunCommand(local.run);
        std::vector<std::string> parts;
        ASSERT_TRUE(SplitRemoteCommand(text.data(), text.size(), parts));
        // The first piece, "Run", takes the place of the program's name, so the same parser reads
        // both kinds of line. The flag true marks the request as coming from another instance.
        const CommandLineRequest remote = Evaluate(ParseCommandLine(parts), true);
        ASSERT_TRUE(remote.hasRunRequest);
        EXPECT_EQ(remote.run.image, image);
        EXPECT_EQ(remote.run.settings, f.settings);
        // A file argument.
        EXPECT_EQ(Evaluate(ParseCommandLine({"Tintora", image})).file, image);
    }
}

// One parsed line is evaluated twice, as local and as remote. The files exist from the current
// folder in both cases, so the remote refusal can only come from the paths being relative.
TEST(CommandLine, RelativePathsBecomeFullAndRemoteOnesMustBeAbsolute)
{
    const Files f;
    char old[4096];
    ASSERT_TRUE(::getcwd(old, sizeof old));
    ASSERT_EQ(0, ::chdir(f.dir.c_str()));
    // For a folder /tmp/x this gives "x", and the settings become "../x/./job.xml", which must
    // come out as /tmp/x/job.xml with the dots resolved.
    const std::string folder = f.dir.substr(f.dir.rfind('/') + 1);
    const CommandLine line = ParseCommandLine({"Tintora", "-i", "a.png", "-s", "../" + folder + "/./job.xml"});
    const CommandLineRequest local = Evaluate(line);
    const CommandLineRequest remote = Evaluate(line, true);
    // The working folder belongs to the whole process, so it is put back before any assertion that
    // could leave the test early.
    ASSERT_EQ(0, ::chdir(old));
    ASSERT_TRUE(local.hasRunRequest);
    EXPECT_EQ(f.image, local.run.image);
    EXPECT_EQ(f.settings, local.run.settings);
    EXPECT_FALSE(remote.hasRunRequest);
}

TEST(CommandLine, UnparsableLinesAreRefused)
{
    // In order: an unknown long option, an option without its value, a second file argument, a
    // request for help, and an unknown short option. Help counts as a refusal too.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"Tintora", "--bogus"}, {"Tintora", "-i"}, {"Tintora", "a", "b"},
                                               {"Tintora", "--help"}, {"Tintora", "-x"}}) {
        const CommandLine line = ParseCommandLine(args);
        EXPECT_FALSE(line.parsed) << args[1];
        EXPECT_FALSE(line.error.empty()) << args[1];
        // A caller that evaluates a refused line anyway must not get a run out of it.
        EXPECT_FALSE(Evaluate(line).hasRunRequest);
    }
    const CommandLine debug = ParseCommandLine({"Tintora", "--debug"});
    EXPECT_TRUE(debug.parsed);
    EXPECT_TRUE(debug.debug);
}

// A refusal's text is kept in the result, and the parse leaves the log
// alone: it neither shows the messages logged so far nor logs its own. (A
// command of a second start is parsed while the operator may have an error
// box open; a parse that showed the waiting messages would open a box of
// its own and wait on it.)
TEST(CommandLine, ARefusalLeavesTheLogAndItsWaitingMessagesAlone)
{
    // Stands in as the log target and counts what reaches it: a flush would show waiting messages,
    // a record is a message logged.
    class Counting final : public wxLog {
    public:
        int flushes = 0, records = 0;
        void Flush() override { ++flushes; }

    protected:
        void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++records; }
    };
    auto* counting = new Counting;
    wxLog* const previous = wxLog::SetActiveTarget(counting);
    // This is the one record expected at the end; a message logged by the parser would make it
    // two.
    wxLogError("an error the operator is yet to see");
    struct Case {
        std::vector<std::string> args;
        // Options are named without their dashes, and of two file arguments the surplus second one
        // is named.
        std::string said;   // what the refusal names
    };
    for (const Case& c : {Case{{"Tintora", "--bogus"}, "'bogus'"}, Case{{"Tintora", "-i"}, "'i'"},
                          Case{{"Tintora", "a", "b"}, "'b'"}}) {
        SCOPED_TRACE(c.said);
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_FALSE(line.parsed);
        EXPECT_NE(line.error.find(c.said), std::string::npos) << line.error;
    }
    EXPECT_EQ(counting->flushes, 0);
    EXPECT_EQ(counting->records, 1);
    // A parser that swapped the target for its own must have put this one back.
    EXPECT_EQ(wxLog::GetActiveTarget(), counting);
    // The log must let go of the target before it is deleted, or later messages would go to a dead
    // object. The checks above don't end the test early, so this is reached.
    wxLog::SetActiveTarget(previous);
    delete counting;
}

TEST(CommandLine, HugeArgumentListsEndPromptly)
{
    std::vector<std::string> args{"Tintora"};
    // Index 0 gives a file argument "x", then come pairs of "-i" and "x"; the last index, 99999,
    // is odd, so the list ends in an "-i" without a value.
    for (int i = 0; i < 100000; ++i)
        args.push_back(i % 2 ? "-i" : "x");
    const auto start = std::chrono::steady_clock::now();
    const CommandLine line = ParseCommandLine(args);
    EXPECT_FALSE(line.parsed);
    // The limit is generous for slow machines, yet still catches a parse whose time grows steeply
    // with the number of arguments.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(RemoteCommand, SplitsAtLineEndsAndRefusesHostileTexts)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::vector<std::string> parts;
    };
    // Texts with a NUL are built with an explicit length, since a plain literal would stop at the
    // first one. A single NUL at the end is dropped, while one anywhere before it refuses the
    // text. The size limit itself is still accepted.
    const std::vector<Case> cases = {
        {"raise with its NUL", std::string("Raise\0", 6), true, {"Raise"}},
        {"raise without NUL", "Raise", true, {"Raise"}},
        {"run with LF", "Run\n-i\n/a b.png\n-s\n/j.xml", true, {"Run", "-i", "/a b.png", "-s", "/j.xml"}},
        {"run with CRLF", "Run\r\n-i\r\n/a b.png\r\n-s\r\n/j.xml\r\n", true, {"Run", "-i", "/a b.png", "-s", "/j.xml"}},
        {"empty pieces dropped", "\n\nRaise\n\n", true, {"Raise"}},
        {"empty", "", true, {}},
        {"NUL inside", std::string("Ra\0ise", 6), false, {}},
        {"two NULs at the end", std::string("Raise\0\0", 7), false, {}},
        // File names are bytes: a name that is no UTF-8 is handed over as
        // it is.
        {"a Latin-1 byte", "Run\n-i\n/caf\xe9.png", true, {"Run", "-i", "/caf\xe9.png"}},
        {"bytes that are no UTF-8 only", "Run\n-i\n/\xff\xfe", true, {"Run", "-i", "/\xff\xfe"}},
        {"an overlong form", "Run\n\xc0\xaf", true, {"Run", "\xc0\xaf"}},
        {"an encoded surrogate", "Run\n\xed\xa0\x80", true, {"Run", "\xed\xa0\x80"}},
        {"good UTF-8", "Run\n-i\n/caf\xc3\xa9.png", true, {"Run", "-i", "/caf\xc3\xa9.png"}},
        {"64 KiB", std::string(kMaxRemoteCommand, 'a'), true, {std::string(kMaxRemoteCommand, 'a')}},
        {"over 64 KiB", std::string(kMaxRemoteCommand + 1, 'a'), false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(c.ok, SplitRemoteCommand(c.bytes.data(), c.bytes.size(), out)) << c.what;
        // After a refusal the contents of the output are not specified here, so callers should
        // look only at the result.
        if (c.ok) {
            EXPECT_EQ(c.parts, out) << c.what;
        }
    }
}

TEST(RemoteCommand, RunTextRoundTripsThroughTheParser)
{
    const Files f;
    const std::string text = MakeRunCommand({f.image, f.settings});
    // The exact text is pinned: one piece per line, with no line end or NUL after the last.
    EXPECT_EQ("Run\n-i\n" + f.image + "\n-s\n" + f.settings, text);
    std::vector<std::string> parts;
    ASSERT_TRUE(SplitRemoteCommand(text.data(), text.size(), parts));
    const CommandLineRequest r = Evaluate(ParseCommandLine(parts), true);
    ASSERT_TRUE(r.hasRunRequest);
    EXPECT_EQ(f.image, r.run.image);
    EXPECT_EQ("Raise", MakeRaiseCommand());
}

TEST(VersionKey, CutAtTheSecondDot)
{
    EXPECT_EQ("5.2", VersionKey("5.2.3"));
    EXPECT_EQ("5.2", VersionKey("5.2"));
    EXPECT_EQ("5", VersionKey("5"));
    EXPECT_EQ("5.2", VersionKey("5.2.3.4"));
}

} // namespace command_line_test
