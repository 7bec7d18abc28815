// Saved jobs against damaged and hostile files: log lists whose pointers lie
// about their type, files that end the process while read, links planted in
// the spool, and ZIP files that unpack to far more than they hold.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include "core/archives.h"
#include "core/blob.h"
#include "core/shared_serialization.h"
#include "jobs/file_job.h"
#include "jobs/job_file.h"
#include "jobs/job_impl.h"
#include "jobs/job_log_text.h"
#include "jobs/log_client.h"
#include "jobs/log_record.h"
#include "thread_log.h"
#include "jobs/queue_impl.h"
#include "jobs/saved_jobs.h"
#include "test_case_name.h"

using LogList = std::list<std::shared_ptr<Velbrook::CVLFMessage>>;
VELBROOK_SERIALIZATION_SHARED_OBJECT(Velbrook::CVLFMessage)
VELBROOK_SERIALIZATION_SHARED_OBJECT(LogList)

// This file's own names: test files are compiled together in batches.
namespace saved_jobs_hostile_test {

namespace fs = boost::filesystem;
using namespace Velbrook;
using namespace Velbrook::Queue;

namespace {

std::shared_ptr<CVLFMessage> Record(const char* text)
{
    auto record = std::make_shared<CVLFMessage>();
    (*record)[RegisteredStringA("_Message")].SetString(text);
    return record;
}

// The list [a, a, b]: the second item refers back to the first record.
std::shared_ptr<LogList> SharedList()
{
    auto a = Record("first");
    auto list = std::make_shared<LogList>();
    list->push_back(a);
    list->push_back(a);
    list->push_back(Record("second"));
    return list;
}

template <class OArchive> std::string Save(const std::shared_ptr<LogList>& list)
{
    std::ostringstream os;
    {
        OArchive oa(os);
        oa << boost::serialization::make_nvp("log", list);
    }
    return os.str();
}

template <class IArchive> std::shared_ptr<LogList> Load(const std::string& bytes)
{
    std::istringstream is(bytes);
    std::shared_ptr<LogList> list;
    IArchive ia(is);
    ia >> boost::serialization::make_nvp("log", list);
    ia.Finish();
    return list;
}

const char* Message(const std::shared_ptr<CVLFMessage>& r) { return r->GetString(RegisteredStringA("_Message")); }

// Each kind of archive: a true back-reference is shared, one made to point at
// the list itself (object 0) fails the load, and a load cut short frees what
// it made (the leak checker of the sanitizer build would tell otherwise).
template <class OArchive, class IArchive> void CheckReferences(const char* kind)
{
    SCOPED_TRACE(kind);
    const std::string bytes = Save<OArchive>(SharedList());
    const auto list = Load<IArchive>(bytes);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    auto it = list->begin();
    const auto first = *it++;
    EXPECT_EQ(first, *it++);
    EXPECT_STREQ(Message(first), "first");
    EXPECT_STREQ(Message(*it), "second");
    EXPECT_EQ(first.use_count(), 3);   // two list items and this copy

    // Every object id that can stand in the back-reference but that of the
    // first record: only the list (0) and the record itself (1) exist by then.
    std::string hostile = bytes;
    if (std::is_same<OArchive, boost::archive::binary_oarchive>::value) {
        // The back-reference: the record's class id (16 bits), then the
        // object id 1 (32 bits).
        const char reference[] = {3, 0, 1, 0, 0, 0};
        const std::size_t at = hostile.rfind(std::string(reference, sizeof reference));
        ASSERT_NE(at, std::string::npos);
        hostile[at + 2] = 0;
    } else if (std::is_same<OArchive, boost::archive::xml_oarchive>::value) {
        const std::size_t at = hostile.find("object_id_reference=\"_1\"");
        ASSERT_NE(at, std::string::npos);
        hostile.replace(at, 24, "object_id_reference=\"_0\"");
    } else {
        // "... 3 1 " then the third record: the class id reference and the
        // object id of the back-reference.
        const std::size_t third = hostile.find("second");
        ASSERT_NE(third, std::string::npos);
        std::size_t at = hostile.rfind(" 3 1 ", third);
        ASSERT_NE(at, std::string::npos);
        hostile[at + 3] = '0';
    }
    EXPECT_THROW(Load<IArchive>(hostile), boost::archive::archive_exception);

    // Cut short in the middle of the last record.
    const std::size_t cut = bytes.rfind("second");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_ANY_THROW(Load<IArchive>(bytes.substr(0, cut)));
}

TEST(SavedLogLists, PointersResolveOnlyToObjectsOfTheirOwnType)
{
    CheckReferences<boost::archive::xml_oarchive, SerializationHelper::XmlIArchive>("xml");
    CheckReferences<boost::archive::text_oarchive, SerializationHelper::TextIArchive>("text");
    CheckReferences<boost::archive::binary_oarchive, SerializationHelper::BinaryIArchive>("binary");
}

std::atomic<bool> g_ready{false};

class StoredJob : public FileJob {
public:
    Result Run() override { return Success; }
    bool IsReady() override { return g_ready.load(); }
    JobPtr CreateNew() override
    {
        auto job = std::make_shared<StoredJob>();
        job->SetSelf(job);
        return job;
    }
    JobPtr Clone() override { return CreateNew(); }
};

std::shared_ptr<StoredJob> MakeStored(const std::string& name)
{
    auto job = std::make_shared<StoredJob>();
    job->SetSelf(job);
    job->SetName(name);
    job->GetImpl().SetState(Job::Pending);
    return job;
}

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p.string(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path WithExtensionOf(fs::path p, const char* extension)
{
    p.replace_extension(extension);
    return p;
}

fs::path WithLog(const fs::path& p) { return WithExtensionOf(p, ".log"); }

using TestLog::ThreadLog;

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::is_directory(fs::symlink_status(folder)))
        return names;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class HostileSpool : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ready = false;
        root_ = fs::temp_directory_path() / fs::unique_path("hostile-spool-%%%%%%%%");
        dir_ = root_ / "spool";
        outside_ = root_ / "outside";
        fs::create_directories(dir_);
        fs::create_directories(outside_);
        GetManager().SetJobFolder(dir_, true);
        Job::RegisterJobClass(MakeStored(""));
    }
    void TearDown() override
    {
        g_ready = true;
        GetManager().Shutdown();
        GetManager().SetJobFolder(fs::path(), false);
        boost::system::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A saved job file in the spool, answered by its path.
    fs::path SavedJob(const std::string& name)
    {
        auto job = MakeStored(name);
        LogInfo::Map record(6);
        record["_Message"].SetString(name + " record");
        job->Log(record);
        fs::path path;
        EXPECT_TRUE(Job::SaveJobFile(job, &path));
        return path;
    }
    // A saved job file in the spool whose "log.xml" holds `log`.
    fs::path SavedJobWithLog(const std::string& name, const std::string& log)
    {
        const fs::path path = SavedJob(name);
        std::string info;
        EXPECT_TRUE(JobFile::ReadEntry(path, "jobinfo", info));
        JobFile::Writer w(path);
        w.AddBytes("jobinfo", info);
        w.AddBytes("log.xml", log);
        EXPECT_TRUE(w.Commit());
        return path;
    }
    // Loads the saved job SavedJob(`name`) made at `path`: when `loads`, it
    // loads under its name; otherwise it does not, and goes to "_failed".
    void ExpectLoadedOrFailed(const fs::path& path, const std::string& name, bool loads)
    {
        const JobPtr job = GetManager().LoadJob(path);
        EXPECT_EQ(bool(job), loads);
        if (job)
            EXPECT_EQ(job->GetName(), name);
        else
            EXPECT_TRUE(fs::exists(dir_ / "_failed" / path.filename()));
    }
    fs::path root_, dir_, outside_;
};

// A saved log of more records (or more bytes) than a job takes back: the
// first records are kept and one warning record says how many were left
// out; a log of exactly as many records comes back whole.
TEST_F(HostileSpool, ALogOfTooManyRecordsIsCutAndSaysWhatWasLeftOut)
{
    struct Case {
        std::uint64_t records;
        std::size_t padding;   // bytes of text in each record
        bool cut;
    };
    const std::uint64_t max = SavedJobs::kMaxLogRecords;
    const std::size_t big = std::size_t(SavedJobs::kMaxLogBytes / 2000);   // 2,000 such records pass the bytes
    for (const Case& c : {Case{3, 0, false}, Case{max, 0, false}, Case{max + 1, 0, true}, Case{max + 250, 0, true},
                          Case{2000, big, true}}) {
        SCOPED_TRACE(std::to_string(c.records) + " records of " + std::to_string(c.padding) + " bytes");
        auto job = MakeStored("long");
        const std::string padding(c.padding, 'p');
        for (std::uint64_t i = 0; i < c.records; ++i) {
            LogInfo::Map record(6);
            record["_Format"].SetString("step %[i]");
            record["i"] = static_cast<std::int64_t>(i);
            if (!padding.empty())
                record["text"].SetString(padding);
            job->Log(record);
        }
        fs::path path;
        ASSERT_TRUE(Job::SaveJobFile(job, &path));
        const Job::LogListPtr log = SavedJobs::ReadLog(path);
        ASSERT_TRUE(log);
        // The records kept are the first ones, in order.
        std::int64_t kept = 0;
        for (const auto& record : *log)
            if (const LogInfo::Item* i = record->FindItem(RegisteredStringA("i"))) {
                EXPECT_EQ(*i->GetIf<std::int64_t>(), kept);
                ++kept;
            }
        const CVLFMessage& note = *log->back();
        const LogInfo::Item* leftOut = note.FindItem(RegisteredStringA("left_out"));
        if (!c.cut) {
            EXPECT_EQ(std::uint64_t(kept), c.records);
            EXPECT_EQ(log->size(), c.records);
            EXPECT_FALSE(leftOut);
        } else {
            EXPECT_EQ(log->size(), std::size_t(kept) + 1);
            if (c.padding == 0) {
                EXPECT_EQ(std::uint64_t(kept), max);
            }
            EXPECT_GT(kept, 0);
            EXPECT_LT(std::uint64_t(kept), c.records);
            ASSERT_TRUE(leftOut);
            EXPECT_EQ(*leftOut->GetIf<std::int64_t>(), std::int64_t(c.records) - kept);
            EXPECT_STREQ(note.GetString(RegisteredStringA("_Format")),
                         "%[left_out] more log records of this job were left out");
            long long level = 0;
            EXPECT_TRUE(ReadLogLevel(note, level));
            EXPECT_EQ(level, VLF_LEVEL_WARNING);
        }
        fs::remove(path);
    }
}

// The bytes of a record's texts (its texts and lists of texts).
std::size_t TextBytes(const CVLFMessage& record, std::size_t* longest)
{
    std::size_t total = 0;
    for (const auto& field : record) {
        std::size_t n = 0;
        if (const VarString* text = field.second.GetIf<VarString>())
            n = std::strlen(text->c_str());
        else if (const LogInfo::Item::TextList* list = field.second.GetIf<LogInfo::Item::TextList>())
            for (const std::string& t : *list)
                n += t.size();
        total += n;
        *longest = std::max(*longest, n);
    }
    return total;
}

// "Show log" on small job files that hold huge texts: one record's text
// referred to by 9,999 more list items (the archive stores it once), one
// record of 30 MB on one line or in lines of 80 bytes, a template that
// names a long field thousands of times. What a record carries is cut when
// the log is read, the dialog's text stays within its bytes and lines, each
// line within a record's bounds, and notes say what was cut or left out.
TEST_F(HostileSpool, ShowLogOfASmallFileWithHugeTextsStaysWithinItsBounds)
{
    struct Case {
        const char* name;
        std::size_t textBytes;    // of the record's text
        std::size_t lineEvery;    // a line feed ends every this many bytes (0: none)
        std::size_t references;   // list items after the record that refer to it
        std::size_t directives;   // the template names the text this many times (0: the text is the message)
        std::vector<std::string> notes;   // in the dialog's text
    };
    const std::string cutWhenRead = "1 texts of this job's log were cut to 65536 bytes when read";
    // The text as read is cut to kMaxLogTextBytes, its line to kMaxShownRecordBytes.
    const std::string restOfRead =
        std::to_string(SavedJobs::kMaxLogTextBytes - kMaxShownRecordBytes) + " more bytes of this record are not shown";
    const Case cases[] = {
        {"100 KB text, 9,999 references", 100000, 0, 9999, 0,
         {restOfRead, "more log records are not shown"}},
        {"30 MB on one line", 30000000, 0, 0, 0, {restOfRead, cutWhenRead}},
        {"30 MB in lines of 80 bytes", 30000000, 80, 0, 0, {"more bytes of this record are not shown", cutWhenRead}},
        {"60 KB text named 4,000 times, 9,999 references", 60000, 0, 9999, 4000,
         {"the rest of this record is not shown", "more log records are not shown"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.textBytes, 'x');
        if (c.lineEvery > 0)
            for (std::size_t i = c.lineEvery - 1; i < text.size(); i += c.lineEvery)
                text[i] = '\n';
        auto record = std::make_shared<CVLFMessage>();
        (*record)[RegisteredStringA("_Level")] = static_cast<std::int64_t>(VLF_LEVEL_INFORMATION);
        if (c.directives == 0) {
            (*record)[RegisteredStringA("_Message")].SetString(text);
        } else {
            std::string format;
            for (std::size_t i = 0; i < c.directives; ++i)
                format += "%[t]";
            (*record)[RegisteredStringA("_Format")].SetString(format);
            (*record)[RegisteredStringA("t")].SetString(text);
        }
        auto list = std::make_shared<LogList>();
        for (std::size_t i = 0; i <= c.references; ++i)
            list->push_back(record);
        std::string xml = Save<boost::archive::xml_oarchive>(list);
        text.clear();
        text.shrink_to_fit();
        list.reset();
        record.reset();
        const fs::path path = SavedJobWithLog("huge", xml);
        xml.clear();
        xml.shrink_to_fit();
        EXPECT_LT(fs::file_size(path), 200u << 10);

        const Job::LogListPtr log = SavedJobs::ReadLog(path);
        ASSERT_TRUE(log);
        EXPECT_EQ(log->size(), c.references + 1 + (c.textBytes > SavedJobs::kMaxLogTextBytes ? 1 : 0));
        std::size_t longest = 0;
        for (const auto& r : *log)
            TextBytes(*r, &longest);
        EXPECT_LE(longest, SavedJobs::kMaxLogTextBytes);

        const std::string shown = JobLogText(*log, nullptr);
        EXPECT_LE(shown.size(), kMaxShownLogBytes + 100);
        std::size_t lines = 0, line = 0;
        for (char ch : shown) {
            if (ch != '\n') {
                ++line;
                continue;
            }
            ++lines;
            // The time, the record's text within its bounds, and a note.
            EXPECT_LE(line, 30 + kMaxShownRecordBytes + 80);
            line = 0;
        }
        EXPECT_LE(lines, kMaxShownLogLines + 1);
        EXPECT_GT(lines, 0u);
        for (const std::string& note : c.notes)
            EXPECT_NE(shown.find(note), std::string::npos) << note << " in\n" << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 3000));
        fs::remove(path);
    }
}

