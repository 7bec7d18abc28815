// Rebuilding finished jobs from the layer files of old job folders.
#include "print_test_support.h"

#include <sstream>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "printjob/old_jobs.h"

// This file's own names: test files are compiled together in batches.
namespace old_jobs_test {

using namespace PrintJobTest;
using Velbrook::Queue::Job;

namespace {

// A head-image file as the writer lays it out: global header with the
// embedded settings, preview bytes, one layer header (data left out).
std::string LayerFile(const ZentroJobSettings& settings, const std::string& colour,
                      const std::string& counts, std::size_t previewSize = 5)
{
    // The declared preview size and the number of 'P' bytes come from the same parameter, so a
    // reader that skips that many bytes lands on the layer header. By default "PPPPP" stands
    // directly between the closing global tag and "<header>", with no line break.
    std::ostringstream out;
    out << "<hif-globalheader>\n<imagename>shirt</imagename>\n<version>7.1</version>\n"
        << "<previewsize>" << previewSize << "</previewsize>\n<extras>\n"
        << "<PrintSettings>" << settings.ToEmbeddedXml("Settings") << "</PrintSettings>\n"
        << "</extras>\n</hif-globalheader>" << std::string(previewSize, 'P') << "<header>\n"
        << "  <version>7.0</version>\n  <colormap>\n    <color>" << colour << "</color>\n  </colormap>\n"
        << "  <previewsize>0</previewsize>\n  <extras>\n    <inkusage>\n" << counts
        << "    </inkusage>    \n  </extras>\n</header>";
    return out.str();
}

class OldJobsTest : public PrintJobFixture {};

TEST_F(OldJobsTest, LayerFilesGiveSettingsAndInkUsage)
{
    ZentroJobSettings settings;
    // The two dot sizes differ on purpose: the white layer is weighed by the underbase size 5 and
    // the colour layer by size 3, so mixing them up would change the drop counts below.
    settings.DotSize = 3;
    settings.UnderbaseDotSize = 5;
    settings.ColorBrightness = 1.25;
    settings.HalftoneDepth = 2;
    settings.InkPrices.Amounts[InkUsage::WhiteKey()] = InkUsage::Cost{100.0, 1000.0};
    // Ten dots of each size make the weights visible: 10*0 + 10*1 + 10*3 + 10*5 = 90 drops.
    WriteText(dir_ / "white.qvp",
              LayerFile(settings, "white", "      <white zero=\"10\" one=\"10\" two=\"10\" three=\"10\" />\n"));
    // In the Magenta row "x" and "-1" count as nothing, and the padded 0 reads as zero, which
    // leaves one dot of weight 2, so 2 drops.
    WriteText(dir_ / "color.qvp",
              LayerFile(settings, "Cyan",
                        "      <Cyan zero=\"1\" one=\"2\" two=\"3\" three=\"4\" />\n"
                        "      <Magenta zero=\"x\" one=\"-1\" two=\"1\" three=\"         0\" />\n"));
    WriteText(dir_ / "junk.qvp", "no header here");
    // The last two entries have no usable header: one holds plain text and the other is never
    // written. Both stay in the job's list of four output files, yet neither stops the rebuild or
    // adds ink.
    std::list<FileManager::File> files{FileManager::File(dir_ / "white.qvp"), FileManager::File(dir_ / "color.qvp"),
                                       FileManager::File(dir_ / "junk.qvp"),
                                       FileManager::File(dir_ / "missing.qvp")};
    const auto created = boost::posix_time::ptime(boost::gregorian::date(2024, 1, 2), boost::posix_time::hours(3));
    PrintJob job;
    RecreateOldJob(job, "old shirt", created, files);
    EXPECT_EQ(job.GetState(), Job::Finished);
    // The layer files do not tell how the old job ended, so it is finished with an unknown result.
    EXPECT_EQ(job.GetResult(), Job::Unknown);
    EXPECT_EQ(job.GetName(), "old shirt");
    EXPECT_TRUE(job.IsReprint());
    EXPECT_EQ(job.GetFileType(), PrintJob::ImageFile);
    EXPECT_EQ(job.GetOutputFiles().size(), 4u);
    EXPECT_TRUE(job.GetInfo().Has(Job::CreationTimeKey()));
    // The settings must survive the trip through the embedded XML unchanged, ink prices included,
    // as the costs below depend on them.
    EXPECT_TRUE(job.GetSettings() == settings);

    const auto& usage = job.GetJobUsage();
    // The white layer: dot size 5 weights (0, 1, 3, 5): 90 drops.
    const InkUsage::Key white = InkUsage::WhiteKey(), cyan("Cyan"), magenta("Magenta");
    // Stops the test here if white is missing, because at() below would throw.
    ASSERT_EQ(usage.Counts.count(white), 1u);
    EXPECT_EQ(usage.Counts.at(white).Drops, 90u);
    EXPECT_DOUBLE_EQ(usage.Counts.at(white).MilliLiters, 90 * 1.2e-8);
    // The colour layer: dot size 3 weights (0, 1, 2, 3): 2 + 6 + 12 = 20.
    EXPECT_EQ(usage.Counts.at(cyan).Drops, 20u);
    EXPECT_DOUBLE_EQ(usage.Counts.at(cyan).MilliLiters, 20 * 1.06e-8);
    // Unreadable counts add nothing; a padded number still reads.
    EXPECT_EQ(usage.Counts.at(magenta).Drops, 2u);
    // The order follows the file list first and then the rows within a file.
    EXPECT_EQ(usage.Colors, (std::vector<InkUsage::Key>{white, cyan, magenta}));
    // The costs: the white layer's "white" is the White ink, priced once.
    EXPECT_DOUBLE_EQ(job.GetJobCosts().Get(white).second, 90 * 1.2e-8);
    // The first value is the cost and the second the amount. At 100 per 1000 ml, 90 drops are
    // 1.08e-6 ml and cost 1.08e-7.
    EXPECT_DOUBLE_EQ(job.GetJobCosts().Get(white).first, 100.0 * 90 * 1.2e-8 / 1000.0);
}

TEST_F(OldJobsTest, WhiteListedTwiceIsCountedOnceAfterLoading)
{
    WriteSmallPng(dir_ / "a.png");
    ZentroJobSettings settings;
    settings.InkPrices.Amounts[InkUsage::WhiteKey()] = InkUsage::Cost{50.0, 100.0};
    PrintJob job(FileManager::File(dir_ / "a.png"), FileManager::File(dir_ / "a_20240102030405.qvp"), settings,
                 LogInfo::Map(), "");
    // A reference into the job, so the lines below change what Save writes.
    auto& usage = job.GetJobImpl().inkUsage;
    // White stands twice in the colour list but has one count of 2.0 ml. At 50 per 100 ml that
    // costs 1.0; adding it once per listing would give 4.0 ml and 2.0.
    usage.Colors = {InkUsage::WhiteKey(), InkUsage::WhiteKey()};
    usage.Counts[InkUsage::WhiteKey()] = InkUsage::JobUsage::Usage{1000, 2.0};
    Job::SectionTable table;
    ASSERT_TRUE(job.Save(table));
    PrintJob back;
    ASSERT_TRUE(back.Load(table));
    // The repeated colour is still in the loaded usage; it is the cost calculation that takes it
    // once.
    EXPECT_EQ(back.GetJobUsage(), usage);
    EXPECT_DOUBLE_EQ(back.GetJobCosts().Get(InkUsage::WhiteKey()).second, 2.0);
    EXPECT_DOUBLE_EQ(back.GetJobCosts().Get(InkUsage::WhiteKey()).first, 1.0);
    EXPECT_DOUBLE_EQ(back.GetJobCosts().Get(InkUsage::TotalKey()).second, 2.0);
}

TEST_F(OldJobsTest, WithoutPositiveDotSizesOnlyTheSettingsCount)
{
    ZentroJobSettings settings;
    settings.ColorContrast = 0.75;
    settings.HalftoneDepth = 2;
    std::string text = LayerFile(settings, "Cyan", "      <Cyan zero=\"1\" one=\"1\" two=\"1\" three=\"1\" />\n");
    // Break the dot sizes of the embedded record.
    const auto replace = [&](const std::string& from, const std::string& to) {
        // The assertion leaves just this lambda, not the test, so a missing text is reported and
        // the test goes on with the record unbroken.
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // The settings above leave DotSize at its default, which is written as 3; a new default would
    // need a new search text. The leading "<" keeps the search from matching inside
    // UnderbaseDotSize.
    replace("<DotSize>3</DotSize>", "<DotSize>0</DotSize>");
    WriteText(dir_ / "color.qvp", text);
    PrintJob job;
    RecreateOldJob(job, "n", boost::posix_time::second_clock::universal_time(),
                   {FileManager::File(dir_ / "color.qvp")});
    // With dot size 3 this row would give 0 + 1 + 2 + 3 = 6 drops. With size 0 no entry is made,
    // not even one of zero drops.
    EXPECT_TRUE(job.GetJobUsage().Counts.empty());
}

TEST(TaggedBlocks, FoundAcrossStepsAndRefusedWhenMissing)
{
    // The 3000 bytes in front push the opening tag well into the stream, so the search has to move
    // on through it before it finds the block.
    std::string text(3000, 'x');
    text += "<hif-globalheader><a>1</a></hif-globalheader>REST";
    std::istringstream in(text);
    boost::property_tree::ptree doc;
    std::string raw;
    ASSERT_TRUE(ReadTaggedBlock(in, "<hif-globalheader>", doc, raw));
    EXPECT_EQ(raw, "<hif-globalheader><a>1</a></hif-globalheader>");
    EXPECT_EQ(doc.get<std::string>("hif-globalheader.a"), "1");
    // The stream must be left directly behind the closing tag, since the preview bytes of a layer
    // file begin there.
    std::string rest(4, '\0');
    in.read(&rest[0], 4);
    EXPECT_EQ(rest, "REST");

    // Three ways to fail: a block whose inner tag is not closed, a block without an end, and a
    // good block that starts too far into the stream.
    for (const std::string& bad : {std::string("<header><a></header>"), std::string("<header>never closed"),
                                  std::string(200000, 'y') + "<header></header>"}) {
        std::istringstream b(bad);
        EXPECT_FALSE(ReadTaggedBlock(b, "<header>", doc, raw));
    }

    // The search gives up past 99,999 bytes: a block that ends within them
    // is found, one that ends or starts beyond them is not.
    struct Case { std::size_t before; bool found; };
    // The tags take 8 + 9 = 17 bytes. After 99,982 bytes the block ends at 99,999 and is found;
    // one byte more makes it end at 100,000, and it is refused.
    for (const Case c : {Case{99982, true}, Case{99983, false}, Case{100000, false}, Case{100400, false}}) {
        std::istringstream b(std::string(c.before, 'y') + "<header></header>");
        EXPECT_EQ(ReadTaggedBlock(b, "<header>", doc, raw), c.found) << c.before;
    }
}

} // namespace

} // namespace old_jobs_test
