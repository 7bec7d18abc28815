/*
 * Exercises the ZIP-based job file: writing through a Writer that takes effect on Commit, and
 * reading back whole, by single entry or within byte bounds. Each test works in a temporary folder
 * of its own, made in SetUp and removed in TearDown. Archives come from the Writer where its own
 * behaviour matters, and straight from the toolkit's ZIP stream where names or damage are needed
 * that the Writer is not asked to produce. Reads are judged by their return value together with
 * the contents they filled.
 */
#include "jobs/job_file.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

// This file's own names: test files are compiled together in batches.
namespace job_file_test {

namespace fs = boost::filesystem;
using namespace Velbrook::Queue;

namespace {

class JobFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random part of the name keeps tests that run at the same time out of each other's
        // files.
        dir_ = fs::temp_directory_path() / fs::unique_path("jobfile-%%%%%%%%");
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A ZIP file with the given entry names, each holding its own name.
    fs::path RawZip(const std::string& file, const std::vector<std::string>& names)
    {
        const fs::path p = dir_ / file;
        wxFFileOutputStream out(p.string());
        wxZipOutputStream zip(out);
        for (const auto& n : names) {
            zip.PutNextEntry(wxString::FromUTF8(n.c_str()));
            zip.Write(n.data(), n.size());
        }
        // The ZIP stream is closed before the file under it, since closing writes the archive's
        // directory at the end.
        zip.Close();
        out.Close();
        return p;
    }
    fs::path dir_;
};

TEST_F(JobFileTest, EntryNameSafety)
{
    for (const char* good : {"jobinfo", "FileJob/a.txt", "A/B/c"})
        EXPECT_TRUE(JobFile::IsSafeEntryName(good)) << good;
    // Refused are the empty name, absolute paths, "." and ".." parts, backslashes and empty parts;
    // "A/" fails because nothing follows its slash.
    for (const char* bad : {"", "/etc/passwd", "../x", "A/../../x", "A//b", "./a", "a\\b", "A/"})
        EXPECT_FALSE(JobFile::IsSafeEntryName(bad)) << bad;
}

TEST_F(JobFileTest, WriteAndReadBack)
{
    const fs::path src = dir_ / "layer.bin";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before AddFile reads it.
    std::ofstream(src.string(), std::ios::binary) << std::string(100000, 'L');
    const fs::path target = dir_ / "7.job";
    {
        JobFile::Writer w(target);
        ASSERT_TRUE(w.IsOk());
        EXPECT_TRUE(w.AddBytes("jobinfo", std::string("<xml/>")));
        EXPECT_TRUE(w.AddBytes("log.xml", std::string()));
        EXPECT_TRUE(w.AddFile("PrintJob/layer.bin", src));
        // A file that cannot be read adds no entry; the writer goes on.
        EXPECT_FALSE(w.AddFile("PrintJob/missing.bin", dir_ / "missing.bin"));
        EXPECT_TRUE(w.IsOk());
        EXPECT_TRUE(w.Commit());
    }
    JobFile::Contents c;
    ASSERT_TRUE(JobFile::Read(target, c));
    EXPECT_EQ(c.entries.at("jobinfo"), "<xml/>");
    EXPECT_EQ(c.entries.at("log.xml"), "");
    ASSERT_EQ(c.folders.at("PrintJob").size(), 1u);
    // An entry inside a folder is listed by its full path under the folder's name; its bytes are
    // fetched separately with ReadEntry.
    EXPECT_EQ(c.folders.at("PrintJob")[0], fs::path("PrintJob/layer.bin"));
    std::string data;
    ASSERT_TRUE(JobFile::ReadEntry(target, "PrintJob/layer.bin", data));
    EXPECT_EQ(data, std::string(100000, 'L'));
    EXPECT_FALSE(JobFile::ReadEntry(target, "nothing", data));
    // The start of an entry, and whether that was all of it.
    struct Start {
        std::uint64_t max;
        std::size_t got;
        bool complete;
    };
    // With 100000 bytes stored, a bound of 99999 gives 99999 bytes and "not complete", while
    // 100000 gives them all and "complete". A bound of 0 still succeeds, with no data.
    for (const Start& s : {Start{10, 10, false}, Start{99999, 99999, false}, Start{100000, 100000, true},
                           Start{1 << 20, 100000, true}, Start{0, 0, false}}) {
        // Starts as the opposite of the expected answer, so the check passes only if ReadEntry
        // sets it.
        bool complete = !s.complete;
        ASSERT_TRUE(JobFile::ReadEntry(target, "PrintJob/layer.bin", data, s.max, complete)) << s.max;
        EXPECT_EQ(data, std::string(s.got, 'L')) << s.max;
        EXPECT_EQ(complete, s.complete) << s.max;
    }
    bool complete = true;
    EXPECT_FALSE(JobFile::ReadEntry(target, "nothing", data, 10, complete));
    // No temporary files are left beside the job file.
    int count = 0;
    for (fs::directory_iterator it(dir_), end; it != end; ++it)
        ++count;
    // The two are the source layer.bin and the committed 7.job.
    EXPECT_EQ(count, 2);
}

TEST_F(JobFileTest, UncommittedWriterKeepsTheEarlierFile)
{
    const fs::path target = dir_ / "3.job";
    std::ofstream(target.string()) << "earlier";
    {
        // The writer is destroyed at the end of this block without a Commit, which must leave the
        // target as it was.
        JobFile::Writer w(target);
        w.AddBytes("jobinfo", std::string("new"));
    }
    std::ifstream in(target.string());
    std::string text;
    in >> text;
    EXPECT_EQ(text, "earlier");
    int count = 0;
    for (fs::directory_iterator it(dir_), end; it != end; ++it)
        ++count;
    // Only 3.job remains, so the abandoned writer has also removed whatever it had written beside
    // it.
    EXPECT_EQ(count, 1);
}

TEST_F(JobFileTest, UnsafeNamesAreSkipped)
{
    // Unsafe names are dropped one by one and do not make the whole archive unreadable:
    // "Sec/../../x" goes, while "Sec/ok.txt" in the same folder stays.
    const fs::path p = RawZip("evil.job", {"jobinfo", "../outside", "/abs", "Sec/../../x", "Sec/ok.txt"});
    JobFile::Contents c;
    ASSERT_TRUE(JobFile::Read(p, c));
    EXPECT_EQ(c.entries.count("jobinfo"), 1u);
    // (the toolkit stores "/abs" as "abs", a harmless plain name)
    for (const auto& kv : c.entries)
        EXPECT_TRUE(JobFile::IsSafeEntryName(kv.first)) << kv.first;
    ASSERT_EQ(c.folders.size(), 1u);
    EXPECT_EQ(c.folders.at("Sec").size(), 1u);
}

TEST_F(JobFileTest, BadFilesAreUnreadable)
{
    EXPECT_FALSE(JobFile::Read(dir_ / "none.job", *std::make_unique<JobFile::Contents>()));
    const fs::path junk = dir_ / "junk.job";
    std::ofstream(junk.string()) << "this is not a zip archive at all, just text";
    JobFile::Contents c;
    // Either answer is accepted for junk, failure or success without entries; what must not happen
    // is an entry read from it.
    EXPECT_FALSE(JobFile::Read(junk, c) && !c.entries.empty());
    // A truncated archive.
    const fs::path p = RawZip("t.job", {"jobinfo", "log.xml"});
    // A ZIP file keeps its directory at the end, so cutting the file in half removes it.
    fs::resize_file(p, fs::file_size(p) / 2);
    JobFile::Contents t;
    const bool ok = JobFile::Read(p, t);
    // Whatever was readable, a truncated file never yields both entries.
    EXPECT_FALSE(ok && t.entries.size() == 2);
}

// Each entry read only up to its own most bytes: one byte more and the file
// is not read, with the entry and its bound named; entries not wanted are
// not bounded (nor read).
TEST_F(JobFileTest, EntriesAreReadOnlyWithinTheirOwnBounds)
{
    struct Case {
        std::size_t bytes;
        std::uint64_t most;
        bool read;
    };
    // The bound is inclusive: 100 bytes pass a bound of 100 and 101 do not, and an empty entry
    // passes a bound of 0. The last case holds 3145728 bytes against a bound of 100.
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{100, 100, true}, Case{101, 100, false},
                          Case{200000, 200000, true}, Case{200001, 200000, false}, Case{3 << 20, 100, false}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, at most " + std::to_string(c.most));
        const fs::path p = dir_ / "bounded.job";
        {
            JobFile::Writer w(p);
            // This 1 MiB entry comes first and is not in the wanted map, so it must neither stop
            // the read nor appear in the contents.
            w.AddBytes("big", std::string(1 << 20, 'b'));
            w.AddBytes("jobinfo", std::string(c.bytes, 'j'));
            w.AddBytes("log.xml", "log");
            ASSERT_TRUE(w.Commit());
        }
        JobFile::Contents contents;
        // The bound of 3 is exactly the length of "log", so this entry fits in each case and only
        // "jobinfo" decides the outcome.
        const std::map<std::string, std::uint64_t> wanted{{"jobinfo", c.most}, {"log.xml", 3}};
        EXPECT_EQ(JobFile::Read(p, contents, wanted), c.read);
        if (c.read) {
            EXPECT_EQ(contents.entries.at("jobinfo").size(), c.bytes);
            EXPECT_EQ(contents.entries.at("log.xml"), "log");
            EXPECT_EQ(contents.entries.count("big"), 0u);
            EXPECT_EQ(contents.error, "");
        } else {
            EXPECT_EQ(contents.error, "its entry \"jobinfo\" holds more than " + std::to_string(c.most) + " bytes");
        }
    }
}

} // namespace

} // namespace job_file_test
