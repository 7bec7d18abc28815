// Writing and reading saved job files.

#include "jobs/saved_jobs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include <ext/stdio_filebuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/list.hpp>
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/throw_exception.hpp>

#include "core/archives.h"
#include "core/registered_string_serialization.h"
#include "core/replacement_file.h"
#include "core/shared_serialization.h"
#include "jobs/job_file.h"
#include "jobs/job_impl.h"
#include "jobs/log_client.h"
#include "jobs/log_format.h"
#include "jobs/log_record.h"
#include "jobs/queue_impl.h"
#include "platform/process.h"
#include "platform/user_paths.h"

namespace Velbrook {
namespace Queue {
namespace SavedJobs {
namespace {

using MutableLog = std::list<std::shared_ptr<CVLFMessage>>;

// What a bounded read of a saved log list has taken: the records read so
// far and how many the list said it held.
struct LogSink {
    MutableLog records;
    std::uint64_t total = 0;
};

// The sink of the read going on in this thread (LogFromXml).
thread_local LogSink* t_logSink = nullptr;

// Thrown when a bounded read has its kMaxLogRecords records.
struct LogCut {};

// A saved log list read with a bound on its records: the archive form of
// the list (its count, its item version, then the items), read item by item
// into the thread's sink until kMaxLogRecords are in; then the reading
// stops with a LogCut.
struct BoundedLogList {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        LogSink* sink = t_logSink;
        if (!sink)
            boost::serialization::throw_exception(boost::archive::archive_exception(
                boost::archive::archive_exception::input_stream_error, "no log read going on"));
        boost::serialization::collection_size_type count(0);
        ar >> boost::serialization::make_nvp("count", count);
        sink->total = std::uint64_t(count);
        boost::serialization::item_version_type itemVersion(0);
        if (boost::archive::library_version_type(3) < ar.get_library_version())
            ar >> boost::serialization::make_nvp("item_version", itemVersion);
        for (std::uint64_t i = 0; i < std::uint64_t(count); ++i) {
            if (i == kMaxLogRecords)
                throw LogCut{};
            std::shared_ptr<CVLFMessage> record;
            ar >> boost::serialization::make_nvp("item", record);
            sink->records.push_back(std::move(record));
        }
    }
};

// A binary item of a "jobinfo" entry left out as it was read.
struct LeftOutItem {
    std::string key;
    std::uint64_t size;
    std::uint64_t most;
};

// The reading of a "jobinfo" entry going on in this thread (ParseJobInfo):
// the map read so far, the limits of binary items by key, and the items
// left out.
struct JobInfoSink {
    LogInfo::Map* map = nullptr;
    std::map<std::string, std::uint64_t> limits;
    std::vector<LeftOutItem> leftOut;
};

// Why an entry was not read: more than kMaxJobInfoTextBytes of it lie
// outside the Base64 text of binary items with a limit of their own.
std::string BesideImagesError()
{
    return "its entry \"jobinfo\" holds more than " + std::to_string(kMaxJobInfoTextBytes) +
           " bytes beside its images";
}

thread_local JobInfoSink* t_jobInfoSink = nullptr;

JobInfoSink& CurrentJobInfoSink()
{
    if (!t_jobInfoSink)
        boost::serialization::throw_exception(boost::archive::archive_exception(
            boost::archive::archive_exception::input_stream_error, "no job information read going on"));
    return *t_jobInfoSink;
}

// The archive form of one item of the map ("first", the key; "second", the
// item), read with the archive told the most bytes a binary value under
// that key may hold. Under such a key only that binary value is the
// image: anything else there (texts, numbers, lists, white space) counts
// with the rest of the entry (XmlIArchive::LimitOtherText), and no text
// read there is registered, whatever it is marked. An item whose binary
// value was left out is not kept; of two items under one key the first is
// kept, as the map's own form reads them.
struct JobInfoEntry {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        JobInfoSink& sink = CurrentJobInfoSink();
        LogInfo::Map::Key key;
        ar >> boost::serialization::make_nvp("first", key);
        const auto limit = sink.limits.find(key.str());
        const bool limited = limit != sink.limits.end();
        if (limited) {
            ar.LimitBinary(std::size_t(std::min<std::uint64_t>(limit->second, std::size_t(-1))));
            ar.RegisterTexts(false);
        }
        LogInfo::Item item;
        ar >> boost::serialization::make_nvp("second", item);
        ar.LimitBinary(std::size_t(-1));
        ar.RegisterTexts(true);
        if (const unsigned long long skipped = ar.TakeSkippedBinary()) {
            sink.leftOut.push_back({key.str(), skipped, limited ? limit->second : 0});
            return;
        }
        if (!sink.map->Has(key))
            (*sink.map)[key] = std::move(item);
    }
};

// The archive form of the map's items: their count, their item version,
// then the items, as the map's own form.
struct JobInfoItems {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        boost::serialization::collection_size_type count(0);
        ar >> boost::serialization::make_nvp("count", count);
        boost::serialization::item_version_type itemVersion(0);
        if (boost::archive::library_version_type(3) < ar.get_library_version())
            ar >> boost::serialization::make_nvp("item_version", itemVersion);
        for (std::uint64_t i = 0; i < std::uint64_t(count); ++i) {
            JobInfoEntry entry;
            ar >> boost::serialization::make_nvp("item", entry);
        }
    }
};

// The archive form of the "jobinfo" map ("map", its items), read item by
// item into the thread's sink.
struct JobInfoForm {
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        JobInfoItems items;
        ar >> boost::serialization::make_nvp("map", items);
    }
};

