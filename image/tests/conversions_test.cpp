// Conversions between parts and GraphicsMagick / Leptonica images.

#include <gtest/gtest.h>

#include "image/conversions.h"
#include "image/image.h"
#include "image/image_io.h"

#include <Magick++.h>
#include <leptonica/allheaders.h>

#include <typeinfo>

// This file's own names: test files are compiled together in batches.
namespace conversions_test {

using namespace Velbrook;
using namespace Velbrook::Image;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;
const Quantity::QUnit kInch(Quantity::Inch);

// SetUp runs before each test, so the initialisation is repeated many times in one process and has
// to allow that.
struct Conversions : ::testing::Test {
    void SetUp() override { InitializeGraphicsMagick(); }
};

// A class whose part of `kind` holds w x h pixels with a pattern.
std::shared_ptr<Part> AddPart(Class& cls, std::int32_t kind, int samples, int w, int h, int seed = 0)
{
    // The third argument is the bits per sample; every part made here has 8.
    auto part = std::make_shared<Part>(kind, samples, 8, w, h);
    unsigned char* data = PixelData(part->GetPixels());
    std::size_t n = RowBytes(part->GetPixels()) * std::size_t(h);
    // 37 has no factor in common with 256, so all 256 byte values appear before the pattern
    // repeats: 0, 37, 74 and so on. The seed shifts it, which keeps two parts of one class apart.
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<unsigned char>((i * 37 + std::size_t(seed)) & 0xff);
    cls.SetPart(kind, part, 0);
    return part;
}

// Copies whole rows, so comparing two results compares every sample of the parts.
std::vector<unsigned char> Bytes(const Part& part)
{
    const unsigned char* data = PixelData(part.GetPixels());
    return std::vector<unsigned char>(data, data + RowBytes(part.GetPixels()) * std::size_t(part.GetHeight()));
}

// Pixels of a bi-level image as 0/1 by intensity.
std::vector<int> Levels(Magick::Image& image)
{
    // One byte a pixel, matching the single intensity channel that is written below.
    std::vector<unsigned char> grey(image.columns() * image.rows());
    image.write(0, 0, image.columns(), image.rows(), "I", MagickLib::CharPixel, grey.data());
    std::vector<int> out;
    for (unsigned char g : grey)
        out.push_back(g > 127 ? 1 : 0);
    return out;
}

// A plane of `rows` rows of `bytes` bytes.
Gray8Image Plane(int bytes, int rows, std::initializer_list<unsigned char> content)
{
    // A grey pixel stands for one byte of packed dots, so the plane is as wide as the row has
    // bytes, not dots.
    Gray8Image plane = MakeImage<Gray8Image>(bytes, rows);
    // The bytes go in one after the other across rows, so content may hold at most bytes x rows
    // values; those left out keep what MakeImage put there.
    std::size_t i = 0;
    for (unsigned char b : content)
        RawData(plane)[i++] = b;
    return plane;
}

} // namespace

// Masks 17 and 18 are 16 plus the kind of the part, 1 for the colour and 2 for the underbase; they
// ask for its halftone planes instead of its pixels.
TEST_F(Conversions, HalftonePlanesBecomeMonoImages)
{
    Class cls(Class::Print);
    auto color = AddPart(cls, Part::Color, 4, 10, 1);
    auto underbase = AddPart(cls, Part::Underbase, 1, 10, 1);
    // A part without planes gives a null image, not an exception.
    EXPECT_FALSE(cls.ToMagick(17)) << "no planes yet";
    // 1-bit dots, most significant bit first: dots at x = 0, 2, 9.
    color->GetHalftonePlanes().push_back(Plane(2, 1, {0xa0, 0x40}));
    // 0xa0 is 10100000 and 0x40 is 01000000. Ten dots need two bytes, and the last six bits are
    // spare.
    underbase->GetHalftonePlanes().push_back(Plane(2, 1, {0xa0, 0x40}));

    auto c = cls.ToMagick(17);
    ASSERT_TRUE(c);
    // The width is the part's 10 dots, not the 16 the two bytes could hold.
    EXPECT_EQ(c->columns(), 10u);
    EXPECT_EQ(c->rows(), 1u);
    std::vector<int> colorLevels = Levels(*c);
    auto u = cls.ToMagick(18);
    ASSERT_TRUE(u);
    std::vector<int> underLevels = Levels(*u);
    const std::vector<int> dots{1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // The first level decides which way round the colour image is read, so either polarity passes
    // the first check. The second check then demands the opposite level from the underbase at
    // every dot.
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(colorLevels[x], colorLevels[0] == 1 ? dots[x] : 1 - dots[x]) << x;
        EXPECT_NE(colorLevels[x], underLevels[x]) << "the colour plane is inverted, the underbase not";
    }

    // Two bits a dot: twice the columns.
    color->SetHalftoneDepth(2);
    // Ten dots of two bits are 20 bits, which take three bytes.
    color->GetHalftonePlanes()[0] = Plane(3, 1, {0xff, 0x00, 0xf0});
    auto two = cls.ToMagick(17);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->columns(), 20u);

    // A plane too small for its part is an error, not a read past its end.
    color->SetHalftoneDepth(1);
    // One byte holds 8 dots where the part's width asks for 10.
    color->GetHalftonePlanes()[0] = Plane(1, 1, {0xff});
    EXPECT_THROW(cls.ToMagick(17), ImageError);
}

