// Start-up time of the program Tintora: from exec to the first painted
// main window, against a bare wxWidgets program that opens one frame of
// the same size (this program itself, run as "bench_startup bare W H"), in
// alternating pairs (bench_pairs.h). Both print a "startup:" line when
// their window is first painted and close it.
//
// Each side is this program started again as "bench_startup start
// PROGRAM...": it starts PROGRAM, reads its standard error up to that line
// and tells the parent the time from the start to the line, with Tintora's
// phases. It waits for PROGRAM to end, so the peak RSS of the side (wait4
// counts the children it reaped) is the program's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "bench_args.h"
#include "bench_pairs.h"

extern char** environ;

namespace {

const char kUsage[] =
    "usage: bench_startup [rounds] [program]\n"
    "  rounds   alternating pairs of starts (default 10, at least 5)\n"
    "  program  the Tintora executable (default: Tintora beside this program)\n"
    "Starts Tintora with a private HOME, XDG folders and the build's data\n"
    "folder (needs DISPLAY, e.g. Xvfb), and the bare frame of the same size,\n"
    "alternating; prints min/median/max of exec to first paint, of the ratio,\n"
    "both sides' peak RSS and Tintora's phases (base init, libraries, window).\n"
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

// The numbers a side tells: seconds to the first paint, then Tintora's
// phases in milliseconds since its application object was made (zero for
// the bare side) and the window's size.
enum Told { kSeconds, kBase, kLibraries, kWindow, kWidth, kHeight, kToldCount };

// One side: starts `argv` (standard output to /dev/null, standard error to
// a pipe), waits for its "startup:" line (at most 120 s) and for its end
// (at most 30 s more, then it is killed), and tells the parent. Exit code 0
// when the line came and the program ended by itself with 0.
int RunSide(char** argv)
{
    int errors = -1;
    const auto t0 = Clock::now();
    const pid_t pid = BenchPairs::SpawnWithErrorPipe(argv, errors);
    if (pid < 0)
        return 1;
    std::string text, line;
    double seconds = -1;
    bool open = true;
    auto deadline = t0 + std::chrono::seconds(120);
    while (open && Clock::now() < deadline) {
        pollfd p{errors, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = ::poll(&p, 1, int(std::max<long long>(left, 1)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(errors, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            open = false;
            break;
        }
        if (seconds >= 0)
            continue; // drained so that it never blocks, not kept
        text.append(buffer, std::size_t(n));
        for (std::size_t eol; seconds < 0 && (eol = text.find('\n')) != std::string::npos; text.erase(0, eol + 1))
            if (text.compare(0, 8, "startup:") == 0) {
                seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                line = text.substr(0, eol);
                deadline = Clock::now() + std::chrono::seconds(30);
            }
    }
    ::close(errors);
    int status = 0;
    bool killed = false;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        while (Clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0)
            ::usleep(5000);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            killed = true;
        }
    }
    if (seconds < 0) {
        std::fprintf(stderr, "bench_startup: %s did not report its first paint\n", argv[0]);
        return 1;
    }
    if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_startup: %s did not end by itself after its first paint\n", argv[0]);
        return 1;
    }
    double base = 0, libraries = 0, window = 0, painted = 0;
    int width = 0, height = 0;
    std::sscanf(line.c_str(), "startup: base=%lf libraries=%lf window=%lf painted=%lf size=%dx%d", &base, &libraries,
                &window, &painted, &width, &height);
    return BenchPairs::Tell({seconds, base, libraries, window, double(width), double(height)}) ? 0 : 1;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "bare")
        return RunBare(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 3 && std::string(argv[1]) == "start")
        return RunSide(argv + 2);
    const BenchArgs args(argc, argv, kUsage, 2);
    const int rounds = int(args.Int(0, 10, 5, 1000));
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    const std::string folder = std::string(self).substr(0, std::string(self).rfind('/'));
    const std::string program = args.Has(1) ? args.Text(1) : folder + "/Tintora";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "bench_startup: DISPLAY is not set (start Xvfb first)\n");
        return 2;
    }
    char home[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(home))
        return 1;
    mkdir((std::string(home) + "/run").c_str(), 0700);
    // Both sides see the same private folders and nothing of the user's.
    std::vector<std::string> unset;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("XDG_", 0) == 0 || s.rfind("TINTORA_", 0) == 0)
            unset.push_back(s.substr(0, s.find('=')));
    }
    for (const std::string& name : unset)
        unsetenv(name.c_str());
    const std::string h = home;
    const BenchPairs::Environment environment{{"HOME", h},
                                              {"XDG_CONFIG_HOME", h + "/config"},
                                              {"XDG_DATA_HOME", h + "/share"},
                                              {"XDG_RUNTIME_DIR", h + "/run"},
                                              {"TINTORA_DATA_DIR", folder + "/data"},
                                              {"NO_AT_BRIDGE", "1"},
                                              {"TINTORA_STARTUP_TIMES", "exit"}};
    int status = 1;
    // A first start makes the user's folders and libraries; not counted.
    const BenchPairs::Result warm = BenchPairs::Self({"start", program}, environment);
    if (!warm.ok || warm.told.size() != kToldCount) {
        std::fprintf(stderr, "bench_startup: the first start of %s failed\n", program.c_str());
    } else {
        const std::string width = std::to_string(int(warm.told[kWidth]));
        const std::string height = std::to_string(int(warm.told[kHeight]));
        std::vector<double> base, libraries, window;
        const std::string name = "exec to first paint, window " + width + "x" + height;
        const bool ok = BenchPairs::Run(
            name.c_str(), "bare wxApp", rounds, [&] { return BenchPairs::Self({"start", program}, environment); },
            [&] { return BenchPairs::Self({"start", self, "bare", width, height}, environment); },
            [&](const BenchPairs::Result& ours, const BenchPairs::Result& reference) {
                if (ours.told.size() != kToldCount || reference.told.size() != kToldCount)
                    return false;
                base.push_back(ours.told[kBase]);
                libraries.push_back(ours.told[kLibraries] - ours.told[kBase]);
                window.push_back(ours.told[kWindow] - ours.told[kLibraries]);
                return true;
            });
        if (ok) {
            std::printf("  Tintora's phases (median ms after the application object): base init %.1f, "
                        "libraries %.1f, window %.1f\n",
                        Median(base), Median(libraries), Median(window));
            status = 0;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