// The limits of binary items of "jobinfo", by key.
struct BinaryItemLimits {
    std::mutex lock;
    std::map<std::string, std::uint64_t> most;
};

BinaryItemLimits& TheBinaryItemLimits()
{
    static BinaryItemLimits limits;
    return limits;
}

} // namespace
} // namespace SavedJobs
} // namespace Queue
} // namespace Velbrook

// Log lists of saved files hold their records through shared pointers.
VELBROOK_SERIALIZATION_SHARED_OBJECT(Velbrook::CVLFMessage)
VELBROOK_SERIALIZATION_SHARED_OBJECT(std::list<std::shared_ptr<Velbrook::CVLFMessage>>)
VELBROOK_SERIALIZATION_SHARED_OBJECT(Velbrook::Queue::SavedJobs::BoundedLogList)

namespace fs = boost::filesystem;

namespace Velbrook {
namespace Queue {
namespace SavedJobs {

namespace {

const RegisteredStringA& Key(const char* text)
{
    // Registered strings live as long as the registry; handles are cheap.
    static thread_local std::map<std::string, RegisteredStringA> cache;
    auto it = cache.find(text);
    if (it == cache.end())
        it = cache.emplace(text, RegisteredStringA(text)).first;
    return it->second;
}

fs::path WithExtension(fs::path p, const char* ext)
{
    p.replace_extension(ext);
    return p;
}

// A regular file itself, not a link to one: the spool never reads, moves
// or writes through a link planted in it.
bool IsRegularFile(const fs::path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Why a folder of the spool cannot be used (MakeSpoolFolder).
enum class FolderTrouble { None, NotAFolder, CannotBeMade };

// Makes `folder` a real folder of the spool when nothing has its name.
// Anything else of that name (a file, or a link, which would lead files
// elsewhere) is neither removed nor followed: the answer is false, and the
// reason is logged (and given in `trouble` and `error`).
bool MakeSpoolFolder(const fs::path& folder, FolderTrouble* trouble = nullptr, int* error = nullptr)
{
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        if (::mkdir(folder.c_str(), 0755) == 0)
            return true;
        const int made = errno;
        if (::lstat(folder.c_str(), &st) != 0) {
            VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Folder %s could not be made: %s", folder.string().c_str(),
                   std::strerror(made));
            if (trouble)
                *trouble = FolderTrouble::CannotBeMade;
            if (error)
                *error = made;
            return false;
        }
    }
    if (S_ISDIR(st.st_mode))
        return true;
    VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "%s is not a folder; it is left as it is", folder.string().c_str());
    if (trouble)
        *trouble = FolderTrouble::NotAFolder;
    return false;
}

// An output stream on a descriptor it owns.
class SpoolStream : public std::ostream {
public:
    explicit SpoolStream(int fd) : std::ostream(nullptr), buffer_(fd, std::ios::out) { rdbuf(&buffer_); }

private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

// Creates (or empties) a file of the spool without following a link at its
// name: a link there is removed and a file made in its place.
std::shared_ptr<std::ostream> CreateSpoolFile(const fs::path& p)
{
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(p.c_str(), flags, 0644);
    if (fd < 0 && errno == ELOOP && ::unlink(p.c_str()) == 0)
        fd = ::open(p.c_str(), flags | O_EXCL, 0644);
    if (fd < 0)
        return nullptr;
    return std::make_shared<SpoolStream>(fd);
}

void RemoveQuietly(const fs::path& p)
{
    boost::system::error_code ec;
    fs::remove(p, ec);
}

int SystemRenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    return ::renameat2(fromDir, from, toDir, to, flags);
}

std::atomic<RenameAt2Call> g_renameAt2{&SystemRenameAt2};

// Renames without replacing: false (errno telling why) when the target
// exists or on error. The target's name is taken in one step where the file
// system can (a file made there meanwhile is not replaced either).
bool RenameNoReplace(const fs::path& from, const fs::path& to)
{
    if (g_renameAt2.load()(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string LogToXml(const Job::LogListPtr& log)
{
    auto copy = std::make_shared<MutableLog>();
    if (log)
        for (const auto& r : *log)
            if (r)
                copy->push_back(std::const_pointer_cast<CVLFMessage>(r));
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        oa << boost::serialization::make_nvp("log", copy);
    }
    return os.str();
}

// A read-only stream over bytes that stay where they are. It can tell its
// size (a seek to its end), which bounds the lengths an archive takes.
class BytesBuffer : public std::streambuf {
public:
    explicit BytesBuffer(const std::string& bytes)
    {
        char* begin = const_cast<char*>(bytes.data());
        setg(begin, begin, begin + bytes.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        const off_type size = egptr() - eback();
        const off_type from = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : size;
        if (!(which & std::ios_base::in) || off < -from || off > size - from)
            return pos_type(off_type(-1));
        setg(eback(), eback() + from + off, egptr());
        return pos_type(from + off);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How many of the `length` bytes at `run` a text cut to at most `most`
// bytes keeps: never part of a UTF-8 character, never part of an entity
// ("&amp;", "&#10;").
std::size_t KeptTextBytes(const char* run, std::size_t length, std::size_t most)
{
    std::size_t keep = std::min(length, most);
    while (keep > 0 && keep < length && (static_cast<unsigned char>(run[keep]) & 0xC0) == 0x80)
        --keep;
    for (std::size_t i = keep; i > 0 && keep - i < 12; --i) {
        if (run[i - 1] == ';')
            break;
        if (run[i - 1] == '&') {
            keep = i - 1;
            break;
        }
    }
    return keep;
}

// The bytes of a "log.xml" entry as the archive reads them: every text
// longer than kMaxLogTextBytes cut, the white space between tags dropped
// (white space is kept only as the whole text of an element, between its
// start and end tags), and no more than about kMaxLogParsedBytes.
struct PreparedLog {
    std::string bytes;
    std::uint64_t textsCut = 0;
    bool shortened = false;   // the bytes end before the entry's end
};

PreparedLog PrepareLogXml(const std::string& text)
{
    PreparedLog out;
    out.bytes.reserve(std::min<std::size_t>(text.size(), std::size_t(kMaxLogParsedBytes)));
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    bool afterStartTag = false;
    while (p < end) {
        const char* tag = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)));
        if (!tag)
            tag = end;
        const std::size_t length = std::size_t(tag - p);
        const bool endTagNext = tag + 1 < end && tag[1] == '/';
        if (length > 0 && !(std::all_of(p, tag, IsXmlSpace) && !(afterStartTag && endTagNext))) {
            std::size_t keep = length;
            if (length > kMaxLogTextBytes) {
                keep = KeptTextBytes(p, length, std::size_t(kMaxLogTextBytes));
                ++out.textsCut;
            }
            out.bytes.append(p, keep);
        }
        if (tag == end)
            break;
        const char* close = static_cast<const char*>(std::memchr(tag, '>', std::size_t(end - tag)));
        const char* next = close ? close + 1 : end;
        out.bytes.append(tag, next);
        afterStartTag = close && tag + 1 < close && tag[1] != '/' && tag[1] != '?' && tag[1] != '!' && close[-1] != '/';
        p = next;
        if (out.bytes.size() > kMaxLogParsedBytes) {
            out.shortened = p < end;
            out.bytes.resize(std::size_t(kMaxLogParsedBytes));
            break;
        }
    }
    return out;
}

// The log list of a "log.xml" entry, at most kMaxLogRecords records and
// notes of what was left out or cut. `complete` is false when `text` is only
// the start of the entry: the records that were read whole before it ends
// are kept.
Job::LogListPtr LogFromXml(const std::string& text, bool complete)
{
    const PreparedLog prepared = PrepareLogXml(text);
    // A text cut where the archive wanted all of it (a blob's encoding)
    // ends the reading there, as the end of a shortened entry does.
    complete = complete && !prepared.shortened && prepared.textsCut == 0;
    LogSink sink;
    struct Reset {
        ~Reset() { t_logSink = nullptr; }
    } reset;
    t_logSink = &sink;
    try {
        BytesBuffer buffer(prepared.bytes);
        std::istream is(&buffer);
        std::shared_ptr<BoundedLogList> list;
        SerializationHelper::XmlIArchive ia(is);
        ia >> boost::serialization::make_nvp("log", list);
        ia.Finish();
    } catch (const LogCut&) {
    } catch (...) {
        if (complete || sink.records.empty())
            throw;
    }
    auto out = std::make_shared<Job::LogList>();
    for (auto& r : sink.records)
        if (r)
            out->push_back(r);
    // The notes say what was cut or left out, at the time of the last
    // record kept.
    const auto makeNote = [&out](const char* format) {
        auto note = std::make_shared<CVLFMessage>(LogInfo::Map(VLF_LEVEL_WARNING));
        if (!out->empty())
            if (const LogInfo::Item* time = out->back()->FindItem(VLFKey::Time()))
                (*note)[VLFKey::Time()] = *time;
        (*note)[VLFKey::Format()].SetString(format);
        return note;
    };
    if (prepared.textsCut > 0) {
        auto note = makeNote("%[cut] texts of this job's log were cut to %[kept] bytes when read");
        (*note)[Key("cut")] = static_cast<std::int64_t>(prepared.textsCut);
        (*note)[Key("kept")] = static_cast<std::int64_t>(kMaxLogTextBytes);
        out->push_back(note);
    }
    if (sink.total > sink.records.size()) {
        auto note = makeNote("%[left_out] more log records of this job were left out");
        (*note)[Key("left_out")] = static_cast<std::int64_t>(sink.total - sink.records.size());
        out->push_back(note);
    }
    return out;
}

// One line of the text log: the record's time, then the formatted record.
bool TextLogLine(CVLFFancyFormatter& formatter, const CVLFMessage& record, std::string& line)
{
    std::string text;
    if (!formatter.Format(record, text))
        return false;
    line = record.GetString(Key("_Time"), "%x %I:%M:%S %p:  ");
    line += text;
    line += '\n';
    return true;
}

bool LevelAtMost(const CVLFMessage& record, int limit)
{
    const LogInfo::Item* item = record.FindItem(Key("_Level"));
    if (!item)
        return false;
    if (const int64_t* i = item->GetIf<int64_t>())
        return *i <= limit;
    if (const uint64_t* u = item->GetIf<uint64_t>())
        return *u <= static_cast<uint64_t>(limit);
    try {
        return std::stoll(item->AsString().str()) <= limit;
    } catch (...) {
        return false;
    }
}

std::string ReadFileBytes(const fs::path& p, bool& ok)
{
    std::string bytes;
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ok = fd >= 0;
    if (!ok)
        return bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

fs::path DefaultJobFolder() { return fs::path(Platform::UserDataDirectory()) / "queue jobs"; }

fs::path GetJobFolder()
{
    fs::path folder = GetManager().GetImpl().GetJobFolder();
    if (folder.empty())
        folder = DefaultJobFolder();
    return folder;
}

fs::path GetJobFilePath(const Job& job)
{
    const fs::path folder = GetJobFolder();
    boost::system::error_code ec;
    fs::create_directories(folder, ec);
    return folder / (std::to_string(job.GetID()) + ".job");
}

bool SaveJobFile(const JobPtr& job, fs::path* outPath)
{
    if (!job)
        return false;
    try {
        Job::SectionTable table;
        if (!job->Save(table))
            return false;
        const fs::path path = GetJobFilePath(*job);
        Job::JobImpl& impl = job->GetImpl();
        // A job file or text log of that name that is not this job's own
        // belongs to another job (kept from an earlier run): it is never
        // replaced.
        if (impl.GetSavedFilePath() != path)
            for (const fs::path& taken : {path, WithExtension(path, ".log")})
                if (IsRegularFile(taken)) {
                    VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Job %u is not saved: %s belongs to another job",
                           job->GetID(), taken.string().c_str());
                    return false;
                }

        JobFile::Writer zip(path);
        if (!zip.IsOk())
            return false;
        // For the tests of the real program: each save, its temporary file
        // made and still empty, waits here while TINTORA_HOLD_JOB_SAVE names
        // a FIFO that nothing opened.
        Platform::WaitForTestHold("TINTORA_HOLD_JOB_SAVE");

        // "jobinfo": the sections flattened into one map.
        LogInfo::Map flat;
        for (const auto& section : table)
            for (const auto& item : section.second.items)
                flat[RegisteredStringA(section.first + "/" + item.first.str())] = item.second;
        std::ostringstream info;
        {
            boost::archive::xml_oarchive oa(info);
            oa << boost::serialization::make_nvp("jobinfo", flat);
        }
        zip.AddBytes("jobinfo", info.str());

        const Job::LogListPtr log = job->GetLog();
        zip.AddBytes("log.xml", LogToXml(log));

        // The text log beside the job file.
        const fs::path textLog = WithExtension(path, ".log");
        const bool rewrites = job->RewritesTextLog();
        const Job::State state = job->GetState();
        bool removeTextLog = false;
        if (rewrites || state < Job::Running) {
            impl.CloseTextLog();
            const std::shared_ptr<std::ostream> stream = CreateSpoolFile(textLog);
            if (stream && *stream) {
                const int limit = rewrites ? 6 : 7;
                CVLFFancyFormatter formatter(RegisteredStringA("text log"));
                std::string line;
                if (log)
                    for (const auto& record : *log)
                        if (record && LevelAtMost(*record, limit) && TextLogLine(formatter, *record, line))
                            *stream << line;
                stream->flush();
                if (!rewrites)
                    impl.OpenTextLog(stream);
            }
        } else if (!rewrites && state == Job::Finished) {
            impl.CloseTextLog();
            if (IsRegularFile(textLog)) {
                bool ok = false;
                const std::string bytes = ReadFileBytes(textLog, ok);
                if (ok) {
                    zip.AddBytes("log.txt", bytes);
                    removeTextLog = true;
                }
            }
        }

        for (const auto& section : table)
            for (const auto& file : section.second.files)
                if (!zip.AddFile(section.first + "/" + file.filename().string(), file))
                    return false;   // never an entry that a reload would take for the file

        if (!zip.Commit())
            return false;
        // Only now that its copy is safely inside the job file.
        if (removeTextLog)
            RemoveQuietly(textLog);
        if (outPath)
            *outPath = path;
        impl.SetSavedFilePath(path);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The "jobinfo" entry of a job file's contents, read where it is (not
// copied), its binary items within their limits; `leftOut` gets the items
// that were not; false when the entry is missing or empty. Throws the
// archive's error for a damaged entry.
bool ParseJobInfo(const JobFile::Contents& contents, LogInfo::Map& flat, std::vector<LeftOutItem>& leftOut)
{
    const auto it = contents.entries.find("jobinfo");
    if (it == contents.entries.end() || it->second.empty())
        return false;
    JobInfoSink sink;
    sink.map = &flat;
    {
        BinaryItemLimits& limits = TheBinaryItemLimits();
        std::lock_guard<std::mutex> lock(limits.lock);
        sink.limits = limits.most;
    }
    struct Reset {
        ~Reset() { t_jobInfoSink = nullptr; }
    } reset;
    t_jobInfoSink = &sink;
    BytesBuffer buffer(it->second);
    std::istream is(&buffer);
    SerializationHelper::XmlIArchive ia(is);
    // What a loaded job keeps beside its images is bounded as it is read.
    ia.LimitOtherText(kMaxJobInfoTextBytes);
    try {
        JobInfoForm form;
        ia >> boost::serialization::make_nvp("jobinfo", form);
        ia.Finish();
    } catch (const boost::archive::archive_exception&) {
        if (ia.PassedOtherText())
            throw std::runtime_error(BesideImagesError());
        throw;
    }
    // Whatever follows the archive counts too.
    if (it->second.size() - std::min<std::uint64_t>(it->second.size(), ia.LimitedBinaryText()) > kMaxJobInfoTextBytes)
        throw std::runtime_error(BesideImagesError());
    leftOut = std::move(sink.leftOut);
    return true;
}

// The entries a job is made from, within their bounds.
const std::map<std::string, std::uint64_t>& JobEntries()
{
    static const std::map<std::string, std::uint64_t> entries{{"jobinfo", kMaxJobInfoBytes}};
    return entries;
}

// Reads a job from a file without moving the file.
JobPtr MakeJob(const fs::path& path, bool& emptyArchive)
{
    emptyArchive = false;
    JobFile::Contents contents;
    if (!JobFile::Read(path, contents, JobEntries())) {
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "Saved job %s cannot be read: %s", path.string().c_str(),
               contents.error.c_str());
        return nullptr;
    }
    // Nothing but entries inside folders (or none at all): no job can be
    // made, and the file is deleted with its text log.
    if (contents.topLevelCount == 0) {
        emptyArchive = true;
        return nullptr;
    }
    JobPtr job;
    Job::SectionTable table;
    try {
        LogInfo::Map flat;
        std::vector<LeftOutItem> leftOut;
        if (!ParseJobInfo(contents, flat, leftOut))
            return nullptr;
        for (const LeftOutItem& item : leftOut)
            VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING,
                   "Saved job %s: its item \"%s\" of %llu bytes is left out, more than the %llu bytes it may hold",
                   path.string().c_str(), item.key.c_str(), static_cast<unsigned long long>(item.size),
                   static_cast<unsigned long long>(item.most));
        const LogInfo::Item* cls = flat.FindItem(Key("Job/_class"));
        if (!cls)
            return nullptr;
        JobPtr prototype = Job::FindJobClass(cls->AsString().str());
        if (!prototype)
            return nullptr;
        job = prototype->CreateNew();
        if (!job)
            job = prototype->Clone();
        if (!job)
            return nullptr;
        job->GetImpl().SetSavedFilePath(path);
        for (auto& item : flat) {
            const std::string key = item.first.str();
            const std::size_t slash = key.find('/');
            const std::string section = key.substr(0, slash);
            const std::string itemKey = slash == std::string::npos ? std::string() : key.substr(slash + 1);
            table[section].items[RegisteredStringA(itemKey)] = std::move(item.second);
        }
        for (auto& folder : contents.folders)
            table[folder.first].files = folder.second;
    } catch (const std::exception& e) {
        // A job made before the error stands, with what was read so far.
        if (!job) {
            VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "Saved job %s cannot be read: %s", path.string().c_str(),
                   e.what());
            return nullptr;
        }
    }
    try {
        job->SetSelf(job);
        if (!job->Load(table))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    return job;
}

// How many numbered names a move under a free name tries before it gives up.
constexpr int kFreeNameTries = 100000;

// Moves a file and its text log into `folder` under a name no entry there
// has: its own name, else "N-1.job", "N-2.job", ... (the log takes the same
// stem). Never replaces a file. Answers the new path; empty when the file
// could not be moved (it stays where it was; `error` tells why).
fs::path MoveUnderFreeName(const fs::path& path, const fs::path& folder, int* error = nullptr)
{
    const fs::path log = WithExtension(path, ".log");
    const bool withLog = IsRegularFile(log);
    for (int n = 0; n <= kFreeNameTries; ++n) {
        const fs::path target =
            n == 0 ? folder / path.filename()
                   : folder / (path.stem().string() + "-" + std::to_string(n) + path.extension().string());
        const fs::path targetLog = WithExtension(target, ".log");
        boost::system::error_code ec;
        // A name is free only with its log's name: a log never replaces
        // another job's log either.
        if (fs::exists(fs::symlink_status(target, ec)) || (withLog && fs::exists(fs::symlink_status(targetLog, ec))))
            continue;
        // Any other failure than a name taken ends the search.
        if (!RenameNoReplace(path, target)) {
            if (error)
                *error = errno;
            return fs::path();
        }
        if (withLog)
            RenameNoReplace(log, targetLog);
        return target;
    }
    if (error)
        *error = EEXIST;
    return fs::path();
}

// Puts a file that gave no job aside into `folder` (made when missing),
// with its text log, under a free name: a file put aside earlier is never
// replaced. False, and logged, when it stays where it is.
bool FileAway(const fs::path& path, const fs::path& folder)
{
    if (MakeSpoolFolder(folder) && !MoveUnderFreeName(path, folder).empty())
        return true;
    VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Saved job %s could not be put aside into %s; it stays where it is",
           path.string().c_str(), folder.string().c_str());
    return false;
}

// The numeric value of a name "N.job", for ordering; big for others.
unsigned long long FileNumber(const fs::path& p)
{
    const std::string stem = p.stem().string();
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(stem.c_str(), &end, 10);
    if (stem.empty() || *end || errno)
        return ~0ull;
    return n;
}

std::vector<fs::path> JobFilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (p.extension() == ".job" && IsRegularFile(p))
            files.push_back(p);
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const auto na = FileNumber(a), nb = FileNumber(b);
        return na != nb ? na < nb : a < b;
    });
    return files;
}

