// The GUI print job: thumbnail and preview, saving and loading them, the
// reprint, and saved print jobs surviving a restart of the program.
#include "../../tests/print_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/crc.hpp>
#include <wx/mstream.h>

#include "core/blob.h"
#include "image/png_walk.h"
#include "made_png.h"

#include "jobs/job_file.h"
#include "jobs/job_impl.h"
#include "jobs/log_client.h"
#include "jobs/log_record.h"
#include "jobs/saved_jobs.h"
#include "platform/child_process.h"
#include "printjob/gui_print_job.h"
#include "thread_log.h"

// This file's own names: test files are compiled together in batches.
namespace gui_print_job_test {

using namespace PrintJobTest;
using Velbrook::Queue::Job;
using QUnit = Velbrook::Quantity::QUnit;
namespace gil = boost::gil;

namespace {

wxImage Filled(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    wxImage image(w, h, false);
    image.SetRGB(wxRect(0, 0, w, h), r, g, b);
    return image;
}

// The PNG bytes of an image.
std::string PngBytes(const wxImage& image)
{
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(&bytes[0], bytes.size());
    return bytes;
}

// PNG bytes whose header states another size (its checksum made to fit):
// a few bytes on disk that a decoder would make an image of that size of.
std::string WithStatedSize(std::string png, std::uint32_t width, std::uint32_t height)
{
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    boost::crc_32_type crc;
    crc.process_bytes(png.data() + 12, 17);   // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc.checksum() >> (24 - 8 * i));
    return png;
}

// The bytes of the saved preview; empty without one.
std::string SavedPreview(const Job::SectionTable& table)
{
    const LogInfo::Item* item = Job::FindSection(table, "GUIPrintJob").items.FindItem(RegisteredStringA("preview"));
    const Blob* blob = item ? item->GetBlobPtr() : nullptr;
    return blob && blob->GetData() ? std::string(blob->GetData(), blob->GetSize()) : std::string();
}

// A picture of noise, with noise in an alpha channel when `alpha`: what
// deflates worst.
wxImage Noise(int w, int h, bool alpha, unsigned seed)
{
    wxImage image(w, h, false);
    if (alpha)
        image.SetAlpha();
    std::uint32_t x = 2463534242u + seed;
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<unsigned char>(x);
    };
    for (std::size_t i = 0; i < std::size_t(w) * h * 3; ++i)
        image.GetData()[i] = next();
    if (alpha)
        for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
            image.GetAlpha()[i] = next();
    return image;
}

// Puts `png` as the saved image `key` ("thumbnail" or "preview") of the
// job file, its other items and entries unchanged.
void PutImage(const fs::path& file, const std::string& key, const std::string& png)
{
    LogInfo::Map flat;
    Queue::JobFile::Contents contents;
    ASSERT_TRUE(Queue::SavedJobs::ReadJobInfo(file, flat));
    ASSERT_TRUE(Queue::JobFile::Read(file, contents));
    flat[RegisteredStringA("GUIPrintJob/" + key)] = Blob(png.size(), png.data(), "png");
    std::ostringstream info;
    {
        boost::archive::xml_oarchive oa(info);
        oa << boost::serialization::make_nvp("jobinfo", flat);
    }
    contents.entries["jobinfo"] = info.str();
    Queue::JobFile::Writer writer(file);
    for (const auto& entry : contents.entries)
        writer.AddBytes(entry.first, entry.second);
    ASSERT_TRUE(writer.Commit());
}

class GUIPrintJobTest : public PrintJobFixture {
protected:
    void SetUp() override
    {
        PrintJobFixture::SetUp();
        RegisterGUIPrintJob();
        WriteSmallPng(dir_ / "shirt.png");
    }
    void TearDown() override
    {
        Queue::GetManager().Shutdown();
        Queue::GetManager().SetJobFolder(fs::path(), false);
        PrintJobFixture::TearDown();
    }
    std::shared_ptr<GUIPrintJob> MakeJob(const ZentroJobSettings& settings = ZentroJobSettings(),
                                         const std::string& printer = "")
    {
        auto job = std::make_shared<GUIPrintJob>(FileManager::File(dir_ / "shirt.png"),
                                                 FileManager::File(dir_ / "print jobs" / "shirt_20240102030405.qvp"),
                                                 settings, LogInfo::Map(), printer);
        job->SetSelf(job);
        return job;
    }
    // The settings of the largest job the program writes: every text 4,095
    // bytes of a character the archives escape twice.
    static ZentroJobSettings LongestSettings()
    {
        const std::string longest(4095, '&');
        ZentroJobSettings settings;
        settings.HalftoneDepth = 2;   // a stored 1 loads as 2
        for (std::string* text : {&settings.BaseModel, &settings.MediaType, &settings.ICCProfilePath,
                                  &settings.ColorICCProfile, &settings.UnderbaseICCProfile,
                                  &settings.ColorLinearization, &settings.UnderbaseLinearization})
            *text = longest;
        for (const char* ink : {"C", "M", "Y", "K", "W", "CMYK", "Lc", "Lm"})
            settings.InkPrices.Amounts[InkUsage::Key(ink)] = InkUsage::Cost{123456.789, 1000.5};
        return settings;
    }
    // The largest job the program writes, finished: `preview` (as large as
    // a preview is made, of noise), its thumbnail, the longest settings,
    // names and paths.
    std::shared_ptr<GUIPrintJob> LargestJob(const wxImage& preview)
    {
        const std::string longest(4095, '&');
        LogInfo::Map info;
        info["design"].SetPath(fs::path("/" + std::string(4094, '&')));
        for (const char* key : {"platen", "color_quality", "color_dot_size", "white_quality", "white_dot_size"})
            info[key].SetString(longest);
        const fs::path folder = dir_ / std::string(200, '&');
        auto job = std::make_shared<GUIPrintJob>(
            FileManager::File(folder / std::string(200, '&') / std::string(200, '&')),
            FileManager::File(dir_ / "print jobs" / (std::string(200, '&') + ".qvp")), LongestSettings(), info,
            longest);
        job->SetSelf(job);
        job->SetName(longest);
        job->PostThumbnail(preview);
        job->SetFinished(Job::Success);
        return job;
    }
    // The saved sections of a job with an 8 x 8 thumbnail and preview.
    Job::SectionTable SavedWithSmallImages()
    {
        auto job = MakeJob();
        job->PostThumbnail(Filled(8, 8, 1, 2, 3));
        Job::SectionTable table;
        EXPECT_TRUE(job->Save(table));
        return table;
    }
};

TEST_F(GUIPrintJobTest, ThumbnailFitsIn64AndIsMadeOnce)
{
    struct Case { int w, h, tw, th; };
    for (const Case& c : {Case{640, 480, 64, 48}, Case{100, 300, 21, 64}}) {
        auto job = MakeJob();
        EXPECT_FALSE(job->HasPreview());
        job->PostThumbnail(Filled(c.w, c.h, 10, 20, 30));
        ASSERT_TRUE(job->GetThumbnail());
        EXPECT_EQ(job->GetThumbnail()->GetWidth(), c.tw);
        EXPECT_EQ(job->GetThumbnail()->GetHeight(), c.th);
        EXPECT_EQ(job->GetPreview()->GetWidth(), c.w);
        EXPECT_TRUE(job->HasPreview());
        EXPECT_TRUE(job->GetInfo().Has(Job::ThumbnailKey()));
        const auto thumbnail = job->GetThumbnail();
        job->PostThumbnail(Filled(50, 50, 1, 2, 3));
        EXPECT_EQ(job->GetThumbnail(), thumbnail);   // the first one stays
        EXPECT_EQ(job->GetPreview()->GetWidth(), 50);   // the preview is replaced
        Image::Rgb8Image pixels;
        ASSERT_TRUE(job->GetPreviewImage(pixels));
        EXPECT_EQ(pixels.width(), 50);
        EXPECT_EQ(Image::RawData(pixels)[0], 1);
    }
    GUIPrintJob empty;
    Image::Rgb8Image pixels;
    EXPECT_FALSE(empty.GetPreviewImage(pixels));
}

TEST_F(GUIPrintJobTest, DesignAsLargeAsThePlatenIsPassedOnUnchanged)
{
    auto job = MakeJob();
    Image::ImageAPI doc;
    ASSERT_TRUE(doc.Load((dir_ / "shirt.png").string(), Dimension(100, 100, QUnit::DotsPerInch)));
    doc.mPlatenSize = doc.GetImage(Image::kLastState)->GetSize();
    job->SetImages(doc);
    ASSERT_TRUE(job->GetPreview());
    EXPECT_EQ(job->GetPreview()->GetWidth(), 4);
    EXPECT_EQ(job->GetPreview()->GetHeight(), 3);
    EXPECT_EQ(job->GetPreview()->GetRed(0, 0), 200);
}

// A picture of the platen (what a reprint and a rebuilt old job take from
// their layer file) larger than a preview is scaled to fit within 512 x 512
// as a composed one is; a smaller one is passed on unchanged.
TEST_F(GUIPrintJobTest, APictureOfThePlatenLargerThanAPreviewIsScaledToFit)
{
    struct Case {
        int w, h;
        int previewW, previewH, thumbnailW, thumbnailH;
    };
    for (const Case& c : {Case{2048, 2560, 409, 512, 51, 64}, Case{8192, 1024, 512, 64, 64, 8},
                          Case{513, 200, 512, 199, 64, 24}, Case{200, 513, 199, 512, 24, 64},
                          Case{512, 512, 512, 512, 64, 64}, Case{300, 40, 300, 40, 64, 8}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        auto job = MakeJob();
        Image::ImageAPI doc;
        ASSERT_TRUE(doc.Load((dir_ / "shirt.png").string(), Dimension(72, 72, QUnit::DotsPerInch)));
        auto print =
            std::make_shared<Image::Class>(*doc.GetImage(Image::kLastState)->GetClass(Image::Class::Print));
        auto color = std::make_shared<Image::Part>(Image::Part::Color, 3, 8, c.w, c.h);
        gil::fill_pixels(gil::view(std::get<Image::Rgb8Image>(color->GetPixels())), gil::rgb8_pixel_t(20, 140, 60));
        print->SetPart(Image::Part::Color, color, 0xfffe);
        doc.PushClass(print);
        doc.mPlatenSize = doc.GetImage(Image::kLastState)->GetSize();
        job->SetImages(doc);
        ASSERT_TRUE(job->GetPreview());
        const wxImage& p = *job->GetPreview();
        EXPECT_EQ(p.GetWidth(), c.previewW);
        EXPECT_EQ(p.GetHeight(), c.previewH);
        EXPECT_EQ(p.GetGreen(p.GetWidth() / 2, p.GetHeight() / 2), 140);
        ASSERT_TRUE(job->GetThumbnail());
        EXPECT_EQ(job->GetThumbnail()->GetWidth(), c.thumbnailW);
        EXPECT_EQ(job->GetThumbnail()->GetHeight(), c.thumbnailH);
    }
}

TEST_F(GUIPrintJobTest, SmallerDesignIsComposedOntoThePlatenFromItsLeftEdge)
{
    auto job = MakeJob();
    Image::ImageAPI doc;
    ASSERT_TRUE(doc.Load((dir_ / "shirt.png").string(), Dimension(72, 72, QUnit::DotsPerInch)));
    // The 4 x 3 pixel design on a platen of 6 x 5 of its pixels, placed one
    // pixel left of the platen's offset: drawn from x 0, cut to 4 pixels.
    const Dimension size = doc.GetImage(Image::kLastState)->GetSize();
    const double px = size.GetHorizontalValue(QUnit(Quantity::Inch)) / 4;
    const double py = size.GetVerticalValue(QUnit(Quantity::Inch)) / 3;
    doc.mPlatenSize = Dimension(6 * px, 5 * py, QUnit(Quantity::Inch));
    doc.mPlatenOffset = Dimension(2 * px, 0, QUnit(Quantity::Inch));
    doc.mOffset = Dimension(1 * px, 1 * py, QUnit(Quantity::Inch));
    doc.SetBackgroundColor(0, 0, 255);
    job->SetImages(doc);
    ASSERT_TRUE(job->GetPreview());
    const wxImage& p = *job->GetPreview();
    // The 6 x 5 canvas scaled to fit 512 x 512.
    EXPECT_EQ(p.GetWidth(), 512);
    EXPECT_EQ(p.GetHeight(), static_cast<int>(5 * (512.0f / 6)));
    // Top row and right side are background (blue), the design (red 200,
    // blue 50) starts at the left edge; resampling softens the borders.
    EXPECT_GT(p.GetBlue(p.GetWidth() / 2, 2), 200);
    EXPECT_LT(p.GetRed(p.GetWidth() / 2, 2), 60);
    EXPECT_GT(p.GetRed(5, p.GetHeight() / 2), 170);
    EXPECT_LT(p.GetBlue(5, p.GetHeight() / 2), 90);
    EXPECT_GT(p.GetBlue(p.GetWidth() - 5, p.GetHeight() / 2), 200);
}

TEST_F(GUIPrintJobTest, AlphaIsBlendedOntoTheBackgroundAndMustBeGray)
{
    auto job = MakeJob();
    Image::ImageAPI doc;
    ASSERT_TRUE(doc.Load((dir_ / "shirt.png").string(), Dimension(72, 72, QUnit::DotsPerInch)));
    // A 128 x 96 design: left third transparent, middle opaque, right half
    // covered; on a platen twice its size, so the canvas (256 x 192) is
    // scaled by two.
    auto print = std::make_shared<Image::Class>(*doc.GetImage(Image::kLastState)->GetClass(Image::Class::Print));
    auto color = std::make_shared<Image::Part>(Image::Part::Color, 3, 8, 128, 96);
    gil::fill_pixels(gil::view(std::get<Image::Rgb8Image>(color->GetPixels())), gil::rgb8_pixel_t(200, 100, 50));
    auto alpha = std::make_shared<Image::Part>(Image::Part::Alpha, 1, 8, 128, 96);
    auto a = gil::view(std::get<Image::Gray8Image>(alpha->GetPixels()));
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            a(x, y) = x < 43 ? 0 : x < 86 ? 255 : 128;
    print->SetPart(Image::Part::Color, color, 0xfffe);
    print->SetPart(Image::Part::Alpha, alpha, 0xfffe);
    doc.PushClass(print);
    const Dimension size = doc.GetImage(Image::kLastState)->GetSize();
    doc.mPlatenSize = Dimension(size.GetHorizontalValue(QUnit(Quantity::Inch)) * 2,
                                size.GetVerticalValue(QUnit(Quantity::Inch)) * 2, QUnit(Quantity::Inch));
    doc.mOffset = doc.mPlatenOffset;
    doc.SetBackgroundColor(0, 0, 255);
    job->SetImages(doc);
    ASSERT_TRUE(job->GetPreview());
    const wxImage& p = *job->GetPreview();
    ASSERT_EQ(p.GetWidth(), 512);
    ASSERT_EQ(p.GetHeight(), 384);
    struct Probe { int x; int red, blue; };
    for (const Probe& probe : {Probe{40, 0, 255}, Probe{128, 200, 50}, Probe{212, 100, 152}, Probe{400, 0, 255}}) {
        EXPECT_EQ(p.GetRed(probe.x, 96), probe.red) << probe.x;
        EXPECT_EQ(p.GetBlue(probe.x, 96), probe.blue) << probe.x;
    }

    auto wrong = std::make_shared<Image::Class>(*print);
    wrong->SetPart(Image::Part::Alpha, std::make_shared<Image::Part>(Image::Part::Color, 3, 8, 128, 96), 0xfffe);
    doc.PushClass(wrong);
    EXPECT_THROW(job->SetImages(doc), std::bad_cast);
}

TEST_F(GUIPrintJobTest, PrintFileJobsMakeNoPreview)
{
    WriteText(dir_ / "ready.prn", "print data");
    GUIPrintJob job(FileManager::File(dir_ / "ready.prn"), FileManager::File(dir_ / "ready_20240102030405.qvp"),
                    ZentroJobSettings(), LogInfo::Map(), "");
    Image::ImageAPI doc;
    ASSERT_TRUE(doc.Load((dir_ / "shirt.png").string(), Dimension(100, 100, QUnit::DotsPerInch)));
    job.SetImages(doc);
    EXPECT_FALSE(job.HasPreview());
}

TEST_F(GUIPrintJobTest, SaveAndLoadKeepImagesSettingsAndPrinter)
{
    printers_->Add("SN:42", "Front", "Zentro");
    ZentroJobSettings settings;
    settings.ColorBrightness = 1.3;
    settings.GenerateUnderbase = true;
    settings.HalftoneDepth = 2;   // a stored 1 loads as 2
    auto job = MakeJob(settings, "SN:42");
    job->PostThumbnail(Filled(512, 384, 9, 8, 7));
    Job::SectionTable table;
    ASSERT_TRUE(job->Save(table));
    EXPECT_TRUE(Job::FindSection(table, "GUIPrintJob").items.Has(RegisteredStringA("thumbnail")));
    const auto& own = Job::FindSection(table, "PrintJob").items;
    EXPECT_STREQ(own.GetString(RegisteredStringA("type")), "ImageFile");
    EXPECT_FALSE(own.Has(RegisteredStringA("files")));   // no per-layer files

    GUIPrintJob back;
    ASSERT_TRUE(back.Load(table));
    EXPECT_TRUE(back.GetSettings() == settings);
    EXPECT_EQ(back.GetPrinterID(), "SN:42");
    ASSERT_TRUE(back.GetPrinter());
    EXPECT_EQ(back.GetFileType(), PrintJob::ImageFile);
    ASSERT_TRUE(back.GetThumbnail());
    EXPECT_EQ(back.GetThumbnail()->GetWidth(), 64);
    EXPECT_EQ(back.GetPreview()->GetWidth(), 512);
    EXPECT_EQ(back.GetPreview()->GetRed(3, 3), 9);

    // A printer that is not listed: no binding, the ID stays.
    printers_->Remove("SN:42");
    GUIPrintJob unbound;
    ASSERT_TRUE(unbound.Load(table));
    EXPECT_FALSE(unbound.GetPrinter());
    EXPECT_EQ(unbound.GetPrinterID(), "SN:42");

    // A job without images loads without them.
    auto plain = MakeJob();
    Job::SectionTable plainTable;
    ASSERT_TRUE(plain->Save(plainTable));
    GUIPrintJob plainBack;
    ASSERT_TRUE(plainBack.Load(plainTable));
    EXPECT_FALSE(plainBack.HasPreview());
    EXPECT_FALSE(plainBack.GetThumbnail());
}

TEST_F(GUIPrintJobTest, LoadedPreviewStaysCompressedAndIsSavedAgainAsItWas)
{
    auto job = MakeJob();
    job->PostThumbnail(Filled(448, 512, 40, 50, 60));
    Job::SectionTable table;
    ASSERT_TRUE(job->Save(table));
    const std::string savedBytes = SavedPreview(table);
    ASSERT_FALSE(savedBytes.empty());

    auto back = std::make_shared<GUIPrintJob>();
    back->SetSelf(back);
    ASSERT_TRUE(back->Load(table));
    EXPECT_TRUE(back->HasPreview());
    // Saved again without a round through pixels: the same bytes.
    Job::SectionTable again;
    ASSERT_TRUE(back->Save(again));
    EXPECT_EQ(SavedPreview(again), savedBytes);
    // Decoded when asked, and a reprint of the loaded job carries it on.
    ASSERT_TRUE(back->GetPreview());
    EXPECT_EQ(back->GetPreview()->GetWidth(), 448);
    EXPECT_EQ(back->GetPreview()->GetBlue(5, 5), 60);
    auto reprint = back->MakeReprint("p");
    ASSERT_TRUE(reprint->GetPreview());
    EXPECT_EQ(reprint->GetPreview()->GetHeight(), 512);
    // A new preview replaces the loaded one.
    back->PostThumbnail(Filled(20, 10, 1, 2, 3));
    EXPECT_EQ(back->GetPreview()->GetWidth(), 20);
}

TEST_F(GUIPrintJobTest, SavedImagesLargerThanTheProgramMakesAreLeftOut)
{
    const std::string small = PngBytes(Filled(4, 3, 7, 8, 9));
    // A 1 x 1 GIF: an image, but not of the kind the program saves.
    static const char kGif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
                               "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";
    const std::string gif(kGif, sizeof kGif - 1);
    struct Case {
        const char* what;
        const char* key;
        std::string bytes;
        bool kept;
    };
    const Case cases[] = {
        {"a 20000 x 20000 thumbnail", "thumbnail", WithStatedSize(small, 20000, 20000), false},
        {"a 20000 x 20000 preview", "preview", WithStatedSize(small, 20000, 20000), false},
        {"a thumbnail one pixel too wide", "thumbnail", PngBytes(Filled(65, 10, 1, 1, 1)), false},
        {"a thumbnail of the largest size", "thumbnail", PngBytes(Filled(64, 64, 1, 1, 1)), true},
        {"a preview one pixel too high", "preview", WithStatedSize(small, 10, GUIPrintJob::kMaxPreviewSide + 1), false},
        {"a preview of the largest size", "preview", WithStatedSize(small, GUIPrintJob::kMaxPreviewSide, 10), true},
        {"a preview of no pixels", "preview", WithStatedSize(small, 0, 10), false},
        {"a thumbnail that is no PNG", "thumbnail", gif, false},
        {"a preview that is no PNG", "preview", gif, false},
        {"a preview cut after its signature", "preview", small.substr(0, 12), false},
    };
    auto job = MakeJob();
    job->PostThumbnail(Filled(8, 8, 1, 2, 3));
    Job::SectionTable table;
    ASSERT_TRUE(job->Save(table));
    for (const Case& c : cases) {
        Job::SectionTable hostile = table;
        LogInfo::Map& items = hostile["GUIPrintJob"].items;
        items.erase(RegisteredStringA("thumbnail"));
        items.erase(RegisteredStringA("preview"));
        items[RegisteredStringA(c.key)] = Blob(c.bytes.size(), c.bytes.data(), "png");
        GUIPrintJob back;
        ASSERT_TRUE(back.Load(hostile)) << c.what;   // the job itself loads
        const bool kept = std::string(c.key) == "thumbnail" ? bool(back.GetThumbnail()) : back.HasPreview();
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(back.GetName(), job->GetName()) << c.what;
    }
}

// Small saved images that would cost far more than their size: the bytes a
// loaded job keeps of them are at most the PNG's own (and at most the most
// a preview of the largest size takes), and the toolkit decodes only what
// the chunk walk keeps, only when its data inflate to the header's rows.
// A thumbnail of more bytes than one of 64 x 64 may take is left out whole.
TEST_F(GUIPrintJobTest, HostileSavedImagesAreHeldToTheirBounds)
{
    using namespace MadePng;
    const std::string plain = Png(64, 64);
    std::string texts;
    for (int i = 0; i < 100; ++i)
        texts += CompressedText();
    std::string badCrc = plain;
    badCrc[plain.size() - 17] ^= 1;   // the last byte of the image data
    std::string lying = plain;
    lying[8 + 25] = char(0x7f);   // the IDAT chunk's length, beyond the bytes
    struct Case {
        const char* what;
        std::string bytes;
        std::string kept;   // of a preview; empty: none
        bool decoded;       // the preview
        bool thumbnail;     // decoded
    };
    const Case cases[] = {
        {"1 MiB after IEND", plain + std::string(1 << 20, 'x'), plain, true, false},
        {"100 compressed texts of 1 MiB each", Png(64, 64, texts), plain, true, false},
        {"a few bytes after IEND", plain + "junk", plain, true, true},
        {"256 MiB of zeros in the data of a 64 x 64 header", WithData(64, 64, DeflatedZeros(256)), "", false, false},
        {"1 MiB of zeros in the data of a 64 x 64 header", WithData(64, 64, DeflatedZeros(1)),
         WithData(64, 64, DeflatedZeros(1)), false, false},
        {"a lying chunk length", lying, "", false, false},
        {"a wrong CRC", badCrc, "", false, false},
        {"no IEND", plain.substr(0, plain.size() - 12), "", false, false},
    };
    const std::uint64_t largestPreview =
        Image::MaxPngBytes(GUIPrintJob::kMaxPreviewSide, GUIPrintJob::kMaxPreviewSide, 8, 6, 0);
    const Job::SectionTable table = SavedWithSmallImages();
    for (const Case& c : cases) {
        Job::SectionTable hostile = table;
        LogInfo::Map& items = hostile["GUIPrintJob"].items;
        for (const char* key : {"thumbnail", "preview"})
            items[RegisteredStringA(key)] = Blob(c.bytes.size(), c.bytes.data(), "png");
        GUIPrintJob back;
        ASSERT_TRUE(back.Load(hostile)) << c.what;   // the job itself loads
        const GUIPrintJob::ImagePtr thumbnail = back.GetThumbnail();
        EXPECT_EQ(bool(thumbnail), c.thumbnail) << c.what;
        if (thumbnail) {
            EXPECT_EQ(thumbnail->GetWidth() * thumbnail->GetHeight(), 64 * 64) << c.what;
        }
        EXPECT_EQ(back.HasPreview(), !c.kept.empty()) << c.what;
        const GUIPrintJob::ImagePtr preview = back.GetPreview();
        EXPECT_EQ(bool(preview), c.decoded) << c.what;
        if (preview) {
            EXPECT_EQ(preview->GetWidth() * preview->GetHeight(), 64 * 64) << c.what;
        }
        // The bytes held are the bytes saved again.
        Job::SectionTable saved;
        ASSERT_TRUE(back.Save(saved)) << c.what;
        const std::string held = SavedPreview(saved);
        EXPECT_EQ(held, c.kept) << c.what;
        EXPECT_LE(held.size(), c.bytes.size()) << c.what;
        EXPECT_LE(held.size(), largestPreview) << c.what;
    }
}

// The largest job the program writes (a 512 x 512 preview of RGBA noise,
// its thumbnail, and settings, names and paths whose every text is 4,095
// bytes of a character the archives escape twice) is read back whole; its
// "jobinfo" with both images at the most bytes a job takes back leaves a
// MiB of that entry's bound to spare.
TEST_F(GUIPrintJobTest, TheLargestJobTheProgramWritesComesBackWhole)
{
    const std::string longest(4095, '&');
    const ZentroJobSettings settings = LongestSettings();
    const wxImage preview = Noise(GUIPrintJob::kPreviewSide, GUIPrintJob::kPreviewSide, true, 7);
    const auto job = LargestJob(preview);
    fs::path path;
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    std::string entry;
    ASSERT_TRUE(Queue::JobFile::ReadEntry(path, "jobinfo", entry));
    Job::SectionTable table;
    ASSERT_TRUE(job->Save(table));
    const std::size_t previewBytes = SavedPreview(table).size();
    const auto base64 = [](std::uint64_t bytes) { return (bytes + 2) / 3 * 4 * 77 / 76 + 1; };
    const std::uint64_t rest = entry.size() - base64(previewBytes);
    const std::uint64_t atBounds =
        base64(GUIPrintJob::MaxPreviewBytes()) + base64(GUIPrintJob::MaxThumbnailBytes()) + rest;
    RecordProperty("jobinfo_bytes", std::to_string(entry.size()));
    RecordProperty("preview_png_bytes", std::to_string(previewBytes));
    RecordProperty("jobinfo_bytes_with_images_at_their_bounds", std::to_string(atBounds));
    EXPECT_LE(entry.size(), atBounds);
    EXPECT_LE(atBounds + (1u << 20), Queue::SavedJobs::kMaxJobInfoBytes);
    // Its settings and texts (and the thumbnail's text) leave a third of
    // their own bound to spare.
    EXPECT_LE(rest * 3 / 2, Queue::SavedJobs::kMaxJobInfoTextBytes);

    TestLog::ThreadLog log;
    auto back = std::dynamic_pointer_cast<GUIPrintJob>(Queue::GetManager().LoadJob(path));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetName(), longest);
    EXPECT_TRUE(back->GetSettings() == settings);
    ASSERT_TRUE(back->GetThumbnail());
    EXPECT_EQ(back->GetThumbnail()->GetWidth(), GUIPrintJob::kMaxThumbnailSide);
    const GUIPrintJob::ImagePtr loaded = back->GetPreview();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->GetWidth(), GUIPrintJob::kPreviewSide);
    ASSERT_TRUE(loaded->HasAlpha());
    const std::size_t pixels = std::size_t(GUIPrintJob::kPreviewSide) * GUIPrintJob::kPreviewSide;
    EXPECT_TRUE(std::equal(preview.GetData(), preview.GetData() + pixels * 3, loaded->GetData()));
    EXPECT_TRUE(std::equal(preview.GetAlpha(), preview.GetAlpha() + pixels, loaded->GetAlpha()));
    EXPECT_EQ(log.All(), "");
}

