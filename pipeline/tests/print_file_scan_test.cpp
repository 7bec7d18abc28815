/*
 * Checks how the files of a print folder are sorted by name, size and time into sets to rebuild as
 * jobs, files to discard and left-overs of interrupted writes. The first tests cover the name
 * parser and the time stamps. The next ones give ScanPrintFileNames made-up entries, so the
 * decisions are tested without a disk, and the PrintFileFolder tests run ScanPrintFiles and
 * RemoveLeftOverWrites on a real scratch folder, where files do go. Known carries what must be
 * spared: saved and active paths and two start times. Times are small numbers of seconds, with
 * 1000 as old, 4000 as the start and 5000 as recent.
 */
#include "pipeline/print_file_scan.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/replacement_file.h"

// This file's own names: test files are compiled together in batches.
namespace print_file_scan_test {

namespace {

using namespace Velbrook::PrintFileScan;
namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

// `base` is the leaf without layer and extension, and it is what ties the files of one set
// together. `name` is the part before the stamp. For names that do not match, the last three stay
// empty and are not compared.
struct NameCase {
    const char* leaf;
    bool matches;
    const char* base;
    const char* name;
    const char* layer;
};

// The whole leaf has to match, with exact case. With two stamps the last one counts and the first
// stays in the job name. An empty name or one with a line break still parses; the scan decides
// later what becomes of it.
TEST(PrintFileScan, NamesMatchWhole)
{
    const NameCase cases[] = {
        {"Shirt_20190415103012.qvp", true, "Shirt_20190415103012", "Shirt", ""},
        {"Shirt_20190415103012__white.qvp", true, "Shirt_20190415103012", "Shirt", "white"},
        {"Shirt_20190415103012__color.qvp", true, "Shirt_20190415103012", "Shirt", "color"},
        {"Shirt_20190415103012__highlight.qvp", true, "Shirt_20190415103012", "Shirt", "highlight"},
        {"A_B_20190415103012_20200101000000.qvp", true, "A_B_20190415103012_20200101000000",
         "A_B_20190415103012", ""},
        {"_20190415103012.qvp", true, "_20190415103012", "", ""},
        {"x\n_20190415103012.qvp", true, "x\n_20190415103012", "x\n", ""},
        {"notes.txt", false, "", "", ""},
        {"A_19990101000000.qvp", false, "", "", ""},
        {"A_20190415103012__black.qvp", false, "", "", ""},
        {"A_20190415103012.qvp.bak", false, "", "", ""},
        {"A_2019041510301.qvp", false, "", "", ""},
        {"A_20190415103012__white.QVP", false, "", "", ""},
        {"A20190415103012.qvp", false, "", "", ""},
        {"__white.qvp", false, "", "", ""},
        {".qvp", false, "", "", ""},
    };
    for (const NameCase& c : cases) {
        std::string base, name, stamp, layer;
        EXPECT_EQ(ParsePrintFileName(c.leaf, base, name, stamp, layer), c.matches) << c.leaf;
        if (c.matches) {
            EXPECT_EQ(base, c.base) << c.leaf;
            EXPECT_EQ(name, c.name) << c.leaf;
            EXPECT_EQ(layer, c.layer) << c.leaf;
            // The stamp is always the last 14 characters of the base, as the layer is no part of
            // it.
            EXPECT_EQ(stamp, base.substr(base.size() - 14));
        }
    }
}

// Sets a POSIX time zone (no zone database needed) for one test.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // The value is copied, because the pointer from getenv may no longer hold after setenv.
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An unset TZ has to be unset again, as an empty value is not the same. tzset makes the C
    // library take up the change; without it later tests could still run in this zone.
    ~ZoneScope()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells a TZ that was not set from one that was set to an empty string.
    bool had_ = false;
    std::string old_;
};

TEST(PrintFileScan, OldStampsAreLocalTime)
{
    // POSIX zones count the other way round, so -2 means two hours ahead of UTC.
    ZoneScope zone("XST-2");  // two hours east of UTC, no summer time
    // Before 2019-03-01 13:00:00 the stamp was local time.
    EXPECT_EQ(PrintFileTime("20180101120000"), pt::time_from_string("2018-01-01 10:00:00"));
    // The last second of the old rule: 12:59:59 local is 10:59:59 UTC. The next stamp, one second
    // later, is read as UTC already, so the two times lie two hours and one second apart.
    EXPECT_EQ(PrintFileTime("20190301125959"), pt::time_from_string("2019-03-01 10:59:59"));
    // From then on it is UTC.
    EXPECT_EQ(PrintFileTime("20190301130000"), pt::time_from_string("2019-03-01 13:00:00"));
    EXPECT_EQ(PrintFileTime("20200101120000"), pt::time_from_string("2020-01-01 12:00:00"));
}

TEST(PrintFileScan, ImpossibleStampsGiveNoTime)
{
    // Each stamp breaks one rule: month 13, 30 February, hour 24, minute 60, second 60, 13 digits
    // only, and a letter in the last place.
    for (const char* stamp : {"20191301000000", "20190230000000", "20190101240000", "20190101006000",
                              "20190101000060", "2019010100000", "2019010100000x"})
        EXPECT_TRUE(PrintFileTime(stamp).is_not_a_date_time()) << stamp;
}

// The defaults describe a healthy old file: not empty, and changed before the 4000 that the tests
// use as the start. A test that needs another case changes one field.
Entry File(const std::string& leaf, std::uintmax_t size = 100, std::time_t changed = 1000)
{
    Entry e;
    e.leaf = leaf;
    e.size = size;
    e.changed = changed;
    return e;
}

// A name holding a NUL is no file of the folder: its path's C string would
// stop at the NUL and name the folder itself, which must never be deleted.
TEST(PrintFileScan, ANameHoldingANulIsLeftOut)
{
    // The lengths are passed because a plain string literal would end at the first NUL. Cut there,
    // the first path would name the folder, and the second would look like an old empty print file
    // that may be deleted.
    const fs::path folder = "/spool/print jobs";
    const std::vector<Entry> entries = {File(std::string("\0Old_20180101120000.qvp", 23)),
                                        File(std::string("E_20200101000000.qvp\0x", 22), 0)};
    Known known;
    known.startedAt = 4000;
    const Result r = ScanPrintFileNames(folder, entries, known);
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(r.discarded.empty());
}

TEST(PrintFileScan, DecidesFromNames)
{
    const fs::path folder = "/spool/print jobs";
    std::vector<Entry> entries = {
        File("A_20190415103012__white.qvp"),
        File("A_20190415103012__color.qvp"),
        File("notes.txt"),
        File("B_20190415103012__color.qvp", 0),  // empty layer: the whole set goes
        File("B_20190415103012__white.qvp"),
        File("_20190415103012.qvp"),               // no job name
        File("C_20191301000000.qvp"),              // month 13
        File("Same_20190415103012.qvp"),           // same stamp as A: both kept
        File("Old_20180101120000.qvp"),
        File("Known_20200101000000__white.qvp"),   // a saved job's file
        File("Known_20200101000000__color.qvp"),   // of the same base name
        File("Run_20200101000000.qvp", 0, 5000),   // a running job's reserved file
        File("D_20200101000000.qvp", 0, 1000),     // an old empty single file
        File(".A_20190415103012__color.qvp.Wr1te9"), // an interrupted write of A's layer
        File(".notes.txt.Wr1te9"),                 // not a print file's
    };
    // Three entries that must be neither rebuilt nor deleted: one that is no regular file, one
    // whose name is not valid UTF-8, and one that could not be measured.
    Entry link = File("L_20200101000000.qvp");
    link.regular = false;
    entries.push_back(link);
    Entry bad = File("\xff\xfe_20200101000000.qvp");
    entries.push_back(bad);
    Entry gone = File("G_20200101000000.qvp");
    gone.measured = false;
    entries.push_back(gone);

    Known known;
    // Only the white file is known, yet its colour file is spared too, because the check goes by
    // the base name.
    known.paths.insert((folder / "Known_20200101000000__white.qvp").string());
    // Run's empty file was changed at 5000, after this start, so it may belong to a running job
    // and stays out. D's dates from 1000 and is discarded.
    known.startedAt = 4000;
    known.processStartedAt = 4000;
    const Result r = ScanPrintFileNames(folder, entries, known);

    // The left-over goes into its own list and does not disturb A's set, which is still rebuilt
    // from its two layers.
    EXPECT_EQ(r.leftOvers, std::vector<fs::path>{folder / ".A_20190415103012__color.qvp.Wr1te9"});
    // Records come out by time and not as listed: Old is from 2018 and stands first although it
    // was listed late.
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[0].base, "Old_20180101120000");
    EXPECT_EQ(r.records[1].base, "A_20190415103012");
    EXPECT_EQ(r.records[1].name, "A");
    EXPECT_EQ(r.records[1].mainFile, folder / "A_20190415103012__white.qvp");
    EXPECT_EQ(r.records[1].colorFile, folder / "A_20190415103012__color.qvp");
    EXPECT_TRUE(r.records[1].highlightFile.empty());
    EXPECT_EQ(r.records[1].Files().size(), 2u);
    EXPECT_EQ(r.records[2].base, "Same_20190415103012");
    // Equal stamps do not merge sets, since the base names differ.
    EXPECT_EQ(r.records[2].time, r.records[1].time);