// The job id that a name "N.job" or "N.log" holds: N in decimal without
// leading zeros, as saved files are named, within the range of ids; 0 for
// any other name ("007.job", "4294967296.job"), which no job ever takes.
uint32_t HeldId(const std::string& name)
{
    if (name.size() < 5)
        return 0;
    const std::string extension = name.substr(name.size() - 4);
    if (extension != ".job" && extension != ".log")
        return 0;
    const std::string digits = name.substr(0, name.size() - 4);
    if (digits.size() > 10 || digits[0] == '0')
        return 0;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n <= UINT32_MAX ? static_cast<uint32_t>(n) : 0;
}

// Removes the temporary files that saves of job files cut short (the
// process killed) left in `folder`: the job file writer's (JobFile::Writer
// through ReplacementFile), "." + "N.job" + "." + six characters, regular
// files changed before this process started that no save in progress
// holds. A text log is written in place, never through such a file; any
// other name, and the subfolders, stay untouched. Answers how many went.
std::size_t RemoveCutJobFileWrites(const fs::path& folder)
{
    const std::time_t processStart = Platform::ProcessStartTime();
    std::size_t removed = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const std::string target = ReplacementFile::TargetName(p.filename().string());
        if (HeldId(target) && fs::path(target).extension() == ".job" &&
            ReplacementFile::RemoveLeftOver(p.string(), processStart))
            ++removed;
    }
    return removed;
}

