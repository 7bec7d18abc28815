// The image document model: parts, classes, states, ids, selection.

#include <gtest/gtest.h>

#include "image/image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

// This file's own names: test files are compiled together in batches.
namespace model_test {

using namespace Velbrook;
using namespace Velbrook::Image;

namespace {

// The zero part mask means the id goes to the class alone, and a fresh class holds no parts yet
// anyway. The SetClass tests depend on these ids, because a state can derive its own id from those
// of its classes.
std::shared_ptr<Class> MakeClass(std::int32_t kind, std::int32_t id)
{
    auto cls = std::make_shared<Class>(kind);
    cls->SetStateId(id, 0);
    return cls;
}

// A document with states 1..n, each holding a fresh Print class.
void PushStates(ImageAPI& doc, int n)
{
    // On a fresh document PushClass hands out 1, 2, 3 and so on, and leaves the newest state
    // current. Several tests below rely on both.
    for (int i = 0; i < n; ++i)
        doc.PushClass(std::make_shared<Class>(Class::Print));
}

// Keeps the order of the document's own list, so comparing with {1, 2} checks which states
// survived and also their order.
std::vector<std::int32_t> Ids(const ImageAPI& doc)
{
    std::vector<std::int32_t> ids;
    for (const auto& s : doc.GetImages())
        ids.push_back(s->GetId());
    return ids;
}

} // namespace

// The three class bits are 1, 2 and 4, and their names are joined with " and ", so 5 = 1 + 4 gives
// "Thumbnail and Print". The values 0 and 255 have names of their own, and a bit outside the
// three, such as 8, gives an empty string.
TEST(ImageModel, ClassMaskNames)
{
    struct Case {
        std::int32_t mask;
        const char* name;
    } cases[] = {
        {0, "None"},       {255, "All"},         {1, "Thumbnail"},
        {2, "Preview"},    {4, "Print"},         {5, "Thumbnail and Print"},
        {6, "Preview and Print"}, {7, "Thumbnail and Preview and Print"}, {8, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassMaskName(c.mask), c.name) << c.mask;
}

// Underbase and Highlight become 8-bit gray whatever sample count is asked for, while Alpha with 3
// samples keeps three channels. A Color part follows its samples and bits. Combinations such as 1
// x 16 or 5 x 8 end up typed kCmyk32 with no pixels allocated, so the type alone does not tell
// whether there is an image.
TEST(ImageModel, SizedPartChoosesPixelType)
{
    struct Case {
        std::int32_t kind;
        int samples, bits;
        int index;
        bool allocated;
    } cases[] = {
        {Part::Alpha, 3, 8, kRgb8, true},    {Part::Underbase, 4, 8, kGray8, true},
        {Part::Highlight, 3, 8, kGray8, true}, {Part::Color, 4, 8, kCmyk8, true},
        {Part::Color, 1, 8, kGray8, true},   {Part::Color, 1, 16, kCmyk32, false},
        {Part::Color, 5, 8, kCmyk32, false},
    };
    for (const auto& c : cases) {
        Part part(c.kind, c.samples, c.bits, 10, 10);
        EXPECT_EQ(part.GetPixels().index(), std::size_t(c.index)) << c.kind << " " << c.samples;
        EXPECT_EQ(part.HasPixels(), c.allocated);
        // A part built with a size starts with screening scale 0, unlike the default-constructed
        // one checked at the end of this test, which has 1.
        EXPECT_EQ(part.GetScreeningScale(), 0);
        EXPECT_EQ(part.GetHalftoneDepth(), 1);
        if (c.allocated) {
            EXPECT_EQ(part.GetWidth(), 10);
            const unsigned char* data = PixelData(part.GetPixels());
            // Row bytes times the 10 rows covers the whole buffer, so a single uninitialised byte
            // anywhere fails the test.
            std::size_t bytes = RowBytes(part.GetPixels()) * 10;
            for (std::size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(data[i], 0) << "new pixels are zero-filled";
        }
    }
    // Three or four 16-bit samples throw from the constructor, unlike the single 16-bit sample in
    // the table, which leaves a part without pixels. Callers have to expect both outcomes.
    EXPECT_THROW(Part(Part::Color, 3, 16, 10, 10), std::bad_cast);
    EXPECT_THROW(Part(Part::Color, 4, 16, 10, 10), std::bad_cast);
    Part empty;
    EXPECT_EQ(empty.GetScreeningScale(), 1);
    EXPECT_FALSE(empty.HasPixels());
}

TEST(ImageModel, PixelSizeLimitRefusesBeforeAllocating)
{
    // The limit is not tied to any object here and would outlive the test, so the earlier value is
    // kept and put back before the last two checks.
    std::uint64_t saved = GetMaxImagePixels();
    SetMaxImagePixels(100);
    // 11 x 10 is 110 pixels and over the limit of 100. The next part has exactly 100 and is
    // accepted, so the limit itself is still allowed.
    EXPECT_THROW(Part(Part::Color, 3, 8, 11, 10), ImageError);
    Part ok(Part::Color, 3, 8, 10, 10);
    EXPECT_TRUE(ok.HasPixels());
    SetMaxImagePixels(saved);
    EXPECT_THROW(CheckImageSize(-1, 5), ImageError);
    // The product is 2^80, which in 64-bit arithmetic would wrap to 0 and look tiny. The check
    // must therefore hold without trusting a plain multiplication.
    EXPECT_THROW(CheckImageSize(1LL << 40, 1LL << 40), ImageError);
}

// The third argument of SetClass decides the state's new id. With class ids 3, 5 and 1 present, 0
// takes the highest (5), 0xfffe takes one more (6), 0xffff keeps the state's own 42, and an
// ordinary number such as 17 is used as given. The value 0x10000 is out of range and also leaves
// 42.
TEST(ImageModel, SetClassIdRule)
{
    struct Case {
        std::int32_t kind, id, expected;
    } cases[] = {
        {Class::Print, 0xfffe, 6}, {Class::Print, 0, 5}, {Class::Print, 0xffff, 42},
        {8, 0, 5},                 {Class::Print, 17, 17}, {Class::Print, 0x10000, 42},
    };
    for (const auto& c : cases) {
        // The qualified name is needed: with both using-directives in force, plain Image could
        // mean the namespace or the class inside it.
        Velbrook::Image::Image state;
        state.SetId(42);
        // Passing 0xffff for the two setup classes keeps the state at 42, so a changed id further
        // down can only come from the call under test. The ASSERT below confirms that start.
        state.SetClass(Class::Thumbnail, MakeClass(Class::Thumbnail, 3), 0xffff);
        state.SetClass(Class::Preview, MakeClass(Class::Preview, 5), 0xffff);
        ASSERT_EQ(state.GetId(), 42);
        auto cls = MakeClass(Class::Print, 1);
        state.SetClass(c.kind, cls, c.id);
        EXPECT_EQ(state.GetId(), c.expected) << c.kind << " " << c.id;
        // Kind 8 is no class slot, so the class is not stored, yet the id rule still ran: that row
        // expects 5, not 42.
        EXPECT_EQ(state.GetClass(Class::Print) == cls, c.kind == Class::Print);
    }
    Velbrook::Image::Image state;
    EXPECT_FALSE(state.GetClass(8));
    // 3 is Thumbnail and Preview together. GetClass wants one single kind, so a combined mask
    // finds nothing even where both bits are valid.
    EXPECT_FALSE(state.GetClass(3));
}

// A class id only moves upwards through SetPart. Starting at 7, a part with id 2 changes nothing,
// whether the id argument is 0 or 0xfffe, since 2 and 2 + 1 are both below 7. A part with id 9 and
// 0xfffe gives 9 + 1 = 10, and a later explicit 3 does not bring it down again.
TEST(ImageModel, SetPartNeverLowersClassId)
{
    Class cls(Class::Print);
    cls.SetStateId(7, 0);
    auto part = std::make_shared<Part>();
    part->SetStateId(2);
    cls.SetPart(Part::Color, part, 0);
    EXPECT_EQ(cls.GetStateId(), 7);
    cls.SetPart(Part::Alpha, part, 0xfffe);
    EXPECT_EQ(cls.GetStateId(), 7);
    auto later = std::make_shared<Part>();
    later->SetStateId(9);
    cls.SetPart(Part::Underbase, later, 0xfffe);
    EXPECT_EQ(cls.GetStateId(), 10);
    cls.SetPart(Part::Highlight, later, 3);
    EXPECT_EQ(cls.GetStateId(), 10);
    EXPECT_EQ(cls.GetPart(Part::Highlight), later);
    EXPECT_FALSE(cls.GetPart(8));
    // An unknown kind has to be tolerated: the call returns normally, and the slots used next
    // still work.
    cls.SetPart(8, later, 0);
    // Releasing empties the slot and does not destroy the part, which the Underbase slot and the
    // local pointer still share.
    cls.ReleasePart(Part::Highlight);
    EXPECT_FALSE(cls.GetPart(Part::Highlight));
}

// The class takes the new id in any case, while the mask picks which parts take it too. Here Alpha
// goes from 1 to 4 and Color stays at 1.
TEST(ImageModel, SetStateIdOfClassAndMaskedParts)
{
    Class cls(Class::Print);
    auto color = std::make_shared<Part>(), alpha = std::make_shared<Part>();
    color->SetStateId(1);
    alpha->SetStateId(1);
    cls.SetPart(Part::Color, color, 0);
    cls.SetPart(Part::Alpha, alpha, 0);
    cls.SetStateId(4, Part::Alpha);
    EXPECT_EQ(cls.GetStateId(), 4);
    EXPECT_EQ(alpha->GetStateId(), 4);
    EXPECT_EQ(color->GetStateId(), 1);
}

// Copying a class normally shares its part pointers; passing true as the second argument copies
// the parts and their pixels. ICC profiles stay shared even then, so a profile must be treated as
// unchanging once it is attached to a part.
TEST(ImageModel, DeepCopySharesNoPartButProfiles)
{
    auto source = std::make_shared<Class>(Class::Print);
    auto color = std::make_shared<Part>(Part::Color, 3, 8, 4, 2);
    // Four arbitrary bytes serve as the profile, because the test compares pointers only and ICC
    // accepts them without parsing.
    color->SetICC(std::make_shared<ICC>("abcd", 4));
    source->SetPart(Part::Color, color, 0);
    (*source)["Colorspace"].SetString("RGB");

    Class shallow(*source);
    EXPECT_EQ(shallow.GetPart(Part::Color), color);

    Class deep(*source, true);
    auto copy = deep.GetPart(Part::Color);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, color);
    EXPECT_EQ(copy->GetICC(), color->GetICC());
    EXPECT_EQ(deep.GetString("Colorspace"), "RGB");
    // Writing through the deep copy and reading the source shows that the buffers are separate.
    // The source was zero-filled on construction, so a shared buffer would read back 200.
    PixelData(copy->GetPixels())[0] = 200;
    EXPECT_EQ(PixelData(color->GetPixels())[0], 0);
}

// The pointer constructor copies, so the caller may change or free its bytes afterwards. The
// Buffer constructor shares ownership instead and exposes the very same address.
TEST(ImageModel, IccCopiesOrSharesBytes)
{
    unsigned char bytes[] = {1, 2, 3};
    ICC copied(bytes, 3);
    bytes[0] = 9;
    EXPECT_EQ(copied.GetData()[0], 1);
    EXPECT_EQ(copied.GetSize(), 3u);
    // The array deleter must be given explicitly because the bytes come from new[].
    ICC::Buffer shared(new unsigned char[2]{5, 6}, std::default_delete<unsigned char[]>());
    ICC sharing(shared, 2);
    EXPECT_EQ(sharing.GetData(), shared.get());
    ASSERT_TRUE(BuiltinSRGB());
    // An ICC header alone takes 128 bytes, so a larger size means there is a tag table and data
    // behind it.
    EXPECT_GT(BuiltinSRGB()->GetSize(), 128u);
    ASSERT_TRUE(BuiltinCMYK());
    EXPECT_GT(BuiltinCMYK()->GetSize(), 128u);
}

TEST(ImageModel, DocumentDefaults)
{
    ImageAPI doc;
    EXPECT_EQ(doc.mLastId, 0);
    EXPECT_EQ(doc.mCurrentId, 0);
    EXPECT_EQ(doc.mOutputMimeType, "image/x-headimage");
    EXPECT_DOUBLE_EQ(doc.mColorResolution.GetHorizontalValue(Quantity::QUnit::DotsPerInch), 300);
    EXPECT_DOUBLE_EQ(doc.GetPlatenSize().GetVerticalValue(Quantity::QUnit(Quantity::Inch)), 10);
    EXPECT_DOUBLE_EQ(doc.mMediaThickness, 0.05);
    EXPECT_EQ(doc.mColorDotSize, 1);
    EXPECT_EQ(doc.mPrintRuns, 1);
    ASSERT_TRUE(doc.mProgress);
    EXPECT_EQ(doc.mProgress->GetDocument(), &doc);
    // Constructing a document also installs its progress object as that of the calling thread, so
    // building a second document on the same thread is not free of side effects.
    EXPECT_EQ(GetThreadProgress(), doc.mProgress);
    std::uint8_t r = 1, g = 2, b = 3;
    // With no colour set, the call returns false and leaves the output arguments alone. Callers
    // can put their defaults in r, g and b beforehand, as the unchanged 1 shows.
    EXPECT_FALSE(doc.GetBackgroundColor(r, g, b));
    EXPECT_EQ(r, 1);
    doc.SetBackgroundColor(10, 20, 30);
    EXPECT_TRUE(doc.GetBackgroundColor(r, g, b));
    EXPECT_EQ(g, 20);
}

// An empty document returns null for kLastState, and so does an unknown id, so callers must test
// the pointer before using it.
TEST(ImageModel, GetImageLastAndById)
{
    ImageAPI doc;
    EXPECT_FALSE(doc.GetImage(kLastState));
    PushStates(doc, 3);
    EXPECT_EQ(Ids(doc), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(doc.SelectImage(1, false), 1);
    EXPECT_EQ(doc.GetImage(kLastState)->GetId(), 3) << "the last state, not the current one";
    EXPECT_EQ(doc.GetImage(2)->GetId(), 2);
    EXPECT_FALSE(doc.GetImage(9));
}

// Pushing a class makes a new state that replaces this one class and shares the others with the
// state before. Undo stays cheap that way, but a published class must not be edited in place: the
// edit would show in earlier states too. The test follows the intended sequence of copying the
// class, replacing a part in the copy and pushing the copy.
TEST(ImageModel, PushClassSharesUntouchedClassesAndParts)
{
    ImageAPI doc;
    auto print = std::make_shared<Class>(Class::Print);
    auto color = std::make_shared<Part>(Part::Color, 3, 8, 2, 2);
    auto alpha = std::make_shared<Part>(Part::Alpha, 1, 8, 2, 2);
    print->SetPart(Part::Color, color, 0);
    print->SetPart(Part::Alpha, alpha, 0);
    (*print)["Colorspace"].SetString("RGB");
    EXPECT_EQ(doc.PushClass(print), 1);
    auto preview = std::make_shared<Class>(Class::Preview);
    EXPECT_EQ(doc.PushClass(preview), 2);

    // An operation changes the colour of the print class: copy, replace,
    // publish.
    auto changed = std::make_shared<Class>(*doc.GetImage(kLastState)->GetClass(Class::Print));
    auto newColor = std::make_shared<Part>(*color);
    // Colour is replaced in the copied class only. Alpha stays the same object in both classes,
    // which the pointer comparison below verifies.
    changed->SetPart(Part::Color, newColor, 0xffff);
    EXPECT_EQ(doc.PushClass(changed), 3);

    auto s3 = doc.GetImage(3);
    EXPECT_EQ(s3->GetClass(Class::Preview), preview);
    EXPECT_EQ(s3->GetClass(Class::Print)->GetPart(Part::Alpha), alpha);
    EXPECT_EQ(s3->GetClass(Class::Print)->GetPart(Part::Color), newColor);
    // State 1 must still show the old colour, otherwise going back to it would bring up the new
    // pixels.
    EXPECT_EQ(doc.GetImage(1)->GetClass(Class::Print)->GetPart(Part::Color), color);
    EXPECT_EQ(s3->GetClass(Class::Print)->GetStateId(), 3);
    EXPECT_EQ(alpha->GetStateId(), 0) << "shared parts keep their ids";
    // "Colorspace" was set on the print class alone. It survives the class copy and is found by
    // asking the state.
    EXPECT_EQ(s3->GetString("Colorspace"), "RGB");
    EXPECT_EQ(doc.mCurrentId, 3);
    EXPECT_EQ(doc.mLastId, 3);
}

// An id of 0 means one step back from the current state, and the flag says whether the states
// after the selected one are thrown away. A failed selection returns -1 and changes nothing.
TEST(ImageModel, SelectImageCases)
{
    {
        ImageAPI doc;
        PushStates(doc, 3);
        // From state 3 this goes back to 2 and drops 3. The last id falls to 2 as well, so the
        // next push hands out 3 again: ids are not unique over a document's lifetime.
        EXPECT_EQ(doc.SelectImage(0, true), 2);
        EXPECT_EQ(Ids(doc), (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(doc.mLastId, 2);
        EXPECT_EQ(doc.PushClass(std::make_shared<Class>(Class::Print)), 3);
    }
    {
        ImageAPI doc;
        PushStates(doc, 1);
        // A step back from the first state stays on it and does not report a failure.
        EXPECT_EQ(doc.SelectImage(0, false), 1);
    }
    {
        ImageAPI doc;
        EXPECT_EQ(doc.SelectImage(0, false), -1);
        PushStates(doc, 3);
        // 0xfffe and 0xffff have special meanings for SetClass and SetPart, but here they are just
        // ids that no state has.
        EXPECT_EQ(doc.SelectImage(0xfffe, false), -1);
        EXPECT_EQ(doc.SelectImage(0xffff, false), -1);
        // Discarding is requested with an unknown id. All three states must survive, which the
        // later selection of state 3 and the size check prove.
        EXPECT_EQ(doc.SelectImage(77, true), -1);
        EXPECT_EQ(doc.mCurrentId, 3);
        EXPECT_EQ(doc.SelectImage(1, false), 1);
        // Without discarding, later states stay reachable, so going back to 1 and then forward to
        // 3 works like undo and redo.
        EXPECT_EQ(doc.SelectImage(3, false), 3);
        EXPECT_EQ(Ids(doc).size(), 3u);
        EXPECT_EQ(doc.mLastId, 3);
    }
}

TEST(ImageModel, DiscardEarlierImages)
{
    ImageAPI doc;
    PushStates(doc, 3);
    doc.SelectImage(2, false);
    // Only state 1 lies before the current state 2, so the returned 2 is not the number of states
    // removed.
    EXPECT_EQ(doc.DiscardEarlierImages(), 2);
    EXPECT_EQ(Ids(doc), (std::vector<std::int32_t>{2, 3}));
    // A current id that matches no state gives no point to cut at, so the call returns -1 and
    // keeps the list as it is.
    doc.mCurrentId = 9;
    EXPECT_EQ(doc.DiscardEarlierImages(), -1);
    EXPECT_EQ(Ids(doc).size(), 2u);
}

// A state without its own value looks through its classes and their parts. Resolution and file
// name come from the colour part here, and the size comes from the print class.
TEST(ImageModel, StateLooksUpResolutionSizeAndFilename)
{
    Velbrook::Image::Image state;
    auto print = std::make_shared<Class>(Class::Print);
    auto color = std::make_shared<Part>();
    (*color)["Resolution"].SetDimension(Dimension(300, Quantity::QUnit::DotsPerInch));
    SetFilename(*color, L"/tmp/a.png");
    print->SetPart(Part::Color, color, 0);
    (*print)["Size"].SetDimension(Dimension(2, 1, Quantity::QUnit(Quantity::Inch)));
    // With no class present the answer is a zero dimension, not an exception. That empty answer
    // must not stick, because the same query succeeds once the class is set.
    EXPECT_TRUE(state.GetResolution().IsZero());
    state.SetClass(Class::Print, print, 0);
    EXPECT_DOUBLE_EQ(state.GetResolution().GetHorizontalValue(Quantity::QUnit::DotsPerInch), 300);
    EXPECT_TRUE(state.IsDefined("Resolution")) << "cached in the state";
    EXPECT_DOUBLE_EQ(state.GetWidth().ValueIn(Quantity::QUnit(Quantity::Inch)), 2);
    EXPECT_DOUBLE_EQ(state.GetHeight().ValueIn(Quantity::QUnit(Quantity::Inch)), 1);
    EXPECT_EQ(state.GetFilename(), L"/tmp/a.png");
    EXPECT_TRUE(state.IsDefined("Filename"));
}

// The copy has its own list and plain fields but points to the same states. A change made inside a
// state through one document is therefore visible in the other.
TEST(ImageModel, CopiedDocumentSharesStatesAndProgress)
{
    ImageAPI doc;
    PushStates(doc, 2);
    doc.mJobName = "job";
    ImageAPI copy(doc);
    EXPECT_EQ(copy.GetImage(1), doc.GetImage(1));
    EXPECT_EQ(copy.mProgress, doc.mProgress);
    EXPECT_EQ(copy.mJobName, "job");
    EXPECT_EQ(copy.mLastId, 2);
}

TEST(ImageModel, PixWidthAndOptions)
{
    Metadata m;
    // A missing key throws InvalidData and does not pass for a width of 0.
    EXPECT_THROW(GetPixWidth(m), InvalidData);
    m["PixWidth"] = 12;
    m["PixHeight"] = 7;
    EXPECT_EQ(GetPixWidth(m), 12);
    EXPECT_EQ(GetPixHeight(m), 7);
    SetMetadataString(m, "Colorspace", "Gray");
    SetMetadataString(m, "Colorspace", "CMYK");
    EXPECT_EQ(m.GetString("Colorspace"), "CMYK");

    // Options form one flat list in which a name is followed by its value, and FindOption returns
    // a pointer to the entry after the name.
    ValueList options{std::string("-res"), Dimension(150, Quantity::QUnit::DotsPerInch),
                      std::string("-colorspace"), std::string("CMYK")};
    const Value* res = FindOption(options, "-res");
    ASSERT_TRUE(res);
    // Alternative 3 of the variant is the Dimension, so reordering the types in Value would break
    // this check.
    ASSERT_EQ(res->index(), 3u);
    EXPECT_EQ(std::get<std::string>(*FindOption(options, "-colorspace")), "CMYK");
    // The word is in the list, but as a value and as the last entry, with nothing after it that
    // could be returned.
    EXPECT_FALSE(FindOption(options, "CMYK"));
    EXPECT_FALSE(FindOption(options, "-none"));
}

TEST(ImageModel, PathConversions)
{
    // The two accented places take 2 and 3 bytes in UTF-8 but one wide character each, so a
    // byte-by-byte widening would fail here.
    std::string utf8 = "/tmp/d\xc3\xa9sign \xe2\x82\xac.png";
    std::wstring wide = WidenPath(utf8);
    EXPECT_EQ(wide, L"/tmp/d\u00e9sign \u20ac.png");
    EXPECT_EQ(NarrowPath(wide), utf8);
}

// Pixel images made zero-filled and images that take over a malloc'd block
// behave as any other: the pixels are the block's, copies are deep, moves
// and swaps carry the block, and the block is freed once (the sanitizer
// builds check that).
TEST(ImageModel, MadeAndAdoptedPixelImages)
{
    // Sizes run from a single pixel to 2000 x 3000, which is 18,000,000 bytes, so small and large
    // allocations are both covered.
    for (const auto& size : {std::pair<int, int>{1, 1}, {3, 2}, {640, 480}, {2000, 3000}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        const auto [w, h] = size;
        Rgb8Image zero = MakeImage<Rgb8Image>(w, h);
        ASSERT_EQ(zero.width(), w);
        ASSERT_EQ(zero.height(), h);
        const std::size_t bytes = std::size_t(w) * h * 3;
        const unsigned char* z = RawData(zero);
        EXPECT_TRUE(std::all_of(z, z + bytes, [](unsigned char b) { return b == 0; }));

        // The block has to come from malloc, since after adoption the image releases it and the
        // test does not.
        auto* block = static_cast<unsigned char*>(std::malloc(bytes));
        ASSERT_NE(block, nullptr);
        // Since 7 and 256 have no common factor, the pattern repeats only after 256 bytes, and a
        // block shifted by a few bytes would be noticed.
        for (std::size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<unsigned char>(i * 7 + 1);
        Rgb8Image adopted = AdoptPixels<Rgb8Image>(block, w, h);
        ASSERT_EQ(RawData(adopted), block); // no copy
        ASSERT_EQ(adopted.width(), w);
        ASSERT_EQ(adopted.height(), h);
        for (std::size_t i = 0; i < bytes; ++i)
            ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7 + 1)) << i;
        // The last channel of the last pixel must be the block's last byte, which holds only if
        // rows are packed without padding. For 3 x 2 that is byte 17, with the value 17 * 7 + 1 =
        // 120.
        EXPECT_EQ(gil::view(adopted)(w - 1, h - 1)[2], static_cast<unsigned char>((bytes - 1) * 7 + 1));

        Rgb8Image copy(adopted);
        EXPECT_NE(RawData(copy), block);
        EXPECT_EQ(std::memcmp(RawData(copy), block, bytes), 0);
        // Starting from 1 x 1 forces the assignment to change the size as well as the content,
        // except in the first round.
        Rgb8Image assigned = MakeImage<Rgb8Image>(1, 1);
        assigned = copy;
        EXPECT_EQ(std::memcmp(RawData(assigned), block, bytes), 0);

        PixelImage variant = std::move(adopted);
        EXPECT_EQ(PixelData(variant), block);
        PixelImage other = MakeImage<Rgb8Image>(w, h);
        // After the swap the block belongs to other, so assigning a new image to other is what
        // ends its life.
        std::swap(variant, other);
        EXPECT_EQ(PixelData(other), block);
        other = MakeImage<Gray8Image>(2, 2); // frees the block
        EXPECT_TRUE(std::all_of(RawData(zero), RawData(zero) + bytes, [](unsigned char b) { return b == 0; }));
    }
    // Zero width leaves no pixels to show, but the block is handed over all the same and the test
    // keeps no pointer to free.
    Gray8Image empty = AdoptPixels<Gray8Image>(static_cast<unsigned char*>(std::malloc(4)), 0, 2);
    EXPECT_TRUE(IsEmpty(PixelImage(std::move(empty))));
}

} // namespace model_test
