// Copies of chosen curve files into the library folder: the order of the
// names tried, files already inside the folder, names from the curve's
// name kept inside the folder, and a copy that cannot be written.

#include <algorithm>
#include <csignal>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <wx/log.h>

#include "config/curve.h"
#include "config/import_object.h"
#include "config_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace library_copy_test {

using namespace Velbrook;
using namespace VelbrookTest;

std::string CurveText(const std::string& name, int limit)
{
    std::ostringstream out;
    out << "%% Velbrook Color Transfer file\n%% Version 1.0\n%% Name " << name << "\n/Ctransarray [";
    for (int i = 0; i < 256; ++i)
        out << (i ? " " : "") << (i * limit / 255);
    out << "] def\n";
    return out.str();
}

// A curve loaded from a file written here (a new one each time: the limit
// makes the bytes differ).
CurveInfoPtr LoadCurve(const fs::path& file, const std::string& name, int limit)
{
    WriteText(file, CurveText(name, limit));
    CurveInfoPtr curve;
    EXPECT_EQ(kLoadedNew, CurveInfo::LoadFile(file, curve)) << file;
    return curve;
}

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LogRecorder : public wxLog {
public:
    std::vector<std::string> messages;
    LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogRecorder() override { wxLog::SetActiveTarget(m_previous); }

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { messages.push_back(msg.utf8_string()); }

private:
    wxLog* m_previous;
};

TEST(CopyIntoLibraryFolder, OwnNameThenTheCurvesNameThenNumbered)
{
    IndexedClassBase::ForgetAllInstances(CurveInfo::TypeKey());
    ScratchFolder user, outside;
    const fs::path library = user / "data/Profiles";
    struct Case {
        std::string folder, file, curveName, expected;
    };
    // Each row is a new curve file; the files before it stay in the folder.
    const Case cases[] = {
        {"a", "shirt.lin", "Light shirt", "shirt.lin"},
        {"b", "shirt.lin", "Dark shirt", "Dark shirt.lin"},
        {"c", "shirt.lin", "Dark shirt.lin", "Dark shirt (1).lin"},
        // Named after the whole file name: the file's name without extension.
        {"e", "White.lin", "White.lin", "White.lin"},
        {"f", "White.lin", "White", "White (1).lin"},
        // A name from the file may not leave the folder.
        {"g", "x.lin", "G curve", "x.lin"},
        {"h", "x.lin", "../../escape", "escape.lin"},
        {"i", "x.lin", "/etc/passwd", "etc passwd.lin"},
        {"j", "x.lin", "..", "x (1).lin"},
    };
    int limit = 200;
    for (const Case& c : cases) {
        const fs::path file = outside / c.folder / c.file;
        CurveInfoPtr curve = LoadCurve(file, c.curveName, limit++);
        ASSERT_TRUE(curve);
        // The file's name may already be taken by an earlier curve.
        curve->SetName(c.curveName);
        ASSERT_EQ(c.curveName, curve->GetName());
        EXPECT_EQ(LibraryCopy::kCopied, CopyIntoLibraryFolder(curve, file, "Profiles", user.Path())) << c.folder;
        EXPECT_EQ((library / c.expected).string(), curve->GetSource()) << c.folder;
        EXPECT_EQ(ReadText(file), ReadText(library / c.expected)) << c.folder;
    }
    // Nothing replaced, nothing outside the library folder.
    EXPECT_EQ(std::size(cases), FilesIn(library).size());
    EXPECT_EQ(std::vector<std::string>({"Profiles"}), FilesIn(user / "data"));
}

TEST(CopyIntoLibraryFolder, AFileOfTheFolderItselfIsNotCopied)
{
    IndexedClassBase::ForgetAllInstances(CurveInfo::TypeKey());
    ScratchFolder user;
    const fs::path library = user / "data/Profiles";
    const fs::path inside = library / "inside.lin";
    CurveInfoPtr curve = LoadCurve(inside, "Inside", 180);
    ASSERT_TRUE(curve);
    EXPECT_EQ(LibraryCopy::kInside, CopyIntoLibraryFolder(curve, inside, "Profiles", user.Path()));
    EXPECT_EQ(inside.string(), curve->GetSource());
    EXPECT_EQ(std::vector<std::string>({"inside.lin"}), FilesIn(library));

    // The same file reached through "..": still inside.
    const fs::path roundabout = library / ".." / "Profiles" / "inside.lin";
    EXPECT_EQ(LibraryCopy::kInside, CopyIntoLibraryFolder(curve, roundabout, "Profiles", user.Path()));

    // A folder whose name only begins with the library folder's is another
    // folder: its file is copied.
    const fs::path beside = user / "data/Profiles2/beside.lin";
    CurveInfoPtr other = LoadCurve(beside, "Beside", 170);
    ASSERT_TRUE(other);
    EXPECT_EQ(LibraryCopy::kCopied, CopyIntoLibraryFolder(other, beside, "Profiles", user.Path()));
    EXPECT_EQ((library / "beside.lin").string(), other->GetSource());

    // A sub-folder of the library folder is not loaded at start: copied.
    const fs::path sub = library / "sub/deeper.lin";
    CurveInfoPtr deeper = LoadCurve(sub, "Deeper", 160);
    ASSERT_TRUE(deeper);
    EXPECT_EQ(LibraryCopy::kCopied, CopyIntoLibraryFolder(deeper, sub, "Profiles", user.Path()));
    EXPECT_EQ((library / "deeper.lin").string(), deeper->GetSource());
}

TEST(CopyIntoLibraryFolder, AFailedWriteEndsTheAttemptsAndKeepsTheSource)
{
    IndexedClassBase::ForgetAllInstances(CurveInfo::TypeKey());
    ScratchFolder user, outside;
    const fs::path library = user / "data/Profiles";
    const fs::path file = outside / "big.lin";
    CurveInfoPtr curve = LoadCurve(file, "Big", 150);
    ASSERT_TRUE(curve);
    const std::string source = curve->GetSource();
    LogRecorder log;
    LibraryCopy result = LibraryCopy::kCopied;
    {
        // Writes of files beyond 16 bytes fail (EFBIG) while this holds:
        // every name is free, so only an end to the attempts stops them.
        fs::create_directories(library);
        rlimit previous{};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 16;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        result = CopyIntoLibraryFolder(curve, file, "Profiles", user.Path());
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(LibraryCopy::kFailed, result);
    EXPECT_EQ(source, curve->GetSource());
    EXPECT_TRUE(FilesIn(library).empty()) << "the partial copy is removed";
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_NE(std::string::npos, log.messages[0].find("Error writing file for " + source)) << log.messages[0];

    // An unreadable choice (a folder) fails the same way.
    log.messages.clear();
    EXPECT_EQ(LibraryCopy::kFailed, CopyIntoLibraryFolder(curve, outside.Path(), "Profiles", user.Path()));
    EXPECT_EQ(source, curve->GetSource());
    EXPECT_EQ(1u, log.messages.size());
}

} // namespace library_copy_test
