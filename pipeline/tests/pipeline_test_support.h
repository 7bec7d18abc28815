#pragma once
// Helpers of the pipeline tests: a scratch folder, a job whose log can be
// read, images made at test time, ICC profiles and ".lin" curves in files.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>

#include "core/paths.h"
#include "image/formats.h"
#include "image/image.h"
#include "jobs/log_record.h"
#include "printjob/print_job.h"

namespace PipelineTest {

namespace fs = boost::filesystem;
using namespace Velbrook;

inline void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path.string(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "_Format" texts of a job's log with their levels, in order.
struct Line {
    int level;
    std::string text;
};
inline std::vector<Line> Lines(Queue::Job& job)
{
    std::vector<Line> out;
    if (const auto log = job.GetLog())
        for (const auto& r : *log) {
            const char* f = r->GetString(RegisteredStringA("_Format"));
            int64_t level = -1;
            if (const LogInfo::Item* item = r->FindItem(LogInfo::Map::Key("_Level")))
                if (const int64_t* v = item->GetIf<int64_t>())
                    level = *v;
            const char* m = r->GetString(RegisteredStringA("_Message"));
            if (f && *f)
                out.push_back({int(level), f});
            else if (m && *m)
                out.push_back({int(level), std::string("(message) ") + m});
        }
    return out;
}
inline bool HasLine(Queue::Job& job, int level, const std::string& text)
{
    for (const auto& l : Lines(job))
        if (l.level == level && l.text == text)
            return true;
    return false;
}
// Whether a record of the job's log holds `value` under `key`.
inline bool HasField(Queue::Job& job, const char* key, const std::string& value)
{
    if (const auto log = job.GetLog())
        for (const auto& r : *log) {
            const char* text = r->GetString(RegisteredStringA(key));
            if (text && text == value)
                return true;
        }
    return false;
}
inline std::string AllLines(Queue::Job& job)
{
    std::string all;
    for (const auto& l : Lines(job))
        all += std::to_string(l.level) + " " + l.text + "\n";
    return all;
}

// Profiles: the built-in press profiles (CMYK output), Little CMS's sRGB and
// a grey one.
inline std::string CmykProfileBytes()
{
    std::size_t size = 0;
    const unsigned char* data = GetCmykProfileData(size);
    return std::string(reinterpret_cast<const char*>(data), size);
}
inline std::string SwopProfileBytes()
{
    std::size_t size = 0;
    const unsigned char* data = GetSwopProfileData(size);
    return std::string(reinterpret_cast<const char*>(data), size);
}
// The bytes of a Little CMS profile, which this closes.
inline std::string SavedProfileBytes(cmsHPROFILE h)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(h, &bytes[0], &size);
    cmsCloseProfile(h);
    return bytes;
}
inline std::string SrgbProfileBytes()
{
    return SavedProfileBytes(cmsCreate_sRGBProfile());
}
// A grey profile: D50 white, gamma 2.2.
inline std::string GrayProfileBytes()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const std::string bytes = SavedProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// A ".lin" curve file with a mild curve for C, M, Y, K and white.
inline std::string CurveText()
{
    std::string out = "%% Velbrook Color Transfer file\n%% Version 1.0\n";
    for (const char* name : {"C", "M", "Y", "V", "W"}) {
        out += std::string("/") + name + "transarray [";
        for (int i = 0; i < 256; ++i)
            out += (i ? " " : "") + std::to_string(i * 200 / 255);
        out += "] def\n";
    }
    return out;
}

class ScratchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        Image::RegisterImageFormats();
        dir = fs::temp_directory_path() / fs::unique_path("pipeline-%%%%%%%%");
        fs::create_directories(dir / "print jobs");
        SetPrintJobsDirectory(dir / "print jobs");
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path File(const std::string& name, const std::string& bytes)
    {
        const fs::path p = dir / name;
        WriteBytes(p, bytes);
        return p;
    }
    fs::path dir;
};

} // namespace PipelineTest