    std::vector<std::string> discarded;
    for (const fs::path& p : r.discarded)
        discarded.push_back(p.filename().string());
    // Sorting keeps the check free of the order in which the scan discards. Capitals sort before
    // the underscore, so the nameless file comes last.
    std::sort(discarded.begin(), discarded.end());
    const std::vector<std::string> expected = {"B_20190415103012__color.qvp", "B_20190415103012__white.qvp",
                                               "C_20191301000000.qvp", "D_20200101000000.qvp",
                                               "_20190415103012.qvp"};
    EXPECT_EQ(discarded, expected);
}

// Each layer file of a set goes into its own slot, whatever order the
// folder lists them in; the files come out as main, colour, highlight.
TEST(PrintFileScan, EachLayerFileGoesIntoItsSlot)
{
    const fs::path folder = "/spool/print jobs";
    const std::string white = "H_20200101000000__white.qvp", color = "H_20200101000000__color.qvp",
                      highlight = "H_20200101000000__highlight.qvp", single = "H_20200101000000.qvp";
    // The plain file and the white layer share the main slot. A set without either is still one
    // record, with its main slot empty.
    const struct {
        std::vector<std::string> leaves;
        std::string main, color, highlight;
    } cases[] = {
        {{white, color, highlight}, white, color, highlight},
        {{highlight, color, white}, white, color, highlight},
        {{color, highlight}, "", color, highlight},
        {{highlight}, "", "", highlight},
        {{single, highlight}, single, "", highlight},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries;
        std::string listed;
        for (const std::string& leaf : c.leaves) {
            entries.push_back(File(leaf));
            listed += leaf + " ";
        }
        SCOPED_TRACE(listed);
        // An empty Known spares nothing, so only the names decide here.
        const Result r = ScanPrintFileNames(folder, entries, Known());
        ASSERT_EQ(r.records.size(), 1u);
        const Record& record = r.records[0];
        // A missing layer must compare as an empty path; joining an empty leaf to the folder would
        // give a path that is not empty.
        const auto slot = [&folder](const std::string& leaf) { return leaf.empty() ? fs::path() : folder / leaf; };
        EXPECT_EQ(record.mainFile, slot(c.main));
        EXPECT_EQ(record.colorFile, slot(c.color));
        EXPECT_EQ(record.highlightFile, slot(c.highlight));
        std::vector<fs::path> files;
        for (const std::string* leaf : {&c.main, &c.color, &c.highlight})
            if (!leaf->empty())
                files.push_back(folder / *leaf);
        // Files() leaves out empty slots and keeps the slot order, not the order of listing.
        EXPECT_EQ(record.Files(), files);
        EXPECT_TRUE(r.discarded.empty());
    }
}

