// Support for the gui tests.

#include "gui_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <wx/image.h>

#include <gtest/gtest.h>

#include "image/formats.h"
#include "jobs/queue_manager.h"
#include "recording_app_base.h"
#include "test_paths.h"
#include "toolkit_test_support.h"
#include "widgets/main_thread.h"
#include "widgets/settings.h"
#include "widgets/wx_text.h"

extern char** environ;

namespace fs = boost::filesystem;

namespace GuiTest {

namespace {

// ctest runs each test in a process of its own; run as one process, every
// test still starts without the configuration objects and printers an
// earlier test left behind (ForgetProcessWideObjects), and the job queue's
// messages reach their receivers although an earlier test closed a design
// window (which shuts the message bus down, as the program does at exit).
class FreshProcessState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        ForgetProcessWideObjects();
        Velbrook::Queue::GetManager().Rebind();
    }
};

// The folders this process made (MakeTempDir): each holds a copy of the
// data folder or a private home, so a run of the gui tests would leave
// gigabytes behind; they go when the process's tests passed and stay for a
// look when one failed.
std::mutex g_madeLock;
std::vector<std::string> g_made;

class RemoveMadeFolders : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        if (!unit.Passed())
            return;
        std::lock_guard<std::mutex> hold(g_madeLock);
        for (const std::string& dir : g_made) {
            boost::system::error_code ec;
            fs::remove_all(dir, ec);
        }
        g_made.clear();
    }
};

const bool g_freshProcessState = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveMadeFolders);
    return true;
}();

} // namespace

