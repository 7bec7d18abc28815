// The Kestrelconv program itself: arguments, messages and exit codes.
#include "run_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves this declaration to the program. RunProgram hands it to the child, which is how a
// setenv in a test reaches Kestrelconv.
extern char** environ;

// This file's own names: test files are compiled together in batches.
namespace program_test {

using namespace RawConvTest;

namespace {

// ExitCode keeps -1000 when the program could not be started or was ended by a signal. A real exit
// status lies between 0 and 255, so the two can't be confused.
struct ProgramResult {
    int ExitCode = -1000;
    Bytes Out;
    Bytes Err;
};

// Runs Kestrelconv with the arguments, standard input from a file (or
// /dev/null), standard output and error into files of the folder.
ProgramResult RunProgram(const std::vector<std::string>& args, const TempFolder& folder,
                         const std::string& stdinPath = "/dev/null")
{
    ProgramResult result;
    // The program's own path goes first, as argv[0]. posix_spawn takes it as a path and does not
    // search PATH.
    std::vector<std::string> all = {KESTRELCONV_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of `all`, so that vector must be complete before the
    // loop and must stay unchanged until the child is started. The closing null pointer marks the
    // end of the arguments.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    std::string outPath = folder.File("stdout.txt"), errPath = folder.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added. The three opens come before
    // the change of folder, so a relative stdinPath would be looked up from the test's own folder.
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Lets tests pass plain names such as "in.raw" and keeps side files in the temporary folder,
    // while the test process stays in its own current folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waits for the child to end, so both files are complete when they are read. As the output
    // goes to files and not to pipes, a long output can't block the child.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    result.Out = ReadFile(outPath);
    result.Err = ReadFile(errPath);
    return result;
}

// Compared byte for byte, with the final newline included. The parameter error text in
// ArgumentErrors ends without one.
const char* const kUsage =
    "[Pelltree Raw Data Converter]\n\n"
    "Kestrelconv.exe [/s:source file] [/d:destination file]\n\n"
    "/s : Read input data from source file.\n"
    "/d : Write output data to destination file.\n\n"
    "REMARKS:\n"
    "When the source file or destination file is not specified,\nstandard input or output will be assigned.\n";

// Joins complete jobs named job0, job1 and so on into one input, with the job number as the seed
// of the planes. Tests below rely on the name job0 and on the size of 512 by 200.
Bytes GoodJobs(int count)
{
    Bytes in;
    for (int j = 0; j < count; ++j) {
        JobSpec s;
        s.JobName = "job" + std::to_string(j);
        s.Width = 512;
        s.Height = 200;
        in += BuildJob(s, MakePlanes(s, unsigned(j)));
    }
    return in;
}

} // namespace

TEST(Program, ArgumentErrors)
{
    struct Case {
        std::vector<std::string> Args;
        std::string Out;
        int Exit;
    };
    // The path must be an argument of its own, and a capital /S is refused. Arguments count in
    // their order: /h before /x gives the help, while /C and /W pass and the error comes from the
    // /x after them. These texts are expected on standard output, unlike the messages of failed
    // jobs, which go to standard error. An exit code of 255 is also what a -1 looks like, because
    // only the low eight bits survive.
    const Case cases[] = {
        {{"/x"}, "Parameter error.\nHelp : /? or /h", 255},
        {{"/s:in.raw"}, "Parameter error.\nHelp : /? or /h", 255},
        {{"/S", "in.raw"}, "Parameter error.\nHelp : /? or /h", 255},
        {{"/s"}, "Source file path is required.", 255},
        {{"/d"}, "Destination file path is required.", 255},
        {{"/s", "missing.raw"}, "Source file open error (2) : missing.raw", 255},
        {{"/d", "no/such/folder/out.prn"}, "Destination file open error (2) : no/such/folder/out.prn", 255},
        {{"/?"}, kUsage, 0},
        {{"/h", "/x"}, kUsage, 0},
        {{"/C", "/W", "/x"}, "Parameter error.\nHelp : /? or /h", 255},
    };
    for (const Case& c : cases) {
        // A new folder for each case makes sure that missing.raw and no/such/folder don't exist,
        // which gives the 2 (ENOENT) in the messages.
        TempFolder folder;
        ProgramResult r = RunProgram(c.Args, folder);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args[0];
        EXPECT_EQ(r.Out, c.Out) << c.Args[0];
    }
}

TEST(Program, HelpAfterFilesLeavesAnEmptyOutput)
{
    TempFolder folder;
    WriteFile(folder.File("in.raw"), GoodJobs(1));
    ProgramResult r = RunProgram({"/s", "in.raw", "/d", "out.prn", "/h"}, folder);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, kUsage);
    // /d has already created the file by the time /h is met, so it exists but holds nothing.
    EXPECT_TRUE(std::filesystem::exists(folder.File("out.prn")));
    EXPECT_EQ(ReadFile(folder.File("out.prn")), "");
}

TEST(Program, ConvertsFileToFile)
{
    TempFolder folder;
    WriteFile(folder.File("in.raw"), GoodJobs(2));
    // /C and /W stand between the file arguments here to show that they are accepted and do not
    // swallow the argument after them.
    ProgramResult r = RunProgram({"/C", "/s", "in.raw", "/W", "/d", "out.prn"}, folder);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
    Bytes out = ReadFile(folder.File("out.prn"));
    std::string error;
    auto jobs = ParseOutput(out, error);
    ASSERT_EQ(jobs.size(), 2u) << error;
    EXPECT_TRUE(jobs[0].Trailer);
    EXPECT_TRUE(jobs[1].Trailer);
}

TEST(Program, StandardInputToStandardOutput)
{
    TempFolder folder;
    WriteFile(folder.File("in.raw"), GoodJobs(1));
    // Without arguments the job comes in on descriptor 0, which RunProgram opens from in.raw, and
    // the converted data lands in r.Out.
    ProgramResult r = RunProgram({}, folder, folder.File("in.raw"));
    EXPECT_EQ(r.ExitCode, 0);
    std::string error;
    auto jobs = ParseOutput(r.Out, error);
    ASSERT_EQ(jobs.size(), 1u) << error;
    EXPECT_TRUE(EndsWithTrailer(r.Out));
}

TEST(Program, NoConvertedJobGivesNonZeroExit)
{
    TempFolder folder;
    JobSpec s;
    s.Width = 256;
    s.Height = 10;
    s.ColorNum = 4;
    Bytes in = BuildJob(s, MakePlanes(s, 1));
    // "COLORNUM = " is 11 characters long, so this replaces the digit itself. The length of the
    // job and its four planes stay as they were; only the announced number is now one the
    // converter refuses.
    in[in.find("COLORNUM = 4") + 11] = '5';
    WriteFile(folder.File("in.raw"), in);
    ProgramResult r = RunProgram({"/s", "in.raw", "/d", "out.prn"}, folder);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "Color number should be 4 or 8.");
    EXPECT_FALSE(EndsWithTrailer(ReadFile(folder.File("out.prn"))));