// In the place of the largest job's preview or thumbnail, what is not the
// PNG the program writes there (a text, even one marked "Registered",
// white space, small numbers or texts) counts with what the job holds
// beside its images: beyond that bound the file is not read. A text read
// there is never registered. The largest job itself comes back whole
// (above).
TEST_F(GUIPrintJobTest, WhatElseAnImagesKeyHoldsCountsBesideTheImages)
{
    const wxImage preview = Noise(GUIPrintJob::kPreviewSide, GUIPrintJob::kPreviewSide, true, 11);
    const std::string overText = "its entry \"jobinfo\" holds more than " +
                                 std::to_string(Queue::SavedJobs::kMaxJobInfoTextBytes) + " bytes beside its images";
    const auto text = [](std::size_t size, const char* mark) {
        std::string t = mark;
        t.resize(size, 'r');
        return t;
    };
    const auto marked = [](const std::string& t) {
        LogInfo::Item item;
        item.SetString(t);
        return item;
    };
    const auto of = [](const auto& value) {
        LogInfo::Item item;
        item = value;
        return item;
    };
    const std::string plain = PngBytes(Filled(64, 48, 1, 2, 3));
    struct Case {
        const char* what;
        const char* key;
        LogInfo::Item item;
        std::size_t spaces;   // white space put in the item's data tag
        std::string registered;   // the text marked "Registered"
        bool loads;
    };
    const std::string large = text(300000, "in the preview's place"), small = text(1000, "in the thumbnail's place");
    const Case cases[] = {
        {"a text of 300 KB marked Registered as the preview", "preview", marked(large), 0, large, false},
        {"300 KB of white space in the preview's data tag", "preview", of(Blob(plain.size(), plain.data(), "png")),
         300000, "", false},
        {"20,000 small integers as the thumbnail", "thumbnail", of(LogInfo::Item::IntList(20000, 7)), 0, "", false},
        {"10,000 small reals as the preview", "preview", of(LogInfo::Item::RealList(10000, 0.5)), 0, "", false},
        {"20,000 small texts as the thumbnail", "thumbnail",
         of(LogInfo::Item::TextList(20000, std::string("t"))), 0, "", false},
        {"a text of 1 KB marked Registered as the thumbnail", "thumbnail", marked(small), 0, small, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path path;
        ASSERT_TRUE(Job::SaveJobFile(LargestJob(preview), &path));
        LogInfo::Map flat;
        Queue::JobFile::Contents contents;
        ASSERT_TRUE(Queue::SavedJobs::ReadJobInfo(path, flat));
        ASSERT_TRUE(Queue::JobFile::Read(path, contents));
        const std::string key = std::string("GUIPrintJob/") + c.key;
        flat[RegisteredStringA(key)] = c.item;
        std::ostringstream made;
        {
            boost::archive::xml_oarchive oa(made);
            oa << boost::serialization::make_nvp("jobinfo", flat);
        }
        std::string info = made.str();
        const std::size_t from = info.find("<String>" + key + "</String>");
        ASSERT_NE(from, std::string::npos);
        if (!c.registered.empty()) {
            const std::size_t mark = info.find("<Registered>0</Registered>", from);
            ASSERT_NE(mark, std::string::npos);
            info[mark + 12] = '1';
        }
        if (c.spaces != 0) {
            const std::size_t data = info.find("<data", from);
            ASSERT_NE(data, std::string::npos);
            info.insert(info.find('>', data), std::string(c.spaces, ' '));
        }
        ASSERT_LE(info.size(), Queue::SavedJobs::kMaxJobInfoBytes);
        contents.entries["jobinfo"] = info;
        {
            Queue::JobFile::Writer writer(path);
            for (const auto& entry : contents.entries)
                writer.AddBytes(entry.first, entry.second);
            ASSERT_TRUE(writer.Commit());
        }
        TestLog::ThreadLog log;
        auto back = std::dynamic_pointer_cast<GUIPrintJob>(Queue::GetManager().LoadJob(path));
        EXPECT_EQ(bool(back), c.loads);
        EXPECT_EQ(log.Count(overText), c.loads ? 0 : 1) << log.All();
        if (back) {
            // The other image is the job's own.
            EXPECT_FALSE(back->GetThumbnail());
            const GUIPrintJob::ImagePtr own = back->GetPreview();
            EXPECT_TRUE(own && own->GetWidth() == GUIPrintJob::kPreviewSide);
        }
        if (!c.registered.empty()) {
            EXPECT_FALSE(RegisteredStringA::Find(c.registered.c_str()).Get());
        }
    }
}

// Saved job files whose images pass a bound the program's own never reach:
// each loads without that image (a thumbnail or preview of more bytes than
// its largest size may take is not even decoded from the file's text), and
// the log says which bound was passed; an image at its bound is kept.
TEST_F(GUIPrintJobTest, SavedImagesBeyondTheirBoundsAreLeftOutAndLogged)
{
    using namespace MadePng;
    const std::string plain = Png(64, 64);
    const auto padded = [&plain](std::uint64_t bytes) { return plain + std::string(bytes - plain.size(), 'x'); };
    const std::uint64_t thumbnailMost = GUIPrintJob::MaxThumbnailBytes(), previewMost = GUIPrintJob::MaxPreviewBytes();
    // What an earlier build saved for a reprint: the layer file's picture of
    // a 16 x 20 inch platen, passed on at its size (a 4-inch design).
    wxImage platen = Filled(2048, 2560, 30, 30, 40);
    platen.Paste(Noise(512, 512, false, 3), 768, 1024);
    const std::string earlier = PngBytes(platen);
    const std::string itemLeftOut = "is left out, more than the ";
    struct Case {
        const char* what;
        const char* key;
        std::string bytes;
        bool kept;
        std::string logged;   // empty: nothing
    };
    const Case cases[] = {
        {"a thumbnail of the most bytes", "thumbnail", padded(thumbnailMost), true, ""},
        {"a thumbnail a byte over", "thumbnail", padded(thumbnailMost + 1), false,
         "its item \"GUIPrintJob/thumbnail\" of " + std::to_string(thumbnailMost + 1) + " bytes " + itemLeftOut +
             std::to_string(thumbnailMost) + " bytes it may hold"},
        {"a 64 x 64 thumbnail of 16-bit RGBA, 33 KB", "thumbnail",
         Signature() + Header(64, 64, 16, 6) + Chunk("IDAT", Stored(RowsOf(64, 64, 8))) + Chunk("IEND", ""), false,
         "its item \"GUIPrintJob/thumbnail\""},
        {"a preview of the most bytes", "preview", padded(previewMost), true, ""},
        {"a preview a byte over", "preview", padded(previewMost + 1), false,
         "its item \"GUIPrintJob/preview\" of " + std::to_string(previewMost + 1) + " bytes " + itemLeftOut +
             std::to_string(previewMost) + " bytes it may hold"},
        {"a preview a pixel wider than its side", "preview",
         WithStatedSize(plain, GUIPrintJob::kMaxPreviewSide + 1, 10), false,
         "The saved preview of job \"saved\" is left out: the header states 521 x 10 pixels, not 1 to 520 a side"},
        {"an earlier build's reprint preview of 2048 x 2560", "preview", earlier, false,
         "The saved preview of job \"saved\" is left out: the header states 2048 x 2560 pixels"},
    };
    ASSERT_LT(earlier.size(), previewMost);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = MakeJob();
        job->SetName("saved");
        job->PostThumbnail(Filled(64, 48, 1, 2, 3));
        job->SetFinished(Job::Success);
        fs::path path;
        ASSERT_TRUE(Job::SaveJobFile(job, &path));
        PutImage(path, c.key, c.bytes);
        TestLog::ThreadLog log;
        auto back = std::dynamic_pointer_cast<GUIPrintJob>(Queue::GetManager().LoadJob(path));
        ASSERT_TRUE(back);   // the job itself loads
        EXPECT_EQ(back->GetName(), "saved");
        const bool thumbnail = std::string(c.key) == "thumbnail";
        // The other image is the job's own.
        EXPECT_EQ(bool(back->GetThumbnail()), !thumbnail || c.kept);
        EXPECT_EQ(back->HasPreview(), thumbnail || c.kept);
        if (c.kept) {
            EXPECT_EQ(thumbnail ? back->GetThumbnail()->GetWidth() : back->GetPreview()->GetWidth(), 64);
        }
        if (c.logged.empty())
            EXPECT_EQ(log.All(), "");
        else
            EXPECT_EQ(log.Count(c.logged), 1) << log.All();
    }
}

