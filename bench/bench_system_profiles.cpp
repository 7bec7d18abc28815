// "Import system profiles" of the colour settings' "Profiles" page: 500
// distinct generated profiles (CMYK output and RGB display, 250 each) in a
// scratch "~/.local/share/icc", loaded with the system's own colour folders
// through the page's presenter (ProfilePagePresenter::OnImportSystem: the
// folders globbed, every file read, parsed with Little CMS and registered,
// the filter, the library) and listed as the page's rows, against reading
// the same files and opening each with Little CMS (cmsOpenProfileFromMem,
// its description read). Both sides run in forked children and time their
// work alone; peaks are each side's own.
#include "bench_args.h"
#include "bench_pairs.h"
#include "config/profile.h"
#include "gui/configdialogs/profile_page_presenter.h"

#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace {

// Times an import of colour profiles through the page's presenter against opening the same files
// directly with Little CMS. main writes the generated profiles into a scratch home folder and
// points HOME at it before any folder is searched, so that the forked children inherit the
// setting. Either side counts what it got and reports a time only when the count reaches the
// number generated. The scratch folder is removed once both sides are done.
const char kUsage[] =
    "usage: bench_system_profiles [pairs]\n"
    "\"Import system profiles\" of the colour settings with 500 generated profiles\n"
    "(CMYK output, RGB display) in a scratch ~/.local/share/icc, then the page's\n"
    "rows, against reading the same files (the system folders' too) and opening\n"
    "each with Little CMS (cmsOpenProfileFromMem, description read).\n"
    "  pairs  alternating pairs of child runs (default 5, at least 1)\n";

constexpr int kProfiles = 500;

namespace fs = boost::filesystem;
using namespace Velbrook;

// Replaces the description that a built-in sRGB profile already has. cmsWriteTag stores a copy, so
// the text object can be freed here.
void Describe(cmsHPROFILE h, const std::string& text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

// A small CMYK output profile: 2-point tables both ways.
cmsHPROFILE SmallCmykOutput(int seed)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    // Two grid points per channel give 2^4 = 16 nodes of 3 Lab values one way and 2^3 = 8 nodes of
    // 4 inks the other.
    std::vector<cmsUInt16Number> toLab(16 * 3), toCmyk(8 * 4);
    // The seed shifts the values so that the press profiles differ in their tables. The mask wraps
    // them into 16 bits: i = 16 with seed 0 gives 65584 & 0xffff = 48.
    for (std::size_t i = 0; i < toLab.size(); ++i)
        toLab[i] = cmsUInt16Number((i * 4099 + std::size_t(seed) * 13) & 0xffff);
    for (std::size_t i = 0; i < toCmyk.size(); ++i)
        toCmyk[i] = cmsUInt16Number((i * 2053 + std::size_t(seed) * 7) & 0xffff);
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    // The pipeline owns the stage once it is inserted, and the tag gets its own copy, so freeing
    // the pipeline afterwards releases the stage too.
    cmsPipelineInsertStage(a2b, cmsAT_BEGIN, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, toLab.data()));
    cmsWriteTag(h, cmsSigAToB0Tag, a2b);
    cmsPipelineFree(a2b);
    cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
    cmsPipelineInsertStage(b2a, cmsAT_BEGIN, cmsStageAllocCLut16bit(nullptr, 2, 3, 4, toCmyk.data()));
    cmsWriteTag(h, cmsSigBToA0Tag, b2a);
    cmsPipelineFree(b2a);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return h;
}

// Takes over the handle: it is closed whether or not the save worked, and the caller must not use
// it again.
bool Save(cmsHPROFILE h, const fs::path& file)
{
    const bool saved = cmsSaveProfileToFile(h, file.c_str());
    cmsCloseProfile(h);
    return saved;
}

