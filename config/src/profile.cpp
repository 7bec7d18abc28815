// ICC profiles over Little CMS 2 and the profile library.

#include "config/profile.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <lcms2.h>

#include <boost/filesystem/operations.hpp>

#include "core/md5.h"

namespace fs = boost::filesystem;

namespace Velbrook {
namespace Color {

// Marks the cached sRGB profile as its source text. FindBuiltIn recognises the same text and hands
// back that shared object.
const char* const kBuiltInSRGBSource = "LCMS sRGB";

namespace {

// Looks names up in both directions. Codes and names must both be unique within a table: adding a
// repeated one overwrites the earlier entry in one map and leaves the other map out of step.
struct NameTable {
    std::map<std::uint32_t, std::string> byCode;
    std::map<std::string, std::uint32_t> byName;
    void Add(std::uint32_t code, const std::string& name)
    {
        byCode[code] = name;
        byName[name] = code;
    }
};

const NameTable& ColorSpaces()
{
    // Built once, at first use, and deliberately not destroyed, so lookups made while static
    // objects are torn down at exit still work. The same pattern is used for the other tables, the
    // lock and the cache below.
    static const NameTable* const table = [] {
        auto* t = new NameTable();
        t->Add(cmsSigXYZData, "XYZ");
        t->Add(cmsSigLabData, "L*a*b*");
        t->Add(cmsSigLuvData, "L*u*v*");
        t->Add(cmsSigYCbCrData, "YCbCr");
        t->Add(cmsSigYxyData, "Yxy");
        t->Add(cmsSigRgbData, "RGB");
        t->Add(cmsSigGrayData, "Gray");
        t->Add(cmsSigHsvData, "HSV");
        t->Add(cmsSigHlsData, "HLS");
        t->Add(cmsSigCmykData, "CMYK");
        t->Add(cmsSigCmyData, "CMY");
        t->Add(cmsSigNamedData, "Named");
        t->Add(cmsSigLuvKData, "L*u*v*K");
        const std::uint32_t mch[] = {cmsSigMCH1Data, cmsSigMCH2Data, cmsSigMCH3Data, cmsSigMCH4Data, cmsSigMCH5Data,
                                     cmsSigMCH6Data, cmsSigMCH7Data, cmsSigMCH8Data, cmsSigMCH9Data, cmsSigMCHAData,
                                     cmsSigMCHBData, cmsSigMCHCData, cmsSigMCHDData, cmsSigMCHEData, cmsSigMCHFData};
        // Channel counts above nine continue as hexadecimal digits here: i = 9 gives "MCHA" and i
        // = 14 gives "MCHF". The second family counts in decimal, so i = 9 gives "10color" there.
        const char digits[] = "123456789ABCDEF";
        for (int i = 0; i < 15; ++i)
            t->Add(mch[i], std::string("MCH") + digits[i]);
        const std::uint32_t clr[] = {cmsSig1colorData,  cmsSig2colorData,  cmsSig3colorData,  cmsSig4colorData,
                                     cmsSig5colorData,  cmsSig6colorData,  cmsSig7colorData,  cmsSig8colorData,
                                     cmsSig9colorData,  cmsSig10colorData, cmsSig11colorData, cmsSig12colorData,
                                     cmsSig13colorData, cmsSig14colorData, cmsSig15colorData};
        for (int i = 0; i < 15; ++i)
            t->Add(clr[i], std::to_string(i + 1) + "color");
        return t;
    }();
    return *table;
}

const NameTable& DeviceClasses()
{
    static const NameTable* const table = [] {
        auto* t = new NameTable();
        t->Add(cmsSigInputClass, "Input");
        t->Add(cmsSigDisplayClass, "Display");
        t->Add(cmsSigOutputClass, "Output");
        t->Add(cmsSigLinkClass, "Link");
        t->Add(cmsSigAbstractClass, "Abstract");
        t->Add(cmsSigColorSpaceClass, "ColorSpace");
        t->Add(cmsSigNamedColorClass, "NamedColor");
        return t;
    }();
    return *table;
}

const RegisteredString<char>& ColorSpaceKey()
{
    static const RegisteredString<char> k("colorspace");
    return k;
}
const RegisteredString<char>& ClassKey_()
{
    static const RegisteredString<char> k("class");
    return k;
}
const RegisteredString<char>& IccDescriptionKey()
{
    static const RegisteredString<char> k("icc_description");
    return k;
}

// A missing attribute gives an empty string, which the signature lookups then turn into 0.
std::string Attribute(const IndexedClassBase& object, const RegisteredString<char>& key)
{
    auto it = object.GetAttributes().find(key);
    return it == object.GetAttributes().end() ? std::string() : it->second;
}

// Little CMS reports through a process-wide handler; its messages are of no
// use to the user (a failed open is reported by the load), so they are
// dropped.
void QuietLittleCms()
{
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {}); });
}

