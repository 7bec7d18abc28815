// The operation dispatcher: codes, arguments, history, ids, log lines,
// Resize and DeletePart.
#include "image/operations.h"

#include "image_test_util.h"
#include "op_fixture.h"

#include <gtest/gtest.h>

// This file's own names: test files are compiled together in batches.
namespace dispatcher_tests {

using namespace OpTest;

namespace {

// Drives the dispatcher through DoOperation and the ImageAPI calls, and checks what each outcome
// leaves behind in a document. Many tests take a snapshot before the call and compare it with one
// taken after, so a refused or failed operation must leave state ids, current id, last id and
// history length alone. Successful operations are checked for the new state id and the history
// record. Bad requests throw ImageError, while a valid request for an absent class returns 0 and
// logs a failure.
struct Snapshot {
    std::vector<std::int32_t> ids;
    std::int32_t current, last;
    std::size_t history;
};
Snapshot Take(const ImageAPI& doc)
{
    return {StateIds(doc), doc.GetCurrentId(), doc.GetLastId(), doc.mHistory.size()};
}
// Compares field by field, so a failure shows which value moved. Of the history only the length is
// compared, so a record rewritten in place would go unnoticed.
void ExpectSame(const Snapshot& a, const Snapshot& b)
{
    EXPECT_EQ(a.ids, b.ids);
    EXPECT_EQ(a.current, b.current);
    EXPECT_EQ(a.last, b.last);
    EXPECT_EQ(a.history, b.history);
}

} // namespace

// Codes 6 and 12 have names although the dispatcher refuses to run them. Numbers outside the
// table, on either side, give "Undefined" instead of an error.
TEST(Dispatcher, OperationNames)
{
    EXPECT_EQ("Rotate", OperationName(0));
    EXPECT_EQ("ApplyICC", OperationName(5));
    EXPECT_EQ("Unsharp", OperationName(6));
    EXPECT_EQ("PreviewBlend", OperationName(12));
    EXPECT_EQ("CreateForegroundWhite", OperationName(19));
    EXPECT_EQ("Undefined", OperationName(20));
    EXPECT_EQ("Undefined", OperationName(-1));
}

// A refused code still gets its "starting" log line, so the name lookup and the logging must come
// before the refusal. Known but unimplemented codes and unknown ones end in the same exception
// text with code 0.
TEST(Dispatcher, UnimplementedAndUnknownCodesAreRefused)
{
    struct Case {
        std::int32_t code;
        const char* name;
    } cases[] = {{6, "Unsharp"}, {8, "BorderToColor"}, {12, "PreviewBlend"}, {25, "Undefined"}, {-3, "Undefined"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ImageAPI doc;
        doc.mFileName = "design.png";
        Fill(doc, kRgb8, 6, 4, 10);
        Snapshot before = Take(doc);
        // The capture has to be in place before the call, since the line looked for is written
        // before the exception leaves DoOperation.
        ImageTest::LogCapture log;
        try {
            DoOperation(doc, 4, c.code, {1.0});
            ADD_FAILURE() << "no exception";
        } catch (const ImageError& e) {
            EXPECT_STREQ("Invalid Operation Requested", e.what());
            EXPECT_EQ(0, e.GetCode());
        }
        EXPECT_TRUE(log.Contains(std::string("Image design.png Operation ") + c.name + " on class Print starting"))
            << log.All();
        ExpectSame(before, Take(doc));
    }
}

// Each row breaks one call by argument count, by type or by a null pointer. A double does not pass
// for an integer, as in {11, {2.5}}, nor an integer for a double, as in {10, {1, 1.0, 1.0}}.
TEST(Dispatcher, BadArgumentsChangeNothing)
{
    // The argument lists hold pointers to these two objects, so they must outlive the case table.
    Dimension d = Dpi(10, 10);
    UnderbaseAdjustment adj;
    const ProfileBytes none;
    // A null pointer that claims 12 bytes, unlike the empty profile above, which is a legal
    // argument. Reading it by its length would dereference null.
    const ProfileBytes lying{nullptr, 12};
    struct Case {
        std::int32_t code;
        OperationArgs args;
    } cases[] = {
        {0, {}},
        {0, {&d}},
        {0, {1.0, 2.0}},
        {1, {1.0, 0}},
        {1, {&d}},
        {1, {static_cast<const Dimension*>(nullptr), 1}},
        {2, {}},
        {2, {static_cast<const Dimension*>(nullptr)}},
        {3, {1.0, 1.0, 1.0, 1.0, 0, &adj, none, none}},
        {3, {1.0, 1.0, 1.0, 1.0, 0, static_cast<const UnderbaseAdjustment*>(nullptr), none, none, 0}},
        {3, {1.0, 1.0, 1.0, 1.0, 0, &adj, lying, none, 0}},
        {4, {&d, 1}},
        {4, {&d, 1.5, 2}},
        {5, {none, none}},
        {5, {none, none, 0.5}},
        {7, {1, 2}},
        {9, {1, 2, &d}},
        {10, {1.0, 1.0, 1.0, 1.0}},
        {10, {1, 1.0, 1.0}},
        {11, {}},
        {11, {2.5}},
        {13, {}},
        {13, {1.0}},
        {14, {1}},
        {15, {1, 1}},
        {16, {&d}},
        {16, {&d, 1.0}},
        {17, {static_cast<const char*>(nullptr), 1}},
        {17, {"curve.lin"}},
        {18, {0, 0}},
        {19, {1, 0}},
        {19, {1, 0, 50, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.args.size() << " arguments");
        ImageAPI doc;
        Fill(doc, kRgb8, 6, 4, 10, Part::Color | Part::Alpha);
        Snapshot before = Take(doc);
        try {
            DoOperation(doc, 4, c.code, c.args);
            ADD_FAILURE() << "no exception";
        } catch (const ImageError& e) {
            EXPECT_EQ(0, e.GetCode());
            // The message must name the operation; the expected name comes from OperationName, so
            // the check follows the table.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(OperationName(c.code))) << e.what();
        }
        ExpectSame(before, Take(doc));
    }
}

// The arguments here are well formed and only the class is absent, which is reported by a return
// of 0 and a "Failed" log line, not by an exception.
TEST(Dispatcher, MissingClassFailsWithoutChange)
{
    Dimension res = Dpi(20, 20);
    Dimension size = Inches(1, 1);
    struct Case {
        std::int32_t code;
        std::int32_t mask;
        OperationArgs args;
    } cases[] = {
        {2, 2, {&res}},
        {11, 1, {4}},
        {1, 4, {&size, 0}}, // no Print class in an empty document
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ImageAPI doc;
        doc.mFileName = "f.tif";
        // Fill creates a Print class, so the row that needs Print to be absent keeps its document
        // empty.
        if (c.mask != 4)
            Fill(doc, kGray8, 5, 5, 10);
        Snapshot before = Take(doc);
        ImageTest::LogCapture log;
        EXPECT_EQ(0, DoOperation(doc, c.mask, c.code, c.args));
        EXPECT_TRUE(log.Contains("Operation " + OperationName(c.code) + " on class " + ClassMaskName(c.mask) +
                                 " Failed"))
            << log.All();
        ExpectSame(before, Take(doc));
    }
}

// 1000 x 500 pixels at 100 dpi cover 10 x 5 inches. Doubling that to 20 x 10 inches halves the
// resolution to 50 dpi and leaves the pixels as they were.
TEST(Dispatcher, ResizeChangesResolutionNotPixels)
{
    ImageAPI doc;
    Fill(doc, kGray8, 1000, 500, 100, Part::Color | Part::Underbase);
    auto oldPrint = doc.GetImage(1)->GetClass(Class::Print);
    Dimension target = Inches(20, 10);
    ImageTest::LogCapture log;
    EXPECT_EQ(2, doc.Resize(target, false));
    EXPECT_TRUE(log.Contains("Operation Resize on class Print succeeded")) << log.All();
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), StateIds(doc));
    EXPECT_EQ(2, doc.GetCurrentId());
    auto print = doc.GetImage(2)->GetClass(Class::Print);
    EXPECT_EQ(2, print->GetStateId());
    EXPECT_EQ(Dpi(50, 50), print->GetDimension("Resolution"));
    EXPECT_EQ(target, print->GetDimension("Size"));
    // Color (1) and Underbase (2) must follow the class, or the layers would no longer agree on
    // resolution. The last pixel, 999,499, shows that nothing was resampled or cut.
    for (std::int32_t kind : {1, 2}) {
        auto part = print->GetPart(kind);
        ASSERT_TRUE(part);
        EXPECT_EQ(Dpi(50, 50), part->GetDimension("Resolution"));
        EXPECT_EQ(1000, part->GetWidth());
        EXPECT_EQ(Pixel(*oldPrint->GetPart(kind), 999, 499, 0), Pixel(*part, 999, 499, 0));
    }
    // The old state keeps its values.
    EXPECT_EQ(Dpi(100, 100), oldPrint->GetDimension("Resolution"));
    ASSERT_EQ(1u, doc.mHistory.size());
    const OperationRecord& r = doc.mHistory[0];
    EXPECT_EQ(2, r.stateId);
    EXPECT_EQ(1, r.operation);
    EXPECT_EQ(4, r.classMask);
    ASSERT_EQ(2u, r.arguments.size());
    // Resize records its target as text, whereas Resample stores the Dimension itself, so readers
    // of the history must expect a different variant type for each operation.
    EXPECT_EQ(target.ToString(" x "), std::get<std::string>(r.arguments[0]));
    EXPECT_EQ(0, std::get<std::int32_t>(r.arguments[1]));
}

// The size grows by 20/10 = 2 across and 20/5 = 4 down. The smaller factor, 2, applies to both
// axes, giving 100/2 = 50 dpi, while Size takes the requested 20 x 20 inches.
TEST(Dispatcher, ResizeKeepingAspectUsesTheSmallerFactor)
{
    ImageAPI doc;
    Fill(doc, kGray8, 1000, 500, 100);
    Dimension target = Inches(20, 20);
    EXPECT_EQ(2, DoOperation(doc, 2 /* any mask: always Print */, kOpResize, {&target, 1}));
    auto print = doc.GetImage(2)->GetClass(Class::Print);
    EXPECT_EQ(Dpi(50, 50), print->GetDimension("Resolution"));
    EXPECT_EQ(target, print->GetDimension("Size"));
}

// A zero or negative side is refused before any state or record is added, even when the other side
// is usable.
TEST(Dispatcher, ResizeToNothingIsAnError)
{
    for (Dimension target : {Inches(0, 10), Inches(10, 0), Inches(-1, 5)}) {
        ImageAPI doc;
        Fill(doc, kGray8, 10, 5, 100);
        Snapshot before = Take(doc);
        EXPECT_THROW(doc.Resize(target, false), ImageError);
        ExpectSame(before, Take(doc));
    }
    // A class without a size cannot be scaled either.
    ImageAPI doc;
    Fill(doc, kGray8, 10, 5, 100);
    doc.GetImage(1)->GetClass(Class::Print)->Erase("Size");
    Dimension target = Inches(1, 1);
    EXPECT_THROW(doc.Resize(target, false), ImageError);
}

// Deletion works on a new state: Alpha is gone from state 2, but state 1 still has it, so going
// back remains possible.
TEST(Dispatcher, DeletePartMakesANewStateWithoutThePart)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 6, 4, 10, Part::Color | Part::Alpha);
    EXPECT_EQ(2, doc.DeletePart(Class::Print, Part::Alpha));
    EXPECT_FALSE(doc.GetImage(2)->GetClass(Class::Print)->GetPart(Part::Alpha));
    EXPECT_TRUE(doc.GetImage(2)->GetClass(Class::Print)->GetPart(Part::Color));
    EXPECT_TRUE(doc.GetImage(1)->GetClass(Class::Print)->GetPart(Part::Alpha));
    EXPECT_EQ(2, doc.GetImage(2)->GetId());
    EXPECT_EQ(2, doc.GetLastId());
    ASSERT_EQ(1u, doc.mHistory.size());
    EXPECT_EQ(11, doc.mHistory[0].operation);
    // The recorded argument is the part kind, 4 for Alpha, not the class mask, which is also 4 for
    // Print.
    EXPECT_EQ(4, std::get<std::int32_t>(doc.mHistory[0].arguments.at(0)));
}