// What an interrupted write of a print file leaves ("." + the print file's
// name + "." + six characters) goes when it was changed before this process
// started and no job that runs or waits has that print file, or one of its
// base name. Every other name stays, and none of them is a print file.
TEST(PrintFileScan, LeftOverWritesAreToldFromTheirNamesTimesAndJobs)
{
    const fs::path folder = "/spool/print jobs";
    // The last three fields have defaults, so only the rows about links, unmeasured files and a
    // missing start time name them.
    const struct {
        const char* leaf;
        std::time_t changed;
        bool leftOver;
        const char* why;
        bool regular = true;
        bool measured = true;
        // The comparison is strict: 3999 goes and 4000 stays. A start of 0 means unknown, and then
        // nothing is removed.
        std::time_t processStartedAt = 4000;
    } cases[] = {
        {".A_20240101120000__color.qvp.AbC123", 1000, true, "a colour layer's"},
        {".A_20240101120000.qvp.zZ09aQ", 1000, true, "a single print file's"},
        {".A_20240101120000__highlight.qvp.000000", 1000, true, "a highlight layer's"},
        {".A_20240101120000__white.qvp.AbC123", 3999, true, "changed just before the start"},
        {".A_20240101120000__white.qvp.AbC123", 4000, false, "changed as the process started"},
        {".A_20240101120000__white.qvp.AbC123", 5000, false, "changed since the start"},
        {".A_20240101120000__white.qvp.AbC123", 1000, false, "no start time known", true, true, 0},
        {".Done_20240101120000__color.qvp.AbC123", 1000, true, "a finished job's layer"},
        {".Run_20240101120000__white.qvp.AbC123", 1000, false, "a running job's layer"},
        {".Run_20240101120000__color.qvp.AbC123", 1000, false, "of a running job's base name"},
        {".Wait_20240101120500__color.qvp.AbC123", 1000, false, "of a waiting job's reserved name"},
        {".Wait_20240101120500.qvp.AbC123", 1000, false, "of a waiting job's reserved file"},
        {".caf\xe9_20240101120000__color.qvp.AbC123", 1000, true, "a job name that is not UTF-8"},
        {".A_20240101120000__color.qvp.AbC12", 1000, false, "five characters"},
        {".A_20240101120000__color.qvp.AbC1234", 1000, false, "seven characters"},
        {".A_20240101120000__color.qvp.AbC-12", 1000, false, "not a letter or digit"},
        {".A_20240101120000__color.qvp_AbC123", 1000, false, "no dot before the six"},
        {"A_20240101120000__color.qvp.AbC123", 1000, false, "no leading dot"},
        {".A_20240101120000__black.qvp.AbC123", 1000, false, "no layer of ours"},
        {".A_19990101000000.qvp.AbC123", 1000, false, "a stamp not of ours"},
        {".A_20240101120000.QVP.AbC123", 1000, false, "another extension"},
        {".A_20240101120000.qvp.AbC123.bak", 1000, false, "more after the six"},
        {".notes.txt.AbC123", 1000, false, "not a print file's"},
        {".qvp.AbC123", 1000, false, "no print file name"},
        {".A_20240101120000.qvp.AbC123", 1000, false, "a link", false},
        {".A_20240101120000.qvp.AbC123", 1000, false, "not measured", true, false},
    };
    Known known;
    known.startedAt = 4000;
    // Run has one layer and Wait a plain file, and each protects every layer name of its base.
    known.active = {(folder / "Run_20240101120000__white.qvp").string(), (folder / "Wait_20240101120500.qvp").string(),
                    "/elsewhere/Other_20240101120000.qvp"};
    known.paths = known.active;
    // Done is known but not active. A saved job no longer writes, so its left-overs may go
    // although its print file is kept.
    known.paths.insert((folder / "Done_20240101120000__color.qvp").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + ": " + c.why);
        Entry e = File(c.leaf, 100, c.changed);
        e.regular = c.regular;
        e.measured = c.measured;
        Known k = known;
        k.processStartedAt = c.processStartedAt;
        // Each entry is scanned alone, so no other row can influence the result.
        const Result r = ScanPrintFileNames(folder, {e}, k);
        const std::vector<fs::path> expected =
            c.leftOver ? std::vector<fs::path>{folder / c.leaf} : std::vector<fs::path>{};
        EXPECT_EQ(r.leftOvers, expected);
        EXPECT_TRUE(r.records.empty());
        EXPECT_TRUE(r.discarded.empty());
        // A deleted job's print file: the same decision, for its files only.
        const std::string leaf = c.leaf;
        // Strips the leading dot and the last seven characters, the dot and the six, to get the
        // print file's name: ".A_20240101120000.qvp.zZ09aQ" has 28 characters, and the 20 from the
        // second on are "A_20240101120000.qvp". The size check keeps the subtraction from wrapping
        // below zero.
        const std::string target = leaf.size() > 8 ? (folder / leaf.substr(1, leaf.size() - 8)).string() : "";
        EXPECT_EQ(LeftOverWritesOf(folder, {e}, {target}, k), expected);
        // A target with another base name must not pull in this file, even where the scan itself
        // would remove it.
        EXPECT_TRUE(LeftOverWritesOf(folder, {e}, {(folder / "B_20240101120000.qvp").string()}, k).empty());
    }
}

