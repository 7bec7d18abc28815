/*
 * Exercises file searching, path clean-up and the lookup of the program's data folder against real
 * files. The search tests share a fixture that gives each test its own temporary tree: they create
 * files in it, run a pattern through one helper and compare the resulting names, including their
 * order. The remaining tests cover purely textual normalising, the pass-through of path strings
 * with its assertion on empty input, the environment override of the data folder, and whether a
 * file really lies in a folder once links are followed.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <wx/debug.h>
#include <wx/string.h>

#include "platform/process.h"

// This file's own names: test files are compiled together in batches.
namespace paths_test {

namespace fs = boost::filesystem;
using Velbrook::Glob;
using Velbrook::NormalizePath;

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees the files of another. File
// and Folder take paths relative to the root and fill the tree; Run searches it.
class TempTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each percent sign is replaced by a random hex digit, which keeps parallel runs apart.
        root = fs::temp_directory_path() / fs::unique_path("glob-%%%%-%%%%-%%%%");
        fs::create_directories(root);
    }
    void TearDown() override
    {
        // The error_code form does not throw when removal fails, so a leftover file cannot turn a
        // passing test into a failing one.
        boost::system::error_code ec;
        fs::remove_all(root, ec);
    }
    void File(const std::string& relative)
    {
        fs::path p = root / relative;
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a search starts.
        std::ofstream(p.string()) << "x";
    }
    void Folder(const std::string& relative) { fs::create_directories(root / relative); }

    // Starts from an empty result list and keeps Glob's order, so comparisons check sorting as
    // well as content. The optional count receives Glob's own return value, which can then be
    // compared with the list.
    std::vector<std::string> Run(const std::string& pattern, bool recursive = false, std::size_t* count = nullptr)
    {
        std::vector<fs::path> results;
        std::size_t n = Glob(pattern, root, results, recursive);
        if (count)
            *count = n;
        return Texts(results);
    }
    static std::vector<std::string> Texts(const std::vector<fs::path>& paths)
    {
        std::vector<std::string> texts;
        for (const fs::path& p : paths)
            texts.push_back(p.string());
        return texts;
    }

    fs::path root;
};

typedef std::vector<std::string> Names;

} // namespace

TEST_F(TempTree, GlobMatchesWholeNamesCaseSensitively)
{
    // A folder counts as a match just like a file. The second name fails on letter case, the third
    // because the pattern must cover the name to its end.
    Folder("a.dat");
    File("b.DAT");
    File("c.dat.bak");
    EXPECT_EQ(Names({ "a.dat" }), Run("*.dat"));
}

TEST_F(TempTree, GlobWildcardTable)
{
    File("a.txt");
    File("ab.txt");
    File("axb");
    File("a.b");
    File("f1.txt");
    File("f(1).txt");
    File("file(1).txt");
    struct Case { const char* pattern; Names expected; };
    // A dot in a pattern stands only for itself: a*.b finds a.b but not axb, while a?b finds both.
    // In a pattern with wildcards, parentheses do not match themselves, so f*(1).txt finds f1.txt
    // and neither f(1).txt nor file(1).txt. The full listing is in byte order, which puts the
    // parenthesis before the digit.
    const Case cases[] = {
        { "?.txt", { "a.txt" } },
        { "*", { "a.b", "a.txt", "ab.txt", "axb", "f(1).txt", "f1.txt", "file(1).txt" } },
        { "a*.b", { "a.b" } },
        { "f*(1).txt", { "f1.txt" } },
        { "*.TXT", {} },
        { "a?b", { "a.b", "axb" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Run(c.pattern)) << c.pattern;
}

TEST_F(TempTree, GlobWithoutWildcardIsAPathLookup)
{
    File("file(1).txt");
    std::size_t count = 0;
    // Without a wildcard the name is taken literally, parentheses included. The result carries the
    // base folder in front, unlike wildcard matches, which are given relative to the base.
    Names found = Run("file(1).txt", false, &count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(Names({ (root / "file(1).txt").string() }), found);

    EXPECT_EQ(Names(), Run("missing.txt", false, &count));
    EXPECT_EQ(0u, count);

    // A rooted path is taken as it is.
    std::vector<fs::path> results;
    EXPECT_EQ(1u, Glob(root / "file(1).txt", "/", results));
    EXPECT_EQ(root / "file(1).txt", results[0]);
}

TEST_F(TempTree, GlobMissingBaseGivesNothing)
{
    std::vector<fs::path> results;
    // A base folder that does not exist is an empty result, with or without a wildcard, and not an
    // error. A base that exists but is a plain file throws instead, as a later test shows.
    EXPECT_EQ(0u, Glob("*.txt", root / "nowhere", results));
    EXPECT_EQ(0u, Glob("a.txt", root / "nowhere", results));
    EXPECT_TRUE(results.empty());
}

TEST_F(TempTree, GlobRecursiveIsDepthFirst)
{
    File("a.lin");
    File("sub/b.lin");
    File("sub/deeper/c.lin");
    File("sub/skip.txt");
    Folder("x.lin");
    File("x.lin/d.lin");
    File("z.lin");
    // Entries are taken in name order and a folder's contents follow at the folder's own place, so
    // sub/ comes between a.lin and x.lin. A folder that matches is listed first and then still
    // searched: x.lin precedes x.lin/d.lin.
    EXPECT_EQ(Names({ "a.lin", "sub/b.lin", "sub/deeper/c.lin", "x.lin", "x.lin/d.lin", "z.lin" }),
              Run("*.lin", true));
    EXPECT_EQ(Names({ "a.lin", "x.lin", "z.lin" }), Run("*.lin", false));
}

TEST_F(TempTree, GlobListsEachPathOnceAcrossCalls)
{
    File("a.icc");
    File("b.icm");
    File("c.icc");
    std::vector<fs::path> results;
    // Results add up over calls, and the return value counts only new entries. The second pattern
    // matches all three files, but two are already listed, so it returns 1 and b.icm goes to the
    // end rather than into sorted position.
    EXPECT_EQ(2u, Glob("*.icc", root, results));
    EXPECT_EQ(1u, Glob("*.*", root, results));
    EXPECT_EQ(Names({ "a.icc", "c.icc", "b.icm" }), Texts(results));
}

TEST_F(TempTree, GlobOfSeveralComponents)
{
    File("sub/one.txt");
    File("sub/two.dat");
    File("other/three.txt");
    EXPECT_EQ(Names({ "sub/one.txt" }), Run("sub/*.txt"));
    // Wildcards also work in folder components; the matches are ordered by folder first, so other/
    // precedes sub/.
    EXPECT_EQ(Names({ "other/three.txt", "sub/one.txt" }), Run("*/*.txt"));

    // A rooted pattern gives absolute paths.
    std::vector<fs::path> results;
    EXPECT_EQ(1u, Glob((root / "sub" / "*.txt"), "/", results));
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(root / "sub" / "one.txt", results[0]);
}

