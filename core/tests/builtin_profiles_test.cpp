/*
 * Checks the two CMYK press profiles that the program hands out as bytes in memory, first by their
 * raw ICC header and then by having Little CMS open them and convert colours. Both tests walk the
 * same table, so a profile added there gets the same checks. LabTransforms opens one profile
 * beside a Lab profile and holds a transform in each direction, which lets the second test go from
 * ink to Lab, back to ink and to Lab again.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <string>

// This file's own names: test files are compiled together in batches.
namespace builtin_profiles_test {

namespace {

// ICC headers store numbers with the high byte first, so the value is built by shifts and does not
// depend on the host's byte order. The bytes 00 02 00 10 give 131072 + 16 = 131088.
std::uint32_t BigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct ProfileCase
{
    const char* name;
    const unsigned char* (*get)(std::size_t&);
    const char* description;
    // Bounds the sum of the four inks, which could reach 400 at most.
    double inkLimit; // percent
};

const ProfileCase kProfiles[] = {
    { "coated", &Velbrook::GetCmykProfileData, "Tintora CMYK Coated Press", 350 },
    { "swop", &Velbrook::GetSwopProfileData, "Tintora CMYK US Web Coated (SWOP)", 300 },
};

class LabTransforms
{
public:
    // If the bytes are no readable profile, both transforms stay null and Ok() tells the caller.
    LabTransforms(const unsigned char* data, std::size_t size)
    {
        m_profile = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
        m_lab = cmsCreateLab4Profile(nullptr);
        if (m_profile) {
            m_toLab = cmsCreateTransform(m_profile, TYPE_CMYK_DBL, m_lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
            m_toCmyk = cmsCreateTransform(m_lab, TYPE_Lab_DBL, m_profile, TYPE_CMYK_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, 0);
        }
    }
    ~LabTransforms()
    {
        if (m_toLab)
            cmsDeleteTransform(m_toLab);
        if (m_toCmyk)
            cmsDeleteTransform(m_toCmyk);
        if (m_profile)
            cmsCloseProfile(m_profile);
        cmsCloseProfile(m_lab);
    }
    // Must be checked before Lab() or Cmyk(), which pass their transform on without a test of
    // their own.
    bool Ok() const { return m_toLab && m_toCmyk; }
    cmsHPROFILE Profile() const { return m_profile; }
    cmsCIELab Lab(double c, double m, double y, double k) const
    {
        double cmyk[4] = { c, m, y, k };
        cmsCIELab lab;
        cmsDoTransform(m_toLab, cmyk, &lab, 1);
        return lab;
    }
    void Cmyk(const cmsCIELab& lab, double cmyk[4]) const { cmsDoTransform(m_toCmyk, &lab, cmyk, 1); }

private:
    cmsHPROFILE m_profile = nullptr;
    cmsHPROFILE m_lab = nullptr;
    cmsHTRANSFORM m_toLab = nullptr;
    cmsHTRANSFORM m_toCmyk = nullptr;
};

} // namespace

TEST(BuiltinProfilesTest, HeadersDescribeCmykOutputProfiles)
{
    for (const ProfileCase& c : kProfiles) {
        std::size_t size = 0;
        const unsigned char* data = c.get(size);
        ASSERT_NE(nullptr, data) << c.name;
        // An ICC header is 128 bytes long; stopping here keeps the reads below, up to offset 39,
        // inside the data.
        ASSERT_GT(size, 128u) << c.name;
        // The header's first field is the size of the whole profile, so an array cut short or
        // padded fails here.
        EXPECT_EQ(size, BigEndian32(data)) << c.name;
        EXPECT_EQ(0, std::memcmp(data + 12, "prtr", 4)) << c.name;
        EXPECT_EQ(0, std::memcmp(data + 16, "CMYK", 4)) << c.name;
        EXPECT_EQ(0, std::memcmp(data + 20, "Lab ", 4)) << c.name;
        EXPECT_EQ(0, std::memcmp(data + 36, "acsp", 4)) << c.name;
        EXPECT_EQ(4, data[8]) << c.name;
    }
    std::size_t a = 0, b = 0;
    EXPECT_NE(Velbrook::GetCmykProfileData(a), Velbrook::GetSwopProfileData(b));
}

TEST(BuiltinProfilesTest, LittleCmsReadsAndConvertsThem)
{
    for (const ProfileCase& c : kProfiles) {
        std::size_t size = 0;
        const unsigned char* data = c.get(size);
        LabTransforms t(data, size);
        ASSERT_TRUE(t.Ok()) << c.name;

        char description[128] = { 0 };
        cmsGetProfileInfoASCII(t.Profile(), cmsInfoDescription, "en", "US", description, sizeof(description));
        EXPECT_STREQ(c.description, description);

        // Paper is the white of relative colorimetry; full black is dark.
        cmsCIELab paper = t.Lab(0, 0, 0, 0);
        EXPECT_NEAR(100.0, paper.L, 0.5) << c.name;
        EXPECT_NEAR(0.0, paper.a, 0.5) << c.name;
        cmsCIELab black = t.Lab(100, 100, 100, 100);
        EXPECT_LT(black.L, 12.0) << c.name;
        cmsCIELab cyan = t.Lab(100, 0, 0, 0);
        EXPECT_LT(cyan.a, -20.0) << c.name;
        EXPECT_LT(cyan.b, -20.0) << c.name;
        cmsCIELab magenta = t.Lab(0, 100, 0, 0);
        EXPECT_GT(magenta.a, 50.0) << c.name;
        cmsCIELab yellow = t.Lab(0, 0, 100, 0);
        EXPECT_GT(yellow.b, 70.0) << c.name;

        // Colours printed by the press come back through the separation.
        const double samples[][4] = {
            { 50, 40, 40, 0 }, { 20, 10, 60, 5 }, { 80, 20, 0, 10 }, { 0, 60, 90, 0 },
            { 30, 30, 30, 30 }, { 10, 80, 20, 0 }, { 60, 0, 60, 20 }, { 5, 5, 5, 0 },
        };
        for (const auto& s : samples) {
            cmsCIELab lab = t.Lab(s[0], s[1], s[2], s[3]);
            double cmyk[4];
            t.Cmyk(lab, cmyk);
            // The round trip is compared in Lab and not in ink, because different ink mixes can
            // print the same colour.
            cmsCIELab back = t.Lab(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
            EXPECT_LT(cmsDeltaE(&lab, &back), 3.0) << c.name << " " << s[0] << "/" << s[1] << "/" << s[2] << "/" << s[3];
        }

        // The darkest colour keeps within the total ink limit.
        cmsCIELab darkest = { 0, 0, 0 };
        double cmyk[4];
        t.Cmyk(darkest, cmyk);
        // The one point of slack allows for rounding: the coated profile may reach 351 percent in
        // total.
        EXPECT_LE(cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3], c.inkLimit + 1.0) << c.name;
        EXPECT_GT(cmyk[3], 90.0) << c.name;
    }
}

} // namespace builtin_profiles_test