// Grey, RGB and CMYK go out to an image and come back with the same type, bytes and sizes.
TEST_F(Conversions, PixelsRoundTripThroughMagick)
{
    for (int samples : {1, 3, 4}) {
        Class cls(Class::Print);
        // The sample count doubles as the seed, so each round has another pattern.
        auto color = AddPart(cls, Part::Color, samples, 7, 5, samples);
        (*color)["Resolution"].SetDimension(Dimension(200, kDpi));
        auto image = cls.ToMagick(1);
        ASSERT_TRUE(image);
        EXPECT_DOUBLE_EQ(image->xResolution(), 200);
        EXPECT_EQ(image->resolutionUnits(), MagickLib::PixelsPerInchResolution);
        if (samples == 3) {
            EXPECT_GT(image->iccColorProfile().length(), 0u) << "rgb8 gets the sRGB profile";
        }
        if (samples == 1) {
            EXPECT_EQ(image->iccColorProfile().length(), 0u) << "grey gets none";
        }

        Class back(Class::Print);
        // Loads into an empty class: FromMagick makes the part itself and fills in the metadata of
        // both the part and the class.
        back.FromMagick(*image, 1, false);
        auto loaded = back.GetPart(Part::Color);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->GetPixelType(), color->GetPixelType()) << samples;
        EXPECT_EQ(Bytes(*loaded), Bytes(*color)) << samples;
        EXPECT_EQ(back.GetInt("SamplesPerPixel"), samples);
        EXPECT_EQ(loaded->GetInt("PixWidth"), 7);
        EXPECT_EQ(back.GetInt("PixHeight"), 5);
    }
}

// The profile is carried along as bytes, whether or not it suits the pixels, here a CMYK profile
// on an RGB part. It also takes the place of the sRGB profile that an RGB part without one is
// given.
TEST_F(Conversions, ColorProfileTravelsBothWays)
{
    Class cls(Class::Print);
    auto color = AddPart(cls, Part::Color, 3, 4, 4);
    color->SetICC(BuiltinCMYK()); // any valid profile bytes
    auto image = cls.ToMagick(1);
    EXPECT_EQ(image->iccColorProfile().length(), BuiltinCMYK()->GetSize());
    Class back(Class::Print);
    back.FromMagick(*image, 1, false);
    ASSERT_TRUE(back.GetPart(Part::Color)->GetICC());
    EXPECT_EQ(back.GetPart(Part::Color)->GetICC()->GetSize(), BuiltinCMYK()->GetSize());
}

// The unit has to survive as well as the number; turned into inches, 100 a centimetre would read
// 254.
TEST_F(Conversions, MetricResolutionsStayMetric)
{
    Class cls(Class::Print);
    auto color = AddPart(cls, Part::Color, 1, 4, 4);
    (*color)["Resolution"].SetDimension(Dimension(100, Quantity::QUnit(Quantity::Pixels, Quantity::Centimetre)));
    auto image = cls.ToMagick(1);
    EXPECT_EQ(image->resolutionUnits(), MagickLib::PixelsPerCentimeterResolution);
    EXPECT_NEAR(image->xResolution(), 100, 1e-9);
}

