// Reading, writing and caching of threshold arrays.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "image/image_error.h"
#include "image/threshold_arrays.h"

// This file's own names: test files are compiled together in batches.
namespace threshold_arrays_test {

namespace fs = boost::filesystem;
using namespace Velbrook::Image;

namespace {

// The length is passed along with the pointer, so NUL bytes inside the text reach
// ParseThresholdArrays as data. A parse error leaves as an ImageError, and the partly filled list
// is lost with it.
ThresholdList Parse(const std::string& text) {
    ThresholdList list;
    ParseThresholdArrays(reinterpret_cast<const unsigned char*>(text.data()), text.size(), list);
    return list;
}

// Reads width * height bytes in one run, so it relies on rows lying back to back without padding.
// Widening to int makes a failed comparison print numbers instead of characters.
std::vector<int> Bytes(const ThresholdArray& array) {
    const std::uint8_t* p = ThresholdData(array);
    return std::vector<int>(p, p + array.width() * array.height());
}

// A folder with a random name that lives as long as the object. The GetThresholdList tests depend
// on the names differing, because a list once loaded is remembered for its folder.
struct TempFolder {
    TempFolder() {
        path = fs::temp_directory_path() / fs::unique_path("thresholds-%%%%-%%%%");
        fs::create_directories(path);
    }
    ~TempFolder() {
        // With an error code remove_all reports a failed removal there. A filesystem exception
        // leaving the destructor would end the whole test program.
        boost::system::error_code ec;
        fs::remove_all(path, ec);
    }
    void Write(const std::string& name, const std::string& text) const {
        // Binary mode keeps the line ends exactly as given. Opening truncates, so a second Write
        // replaces the contents, and the stream closes on return, before a reader opens the file.
        std::ofstream out((path / name).string(), std::ios::binary);
        out << text;
    }
    fs::path path;
};

} // namespace

TEST(ThresholdArrays, ReadsTheExampleBlock) {
    const auto list = Parse("/Width 4\n/Height 2\n/Thresholds [\n000102030405FF80\n]\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].width(), 4);
    EXPECT_EQ(list[0].height(), 2);
    EXPECT_EQ(Bytes(list[0]), (std::vector<int>{0, 1, 2, 3, 4, 5, 255, 128}));
}

TEST(ThresholdArrays, AcceptsEveryLineEndAndSkipsControlBytes) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The literal is split after "\0" because an octal escape takes up to three digits: "\00102"
    // would begin with the single character \001. The size less one drops only the terminator that
    // the compiler adds.
    static const char kNul[] = "/Width 2\0/Height 2\0/Thresholds [\0" "0102\0" "0304\0]";
    const std::string nul(kNul, sizeof kNul - 1);
    // Each text describes the same 2 x 2 array, so one expected result serves for the whole table.
    // In the last case four bytes need eight digits, and ABCDEF is left over on the line.
    const std::vector<Case> cases = {
        {"LF", "/Width 2\n/Height 2\n/Thresholds [\n0102\n0304\n]\n"},
        {"CR", "/Width 2\r/Height 2\r/Thresholds [\r0102\r0304\r]\r"},
        {"CRLF and blank lines", "/Width 2\r\n\r\n/Height 2\r\n/Thresholds [\r\n0102\r\n\t\t0304\r\n]\r\n"},
        {"NUL", nul},
        {"data on the opening line", "/Width 2\n/Height 2\n/Thresholds [0102\n0304\n]\n"},
        {"no closing line, no line end", "/Width 2\n/Height 2\n/Thresholds [\n0102\n0304"},
        {"comments and unknown lines", "% made by hand\n/Width 2\n/Height 2\nfoo\n/Thresholds [\n01020304\n]\n"},
        {"leading blanks in sizes", "/Width    2\n/Height 2xyz\n/Thresholds [\n01020304\n]\n"},
        {"rest of a data line ignored", "/Width 2\n/Height 2\n/Thresholds [\n01020304ABCDEF\n]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = Parse(c.text);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(Bytes(list[0]), (std::vector<int>{1, 2, 3, 4}));
    }
}

TEST(ThresholdArrays, SizeCarriesOverAndTheLineAfterTheDataIsDropped) {
    // The second block gives no size and takes 2 x 1 from the first. The line dropped after each
    // data line is the closing bracket.
    const auto list = Parse("/Width 2\n/Height 1\n/Thresholds [\n0A0B\n]\n/Thresholds [\n0C0D\n]\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Bytes(list[1]), (std::vector<int>{12, 13}));
    // A bracket on the data line swallows the next line (here a size line).
    const auto swallowed = Parse("/Width 1\n/Height 1\n/Thresholds [\n05]\n/Width 2\n/Thresholds [\n07\n]\n");
    // After "05]" the parser drops "/Width 2", so the width stays 1 and the single byte 07 fills
    // the second array. Had the size line been read, 07 would be one byte short.
    ASSERT_EQ(swallowed.size(), 2u);
    EXPECT_EQ(swallowed[1].width(), 1);
}

TEST(ThresholdArrays, RefusesMalformedFiles) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
        std::size_t kept; // arrays appended before the failure
    };
    // The message depends on what stops the reading. Seven digits for four bytes leave half a
    // byte, which is an odd line, while a bracket or the file end before the array is full is a
    // short array. The 60000 x 60000 case asks for 3,600,000,000 bytes, more than a signed 32-bit
    // int holds, and must still end as a short array.
    const std::vector<Case> cases = {
        {"odd count", "/Width 4\n/Height 1\n/Thresholds [\n0102030\n]\n", kThresholdOddLine, 0},
        {"early end", "/Width 4\n/Height 2\n/Thresholds [\n01020304\n]\n", kThresholdShortArray, 0},
        {"early end at the file end", "/Width 2\n/Height 2\n/Thresholds [\n010203", kThresholdShortArray, 0},
        {"lower-case digit", "/Width 2\n/Height 1\n/Thresholds [\n0a0b\n]\n", kThresholdBadDigit, 0},
        {"blank between digits", "/Width 2\n/Height 1\n/Thresholds [\n01 02\n]\n", kThresholdBadDigit, 0},
        {"empty array (no size)", "/Thresholds [\n0102\n]\n", kThresholdEmptyArray, 0},
        {"empty array (width 0)", "/Width 0\n/Height 4\n/Thresholds [\n]\n", kThresholdEmptyArray, 0},
        {"no arrays", "% nothing here\n/Width 2\n", kThresholdNoArrays, 0},
        {"empty file", "", kThresholdNoArrays, 0},
        {"size beyond the file", "/Width 60000\n/Height 60000\n/Thresholds [\n00\n]\n", kThresholdShortArray, 0},
        {"second array bad", "/Width 1\n/Height 1\n/Thresholds [\n01\n]\n/Thresholds [\nZZ\n]\n", kThresholdBadDigit, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is declared outside the try block, and the parser is called directly, so that
        // the arrays appended before the exception can still be counted afterwards.
        ThresholdList list;
        try {
            ParseThresholdArrays(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), list);
            ADD_FAILURE() << "no error";
        } catch (const ImageError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.GetCode(), -1);
        }
        EXPECT_EQ(list.size(), c.kept);
    }
}