// Whether every character of `text` is a whole UTF-8 sequence.
bool WholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t n =
            lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || n > text.size() - i)
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// A text longer than kMaxLogTextBytes is cut when read on a whole
// character: texts of two-, three- and four-byte characters and of
// characters the archive writes as entities, after 0 to 5 letters, so that
// the bound meets every byte of a character or an entity. What is read
// back is the longest run of whole characters whose saved form fits the
// bound (valid UTF-8), and a note says a text was cut.
TEST_F(HostileSpool, ATextCutWhenReadEndsOnAWholeCharacter)
{
    struct Case {
        const char* name;
        std::string character;   // repeated after the letters
        std::string saved;       // as the log's XML holds it
    };
    const Case cases[] = {
        {"two-byte characters", "\xc3\xa9", "\xc3\xa9"},
        {"three-byte characters", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"four-byte characters", "\xf0\x9d\x84\x9e", "\xf0\x9d\x84\x9e"},
        {"ampersands", "&", "&amp;"},
        {"quotes", "\"", "&quot;"},
    };
    const std::size_t most = SavedJobs::kMaxLogTextBytes;
    for (const Case& c : cases)
        for (std::size_t letters = 0; letters < c.saved.size(); ++letters) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(letters) + " letters");
            std::string text(letters, 'a');
            for (std::size_t saved = letters; saved <= most + 100; saved += c.saved.size())
                text += c.character;
            const std::size_t whole = (most - letters) / c.saved.size();
            const std::string expected = text.substr(0, letters + whole * c.character.size());
            auto list = std::make_shared<LogList>();
            list->push_back(Record(text.c_str()));
            const std::string xml = Save<boost::archive::xml_oarchive>(list);
            ASSERT_NE(xml.find(std::string(letters, 'a') + c.saved + c.saved), std::string::npos);
            const fs::path path = SavedJobWithLog("cut", xml);

            const Job::LogListPtr log = SavedJobs::ReadLog(path);
            ASSERT_TRUE(log);
            ASSERT_EQ(log->size(), 2u);
            const std::string read = log->front()->GetString(RegisteredStringA("_Message"));
            EXPECT_TRUE(WholeUtf8(read)) << "ends in " << read.size() << " bytes";
            EXPECT_EQ(read.size(), expected.size());
            EXPECT_TRUE(read == expected);
            EXPECT_STREQ(log->back()->GetString(RegisteredStringA("_Format")),
                         "%[cut] texts of this job's log were cut to %[kept] bytes when read");
            fs::remove(path);
        }
}