TEST_F(TempTree, GlobSurvivesLinkLoops)
{
    File("sub/a.txt");
    // The link target is relative to sub, so up leads back to the root. A search that followed it
    // would find sub/up/sub/a.txt and go round again; the file must be listed just once.
    fs::create_directory_symlink("..", root / "sub" / "up");
    Names found = Run("*.txt", true);
    EXPECT_EQ(Names({ "sub/a.txt" }), found);
}

TEST_F(TempTree, GlobInAFileThrows)
{
    File("plain");
    std::vector<fs::path> results;
    EXPECT_THROW(Glob("*.txt", root / "plain", results), fs::filesystem_error);
}

TEST(NormalizePathTest, Table)
{
    struct Case { const char* in; const char* out; };
    // Dot components vanish and a name cancels the ".." after it: in a/../../b the first ".."
    // removes a, the second has nothing left to remove and stays, giving ../b. At the root a
    // surplus ".." is dropped instead. A relative path that cancels out completely becomes ".",
    // while an empty one stays empty. Doubled slashes inside a path are kept, a trailing one is
    // not.
    const Case cases[] = {
        { "/a/b/../c/./d", "/a/c/d" },
        { "/a/b/", "/a/b" },
        { "/a/b", "/a/b" },
        { "/a//b", "/a//b" },
        { "a/b/../../c", "c" },
        { "a/b/../..", "." },
        { "../a/./b", "../a/b" },
        { "../../a", "../../a" },
        { "a/../../b", "../b" },
        { "/..", "/" },
        { "/../a", "/a" },
        { ".", "." },
        { "./a", "a" },
        { "", "" },
    };
    for (const Case& c : cases) {
        // The output starts with unrelated content to show that it is replaced, even when the
        // result is empty.
        fs::path out("junk");
        NormalizePath(c.in, out);
        EXPECT_EQ(c.out, out.string()) << c.in;
        EXPECT_EQ(c.out, NormalizePath(fs::path(c.in)).string()) << c.in;
    }
}

namespace {
// The wx assert handler is a plain function pointer without user data, so the count and the last
// condition text are kept in globals.
int g_asserts = 0;
std::string g_assertCondition;
void CountAssert(const wxString&, int, const wxString&, const wxString& cond, const wxString&)
{
    ++g_asserts;
    g_assertCondition = cond.ToStdString();
}
} // namespace

TEST(GetCPathnameTest, IsTheIdentity)
{
    EXPECT_EQ(L"/no/such/file.txt", Velbrook::GetCPathname(L"/no/such/file.txt"));
    // The accented letter is one wide character here and two UTF-8 bytes in the narrow case; both
    // must come back without any conversion.
    EXPECT_EQ(std::wstring(L"/tmp/\u00e9t\u00e9.pdf"), Velbrook::GetCPathname(std::wstring(L"/tmp/\u00e9t\u00e9.pdf")));
    EXPECT_EQ("/tmp/\xc3\xa9t\xc3\xa9.pdf", Velbrook::GetCPathname(std::string("/tmp/\xc3\xa9t\xc3\xa9.pdf")));
}

