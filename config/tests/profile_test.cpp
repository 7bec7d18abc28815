// ICC profiles: loading, identifiers, usability, the built-in sRGB profile,
// the system colour folders and the import into the library folder.

#include <cstring>
#include <set>

#include <boost/algorithm/string/case_conv.hpp>
#include <lcms2.h>

#include "config/import_object.h"
#include "config/profile.h"
#include "config_test_support.h"
#include "profile_test_support.h"
#include "core/md5.h"
#include "core/paths.h"

// This file's own names: test files are compiled together in batches.
namespace profile_test {

using namespace Velbrook;
using namespace Velbrook::Color;
using namespace VelbrookTest;

namespace {

// Little CMS copies the block it is given here, so the handle outlives `bytes` and callers may
// pass a temporary, as in Open(CmykPress()). The result is null when the bytes do not open as a
// profile. The caller closes the handle, which the tests mostly do through SaveProfile.
cmsHPROFILE Open(const std::string& bytes)
{
    return cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
}

// The explicit size matters: profile data contains zero bytes, so the string cannot be built from
// the pointer alone.
std::string CmykPress()
{
    std::size_t size = 0;
    const unsigned char* data = GetCmykProfileData(size);
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The default expects bytes this process has not loaded before, because known profiles are
// recognised by identifier across tests. That is why the tests give each profile a description of
// its own before saving it. A wrong result is only recorded, not fatal, so a caller that goes on
// to use the profile should first assert that it is set.
ProfilePtr FromBytes(const std::string& bytes, const std::string& source, int expected = kLoadedNew)
{
    ProfilePtr profile;
    EXPECT_EQ(expected, Profile::LoadFromData(Blob(bytes.size(), bytes.data(), source.c_str()), profile));
    return profile;
}

// Computes the expected identifier without the code under test: an MD5 over the whole profile with
// three header fields zeroed, the flags (bytes 44 to 47), the rendering intent (64 to 67) and the
// stored identifier (84 to 99). The string is taken by value, so the caller's bytes stay as they
// were. It must hold at least 100 bytes.
std::string IndependentIdentifier(std::string bytes)
{
    std::memset(&bytes[44], 0, 4);
    std::memset(&bytes[64], 0, 4);
    std::memset(&bytes[84], 0, 16);
    unsigned char digest[16];
    MD5::Compute(bytes.data(), bytes.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

} // namespace

// Every case must load, usable or not: usability is a separate answer about a loaded profile, not
// a condition for loading. The cases come in near pairs that differ in device class or in one tag,
// to show what tips the answer.
TEST(Profile, UsabilityFollowsTheDeviceClassAndTags)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool usable;
    };
    std::vector<Case> cases;
    {
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        DescribeProfile(h, "Usable RGB display");
        // SaveProfile also closes the handle, so `h` must not be used after this line; the same
        // holds in every block below.
        cases.push_back({"RGB display", SaveProfile(h), true});
    }
    {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        // The profile keeps its own copy of the curve, so the curve can be freed before the
        // profile is saved.
        cmsFreeToneCurve(gamma);
        DescribeProfile(h, "Gray display");
        cases.push_back({"Gray display", SaveProfile(h), false});
    }
    {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
        cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        cmsFreeToneCurve(gamma);
        // The device class is what sets this case apart from the gray display above, which also
        // has a tone curve: as an output profile it counts as usable. The different gamma and
        // description only make the bytes distinct.
        cmsSetDeviceClass(h, cmsSigOutputClass);
        DescribeProfile(h, "Gray output");
        cases.push_back({"Gray output with a TRC", SaveProfile(h), true});
    }
    {
        cmsHPROFILE h = Open(CmykPress());
        DescribeProfile(h, "CMYK with A2B0");
        cases.push_back({"CMYK output with A2B0", SaveProfile(h), true});
    }
    {
        cmsHPROFILE h = Open(CmykPress());
        // Writing a null tag removes it from the profile.
        cmsWriteTag(h, cmsSigAToB0Tag, nullptr);
        cmsWriteTag(h, cmsSigBToA0Tag, nullptr);
        DescribeProfile(h, "CMYK without A2B0");
        // Guards the premise of the case: the remaining A2B1 table must really be there, or the
        // profile would be unusable for want of any table and the case would not show that A2B1
        // alone is not enough.
        ASSERT_TRUE(cmsIsTag(h, cmsSigAToB1Tag));
        cases.push_back({"CMYK output with only A2B1", SaveProfile(h), false});
    }
    {
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsWriteTag(h, cmsSigBlueTRCTag, nullptr);
        DescribeProfile(h, "RGB output without bTRC");
        cases.push_back({"RGB output without bTRC", SaveProfile(h), false});
    }
    {
        cmsHPROFILE h = cmsCreate_sRGBProfile();
        cmsSetDeviceClass(h, cmsSigOutputClass);
        cmsWriteTag(h, cmsSigBlueTRCTag, nullptr);
        cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
        // Null curves give identity curves, so this is the smallest three-channel table that can
        // be stored. The pipeline owns the stage, and writing the tag stores a copy, hence the
        // single free afterwards.
        cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
        cmsWriteTag(h, cmsSigAToB2Tag, pipeline);
        cmsPipelineFree(pipeline);
        DescribeProfile(h, "RGB output with A2B2");
        // Only the A2B2 table differs in substance from the previous case, so it is what makes up
        // for the missing blue curve.
        cases.push_back({"RGB output with an A2B table", SaveProfile(h), true});
    }
    {
        cmsHPROFILE h = cmsCreateLab4Profile(nullptr);
        DescribeProfile(h, "Lab abstract");
        cases.push_back({"abstract Lab", SaveProfile(h), false});
    }
    for (const Case& c : cases) {
        ProfilePtr profile = FromBytes(c.bytes, c.what);
        ASSERT_TRUE(profile) << c.what;
        EXPECT_EQ(c.usable, profile->IsUsable()) << c.what;
    }
    // Index 3 is the CMYK case with A2B0, so a case inserted before it shifts this lookup. The
    // same bytes under another source name must come back as already known.
    ProfilePtr cmyk = FromBytes(cases[3].bytes, "again", kLoadedKnown);
    EXPECT_TRUE(IsUsableCMYKProfile(cmyk));
    EXPECT_TRUE(IsCMYKDeviceProfile(cmyk));
    EXPECT_FALSE(IsUsableRGBProfile(cmyk));
    std::int64_t table = 0;
    EXPECT_TRUE(cmyk->FindAToB(table));
    // FindAToB reports which table it chose as a tag signature, not just that there is one.
    EXPECT_EQ(std::int64_t(cmsSigAToB0Tag), table);
}

TEST(Profile, ParsingSetsDescriptionColourSpaceAndClass)
{
    cmsHPROFILE h = Open(CmykPress());
    DescribeProfile(h, "Shirt press CMYK");
    ProfilePtr profile = FromBytes(SaveProfile(h), "/profiles/press.icc");
    ASSERT_TRUE(profile);
    EXPECT_EQ("Shirt press CMYK", profile->GetName());
    EXPECT_EQ("Shirt press CMYK", profile->GetDescription());
    std::string value;
    EXPECT_TRUE(profile->GetICCDescription(value));
    EXPECT_EQ("Shirt press CMYK", value);
    EXPECT_TRUE(profile->GetProperty(RegisteredString<char>("colorspace"), value));
    EXPECT_EQ("CMYK", value);
    EXPECT_TRUE(profile->GetProperty(RegisteredString<char>("class"), value));
    EXPECT_EQ("Output", value);
    EXPECT_EQ(std::uint32_t(cmsSigCmykData), profile->GetColorSpace());
    EXPECT_EQ(std::uint32_t(cmsSigOutputClass), profile->GetDeviceClass());
    EXPECT_TRUE(profile->IsValid());
    EXPECT_NE(nullptr, profile->GetHandle());

    // Name tables both ways.
    EXPECT_EQ(std::uint32_t(cmsSigLabData), Profile::ColorSpaceSignature("L*a*b*"));
    EXPECT_TRUE(Profile::ColorSpaceName(cmsSig15colorData, value));
    EXPECT_EQ("15color", value);
    EXPECT_TRUE(Profile::ColorSpaceName(cmsSigMCHAData, value));
    EXPECT_EQ("MCHA", value);
    // A name missing from the table answers 0. The class is called "Output" here, as the property
    // above shows, so "Printer" is unknown.
    EXPECT_EQ(0u, Profile::DeviceClassSignature("Printer"));
}

// A profile cut short (its header claims more bytes than there are) is
// refused, though Little CMS would open what is left.
TEST(Profile, ATruncatedProfileIsRefused)
{
    cmsHPROFILE h = Open(CmykPress());
    DescribeProfile(h, "Cut short CMYK");
    const std::string bytes = SaveProfile(h);
    // The lengths run from one missing byte, which must already be enough for a refusal, down to
    // 127 bytes, one short of the 128-byte ICC header. At 200 bytes the header is whole but the
    // data behind it is cut.
    for (const std::size_t size : {bytes.size() - 1, bytes.size() * 2 / 3, bytes.size() / 3, std::size_t(200),
                                   std::size_t(127)}) {
        const std::string cut = bytes.substr(0, size);
        ProfilePtr profile;
        EXPECT_EQ(kLoadFailed, Profile::LoadFromData(Blob(cut.size(), cut.data(), "cut"), profile)) << size;
    }
    // Bytes beyond the declared size (padding) are accepted.
    ProfilePtr padded;
    const std::string longer = bytes + std::string(64, '\0');
    EXPECT_EQ(kLoadedNew, Profile::LoadFromData(Blob(longer.size(), longer.data(), "padded"), padded));
}

TEST(Profile, TheIdentifierIgnoresFlagsIntentAndStoredIdentifier)
{
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    DescribeProfile(h, "Identifier test RGB");
    const std::string bytes = SaveProfile(h);
    ProfilePtr first = FromBytes(bytes, "first");
    ASSERT_TRUE(first && first->HasIdentifier());
    // The identifier is 16 raw bytes that may include zeros, so the comparison gives the length
    // instead of treating it as text.
    EXPECT_EQ(IndependentIdentifier(bytes), std::string(reinterpret_cast<const char*>(first->GetIdentifier()), 16));

    std::string otherIntent = bytes;
    // The header's numbers are big-endian, so the last byte of each four-byte field holds the
    // small value: byte 67 ends the intent at 64 to 67, and byte 47 ends the flags at 44 to 47.
    otherIntent[67] = 2;  // rendering intent
    otherIntent[47] = 1;  // flags
    ProfilePtr second = FromBytes(otherIntent, "second", kLoadedKnown);
    // Compares the pointers: the second load must hand out the same object, not an equal copy.
    EXPECT_EQ(first, second);

    // Broken data is refused: nothing parses, nothing is registered.
    for (const std::string& bad : {std::string("not a profile"), bytes.substr(0, 100), std::string(200, '\0')}) {
        // The text and the 100-byte prefix are shorter than a header. The 200 zero bytes have room
        // for one but declare a size of 0 and carry no profile signature.
        ProfilePtr none;
        EXPECT_EQ(kLoadFailed, Profile::LoadFromData(Blob(bad.size(), bad.data(), "bad"), none));
    }
}

TEST(Profile, BuiltInSRGBIsOneRegisteredProfile)
{
    ProfilePtr srgb = GetBuiltInSRGB();
    ASSERT_TRUE(srgb);
    EXPECT_EQ("sRGB built-in", srgb->GetName());
    EXPECT_EQ(kBuiltInSRGBSource, srgb->GetSource());
    std::string space;
    srgb->GetProperty(RegisteredString<char>("colorspace"), space);
    EXPECT_EQ("RGB", space);
    ProfilePtr loaded;
    // The built-in profile's source name goes through LoadFile like a path and must lead to the
    // registered object, so a stored source can be loaded again.
    EXPECT_EQ(kLoadedKnown, Profile::LoadFile(kBuiltInSRGBSource, loaded));
    EXPECT_EQ(srgb, loaded);
    EXPECT_GT(srgb->GetIndex(), 0);

    ProfileLibrary library;
    EXPECT_TRUE(library.AddSRGB());
    // A second add answers false because the library already holds the profile.
    EXPECT_FALSE(library.AddSRGB());
}

// Every profile of the system colour folder loads or is refused, and the
// identifiers of the loaded ones match an independent computation; the same
// profile under two paths is loaded once.
TEST(Profile, SystemColourFolderProfilesLoad)
{
    const fs::path system("/usr/share/color/icc");
    if (!fs::is_directory(system))
        GTEST_SKIP() << "no system colour folder";
    ScratchFolder folder;
    std::size_t loaded = 0;
    for (fs::recursive_directory_iterator it(system), end; it != end; ++it) {
        // Lower-cased so that names such as "X.ICC" are included.
        const std::string extension = boost::algorithm::to_lower_copy(it->path().extension().string());
        if (!fs::is_regular_file(it->path()) || (extension != ".icc" && extension != ".icm"))
            continue;
        const std::string bytes = ReadText(it->path());
        ProfilePtr profile;
        const int result = Profile::LoadFile(it->path(), profile);
        if (result == kLoadFailed) {
            // A refusal is accepted only if Little CMS cannot open the bytes either, or if they
            // are shorter than a header.
            cmsHPROFILE h = Open(bytes);
            EXPECT_TRUE(h == nullptr || bytes.size() < 128) << it->path() << " opens but was refused";
            if (h)
                cmsCloseProfile(h);
            continue;
        }
        ++loaded;
        ASSERT_TRUE(profile->HasIdentifier()) << it->path();
        EXPECT_EQ(IndependentIdentifier(bytes), std::string(reinterpret_cast<const char*>(profile->GetIdentifier()), 16))
            << it->path();
        EXPECT_FALSE(profile->GetName().empty()) << it->path();
        // The same bytes under another path are the same profile.
        const fs::path copy = folder / ("copy of " + it->path().filename().string());
        fs::copy_file(it->path(), copy);
        ProfilePtr again;
        EXPECT_EQ(kLoadedKnown, Profile::LoadFile(copy, again)) << copy;
        EXPECT_EQ(profile, again);
    }
    EXPECT_GT(loaded, 0u);

    // The process already knows the folder's profiles from the loop above, but this library starts
    // empty and must still be filled.
    ProfileLibrary library;
    std::set<std::string> seen;
    library.LoadSystemProfiles([&](const ProfilePtr& p) {
        seen.insert(p->GetSource());
        return true;
    });
    EXPECT_FALSE(library.GetObjects().empty());
}

TEST(ImportObject, NamesFilesSafelyAndNeverOverwrites)
{
    ScratchFolder data;
    ScratchFolder elsewhere;
    const fs::path library = data / "data/Profiles";
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    DescribeProfile(h, "Import test RGB");
    const std::string bytes = SaveProfile(h);
    WriteText(elsewhere / "a/Device.icc", bytes);
    std::string other = bytes;
    // The intent byte does not count towards the identifier, so this change alone would make `b`
    // the same profile as `a`. The flipped bit at byte 200 lies outside the excluded fields and
    // makes it a new one.
    other[67] = 1;
    other[200] ^= 1;  // other bytes and another identifier
    WriteText(elsewhere / "b/Device.icc", other);

    ProfilePtr a, b;
    ASSERT_EQ(kLoadedNew, Profile::LoadFile(elsewhere / "a/Device.icc", a));
    ASSERT_EQ(kLoadedNew, Profile::LoadFile(elsewhere / "b/Device.icc", b));
    ASSERT_TRUE(ImportObject(a, "Profiles", "icc,icm", data.Path()));
    EXPECT_EQ((library / "Device.icc").string(), a->GetSource());
    ASSERT_TRUE(ImportObject(b, "Profiles", "icc,icm", data.Path()));
    EXPECT_EQ((library / "Device (1).icc").string(), b->GetSource());
    EXPECT_EQ(bytes, ReadText(library / "Device.icc"));

    struct Case {
        std::string preferred;
        std::string extensions;
        std::string expected;
    };
    // The rows run in order in one folder, so the second "Shirt profile" gets " (1)" because the
    // first took the name. The extension is the first entry of the list, whether split by comma,
    // semicolon or bar, and is cleaned too: "../x" becomes "x". A name with nothing left, like
    // "..", becomes "imported", and 300 characters are cut to 120 before the extension. The split
    // literal after \x01 keeps the "c" of "control" from being read as a hex digit.
    const Case cases[] = {
        {"Shirt profile", "icc,icm", "Shirt profile.icc"},
        {"Shirt profile", "icc;icm", "Shirt profile (1).icc"},
        {"../../escape", "icc", "escape.icc"},
        {"/etc/passwd", "icc", "etc passwd.icc"},
        {"..", "icc", "imported.icc"},
        {".hidden", "icc", "hidden.icc"},
        {"line\nbreak\tand\x01" "control", "icc", "line break and control.icc"},
        {"sub\\dir", "icc", "sub dir.icc"},
        {"No extension", "", "No extension"},
        {"Odd extension", "../x|icm", "Odd extension.x"},
        {std::string(300, 'x'), "icc", std::string(120, 'x') + ".icc"},
    };
    for (const Case& c : cases) {
        auto object = Profile::Create();  // not from a file: written from its data bytes
        object->SetProperty(Attr::PreferredName(), c.preferred);
        // Every name lands inside the library folder.
        ASSERT_TRUE(ImportObject(object, "Profiles", c.extensions, data.Path())) << c.preferred;
        EXPECT_EQ((library / c.expected).string(), object->GetSource()) << c.preferred;
        EXPECT_TRUE(fs::is_regular_file(library / c.expected)) << c.expected;
    }
    // Nothing was written outside the library folder.
    std::size_t outside = 0;
    for (fs::recursive_directory_iterator it(data.Path()), end; it != end; ++it) {
        // Comparing the direct parent also counts a file in a subfolder of the library, which a
        // separator left in a name would cause.
        if (fs::is_regular_file(it->path()) && it->path().parent_path() != library)
            ++outside;
    }
    EXPECT_EQ(0u, outside);

    // A file-name slot taken by a link is skipped, the link's target kept.
    WriteText(elsewhere / "target", "keep");
    // Writing to "Linked.icc" would follow the link and replace the text of the target, so the
    // name has to count as taken.
    fs::create_symlink(elsewhere / "target", library / "Linked.icc");
    auto linked = Profile::Create();
    linked->SetProperty(Attr::PreferredName(), "Linked");
    ASSERT_TRUE(ImportObject(linked, "Profiles", "icc", data.Path()));
    EXPECT_EQ((library / "Linked (1).icc").string(), linked->GetSource());
    EXPECT_EQ("keep", ReadText(elsewhere / "target"));

    // A missing source fails and leaves the object as it was.
    auto missing = Profile::Create();
    missing->SetSource((elsewhere / "gone.icc").string());
    EXPECT_FALSE(ImportObject(missing, "Profiles", "icc", data.Path()));
    EXPECT_EQ((elsewhere / "gone.icc").string(), missing->GetSource());
}

// An imported profile is found by the folder load of the next start (a
// second process).
TEST(ImportObject, TheNextStartFindsTheImportedProfile)
{
    ScratchFolder data;
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    DescribeProfile(h, "Next start RGB");
    const std::string bytes = SaveProfile(h);
    ProfilePtr profile = FromBytes(bytes, "profile1");
    ASSERT_TRUE(profile);
    // The preferred name decides the file name, not the source "profile1". The slash and the
    // spaces around it shrink to one space. The file name differs from the description, by which
    // the child looks the profile up.
    profile->SetProperty(Attr::PreferredName(), "Shirt / Profile");
    ASSERT_TRUE(ImportObject(profile, "Profiles", "icc,icm", data.Path()));
    EXPECT_EQ((data / "data/Profiles/Shirt Profile.icc").string(), profile->GetSource());

    // A child process is needed because this one already knows the profile, so finding it here
    // would prove nothing about the file. The folder travels in the environment variable, and the
    // log lies outside data/Profiles, where the child loads.
    EXPECT_EQ(0, RunTestInChild({{"VELBROOK_IMPORT_DIR", data.Path().string()}}, "ImportObjectChildProcess.Phase",
                                data / "child.log"))
        << ReadText(data / "child.log");
}

TEST(ImportObjectChildProcess, Phase)
{
    const char* dir = std::getenv("VELBROOK_IMPORT_DIR");
    // In an ordinary run the variable is not set and the test skips itself.
    if (!dir)
        GTEST_SKIP() << "runs as the child of TheNextStartFindsTheImportedProfile";
    ProfileLibrary library;
    SourceDirectory request;
    request.directory = fs::path(dir) / "data/Profiles";
    Profile::Prototype().AddDefaultPatterns(request);
    // Exactly one file must load: the parent started with a fresh folder and imported a single
    // profile.
    ASSERT_EQ(1u, library.LoadDirectory(request));
    ProfilePtr found;
    ASSERT_TRUE(Profile::FindByName("Next start RGB", found));
    EXPECT_EQ((fs::path(dir) / "data/Profiles/Shirt Profile.icc").string(), found->GetSource());
}

} // namespace profile_test