// Logs of records each 16 KiB long, within the bound of the bytes read: one
// just within the bound of the bytes parsed comes back whole; one of about
// 16 MB comes back cut where the parse bound ends, its first records in
// order, with the note of the rest.
TEST_F(HostileSpool, ALogBeyondTheParseBoundIsCutThereWithItsNote)
{
    const std::size_t padding = 16 << 10;
    struct Case {
        std::size_t records;
        bool cut;
    };
    // A record saves about 2 KB beside its text.
    const std::size_t within = std::size_t(SavedJobs::kMaxLogParsedBytes) / (padding + 4096);
    for (const Case& c : {Case{within, false}, Case{900, true}}) {
        SCOPED_TRACE(std::to_string(c.records) + " records");
        fs::path path;
        {
            auto job = MakeStored("parsed");
            const std::string text(padding, 'p');
            for (std::size_t i = 0; i < c.records; ++i) {
                LogInfo::Map record(6);
                record["_Format"].SetString("step %[i]");
                record["i"] = static_cast<std::int64_t>(i);
                record["text"].SetString(text);
                job->Log(record);
            }
            ASSERT_TRUE(Job::SaveJobFile(job, &path));
        }
        // The bytes of a record as saved, and the log beyond the parse bound
        // (or within it) but within the read bound.
        std::size_t recordBytes = 0;
        {
            std::string entry;
            ASSERT_TRUE(JobFile::ReadEntry(path, "log.xml", entry));
            recordBytes = entry.size() / c.records;
            EXPECT_LT(entry.size(), SavedJobs::kMaxLogBytes);
            if (c.cut) {
                EXPECT_GT(entry.size(), SavedJobs::kMaxLogParsedBytes * 3 / 2);
            } else {
                EXPECT_LT(entry.size(), SavedJobs::kMaxLogParsedBytes);
            }
        }

        const Job::LogListPtr log = SavedJobs::ReadLog(path);
        ASSERT_TRUE(log);
        std::size_t kept = 0;
        for (const auto& record : *log)
            if (const LogInfo::Item* i = record->FindItem(RegisteredStringA("i"))) {
                EXPECT_EQ(*i->GetIf<std::int64_t>(), std::int64_t(kept));
                ++kept;
            }
        const LogInfo::Item* leftOut = log->back()->FindItem(RegisteredStringA("left_out"));
        if (!c.cut) {
            EXPECT_EQ(kept, c.records);
            EXPECT_EQ(log->size(), c.records);
            EXPECT_FALSE(leftOut);
        } else {
            // As many records as the parsed bytes hold whole (the white
            // space between tags is not counted).
            EXPECT_LE(kept * padding, SavedJobs::kMaxLogParsedBytes);
            EXPECT_GE(kept + 1, SavedJobs::kMaxLogParsedBytes / recordBytes);
            EXPECT_EQ(log->size(), kept + 1);
            ASSERT_TRUE(leftOut);
            EXPECT_EQ(*leftOut->GetIf<std::int64_t>(), std::int64_t(c.records - kept));
            EXPECT_STREQ(log->back()->GetString(RegisteredStringA("_Format")),
                         "%[left_out] more log records of this job were left out");
        }
        fs::remove(path);
    }
}

// A log list whose record points back at the list: reading the log fails
// cleanly, and the job itself still loads.
TEST_F(HostileSpool, ALogRecordPointingAtTheListGivesNoLog)
{
    fs::path path = SavedJob("typed");
    std::string log;
    ASSERT_TRUE(JobFile::ReadEntry(path, "log.xml", log));
    ASSERT_TRUE(SavedJobs::ReadLog(path));
    const std::size_t item = log.find("<px class_id=\"3\"");
    ASSERT_NE(item, std::string::npos);
    const std::size_t end = log.find("</px>", item);
    ASSERT_NE(end, std::string::npos);
    log.replace(item, end - item, "<px class_id=\"3\" tracking_level=\"1\" version=\"0\" object_id_reference=\"_0\">");
    fs::remove(path);
    path = SavedJobWithLog("typed", log);
    EXPECT_FALSE(SavedJobs::ReadLog(path));
    const JobPtr job = GetManager().LoadJob(path);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->GetLog()->empty());
}

// A file whose reading ended the process twice is not read a third time.
// When it cannot be put aside (a file "_failed" is in the way) it stays in
// "_loaded" with its mark, so that it is not read at the next start either.
TEST_F(HostileSpool, AFileThatKeepsEndingTheProcessIsPutAside)
{
    struct Case {
        const char* mark;   // null: no mark
        bool loads;
        bool blocked = false;   // a file "_failed"
    };
    int n = 0;
    const std::vector<Case> cases = {{nullptr, true}, {"1\n", true}, {"", true},
                                     {"2\n", false}, {"7\n", false}, {"2\n", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mark ? c.mark : "no mark") + (c.blocked ? ", blocked" : ""));
        const fs::path folder = dir_ / ("case" + std::to_string(n++));
        const fs::path path = SavedJob("marked");
        fs::create_directories(folder / "_loaded");
        fs::rename(path, folder / "_loaded" / "41.job");
        if (c.mark)
            std::ofstream((folder / "_loaded" / "41.job.reading").string()) << c.mark;
        if (c.blocked)
            std::ofstream((folder / "_failed").string()) << "mine";
        ThreadLog log;
        EXPECT_EQ(GetManager().LoadJobs(&folder), c.loads ? 1 : 0);
        if (c.blocked) {
            EXPECT_EQ(log.Count("is not read again"), 1);
            EXPECT_EQ(Names(folder / "_loaded"), (std::vector<std::string>{"41.job", "41.job.reading"}));
            EXPECT_EQ(ReadText(folder / "_loaded" / "41.job.reading"), c.mark);
            EXPECT_EQ(ReadText(folder / "_failed"), "mine");
        } else {
            EXPECT_FALSE(fs::exists(folder / "_loaded"));
            EXPECT_EQ(Names(folder / "_failed"),
                      c.loads ? std::vector<std::string>{} : std::vector<std::string>{"41.job"});
        }
        GetManager().SetJobFolder(dir_, true);
    }
}

// Links planted in the spool are never followed: not by the text log, not
// by files put aside.
TEST_F(HostileSpool, LinksInTheSpoolAreNotFollowed)
{
    const fs::path victim = outside_ / "victim.txt";
    std::ofstream(victim.string()) << "precious";
    auto job = MakeStored("linked");
    fs::create_symlink(victim, dir_ / (std::to_string(job->GetID()) + ".log"));
    ASSERT_TRUE(Job::SaveJobFile(job));
    EXPECT_EQ(ReadText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_ / (std::to_string(job->GetID()) + ".log")));

    // A junk file is not put where a link "_failed" points: it stays, and
    // so does the link.
    const fs::path junkFolder = outside_ / "elsewhere";
    fs::create_directories(junkFolder);
    fs::create_symlink(junkFolder, dir_ / "_failed");
    std::ofstream((dir_ / "9.job").string()) << "junk";
    EXPECT_FALSE(GetManager().LoadJob(dir_ / "9.job"));
    EXPECT_TRUE(Names(junkFolder).empty());
    EXPECT_TRUE(fs::is_symlink(dir_ / "_failed"));
    EXPECT_EQ(ReadText(dir_ / "9.job"), "junk");
    EXPECT_EQ(ReadText(victim), "precious");
}

