// Transfer arrays of colour transfer files and the ink limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_error.h"
#include "image/transfer_arrays.h"

#include "image_test_util.h"

// This file's own names: test files are compiled together in batches.
namespace transfer_arrays_test {

using namespace Velbrook::Image;

namespace {

// Builds one line of the file, for instance "/Ctransarray [1 2] def" for C with two values. It
// checks neither the letter nor the count nor the range, so the tests can use it for bad lines
// too. The line feed comes after the tail, so a tail ending in CR makes a CR LF line.
std::string ArrayLine(char letter, const std::vector<int>& values, const char* tail = "] def") {
    std::ostringstream s;
    s << "/" << letter << "transarray [";
    for (std::size_t i = 0; i < values.size(); ++i)
        s << (i ? " " : "") << values[i];
    s << tail << "\n";
    return s.str();
}

// Tabulates f for the 256 possible byte values. The parameter is a plain function pointer, so only
// lambdas without captures can be passed.
std::vector<int> Map(int (*f)(int)) {
    std::vector<int> v(256);
    for (int i = 0; i < 256; ++i)
        v[i] = f(i);
    return v;
}

std::vector<int> Identity() {
    return Map([](int i) { return i; });
}

TransferTable Parse(const std::string& text) {
    std::istringstream in(text);
    return ParseTransferArrays(in);
}

// ApplyTransferTable works in place, so the pixels are taken by value and the changed copy is
// returned. They are presented as a single row, and their number should be a multiple of channels.
std::vector<std::uint8_t> Apply(const TransferTable& table, std::vector<std::uint8_t> pixels, int channels,
                                bool white) {
    TransferPixels view;
    view.data = pixels.data();
    view.channels = channels;
    view.width = pixels.size() / channels;
    view.height = 1;
    view.rowBytes = static_cast<std::ptrdiff_t>(pixels.size());
    ApplyTransferTable(table, view, white, "test.lin");
    return pixels;
}

// Only the first test puts this in front of its arrays. The others parse without it, so the parser
// must not insist on a header.
const std::string kHeader = "%% Velbrook Color Transfer file\n%% Version 1.0\n";

} // namespace

TEST(TransferArrays, ReadsTheArraysTheLimitAndTheCount) {
    std::string text = kHeader;
    for (char c : std::string("CMYVW")) {
        text += "%% Color X\n";
        text += ArrayLine(c, Map([](int i) { return 255 - i; }));
    }
    // C was inverted above, so a 10 at index 10 shows that the later array won, while W still
    // gives 245. Five arrays and the repeat make the count 6.
    text += ArrayLine('C', Identity()); // a repeat replaces and counts again
    // This line names Ctransarray without defining it and must not be counted as another array.
    text += "{ 255 mul cvi 255 exch sub Ctransarray exch get 255 exch sub 255 div } setcolortransfer\n";
    // The second line has no number and must leave the limit of 280 in force.
    text += "%% TAC: 280\n%% TAC none\n";
    const TransferTable t = Parse(text);
    EXPECT_EQ(t.count, 6);
    EXPECT_EQ(t.inkLimit, 280);
    EXPECT_EQ(t.arrays[kTransferC][10], 10);
    EXPECT_EQ(t.arrays[kTransferW][10], 245);
    for (bool p : t.present)
        EXPECT_TRUE(p);
}

TEST(TransferArrays, LineEndsAndPiecesAndIgnoredLines) {
    // CR LF line ends, a two-letter name (ignored), text before the array.
    std::string text = ArrayLine('V', Identity(), "] def\r");
    // A single unknown letter is an error, as the next test checks with X. With two letters before
    // "transarray" the line is not taken for an array at all, so the count stays 1.
    text += ArrayLine('Q', Identity()).insert(1, "X"); // "/XQtransarray": ignored
    const TransferTable t = Parse(text);
    EXPECT_EQ(t.count, 1);
    EXPECT_TRUE(t.present[kTransferV]);
    EXPECT_FALSE(t.present[kTransferC]);
}

TEST(TransferArrays, RefusesMalformedLines) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    std::vector<int> negative = Identity();
    // One wrong value in an otherwise complete array, so that neither the count nor the letter can
    // be the reason for the refusal.
    negative[7] = -1;
    std::vector<int> tooBig = Identity();
    tooBig[9] = 256;
    std::vector<int> short255 = Identity();
    short255.pop_back();
    // The last text has far fewer than 256 values, but must be reported as a bad value because the
    // x is met before the values run out.
    const std::vector<Case> cases = {
        {"unknown letter", ArrayLine('X', Identity()), kTransferUnknownChannel},
        {"255 values", ArrayLine('C', short255, "]"), kTransferShortArray},
        {"value 256", ArrayLine('M', tooBig), kTransferBadValue},
        {"negative value", ArrayLine('Y', negative), kTransferBadValue},
        {"not a number", "/Ctransarray [1 2 x" + std::string(300, ' ') + "]\n", kTransferBadValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Parse(c.text);
            ADD_FAILURE() << "no error";
        } catch (const ImageError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.GetCode(), -1);
        }
    }
}