TEST_F(GUIPrintJobTest, LoadRestoresTypeFilesReprintFlagAndRefusesBadItems)
{
    auto job = MakeJob();
    job->GetJobImpl().files[PrintJob::White] = FileManager::File(dir_ / "white.qvp");
    job->GetJobImpl().isReprint = true;
    job->GetJobImpl().fileType = PrintJob::PrintFile;
    Job::SectionTable table;
    ASSERT_TRUE(job->Save(table));
    GUIPrintJob back;
    ASSERT_TRUE(back.Load(table));
    EXPECT_EQ(back.GetFileType(), PrintJob::PrintFile);
    EXPECT_TRUE(back.IsReprint());
    ASSERT_EQ(back.GetJobImpl().files.size(), 1u);
    EXPECT_EQ(back.GetJobImpl().files.begin()->second.GetPath(), dir_ / "white.qvp");

    struct Case { const char* key; const char* value; };
    for (const Case& c : {Case{"type", "Picture"}, Case{"settings", "<not an archive"},
                          Case{"ink_usage", "garbage"}, Case{"files", "<x/>"}}) {
        Job::SectionTable bad = table;
        bad["PrintJob"].items[RegisteredStringA(c.key)].SetString(c.value);
        GUIPrintJob refused;
        EXPECT_FALSE(refused.Load(bad)) << c.key;
    }
    Job::SectionTable numeric = table;
    numeric["PrintJob"].items[RegisteredStringA("is_reprint")] = 0;
    GUIPrintJob n;
    ASSERT_TRUE(n.Load(numeric));
    EXPECT_FALSE(n.IsReprint());
}