// Job files and text logs that stay in the saved-jobs folder at start keep
// their names: no job of this run takes an id that one of them holds (its
// file would replace theirs), and the ids go on above the highest. Answers
// how many job files stay, and sets the id the next job takes.
std::size_t KeepNumbersOfFilesLeftIn(const fs::path& folder, uint32_t& next)
{
    std::vector<uint32_t> held;
    std::size_t jobs = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!IsRegularFile(p))
            continue;
        if (const uint32_t id = HeldId(p.filename().string()))
            held.push_back(id);
        jobs += p.extension() == ".job";
    }
    next = Job::KeepIdsFree(held);
    return jobs;
}

// How often a file may be begun to be read at start-up without the reading
// coming to an end (the process died) before it is put aside.
constexpr int kMaxLoadAttempts = 2;

// Beside a file of "_loaded" while it is being read: how many reads of it
// were begun.
fs::path AttemptMark(const fs::path& file) { return fs::path(file.string() + ".reading"); }

int ReadAttempts(const fs::path& mark)
{
    bool ok = false;
    const std::string text = ReadFileBytes(mark, ok);
    if (!ok)
        return 0;
    const int n = std::atoi(text.c_str());
    return n > 0 ? n : 1;   // made, but not written: one read was begun
}

void WriteAttempts(const fs::path& mark, int attempts)
{
    if (const std::shared_ptr<std::ostream> out = CreateSpoolFile(mark)) {
        *out << attempts << '\n';
        out->flush();
    }
}

} // namespace