// The scanned folder lies one level below the scratch folder, so that a test can place files
// beside it, outside the scan's reach. TearDown therefore removes the parent.
class PrintFileFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / fs::unique_path("print-file-scan-%%%%-%%%%");
        fs::create_directories(folder / "print jobs");
        folder /= "print jobs";
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }
    // The default content makes the file count as written; an empty string stands for a reserved
    // or broken one. The stream closes at the end of its statement, so the size is on the disk
    // before a scan.
    fs::path Write(const std::string& leaf, const std::string& bytes = "header")
    {
        const fs::path p = folder / leaf;
        std::ofstream(p.string(), std::ios::binary) << bytes;
        return p;
    }
    fs::path folder;
};

TEST_F(PrintFileFolder, DeletesOnlyDiscardedRegularFiles)
{
    const fs::path white = Write("A_20190415103012__white.qvp");
    // One empty layer spoils the set, so the white file goes too although it has content. No start
    // time is set in this test, so the file's fresh time does not spare it.
    const fs::path empty = Write("A_20190415103012__color.qvp", "");
    const fs::path good = Write("Good_20200101000000.qvp");
    const fs::path notes = Write("notes.txt", "");
    const fs::path known = Write("K_20200101000000.qvp", "");
    // Empty as well, and saved only by sharing its base name with the known file.
    const fs::path sibling = Write("K_20200101000000__color.qvp", "");
    // Links, folders and FIFOs named like print files are never touched.
    const fs::path outside = folder.parent_path() / "outside.qvp";
    // The link's target is empty, so a scan that followed the link would find something to
    // discard.
    std::ofstream(outside.string()) << "";
    fs::create_symlink(outside, folder / "Link_20200101000000.qvp");
    fs::create_directory(folder / "Dir_20200101000000.qvp");
    ASSERT_EQ(::mkfifo((folder / "Fifo_20200101000000.qvp").c_str(), 0600), 0);
    fs::create_directory(folder / "sub");
    // A name that would be discarded in the folder itself; the scan must not go down into
    // subfolders.
    std::ofstream((folder / "sub" / "S_20200101000000.qvp").string()) << "";

    Known k;
    k.paths.insert(known.string());
    const Result r = ScanPrintFiles(folder, k);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].mainFile, good);
    EXPECT_FALSE(fs::exists(white));
    EXPECT_FALSE(fs::exists(empty));
    for (const fs::path& p : {good, notes, known, sibling, outside, folder / "Dir_20200101000000.qvp",
                              folder / "sub" / "S_20200101000000.qvp"})
        EXPECT_TRUE(fs::exists(p)) << p;
    // is_symlink looks at the link itself, whereas exists would follow it and report on the
    // target.
    EXPECT_TRUE(fs::is_symlink(folder / "Link_20200101000000.qvp"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "Fifo_20200101000000.qvp")));
}