TEST(Dispatcher, ResampleRecordsAndMovesIds)
{
    ImageAPI doc;
    Fill(doc, kCmyk8, 20, 10, 10);
    Dimension res = Dpi(25, 30);
    EXPECT_EQ(2, doc.Resample(res));
    EXPECT_EQ(2, doc.GetCurrentId());
    EXPECT_EQ(2, doc.GetLastId());
    ASSERT_EQ(1u, doc.mHistory.size());
    EXPECT_EQ(2, doc.mHistory[0].operation);
    EXPECT_EQ(res, std::get<Dimension>(doc.mHistory[0].arguments.at(0)));
}

// With no profile passed, a default is looked for in the data folder, here a fresh temporary
// directory. The result is -1, distinct from the 0 that stands for a missing class.
TEST(Dispatcher, ApplyICCWithoutDefaultProfileReturnsMinusOne)
{
    ImageTest::TempDir dir;
    ImageAPI doc;
    doc.mDataFolder = WidenPath(dir.File(""));
    Fill(doc, kRgb8, 4, 4, 10);
    Snapshot before = Take(doc);
    ImageTest::LogCapture log;
    EXPECT_EQ(-1, doc.ApplyICC(Class::Print, nullptr, 0));
    EXPECT_TRUE(log.Contains("failed to open")) << log.All();
    // This relies on a case-sensitive search: "failed to open" is expected, but the dispatcher's
    // own "Failed" line must not appear.
    EXPECT_FALSE(log.Contains("Failed")) << log.All();
    ExpectSame(before, Take(doc));
}