std::shared_timed_mutex& SRGBLock()
{
    static std::shared_timed_mutex* const lock = new std::shared_timed_mutex();
    return *lock;
}
// Touch the returned reference only while holding SRGBLock: shared to read it, exclusive to set
// it.
ProfilePtr& SRGBCache()
{
    static ProfilePtr* const cache = new ProfilePtr();
    return *cache;
}

} // namespace

// ---- Profile -----------------------------------------------------------------

bool Profile::IsValid() const { return IsLoaded(); }

void Profile::AddDefaultPatterns(SourceDirectory& directory) const
{
    directory.patterns.push_back("*.icc");
    directory.patterns.push_back("*.icm");
}

// Without an identifier the caller's `key` is left unwritten, so it must not be used after a false
// result.
bool Profile::GetContentKey(unsigned char key[16]) const
{
    if (!m_bHasIdentifier)
        return false;
    std::memcpy(key, m_identifier, 16);
    return true;
}

// MD5 over the whole profile with three header fields zeroed: bytes 44 to 47, 64 to 67 and 84 to
// 99. Profiles that differ in nothing but these fields get the same identifier. The header is
// changed in a copy, so the caller's data stays as it was, and the size test guarantees that the
// 128 bytes exist.
bool Profile::ComputeIdentifier(const void* data, std::size_t size, unsigned char out[16])
{
    if (!data || size < 128)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    unsigned char header[128];
    std::memcpy(header, bytes, 128);
    std::memset(header + 44, 0, 4);   // profile flags
    std::memset(header + 64, 0, 4);   // rendering intent
    std::memset(header + 84, 0, 16);  // profile identifier
    MD5 md5;
    md5.Update(header, 128);
    md5.Update(bytes + 128, size - 128);
    md5.Final(out);
    return true;
}

bool Profile::ParseData(std::string& name, const LoadOptions&)
{
    QuietLittleCms();
    const Blob& blob = GetData();
    if (blob.IsEmpty() || blob.GetSize() > kMaxObjectFileSize)
        return false;
    // A profile whose header claims more bytes than there are is cut short:
    // Little CMS would skip the tags beyond the end and open the rest.
    if (blob.GetSize() < 128)
        return false;
    // The first four bytes hold the profile size, highest byte first. For example 00 00 02 0C
    // declares 524 bytes: a blob of 500 is refused, one of 600 passes. Reading them as unsigned
    // keeps bytes above 127 from turning negative.
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.GetData());
    const std::uint64_t declared = (std::uint64_t(bytes[0]) << 24) | (std::uint64_t(bytes[1]) << 16) |
                                   (std::uint64_t(bytes[2]) << 8) | std::uint64_t(bytes[3]);
    if (declared > blob.GetSize())
        return false;
    cmsHPROFILE handle = cmsOpenProfileFromMem(blob.GetData(), static_cast<cmsUInt32Number>(blob.GetSize()));
    if (!handle)
        return false;
    // From here the handle closes itself on every return, including the refusal below for an
    // unlisted colour space or class.
    std::shared_ptr<void> owned(handle, [](void* h) { cmsCloseProfile(static_cast<cmsHPROFILE>(h)); });

    m_bHasIdentifier = ComputeIdentifier(blob.GetData(), blob.GetSize(), m_identifier);

    // The first call, without a buffer, asks for the length needed; the second fetches the text.
    // The spare zero byte guarantees an end to the string. A missing, empty or oversized
    // description (1 MiB or more) does not fail the parse, it just leaves the name and description
    // unset.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size > 0 && size < (1u << 20)) {
        std::vector<char> text(size + 1, '\0');
        if (cmsGetProfileInfoASCII(handle, cmsInfoDescription, "en", "US", text.data(), size) > 0) {
            const std::string description(text.data());
            if (!description.empty()) {
                // A profile parsed again (EnsureOpen) keeps the name and
                // description the user gave it.
                name = description;
                if (GetName().empty())
                    SetName(description);
                if (GetDescription().empty())
                    SetDescription(description);
                // Unlike the name and description, this attribute is written on each parse, so it
                // holds the profile's own text even after the user has renamed the object.
                SetProperty(IccDescriptionKey(), description);
            }
        }
    }

    std::string space, deviceClass;
    // Both signatures must be in the tables above; a profile with any other one is refused,
    // although Little CMS could open it.
    if (!ColorSpaceName(cmsGetColorSpace(handle), space) || !DeviceClassName(cmsGetDeviceClass(handle), deviceClass))
        return false;
    SetProperty(ColorSpaceKey(), space);
    SetProperty(ClassKey_(), deviceClass);
    // Attached last, so a parse that fails never hands its handle to the object.
    SetHandle(owned);
    return true;
}