// A file or a link named "_loaded" or "_failed" in the saved-jobs folder is
// neither removed nor followed: with "_loaded" unusable no job is loaded and
// every file stays; with "_failed" unusable a file that gives no job stays
// in "_loaded" (read again at the next start), while good jobs load. Each
// is logged.
TEST_F(HostileSpool, FilesOrLinksNamedLikeTheSpoolFoldersAreKept)
{
    enum Entry { None, File, Link };
    struct Case {
        const char* name;
        Entry loaded, failed;
        int count;                        // what LoadJobs answers
        std::vector<std::string> junkAt;  // where the junk file is found, below the folder
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a file \"_loaded\"", File, None, -1, {"9.job"}, "is loaded"},
        {"a link \"_loaded\"", Link, None, -1, {"9.job"}, "is loaded"},
        {"a file \"_failed\"", None, File, 1, {"_loaded", "9.job"}, "could not be put aside"},
        {"a link \"_failed\"", None, Link, 1, {"_loaded", "9.job"}, "could not be put aside"},
        {"both files", File, File, -1, {"9.job"}, "is loaded"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / ("case" + std::to_string(n)), target = outside_ / ("case" + std::to_string(n));
        ++n;
        fs::create_directories(folder);
        fs::create_directories(target);
        std::ofstream((target / "theirs.txt").string()) << "theirs";
        const fs::path saved = SavedJob("good");
        const std::string savedBytes = ReadText(saved);
        fs::rename(saved, folder / "41.job");
        std::ofstream((folder / "9.job").string()) << "junk";
        for (const char* name : {"_loaded", "_failed"}) {
            const Entry entry = std::string(name) == "_loaded" ? c.loaded : c.failed;
            if (entry == File)
                std::ofstream((folder / name).string()) << "mine " << name;
            else if (entry == Link)
                fs::create_symlink(target, folder / name);
        }

        ThreadLog log;
        EXPECT_EQ(GetManager().LoadJobs(&folder), c.count);
        EXPECT_EQ(log.Count(c.logged), 1);
        // Nothing of that name was removed or followed.
        for (const char* name : {"_loaded", "_failed"}) {
            const Entry entry = std::string(name) == "_loaded" ? c.loaded : c.failed;
            if (entry == File) {
                EXPECT_EQ(ReadText(folder / name), std::string("mine ") + name) << name;
            } else if (entry == Link) {
                EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
            }
        }
        EXPECT_EQ(Names(target), std::vector<std::string>{"theirs.txt"});
        EXPECT_EQ(ReadText(target / "theirs.txt"), "theirs");
        // Nothing was lost: the junk is where it was left, and the good job
        // is either loaded (saved under its new id) or still unread.
        fs::path junk = folder;
        for (const std::string& part : c.junkAt)
            junk /= part;
        EXPECT_EQ(ReadText(junk), "junk");
        if (c.count < 0) {
            EXPECT_EQ(ReadText(folder / "41.job"), savedBytes);
        } else {
            // Under its new id (its text log may be beside it).
            std::vector<std::string> jobs;
            for (const std::string& name : Names(folder))
                if (fs::path(name).extension() == ".job")
                    jobs.push_back(name);
            ASSERT_EQ(jobs.size(), 1u);
            EXPECT_NE(jobs[0], "41.job");
        }
        GetManager().SetJobFolder(dir_, true);
    }

    // Loading one file: a job recreated with "_loaded" unusable, or a file
    // that gives none with "_failed" unusable, stays where it is.
    const fs::path one = dir_ / "one";
    fs::create_directories(one);
    std::ofstream((one / "_loaded").string()) << "mine";
    std::ofstream((one / "_failed").string()) << "mine";
    const fs::path saved = SavedJob("single");
    fs::rename(saved, one / "42.job");
    std::ofstream((one / "9.job").string()) << "junk";
    ThreadLog log;
    const JobPtr job = GetManager().LoadJob(one / "42.job");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->GetImpl().GetSavedFilePath(), one / "42.job");
    EXPECT_FALSE(GetManager().LoadJob(one / "9.job"));
    EXPECT_EQ(Names(one), (std::vector<std::string>{"42.job", "9.job", "_failed", "_loaded"}));
    EXPECT_EQ(ReadText(one / "9.job"), "junk");
    EXPECT_EQ(ReadText(one / "_loaded"), "mine");
    EXPECT_EQ(ReadText(one / "_failed"), "mine");
    EXPECT_EQ(log.Count("stays where it is"), 2);
}

// A job file is read only as far as a job needs it: a huge entry it does not
// need is skipped, and no read takes more than its cap into memory.
TEST_F(HostileSpool, EntriesAJobDoesNotNeedAreNotRead)
{
    const fs::path path = SavedJob("bomb");
    std::string info;
    ASSERT_TRUE(JobFile::ReadEntry(path, "jobinfo", info));
    const std::string zeros(JobFile::kMaxTotalRead / 2 + 1, '\0');
    {
        JobFile::Writer w(path);
        w.AddBytes("a-huge-entry", zeros);
        w.AddBytes("another", zeros);
        w.AddBytes("jobinfo", info);
        ASSERT_TRUE(w.Commit());
    }
    EXPECT_LT(fs::file_size(path), 2u << 20);
    JobFile::Contents all;
    EXPECT_FALSE(JobFile::Read(path, all));
    JobFile::Contents needed;
    ASSERT_TRUE(JobFile::Read(path, needed, {"jobinfo"}));
    EXPECT_EQ(needed.entryCount, 3u);
    EXPECT_EQ(needed.entries.size(), 1u);
    EXPECT_TRUE(GetManager().LoadJob(path));
}

// The regular files below `folder` (links are not followed) with their
// bytes, by path.
std::map<std::string, std::string> FilesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    boost::system::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(fs::symlink_status(it->path())))
            files[it->path().string()] = ReadText(it->path());
    return files;
}

