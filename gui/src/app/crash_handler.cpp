// The fatal-signal handler and the crash records it writes.

#include "gui/app/crash_handler.h"

#include <dirent.h>
#include <algorithm>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "jobs/job.h"

namespace Velbrook {

namespace {

// Prepares what a crash report needs while the program still runs normally, so that the signal
// handler can work with fixed buffers and an already open descriptor. InstallCrashHandler sets the
// handler up with a stack of its own, and OpenCrashRecord creates the record file and fills the
// global paths and state text. On a fatal signal the handler formats a record, writes it, updates
// the state file and lets the signal take its default effect. CloseCrashRecord deletes the record
// of a run that did not crash.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set before any crash; read by the handler only.
int g_recordFd = -1;
char g_recordPath[4096];
char g_statePath[4096];
char g_stateText[64];
std::size_t g_stateLength = 0;
volatile sig_atomic_t g_inHandler = 0;

// Async-signal-safe formatting into a fixed buffer.
struct Writer {
    char buf[8192];
    std::size_t n = 0;
    void Text(const char* s)
    {
        // Text beyond the buffer is dropped, so a long record is cut and never overflows.
        while (*s && n < sizeof buf)
            buf[n++] = *s++;
    }
    void Dec(uint64_t v)
    {
        char tmp[24];
        int i = 0;
        // Digits come out lowest first and are copied backwards: 42 is collected as "24". The do
        // loop makes zero give one digit.
        do {
            tmp[i++] = char('0' + v % 10);
            v /= 10;
        } while (v && i < 24);
        while (i && n < sizeof buf)
            buf[n++] = tmp[--i];
    }
    void Hex(uint64_t v)
    {
        Text("0x");
        char tmp[20];
        int i = 0;
        do {
            tmp[i++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v && i < 20);
        while (i && n < sizeof buf)
            buf[n++] = tmp[--i];
    }
};

void WriteAll(int fd, const char* data, std::size_t size)
{
    while (size) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        data += w;
        size -= std::size_t(w);
    }
}

void Handler(int sig, siginfo_t* info, void*)
{
    // A different fatal signal raised while the record is being written arrives here again. It
    // skips the recording and goes straight to the default action.
    if (!g_inHandler) {
        g_inHandler = 1;
        if (g_recordFd >= 0) {
            Writer w;
            w.Text("Tintora crash record 1\nsignal ");
            w.Dec(uint64_t(sig));
            w.Text("\ncode ");
            // Negative codes, used for signals sent by a process, are written as 0, because Dec
            // takes unsigned values and the record's reader accepts no minus sign.
            w.Dec(uint64_t(info ? (info->si_code < 0 ? 0 : info->si_code) : 0));
            w.Text("\naddress ");
            w.Hex(uint64_t(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)));
            w.Text("\nthread ");
            w.Dec(uint64_t(::syscall(SYS_gettid)));
            w.Text("\njob ");
            w.Dec(Queue::Job::GetCurrentJobId());
            w.Text("\n");
            void* frames[kMaxCrashFrames];
            const int count = ::backtrace(frames, int(kMaxCrashFrames));
            for (int i = 0; i < count; ++i) {
                w.Text("frame ");
                w.Hex(uint64_t(reinterpret_cast<uintptr_t>(frames[i])));
                w.Text("\n");
            }
            WriteAll(g_recordFd, w.buf, w.n);
            ::fsync(g_recordFd);
        }
        if (g_statePath[0]) {
            // There is no O_CREAT: the state file is rewritten only if it already exists.
            const int fd = ::open(g_statePath, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                WriteAll(fd, g_stateText, g_stateLength);
                ::close(fd);
            }
        }
    }
    // The signal is blocked while its handler runs, so the one raised here is delivered on return
    // and ends the process with the original signal.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// The size includes the final NUL: 63 characters fit into a buffer of 64, while 64 are refused and
// leave the target untouched.
bool Copy(char* to, std::size_t size, const std::string& from)
{
    if (from.size() >= size)
        return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

} // namespace

void InstallCrashHandler()
{
    // backtrace() loads its unwinder on first use: do that now, not in the
    // handler.
    void* warm[2];
    ::backtrace(warm, 2);

    // An alternate stack lets the handler run after a stack overflow. It is static because it must
    // outlive this call, and sigaltstack registers it for the calling thread only.
    static std::vector<char> stack(64 * 1024);
    stack_t ss {};
    ss.ss_sp = stack.data();
    ss.ss_size = stack.size();
    ::sigaltstack(&ss, nullptr);
    for (int sig : kSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = Handler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

std::string CrashFolder(const std::string& userDataFolder)
{
    return userDataFolder + "/crash reports";
}

bool OpenCrashRecord(const std::string& userDataFolder, const std::string& stateFile)
{
    CloseCrashRecord();
    const std::string folder = CrashFolder(userDataFolder);
    ::mkdir(userDataFolder.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so the folder must be a real directory, and one owned by this
    // user.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    const std::string path = folder + "/crash-" + std::to_string(::getpid()) + ".record";
    if (!Copy(g_recordPath, sizeof g_recordPath, path))
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_recordPath[0] = '\0';
        return false;
    }
    g_statePath[0] = '\0';
    const std::string state = std::to_string(::getpid()) + " Reporting";
    // A state text or path that does not fit only drops the state file step; the record itself is
    // still kept.
    if (Copy(g_stateText, sizeof g_stateText, state) && Copy(g_statePath, sizeof g_statePath, stateFile))
        g_stateLength = state.size();
    // Set last, because the handler takes a valid descriptor as the sign that a record is ready.
    g_recordFd = fd;
    return true;
}

void CloseCrashRecord()
{
    if (g_recordFd >= 0) {
        const int fd = g_recordFd;
        // Cleared before the close, so that a crash in between cannot write to a closed or reused
        // descriptor. The path is still needed for the unlink.
        g_recordFd = -1;
        ::close(fd);
        ::unlink(g_recordPath);
    }
    g_recordPath[0] = '\0';
    g_statePath[0] = '\0';
}

std::string CrashRecordPath()
{
    return g_recordFd >= 0 ? std::string(g_recordPath) : std::string();
}

} // namespace Velbrook