bool Profile::FindBuiltIn(const std::string& path, IndexedClassPtr& out) const
{
    if (path != kBuiltInSRGBSource)
        return false;
    ProfilePtr srgb = GetBuiltInSRGB();
    if (!srgb)
        return false;
    out = srgb;
    return true;
}

// Answered from the attribute that ParseData stored, so no open handle is needed. The result is 0
// when the attribute is missing or its text is not in the table.
std::uint32_t Profile::GetColorSpace() const { return ColorSpaceSignature(Attribute(*this, ColorSpaceKey())); }

std::uint32_t Profile::GetDeviceClass() const { return DeviceClassSignature(Attribute(*this, ClassKey_())); }

bool Profile::GetICCDescription(std::string& out) const { return GetProperty(IccDescriptionKey(), out); }

// Does not reopen anything: the result is null when there is no record or its handle is not open.
// Call EnsureOpen first, as HasTag does.
void* Profile::GetHandle() const
{
    const DataRecord* record = GetDataRecord();
    return record ? record->handle.get() : nullptr;
}

// An object that was never loaded fails at once, and one with an open handle needs no work. In the
// remaining case the data is still held but the handle is gone, so the data is loaded again, and
// the name that comes back is discarded.
bool Profile::EnsureOpen()
{
    const DataRecord* record = GetDataRecord();
    if (!record || !record->loaded)
        return false;
    if (record->handle)
        return true;
    std::string name;
    const Blob data = GetData();
    return LoadData(data, name, DefaultLoadOptions());
}

// Throws rather than returning false when the profile cannot be reopened, so that "no such tag" is
// not confused with "could not look". The functions built on it, IsUsable among them, can
// therefore throw too.
bool Profile::HasTag(std::uint32_t signature)
{
    if (!EnsureOpen())
        throw std::runtime_error("Failed to reload profile");
    return cmsIsTag(static_cast<cmsHPROFILE>(GetHandle()), static_cast<cmsTagSignature>(signature)) != 0;
}

bool Profile::HasGrayTRC() { return HasTag(cmsSigGrayTRCTag); }

bool Profile::HasRGBTRCs() { return HasTag(cmsSigRedTRCTag) && HasTag(cmsSigBlueTRCTag) && HasTag(cmsSigGreenTRCTag); }

// Tries the three tables in the order 0, 1, 2 and gives the signature of the first one present.
// The 64-bit type leaves room for -1 as "none" beside any 32-bit signature.
bool Profile::FindAToB(std::int64_t& table)
{
    for (std::uint32_t tag : {std::uint32_t(cmsSigAToB0Tag), std::uint32_t(cmsSigAToB1Tag), std::uint32_t(cmsSigAToB2Tag)}) {
        if (HasTag(tag)) {
            table = tag;
            return true;
        }
    }
    table = -1;
    return false;
}

// Input and link profiles pass by class alone, and display profiles must be RGB. These are settled
// from the attributes; output profiles in CMYK, gray or RGB go on to look at tags, which may
// reopen the profile.
bool Profile::IsUsable()
{
    const std::uint32_t deviceClass = GetDeviceClass();
    const std::uint32_t space = GetColorSpace();
    switch (deviceClass) {
    case cmsSigLinkClass:
    case cmsSigInputClass:
        return true;
    case cmsSigDisplayClass:
        return space == cmsSigRgbData;
    case cmsSigOutputClass:
        if (space == cmsSigCmykData)
            return HasTag(cmsSigAToB0Tag);
        if (space == cmsSigGrayData)
            return HasGrayTRC();
        if (space == cmsSigRgbData) {
            std::int64_t table = 0;
            // An RGB output profile needs either all three tone curves or one of the AToB tables;
            // the table found is not used here.
            return HasRGBTRCs() || FindAToB(table);
        }
        return true;
    default:
        return false;
    }
}

bool Profile::ColorSpaceName(std::uint32_t signature, std::string& name)
{
    auto it = ColorSpaces().byCode.find(signature);
    if (it == ColorSpaces().byCode.end())
        return false;
    name = it->second;
    return true;
}

