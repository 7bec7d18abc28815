/*
 * Tests the repair of XML archives whose Path element wraps its text in a child element, first as
 * a bare copy and then through a record's own Load. FolderRecord's wide-path Load gives
 * LoadFileWithRepair a callback that makes the copy and notes its name. The fixture sets up a
 * fresh folder with a subfolder for copies, and CopyCount tells whether a copy was left there.
 * Files that are not XML, files in the current layout and deeply nested files mark the limits of
 * the repair.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "core/archive_repair.h"
#include "core/serialization.h"
#include "core/serialization_types.h"
#include "core/temporary_file.h"

// This file's own names: test files are compiled together in batches.
namespace archive_repair_test {

namespace fs = boost::filesystem;
using namespace Velbrook::SerializationHelper;

namespace {

// A record whose "Path" element holds the folder's text directly; files of
// older versions held it in a child element "path".
struct FolderRecord : public Mixin<FolderRecord> {
  FolderRecord() : Mixin<FolderRecord>("QuorvanHotFolder") {}
  std::string name;
  std::string folder;
  int handling = 0;
  // Counts entries into the override below, so a test can tell which Load was reached.
  int wideLoads = 0;
  std::string copyFolder;  // where repaired copies go (empty: the temporary folder)
  // Keeps the name after the copy itself is deleted, so a test can check that the file is gone.
  // Empty if no copy was made.
  std::wstring lastCopy;

  // Loading by a wide path falls back to a repaired copy.
  using Mixin<FolderRecord>::Load;
  // An override alone would hide the other Load overloads of the base; the using line above keeps
  // the narrow-path one callable on a FolderRecord.
  bool Load(const std::wstring& path, ArchiveType* kind) override {
    ++wideLoads;
    const ArchiveType k = LoadFileWithRepair(path, *this, GetRootName().c_str(), [this](const std::wstring& p) {
      lastCopy = FixOldPathElements(p, copyFolder.empty() ? nullptr : copyFolder.c_str());
      return lastCopy;
    });
    if (kind)
      *kind = k;
    return k != kNoArchive;
  }

  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    // Elements are read in this order, so it has to agree with the order in kOldFile.
    ar& boost::serialization::make_nvp("Name", name);
    ar& boost::serialization::make_nvp("Path", folder);
    ar& boost::serialization::make_nvp("Handling", handling);
  }
};

} // namespace
} // namespace archive_repair_test

// The record sits in an unnamed namespace, but the qualified name still finds it through the
// enclosing one.
VELBROOK_SERIALIZATION_INSTANTIATE(archive_repair_test::FolderRecord)

namespace archive_repair_test {
namespace {

// The escapes are the UTF-8 bytes of an accented e, which must come through the repair unchanged.
// The tabs differ from the two-space indentation expected in the copy.
const char kOldFile[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
    "<QuorvanHotFolder class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
    "\t<Name>Shirts</Name>\n"
    "\t<Path>\n"
    "\t\t<path>/srv/in/caf\xC3\xA9</path>\n"
    "\t</Path>\n"
    "\t<Handling>1</Handling>\n"
    "</QuorvanHotFolder>\n"
    "</boost_serialization>\n";

class ArchiveRepairTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The eight random digits keep test runs that overlap in the same temporary folder apart.
    dir = fs::temp_directory_path() / fs::unique_path("velbrook-repair-%%%%%%%%");
    copies = dir / "copies";
    fs::create_directories(copies);
  }
  void TearDown() override {
    boost::system::error_code ec;
    // The overload with an error code does not throw, so a failed cleanup cannot end the test with
    // an exception.
    fs::remove_all(dir, ec);
  }
  static void Write(const fs::path& p, const std::string& text) {
    // Binary mode keeps the bytes exact, and the stream closes on return, so the code under test
    // finds a complete file.
    std::ofstream out(p.string(), std::ios::binary);
    out << text;
  }
  static std::string Read(const std::wstring& p) {
    std::ifstream in(NarrowPath(p), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Repaired copies go to a folder of the test's own, so that other tests
  // using the temporary folder at the same time do not disturb the counts.
  std::size_t CopyCount() const {
    std::size_t n = 0;
    for (fs::directory_iterator it(copies), end; it != end; ++it)
      ++n;
    return n;
  }
  fs::path copies;
  fs::path dir;
};

TEST_F(ArchiveRepairTest, RepairsPathElementsIntoATemporaryCopy) {
  const fs::path old = dir / "old.qvhf";
  Write(old, kOldFile);
  // No folder is passed here, so the copy is expected in the temporary folder under the prefix
  // "velbrook", which is eight characters long.
  const std::wstring copy = FixOldPathElements(WidePath(old.string()));
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(fs::path(NarrowPath(copy)).parent_path(), fs::path(Velbrook::GetTemporaryDirectory()));
  EXPECT_EQ(fs::path(NarrowPath(copy)).filename().string().substr(0, 8), "velbrook");
  const std::string text = Read(copy);
  // The text is already in memory; deleting the copy now means that a failed check below leaves no
  // file behind.
  RemoveFile(copy);
  EXPECT_NE(text.find("<!DOCTYPE boost_serialization>"), std::string::npos);
  EXPECT_NE(text.find("<Path>/srv/in/caf\xC3\xA9</Path>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<path>"), std::string::npos);
  EXPECT_NE(text.find("\n  <QuorvanHotFolder"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    <Name>Shirts</Name>"), std::string::npos) << text;
  // The document type must directly follow the XML declaration, on the second line. It is 30
  // characters long.
  const std::size_t firstEol = text.find('\n');
  EXPECT_EQ(text.compare(firstEol + 1, 30, "<!DOCTYPE boost_serialization>"), 0);
}

TEST_F(ArchiveRepairTest, FilesThatAreNoXmlGiveNoCopy) {
  const fs::path bad = dir / "bad.qvhf";
  // This resembles the start of a text archive, so it checks that a readable file of another
  // format is turned down just like a missing one.
  Write(bad, "22 serialization::archive 18 not xml");
  EXPECT_TRUE(FixOldPathElements(WidePath(bad.string()), copies.string().c_str()).empty());
  EXPECT_TRUE(FixOldPathElements(WidePath((dir / "missing").string()), copies.string().c_str()).empty());
  EXPECT_EQ(CopyCount(), 0u);
}

TEST_F(ArchiveRepairTest, AnOldFileLoadsOnlyAfterRepairAndTheCopyIsGone) {
  const fs::path old = dir / "old.qvhf";
  Write(old, kOldFile);
  FolderRecord plain;
  // Shows first that the file really cannot be loaded as it is; otherwise the success below would
  // prove nothing about the repair.
  EXPECT_EQ(LoadFile(WidePath(old.string()), plain, "QuorvanHotFolder"), kNoArchive);

  FolderRecord record;
  record.copyFolder = copies.string();
  // The call goes through the base type to show that Load is virtual and reaches the repairing
  // override.
  Mixin<FolderRecord>& base = record;
  ArchiveType kind = 0;
  ASSERT_TRUE(base.Load(WidePath(old.string()), &kind));
  EXPECT_EQ(kind, kXmlArchive);
  EXPECT_EQ(record.wideLoads, 1);
  EXPECT_EQ(record.name, "Shirts");
  EXPECT_EQ(record.folder, "/srv/in/caf\xC3\xA9");
  EXPECT_EQ(record.handling, 1);
  ASSERT_FALSE(record.lastCopy.empty());
  EXPECT_FALSE(fs::exists(NarrowPath(record.lastCopy)));
  EXPECT_EQ(CopyCount(), 0u);

  // The narrow-path load is the mix-in's own, without the repair.
  FolderRecord narrow;
  EXPECT_FALSE(narrow.Load(old.string()));
  EXPECT_EQ(narrow.wideLoads, 0);
}

TEST_F(ArchiveRepairTest, CurrentFilesLoadWithoutRepair) {
  FolderRecord record;
  record.name = "Dark";
  record.folder = "/srv/dark";
  const fs::path file = dir / "new.qvhf";
  // Saving as binary also lets the test check that Load reports the format it found and not just
  // success.
  ASSERT_TRUE(record.Save(file.string(), kBinaryArchive));
  FolderRecord loaded;
  ArchiveType kind = 0;
  ASSERT_TRUE(loaded.Load(WidePath(file.string()), &kind));
  EXPECT_EQ(kind, kBinaryArchive);
  EXPECT_EQ(loaded.folder, "/srv/dark");
}

} // namespace

namespace {

// Deeply nested files are refused quickly, without a stack overflow, and
// leave no copy behind; settings files of a sensible depth still repair.
TEST_F(ArchiveRepairTest, DeeplyNestedFilesAreNotRepaired) {
  struct Case {
    const char* what;
    int depth;
    bool repaired;
  };
  // The divisions give depths of 10240 and 299593 elements, against 10 in the case that must still
  // be repaired.
  const Case cases[] = {{"shallow", 10, true},
                        {"70 KB of nesting", 70 * 1024 / 7, false},
                        {"2 MB of nesting", 2 * 1024 * 1024 / 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<?xml version=\"1.0\"?>\n<boost_serialization signature=\"serialization::archive\" version=\"18\">";
    std::string open, close;
    for (int i = 0; i < c.depth; ++i) {
      // The quoted '>' does not end the tag, so a nesting check that stops at the first '>' would
      // misread it.
      open += "<a x='>'>";
      close += "</a>";
    }
    text += open + "<Path><path>/x</path></Path>" + close + "</boost_serialization>\n";
    const fs::path file = dir / "nested.qvhf";
    Write(file, text);
    const std::wstring copy = FixOldPathElements(WidePath(file.string()), copies.string().c_str());
    EXPECT_EQ(!copy.empty(), c.repaired);
    if (!copy.empty()) {
      EXPECT_NE(Read(copy).find("<Path>/x</Path>"), std::string::npos);
      // Removed before the count below, so that zero is the right answer whether or not a copy was
      // made.
      RemoveFile(copy);
    }
    EXPECT_EQ(CopyCount(), 0u);
    FolderRecord record;
    record.copyFolder = copies.string();
    // Even the shallow file fails to load, since its nested elements are not the layout of a
    // FolderRecord. The copy made on the way must be gone all the same.
    EXPECT_FALSE(record.Load(WidePath(file.string()), nullptr));
    EXPECT_EQ(CopyCount(), 0u);
  }
}

} // namespace

} // namespace archive_repair_test