// The estimate returns the current id, 1, even though state 2 exists. Selecting state 1 first
// makes current and last differ, so a change to either would show.
TEST(Dispatcher, EstimateInkWritesNoRecordAndKeepsIds)
{
    ImageAPI doc;
    Fill(doc, kCmyk8, 6, 4, 10, Part::Color | Part::Underbase);
    Dimension res = Dpi(20, 20);
    doc.Resample(res);
    doc.SelectImage(1, false);
    Snapshot before = Take(doc);
    EXPECT_EQ(1, DoOperation(doc, Class::Print, kOpEstimateInk, {0, 0, Part::Color | Part::Underbase}));
    ExpectSame(before, Take(doc));
}

// CreatePreview works inside the current state and must leave the last id at 2. New ids follow the
// last id, not the current one; otherwise Resample from state 1 would hand out 2 again.
TEST(Dispatcher, PreviewOnAnEarlierStateDoesNotReuseLaterIds)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 8, 6, 10);
    Dimension res = Dpi(20, 20);
    doc.Resample(res);           // state 2
    doc.SelectImage(1, false);   // back to state 1, state 2 kept
    EXPECT_EQ(1, doc.CreatePreview(Dpi(5, 5)));
    EXPECT_EQ(1, doc.GetCurrentId());
    EXPECT_EQ(2, doc.GetLastId());
    EXPECT_EQ(3, doc.Resample(res)); // a fresh id, not a second state 2
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), StateIds(doc));
}

} // namespace dispatcher_tests