TEST_F(GUIPrintJobTest, ReprintAndCloneShareTheImages)
{
    auto job = MakeJob();
    job->GetOutputFiles().clear();
    job->GetOutputFiles().push_back(FileManager::File(dir_ / "color.qvp"));
    job->PostThumbnail(Filled(10, 10, 1, 1, 1));
    auto reprint = job->MakeReprint("p");
    EXPECT_EQ(reprint->GetThumbnail(), job->GetThumbnail());
    EXPECT_EQ(reprint->GetPreview(), job->GetPreview());
    EXPECT_TRUE(reprint->IsReprint());
    EXPECT_EQ(reprint->GetJobImpl().layers, 2u);
    auto clone = std::dynamic_pointer_cast<GUIPrintJob>(job->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetPreview(), job->GetPreview());
    EXPECT_TRUE(clone->GetInputFiles().empty());
    EXPECT_TRUE(std::dynamic_pointer_cast<GUIPrintJob>(job->CreateNew()));
}

// Records the payload keys of job-information messages.
class InfoMonitor : public Queue::Manager::Monitor {
public:
    bool HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message) override
    {
        if (message->type != Queue::Manager::Message::JobInfoChanged)
            return true;
        if (const auto* map = boost::any_cast<LogInfo::Map>(&message->payload)) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& item : *map)
                keys_.push_back(item.first.str());
        }
        return true;
    }
    bool Saw(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> keys_;
};