TEST_F(Conversions, FromMagickSizeAndResolution)
{
    // The two sides differ, so a swap of width and height shows: 600 / 300 = 2 inches and 300 /
    // 300 = 1 inch.
    Magick::Image image(Magick::Geometry(600, 300), Magick::Color("red"));
    image.type(MagickLib::TrueColorType);
    image.resolutionUnits(MagickLib::PixelsPerInchResolution);
    image.xResolution(300);
    image.yResolution(300);
    Class cls(Class::Print);
    cls.FromMagick(image, 1, false);
    auto color = cls.GetPart(Part::Color);
    ASSERT_TRUE(color);
    EXPECT_EQ(color->GetPixelType(), kRgb8);
    Dimension size = color->GetDimension("Size");
    EXPECT_NEAR(size.GetHorizontalValue(kInch), 2, 1e-9);
    EXPECT_NEAR(size.GetVerticalValue(kInch), 1, 1e-9);
    EXPECT_NEAR(cls.GetDimension("Resolution").GetHorizontalValue(kDpi), 300, 1e-9);
    EXPECT_EQ(color->GetInt("SamplesPerPixel"), 3);
    EXPECT_EQ(color->GetString("Colorspace"), "RGB");
    EXPECT_EQ(PixelData(color->GetPixels())[0], 255);
    EXPECT_EQ(PixelData(color->GetPixels())[1], 0);

    // An image with resolution 0 is taken as 72 dpi, which makes its 72 pixels one inch wide and
    // avoids a division by zero in the Size.
    Magick::Image plain(Magick::Geometry(72, 36), Magick::Color("white"));
    plain.xResolution(0);
    plain.yResolution(0);
    Class other(Class::Print);
    other.FromMagick(plain, 1, false);
    EXPECT_NEAR(other.GetDimension("Resolution").GetVerticalValue(kDpi), 72, 1e-9);
    EXPECT_NEAR(other.GetDimension("Size").GetHorizontalValue(kInch), 1, 1e-9);
}

// Mask 2 loads the image as an underbase, which is grey, so the four channels are reduced to one
// and the Color part stays absent.
TEST_F(Conversions, CmykBecomesGreyUnderbase)
{
    Class source(Class::Print);
    AddPart(source, Part::Color, 4, 6, 3);
    auto cmyk = source.ToMagick(1);
    // Without a CMYK image the rest would prove nothing, hence the ASSERT.
    ASSERT_EQ(cmyk->colorSpace(), MagickLib::CMYKColorspace);
    Class cls(Class::Print);
    cls.FromMagick(*cmyk, 2, false);
    auto underbase = cls.GetPart(Part::Underbase);
    ASSERT_TRUE(underbase);
    EXPECT_EQ(underbase->GetPixelType(), kGray8);
    EXPECT_EQ(underbase->GetString("Colorspace"), "Gray");
    EXPECT_FALSE(cls.GetPart(Part::Color));
}

// Mask 5 is colour, 1, plus transparency, 4. Equal bytes after the round trip mean that however
// the image keeps its transparency, loading undoes what exporting did.
TEST_F(Conversions, TransparencyTravelsWithTheColour)
{
    Class cls(Class::Print);
    auto color = AddPart(cls, Part::Color, 3, 5, 4);
    // Seed 11 gives the alpha another pattern than the colour's.
    auto alpha = AddPart(cls, Part::Alpha, 1, 5, 4, 11);
    auto image = cls.ToMagick(5);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->matte());

    Class back(Class::Print);
    back.FromMagick(*image, 5, false);
    ASSERT_TRUE(back.GetPart(Part::Alpha));
    EXPECT_EQ(Bytes(*back.GetPart(Part::Alpha)), Bytes(*alpha));
    EXPECT_EQ(Bytes(*back.GetPart(Part::Color)), Bytes(*color));

    // The transparency alone, as grey (4) or as transparency (other masks).
    auto grey = cls.ToMagick(4);
    ASSERT_TRUE(grey);
    Class greyBack(Class::Print);
    greyBack.FromMagick(*grey, 4, false);
    EXPECT_EQ(Bytes(*greyBack.GetPart(Part::Alpha)), Bytes(*alpha));
}

