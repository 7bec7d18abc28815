// Crash records: reading, writing and finding them (no signal handling
// here, so that the reader can be fuzzed on its own).

#include "gui/app/crash_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sstream>

namespace Velbrook {

namespace {

// Reads crash records from disk and text, refusing malformed ones, and formats them either as
// record text or as one line for people. FindCrashRecords lists the records left by processes that
// are gone and, on the way, deletes those that are empty or cannot be read. A path it returns can
// go to ReadCrashRecordFile and the text from there to ParseCrashRecord. ParseNumber checks the
// numbers in the record as well as the process number in the file name.
bool ParseNumber(const std::string& text, uint64_t& out, bool hex)
{
    // Twenty characters are enough for the largest 64-bit decimal number; in hexadecimal it takes
    // 18 with the prefix.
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
        // Tested before multiplying, as the product could wrap around. The maximum,
        // 18446744073709551615, still passes at its last digit, while the same number ending in 6
        // is refused.
        if (v > (UINT64_MAX - uint64_t(d)) / uint64_t(base))
            return false;
        v = v * uint64_t(base) + uint64_t(d);
    }
    out = v;
    return true;
}

} // namespace

// After the first line the keys may come in any order; a repeated one replaces the earlier value,
// except that frames add up. An unknown key refuses the whole record. On false, `record` may hold
// the fields read so far and must not be used.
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
        // A line without a blank, an empty one included, refuses the record.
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
            // The limit keeps the cast to int below within range.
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
    // The signal is the one required field; a record with just its first line is refused.
    return haveSignal;
}

// Uses the layout the handler writes, so ParseCrashRecord can read it back as long as the values
// are within its limits; a negative code would be refused. std::dec follows each std::hex because
// the base stays set on the stream.
std::string FormatCrashRecord(const CrashRecord& record)
{
    std::ostringstream out;
    out << "Tintora crash record 1\nsignal " << record.signal << "\ncode " << record.code << "\naddress 0x"
        << std::hex << record.address << std::dec << "\nthread " << record.thread << "\njob " << record.job << "\n";
    for (uint64_t frame : record.frames)
        out << "frame 0x" << std::hex << frame << std::dec << "\n";
    return out.str();
}

// A typical result is "SIGSEGV (11) at 0x10, thread 42, job 3". Other signals show as "signal"
// with their number, and job 0 is left out.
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
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the file type test below then
    // refuses. O_NOFOLLOW refuses a symbolic link.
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
        // Checked again while reading, since the file may have grown after fstat.
        if (text.size() > kMaxCrashRecord) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

std::vector<std::string> FindCrashRecords(const std::string& crashFolder)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(crashFolder.c_str());
    if (!dir)
        return found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string prefix = "crash-", suffix = ".record";
        // The length must exceed prefix and suffix together, so "crash-.record" without a number
        // is skipped.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        uint64_t pid = 0;
        // Zero and numbers beyond the range must not reach kill, where zero or a negative value
        // would mean a process group.
        if (!ParseNumber(digits, pid, false) || pid == 0 || pid > INT32_MAX)
            continue;
        // Signal 0 only tests whether the process exists, and EPERM means it does but belongs to
        // another user. The record of this very process is in use and is skipped too.
        if (pid_t(pid) == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            continue; // still running
        const std::string path = crashFolder + "/" + name;
        std::string text;
        // An empty file comes from a run that opened its record but neither wrote to it nor closed
        // it, so it has nothing to report.
        if (!ReadCrashRecordFile(path, text) || text.empty()) {
            ::unlink(path.c_str());
            continue;
        }
        found.push_back(path);
    }
    ::closedir(dir);
    // readdir gives no fixed order. Sorting is by text, so crash-10 comes before crash-9.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace Velbrook
