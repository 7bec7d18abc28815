// Fuzz target: ICC profile bytes parsed as a profile object (Little CMS,
// the identifier, the attributes and the usability tests), without the
// process-wide registry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/profile.h"
#include "core/blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Velbrook::Color::Profile;
    unsigned char id[16];
    Profile::ComputeIdentifier(data, size, id);
    Profile profile;
    std::string name;
    try {
        if (profile.LoadData(Velbrook::Blob(size, data, "fuzz.icc"), name, Velbrook::DefaultLoadOptions())) {
            std::string description;
            profile.GetICCDescription(description);
            profile.GetColorSpace();
            profile.GetDeviceClass();
            profile.IsUsable();
            std::int64_t table = 0;
            profile.FindAToB(table);
            profile.HasGrayTRC();
            profile.HasRGBTRCs();
        }
    } catch (const std::exception&) {
        // Refusals are exceptions of the standard kinds.
    }
    return 0;
}