TEST(ThresholdArrays, OddLineFailsOnlyWhenTheArrayNeedsTheLastCharacter) {
    // 7 characters, 3 bytes still needed: the odd character is never reached.
    const auto list = Parse("/Width 3\n/Height 1\n/Thresholds [\n0102031\n]\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Bytes(list[0]), (std::vector<int>{1, 2, 3}));
}

TEST(ThresholdArrays, WrittenArraysReadBack) {
    ThresholdList list;
    for (int n = 0; n < 2; ++n) {
        ThresholdArray a(5 + n, 3);
        std::uint8_t* p = &boost::gil::view(a)(0, 0)[0];
        // The values wrap at 256, for instance i = 7 in the first array gives 259, stored as 3.
        // The pattern therefore covers low and high bytes, and n * 11 makes the two arrays differ.
        for (int i = 0; i < a.width() * a.height(); ++i)
            p[i] = static_cast<std::uint8_t>(i * 37 + n * 11);
        list.push_back(a);
    }
    std::ostringstream out;
    WriteThresholdArrays(out, list, "first line\nsecond line");
    const auto back = Parse(out.str());
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].width(), list[i].width());
        EXPECT_EQ(Bytes(back[i]), Bytes(list[i]));
    }
    // rfind with position 0 can match only at the start, so this is a "starts with" test. Both
    // lines of the comment must carry their own percent sign, followed by the first array's width
    // of 5.
    EXPECT_EQ(out.str().rfind("% first line\n% second line\n/Width 5\n", 0), 0u);
}

TEST(ThresholdArrays, MissingFileGivesTheSystemMessage) {
    TempFolder folder;
    ThresholdList list;
    try {
        // The folder exists and only the file is missing, so the code is the plain errno value.
        // Parse errors carry -1 instead.
        ReadThresholdArrays(folder.path / "halftones.data", list);
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.GetCode(), ENOENT);
        EXPECT_STREQ(e.what(), std::strerror(ENOENT));
    }
}

TEST(ThresholdLists, EachPrinterDataFolderKeepsItsOwnList) {
    TempFolder a, b;
    a.Write("halftones.data", "/Width 1\n/Height 1\n/Thresholds [\n11\n]\n");
    b.Write("halftones.data", "/Width 2\n/Height 1\n/Thresholds [\n2222\n]\n/Thresholds [\n3333\n]\n");
    const auto listA = GetThresholdList(a.path);
    const auto listB = GetThresholdList(b.path);
    ASSERT_EQ(listA->size(), 1u);
    ASSERT_EQ(listB->size(), 2u);
    EXPECT_EQ(Bytes((*listA)[0]), (std::vector<int>{0x11}));
    // Read once: a later change of the file is not seen, and the same folder
    // spelt differently shares the list.
    a.Write("halftones.data", "/Width 1\n/Height 1\n/Thresholds [\n99\n]\n");
    // Comparing addresses proves that the list is shared, which equal contents would not. listA
    // still holds the first list, so a newly loaded one could not have the same address.
    EXPECT_EQ(GetThresholdList(a.path / "." / "").get(), listA.get());
}

TEST(ThresholdLists, AFailedLoadIsRetriedByTheNextCaller) {
    TempFolder folder;
    // The folder is still empty, so the load fails. The failure must not be remembered for this
    // path, or the call after Write would throw again.
    EXPECT_THROW(GetThresholdList(folder.path), ImageError);
    folder.Write("halftones.data", "/Width 1\n/Height 1\n/Thresholds [\n7F\n]\n");
    const auto list = GetThresholdList(folder.path);
    ASSERT_EQ(list->size(), 1u);
}

TEST(ThresholdLists, ConcurrentFirstCallersShareOneLoad) {
    TempFolder folder;
    folder.Write("halftones.data", "/Width 1\n/Height 1\n/Thresholds [\n7F\n]\n");
    std::vector<std::shared_ptr<const ThresholdList>> got(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before the test ends. Each thread
    // writes its own element of a vector that is not resized, so no lock is needed.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = GetThresholdList(folder.path); });
    for (auto& t : threads)
        t.join();
    for (const auto& g : got)
        EXPECT_EQ(g.get(), got[0].get());
}

} // namespace threshold_arrays_test
