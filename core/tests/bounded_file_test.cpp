// Reading a file held to a bound: only a regular file of at most the bound
// is read, checked by its size and by the bytes actually read.

#include "core/bounded_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include <boost/filesystem.hpp>

// This file's own names: test files are compiled together in batches.
namespace bounded_file_test {

namespace fs = boost::filesystem;
using Velbrook::BoundedRead;
using Velbrook::BoundText;
using Velbrook::ReadFileWithin;

namespace {

class BoundedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / fs::unique_path("velbrook-bounded-%%%%%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path dir;
};

TEST_F(BoundedFile, ReadsOnlyARegularFileWithinTheBound)
{
    const std::string ten(10, 'a');
    struct Case {
        const char* what;
        std::function<std::string()> make;   // the path
        std::uint64_t limit;
        BoundedRead result;
        bool bytesAreTheFile;                // else none
    };
    const Case cases[] = {
        {"a file at the bound", [&] { return Write("ten", ten); }, 10, BoundedRead::kRead, true},
        {"a file below the bound", [&] { return Write("ten", ten); }, 11, BoundedRead::kRead, true},
        {"an empty file", [&] { return Write("empty", ""); }, 10, BoundedRead::kRead, true},
        {"one byte beyond the bound", [&] { return Write("eleven", ten + "b"); }, 10, BoundedRead::kBeyondBound,
         false},
        {"a file of 4 GiB (sparse) and a small bound",
         [&] {
             const std::string path = Write("huge", "");
             fs::resize_file(path, 4ull << 30);
             return path;
         },
         256 << 10, BoundedRead::kBeyondBound, false},
        {"a folder", [&] { return dir.string(); }, 10, BoundedRead::kNotRegular, false},
        {"a FIFO without a writer (no wait)",
         [&] {
             const std::string path = (dir / "fifo").string();
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return path;
         },
         10, BoundedRead::kNotRegular, false},
        {"a device of endless bytes", [] { return std::string("/dev/zero"); }, 10, BoundedRead::kNotRegular, false},
        {"a missing file", [&] { return (dir / "missing").string(); }, 10, BoundedRead::kUnreadable, false},
        // The kernel's files are regular and report a size of 0: only the
        // bytes read show what they hold.
        {"a file whose size says 0 and holds more", [] { return std::string("/proc/self/status"); }, 16,
         BoundedRead::kBeyondBound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        std::string bytes = "left over";
        EXPECT_EQ(ReadFileWithin(path, c.limit, bytes), c.result);
        if (c.bytesAreTheFile) {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(bytes, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        } else {
            EXPECT_TRUE(bytes.empty());
        }
    }
    // Within a larger bound the kernel's file reads whole.
    std::string status;
    EXPECT_EQ(ReadFileWithin("/proc/self/status", 1 << 20, status), BoundedRead::kRead);
    EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST(BoundText, WholeKibibytesAndMebibytesElseBytes)
{
    EXPECT_EQ(BoundText(256u << 10), "256 KiB");
    EXPECT_EQ(BoundText(32ull << 20), "32 MiB");
    EXPECT_EQ(BoundText(1536u << 10), "1536 KiB");
    EXPECT_EQ(BoundText(1000), "1000 bytes");
}

} // namespace

} // namespace bounded_file_test