TEST_F(GUIPrintJobTest, NewThumbnailAndNewCostsAreAnnouncedOnTheQueueBus)
{
    auto monitor = std::make_shared<InfoMonitor>();
    monitor->SetSelf(monitor);
    Queue::GetManager().AddReceiver(monitor, 1u << Queue::Manager::Message::JobInfoChanged);
    ZentroJobSettings settings;
    settings.InkPrices.Amounts[InkUsage::CyanKey()] = InkUsage::Cost{10.0, 1.0};
    auto job = MakeJob(settings);
    job->PostThumbnail(Filled(8, 8, 1, 2, 3));
    EXPECT_TRUE(WaitUntil([&] { return monitor->Saw("_thumbnail"); }));
    auto& impl = job->GetJobImpl();
    impl.inkUsage.Colors = {InkUsage::CyanKey()};
    impl.inkUsage.Counts[InkUsage::CyanKey()] = InkUsage::JobUsage::Usage{100, 0.5};
    impl.ComputeCosts();
    EXPECT_TRUE(WaitUntil([&] { return monitor->Saw("_ink_cost"); }));
    Queue::GetManager().RemoveReceiver(monitor);
}

// The child half of the restart test: saves two print jobs and ends at once.
TEST(GUIPrintJobChild, SaveThenDie)
{
    const char* dir = std::getenv("VELBROOK_PRINTJOB_CHILD");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of the restart test";
    RegisterGUIPrintJob();
    Image::RegisterImageFormats();
    auto printers = std::make_shared<StaticPrinterDirectory>();
    printers->Add("SN:777", "Front", "Zentro");
    PrinterDirectory::Install(printers);
    SetPrintJobsDirectory(fs::path(dir) / "print jobs");
    Queue::GetManager().SetJobFolder(fs::path(dir) / "queue jobs", true);
    for (int i = 0; i < 2; ++i) {
        ZentroJobSettings settings;
        settings.ColorSaturation = 1.5 + i * 0.25;
        settings.GenerateHighlight = true;
        auto job = std::make_shared<GUIPrintJob>(
            FileManager::File(fs::path(dir) / "shirt.png"),
            FileManager::File(fs::path(dir) / "print jobs" / ("job" + std::to_string(i) + "_20240102030405.qvp")),
            settings, LogInfo::Map(), i == 0 ? "SN:777" : "gone");
        job->SetSelf(job);
        job->PostThumbnail(Filled(512, 384, 100 + i, 50, 25));
        job->GetImpl().SetState(Job::Pending);
        if (!Job::SaveJobFile(job))
            _exit(3);
    }
    _exit(0);
}