TEST_F(PrintFileFolder, FilesOfARunningJobAreLeftAlone)
{
    // A job that runs now reserved its empty print file after the loader
    // started: neither rebuilt nor deleted.
    const fs::path reserved = Write("Run_20200101000000.qvp", "");
    // Both files are empty, so the times alone decide. They have to be set, because a file written
    // now would be far newer than 4000.
    fs::last_write_time(reserved, 5000);
    const fs::path old = Write("Old_20200101000000.qvp", "");
    fs::last_write_time(old, 1000);
    Known k;
    k.startedAt = 4000;
    const Result r = ScanPrintFiles(folder, k);
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(fs::exists(reserved));
    EXPECT_FALSE(fs::exists(old));
}

// On the disk, only regular files directly in the folder go, never through
// a link, and never one that a write in progress holds.
TEST_F(PrintFileFolder, LeftOverWritesGoAndNothingElse)
{
    // Makes a file older than the start, so that only the property under test can save it from
    // removal.
    const auto old = [](const fs::path& p) {
        fs::last_write_time(p, 1000);
        return p;
    };
    const fs::path gone = old(Write(".A_20240101120000__color.qvp.AbC123"));
    const fs::path goneToo = old(Write(".A_20240101120000__color.qvp.dEf456"));
    const fs::path recent = Write(".A_20240101120000__white.qvp.AbC123");
    fs::last_write_time(recent, 5000);
    const fs::path running = old(Write(".Run_20240101120000__color.qvp.AbC123"));
    const fs::path nearMiss = old(Write(".A_20240101120000__color.qvp.AbC12"));
    const fs::path notOurs = old(Write(".notes.txt.AbC123"));
    // A write in progress holds its file, whatever its time.
    Velbrook::ReplacementFile writing((folder / "B_20240101120000__color.qvp").string());
    fs::last_write_time(writing.Path(), 1000);
    const fs::path outside = folder.parent_path() / "outside";
    std::ofstream(outside.string()) << "keep";
    // The target is aged in place of the link, because last_write_time follows links. If the scan
    // followed it too, the target's time would allow removal.
    old(outside);
    const fs::path link = folder / ".L_20240101120000.qvp.AbC123";
    fs::create_symlink(outside, link);
    const fs::path dir = folder / ".D_20240101120000.qvp.AbC123";
    fs::create_directory(dir);
    old(dir);
    const fs::path fifo = folder / ".F_20240101120000.qvp.AbC123";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    old(fifo);
    fs::create_directory(folder / "sub");
    const fs::path deeper = old(Write("sub/.S_20240101120000.qvp.AbC123"));

    Known k;
    k.startedAt = 4000;
    k.processStartedAt = 4000;
    // Only the white layer is active, and that has to protect the colour left-over of the same
    // base.
    k.active.insert((folder / "Run_20240101120000__white.qvp").string());
    const Result r = ScanPrintFiles(folder, k);
    // None of these names is a whole print file name, so nothing is rebuilt from them.
    EXPECT_TRUE(r.records.empty());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(goneToo));
    for (const fs::path& p : {recent, running, nearMiss, notOurs, fs::path(writing.Path()), outside, dir, deeper})
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(link));
    // symlink_status reports on the entry without opening it; opening a FIFO that has no writer
    // would block.
    EXPECT_TRUE(fs::exists(fs::symlink_status(fifo)));
    // The commit succeeds only if the scan left the held file in place.
    EXPECT_TRUE(writing.Commit());
}

