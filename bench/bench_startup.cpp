// Start-up time of the program Tintora: from exec to the first painted
// main window, against a bare wxWidgets program that opens one frame of
// the same size (this program itself, run as "bench_startup bare W H"), in
// the same run, alternating. Both print their phases when their window is
// first painted and close it; peak RSS comes from wait4.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "bench_args.h"

extern char** environ;

namespace {

const char kUsage[] =
    "usage: bench_startup [rounds] [program]\n"
    "  rounds   pairs of starts, each side once per pair (default 10, at least 5)\n"
    "  program  the Tintora executable (default: Tintora beside this program)\n"
    "Starts Tintora with a private HOME, XDG folders and the build's data\n"
    "folder (needs DISPLAY, e.g. Xvfb), and the bare frame of the same size,\n"
    "alternating; prints min/median/max of exec to first paint, Tintora's\n"
    "phases (base init, libraries, window) and both sides' peak RSS.\n"
    "(\"bench_startup bare W H\" is the bare side itself.)\n";

using Clock = std::chrono::steady_clock;

class BareApp : public wxApp {
public:
    int width = 800, height = 600;
    Clock::time_point start = Clock::now();
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(width, height));
        auto reported = std::make_shared<bool>(false);
        frame->Bind(wxEVT_PAINT, [this, frame, reported](wxPaintEvent& e) {
            e.Skip();
            if (*reported)
                return;
            *reported = true;
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::fprintf(stderr, "startup: painted=%.1f\n", ms);
            std::fflush(stderr);
            frame->CallAfter([frame] { frame->Close(true); });
        });
        frame->Show();
        return true;
    }
};

int RunBare(int width, int height)
{
    BareApp* app = new BareApp;
    app->width = width;
    app->height = height;
    wxApp::SetInstance(app);
    int argc = 1;
    char name[] = "bench_startup";
    char* argv[] = {name, nullptr};
    return wxEntry(argc, argv);
}

struct Run {
    double totalMs = -1;
    double base = 0, libraries = 0, window = 0, painted = 0;
    int width = 0, height = 0;
    long rssKb = 0;
};

Run Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errFile)
{
    Run run;
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (auto& s : a)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    for (auto& s : e)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto t0 = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return run;
    // Wait for the "startup:" line (the process then ends by itself).
    std::string line;
    while (std::chrono::duration<double>(Clock::now() - t0).count() < 120) {
        std::ifstream in(errFile);
        std::string l;
        while (std::getline(in, l))
            if (l.rfind("startup:", 0) == 0)
                line = l;
        if (!line.empty())
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        usleep(2000);
    }
    run.totalMs = line.empty() ? -1 : std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (pid > 0) {
        int status = 0;
        struct rusage usage {};
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            if (Clock::now() > deadline) {
                kill(pid, SIGKILL);
                wait4(pid, &status, 0, &usage);
                break;
            }
            usleep(5000);
        }
        run.rssKb = usage.ru_maxrss;
    }
    std::sscanf(line.c_str(), "startup: base=%lf libraries=%lf window=%lf painted=%lf size=%dx%d", &run.base,
                &run.libraries, &run.window, &run.painted, &run.width, &run.height);
    return run;
}

struct Stats {
    double min, median, max;
};

Stats Summarise(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

std::vector<std::string> Environment(const std::string& home, const std::string& data, bool timing)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_", 0) == 0 || s.rfind("TINTORA_", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_DATA_HOME=" + home + "/share");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    env.push_back("TINTORA_DATA_DIR=" + data);
    env.push_back("NO_AT_BRIDGE=1");
    if (timing)
        env.push_back("TINTORA_STARTUP_TIMES=exit");
    return env;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "bare")
        return RunBare(std::atoi(argv[2]), std::atoi(argv[3]));
    const BenchArgs args(argc, argv, kUsage, 2);
    const int rounds = int(args.Int(0, 10, 5, 1000));
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    const std::string folder = std::string(self).substr(0, std::string(self).rfind('/'));
    const std::string program = args.Has(1) ? args.Text(1) : folder + "/Tintora";
    const std::string data = folder + "/data";
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: DISPLAY is not set (start Xvfb first)\n");
        return 2;
    }
    char home[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(home))
        return 1;
    mkdir((std::string(home) + "/run").c_str(), 0700);
    const std::vector<std::string> env = Environment(home, data, true);
    const std::string err = std::string(home) + "/stderr";

    // A first start makes the user's folders and libraries; not counted.
    Run warm = Start({program}, env, err);
    if (warm.totalMs < 0) {
        std::fprintf(stderr, "bench_startup: %s did not report its first paint\n", program.c_str());
        return 1;
    }
    std::vector<double> tintora, bare, base, libraries, window;
    long rssT = 0, rssB = 0;
    for (int i = 0; i < rounds; ++i) {
        const Run t = Start({program}, env, err);
        const Run b = Start({self, "bare", std::to_string(warm.width), std::to_string(warm.height)}, env, err);
        if (t.totalMs < 0 || b.totalMs < 0) {
            std::fprintf(stderr, "bench_startup: a start did not report its first paint\n");
            return 1;
        }
        tintora.push_back(t.totalMs);
        bare.push_back(b.totalMs);
        base.push_back(t.base);
        libraries.push_back(t.libraries - t.base);
        window.push_back(t.window - t.libraries);
        rssT = std::max(rssT, t.rssKb);
        rssB = std::max(rssB, b.rssKb);
    }
    const Stats st = Summarise(tintora), sb = Summarise(bare);
    std::printf("exec to first paint, %d alternating pairs, window %dx%d (shared machine: noisy)\n", rounds,
                warm.width, warm.height);
    std::printf("  Tintora      min %7.1f  median %7.1f  max %7.1f ms   peak RSS %ld KiB\n", st.min, st.median,
                st.max, rssT);
    std::printf("  bare wxApp   min %7.1f  median %7.1f  max %7.1f ms   peak RSS %ld KiB\n", sb.min, sb.median,
                sb.max, rssB);
    std::printf("  ratio (median) %.2f\n", st.median / sb.median);
    const Stats p1 = Summarise(base), p2 = Summarise(libraries), p3 = Summarise(window);
    std::printf("  Tintora phases (median ms after the application object): base init %.1f, libraries %.1f, "
                "window %.1f\n",
                p1.median, p2.median, p3.median);
    std::string cleanup = std::string("rm -rf ") + home;
    (void)!std::system(cleanup.c_str());
    return 0;
}