void SetRenameAt2Call(RenameAt2Call call) { g_renameAt2.store(call ? call : &SystemRenameAt2); }

void SetBinaryItemLimit(const std::string& key, std::uint64_t most)
{
    BinaryItemLimits& limits = TheBinaryItemLimits();
    std::lock_guard<std::mutex> lock(limits.lock);
    limits.most[key] = most;
}

bool ReadJobInfo(const fs::path& path, LogInfo::Map& flat)
{
    flat = LogInfo::Map();
    try {
        JobFile::Contents contents;
        std::vector<LeftOutItem> leftOut;
        return JobFile::Read(path, contents, JobEntries()) && ParseJobInfo(contents, flat, leftOut);
    } catch (...) {
        flat = LogInfo::Map();
        return false;
    }
}

JobPtr LoadJob(const fs::path& path)
{
    bool emptyArchive = false;
    JobPtr job = MakeJob(path, emptyArchive);
    if (emptyArchive) {
        RemoveQuietly(path);
        RemoveQuietly(WithExtension(path, ".log"));
        return nullptr;
    }
    const fs::path folder = path.parent_path() / (job ? "_loaded" : "_failed");
    if (job) {
        // Under a free name: a file of that name in "_loaded" was left there
        // by an interrupted start and is another job's, not read yet.
        const fs::path moved = MakeSpoolFolder(folder) ? MoveUnderFreeName(path, folder) : fs::path();
        if (!moved.empty()) {
            job->GetImpl().SetSavedFilePath(moved);
        } else {
            VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Saved job %s stays where it is", path.string().c_str());
            if (const uint32_t id = HeldId(path.filename().string()))
                Job::KeepIdsFree({id});
        }
    } else {
        FileAway(path, folder);
    }
    return job;
}

