#pragma once
// ICC profiles as configuration objects, over Little CMS 2.
//
// A profile keeps the bytes of its file, an open Little CMS handle, its
// description, data colour space ("colorspace") and device class ("class")
// as attributes, and its ICC profile identifier: the MD5 digest of the
// profile bytes with the header's flags (bytes 44-47), rendering intent
// (64-67) and profile identifier (84-99) taken as zero. Two files with the
// same identifier are one profile in the registry.
//
// The system colour folders are /usr/share/color/icc, /usr/local/share/color/icc
// and ~/.local/share/icc, each searched with its sub-folders.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/indexed_class.h"
#include "config/indexed_class_library.h"

namespace Velbrook {
namespace Color {

class Profile : public IndexedClass<Profile> {
public:
    Profile() = default;
    Profile(const Profile& other) = default;

    bool IsValid() const override;
    void AddDefaultPatterns(SourceDirectory& directory) const override;
    bool GetContentKey(unsigned char key[16]) const override;
    bool ParseData(std::string& name, const LoadOptions& options) override;
    bool FindBuiltIn(const std::string& path, IndexedClassPtr& out) const override;

    // Signatures of the "colorspace" and "class" attributes; 0 when absent
    // or unknown.
    std::uint32_t GetColorSpace() const;
    std::uint32_t GetDeviceClass() const;
    bool GetICCDescription(std::string& out) const;
    bool HasIdentifier() const { return m_bHasIdentifier; }
    const unsigned char* GetIdentifier() const { return m_identifier; }

    // False when never loaded; true when the handle is open; otherwise the
    // stored bytes are parsed again.
    bool EnsureOpen();
    // Tag tests; they throw std::runtime_error("Failed to reload profile")
    // when the handle cannot be opened again.
    bool HasGrayTRC();
    bool HasRGBTRCs();
    // The first of 'A2B0', 'A2B1', 'A2B2' present (out: its signature, or
    // -1 and false when none is).
    bool FindAToB(std::int64_t& table);
    // Whether the profile has what its class needs for a transform.
    bool IsUsable();

    // The Little CMS handle (cmsHPROFILE), null when not open. Used by one
    // thread at a time.
    void* GetHandle() const;

    // The ICC identifier of profile bytes (false for fewer than 128 bytes).
    static bool ComputeIdentifier(const void* data, std::size_t size, unsigned char out[16]);

    // Name tables of colour space and device class signatures.
    static bool ColorSpaceName(std::uint32_t signature, std::string& name);
    static std::uint32_t ColorSpaceSignature(const std::string& name);
    static bool DeviceClassName(std::uint32_t signature, std::string& name);
    static std::uint32_t DeviceClassSignature(const std::string& name);

    // Archive form (class version 0): "Name" and "Values"; the profile data
    // is found again through "_source".
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        SerializeFields(ar);
    }

private:
    bool HasTag(std::uint32_t signature);

    bool m_bHasIdentifier = false;
    unsigned char m_identifier[16] = {0};
};

typedef std::shared_ptr<Profile> ProfilePtr;

// The built-in sRGB profile of Little CMS, registered once with the source
// "LCMS sRGB" (null only when it cannot be made).
ProfilePtr GetBuiltInSRGB();
extern const char* const kBuiltInSRGBSource; // "LCMS sRGB"

// Filters of the profile choices.
bool IsUsableRGBProfile(const ProfilePtr& profile);
bool IsUsableCMYKProfile(const ProfilePtr& profile);
bool IsUsableGrayProfile(const ProfilePtr& profile);
bool IsCMYKDeviceProfile(const ProfilePtr& profile);

// The system colour folders, in search order.
std::vector<boost::filesystem::path> SystemColorDirectories();

// The application's library of profiles (library file "Profiles").
class ProfileLibrary : public IndexedClassLibrary<Profile> {
public:
    bool AddSRGB();
    // Loads the system colour folders ("*.icc", "*.icm", also in capitals)
    // into the library; the count of profiles newly added. With `test`, only
    // new profiles it accepts are added.
    std::size_t LoadSystemProfiles(std::function<bool(const ProfilePtr&)> test = {});
};

} // namespace Color
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::Color::Profile, 0)
BOOST_CLASS_TRACKING(Velbrook::Color::Profile, boost::serialization::track_never)
