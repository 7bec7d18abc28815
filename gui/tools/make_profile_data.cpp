// Makes the program's built-in ICC profiles and linearisation curves (the
// data folder's "profiles" subfolder, data/README.md):
//
//   make_profile_data <press profile.icc> <output folder>
//
// Every profile is the project's own CMYK press profile (core's generated
// coated press profile) carrying the description the program looks for;
// every curve is a gentle ink-limiting curve with the name the program looks
// for. They are stand-ins made by the build, not measured printer data.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ProfileRow {
    const char* file;
    const char* description;
};

const ProfileRow kProfiles[] = {
    {"Lumafil.icc", "QuorvanK8WhiteShirt VRT2-G7"},
    {"underbase.icc", "Fogra27L CMYK Coated Press"},
    {"LumafilPlus.icc", "Quorvan KT LumafilPlus v2"},
    {"HalvernTypeK5LightShirt-180809.icc", "Halvern Type K5 Light shirt"},
    {"HalvernTypeK5DarkShirt-180820.icc", "Halvern Type K5 Dark shirt"},
    {"Halvern K5 light shirt v2.icm", "Halvern K5 shirt V2"},
    {"Halvern Zu 7400 Super Fine.icm", "Halvern Zu 7400 Super Fine"},
};

struct CurveRow {
    const char* file;
    const char* name;
    bool white;
    double limit; // the largest output value, 0..1
};

const CurveRow kCurves[] = {
    {"Lumafil.lin", "Color", false, 0.92},
    {"underbase.lin", "White", true, 0.85},
    {"LumafilPlus.lin", "LumafilPlus", false, 0.9},
    {"Halvern K5 light shirt v2.lin", "Halvern K5 Light Shirt V2", false, 0.88},
    {"Halvern Zu 7400 K5 Light shirt_v3.0.lin", "Halvern Zu 7400 K5 Light Shirt V3", false, 0.9},
    {"Halvern Zu 7400 K5 Dark shirt_v3.0.lin", "Halvern Zu 7400 K5 Dark Shirt V3", false, 0.86},
    {"Halvern Zu 7400 K5 White_R.lin", "Halvern Zu 7400 K5 White", true, 0.8},
    {"Halvern Zu 7400 Super Fine.lin", "Halvern Zu 7400 Super Fine", false, 0.94},
    {"Halvern Zu 7400 K5 Super Fine Light shirt_v2.0.lin", "Halvern Zu 7400 K5 Super Fine Light Shirt V2", false,
     0.9},
    {"Halvern Zu 7400 K5 Super Fine Dark shirt_v2.0.lin", "Halvern Zu 7400 K5 Super Fine Dark Shirt V2", false,
     0.87},
};

bool WriteProfile(const char* source, const std::string& path, const char* description)
{
    cmsHPROFILE profile = cmsOpenProfileFromFile(source, "r");
    if (!profile)
        return false;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    const bool ok = cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu) &&
                    cmsSaveProfileToFile(profile, path.c_str());
    cmsMLUfree(mlu);
    cmsCloseProfile(profile);
    return ok;
}

std::string Array(char letter, double limit)
{
    std::string out = "/";
    out += letter;
    out += "transarray [";
    for (int i = 0; i < 256; ++i) {
        // A slight dot-gain compensation (gamma 1.1) up to the ink limit.
        const int v = int(std::lround(255.0 * limit * std::pow(i / 255.0, 1.1)));
        out += (i ? " " : "") + std::to_string(v);
    }
    out += "] def\n";
    return out;
}

bool WriteCurve(const std::string& path, const CurveRow& row)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string text = "%% Velbrook Color Transfer Linearization file\n%% Version 2\n%% Name ";
    text += row.name;
    text += "\n";
    if (row.white) {
        text += "%% Color White\n" + Array('W', row.limit);
    } else {
        text += "%% Color Cyan\n" + Array('C', row.limit);
        text += "%% Color Magenta\n" + Array('M', row.limit);
        text += "%% Color Yellow\n" + Array('Y', row.limit);
        text += "%% Color Black\n" + Array('V', row.limit);
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <press profile.icc> <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    for (const ProfileRow& row : kProfiles)
        if (!WriteProfile(argv[1], folder + "/" + row.file, row.description)) {
            std::fprintf(stderr, "make_profile_data: cannot write %s\n", row.file);
            return 1;
        }
    for (const CurveRow& row : kCurves)
        if (!WriteCurve(folder + "/" + row.file, row)) {
            std::fprintf(stderr, "make_profile_data: cannot write %s\n", row.file);
            return 1;
        }
    return 0;
}