// While it lives, the calling thread works on files as an ordinary user's
// program does. A root thread passes over file modes: its capabilities to
// do so leave its effective set (the permitted set keeps them, and they
// come back at the end). Capabilities belong to the thread: the queue's
// threads are not touched.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            failed_ = std::strerror(errno);
            return;
        }
        __user_cap_data_struct data[2];
        std::memcpy(data, saved_, sizeof data);
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header_, data) != 0)
            failed_ = std::strerror(errno);
        else
            dropped_ = true;
    }
    ~AsOrdinaryUser()
    {
        if (dropped_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    // Why the thread could not give up its capabilities; empty when it did
    // (or had none to give up).
    const std::string& Failed() const { return failed_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
    std::string failed_;
};

// Whether the calling thread can make a file in `folder`.
bool CanWriteInto(const fs::path& folder)
{
    const fs::path probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// What stands at "_loaded" in the saved-jobs folder when the program starts.
enum class LoadedEntry { File, LinkToJobFolder, LinkToOwnFiles, ReadOnlyEmpty, ReadOnlyWithLeftOver };

struct KeptCase {
    const char* name;
    LoadedEntry entry;
    int count;   // what LoadJobs answers
    int stuck;   // files "could not be moved into" "_loaded"
    const char* why;      // the warning's reason and remedy
    const char* remedy;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

const char* const kNotAFolder = "\"_loaded\" in that folder is not a folder (it is left as it is)";
const char* const kMoveIt = "move \"_loaded\" out of that folder";
const char* const kNotMoved = "they cannot be moved into its folder \"_loaded\" (Permission denied)";
const char* const kLetWrite = "let the program write in that folder and in its \"_loaded\"";

class SavedJobsKeptInPlace : public HostileSpool, public ::testing::WithParamInterface<KeptCase> {
protected:
    // A finished job saved in the spool, answered by its path.
    fs::path FinishedJob(const std::string& name)
    {
        auto job = MakeStored(name);
        LogInfo::Map record(6);
        record["_Message"].SetString(name + " printed");
        job->Log(record);
        job->SetFinished(Job::Success);
        fs::path path;
        EXPECT_TRUE(Job::SaveJobFile(job, &path));
        return path;
    }
};

// A start whose "_loaded" cannot be used leaves the saved jobs where they
// are, under their numbers. Five finished jobs of an earlier run are named
// after the ids the next jobs of this run are about to take; the run's
// first three new jobs are saved (while they wait, then finished): no
// earlier file is replaced, the new jobs are numbered above the earlier
// ones, and the log says that saved jobs stay.
TEST_P(SavedJobsKeptInPlace, NewJobsNeverReplaceTheFilesOfEarlierJobs)
{
    const KeptCase& c = GetParam();
    const bool readOnly = c.entry == LoadedEntry::ReadOnlyEmpty || c.entry == LoadedEntry::ReadOnlyWithLeftOver;
    const fs::path folder = root_ / "print jobs";
    const fs::path loaded = folder / "_loaded";
    fs::create_directories(folder);
    std::vector<fs::path> earlier;
    for (int i = 0; i < 5; ++i)
        earlier.push_back(FinishedJob("earlier " + std::to_string(i)));
    const fs::path leftOver = FinishedJob("left over");
    const uint32_t next = MakeStored("probe")->GetID() + 1;
    std::vector<std::string> earlierNames;
    for (int i = 0; i < 5; ++i) {
        earlierNames.push_back(std::to_string(next + i) + ".job");
        fs::rename(earlier[i], folder / earlierNames.back());
    }
    switch (c.entry) {
    case LoadedEntry::File:
        std::ofstream(loaded.string()) << "mine";
        break;
    case LoadedEntry::LinkToJobFolder: {
        // Another folder of saved jobs (named as this run's would be).
        const fs::path other = outside_ / "other jobs";
        fs::create_directories(other);
        fs::copy_file(folder / earlierNames[0], other / earlierNames[0]);
        std::ofstream((other / (std::to_string(next + 1) + ".log")).string()) << "their log";
        fs::create_symlink(other, loaded);
        break;
    }
    case LoadedEntry::LinkToOwnFiles:
        std::ofstream((outside_ / "notes.txt").string()) << "my notes";
        fs::create_symlink(outside_, loaded);
        break;
    case LoadedEntry::ReadOnlyEmpty:
    case LoadedEntry::ReadOnlyWithLeftOver:
        fs::create_directories(loaded);
        if (c.entry == LoadedEntry::ReadOnlyWithLeftOver)
            fs::rename(leftOver, loaded / earlierNames[1]);   // a name the folder holds too
        fs::permissions(loaded, fs::owner_read | fs::owner_exe | fs::group_read | fs::group_exe |
                                    fs::others_read | fs::others_exe);
        break;
    }
    boost::system::error_code ec;
    fs::remove(leftOver, ec);
    struct Writable {
        fs::path folder;
        bool readOnly;
        ~Writable()
        {
            boost::system::error_code ec;
            if (readOnly)
                fs::permissions(folder, fs::owner_all, ec);
        }
    } writable{loaded, readOnly};
    const std::map<std::string, std::string> before = FilesBelow(root_);
    ASSERT_GE(before.size(), 5u);

    GetManager().Start();   // the queue's threads keep their rights
    {
        AsOrdinaryUser user;
        if (readOnly) {
            if (!user.Failed().empty())
                GTEST_SKIP() << "a folder that cannot be written cannot be made for this root process: its "
                                "capabilities could not be dropped ("
                             << user.Failed() << ")";
            if (CanWriteInto(loaded))
                GTEST_SKIP() << "this process writes into a folder of mode 0555 as its owner (" << loaded
                             << "): the read-only case cannot be made here";
        }
        ThreadLog log;
        EXPECT_EQ(GetManager().LoadJobs(&folder), c.count);
        EXPECT_EQ(log.Count("saved jobs stay in " + folder.string() + " under their own numbers"), 1);
        EXPECT_EQ(log.Count("could not be moved into"), c.stuck);
        // The warning the operator is shown, whole: how many, where, why,
        // the numbering and what to do.
        EXPECT_EQ(log.Count("5 saved jobs stay in " + folder.string() + " under their own numbers, not loaded: " +
                            c.why + "; new jobs are numbered from " + std::to_string(next + 5) +
                            " on. To load them, " + c.remedy + " and start the program again."),
                  1);

        // The run's first new jobs: each saved while it waits (with its text
        // log), then finished.
        std::vector<std::string> newNames;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            auto job = MakeStored("new " + std::to_string(i));
            EXPECT_GT(job->GetID(), next + 4) << "numbered above the earlier jobs";
            LogInfo::Map record(6);
            record["_Message"].SetString("new record");
            job->Log(record);
            fs::path path;
            ASSERT_TRUE(Job::SaveJobFile(job, &path));
            EXPECT_EQ(path, folder / (std::to_string(job->GetID()) + ".job"));
            EXPECT_TRUE(fs::exists(folder / (std::to_string(job->GetID()) + ".log")));
            job->SetFinished(Job::Success);
            ASSERT_TRUE(Job::SaveJobFile(job));
            newNames.push_back(path.filename().string());
        }
        for (const std::string& name : newNames)
            EXPECT_EQ(std::count(earlierNames.begin(), earlierNames.end(), name), 0) << name;
    }

    // Every file that was there is there with its bytes: the earlier jobs,
    // the left-over one, the other folder's and the user's files.
    const std::map<std::string, std::string> after = FilesBelow(root_);
    for (const auto& file : before) {
        const auto it = after.find(file.first);
        ASSERT_NE(it, after.end()) << file.first << " is gone";
        EXPECT_TRUE(it->second == file.second) << file.first << " was replaced";
    }
    if (c.entry == LoadedEntry::File) {
        EXPECT_EQ(ReadText(loaded), "mine");
    } else if (!readOnly) {
        EXPECT_TRUE(fs::is_symlink(loaded));
    }
}

INSTANTIATE_TEST_SUITE_P(LoadedUnusable, SavedJobsKeptInPlace,
                         ::testing::Values(KeptCase{"a file", LoadedEntry::File, -1, 0, kNotAFolder, kMoveIt},
                                           KeptCase{"a link to another job folder", LoadedEntry::LinkToJobFolder,
                                                    -1, 0, kNotAFolder, kMoveIt},
                                           KeptCase{"a link to a folder of own files", LoadedEntry::LinkToOwnFiles,
                                                    -1, 0, kNotAFolder, kMoveIt},
                                           KeptCase{"a read-only empty folder", LoadedEntry::ReadOnlyEmpty, 0, 5,
                                                    kNotMoved, kLetWrite},
                                           KeptCase{"a read-only folder with a left-over job",
                                                    LoadedEntry::ReadOnlyWithLeftOver, 0, 5, kNotMoved, kLetWrite}),
                         [](const ::testing::TestParamInfo<KeptCase>& info) {
                             return TestCaseName(info.index, info.param.name);
                         });

// The ids that files left in place hold are "N.job" and "N.log" with N in
// decimal, without leading zeros, within the 32-bit range: the next job is
// numbered above the highest of them. Other names hold no id. Where
// "_loaded" can be used the saved jobs are renumbered from where the ids
// were. An id beyond the highest possible one comes round, but never to 0,
// to an id a file holds, or to one handed out before. The warning counts
// the job files that stay (any name "*.job"), never their text logs.
TEST_F(HostileSpool, JobsAreNumberedAboveTheFilesLeftInPlace)
{
    struct Case {
        const char* what;
        bool loadedUsable;
        std::vector<std::string> jobs;   // saved jobs, "~k" named next + k
        std::vector<std::string> junk;   // other files, "~k" likewise
        int loads;
        int nextAfter;                    // the next new job is next + this
        std::size_t left;                 // the saved jobs the warning says stay
    };
    const std::vector<Case> cases = {
        {"names that hold no id", false, {}, {"007.job", "4294967296.job", "18446744073709551616.job", "+9.job",
                                              "9.JOB", "9.job.reading", "9-1.job", " 9.job", "0.job"}, -1, 0, 7},
        {"a job file", false, {"~6"}, {}, -1, 7, 1},
        {"a text log without its job", false, {"~1"}, {"~8.log"}, -1, 9, 1},
        {"two job files and a text log without its job", false, {"~0", "~1"}, {"~4.log"}, -1, 5, 2},
        {"\"_loaded\" usable: renumbered from the next id", true, {"~0", "~1", "~2"}, {}, 3, 3, 0},
        {"\"_loaded\" usable, a text log stays", true, {"~0"}, {"~4.log"}, 1, 6, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        std::vector<fs::path> saved;
        for (std::size_t i = 0; i < c.jobs.size(); ++i)
            saved.push_back(SavedJob("job"));
        const uint32_t next = MakeStored("probe")->GetID() + 1;
        const auto nameOf = [next](const std::string& name) {
            if (name.empty() || name[0] != '~')
                return name;
            const std::size_t dot = name.find('.');
            const uint32_t id = next + uint32_t(std::stoul(name.substr(1, dot == std::string::npos ? dot : dot - 1)));
            return std::to_string(id) + (dot == std::string::npos ? ".job" : name.substr(dot));
        };
        for (std::size_t i = 0; i < c.jobs.size(); ++i)
            fs::rename(saved[i], folder / nameOf(c.jobs[i]));
        for (const std::string& name : c.junk)
            std::ofstream((folder / nameOf(name)).string()) << "junk";
        if (!c.loadedUsable)
            std::ofstream((folder / "_loaded").string()) << "mine";
        ThreadLog log;
        EXPECT_EQ(GetManager().LoadJobs(&folder), c.loads);
        if (c.left == 0) {
            EXPECT_EQ(log.Count(" stays in ") + log.Count(" stay in "), 0) << log.All();
        } else {
            const bool one = c.left == 1;
            EXPECT_EQ(log.Count(std::to_string(c.left) + (one ? " saved job stays in " : " saved jobs stay in ") +
                                folder.string() + (one ? " under its own number" : " under their own numbers")),
                      1)
                << log.All();
        }
        if (c.loadedUsable) {
            std::deque<JobPtr> pending;
            GetManager().GetJobs(nullptr, &pending);
            std::vector<uint32_t> ids;
            for (const JobPtr& job : pending)
                if (job->GetImpl().GetSavedFilePath().parent_path() == folder)
                    ids.push_back(job->GetID());
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids.size(), std::size_t(c.loads));
            EXPECT_EQ(ids.back(), next + uint32_t(c.nextAfter) - 1);
        }
        EXPECT_EQ(MakeStored("new")->GetID(), next + uint32_t(c.nextAfter));
        GetManager().SetJobFolder(dir_, true);
    }

    // The highest id held: the ids come round to where they were before,
    // past the ids held.
    const fs::path folder = dir_ / "top";
    fs::create_directories(folder);
    const uint32_t next = MakeStored("probe")->GetID() + 1;
    for (const std::string& name : {std::string("4294967295.job"), std::to_string(next) + ".log"})
        std::ofstream((folder / name).string()) << "theirs";
    std::ofstream((folder / "_loaded").string()) << "mine";
    ThreadLog log;
    EXPECT_EQ(GetManager().LoadJobs(&folder), -1);
    EXPECT_EQ(log.Count("new jobs are numbered from " + std::to_string(next + 1) + " on"), 1);
    EXPECT_EQ(MakeStored("new")->GetID(), next + 1);
    EXPECT_EQ(MakeStored("newer")->GetID(), next + 2);
}

// The start lists the saved jobs (moving them into "_loaded" and keeping
// the ids of those that stay free) before it takes any work; their reading
// comes later, on a thread of its own. A job of the run made and saved in
// between takes no id a saved job holds, is saved once under its own id,
// and is neither moved nor read as a saved job; every saved job loads once
// (or, where "_loaded" cannot be used, stays as it was).
TEST_F(HostileSpool, AJobMadeBeforeTheSavedJobsAreReadIsSavedOnceUnderItsOwnId)
{
    struct Case {
        const char* what;
        bool loadedUsable;
        uint32_t from;   // the saved jobs are named next + from, ...
    };
    const Case cases[] = {
        {"\"_loaded\" usable, saved jobs named after the next ids", true, 0},
        {"\"_loaded\" usable, saved jobs named above the next ids", true, 10},
        {"\"_loaded\" a file", false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = root_ / ("start" + std::to_string(n++));
        fs::create_directories(folder);
        GetManager().SetJobFolder(dir_, true);
        std::vector<fs::path> saved;
        for (int i = 0; i < 5; ++i)
            saved.push_back(SavedJob("earlier " + std::to_string(i)));
        const uint32_t next = MakeStored("probe")->GetID() + 1;
        std::map<std::string, std::string> earlier;
        for (uint32_t i = 0; i < 5; ++i) {
            const std::string name = std::to_string(next + c.from + i) + ".job";
            fs::rename(saved[i], folder / name);
            fs::remove(WithLog(saved[i]));
            earlier[name] = ReadText(folder / name);
        }
        if (!c.loadedUsable)
            std::ofstream((folder / "_loaded").string()) << "mine";

        const SavedJobs::SavedJobsListing listing = SavedJobs::ListSavedJobs(GetManager(), &folder);
        // Made and saved while the reading waits: while it is queued, and
        // once more when finished.
        auto job = MakeStored("made meanwhile");
        const uint32_t id = job->GetID();
        fs::path path;
        EXPECT_TRUE(Job::SaveJobFile(job, &path)) << "job " << id;
        EXPECT_EQ(path, folder / (std::to_string(id) + ".job"));
        if (!c.loadedUsable) {
            EXPECT_GT(id, next + 4) << "numbered above the saved jobs that stay";
        }

        EXPECT_EQ(SavedJobs::LoadListedJobs(GetManager(), listing), c.loadedUsable ? 5 : -1);
        job->SetFinished(Job::Success);
        EXPECT_TRUE(Job::SaveJobFile(job));
        EXPECT_EQ(job->GetImpl().GetSavedFilePath(), path);

        // One file of the job, its own; the saved jobs loaded once each,
        // and not the job of the run.
        std::map<std::string, int> named;
        for (const std::string& name : Names(folder)) {
            LogInfo::Map flat;
            if (fs::path(name).extension() == ".job" && SavedJobs::ReadJobInfo(folder / name, flat))
                if (const LogInfo::Item* item = flat.FindItem(LogInfo::Map::Key("Job/_name")))
                    ++named[item->AsString().str()];
        }
        EXPECT_EQ(named["made meanwhile"], 1) << ::testing::PrintToString(Names(folder));
        std::deque<JobPtr> pending;
        GetManager().GetJobs(nullptr, &pending);
        std::map<std::string, int> loaded;
        for (const JobPtr& queued : pending)
            if (queued->GetImpl().GetSavedFilePath().parent_path() == folder)
                ++loaded[queued->GetName()];
        if (c.loadedUsable) {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(loaded["earlier " + std::to_string(i)], 1) << i;
                EXPECT_EQ(named["earlier " + std::to_string(i)], 1) << i;
            }
            EXPECT_EQ(loaded.count("made meanwhile"), 0u) << "read as a saved job";
        } else {
            for (const auto& file : earlier)
                EXPECT_TRUE(ReadText(folder / file.first) == file.second) << file.first << " changed";
        }
        for (const JobPtr& queued : pending)
            GetManager().CancelJob(queued->GetID());
    }
    GetManager().SetJobFolder(dir_, true);
}

// The warning of a start that leaves saved jobs where they are names how
// many, the folder, why, how new jobs are numbered and what to do; a start
// where "_loaded" works has none.
TEST_F(HostileSpool, AStartThatLeavesSavedJobsInPlaceSaysWhyAndWhatToDo)
{
    // "_loaded" works: no warning, nothing logged.
    {
        const fs::path folder = root_ / "works";
        fs::create_directories(folder);
        fs::rename(SavedJob("one"), folder / "3.job");
        ThreadLog log;
        const SavedJobs::SavedJobsListing listing = SavedJobs::ListSavedJobs(GetManager(), &folder);
        EXPECT_EQ(listing.jobsLeft, 0u);
        EXPECT_EQ(listing.Warning(), "");
        EXPECT_EQ(log.Count("stay"), 0);
        EXPECT_EQ(SavedJobs::LoadListedJobs(GetManager(), listing), 1);
    }
    // One job: the singular.
    {
        SavedJobs::SavedJobsListing listing;
        listing.folder = "/data/print jobs";
        listing.jobsLeft = 1;
        listing.why = "because";
        listing.remedy = "do this";
        listing.nextId = 8;
        EXPECT_EQ(listing.Warning(), "1 saved job stays in /data/print jobs under its own number, not loaded: "
                                     "because; new jobs are numbered from 8 on. To load it, do this and start the "
                                     "program again.");
    }
    // "_loaded" cannot be made: the folder cannot be written.
    const fs::path folder = root_ / "read-only";
    fs::create_directories(folder);
    fs::rename(SavedJob("two"), folder / "4.job");
    fs::rename(SavedJob("three"), folder / "9.job");
    fs::permissions(folder, fs::owner_read | fs::owner_exe);
    struct Writable {
        fs::path folder;
        ~Writable()
        {
            boost::system::error_code ec;
            fs::permissions(folder, fs::owner_all, ec);
        }
    } writable{folder};
    AsOrdinaryUser user;
    if (!user.Failed().empty())
        GTEST_SKIP() << "capabilities could not be dropped: " << user.Failed();
    if (CanWriteInto(folder))
        GTEST_SKIP() << "this process writes into a folder of mode 0500";
    ThreadLog log;
    const SavedJobs::SavedJobsListing listing = SavedJobs::ListSavedJobs(GetManager(), &folder);
    EXPECT_FALSE(listing.canLoad);
    EXPECT_EQ(listing.jobsLeft, 2u);
    const std::string warning = "2 saved jobs stay in " + folder.string() +
                                " under their own numbers, not loaded: the folder \"_loaded\" cannot be made in it "
                                "(Permission denied); new jobs are numbered from " +
                                std::to_string(listing.nextId) +
                                " on. To load them, let the program write in that folder and start the program again.";
    EXPECT_EQ(listing.Warning(), warning);
    EXPECT_GT(listing.nextId, 9u);
    EXPECT_EQ(log.Count(warning), 1);
    GetManager().SetJobFolder(dir_, true);
}

// A job file or a text log is never replaced by another job's: not by a
// job's save (a file of its name from an earlier run stays), not by a load
// that finds a file of the same name in "_loaded" (left by an interrupted
// start), not by a move to a name that is taken.
TEST_F(HostileSpool, AnotherJobsFileOrTextLogIsNeverReplaced)
{
    // A save whose job file or text log name holds another job's file.
    for (const char* taken : {".job", ".log"}) {
        SCOPED_TRACE(taken);
        auto job = MakeStored("late");
        const fs::path theirs = dir_ / (std::to_string(job->GetID()) + taken);
        std::ofstream(theirs.string()) << "theirs";
        ThreadLog log;
        EXPECT_FALSE(Job::SaveJobFile(job));
        EXPECT_TRUE(ReadText(theirs) == "theirs") << theirs << " was replaced";
        EXPECT_EQ(Names(dir_), std::vector<std::string>{theirs.filename().string()});
        EXPECT_EQ(log.Count("is not saved: " + theirs.string() + " belongs to another job"), 1);
        fs::remove(theirs);
        // Its own file it saves again.
        ASSERT_TRUE(Job::SaveJobFile(job));
        job->SetFinished(Job::Success);
        EXPECT_TRUE(Job::SaveJobFile(job));
        fs::remove(dir_ / (std::to_string(job->GetID()) + ".job"));
    }

    // A single load: "_loaded" holds a job file and a text log of the name.
    const fs::path path = SavedJob("loaded once");
    const fs::path textLog = WithLog(path);
    ASSERT_TRUE(fs::exists(textLog));
    fs::create_directories(dir_ / "_loaded");
    std::ofstream((dir_ / "_loaded" / path.filename()).string()) << "left over";
    std::ofstream((dir_ / "_loaded" / textLog.filename()).string()) << "left-over log";
    const JobPtr job = GetManager().LoadJob(path);
    ASSERT_TRUE(job);
    const std::string stem = path.stem().string();
    EXPECT_EQ(job->GetImpl().GetSavedFilePath(), dir_ / "_loaded" / (stem + "-1.job"));
    EXPECT_EQ(Names(dir_ / "_loaded"),
              (std::vector<std::string>{stem + "-1.job", stem + "-1.log", stem + ".job", stem + ".log"}));
    EXPECT_TRUE(ReadText(dir_ / "_loaded" / path.filename()) == "left over") << "the left-over job was replaced";
    EXPECT_TRUE(ReadText(dir_ / "_loaded" / textLog.filename()) == "left-over log") << "its log was replaced";

    // Moves to a taken name (a file, a link to a file or to nothing, a
    // folder), or to a name whose text log is taken: with the name taken
    // in one step, and where the file system refuses that (the check, then
    // the rename).
    struct Way {
        const char* what;
        SavedJobs::RenameAt2Call call;
    };
    static std::atomic<int> refused{0};
    const Way ways[] = {
        {"in one step", nullptr},
        {"refused with EINVAL", [](int, const char*, int, const char*, unsigned int) {
             ++refused;
             errno = EINVAL;
             return -1;
         }},
        {"refused with ENOSYS", [](int, const char*, int, const char*, unsigned int) {
             ++refused;
             errno = ENOSYS;
             return -1;
         }},
    };
    struct SystemCall {
        ~SystemCall() { SavedJobs::SetRenameAt2Call(nullptr); }
    } systemCall;
    int k = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        SavedJobs::SetRenameAt2Call(way.call);
        refused = 0;
        const fs::path current = job->GetImpl().GetSavedFilePath();
        const std::string bytes = ReadText(current);
        const fs::path target = dir_ / ("moved" + std::to_string(k++) + ".job");
        for (const char* taken : {".job", ".log", "link to a file", "link to nothing", "folder"}) {
            SCOPED_TRACE(taken);
            const std::string kind = taken;
            const fs::path theirs = kind == ".log" ? WithLog(target) : target;
            if (kind == ".job" || kind == ".log") {
                std::ofstream(theirs.string()) << "theirs";
            } else if (kind == "folder") {
                fs::create_directories(theirs / "inside");
            } else {
                std::ofstream((outside_ / "their file").string()) << "theirs";
                fs::create_symlink(outside_ / (kind == "link to a file" ? "their file" : "nothing"), theirs);
            }
            EXPECT_FALSE(SavedJobs::MoveWorkingDirectory(*job, target));
            EXPECT_EQ(job->GetImpl().GetSavedFilePath(), current);
            EXPECT_TRUE(ReadText(current) == bytes) << "the job's file changed";
            EXPECT_TRUE(fs::exists(WithLog(current)));
            if (kind == "folder") {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(theirs / "inside"))) << theirs << " was replaced";
            } else if (kind == ".job" || kind == ".log") {
                EXPECT_TRUE(ReadText(theirs) == "theirs") << theirs << " was replaced";
            } else {
                EXPECT_TRUE(fs::is_symlink(theirs)) << theirs << " was replaced";
                EXPECT_TRUE(ReadText(outside_ / "their file") == "theirs");
            }
            fs::remove_all(theirs);
        }
        ASSERT_TRUE(SavedJobs::MoveWorkingDirectory(*job, target));
        EXPECT_TRUE(ReadText(target) == bytes) << "another file was moved";
        EXPECT_TRUE(fs::exists(WithLog(target)));
        EXPECT_FALSE(fs::exists(current));
        if (way.call) {
            EXPECT_GT(refused.load(), 0) << "the one-step rename was not asked";
        }
    }
}

