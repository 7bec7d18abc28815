// The fatal-signal handler and the crash records it writes.

#include "gui/crash_handler.h"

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

// DescribeCrash has a name for each of these; a signal added here needs a case there too.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set before any crash; read by the handler only.
int g_recordFd = -1;
// Fixed arrays, filled in advance, because the handler must not allocate memory.
char g_recordPath[4096];
char g_statePath[4096];
// Holds the process id and a word, such as "1234 Reporting", ready to be written without any
// formatting.
char g_stateText[64];
std::size_t g_stateLength = 0;
// Set on the first entry, so that a second fatal signal raised while the record is being written
// goes straight to the default action.
volatile sig_atomic_t g_inHandler = 0;

// Async-signal-safe formatting into a fixed buffer.
struct Writer {
    // Text that doesn't fit is cut off silently; each append checks n against the size.
    char buf[8192];
    std::size_t n = 0;
    void Text(const char* s)
    {
        while (*s && n < sizeof buf)
            buf[n++] = *s++;
    }
    void Dec(uint64_t v)
    {
        char tmp[24];
        int i = 0;
        // Digits come out lowest first and are reversed by the second loop: 120 is stored as 0, 2,
        // 1 and written as 120. The do loop makes sure that zero still yields one digit.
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
            // Lower case matters, since ParseNumber refuses capital hex digits.
            tmp[i++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v && i < 20);
        while (i && n < sizeof buf)
            buf[n++] = tmp[--i];
    }
};

// write() may take only part of the data or be interrupted, so the loop goes on with the
// remainder. Other errors end it silently, as the handler has nobody to tell.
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