TEST(TransferArrays, LinesLongerThan2047CharactersAreReadInPieces) {
    // 256 values written with leading zeros run past 2047 characters: the
    // first piece holds too few of them.
    std::string line = "/Ctransarray [";
    // Each value takes nine characters, so the line has 14 + 256 * 9 + 6 = 2324. The first 2047
    // hold 225 whole values. The numbers are single digits, so a bad value cannot be the cause.
    for (int i = 0; i < 256; ++i)
        line += " 0000000" + std::to_string(i % 10);
    line += "] def\n";
    // Guards the premise: a line that fits in one piece would parse without an error and test
    // nothing.
    ASSERT_GT(line.size(), 2047u);
    try {
        Parse(line);
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_STREQ(e.what(), kTransferShortArray);
    }
}

TEST(TransferArrays, MissingFileGivesTheSystemMessage) {
    try {
        ReadTransferArrays("/nonexistent/folder/curve.lin");
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.GetCode(), ENOENT);
    }
}

TEST(TransferArrays, IdentityLeavesPixelsUnchanged) {
    std::string text;
    for (char c : std::string("CMYVW"))
        text += ArrayLine(c, Identity());
    const TransferTable t = Parse(text);
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 256; ++i)
        px.push_back(static_cast<std::uint8_t>(i));
    // One table serves colour and white parts alike. The 256 values divide evenly by one and by
    // four channels but not by three, hence the separate check with 255.
    for (int channels : {1, 4})
        for (bool white : {false, true})
            EXPECT_EQ(Apply(t, px, channels, white), px);
    EXPECT_EQ(Apply(t, std::vector<std::uint8_t>(px.begin(), px.begin() + 255), 3, false),
              std::vector<std::uint8_t>(px.begin(), px.begin() + 255));
}

TEST(TransferArrays, InkLimitCapsTheSum) {
    std::string text;
    for (char c : std::string("CMYV"))
        text += ArrayLine(c, Identity());
    TransferTable t = Parse(text + "%% TAC 300\n");
    // The first pixel sums to 700 and is scaled by 300 / 700, so 200 becomes 85.7 and is rounded
    // to 86, and 100 becomes 43. The result sums to 301, one over the limit through rounding. The
    // second pixel's 200 is under the limit and stays.
    EXPECT_EQ(Apply(t, {200, 200, 200, 100, 50, 50, 50, 50}, 4, false),
              (std::vector<std::uint8_t>{86, 86, 86, 43, 50, 50, 50, 50}));
    t = Parse(text + "%% TAC 700\n");
    // A sum equal to the limit is not capped.
    EXPECT_EQ(Apply(t, {200, 200, 200, 100}, 4, false), (std::vector<std::uint8_t>{200, 200, 200, 100}));
    // Every capped pixel's sum stays within the limit (plus rounding).
    t = Parse(text + "%% TAC 240\n");
    const auto out = Apply(t, {255, 255, 255, 255, 10, 250, 3, 90}, 4, false);
    // The inputs sum to 1020 and 353, both above 240. Rounding adds at most a half for each of
    // four channels, which explains the allowance of 2.
    for (int p = 0; p < 2; ++p)
        EXPECT_LE(out[4 * p] + out[4 * p + 1] + out[4 * p + 2] + out[4 * p + 3], 240 + 2);
    // The limit plays no part for one channel.
    EXPECT_EQ(Apply(t, {255}, 1, false), (std::vector<std::uint8_t>{255}));
}