// The page's grid, as records.
class RowsView : public LibraryPageView {
public:
    std::vector<LibraryPageRow> rows;
    void ShowRows(const std::vector<LibraryPageRow>& r) override { rows = r; }
    void DeleteRow(int) override {}
    std::vector<int> GetSelectedRows() const override { return {}; }
    // Questions are answered at once with false, so a timed run does not wait for a user.
    bool ChooseFile(std::string&) override { return false; }
    bool AskRetry(const std::string&, const std::string&) override { return false; }
    void ShowMessage(const std::string&, const std::string&) override {}
};

// Every profile file of the system folders, as the folder load globs them.
std::vector<fs::path> ProfileFiles()
{
    std::vector<fs::path> files;
    for (const fs::path& folder : Color::SystemColorDirectories()) {
        boost::system::error_code ec;
        // With the error code, a folder that does not exist is skipped instead of throwing.
        if (!fs::is_directory(folder, ec))
            continue;
        // An error while walking ends this folder only; the files found so far are kept.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            // Only these four spellings count, and a directory with such a name is left out.
            if ((ext == ".icc" || ext == ".icm" || ext == ".ICC" || ext == ".ICM") &&
                fs::is_regular_file(it->path(), ec))
                files.push_back(it->path());
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path home = fs::temp_directory_path() / ("bench_system_profiles." + std::to_string(::getpid()));
    const fs::path folder = home / ".local/share/icc";
    fs::create_directories(folder);
    for (int i = 0; i < kProfiles; ++i) {
        cmsHPROFILE h = i % 2 == 0 ? SmallCmykOutput(i) : cmsCreate_sRGBProfile();
        // The sRGB profiles are otherwise alike; the number in the description makes each one
        // distinct.
        Describe(h, (i % 2 == 0 ? "Bench press " : "Bench display ") + std::to_string(i));
        if (!Save(h, folder / ((i % 2 == 0 ? "press " : "display ") + std::to_string(i) + ".icc"))) {
            std::printf("profile %d could not be written\n", i);
            return 1;
        }
    }
    ::setenv("HOME", home.c_str(), 1);
    const std::vector<fs::path> files = ProfileFiles();
    std::uintmax_t bytes = 0;
    for (const fs::path& file : files)
        bytes += fs::file_size(file);
    std::printf("%zu profile files (%d generated), %.1f MiB\n", files.size(), kProfiles, double(bytes) / (1 << 20));

    const bool ok = BenchPairs::Run(
        "Import system profiles + rows", "read + cmsOpenProfileFromMem", pairs,
        [&] {
            return BenchPairs::InChild([&] {
                Color::ProfileLibrary library;
                RowsView view;
                ProfilePagePresenter page(view);
                page.SetLibrary(&library);
                // Library, view and presenter are set up before the clock starts, and the rows are
                // counted after it has stopped.
                const auto start = BenchPairs::Now();
                page.OnImportSystem();
                const double seconds = BenchPairs::Since(start);
                // Every generated profile is listed.
                return view.rows.size() >= std::size_t(kProfiles) &&
                       BenchPairs::Tell({seconds, double(view.rows.size())});
            });
        },
        [&] {
            return BenchPairs::InChild([&] {
                const auto start = BenchPairs::Now();
                std::size_t described = 0;
                // The search is repeated inside the timed part because the import has to search
                // the folders too.
                for (const fs::path& file : ProfileFiles()) {
                    std::ifstream in(file.string(), std::ios::binary);
                    std::ostringstream data;
                    data << in.rdbuf();
                    const std::string bytes = data.str();
                    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
                    // The system folders may hold files Little CMS cannot open; these are passed
                    // over and not counted.
                    if (!h)
                        continue;
                    char text[256] = {0};
                    if (cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text) > 0)
                        ++described;
                    cmsCloseProfile(h);
                }
                return described >= std::size_t(kProfiles) && BenchPairs::Tell({BenchPairs::Since(start)});
            });
        });
    fs::remove_all(home);
    return ok ? 0 : 1;
}