// Writes the record into the file opened in advance, then marks the state file, then lets the
// signal end the process. The lines must keep the format that ParseCrashRecord reads.
void Handler(int sig, siginfo_t* info, void*)
{
    if (!g_inHandler) {
        g_inHandler = 1;
        if (g_recordFd >= 0) {
            Writer w;
            w.Text("Tintora crash record 1\nsignal ");
            w.Dec(uint64_t(sig));
            w.Text("\ncode ");
            // Signals sent by a process or thread can have a negative code. It is recorded as 0,
            // because Dec has no sign and the parser accepts 0 to INT32_MAX.
            w.Dec(uint64_t(info ? (info->si_code < 0 ? 0 : info->si_code) : 0));
            w.Text("\naddress ");
            w.Hex(uint64_t(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)));
            w.Text("\nthread ");
            w.Dec(uint64_t(::syscall(SYS_gettid)));
            w.Text("\njob ");
            const Queue::Job* job = Queue::Job::GetCurrentJob();
            // 0 stands for no job, and DescribeCrash leaves it out.
            w.Dec(job ? job->GetID() : 0);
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
        // The record has been flushed by now, so it is on disk before the state file changes.
        // Without O_CREAT only an existing state file is rewritten; an empty path skips the step.
        if (g_statePath[0]) {
            const int fd = ::open(g_statePath, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                WriteAll(fd, g_stateText, g_stateLength);
                ::close(fd);
            }
        }
    }
    // With the default action restored, the raised signal stays blocked until this handler returns
    // and then ends the process, so the parent sees the original signal as the cause.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

bool Copy(char* to, std::size_t size, const std::string& from)
{
    // The terminator needs a place too: a buffer of 64 takes at most 63 characters. On failure the
    // target is left as it was.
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

    // A stack overflow leaves no room for the handler on the normal stack, so it gets one of its
    // own. The memory is static because it must outlive this function; sigaltstack sets it for the
    // calling thread.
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

// Creates the record file ahead of time and leaves it empty, so a crash only has to write to an
// open descriptor. A normal end removes it through CloseCrashRecord; after a crash it remains for
// FindCrashRecords.
bool OpenCrashRecord(const std::string& userDataFolder, const std::string& stateFile)
{
    CloseCrashRecord();
    const std::string folder = CrashFolder(userDataFolder);
    ::mkdir(userDataFolder.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // The results of mkdir are ignored because the folders usually exist already; this test
    // decides. lstat doesn't follow a link, so a link in place of the folder is refused, as is a
    // folder of another user.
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
    // A state path that is too long leaves g_statePath empty, and the record is then kept without
    // a state file.
    if (Copy(g_stateText, sizeof g_stateText, state) && Copy(g_statePath, sizeof g_statePath, stateFile))
        g_stateLength = state.size();
    // Set last, since the handler takes a descriptor of 0 or more to mean that everything else is
    // ready.
    g_recordFd = fd;
    return true;
}

void CloseCrashRecord()
{
    if (g_recordFd >= 0) {
        const int fd = g_recordFd;
        // Cleared before the close, so a signal arriving in between doesn't write to a closed
        // descriptor.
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

namespace {

bool ParseNumber(const std::string& text, uint64_t& out, bool hex)
{
    // Twenty characters hold the largest 64-bit value in decimal, and 0x with 16 digits needs only
    // 18.
    if (text.empty() || text.size() > 20)
        return false;
    std::size_t i = 0;
    int base = 10;
    if (hex) {
        if (text.size() < 3 || text[0] != '0' || text[1] != 'x')
            return false;
        i = 2;
        base = 16;
    }
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        // Tests for overflow before it happens. For 18446744073709551615 the last step has v =
        // 1844674407370955161 and d = 5, which just passes; a final 6 lowers the limit by one and
        // is refused.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base))
            return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    out = v;
    return true;
}

} // namespace

// Strict reader: the header must match, and an unknown key or a value out of range rejects the
// whole text. Only the signal line is required. After a false return the record may be partly
// filled.
bool ParseCrashRecord(const std::string& text, CrashRecord& record)
{
    record = CrashRecord();
    if (text.size() > kMaxCrashRecord)
        return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "Tintora crash record 1")
        return false;
    bool haveSignal = false;
    while (std::getline(in, line)) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            return false;
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        uint64_t v = 0;
        if (key == "signal") {
            if (!ParseNumber(value, v, false) || v == 0 || v > 64)
                return false;
            record.signal = int(v);
            haveSignal = true;
        } else if (key == "code") {
            if (!ParseNumber(value, v, false) || v > INT32_MAX)
                return false;
            record.code = int(v);
        } else if (key == "address") {
            if (!ParseNumber(value, v, true))
                return false;
            record.address = v;
        } else if (key == "thread") {
            if (!ParseNumber(value, v, false))
                return false;
            record.thread = v;
        } else if (key == "job") {
            if (!ParseNumber(value, v, false) || v > UINT32_MAX)
                return false;
            record.job = uint32_t(v);
        } else if (key == "frame") {
            if (!ParseNumber(value, v, true) || record.frames.size() >= kMaxCrashFrames)
                return false;
            record.frames.push_back(v);
        } else {
            return false;
        }
    }
    return haveSignal;
}

// Produces the layout that Handler writes, so ParseCrashRecord can read it back.
std::string FormatCrashRecord(const CrashRecord& record)
{
    std::ostringstream out;
    out << "Tintora crash record 1\nsignal " << record.signal << "\ncode " << record.code << "\naddress 0x"
        << std::hex << record.address << std::dec << "\nthread " << record.thread << "\njob " << record.job << "\n";
    for (uint64_t frame : record.frames)
        out << "frame 0x" << std::hex << frame << std::dec << "\n";
    return out.str();
}

// Signal 11 at address 0 in thread 42 with job 7 gives "SIGSEGV (11) at 0x0, thread 42, job 7".
std::string DescribeCrash(const CrashRecord& record)
{
    const char* name = "signal";
    switch (record.signal) {
    case SIGSEGV: name = "SIGSEGV"; break;
    case SIGBUS: name = "SIGBUS"; break;
    case SIGFPE: name = "SIGFPE"; break;
    case SIGILL: name = "SIGILL"; break;
    case SIGABRT: name = "SIGABRT"; break;
    default: break;
    }
    std::ostringstream out;
    out << name << " (" << record.signal << ") at 0x" << std::hex << record.address << std::dec << ", thread "
        << record.thread;
    if (record.job)
        out << ", job " << record.job;
    return out.str();
}

bool ReadCrashRecordFile(const std::string& path, std::string& text)
{
    text.clear();
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the test for a regular file
    // then turns away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > kMaxCrashRecord) {
        ::close(fd);
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
        // Checked again while reading, because the file may have grown since fstat.
        if (text.size() > kMaxCrashRecord) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Returns the records left by processes that have ended, sorted as text, so crash-10 comes before
// crash-9. Empty and unreadable records of such processes are deleted on the way.
std::vector<std::string> FindCrashRecords(const std::string& crashFolder)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(crashFolder.c_str());
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string prefix = "crash-", suffix = ".record";
        // The length test demands at least one character between prefix and suffix:
        // "crash-1234.record" leaves "1234".
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        uint64_t pid = 0;
        // Zero and values beyond INT32_MAX are refused before kill() sees them, where 0 or a
        // negative number would address process groups.
        if (!ParseNumber(digits, pid, false) || pid == 0 || pid > INT32_MAX)
            continue;
        // Signal 0 only asks whether the process exists. EPERM means that it does but belongs to
        // someone else.
        if (pid_t(pid) == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            continue; // still running
        const std::string path = crashFolder + "/" + name;
        std::string text;
        if (!ReadCrashRecordFile(path, text) || text.empty()) {
            ::unlink(path.c_str());
            continue;
        }
        found.push_back(path);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace Velbrook