TEST(TransferArrays, WhiteMissingAndInvalidArrays) {
    // Through files and the pixel images of parts, as Linearize applies them.
    const auto half = Map([](int i) { return i / 2; });
    const auto third = Map([](int i) { return i / 3; });
    const auto invert = Map([](int i) { return 255 - i; });
    auto negative = Identity();
    // 256 - 216 is 40, so keeping only the low byte would turn this into a valid identity entry.
    // The test pixels are 40 as well, so the error is what tells the two apart.
    negative[40] = -216; // once stored as its low eight bits (40)
    struct Case {
        const char* name;
        std::string file;
        PixelType type;
        bool white;
        std::vector<std::uint8_t> in, out;
        const char* error; // null: no error
    };
    // With half and third a 90 becomes 45 or 30, so the result shows which array was used. In the
    // last entry V is valid and would turn 40 into 20; the untouched pixels show that nothing is
    // applied from a file that is refused.
    const std::vector<Case> cases = {
        {"W used for white parts", ArrayLine('V', half) + ArrayLine('W', third), kGray8, true, {90}, {30}, nullptr},
        {"V for grey colour", ArrayLine('V', half) + ArrayLine('W', third), kGray8, false, {90}, {45}, nullptr},
        {"W alone for white parts (not 0)", ArrayLine('W', third), kGray8, true, {90, 3}, {30, 1}, nullptr},
        {"V when the file has no W", ArrayLine('V', half), kGray8, true, {90}, {45}, nullptr},
        {"no W, no V: white unchanged", ArrayLine('C', invert), kGray8, true, {90}, {90}, nullptr},
        {"no V: grey unchanged", ArrayLine('W', third), kGray8, false, {90}, {90}, nullptr},
        {"missing M and V unchanged", ArrayLine('C', invert) + ArrayLine('Y', half), kCmyk8, false,
         {10, 20, 30, 40}, {245, 20, 15, 40}, nullptr},
        {"rgb: C, M, Y", ArrayLine('C', invert) + ArrayLine('M', half) + ArrayLine('Y', third), kRgb8, false,
         {10, 20, 30}, {245, 10, 10}, nullptr},
        {"negative value: refused, pixels untouched", ArrayLine('V', half) + ArrayLine('C', negative), kCmyk8, false,
         {40, 40, 40, 40}, {40, 40, 40, 40}, kTransferBadValue},
    };
    ImageTest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name stays the same while the contents change, so the expected results hold only if
        // the file is read again on each call.
        const std::string path = dir.Write("curve.lin", c.file);
        PixelImage pixels;
        const int channels = c.type == kGray8 ? 1 : c.type == kRgb8 ? 3 : 4;
        Allocate(pixels, c.type, static_cast<std::int64_t>(c.in.size() / channels), 1);
        std::copy(c.in.begin(), c.in.end(), PixelData(pixels));
        try {
            ApplyTransferArrays(path, pixels, c.white);
            // Reaching this line means nothing was thrown, which is right only for entries without
            // an error. The catch block checks the reverse.
            EXPECT_EQ(c.error, nullptr);
        } catch (const ImageError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_STREQ(e.what(), c.error);
        }
        // Placed after the try block so that the pixels are compared for refused files too.
        EXPECT_EQ(std::vector<std::uint8_t>(PixelData(pixels), PixelData(pixels) + c.in.size()), c.out);
    }
}

TEST(TransferArrays, Cmyk32ValuesAreTheIndexes) {
    std::string text;
    for (char c : std::string("CMYV"))
        text += ArrayLine(c, Map([](int i) { return i / 2; }));
    const TransferTable t = Parse(text);
    // Two pixels of four values, changed in place. The 300 lies beyond the table and is expected
    // to give 127, the entry for 255, while values up to 255 are looked up directly, 100 giving
    // 50.
    std::uint32_t px[8] = {100, 200, 255, 300, 0, 0, 0, 0};
    ApplyTransferTable32(t, px, 2);
    EXPECT_EQ(px[0], 50u);
    EXPECT_EQ(px[1], 100u);
    EXPECT_EQ(px[3], 127u);
}

} // namespace transfer_arrays_test