    // Standard input is /dev/null here. An empty input is no converted job either, so the exit
    // code is again 1, with nothing written.
    ProgramResult empty = RunProgram({}, folder);
    EXPECT_EQ(empty.ExitCode, 1);
    EXPECT_EQ(empty.Out, "");
}

TEST(Program, ResourceFailureFromTheEnvironment)
{
    TempFolder folder;
    WriteFile(folder.File("in.raw"), GoodJobs(1));
    ::setenv("QUIRE_FAIL_GET_RESOURCE", "12", 1);
    // The variable has to be set in this process while the child starts, and is removed right
    // after the run so that later tests don't inherit it. The 12 comes back in the message.
    ProgramResult r = RunProgram({"/s", "in.raw", "/d", "out.prn"}, folder);
    ::unsetenv("QUIRE_FAIL_GET_RESOURCE");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "Can't get resource. : 12\n");
    EXPECT_EQ(ReadFile(folder.File("out.prn")), "");
}

TEST(Program, LogAndPicturesInTheCurrentFolder)
{
    TempFolder folder;
    WriteFile(folder.File("in.raw"), GoodJobs(1));
    ProgramResult r = RunProgram({"/log", "/BMP", "/s", "in.raw", "/d", "out.prn"}, folder);
    EXPECT_EQ(r.ExitCode, 0);
    int logs = 0, pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        std::string name = entry.path().filename().string();
        if (name.rfind("job0_RAW_", 0) == 0)
            ++logs;
        // A picture's name is "job0_", one digit and ".bmp": 5 + 1 + 4 = 10 characters. The size
        // check keeps the longer log names out, and files such as stdout.txt in the same folder
        // match neither pattern.
        if (name.rfind("job0_", 0) == 0 && name.size() == 10 && name.substr(6) == ".bmp")
            ++pictures;
    }
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(pictures, 8);
}

TEST(Program, PictureLimitFromTheEnvironment)
{
    TempFolder folder;
    WriteFile(folder.File("in.raw"), GoodJobs(1));
    ::setenv(KESTRELCONV_PICTURE_LIMIT_ENV, "1000", 1);
    ProgramResult r = RunProgram({"/bmp", "/s", "in.raw", "/d", "out.prn"}, folder);
    ::unsetenv(KESTRELCONV_PICTURE_LIMIT_ENV);
    EXPECT_EQ(r.ExitCode, 1);
    // Eight pictures of 1078 bytes of headers and palette plus one byte per pixel: 8 * (1078 +
    // 102400) = 827824 bytes.
    EXPECT_EQ(r.Err, "Out of range : Pictures of " + std::to_string(8 * (1078 + 512 * 200))
                         + " bytes exceed the limit of 1000");
    // The refusal comes before any output: no raster data and no first picture may be left behind.
    EXPECT_EQ(ReadFile(folder.File("out.prn")), "");
    EXPECT_FALSE(std::filesystem::exists(folder.File("job0_0.bmp")));
}

} // namespace program_test
