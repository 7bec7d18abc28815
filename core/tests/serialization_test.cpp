/*
 * Saves small records as text, XML and binary archives and loads them back, whole or after damage.
 * Each record describes its fields in one serialize method that serves both directions, and its
 * mix-in adds Save and Load by narrow or wide path. The fixture gives a test a folder of its own.
 * The damage tests share one path: save a good file, read its bytes, change a few, write them
 * back, then expect a failed load and an untouched object. Class versions and instantiations stand
 * between the record types and the tests, because they need the complete types and the global
 * namespace.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/vector.hpp>

#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <boost/archive/binary_oarchive.hpp>

#include "core/archives.h"
#include "core/serialization.h"
#include "core/serialization_impl.h"
#include "core/serialization_types.h"
#include "core/time_serialization.h"

// This file's own names: test files are compiled together in batches.
namespace serialization_test {

namespace fs = boost::filesystem;
using namespace Velbrook::SerializationHelper;

namespace {

// A small settings record with a field added in class version 2.
struct SampleRecord : public Mixin<SampleRecord> {
  // The name given to the mix-in is what GetRootName returns and the element name of the record in
  // XML files.
  SampleRecord() : Mixin<SampleRecord>("SampleRecord") {}

  int number = 0;
  std::string text;
  fs::path file;
  std::vector<int> list;
  double added = 0.5; // since version 2
  // Neither archived nor compared; it makes serialize throw during a save, to test what a failed
  // save leaves behind.
  bool failOnSave = false;

  // When saving, version is the class version declared below; when loading, it is the one stored
  // in the file. Text and binary archives hold no field names, so the order of these lines is part
  // of the file format.
  template <class Archive> void serialize(Archive& ar, const unsigned int version) {
    // The throw depends on the direction, so a record with the flag set can still be loaded.
    if (Archive::is_saving::value && failOnSave)
      throw std::runtime_error("refusing to save");
    ar& boost::serialization::make_nvp("Number", number);
    ar& boost::serialization::make_nvp("Text", text);
    ar& boost::serialization::make_nvp("File", file);
    ar& boost::serialization::make_nvp("List", list);
    // A version 1 file has no such field; reading it anyway would take the bytes that follow. The
    // member then keeps the value it had before the load.
    if (version >= 2)
      ar& boost::serialization::make_nvp("Added", added);
  }

  // Comparing doubles exactly works because the values used, such as 0.5 and 2.25, have exact
  // binary forms.
  bool operator==(const SampleRecord& o) const {
    return number == o.number && text == o.text && file == o.file && list == o.list &&
           added == o.added;
  }
};

// A record with a wide text, stored as the library stores wide strings.
struct WideRecord : public Mixin<WideRecord> {
  WideRecord() : Mixin<WideRecord>("WideRecord") {}
  std::wstring name;
  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::make_nvp("Name", name);
  }
};

// A record that replaces the wide-path load, as the Feedwell-folder record does.
struct OverridingRecord : public Mixin<OverridingRecord> {
  OverridingRecord() : Mixin<OverridingRecord>("OverridingRecord") {}
  int value = 0;
  // Counts calls of the override below, which shows whether an operation went through virtual
  // dispatch.
  int wideLoads = 0;
  using Mixin<OverridingRecord>::Load;
  // Declaring this Load hides the inherited overloads of the same name, so the using line above is
  // needed for calls with a narrow path.
  bool Load(const std::wstring& path, ArchiveType* kind) override {
    ++wideLoads;
    // The qualified name calls the mix-in's own version; an unqualified call would come back here
    // without end.
    return Mixin<OverridingRecord>::Load(path, kind);
  }
  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::make_nvp("Value", value);
  }
};

// A record type built on another record type, each with a mix-in of its own
// (as the Feedwell-folder records are): loading or saving by a wide path
// through either mix-in works on the whole record under its own root name;
// the narrow-path operations of the base mix-in see only the base part.
struct BaseRecord : public Mixin<BaseRecord> {
  BaseRecord() : Mixin<BaseRecord>("BaseRecord") {}
  int a = 0;
  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::make_nvp("A", a);
  }
};

struct DerivedRecord : public BaseRecord, public Mixin<DerivedRecord> {
  DerivedRecord() : Mixin<DerivedRecord>("DerivedRecord") {}
  int b = 0;
  // Both mix-ins have a virtual Load with this signature, and this one function overrides both. A
  // call through either base therefore reaches the whole record.
  bool Load(const std::wstring& path, ArchiveType* kind) override {
    // Here *this has the type DerivedRecord, so both a and b are read. The kind is stored on
    // failure too, as kNoArchive, and the caller may pass null.
    const ArchiveType k = LoadFile(path, *this, "DerivedRecord");
    if (kind)
      *kind = k;
    return k != kNoArchive;
  }
  bool Save(const std::wstring& path, ArchiveType kind) override {
    return SaveFile(*this, path, kind, "DerivedRecord");
  }
  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    // base_object hands the base part to the archive as an object of its own, nested under "Base"
    // with its own class version, before the derived field.
    ar& boost::serialization::make_nvp("Base", boost::serialization::base_object<BaseRecord>(*this));
    ar& boost::serialization::make_nvp("B", b);
  }
};

// A record that owns something that cannot be copied.
struct NoCopyRecord {
  // The deleted copy makes any load that copies the record, for instance to restore it after a
  // failure, fail to compile for this type.
  NoCopyRecord() = default;
  NoCopyRecord(const NoCopyRecord&) = delete;
  NoCopyRecord& operator=(const NoCopyRecord&) = delete;
  SampleRecord inner;
  std::unique_ptr<int> owned;
  template <class Archive> void serialize(Archive& ar, const unsigned int version) {
    // Calling serialize directly, not through the archive, adds no class header for inner. The
    // fields lie exactly as in a SampleRecord, so a file of that type loads into this one.
    inner.serialize(ar, version);
  }
};

} // namespace
} // namespace serialization_test

// The macro specializes a Boost template and has to stand in the global namespace, before code
// that archives the type. Without it the version would be 0 and "Added" would be neither saved nor
// loaded. NoCopyRecord needs the same number, since Boost refuses a file whose class version is
// higher than the program's.
BOOST_CLASS_VERSION(serialization_test::SampleRecord, 2)
BOOST_CLASS_VERSION(serialization_test::NoCopyRecord, 2)
VELBROOK_SERIALIZATION_INSTANTIATE(serialization_test::SampleRecord)
VELBROOK_SERIALIZATION_INSTANTIATE(serialization_test::OverridingRecord)
VELBROOK_SERIALIZATION_INSTANTIATE(serialization_test::WideRecord)
VELBROOK_SERIALIZATION_INSTANTIATE(serialization_test::BaseRecord)
VELBROOK_SERIALIZATION_INSTANTIATE(serialization_test::DerivedRecord)

namespace serialization_test {

namespace {

// Tests share no files: the folder is made before each test and removed with its contents
// afterwards.
class SerializationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each percent sign becomes a random hexadecimal digit, so runs side by side get different
    // folders.
    dir = fs::temp_directory_path() / fs::unique_path("velbrook-ser-%%%%%%%%");
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure without throwing out of the clean-up.
    boost::system::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::wstring Path(const std::string& name) const {
    return WidePath((dir / name).string());
  }
  // Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string, not
  // an error, so callers assert the save first.
  static std::string Read(const std::wstring& path) {
    std::ifstream in(NarrowPath(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Write(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(NarrowPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Counts the entries directly in the folder, whatever their names, so a leftover temporary file
  // shows up as well.
  std::size_t FileCount() const {
    std::size_t n = 0;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
      ++n;
    return n;
  }
  // Every archived field differs from its default, so one that is not loaded breaks the
  // comparison. The text has a space, the path has UTF-8 characters and the list a negative
  // number, which a text format could get wrong.
  static SampleRecord Sample() {
    SampleRecord r;
    r.number = 42;
    r.text = "hello world";
    r.file = fs::path("/tmp/caf\xC3\xA9/na\xC3\xAFve.qvd");
    r.list = {1, -2, 3};
    r.added = 2.25;
    return r;
  }
  fs::path dir;
};

TEST_F(SerializationTest, RoundTripsEveryKind) {
  for (ArchiveType kind : {kTextArchive, kXmlArchive, kBinaryArchive}) {
    SCOPED_TRACE(kind);
    const SampleRecord original = Sample();
    const std::wstring path = Path("record" + std::to_string(kind));
    ASSERT_TRUE(const_cast<SampleRecord&>(original).Save(path, kind));
    SampleRecord loaded;
    // Starts at a value that is none of the kinds, so the check below shows that Load set it.
    ArchiveType got = -1;
    ASSERT_TRUE(loaded.Load(path, &got));
    EXPECT_EQ(got, kind);
    EXPECT_TRUE(loaded == original);
    EXPECT_EQ(loaded.GetRootName(), "SampleRecord");
    // The same bytes already read load as the file does.
    SampleRecord fromBytes;
    EXPECT_EQ(LoadBytes(Read(path), fromBytes, "SampleRecord"), kind);
    EXPECT_TRUE(fromBytes == original);
  }
}

TEST_F(SerializationTest, NarrowPathsWithNonAsciiCharacters) {
  SampleRecord r = Sample();
  // Each accented letter is two UTF-8 bytes; the exists check below looks for exactly those bytes
  // on disk.
  const std::string narrow = (dir / "r\xC3\xA9sum\xC3\xA9.qvd").string();
  ASSERT_TRUE(r.Save(narrow, kXmlArchive));
  EXPECT_TRUE(fs::exists(dir / "r\xC3\xA9sum\xC3\xA9.qvd"));
  SampleRecord loaded;
  ASSERT_TRUE(loaded.Load(narrow));
  EXPECT_TRUE(loaded == r);
  EXPECT_EQ(loaded.file.string(), "/tmp/caf\xC3\xA9/na\xC3\xAFve.qvd");
}

TEST_F(SerializationTest, PathTextConversionsRoundTrip) {
  // After valid sequences of two, three and four bytes come a lone Latin-1 byte, a cut sequence
  // and two bytes that never occur in UTF-8. File names may hold such bytes, so they too must
  // survive the trip.
  const std::string cases[] = {"", "plain/ascii.txt", "caf\xC3\xA9", "\xE2\x82\xAC and \xF0\x9F\x98\x80",
                               "latin1 \xE9 byte", "cut \xE2\x82", "\xFF\xFE"};
  for (const std::string& s : cases)
    EXPECT_EQ(NarrowPath(WidePath(s)), s);
  // A round trip alone would also pass if each byte were merely widened. This shows real decoding:
  // five bytes become four characters.
  EXPECT_EQ(WidePath("caf\xC3\xA9"), std::wstring(L"caf\u00e9"));
}

TEST_F(SerializationTest, XmlFilesAreValidXml) {
  SampleRecord r = Sample();
  // Markup characters and both quotes need escaping, or the parser below would reject the file.
  r.text = "<&> \"quoted\" 'single'";
  const std::wstring path = Path("valid.xml");
  ASSERT_TRUE(r.Save(path, kXmlArchive));
  const std::string text = Read(path);
  EXPECT_NE(text.find("<!DOCTYPE boost_serialization>"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // wxWidgets parses the file here, so its validity does not rest on the reader that belongs to
  // the writer.
  wxStringInputStream in(wxString::FromUTF8(text.c_str()));
  wxXmlDocument doc;
  ASSERT_TRUE(doc.Load(in));
  wxXmlNode* root = doc.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "boost_serialization");
  EXPECT_EQ(root->GetAttribute("signature"), "serialization::archive");
  EXPECT_EQ(root->GetAttribute("version"), "18");
  // White space between elements may appear as text nodes, so step on to the first real element.
  wxXmlNode* record = root->GetChildren();
  while (record && record->GetType() != wxXML_ELEMENT_NODE)
    record = record->GetNext();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetName(), "SampleRecord");
  EXPECT_EQ(record->GetAttribute("version"), "2");
}

TEST_F(SerializationTest, DetectsTheSignatureOnlyWithinTheFirst1024Bytes) {
  SampleRecord r = Sample();
  const std::wstring source = Path("source.xml");
  ASSERT_TRUE(r.Save(source, kXmlArchive));
  const std::string text = Read(source);
  // The padding goes right after the first line, the XML declaration, which has to stay at the
  // very start.
  const std::size_t declEnd = text.find('\n') + 1;
  const std::size_t sigPos = text.find(kArchiveSignature);
  ASSERT_NE(sigPos, std::string::npos);

  // Padding the prolog with white space moves the signature; just inside
  // the first 1024 bytes it loads, just beyond it the file is no archive.
  const std::size_t sigLen = std::string(kArchiveSignature).size();
  // Padding that makes the signature end exactly at byte 1024. With a signature of 22 characters
  // at offset 120, it is 1024 - 22 - 120 = 882 spaces, and the signature then fills offsets 1002
  // to 1023.
  const std::size_t inside = 1024 - sigLen - sigPos;
  const std::wstring near = Path("near.xml");
  Write(near, text.substr(0, declEnd) + std::string(inside, ' ') + text.substr(declEnd));
  SampleRecord a;
  EXPECT_EQ(LoadFile(near, a, "SampleRecord"), kXmlArchive);
  SampleRecord fromBytes;
  EXPECT_EQ(LoadBytes(Read(near), fromBytes, "SampleRecord"), kXmlArchive);

  const std::wstring far = Path("far.xml");
  // One more space pushes the last character of the signature to offset 1024, just outside the
  // searched range.
  Write(far, text.substr(0, declEnd) + std::string(inside + 1, ' ') + text.substr(declEnd));
  EXPECT_FALSE(HasArchiveSignature(far));
  SampleRecord b;
  EXPECT_EQ(LoadFile(far, b, "SampleRecord"), kNoArchive);
  EXPECT_EQ(LoadBytes(Read(far), b, "SampleRecord"), kNoArchive);
  EXPECT_EQ(b.number, 0);

  // A long comment in front of the archive element.
  const std::wstring comment = Path("comment.xml");
  // This is still valid XML, but the comment alone is longer than the searched range.
  Write(comment, text.substr(0, declEnd) + "<!-- " + std::string(1100, 'x') + " -->\n" +
                     text.substr(declEnd));
  EXPECT_EQ(LoadFile(comment, b, "SampleRecord"), kNoArchive);
}

TEST_F(SerializationTest, BinaryLoadsAfterTheOtherKindsFailed) {
  SampleRecord r = Sample();
  const std::wstring path = Path("record.bin");
  ASSERT_TRUE(SaveBinary(r, path));
  // The failed loads use r itself as their target; the comparison with r below also relies on them
  // leaving it unchanged.
  EXPECT_EQ(LoadXml(path, r, "SampleRecord"), kLoadFailed);
  EXPECT_NE(LoadText(path, r), kLoadOk);
  SampleRecord loaded;
  EXPECT_EQ(LoadFile(path, loaded, "SampleRecord"), kBinaryArchive);
  EXPECT_TRUE(loaded == r);
  // The binary header holds the signature after its 64-bit length.
  EXPECT_EQ(Read(path).substr(8, 22), "serialization::archive");
}

TEST_F(SerializationTest, XmlUnderAnotherRootNameDoesNotLoad) {
  SampleRecord r = Sample();
  const std::wstring path = Path("other.xml");
  // The file has a valid signature and the right fields, so the root name is what makes the XML
  // load fail.
  ASSERT_TRUE(SaveXml(r, path, "SomethingElse"));
  SampleRecord loaded;
  EXPECT_EQ(LoadXml(path, loaded, "SampleRecord"), kLoadFailed);
  EXPECT_EQ(LoadFile(path, loaded, "SampleRecord"), kNoArchive);
  EXPECT_EQ(loaded.number, 0);
}

TEST_F(SerializationTest, SavingWithAnUnknownKindFailsWithoutCreatingTheFile) {
  SampleRecord r = Sample();
  // Values on both sides of the valid kinds, and a negative one.
  for (ArchiveType kind : {0, 4, -1}) {
    const std::wstring path = Path("kind" + std::to_string(kind));
    EXPECT_FALSE(r.Save(path, kind));
    EXPECT_FALSE(fs::exists(NarrowPath(path)));
  }
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(SerializationTest, XmlNeedsARootName) {
  SampleRecord r = Sample();
  EXPECT_FALSE(SaveXml(r, Path("a.xml"), ""));
  EXPECT_FALSE(SaveXml(r, Path("b.xml"), nullptr));
  // An element name cannot contain spaces, so this must be refused like an empty or null name,
  // with no file left behind.
  EXPECT_FALSE(SaveXml(r, Path("c.xml"), "not a name"));
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(SerializationTest, DerivedRecordsWithTwoMixins) {
  DerivedRecord r;
  r.a = 1;
  r.b = 2;
  // Two views of one object. Wide-path calls through either reach DerivedRecord's overrides;
  // narrow-path calls stay in the mix-in they are made through.
  Mixin<BaseRecord>& viaBase = r;
  Mixin<DerivedRecord>& viaDerived = r;
  const std::string whole = (dir / "whole.xml").string();
  ASSERT_TRUE(viaBase.Save(WidePath(whole), kXmlArchive));
  EXPECT_NE(Read(WidePath(whole)).find("<DerivedRecord"), std::string::npos);

  DerivedRecord loaded;
  Mixin<BaseRecord>& loadedViaBase = loaded;
  ArchiveType kind = 0;
  ASSERT_TRUE(loadedViaBase.Load(WidePath(whole), &kind));
  EXPECT_EQ(kind, kXmlArchive);
  EXPECT_EQ(loaded.a, 1);
  EXPECT_EQ(loaded.b, 2);

  // Narrow paths through the base mix-in: the base part alone.
  const std::string part = (dir / "part.xml").string();
  // The narrow overload is not overridden in DerivedRecord, so this writes a alone under the root
  // name BaseRecord.
  ASSERT_TRUE(viaBase.Save(part, kXmlArchive));
  EXPECT_NE(Read(WidePath(part)).find("<BaseRecord"), std::string::npos);
  EXPECT_EQ(Read(WidePath(part)).find("<B>"), std::string::npos);
  BaseRecord base;
  ASSERT_TRUE(base.Load(part));
  EXPECT_EQ(base.a, 1);
  DerivedRecord other;
  Mixin<BaseRecord>& otherViaBase = other;
  EXPECT_FALSE(otherViaBase.Load(WidePath(part))); // the whole record is not in it
  // Overwrites part.xml with a binary archive. The load that follows still finds the right kind,
  // as that comes from the content and not from the file name.
  ASSERT_TRUE(viaDerived.Save(WidePath(part), kBinaryArchive));
  ASSERT_TRUE(otherViaBase.Load(WidePath(part), &kind));
  EXPECT_EQ(kind, kBinaryArchive);
  EXPECT_EQ(other.b, 2);
}

TEST_F(SerializationTest, RecordsThatCannotBeCopiedLoadInPlace) {
  SampleRecord r = Sample();
  const std::wstring path = Path("nocopy.bin");
  ASSERT_TRUE(SaveBinary(r, path));
  NoCopyRecord loaded;
  // The fields were saved from a SampleRecord and land in inner; owned is not archived and plays
  // no part.
  EXPECT_EQ(LoadFile(path, loaded, "SampleRecord"), kBinaryArchive);
  EXPECT_TRUE(loaded.inner == r);
}

TEST_F(SerializationTest, MissingOrNonArchiveFilesGiveNoKind) {
  SampleRecord r;
  EXPECT_EQ(LoadFile(Path("missing"), r, "SampleRecord"), kNoArchive);
  const std::wstring empty = Path("empty");
  Write(empty, "");
  EXPECT_EQ(LoadFile(empty, r, "SampleRecord"), kNoArchive);
  // Starts at a value that is no kind, to show that a failed Load still overwrites it with
  // kNoArchive.
  ArchiveType kind = 7;
  EXPECT_FALSE(r.Load(empty, &kind));
  EXPECT_EQ(kind, kNoArchive);
}

TEST_F(SerializationTest, AFailedLoadLeavesTheObjectUnchanged) {
  const std::wstring path = Path("garbage");
  // The bytes start like a text archive: the signature's length, the signature and a version
  // number. The file thus passes the signature test and fails later, while the fields are read.
  Write(path, "22 serialization::archive 18 garbage follows \x01\x02\x03");
  SampleRecord r = Sample();
  const SampleRecord before = r;
  EXPECT_FALSE(r.Load(path));
  EXPECT_TRUE(r == before);
}

TEST_F(SerializationTest, TruncatedArchivesFailCleanly) {
  for (ArchiveType kind : {kTextArchive, kXmlArchive, kBinaryArchive}) {
    SCOPED_TRACE(kind);
    SampleRecord r = Sample();
    const std::wstring whole = Path("whole");
    ASSERT_TRUE(r.Save(whole, kind));
    const std::string bytes = Read(whole);
    const std::wstring cut = Path("cut");
    // What a record looks like when nothing was loaded into it; every cut file must leave its
    // target like this.
    const SampleRecord before = SampleRecord();
    // The XML archive's closing tags come from the archive's end; cutting
    // any of the data away must fail.
    // A text archive cut inside its last number still reads (as a shorter
    // number), so cut only before the last field there.
    const std::size_t keepAtLeast = kind == kXmlArchive    ? bytes.rfind("</SampleRecord>")
                                    : kind == kTextArchive ? bytes.rfind(' ') + 1
                                                           : bytes.size();
    // Tries prefixes of 0, 5, 10 and so on bytes, always shorter than the bound, so each one lacks
    // needed data. Length 0 is the empty file.
    for (std::size_t len = 0; len < keepAtLeast; len += 5) {
      Write(cut, bytes.substr(0, len));
      SampleRecord loaded;
      ASSERT_FALSE(loaded.Load(cut)) << "length " << len;
      ASSERT_TRUE(loaded == before);
    }
  }
}

TEST_F(SerializationTest, DamagedClosingTagsFailWithoutEndingTheProcess) {
  SampleRecord r = Sample();
  const std::wstring path = Path("closing.xml");
  ASSERT_TRUE(SaveXml(r, path, "SampleRecord"));
  const std::string text = Read(path);
  const std::size_t at = text.rfind("</boost_serialization>");
  ASSERT_NE(at, std::string::npos);
  // The end tag is missing, cut short or replaced by another tag. All fields before it are intact,
  // so the damage shows only at the very end of the load. An exception leaving a destructor there
  // would end the process, so the failure has to arrive as a result.
  for (const std::string& tail : {std::string(""), std::string("</boost_serializ"), std::string("<x>")}) {
    Write(path, text.substr(0, at) + tail);
    SampleRecord loaded;
    EXPECT_EQ(LoadXml(path, loaded, "SampleRecord"), kLoadFailed);
    // The number stood undamaged before the broken tag, yet the target still has its default: a
    // late failure must not leave a half-loaded record.
    EXPECT_EQ(loaded.number, 0);
  }
}

TEST_F(SerializationTest, HostileLengthsFailWithoutHugeAllocations) {
  SampleRecord r = Sample();
  r.text = "abc";
  // Binary: the string's 64-bit length stands right before its characters.
  {
    const std::wstring path = Path("hostile.bin");
    ASSERT_TRUE(SaveBinary(r, path));
    std::string bytes = Read(path);
    const std::size_t at = bytes.find("abc");
    ASSERT_NE(at, std::string::npos);
    const unsigned long long huge = 0x7ffffffffffull;
    // Overwrites the eight length bytes in place, so the rest of the file keeps its position and
    // the length now claims terabytes.
    std::memcpy(&bytes[at - 8], &huge, 8);
    Write(path, bytes);
    SampleRecord loaded;
    EXPECT_EQ(LoadBinary(path, loaded), kLoadFailed);
    EXPECT_EQ(LoadFile(path, loaded, "SampleRecord"), kNoArchive);
  }
  // Text: "3 abc" becomes a length of many gigabytes.
  {
    const std::wstring path = Path("hostile.txt");
    ASSERT_TRUE(SaveText(r, path));
    std::string bytes = Read(path);
    const std::size_t at = bytes.find("3 abc");
    ASSERT_NE(at, std::string::npos);
    // Replaces just the digit 3 with 90000000000; the file grows, which is harmless because text
    // fields are found by their separators and not by position.
    bytes.replace(at, 1, "90000000000");
    Write(path, bytes);
    SampleRecord loaded;
    EXPECT_EQ(LoadText(path, loaded), kLoadFailed);
  }
  // XML: a collection count far beyond the data.
  {
    const std::wstring path = Path("hostile.xml");
    ASSERT_TRUE(SaveXml(r, path, "SampleRecord"));
    std::string bytes = Read(path);
    const std::size_t at = bytes.find("<count>3</count>");
    ASSERT_NE(at, std::string::npos);
    // Replaces the 16 characters of the count element. 4000000000000 elements of 4 bytes would
    // need 16 TB if room were reserved on the strength of the count.
    bytes.replace(at, 16, "<count>4000000000000</count>");
    Write(path, bytes);
    SampleRecord loaded;
    EXPECT_EQ(LoadXml(path, loaded, "SampleRecord"), kLoadFailed);
  }
  // Binary: a collection count far beyond the data.
  {
    const std::wstring path = Path("hostile-count.bin");
    // A single element with an unusual value, so that its bytes, lowest first, can be found in the
    // file.
    r.list = {0x11223344};
    ASSERT_TRUE(SaveBinary(r, path));
    std::string bytes = Read(path);
    const char marker[4] = {0x44, 0x33, 0x22, 0x11};
    const std::size_t at = bytes.find(std::string(marker, 4));
    ASSERT_NE(at, std::string::npos);
    // count (8 bytes) and item version (4 bytes) precede the element
    const unsigned long long huge = 1ull << 40;
    // Steps back 4 bytes over the item version and 8 over the count. The new count of 2 to the
    // power 40 would mean 4 TiB of elements.
    std::memcpy(&bytes[at - 12], &huge, 8);
    Write(path, bytes);
    SampleRecord loaded;
    EXPECT_EQ(LoadBinary(path, loaded), kLoadFailed);
  }
}

TEST_F(SerializationTest, AFailedSaveKeepsThePreviousFile) {
  SampleRecord r = Sample();
  const std::wstring path = Path("keep.xml");
  ASSERT_TRUE(r.Save(path, kXmlArchive));
  const std::string before = Read(path);
  // Changes the record as well, so a save that did reach the file would show in the bytes.
  r.number = 7;
  r.failOnSave = true;
  for (ArchiveType kind : {kTextArchive, kXmlArchive, kBinaryArchive})
    EXPECT_FALSE(r.Save(path, kind));
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(FileCount(), 1u); // no temporary files left behind
  // Saving into a folder that does not exist fails too.
  EXPECT_FALSE(r.Save(Path("no/such/folder/file.xml"), kXmlArchive));
}

TEST_F(SerializationTest, SavingKeepsTheFileModeAndWritesThroughLinks) {
  SampleRecord r = Sample();
  // A new file gets the usual mode of new files.
  const mode_t mask = ::umask(027);
  // New files are commonly created with mode 0666 less the mask: 0666 without 027 is 0640, the
  // mode expected below. The mask belongs to the whole process, so it is put back before an
  // assertion can leave the test.
  const bool saved = r.Save(Path("new.xml"), kXmlArchive);
  ::umask(mask);
  ASSERT_TRUE(saved);
  EXPECT_EQ(fs::status(dir / "new.xml").permissions(),
            fs::owner_read | fs::owner_write | fs::group_read);

  const std::wstring path = Path("mode.xml");
  ASSERT_TRUE(r.Save(path, kXmlArchive));
  // Sets a mode that differs from what a new file gets under the common mask 022, so a save that
  // replaces the file without carrying its mode over shows.
  fs::permissions(NarrowPath(path), fs::owner_read | fs::owner_write | fs::group_read);
  ASSERT_TRUE(r.Save(path, kBinaryArchive));
  EXPECT_EQ(fs::status(NarrowPath(path)).permissions(),
            fs::owner_read | fs::owner_write | fs::group_read);

  // The link target is relative to the link's own folder, so it names the mode.xml saved above.
  fs::create_symlink("mode.xml", dir / "link.xml");
  r.number = 99;
  ASSERT_TRUE(r.Save(Path("link.xml"), kTextArchive));
  EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
  SampleRecord loaded;
  // Loading by the real name shows that the save through the link changed the file behind it,
  // while the check above shows that the link is still a link.
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.number, 99);
}

TEST_F(SerializationTest, OlderClassVersionsLoadThroughTheirOwnPath) {
  // Version 1 of the sample record had no "Added" field.
  const std::string v1 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
      "<!DOCTYPE boost_serialization>\n"
      "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
      "<SampleRecord class_id=\"0\" tracking_level=\"0\" version=\"1\">\n"
      "\t<Number>5</Number>\n"
      "\t<Text>old</Text>\n"
      "\t<File class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t<path>/a/b</path>\n"
      "\t</File>\n"
      "\t<List>\n"
      "\t\t<count>1</count>\n"
      "\t\t<item_version>0</item_version>\n"
      "\t\t<item>9</item>\n"
      "\t</List>\n"
      "</SampleRecord>\n"
      "</boost_serialization>\n";
  const std::wstring path = Path("v1.xml");
  Write(path, v1);
  SampleRecord r;
  // Neither the default 0.5 nor a value from the file, so the last check can tell a kept value
  // from a reset one.
  r.added = 1.5;
  ArchiveType kind = 0;
  ASSERT_TRUE(r.Load(path, &kind));
  EXPECT_EQ(kind, kXmlArchive);
  EXPECT_EQ(r.number, 5);
  EXPECT_EQ(r.text, "old");
  EXPECT_EQ(r.file, fs::path("/a/b"));
  EXPECT_EQ(r.list, std::vector<int>{9});
  EXPECT_EQ(r.added, 1.5); // not in version 1: the value before the load stays
}

TEST_F(SerializationTest, NarrowOperationsDoNotGoThroughAnOverriddenWideLoad) {
  OverridingRecord r;
  r.value = 3;
  const std::string narrow = (dir / "o.xml").string();
  ASSERT_TRUE(r.Save(narrow, kXmlArchive));
  OverridingRecord loaded;
  // If the narrow Load called the virtual wide one, it would run the override and the count would
  // be 1.
  ASSERT_TRUE(loaded.Load(narrow));
  EXPECT_EQ(loaded.wideLoads, 0);
  // Through the base reference the wide Load is dispatched to the override, which counts the call
  // and then loads as usual.
  Mixin<OverridingRecord>& base = loaded;
  ASSERT_TRUE(base.Load(WidePath(narrow)));
  EXPECT_EQ(loaded.wideLoads, 1);
  EXPECT_EQ(loaded.value, 3);
}

} // namespace

// A flag is one byte on disk: a damaged byte must fail the load, never become
// a bool holding an impossible value.
TEST(BinaryArchiveFlags, AFlagByteOtherThanZeroOrOneFailsTheLoad) {
  std::stringstream out;
  {
    boost::archive::binary_oarchive oa(out);
    bool flag = true;
    oa << flag;
  }
  std::string bytes = out.str();
  // The flag is the last byte written, so the cases below can change it through back() and leave
  // the header intact.
  ASSERT_EQ('\x01', bytes.back());
  for (char damaged : {'\x02', '\x5a', '\xff'}) {
    bytes.back() = damaged;
    std::istringstream in(bytes);
    BinaryIArchive ia(in);
    bool flag = false;
    EXPECT_THROW(ia >> flag, boost::archive::archive_exception) << int(damaged);
  }
  bytes.back() = '\x00';
  std::istringstream in(bytes);
  BinaryIArchive ia(in);
  // Starts as true, so the check shows that the zero byte was really stored as false.
  bool flag = true;
  ia >> flag;
  EXPECT_FALSE(flag);
}

namespace {

// A closing tag far longer than the expected name fails the load without
// reading past the name (checked by the address sanitizer), at every level.
TEST_F(SerializationTest, LongClosingTagsFailWithoutReadingPastTheName) {
  SampleRecord r = Sample();
  const std::wstring path = Path("long-tag.xml");
  ASSERT_TRUE(SaveXml(r, path, "SampleRecord"));
  const std::string text = Read(path);
  // One tag for each level: a field, the record and the archive itself.
  for (const std::string tag : {"</Number>", "</SampleRecord>", "</boost_serialization>"}) {
    SCOPED_TRACE(tag);
    const std::size_t at = text.find(tag);
    ASSERT_NE(at, std::string::npos);
    std::string hostile = text;
    // Inserts a million x characters before the closing bracket. The expected name is still a
    // prefix of the tag, so comparing just its length would accept it, and comparing the tag's
    // length would run past the name.
    hostile.replace(at, tag.size(), tag.substr(0, tag.size() - 1) + std::string(1 << 20, 'x') + ">");
    Write(path, hostile);
    SampleRecord loaded;
    EXPECT_EQ(LoadXml(path, loaded, "SampleRecord"), kLoadFailed);
    EXPECT_EQ(loaded.number, 0);
    // a shorter name than expected fails too
    hostile = text;
    hostile.replace(at, tag.size(), "</N>");
    Write(path, hostile);
    EXPECT_EQ(LoadXml(path, loaded, "SampleRecord"), kLoadFailed);
  }
}

// Wide strings: a length beyond the input fails before anything is
// allocated (a few hundred bytes once asked for gigabytes); true lengths
// still round-trip in every kind.
TEST_F(SerializationTest, WideStringLengthsAreCheckedAgainstTheInput) {
  // The six letters of this name fix the numbers used below: the text length " 6 " and the 24
  // bytes at the end of the binary file.
  WideRecord r;
  r.name = L"Shirts";
  for (ArchiveType kind : {kTextArchive, kXmlArchive, kBinaryArchive}) {
    SCOPED_TRACE(kind);
    const std::wstring path = Path("wide");
    ASSERT_TRUE(SaveFile(r, path, kind, "WideRecord"));
    WideRecord loaded;
    EXPECT_EQ(LoadFile(path, loaded, "WideRecord"), kind);
    EXPECT_EQ(loaded.name, r.name);
  }
  struct Case {
    const char* what;
    ArchiveType kind;
    // Characters, not bytes: 1200000000 of them at 4 bytes each make about 4.5 GB. Zero stands for
    // the size of the saved file, filled in below. The last case is 2 to the power 63 less 1;
    // multiplied by 4 it wraps around in 64 bits, so a check must not rely on that product.
    unsigned long long length;
  };
  const Case cases[] = {{"text, 4.5 GB", kTextArchive, 1200000000ull},
                        {"text, just beyond", kTextArchive, 0},
                        {"binary, 4.5 GB", kBinaryArchive, 1200000000ull},
                        {"binary, just beyond", kBinaryArchive, 0},
                        {"binary, overflowing", kBinaryArchive, ~0ull / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Path("wide-hostile");
    ASSERT_TRUE(SaveFile(r, path, c.kind, "WideRecord"));
    std::string bytes = Read(path);
    // "just beyond": the file's whole size in characters, which needs four
    // times as many bytes
    const unsigned long long length = c.length ? c.length : bytes.size();
    if (c.kind == kTextArchive) {
      // Searches from the end, because the name is the last field and the header could hold the
      // same digits.
      const std::size_t at = bytes.rfind(" 6 ");
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at, 3, " " + std::to_string(length) + " ");
    } else {
      // The name ends the file: 6 characters of 4 bytes with the 8-byte length before them, so the
      // length starts 32 bytes from the end.
      const std::size_t at = bytes.size() - 6 * sizeof(wchar_t) - 8;
      std::memcpy(&bytes[at], &length, 8);
    }
    Write(path, bytes);
    WideRecord loaded;
    EXPECT_EQ(c.kind == kTextArchive ? LoadText(path, loaded) : LoadBinary(path, loaded), kLoadFailed);
    EXPECT_TRUE(loaded.name.empty());
  }
}

// Durations: every kind round-trips ordinary, negative and special ones;
// numbers beyond any real duration fail the load instead of overflowing.
TEST(DurationArchives, RoundTripAndRangeChecks) {
  namespace pt = boost::posix_time;
  // Covers a plain value, a negative one, two special ones that have no numeric parts, and
  // 200000000 hours, a large value that must still load.
  for (const pt::time_duration d :
       {pt::time_duration(1, 2, 3, 4), pt::time_duration(-5, 6, 7, 8), pt::time_duration(pt::pos_infin),
        pt::time_duration(pt::not_a_date_time), pt::time_duration(pt::hours(200000000))}) {
    std::stringstream text, xml, binary;
    {
      // The inner scope destroys the writers before their streams are read; the XML writer adds
      // its closing tag only on destruction.
      boost::archive::text_oarchive t(text);
      t << d;
      boost::archive::xml_oarchive x(xml);
      x << boost::serialization::make_nvp("d", d);
      boost::archive::binary_oarchive b(binary);
      b << d;
    }
    pt::time_duration a, b, c;
    TextIArchive ti(text);
    ti >> a;
    XmlIArchive xi(xml);
    xi >> boost::serialization::make_nvp("d", b);
    // Comes after the last value is read, since it deals with the end of the XML archive.
    xi.Finish();
    BinaryIArchive bi(binary);
    bi >> c;
    EXPECT_EQ(a, d);
    EXPECT_EQ(b, d);
    EXPECT_EQ(c, d);
  }
  // Hours, minutes, seconds and fraction of a second. They hold the largest and smallest 64-bit
  // values, alone and combined; the smallest cannot even be negated without overflow. The last
  // case is a matter of range: 277777778 hours are 1000000000800 seconds and are refused, while
  // the 720000000000 seconds of the loop above load.
  const char* const hostile[] = {"9223372036854775807 0 0 0", "0 0 0 9223372036854775807",
                                 "-9223372036854775807 -9223372036854775807 0 -9223372036854775807",
                                 "300000 0 0 -9223372036854775808", "277777778 0 0 0"};
  for (const char* parts : hostile) {
    SCOPED_TRACE(parts);
    std::stringstream in(std::string("22 serialization::archive 18 0 1 0 ") + parts);
    TextIArchive ti(in);
    pt::time_duration d;
    EXPECT_THROW(ti >> d, boost::archive::archive_exception);
  }
  // One negative part makes the whole duration negative: -1 hour and 30 minutes give minus 90
  // minutes, not minus 30.
  EXPECT_EQ(CheckedDuration(-1, 30, 0, 0), -pt::time_duration(1, 30, 0));
}

} // namespace

} // namespace serialization_test