// Mask 4101 is 4096 + 5, colour and transparency with a further flag. The result keeps its matte
// channel but has left the CMYK colour space.
TEST_F(Conversions, CmykWithTransparencyForCompositing)
{
    Class cls(Class::Print);
    AddPart(cls, Part::Color, 4, 5, 4);
    AddPart(cls, Part::Alpha, 1, 5, 4);
    // Declared outside the assertion because the macro puts its statement in a scope of its own.
    std::shared_ptr<Magick::Image> image;
    ASSERT_NO_THROW(image = cls.ToMagick(4101));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->matte());
    EXPECT_NE(image->colorSpace(), MagickLib::CMYKColorspace);
}

// Alpha must have one channel. Three lead to a failed cast, which arrives as bad_cast and not as
// ImageError.
TEST_F(Conversions, NonGreyAlphaIsABadCast)
{
    Class cls(Class::Print);
    AddPart(cls, Part::Alpha, 3, 2, 2);
    EXPECT_THROW(cls.ToMagick(4), std::bad_cast);
}

TEST_F(Conversions, Cmyk32CannotBeExported)
{
    Class cls(Class::Print);
    auto part = std::make_shared<Part>();
    // The type is given directly, since AddPart makes 8-bit parts only.
    Allocate(part->GetPixels(), kCmyk32, 2, 2);
    cls.SetPart(Part::Color, part, 0);
    EXPECT_THROW(cls.ToMagick(1), ImageError);
    // Masks that select nothing return null before the pixel type matters, so they do not throw
    // even for this part.
    EXPECT_FALSE(cls.ToMagick(0));
    EXPECT_FALSE(cls.ToMagick(64));
}

TEST_F(Conversions, PixRoundTrip)
{
    Class cls(Class::Print);
    auto color = cls.GetPart(Part::Color);
    color = std::make_shared<Part>(Part::Color, 3, 8, 3, 2);
    cls.SetPart(Part::Color, color, 0);
    unsigned char* data = PixelData(color->GetPixels());
    data[0] = 10, data[1] = 20, data[2] = 30;
    (cls)["Size"].SetDimension(Dimension(3, 2, kInch));
    auto pix = cls.ToPix(Part::Color, 0);
    ASSERT_TRUE(pix);
    EXPECT_EQ(pixGetDepth(pix.get()), 32);
    // Leptonica packs a colour pixel into a 32-bit word with red in the top byte, then green and
    // blue; the lowest byte is unused here.
    l_uint32 word = pixGetData(pix.get())[0];
    EXPECT_EQ(word >> 24, 10u);
    EXPECT_EQ((word >> 16) & 0xff, 20u);
    EXPECT_EQ((word >> 8) & 0xff, 30u);
    EXPECT_EQ(word & 0xff, 0u);
    EXPECT_EQ(pixGetXRes(pix.get()), 1);

    // Leptonica pads rows to whole 32-bit words, so 9 grey pixels take 12 bytes a row. Comparing
    // all three rows later shows that the padding is left out.
    auto grey = AddPart(cls, Part::Underbase, 1, 9, 3);
    auto gpix = cls.ToPix(Part::Underbase, 0);
    ASSERT_TRUE(gpix);
    EXPECT_EQ(pixGetDepth(gpix.get()), 8);
    // The macro is needed because the order of the bytes within a word depends on the machine.
    EXPECT_EQ(GET_DATA_BYTE(pixGetData(gpix.get()), 1), PixelData(grey->GetPixels())[1]);

    Class back(Class::Print);
    // An empty part that is already in the class gets filled in place: target is read again after
    // FromPix, without fetching it from the class.
    auto target = std::make_shared<Part>(Part::Underbase, 1, 8, 0, 0);
    back.SetPart(Part::Underbase, target, 0);
    back.FromPix(gpix.get(), Part::Underbase);
    EXPECT_EQ(Bytes(*target), Bytes(*grey));
    EXPECT_EQ(target->GetString("Colorspace"), "Gray");
    auto rgbTarget = std::make_shared<Part>();
    back.SetPart(Part::Color, rgbTarget, 0);
    back.FromPix(pix.get(), Part::Color);
    EXPECT_EQ(Bytes(*rgbTarget), Bytes(*color));
    // No Alpha part was set beforehand, so here FromPix has to create one.
    back.FromPix(gpix.get(), Part::Alpha);
    EXPECT_EQ(Bytes(*back.GetPart(Part::Alpha)), Bytes(*grey));

    // Kinds the class does not hold give null.
    EXPECT_FALSE(cls.ToPix(8, 0));
    EXPECT_FALSE(cls.ToPix(Part::Highlight, 0));

    // CMYK goes through RGB.
    Class cmyk(Class::Print);
    AddPart(cmyk, Part::Color, 4, 2, 2);
    auto cpix = cmyk.ToPix(Part::Color, 0);
    ASSERT_TRUE(cpix);
    EXPECT_EQ(pixGetDepth(cpix.get()), 32);
}

