#pragma once
// Helpers of the configuration tests that make ICC profiles with Little CMS.

#include <string>

#include <gtest/gtest.h>
#include <lcms2.h>

namespace VelbrookTest {

// Sets the profile's description tag (what the library shows as its name).
inline void DescribeProfile(cmsHPROFILE h, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// Saves a Little CMS profile to bytes and closes it.
inline std::string SaveProfile(cmsHPROFILE h)
{
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(h, nullptr, &size));
    std::string bytes(size, '\0');
    EXPECT_TRUE(cmsSaveProfileToMem(h, &bytes[0], &size));
    cmsCloseProfile(h);
    return bytes;
}

} // namespace VelbrookTest
