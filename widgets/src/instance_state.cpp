/*
 * Reads and writes a small text that names a process and its state, and can signal that process to
 * end. Format and Parse are the two directions of the text: a decimal process id, one blank and a
 * state word. Before a signal goes out, KillOtherProcess has CheckKillTarget confirm through /proc
 * that the id belongs to the same user and runs the expected executable.
 */
#include "widgets/single_instance.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process.h"
#include "widgets/private_folder.h"

namespace Velbrook {
namespace InstanceState {
namespace {

// Indexed by state value, so the order must follow the enumeration. States with a null entry have
// no text form.
const char* const kWords[] = {nullptr, nullptr, "Starting", "Running", "Reporting", "Stopping"};

std::string LinkTarget(const std::string& path)
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

const char* Word(int state)
{
    if (state < 0 || state > Stopping)
        return nullptr;
    return kWords[state];
}

std::string Format(unsigned long pid, int state)
{
    const char* word = Word(state);
    return std::to_string(pid) + " " + (word ? word : "");
}

// The word decides the state and the leading digits the id: "1234 Running" gives 1234 and Running,
// while "x Running" still gives Running but leaves kUnknownPid. A missing blank or an unfamiliar
// word gives Unknown.
int Parse(const std::string& content, unsigned long& pid)
{
    pid = kUnknownPid;
    if (content.size() > kMaxStateFileSize)
        return Unknown;
    const std::size_t blank = content.find(' ');
    if (blank == std::string::npos)
        return Unknown;
    const std::string word = content.substr(blank + 1);
    int state = Unknown;
    for (int s = Starting; s <= Stopping; ++s)
        if (word == kWords[s])
            state = s;
    if (state == Unknown)
        return Unknown;
    unsigned long value = 0;
    std::size_t i = 0;
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i) {
        const unsigned long digit = static_cast<unsigned long>(content[i] - '0');
        // Tested before multiplying, because unsigned arithmetic wraps silently. The bound keeps
        // value * 10 + digit from exceeding kUnknownPid.
        if (value > (kUnknownPid - digit) / 10)
            return Unknown;  // does not fit: not a process id
        value = value * 10 + digit;
    }
    if (i > 0)
        pid = value;
    return state;
}

bool ReadFile(const std::string& path, std::string& content)
{
    return PrivateFiles::ReadSmallFile(path, kMaxStateFileSize, content);
}

bool WriteFile(const std::string& path, unsigned long pid, int state)
{
    return PrivateFiles::ReplaceFile(path, Format(pid, state));
}

KillCheck CheckKillTarget(unsigned long pid, const std::string& executable)
{
    // kill takes zero and negative ids as process groups, and a value above this limit could turn
    // negative as a pid_t.
    if (pid == 0 || pid == kUnknownPid || pid > 0x7fffffffUL)
        return KillNoProcess;
    if (static_cast<pid_t>(pid) == ::getpid())
        return KillForeign;
    const std::string proc = "/proc/" + std::to_string(pid);
    struct stat st;
    if (::stat(proc.c_str(), &st) != 0)
        return errno == ENOENT ? KillNoProcess : KillForeign;
    if (st.st_uid != ::geteuid())
        return KillForeign;
    const std::string expected = executable.empty() ? Platform::ExecutablePath() : executable;
    const std::string actual = LinkTarget(proc + "/exe");
    // An unreadable link or an unknown expected path counts as foreign, so doubt leads to a
    // refusal.
    if (actual.empty() || expected.empty() || actual != expected)
        return KillForeign;
    return KillAllowed;
}

KillResult KillOtherProcess(unsigned long pid, const std::string& executable)
{
#ifdef SYS_pidfd_open
    // Hold the process by a descriptor first, then check it: the check and
    // the signal then concern the same process even if the id is reused.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // After other errors pidfd stays negative, and the signal below then goes by process id.
    if (pidfd < 0 && errno == ESRCH)
        return KillDone;
#else
    const int pidfd = -1;
#endif
    const KillCheck check = CheckKillTarget(pid, executable);
    if (check != KillAllowed) {
        if (pidfd >= 0)
            ::close(pidfd);
        return check == KillNoProcess ? KillDone : KillRefused;
    }
    KillResult result = KillFailed;
    for (int sig : {SIGTERM, SIGKILL}) {
        int rc;
#ifdef SYS_pidfd_send_signal
        if (pidfd >= 0)
            rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
        else
#endif
            rc = ::kill(static_cast<pid_t>(pid), sig);
        // ESRCH means that the process has ended in the meantime, which is the wanted outcome too.
        if (rc == 0 || errno == ESRCH) {
            result = KillDone;
            break;
        }
        if (errno == EPERM) {
            result = KillRefused;
            break;
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return result;
}

} // namespace InstanceState
} // namespace Velbrook