// The entry of a map as the program writes it.
std::string JobInfoText(const LogInfo::Map& flat)
{
    std::ostringstream info;
    {
        boost::archive::xml_oarchive oa(info);
        oa << boost::serialization::make_nvp("jobinfo", flat);
    }
    return info.str();
}

// Puts `info` as the "jobinfo" entry of the saved job, its other entries
// unchanged.
bool PutJobInfo(const fs::path& path, const std::string& info)
{
    JobFile::Contents contents;
    if (!JobFile::Read(path, contents))
        return false;
    contents.entries["jobinfo"] = info;
    JobFile::Writer writer(path);
    for (const auto& entry : contents.entries)
        writer.AddBytes(entry.first, entry.second);
    return writer.Commit();
}

// How a made "jobinfo" entry is brought to its length.
enum class Padding {
    Text,     // a text item "Stored/text"
    Binary,   // a binary item "Stored/padding" (and a few bytes of text)
};

// The "jobinfo" entry of a saved job as the map `flat`, with padding that
// makes the entry `bytes` long (0: no padding); the other entries stay.
// False when the entry cannot be made that long.
bool WriteJobInfo(const fs::path& path, LogInfo::Map flat, std::size_t bytes, Padding padding = Padding::Text)
{
    const RegisteredStringA text("Stored/text"), binary("Stored/padding");
    std::string info = JobInfoText(flat);
    if (bytes != 0) {
        flat[text].SetString("");
        if (padding == Padding::Binary) {
            // Base64 takes four letters for three bytes and a line break
            // after each 76: the largest binary item that leaves room, then
            // the text fills up to the byte.
            const auto withBinary = [&](std::size_t size) {
                const std::string bytesOf(size, '\x5a');
                flat[binary] = Blob(bytesOf.size(), bytesOf.data(), "bin");
                return JobInfoText(flat).size();
            };
            const std::size_t bare = JobInfoText(flat).size() + 256;
            std::size_t size = bytes > bare ? (bytes - bare) / 77 * 57 : 0;
            while (size > 0 && withBinary(size) > bytes)
                size -= std::min<std::size_t>(size, 57);
        }
        const std::size_t bare = JobInfoText(flat).size();
        if (bare > bytes)
            return false;
        flat[text].SetString(std::string(bytes - bare, 'x'));
        info = JobInfoText(flat);
    }
    return PutJobInfo(path, info) && (bytes == 0 || info.size() == bytes);
}

