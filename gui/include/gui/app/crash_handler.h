#pragma once
// Fatal signals and the crash records they leave.
//
// InstallCrashHandler sets handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT on an alternate stack. OpenCrashRecord opens, in advance, the
// record file "crash-<pid>.record" in the crash folder ("crash reports" in
// the user data folder, 0700) and remembers the single-instance state
// file. When a fatal signal arrives, the handler does only
// async-signal-safe work: it writes the crash record (signal, code,
// address, thread, the running job's id, the raw backtrace) into the open
// file, puts "<pid> Reporting" into the state file, restores the default
// action and raises the signal again, so the process ends as it would
// have. CloseCrashRecord (a clean exit) closes and removes the file.
//
// The next start finds records of processes that have ended
// (FindCrashRecords) and offers a crash report for them. The record text:
//
//   Tintora crash record 1
//   signal <n>
//   code <n>
//   address 0x<hex>
//   thread <n>
//   job <n>             (0: no job was running on that thread)
//   frame 0x<hex>       (one line per backtrace frame, at most 64)
//
// ParseCrashRecord reads it strictly (size limited, known keys only).
//
// Threads: Install/Open/Close on the main thread; the handler on the
// crashing thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velbrook {

void InstallCrashHandler();
// The folder of crash reports for a user data folder.
std::string CrashFolder(const std::string& userDataFolder);
bool OpenCrashRecord(const std::string& userDataFolder, const std::string& stateFile);
void CloseCrashRecord();
// The record file of this process ("" when none is open).
std::string CrashRecordPath();

struct CrashRecord {
    int signal = 0;
    int code = 0;
    uint64_t address = 0;
    uint64_t thread = 0;
    uint32_t job = 0;
    std::vector<uint64_t> frames;
};

constexpr std::size_t kMaxCrashRecord = 16u * 1024u;
constexpr std::size_t kMaxCrashFrames = 64;

bool ParseCrashRecord(const std::string& text, CrashRecord& record);
std::string FormatCrashRecord(const CrashRecord& record);
// A short text for people: the signal's name and the address.
std::string DescribeCrash(const CrashRecord& record);

// Record files of processes that no longer run, in name order. Empty
// records of ended processes (a clean end that could not remove its file,
// a process killed outright) are removed here.
std::vector<std::string> FindCrashRecords(const std::string& crashFolder);
// Reads a record file (regular file only, no link, size limited).
bool ReadCrashRecordFile(const std::string& path, std::string& text);

} // namespace Velbrook