bool MoveWorkingDirectory(Job& job, const fs::path& target)
{
    Job::JobImpl& impl = job.GetImpl();
    const fs::path current = impl.GetSavedFilePath();
    if (current.empty() || current == target)
        return true;
    boost::system::error_code ec;
    if (fs::equivalent(current, target, ec))
        return true;
    // Never in place of another job's file: a job file or text log at the
    // target stays, and so does this job's file.
    const fs::path log = WithExtension(current, ".log");
    const fs::path targetLog = WithExtension(target, ".log");
    const bool withLog = IsRegularFile(log);
    if ((withLog && fs::exists(fs::symlink_status(targetLog, ec))) || !RenameNoReplace(current, target)) {
        VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Saved job %s is not moved to %s: that name is taken",
               current.string().c_str(), target.string().c_str());
        return false;
    }
    impl.SetSavedFilePath(target);
    if (withLog)
        RenameNoReplace(log, targetLog);
    return true;
}

std::string SavedJobsListing::Warning() const
{
    if (jobsLeft == 0)
        return std::string();
    const bool one = jobsLeft == 1;
    return std::to_string(jobsLeft) + (one ? " saved job stays in " : " saved jobs stay in ") + folder.string() +
           (one ? " under its own number" : " under their own numbers") + ", not loaded: " + why +
           "; new jobs are numbered from " + std::to_string(nextId) + " on. To load " + (one ? "it, " : "them, ") +
           remedy + " and start the program again.";
}