// A saved job's "jobinfo" is read only within kMaxJobInfoBytes (one byte
// more and the file is not read: it goes to "_failed"), of which at most
// kMaxJobInfoTextBytes may lie outside binary items with a limit of their
// own (what a loaded job keeps beside its images); a binary item only
// within its own limit (one byte more and it is left out as read, its
// text never decoded: the job loads without it). The log says which bound
// was passed.
TEST_F(HostileSpool, JobInformationBeyondItsBoundsIsNotRead)
{
    SavedJobs::SetBinaryItemLimit("Stored/image", 1000);
    SavedJobs::SetBinaryItemLimit("Stored/padding", SavedJobs::kMaxJobInfoBytes);
    struct Case {
        const char* what;
        std::size_t entry;   // bytes of "jobinfo" (0: as it comes)
        Padding padding;
        std::size_t image;   // bytes of the item "Stored/image" (0: none)
        bool loads;
        const char* logged;   // the bound the log names; null: nothing
    };
    const std::string bound = std::to_string(SavedJobs::kMaxJobInfoBytes);
    const std::string overEntry = "its entry \"jobinfo\" holds more than " + bound + " bytes";
    const std::string overText = "its entry \"jobinfo\" holds more than " +
                                 std::to_string(SavedJobs::kMaxJobInfoTextBytes) + " bytes beside its images";
    const std::size_t most = SavedJobs::kMaxJobInfoBytes, texts = SavedJobs::kMaxJobInfoTextBytes;
    const Case cases[] = {
        {"an entry of the most bytes", most, Padding::Binary, 0, true, nullptr},
        {"an entry a byte longer", most + 1, Padding::Binary, 0, false, overEntry.c_str()},
        {"an entry four times longer", 4 * most, Padding::Binary, 0, false, overEntry.c_str()},
        {"texts of the most bytes", texts, Padding::Text, 0, true, nullptr},
        {"texts of a byte more", texts + 1, Padding::Text, 0, false, overText.c_str()},
        // The image's text is not counted: with it the entry is longer.
        {"texts within their bytes beside a binary item", texts + 1000, Padding::Text, 1000, true, nullptr},
        {"texts of the entry's most bytes", most, Padding::Text, 0, false, overText.c_str()},
        {"a binary item of its most bytes", 0, Padding::Text, 1000, true, nullptr},
        {"a binary item a byte longer", 0, Padding::Text, 1001, true,
         "its item \"Stored/image\" of 1001 bytes is left out, more than the 1000 bytes it may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = SavedJob(c.what);
        LogInfo::Map flat;
        ASSERT_TRUE(SavedJobs::ReadJobInfo(path, flat));
        if (c.image != 0) {
            const std::string bytes(c.image, '\x89');
            flat[RegisteredStringA("Stored/image")] = Blob(bytes.size(), bytes.data(), "png");
        }
        ASSERT_TRUE(WriteJobInfo(path, flat, c.entry, c.padding));
        EXPECT_LT(fs::file_size(path), 64u << 10);
        LogInfo::Map read;
        EXPECT_EQ(SavedJobs::ReadJobInfo(path, read), c.loads);
        EXPECT_EQ(read.Has(RegisteredStringA("Stored/image")), c.image != 0 && !c.logged);
        ThreadLog log;
        ExpectLoadedOrFailed(path, c.what, c.loads);
        if (c.logged)
            EXPECT_EQ(log.Count(c.logged), 1) << c.logged;
        else
            EXPECT_EQ(log.Count("Saved job"), 0);
    }
}

// What a made entry holds under the key "Stored/image" (a binary item's key
// with a limit of its own), beside or instead of its binary item.
struct UnderImageKey {
    const char* what;
    // The item under the key; its text is changed afterwards by `edit`.
    std::function<void(LogInfo::Item&)> item;
    // Changes the entry's text from where the key's item begins; false when
    // what it looks for is not there.
    std::function<bool(std::string&, std::size_t)> edit;
    bool loads;
    bool image;   // the loaded map holds a binary item under the key
};

// Where InsertAt puts its text: before a tag, inside it (before its ">"),
// or some characters after it.
enum class Where { Before, Inside, After };

// The first `tag` ("<data", "</data>") at or after `from`: the text
// `insert` put where `where` says (`past` characters after the tag).
std::function<bool(std::string&, std::size_t)> InsertAt(const std::string& tag, std::string insert,
                                                         Where where = Where::Before, std::size_t past = 0)
{
    return [tag, insert, where, past](std::string& info, std::size_t from) {
        std::size_t at = info.find(tag, from);
        if (at == std::string::npos)
            return false;
        if (where != Where::Before)
            at = info.find('>', at);
        if (where == Where::After)
            at += 1 + past;
        if (at > info.size())
            return false;
        info.insert(at, insert);
        return true;
    };
}

// Marks the key's text "Registered", as if the program had registered it.
bool MarkRegistered(std::string& info, std::size_t from)
{
    const std::string plain = "<Registered>0</Registered>";
    const std::size_t at = info.find(plain, from);
    if (at == std::string::npos)
        return false;
    info.replace(at, plain.size(), "<Registered>1</Registered>");
    return true;
}

// Under a key whose binary item has a limit of its own, only that binary
// item's text (as many characters as the program writes for its bytes) is
// taken for the image: a text, numbers, a list or white space there count
// against what the entry may hold beside its images, and a job with more
// than that is not loaded (its reading stops there). A text read there is
// never registered, even marked "Registered"; under other keys it is.
TEST_F(HostileSpool, UnderAnImageKeyOnlyItsBinaryItemIsTheImage)
{
    SavedJobs::SetBinaryItemLimit("Stored/image", 1000);
    const std::size_t big = 3000000, small = 100000;
    const std::string image(600, '\x89');
    const auto blob = [&image](LogInfo::Item& item) { item = Blob(image.size(), image.data(), "png"); };
    const std::string beyond(1200, '\x89');   // more than the key's limit
    const auto beyondBlob = [&beyond](LogInfo::Item& item) { item = Blob(beyond.size(), beyond.data(), "png"); };
    const auto text = [](std::size_t size, const char* mark) {
        return [size, mark](LogInfo::Item& item) {
            std::string t = mark;
            t.resize(size, 'r');
            item.SetString(t);
        };
    };
    const auto none = [](std::string&, std::size_t) { return true; };
    const std::string spaces(big, ' ');
    const std::size_t elements = 120000;
    const UnderImageKey cases[] = {
        {"a text of 3 MB marked Registered", text(big, "marked 3 MB"), MarkRegistered, false, false},
        {"a text of 3 MB", text(big, "plain 3 MB"), none, false, false},
        {"a text of 100 KB marked Registered", text(small, "marked 100 KB"), MarkRegistered, true, false},
        {"3 MB of white space before the binary item's data", blob, InsertAt("<data", spaces), false, false},
        {"3 MB of white space in the data's start tag", blob, InsertAt("<data", spaces, Where::Inside), false, false},
        {"3 MB of white space amid the Base64 letters", blob, InsertAt("<data", spaces, Where::After, 9), false,
         false},
        {"3 MB of white space amid the Base64 letters of an image beyond its limit", beyondBlob,
         InsertAt("<data", spaces, Where::After, 9), false, false},
        {"3 MB of white space after the Base64 letters", blob, InsertAt("</data>", spaces), false, false},
        {"3 MB of white space before the item's end", blob, InsertAt("</second>", spaces), false, false},
        {"3 MB of white space, then a broken tag", blob, InsertAt("</second>", spaces + "<broken"), false, false},
        {"100 KB of white space after the Base64 letters", blob, InsertAt("</data>", spaces.substr(0, small)), true,
         true},
        {"3 MB of white space before a real number",
         [](LogInfo::Item& item) { item = 1.5; }, InsertAt("<value", spaces, Where::After), false, false},
        {"120,000 small integers", [=](LogInfo::Item& item) { item = LogInfo::Item::IntList(elements, 7); }, none,
         false, false},
        {"60,000 small reals", [=](LogInfo::Item& item) { item = LogInfo::Item::RealList(elements / 2, 0.5); }, none,
         false, false},
        {"120,000 small texts", [=](LogInfo::Item& item) { item = LogInfo::Item::TextList(elements, "t"); }, none,
         false, false},
        {"the binary item", blob, none, true, true},
    };
    const std::string overText = "its entry \"jobinfo\" holds more than " +
                                 std::to_string(SavedJobs::kMaxJobInfoTextBytes) + " bytes beside its images";
    const RegisteredStringA key("Stored/image");
    for (const UnderImageKey& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = SavedJob(c.what);
        LogInfo::Map flat;
        ASSERT_TRUE(SavedJobs::ReadJobInfo(path, flat));
        c.item(flat[key]);
        std::string info = JobInfoText(flat);
        const std::size_t from = info.find("<String>Stored/image</String>");
        ASSERT_NE(from, std::string::npos);
        ASSERT_TRUE(c.edit(info, from));
        // Within the entry's own bound: only what lies under the key decides.
        ASSERT_LE(info.size(), SavedJobs::kMaxJobInfoBytes);
        ASSERT_TRUE(PutJobInfo(path, info));
        LogInfo::Map read;
        EXPECT_EQ(SavedJobs::ReadJobInfo(path, read), c.loads);
        const LogInfo::Item* item = read.FindItem(key);
        EXPECT_EQ(item && item->GetBlobPtr() && !item->GetBlobPtr()->IsEmpty(), c.image);
        if (const VarString* kept = item ? item->GetIf<VarString>() : nullptr) {
            EXPECT_FALSE(kept->IsRegistered());
        }
        ThreadLog log;
        ExpectLoadedOrFailed(path, c.what, c.loads);
        EXPECT_EQ(log.Count(overText), c.loads ? 0 : 1) << log.All();
    }
    // No text read under the key was registered.
    for (const char* mark : {"marked 3 MB", "plain 3 MB", "marked 100 KB"}) {
        for (const std::size_t size : {big, small}) {
            std::string t = mark;
            t.resize(size, 'r');
            EXPECT_FALSE(RegisteredStringA::Find(t.c_str()).Get()) << mark;
        }
    }
    // Under another key a text marked "Registered" is registered: in an
    // entry without an image, and in one where it follows the image key's
    // item.
    for (const bool afterImage : {false, true}) {
        const std::string name = afterImage ? "marked after the image" : "marked elsewhere";
        SCOPED_TRACE(name);
        const fs::path path = SavedJob(name);
        LogInfo::Map flat;
        ASSERT_TRUE(SavedJobs::ReadJobInfo(path, flat));
        std::string elsewhere = name;
        elsewhere.resize(small, 'r');
        RegisteredStringA other("Stored/other");
        if (afterImage) {
            blob(flat[key]);
            // The entry holds its items in the order of their keys' handles.
            for (int i = 0; !LogInfo::Map::Key::PointerLess()(key, other); ++i) {
                ASSERT_LT(i, 1000) << "no key comes after the image's";
                other = RegisteredStringA(("Stored/other " + std::to_string(i)).c_str());
            }
        }
        flat[other].SetString(elsewhere);
        std::string info = JobInfoText(flat);
        const std::size_t at = info.find("<String>" + other.str() + "</String>");
        ASSERT_NE(at, std::string::npos);
        if (afterImage) {
            ASSERT_LT(info.find("<String>Stored/image</String>"), at);
        }
        ASSERT_TRUE(MarkRegistered(info, at));
        ASSERT_TRUE(PutJobInfo(path, info));
        ASSERT_TRUE(GetManager().LoadJob(path));
        EXPECT_TRUE(RegisteredStringA::Find(elsewhere.c_str()).Get());
    }
}

} // namespace

} // namespace saved_jobs_hostile_test
