#pragma once
// SingleInstanceHelper: whether another instance of the program (same
// application name and version key) is running, and what it is doing.
//
// The toolkit's single-instance lock (wxSingleInstanceChecker) shows that
// an instance exists; beside the lock the instance that holds it keeps a
// state file "<app>_<version key>.state" with its process id and its run
// state ("%lu <word>", no line end, replaced whole at every change, mode
// 0600). Both live in the run folder ($XDG_RUNTIME_DIR/Tintora, else "run"
// in the user data folder; 0700), which also holds the socket for the
// commands between instances.
//
// The plain part (InstanceState) formats and parses the state file and
// checks a process before it is signalled; the helper and the "Already
// Running" dialog (already_running_dialog.h) use it.
//
// Threads: main thread only.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class wxSingleInstanceChecker;

namespace Velbrook {

namespace InstanceState {

enum State {
    Unknown = 0,
    NotRunning = 1,
    Starting = 2,
    Running = 3,
    Reporting = 4,
    Stopping = 5,
};

constexpr unsigned long kUnknownPid = static_cast<unsigned long>(-1);
// State files longer than this are not read.
constexpr std::size_t kMaxStateFileSize = 256;

// "Starting", "Running", "Reporting", "Stopping"; null for the others.
const char* Word(int state);
// "%lu " and the word.
std::string Format(unsigned long pid, int state);
// The state of a file's content: the text after the first blank compared
// exactly with the four words; the process id is the decimal number at the
// start (kUnknownPid when there is none or it does not fit). Anything else
// is Unknown.
int Parse(const std::string& content, unsigned long& pid);

// Reads a state file (regular file only, no link followed, size limited).
bool ReadFile(const std::string& path, std::string& content);
// Writes a state file whole (0600); refuses a link or non-regular file.
bool WriteFile(const std::string& path, unsigned long pid, int state);

// Whether a process may be signalled by "Kill process".
enum KillCheck {
    KillAllowed,
    KillNoProcess,      // no such process
    KillForeign,        // another program, another user, or this process
};
// Allowed when /proc/<pid>/exe is `executable` (this program when empty)
// and the process belongs to this user.
KillCheck CheckKillTarget(unsigned long pid, const std::string& executable = std::string());

enum KillResult {
    KillDone,           // ended (or already gone)
    KillRefused,        // "Can not kill process"
    KillFailed,         // "Unknown error trying to kill process"
};
// Checks the target and sends SIGTERM, then SIGKILL if that failed, through
// a process descriptor (a recycled process id is never signalled).
KillResult KillOtherProcess(unsigned long pid, const std::string& executable = std::string());

} // namespace InstanceState

class SingleInstanceHelper {
public:
    SingleInstanceHelper();
    ~SingleInstanceHelper();
    SingleInstanceHelper(const SingleInstanceHelper&) = delete;
    SingleInstanceHelper& operator=(const SingleInstanceHelper&) = delete;

    // Names the state file and the lock from the application name and the
    // version key and creates the lock in the run folder. When no other
    // instance holds it, the run state becomes Starting (written).
    bool Init(const std::string& applicationName, const std::string& versionKey);
    // Records this process's run state (NotRunning deletes the file unless
    // another instance holds the lock).
    bool SetState(int state);
    int GetState() const { return m_state; }
    // What the other instance is doing: (state, process id). An unreadable
    // state file is read again up to `tries` times, a second apart.
    std::pair<int, unsigned long> GetOtherProcessState(int tries);
    // The pause between two reads (a sleep of its length); tests put in one
    // that notes the pauses instead, empty puts the sleep back.
    static void SetRetryPause(std::function<void(std::chrono::milliseconds)> pause);
    // Whether another instance holds the lock.
    bool IsAnotherRunning();
    // Shows the "Already Running" dialog modally: wxID_CANCEL when the user
    // cancelled, 0 when it closed itself.
    int ShowAlreadyRunningDialog();

    const std::string& GetStateFile() const { return m_stateFile; }
    const std::string& GetLockName() const { return m_lockName; }
    const std::string& GetFolder() const { return m_folder; }
    // For tests: the folder to use instead of the run folder.
    void SetFolder(const std::string& folder) { m_folder = folder; }

private:
    bool NewLock();

    int m_state = InstanceState::NotRunning;
    std::string m_folder;
    std::string m_stateFile;
    std::string m_lockName;
    std::shared_ptr<wxSingleInstanceChecker> m_lock;
};

} // namespace Velbrook