// Each direction is checked against GraphicsMagick's own export and import. A round trip alone
// would miss two errors that cancel each other.
TEST_F(Conversions, ParallelPathsMatchGraphicsMagicksOwn)
{
    // Large enough for the rows to be split among threads.
    for (int samples : {1, 3}) {
        const int w = 301, h = 701;
        Class cls(Class::Print);
        auto color = AddPart(cls, Part::Color, samples, w, h, 5);
        auto image = cls.ToMagick(1);
        ASSERT_TRUE(image);
        // GraphicsMagick writes the rows without gaps, so the part's rows must have none either
        // for the two to be equal.
        std::vector<unsigned char> exported(std::size_t(w) * h * std::size_t(samples));
        image->write(0, 0, w, h, samples == 1 ? "I" : "RGB", MagickLib::CharPixel, exported.data());
        EXPECT_EQ(exported, Bytes(*color)) << samples;

        Magick::Image own(w, h, samples == 1 ? "I" : "RGB", MagickLib::CharPixel, PixelData(color->GetPixels()));
        Class back(Class::Print);
        back.FromMagick(own, 1, false);
        EXPECT_EQ(Bytes(*back.GetPart(Part::Color)), Bytes(*color)) << samples;
        EXPECT_EQ(back.GetInt("SamplesPerPixel"), samples);
    }
}

TEST_F(Conversions, ParallelCmykExportMatchesGraphicsMagicksOwn)
{
    // A CMYK image straight from 8-bit samples, and one from a profile
    // conversion, whose 16-bit values are not multiples of 257 and so test
    // the rounding to 8 bits; the matte one keeps its black channel apart.
    const int w = 257, h = 611;
    Class cls(Class::Print);
    auto color = AddPart(cls, Part::Color, 4, w, h, 9);
    Class rgb(Class::Print);
    AddPart(rgb, Part::Color, 3, w, h, 3);
    auto converted = rgb.ToMagick(1);
    ASSERT_TRUE(converted);
    // The image already carries the sRGB profile that RGB parts get on export, so setting a second
    // one converts the pixels instead of just attaching it.
    converted->profile("ICM", Magick::Blob(BuiltinCMYK()->GetData(), BuiltinCMYK()->GetSize()));
    // A separate export, so that the matte flag does not reach the image of the first case.
    auto matte = cls.ToMagick(1);
    matte->matte(true);
    struct Case {
        const char* name;
        std::shared_ptr<Magick::Image> image;
    } cases[] = {{"from samples", cls.ToMagick(1)}, {"converted", converted}, {"with matte", matte}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.image->colorSpace(), MagickLib::CMYKColorspace);
        std::vector<unsigned char> own(std::size_t(w) * h * 4);
        c.image->write(0, 0, w, h, "CMYK", MagickLib::CharPixel, own.data());
        Class back(Class::Print);
        back.FromMagick(*c.image, 1, false);
        ASSERT_EQ(back.GetPart(Part::Color)->GetPixelType(), kCmyk8);
        EXPECT_EQ(Bytes(*back.GetPart(Part::Color)), own);
    }
    // The cases above compare two readings of one image. This last check goes back to the part's
    // own samples, so an error made during the export would show as well.
    EXPECT_EQ(Bytes(*color), [&] {
        Class back(Class::Print);
        back.FromMagick(*cls.ToMagick(1), 1, false);
        return Bytes(*back.GetPart(Part::Color));
    }());
}

} // namespace conversions_test