// A deleted job's print files take what interrupted writes of them left
// with them; those of other print files stay.
TEST_F(PrintFileFolder, ADeletedJobsLeftOverWritesGoWithIt)
{
    const auto old = [](const fs::path& p) {
        fs::last_write_time(p, 1000);
        return p;
    };
    const fs::path white = old(Write(".Del_20240101120000__white.qvp.AbC123"));
    const fs::path color = old(Write(".Del_20240101120000__color.qvp.XyZ789"));
    const fs::path other = old(Write(".Keep_20240101120000__color.qvp.AbC123"));
    Known k;
    // Only the process start matters for left-overs; startedAt, which decides on empty print
    // files, is not set.
    k.processStartedAt = 4000;
    const std::set<std::string> targets = {(folder / "Del_20240101120000__white.qvp").string(),
                                           (folder / "Del_20240101120000__color.qvp").string()};
    // The result is the number of files removed: one left-over for each of the two targets.
    // Without targets nothing is removed, even though Keep's left-over is old enough.
    EXPECT_EQ(RemoveLeftOverWrites(folder, targets, k), 2u);
    EXPECT_FALSE(fs::exists(white));
    EXPECT_FALSE(fs::exists(color));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(RemoveLeftOverWrites(folder, {}, k), 0u);
}

TEST_F(PrintFileFolder, MissingFolderGivesNothing)
{
    // A folder that does not exist is an empty result and no error, so the caller need not check
    // for it first.
    const Result r = ScanPrintFiles(folder / "missing", Known());
    EXPECT_TRUE(r.records.empty());
    EXPECT_TRUE(r.discarded.empty());
}

} // namespace

} // namespace print_file_scan_test