std::string MakeTempDir(const std::string& name)
{
    const fs::path base = fs::path(VELBROOK_BINARY_DIR) / "test-tmp" / "gui";
    fs::create_directories(base);
    const fs::path dir = base / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::lock_guard<std::mutex> hold(g_madeLock);
    if (std::find(g_made.begin(), g_made.end(), dir.string()) == g_made.end())
        g_made.push_back(dir.string());
    return dir.string();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ArtefactDir()
{
    const fs::path dir = fs::path(VELBROOK_BINARY_DIR) / "artefacts" / "gui";
    fs::create_directories(dir);
    return dir.string();
}

Program::Program(const std::string& name)
{
    home = MakeTempDir(name);
    data = home + "/data";
    fs::copy_options opt = fs::copy_options::recursive;
    fs::copy(fs::path(VELBROOK_BINARY_DIR) / "bin" / "data", data, opt);
    userData = home + "/share/Tintora";
    runtime = home + "/run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
}

std::map<std::string, std::string> Program::Environment() const
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        const std::size_t eq = s.find('=');
        if (eq != std::string::npos)
            env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    env["HOME"] = home;
    env["XDG_CONFIG_HOME"] = home + "/config";
    env["XDG_DATA_HOME"] = home + "/share";
    env["XDG_CACHE_HOME"] = home + "/cache";
    env["XDG_RUNTIME_DIR"] = runtime;
    env["TINTORA_DATA_DIR"] = data;
    env["TINTORA_LOOPBACK_SEARCH"] = "1";
    env["TMPDIR"] = home;
    env["LC_ALL"] = "C.UTF-8";
    env["TZ"] = "UTC";
    env["NO_AT_BRIDGE"] = "1";
    return env;
}

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>* env,
            const std::string& out, const std::string& err, const std::string& cwd = std::string())
{
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (std::string& s : a)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    std::vector<std::string> e;
    std::vector<char*> envp;
    if (env) {
        for (const auto& kv : *env)
            e.push_back(kv.first + "=" + kv.second);
        for (std::string& s : e)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

} // namespace

Process Start(const Program& program, const std::vector<std::string>& args, const std::string& name,
              const std::string& cwd)
{
    Process p;
    p.stdoutPath = program.home + "/" + name + ".out";
    p.stderrPath = program.home + "/" + name + ".err";
    const auto env = program.Environment();
    p.pid = Spawn(args, &env, p.stdoutPath, p.stderrPath, cwd);
    return p;
}

int Wait(Process& process, int seconds)
{
    if (process.pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(process.pid, &status, WNOHANG);
        if (r == process.pid) {
            process.pid = -1;
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            if (WIFSIGNALED(status))
                return 128 + WTERMSIG(status);
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void Stop(Process& process)
{
    if (process.pid <= 0)
        return;
    ::kill(process.pid, SIGTERM);
    if (Wait(process, 5) == -1 && process.pid > 0) {
        ::kill(process.pid, SIGKILL);
        Wait(process, 5);
    }
}

bool Succeeds(const std::vector<std::string>& args, int seconds)
{
    const std::string dir = MakeTempDir("run");
    Process p;
    p.pid = Spawn(args, nullptr, dir + "/out", dir + "/err");
    const int code = Wait(p, seconds);
    if (code == -1)
        Stop(p);
    return code == 0;
}

std::string Capture(const std::vector<std::string>& args, int seconds)
{
    const std::string dir = MakeTempDir("capture");
    const std::string out = dir + "/out", err = dir + "/err";
    Process p;
    p.pid = Spawn(args, nullptr, out, err);
    if (Wait(p, seconds) != 0) {
        Stop(p);
        return std::string();
    }
    return ReadFile(out);
}

bool HaveDisplay()
{
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

bool StartToolkit()
{
    return TestToolkit::Start("gui_tests", {}, [] {
        // What the windows save (the chosen printer, the settings) goes to
        // a private configuration folder, not the user's.
        ::setenv("XDG_CONFIG_HOME", (MakeTempDir("gui-config") + "/config").c_str(), 1);
        // Printer searches stay on the loopback adapters.
        ::setenv("TINTORA_LOOPBACK_SEARCH", "1", 1);
        Velbrook::ResetGlobalConfig();
        wxInitAllImageHandlers();
        Velbrook::MainThread::Install(Velbrook::MainThread::MakeToolkitPoster());
        Velbrook::Image::RegisterImageFormats();
        // File names keep their bytes in the toolkit, as in the program.
        Velbrook::InstallFileNameConversion();
    });
}

void Pump(int ms)
{
    TestToolkit::Pump(ms);
}

bool WaitForWindow(const std::string& title, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Capture({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 30).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

std::string ShownWindowId(const std::string& pattern, int seconds)
{
    const std::string ids = Capture({"xdotool", "search", "--onlyvisible", "--name", pattern}, seconds);
    return ids.substr(0, ids.find('\n'));
}

void WindowShot(const std::string& name, const std::string& pattern)
{
    std::string window = pattern.empty() ? std::string() : ShownWindowId(pattern, 5);
    if (window.empty())
        window = "root";
    Capture({"gm", "import", "-window", window, ArtefactDir() + "/" + name + ".png"}, 30);
}

bool OpenFromMenu(const Process& process, const std::string& menuKey, const std::string& itemKey,
                  const std::string& title, int seconds)
{
    const std::string pid = std::to_string(process.pid);
    // The program's shown windows (a popped-up menu is one of them).
    auto windows = [&pid] {
        const std::string ids = Capture({"xdotool", "search", "--onlyvisible", "--pid", pid}, 30);
        return std::count(ids.begin(), ids.end(), '\n');
    };
    auto waitUntil = [](const std::function<bool()>& condition, int limit) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            Capture({"xdotool", "sleep", "0.2"}, 30);
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // A key typed while the window is still being mapped or focused may
        // be lost: the menu is asked for again until it pops up, and its
        // item is chosen only then.
        const std::string id = ShownWindowId("^Tintora$");
        if (id.empty() || !Succeeds({"xdotool", "windowfocus", "--sync", id}, 30))
            continue;
        const auto before = windows();
        Capture({"xdotool", "key", menuKey}, 30);
        if (!waitUntil([&] { return windows() > before; }, 10)) {
            Capture({"xdotool", "key", "Escape"}, 30);
            continue;
        }
        Capture({"xdotool", "key", itemKey}, 30);
        if (WaitForWindow(title, 30))
            return true;
        Capture({"xdotool", "key", "Escape", "key", "Escape"}, 30);
    }
    return false;
}

bool PressKeyIn(const std::string& title, const std::string& key, int seconds)
{
    // A key typed while the window is still being mapped or focused may be
    // lost: it is typed again while the same window stays for another five
    // seconds, and only into that window (a key for a window that is gone
    // would reach whichever window has the focus next).
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::string pressedId;
    Clock::time_point pressedAt;
    while (Clock::now() < deadline) {
        const std::string ids = Capture({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 30);
        const std::string id = ids.substr(0, ids.find('\n'));
        if (id.empty() && !pressedId.empty())
            return true;
        if (id.empty() || (id == pressedId && Clock::now() < pressedAt + std::chrono::seconds(5))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // No window manager: focus the window directly, then type.
        if (!Succeeds({"xdotool", "windowfocus", "--sync", id}, 30))
            continue;
        std::vector<std::string> press = {"xdotool", "key"};
        std::istringstream keys(key);
        for (std::string one; keys >> one;)
            press.push_back(one);
        Capture(press, 30);
        pressedId = id;
        pressedAt = Clock::now();
    }
    return false;
}

PressingKey::PressingKey(const std::string& title, const std::string& key, int seconds)
    : m_thread([this, title, key, seconds] {
          m_gone = PressKeyIn(title, key, seconds);
          m_done = true;
      })
{
}

PressingKey::~PressingKey()
{
    m_thread.join();
}

int AnswerWithKey(const std::string& title, const std::string& key, const std::function<int()>& show, int seconds)
{
    PressingKey pressing(title, key, seconds);
    const int answer = show();
    // The pressing ends by itself within `seconds`.
    while (!pressing.Done())
        Pump(20);
    return answer;
}

std::string Screenshot(const std::string& name)
{
    const std::string path = ArtefactDir() + "/" + name + ".png";
    // Windows of this process draw their last changes only when their
    // events run (GTK paints on its frame clock, and a radio button's mark
    // moves over a short transition): let them run before the capture.
    Pump(300);
    Capture({"gm", "import", "-window", "root", path}, 30);
    return fs::exists(path) ? path : std::string();
}

bool AcceptReportPreview(const std::string& shot, int seconds)
{
    if (!WaitForWindow("Debug report.*", seconds))
        return false;
    Screenshot(shot);
    return PressKeyIn("Debug report.*", "Return", seconds);
}

} // namespace GuiTest
