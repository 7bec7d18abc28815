// The built-in CMYK press profiles: ICC files made by make_press_profile at
// build time and embedded here byte for byte.
#include "core/paths.h"

#include "coated_press.h"
#include "swop_press.h"

#define VELBROOK_EMBED(symbol, file)                                  \
    __asm__(".section .rodata\n"                                      \
            ".balign 16\n"                                            \
            ".global " #symbol "\n"                                   \
            ".hidden " #symbol "\n"                                   \
            #symbol ":\n"                                             \
            ".incbin \"" file "\"\n"                                  \
            ".byte 0\n"                                               \
            ".previous\n")

VELBROOK_EMBED(velbrook_coated_press_profile, VELBROOK_COATED_PROFILE_FILE);
VELBROOK_EMBED(velbrook_swop_press_profile, VELBROOK_SWOP_PROFILE_FILE);

extern "C" {
extern const unsigned char velbrook_coated_press_profile[] __attribute__((visibility("hidden")));
extern const unsigned char velbrook_swop_press_profile[] __attribute__((visibility("hidden")));
}

namespace Velbrook {

// The content hashes tie this file to the generated profiles, so that a
// changed profile is never taken from a stale compilation.
static_assert(VELBROOK_COATED_PROFILE_HASH != 0 && VELBROOK_SWOP_PROFILE_HASH != 0, "profile hashes");

const unsigned char* GetCmykProfileData(std::size_t& size)
{
    size = VELBROOK_COATED_PROFILE_SIZE;
    return velbrook_coated_press_profile;
}

const unsigned char* GetSwopProfileData(std::size_t& size)
{
    size = VELBROOK_SWOP_PROFILE_SIZE;
    return velbrook_swop_press_profile;
}

} // namespace Velbrook