TEST_F(GUIPrintJobTest, SavedPrintJobsSurviveARestart)
{
    fs::create_directories(dir_ / "queue jobs");
    Platform::ChildProcess child;
    int error = 0;
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    ::setenv("VELBROOK_PRINTJOB_CHILD", dir_.c_str(), 1);
    const bool started = child.Start({exe, {"--gtest_filter=GUIPrintJobChild.SaveThenDie"}, ""}, error);
    ::unsetenv("VELBROOK_PRINTJOB_CHILD");
    ASSERT_TRUE(started) << error;
    child.CloseInput();
    int e = 0;
    while (child.ReadOutput(std::chrono::milliseconds(200), nullptr, e) != Platform::ChildProcess::ReadClosed) {
    }
    uint32_t code = 1;
    ASSERT_TRUE(child.Wait(std::chrono::seconds(60), code));
    ASSERT_EQ(code, 0u);

    printers_->Add("SN:777", "Front", "Zentro");
    PrintJob::SetQueuePaused(true);   // the reloaded jobs wait
    const fs::path folder = dir_ / "queue jobs";
    ASSERT_EQ(Queue::GetManager().LoadJobs(&folder), 2);
    std::deque<Queue::JobPtr> pending;
    Queue::GetManager().GetJobs(nullptr, &pending);
    ASSERT_EQ(pending.size(), 2u);
    std::map<std::string, std::shared_ptr<GUIPrintJob>> byName;
    for (auto& j : pending) {
        auto g = std::dynamic_pointer_cast<GUIPrintJob>(j);
        ASSERT_TRUE(g) << j->GetClassName();
        byName[g->GetName()] = g;
    }
    ASSERT_EQ(byName.count("job0"), 1u);
    ASSERT_EQ(byName.count("job1"), 1u);
    for (int i = 0; i < 2; ++i) {
        auto& g = byName["job" + std::to_string(i)];
        EXPECT_DOUBLE_EQ(g->GetSettings().ColorSaturation, 1.5 + i * 0.25);
        EXPECT_TRUE(g->GetSettings().GenerateHighlight);
        EXPECT_EQ(g->GetFileType(), PrintJob::ImageFile);
        ASSERT_TRUE(g->GetThumbnail());
        EXPECT_EQ(g->GetThumbnail()->GetWidth(), 64);
        EXPECT_EQ(g->GetThumbnail()->GetHeight(), 48);
        ASSERT_TRUE(g->GetPreview());
        EXPECT_EQ(g->GetPreview()->GetWidth(), 512);
        EXPECT_EQ(g->GetPreview()->GetRed(10, 10), 100 + i);
        ASSERT_EQ(g->GetInputFiles().size(), 1u);
    }
    EXPECT_EQ(byName["job0"]->GetPrinterID(), "SN:777");
    ASSERT_TRUE(byName["job0"]->GetPrinter());
    EXPECT_EQ(byName["job0"]->GetPrinter()->GetName(), "Front");
    EXPECT_EQ(byName["job1"]->GetPrinterID(), "gone");
    EXPECT_FALSE(byName["job1"]->GetPrinter());
}

TEST(GUIPrintJobRegistration, PrototypeIsFoundByItsClassName)
{
    RegisterGUIPrintJob();
    auto prototype = Job::FindJobClass("GUIPrintJob");
    ASSERT_TRUE(prototype);
    EXPECT_TRUE(std::dynamic_pointer_cast<GUIPrintJob>(prototype->CreateNew()));
}

} // namespace

} // namespace gui_print_job_test
