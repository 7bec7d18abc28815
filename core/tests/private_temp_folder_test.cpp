/*
 * Checks that a per-user temporary folder is created, or accepted if present, only when it is a
 * real directory of the calling user, and that it ends up with mode 0700. The tests set up good
 * and bad candidates below a fresh base folder, call EnsurePrivateFolder, and look at its result,
 * its error text and the mode on disk.
 */
#include "core/private_temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "core/temporary_file.h"

// This file's own names: test files are compiled together in batches.
namespace private_temp_folder_test {

namespace fs = boost::filesystem;
using Velbrook::EnsurePrivateFolder;

namespace {

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = fs::temp_directory_path() / fs::unique_path("private-%%%%-%%%%-%%%%");
        fs::create_directories(base);
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(base, ec);
    }
    // lstat describes a link itself and not its target. The mask removes the file type and keeps
    // the permission and special bits.
    static mode_t ModeOf(const fs::path& p)
    {
        struct stat st {};
        EXPECT_EQ(0, ::lstat(p.c_str(), &st));
        return st.st_mode & 07777;
    }
    fs::path base;
};

TEST_F(PrivateFolder, NameIsTheNameAndTheUserIdInTheTemporaryFolder)
{
    const fs::path path = Velbrook::PrivateTemporaryFolderPath("Tintora_TIFFs");
    EXPECT_EQ(fs::path(Velbrook::GetTemporaryDirectory()), path.parent_path());
    EXPECT_EQ("Tintora_TIFFs-" + std::to_string(::getuid()), path.filename().string());
}

TEST_F(PrivateFolder, MissingFolderIsMadeForTheOwnerOnly)
{
    const fs::path folder = base / "made";
    // With the umask cleared, a mode of 0700 can only come from the function itself and not from
    // the environment. The old mask is restored before the ASSERT, which would leave the test
    // early on failure.
    const mode_t old = ::umask(0);
    std::string error;
    const bool ok = EnsurePrivateFolder(folder, &error);
    ::umask(old);
    ASSERT_TRUE(ok) << error;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(0700u, ModeOf(folder));
    // A second call takes the same folder.
    EXPECT_TRUE(EnsurePrivateFolder(folder));
}

TEST_F(PrivateFolder, OwnFolderWithLooseModeIsTightened)
{
    const fs::path folder = base / "loose";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    // An existing folder of the right owner is repaired rather than refused: 0777 becomes 0700.
    ASSERT_TRUE(EnsurePrivateFolder(folder));
    EXPECT_EQ(0700u, ModeOf(folder));
}

TEST_F(PrivateFolder, LinksFilesAndOtherUsersFoldersAreRefused)
{
    // The target alone would be acceptable, being owned by the caller with mode 0700, so the
    // refusal below is due to the link.
    const fs::path target = base / "target";
    fs::create_directory(target);
    ::chmod(target.c_str(), 0700);

    const fs::path link = base / "link";
    fs::create_directory_symlink(target, link);
    std::string error;
    EXPECT_FALSE(EnsurePrivateFolder(link, &error));
    EXPECT_NE(std::string::npos, error.find("symbolic link")) << error;

    const fs::path dangling = base / "dangling";
    fs::create_symlink(base / "nowhere", dangling);
    EXPECT_FALSE(EnsurePrivateFolder(dangling, &error));
    // Creating the folder through the dangling link would have made its target appear.
    EXPECT_FALSE(fs::exists(base / "nowhere"));

    const fs::path file = base / "file";
    std::ofstream(file.string()) << "x";
    EXPECT_FALSE(EnsurePrivateFolder(file, &error));
    EXPECT_NE(std::string::npos, error.find("not a folder")) << error;

    EXPECT_FALSE(EnsurePrivateFolder(fs::path(), &error));

    // Only root may give a folder to another owner, so this part is skipped for ordinary users.
    if (::geteuid() == 0) {
        const fs::path foreign = base / "foreign";
        fs::create_directory(foreign);
        ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
        EXPECT_FALSE(EnsurePrivateFolder(foreign, &error));
        EXPECT_NE(std::string::npos, error.find("another user")) << error;
    }
}

} // namespace

} // namespace private_temp_folder_test