SavedJobsListing ListSavedJobs(Manager& manager, const fs::path* folderArg)
{
    SavedJobsListing listing;
    fs::path folder;
    if (folderArg) {
        manager.SetJobFolder(*folderArg, true);
        folder = *folderArg;
    } else {
        folder = GetJobFolder();
    }
    if (folder.empty())
        return listing;
    listing.folder = folder;
    // A save of a job file that was cut short leaves its temporary file,
    // which only a later save of the same "N.job" would remove: the saved
    // jobs take new ids, and a finished one is never saved again.
    if (const std::size_t removed = RemoveCutJobFileWrites(folder))
        VLFLog(nullptr, nullptr, VLF_LEVEL_INFORMATION, "%zu temporary files of interrupted saves removed from %s",
               removed, folder.string().c_str());
    manager.Start();

    const fs::path loaded = folder / "_loaded";
    FolderTrouble trouble = FolderTrouble::None;
    int error = 0;
    listing.canLoad = MakeSpoolFolder(loaded, &trouble, &error);
    if (!listing.canLoad) {
        VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR,
               "No saved job of %s is loaded: it has no folder \"_loaded\" to read them from",
               folder.string().c_str());
        if (trouble == FolderTrouble::NotAFolder) {
            listing.why = "\"_loaded\" in that folder is not a folder (it is left as it is)";
            listing.remedy = "move \"_loaded\" out of that folder";
        } else {
            listing.why = std::string("the folder \"_loaded\" cannot be made in it (") + std::strerror(error) + ")";
            listing.remedy = "let the program write in that folder";
        }
    } else {
        // Move every saved file aside first: the reloaded jobs are saved
        // under new ids in the folder, and must never replace a file not
        // read yet. Files already in "_loaded" were left there by an
        // interrupted start. A name clash with a file left in "_loaded"
        // keeps both.
        for (const fs::path& file : JobFilesIn(folder))
            if (MoveUnderFreeName(file, loaded, &error).empty()) {
                VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Saved job %s could not be moved into %s: %s",
                       file.string().c_str(), loaded.string().c_str(), std::strerror(error));
                if (listing.why.empty()) {
                    listing.why = std::string("they cannot be moved into its folder \"_loaded\" (") +
                                  std::strerror(error) + ")";
                    listing.remedy = "let the program write in that folder and in its \"_loaded\"";
                }
            }
        listing.files = JobFilesIn(loaded);
    }
    // What stays keeps its number; the ids of this run (the reloaded jobs'
    // too) go around them.
    listing.jobsLeft = KeepNumbersOfFilesLeftIn(folder, listing.nextId);
    if (listing.jobsLeft > 0 && listing.why.empty()) {
        listing.why = "they cannot be moved into its folder \"_loaded\"";
        listing.remedy = "let the program write in that folder and in its \"_loaded\"";
    }
    if (listing.jobsLeft > 0)
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "%s", listing.Warning().c_str());
    return listing;
}