TEST(GetCPathnameTest, EmptyPathAsserts)
{
    // With this handler installed a failing assertion is merely counted and execution continues,
    // so the returned empty strings can be checked too. The previous handler is put back before
    // the counts are examined.
    wxAssertHandler_t old = wxSetAssertHandler(CountAssert);
    g_asserts = 0;
    EXPECT_EQ(L"", Velbrook::GetCPathname(static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(L"", Velbrook::GetCPathname(std::wstring()));
    EXPECT_EQ("", Velbrook::GetCPathname(std::string()));
    wxSetAssertHandler(old);
#if wxDEBUG_LEVEL
    // One assertion is expected from each of the three calls. With wxDEBUG_LEVEL at 0 wx compiles
    // its assertions out, so there would be nothing to count.
    EXPECT_EQ(3, g_asserts);
    EXPECT_EQ("szPath && szPath[0]", g_assertCondition);
#endif
}

TEST(DataDirectoryTest, BesideTheExecutableUnlessOverridden)
{
    const char* overridden = std::getenv(Velbrook::kDataDirectoryVariable);
    // A variable that is set but empty counts as not set, and the expected folder then comes from
    // the executable's location.
    fs::path expected = (overridden && *overridden)
        ? fs::path(overridden)
        : fs::path(Velbrook::Platform::ExecutablePath()).parent_path() / "data";
    EXPECT_EQ(expected, Velbrook::GetDataDirectory());
    EXPECT_EQ(Velbrook::GetDataDirectory(), Velbrook::GetDataDirectory());
}

TEST(DataDirectoryTest, EnvironmentOverride)
{
    // A fresh process, so that the folder is determined there for the first
    // time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second setenv shows that the folder is fixed by the first lookup: a later change of the
    // variable must have no effect. The variable is changed only in the child process, and _Exit
    // ends that process at once with the verdict as its exit code.
    EXPECT_EXIT(
        {
            ::setenv(Velbrook::kDataDirectoryVariable, "/opt/tintora-test/data", 1);
            bool ok = Velbrook::GetDataDirectory() == fs::path("/opt/tintora-test/data");
            ::setenv(Velbrook::kDataDirectoryVariable, "/elsewhere", 1);
            ok = ok && Velbrook::GetDataDirectory() == fs::path("/opt/tintora-test/data");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The three stages build on one tree and their order matters: the share folder still exists when
// bin/data is added, so the last check proves precedence and not just presence.
TEST(DataDirectoryTest, BesideTheProgramElseTheInstalledShareFolder)
{
    const fs::path root = fs::temp_directory_path() / fs::unique_path("tintora-data-%%%%-%%%%");
    const fs::path bin = root / "bin";
    fs::create_directories(bin);
    // Neither folder: "data" beside the program, as before.
    EXPECT_EQ(Velbrook::DataDirectoryBeside(bin), bin / "data");
    // An installed tree: bin/ and share/tintora/ under one prefix.
    fs::create_directories(root / "share" / "tintora");
    EXPECT_EQ(Velbrook::DataDirectoryBeside(bin), root / "share" / "tintora");
    // The build tree's "data" beside the program comes first.
    fs::create_directories(bin / "data");
    EXPECT_EQ(Velbrook::DataDirectoryBeside(bin), bin / "data");
    fs::remove_all(root);
}

TEST_F(TempTree, FileLiesInFolderResolvesLinksAndWholeNames)
{
    File("spool/a.txt");
    File("spool/deep/b.txt");
    File("spoolish/c.txt");
    File("other/d.txt");
    // By its text spool/link/d.txt lies inside spool, but it resolves to other/d.txt, so a
    // comparison of path strings alone would give the wrong answer.
    fs::create_symlink(root / "other", root / "spool" / "link");
    struct Case {
        const char* file;
        bool inside;
    } cases[] = {
        {"spool/a.txt", true},
        {"spool/deep/b.txt", true},
        {"spoolish/c.txt", false},           // a name that merely begins alike
        {"other/d.txt", false},
        {"spool/link/d.txt", false},         // a link out of the folder
        {"spool/../other/d.txt", false},
        {"spool/missing/e.txt", false},      // a folder that does not exist
    };
    for (const Case& c : cases)
        EXPECT_EQ(Velbrook::FileLiesInFolder(root / c.file, root / "spool"), c.inside) << c.file;
    // An empty folder path or a missing folder contains nothing; neither may act as a prefix of
    // everything.
    EXPECT_FALSE(Velbrook::FileLiesInFolder(root / "spool/a.txt", fs::path()));
    EXPECT_FALSE(Velbrook::FileLiesInFolder(root / "spool/a.txt", root / "no such folder"));
}

} // namespace paths_test