// Returns 0 for an unknown name; no signature in the table has that value.
std::uint32_t Profile::ColorSpaceSignature(const std::string& name)
{
    auto it = ColorSpaces().byName.find(name);
    return it == ColorSpaces().byName.end() ? 0 : it->second;
}

bool Profile::DeviceClassName(std::uint32_t signature, std::string& name)
{
    auto it = DeviceClasses().byCode.find(signature);
    if (it == DeviceClasses().byCode.end())
        return false;
    name = it->second;
    return true;
}

std::uint32_t Profile::DeviceClassSignature(const std::string& name)
{
    auto it = DeviceClasses().byName.find(name);
    return it == DeviceClasses().byName.end() ? 0 : it->second;
}

// ---- built-in sRGB, filters, library -----------------------------------------

ProfilePtr GetBuiltInSRGB()
{
    {
        // The usual case: once the profile exists, callers share this lock and do not wait for
        // each other.
        std::shared_lock<std::shared_timed_mutex> lock(SRGBLock());
        if (SRGBCache())
            return SRGBCache();
    }
    QuietLittleCms();
    cmsHPROFILE handle = cmsCreate_sRGBProfile();
    if (!handle)
        return ProfilePtr();
    cmsUInt32Number size = 0;
    Blob blob;
    // The first call, without a buffer, gives the size; the second writes into the allocated
    // bytes. If that write fails the blob is emptied, so half-written data is not loaded.
    if (cmsSaveProfileToMem(handle, nullptr, &size) && size > 0) {
        char* bytes = blob.Allocate(size);
        if (!cmsSaveProfileToMem(handle, bytes, &size))
            blob = Blob();
    }
    cmsCloseProfile(handle);
    if (blob.IsEmpty())
        return ProfilePtr();
    ProfilePtr made;
    if (Profile::LoadFromData(blob, made, DefaultLoadOptions()) == kLoadFailed || !made)
        return ProfilePtr();
    // The profile was made without holding the lock, so two threads may both have made one. The
    // cache is tested again here: the first to arrive stores its own, the other's is dropped, and
    // both return the same object.
    std::unique_lock<std::shared_timed_mutex> lock(SRGBLock());
    if (!SRGBCache()) {
        made->SetSource(kBuiltInSRGBSource);
        SRGBCache() = made;
    }
    return SRGBCache();
}

// The order of the tests matters: null is ruled out first, then the colour space, and the tags are
// looked at last because that may reopen the profile.
bool IsUsableRGBProfile(const ProfilePtr& p) { return p && p->GetColorSpace() == cmsSigRgbData && p->IsUsable(); }
bool IsUsableCMYKProfile(const ProfilePtr& p) { return p && p->GetColorSpace() == cmsSigCmykData && p->IsUsable(); }
bool IsUsableGrayProfile(const ProfilePtr& p) { return p && p->GetColorSpace() == cmsSigGrayData && p->IsUsable(); }
// Looks at colour space and class alone, so unlike IsUsableCMYKProfile it accepts an output
// profile without an AToB0 table, and also a CMYK display profile.
bool IsCMYKDeviceProfile(const ProfilePtr& p)
{
    return p && p->GetColorSpace() == cmsSigCmykData &&
           (p->GetDeviceClass() == cmsSigDisplayClass || p->GetDeviceClass() == cmsSigOutputClass);
}

std::vector<fs::path> SystemColorDirectories()
{
    std::vector<fs::path> folders{"/usr/share/color/icc", "/usr/local/share/color/icc"};
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME adds no folder; a relative one would depend on the current
    // directory.
    if (home && *home == '/')
        folders.push_back(fs::path(home) / ".local/share/icc");
    return folders;
}

bool ProfileLibrary::AddSRGB() { return Add(GetBuiltInSRGB()); }

// Returns the sum of what LoadDirectory reports for the folders; those that do not exist are
// passed over without an error.
std::size_t ProfileLibrary::LoadSystemProfiles(std::function<bool(const ProfilePtr&)> test)
{
    std::size_t count = 0;
    for (const fs::path& folder : SystemColorDirectories()) {
        boost::system::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        SourceDirectory request;
        request.directory = folder;
        request.recurse = true;
        request.options[RegisteredString<char>("unload_profile")] = "true";
        request.options[RegisteredString<char>("system_profile")] = "true";
        request.patterns = {"*.icc", "*.icm", "*.ICC", "*.ICM"};
        // An empty `test` sets no filter, so that an empty function is never wrapped and called.
        if (test)
            request.filter = std::make_shared<Profile::Filter>(test);
        count += LoadDirectory(request);
    }
    return count;
}

} // namespace Color
} // namespace Velbrook