int LoadListedJobs(Manager& manager, const SavedJobsListing& listing)
{
    if (listing.folder.empty() || !listing.canLoad)
        return -1;
    const fs::path loaded = listing.folder / "_loaded";
    const fs::path failed = listing.folder / "_failed";
    int count = 0;
    // Only the files listed: whatever came into "_loaded" since is not a
    // saved job of an earlier run.
    for (const fs::path& file : listing.files) {
        if (!IsRegularFile(file))
            continue;
        // A file whose reading ended the process (its mark is still there)
        // is read once more; if that ends the process too, never again.
        const fs::path mark = AttemptMark(file);
        const int attempts = ReadAttempts(mark);
        if (attempts >= kMaxLoadAttempts) {
            const bool putAside = FileAway(file, failed);
            VLFLog(nullptr, nullptr, VLF_LEVEL_ERROR, "Saved job %s was being read when the program ended %d times; %s",
                   file.filename().string().c_str(), attempts,
                   putAside ? "moved to \"_failed\"" : "it stays in \"_loaded\" and is not read again");
            // The mark stays beside a file that stays, so that it is not
            // read again.
            if (putAside)
                RemoveQuietly(mark);
            continue;
        }
        WriteAttempts(mark, attempts + 1);
        bool emptyArchive = false;
        JobPtr job;
        try {
            job = MakeJob(file, emptyArchive);
        } catch (...) {
            job.reset();
        }
        if (emptyArchive) {
            RemoveQuietly(file);
            RemoveQuietly(WithExtension(file, ".log"));
            RemoveQuietly(mark);
            continue;
        }
        if (!job) {
            FileAway(file, failed);
            RemoveQuietly(mark);
            continue;
        }
        // Under its new id before the queue sees it: an interrupted start
        // then finds it once, in the folder.
        const fs::path target = GetJobFilePath(*job);
        if (!RenameNoReplace(file, target)) {
            FileAway(file, failed);
            RemoveQuietly(mark);
            continue;
        }
        job->GetImpl().SetSavedFilePath(target);
        const fs::path log = WithExtension(file, ".log");
        if (IsRegularFile(log))
            RenameNoReplace(log, WithExtension(target, ".log"));
        if (manager.AddJob(job, Manager::Queued, job->GetPriority()))
            ++count;
        RemoveQuietly(mark);
    }

    // Removed only when nothing is left in it.
    boost::system::error_code ec;
    fs::remove(loaded, ec);
    return count;
}

int LoadJobs(Manager& manager, const fs::path* folder)
{
    return LoadListedJobs(manager, ListSavedJobs(manager, folder));
}

Job::LogListPtr ReadLog(const fs::path& jobFile)
{
    try {
        std::string data;
        bool complete = false;
        if (!JobFile::ReadEntry(jobFile, "log.xml", data, kMaxLogBytes, complete))
            return nullptr;
        return LogFromXml(data, complete);
    } catch (...) {
        return nullptr;
    }
}

Job::LogListPtr ParseLogXml(const std::string& bytes)
{
    try {
        return LogFromXml(bytes, true);
    } catch (...) {
        return nullptr;
    }
}

} // namespace SavedJobs
} // namespace Queue
} // namespace Velbrook
