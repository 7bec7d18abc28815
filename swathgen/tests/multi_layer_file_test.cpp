// Job files as the program's head-image writer lays them out: global
// header, preview, layers with their ink-usage blocks; and damaged ones.
#include <gtest/gtest.h>

#include <stdexcept>

#include "job_file_builder.h"
#include "multi_layer_file.h"

// This file's own names: test files are compiled together in batches.
namespace multi_layer_file_test {

using namespace Brevik::Image;
using SwathgenTest::Bytes;
using SwathgenTest::JobSpec;
using SwathgenTest::LayerSpec;
using SwathgenTest::TempDir;

namespace {

// The entity and the nested tags must survive in the extras entry unchanged, unlike the image
// name, whose entity is decoded.
const char kPrintSettings[] =
    "<PrintSettings>\n<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
    "<Settings class_id=\"0\" tracking_level=\"0\" version=\"3\">\n"
    "\t<Copies>2</Copies>\n\t<Name>a &amp; b</Name>\n</Settings>\n"
    "</boost_serialization>\n</PrintSettings>\n";

// A row takes (2 * 30 + 7) / 8 = 8 bytes, so the layer's data is 5 * 8 = 40 bytes. Offsets in the
// tests below are worked out from these numbers.
LayerSpec WhiteLayer() {
  LayerSpec l;
  l.imageName = "Shirt &amp; Logo";
  l.colors = {"white"};
  l.hdots = 30;
  l.vdots = 5;
  l.bitsPerPixel = 2;
  l.passes = 2;
  return l;
}

// Takes the other form of the layer header: no image name, and the preview size after the extras.
// A row is (21 + 7) / 8 = 3 bytes, so four colours and six lines make 72 bytes. The padded counts
// in the ink usage show whether that text is kept character for character.
LayerSpec ColorLayer() {
  LayerSpec l;
  l.colors = {"Cyan", "Magenta", "Yellow", "Black"};
  l.hdots = 21;
  l.vdots = 6;
  l.bitsPerPixel = 1;
  l.passes = 4;
  l.bidirectional = false;
  l.previewAfterExtras = true;
  l.inkUsage = "      <Cyan zero=\"1\" one=\"2\" two=\"3\" three=\"4\" />\n"
               "      <Magenta zero=\"         0\" one=\"         0\" two=\"         0\" three=\"         0\" />\n"
               "      <Yellow zero=\"5\" one=\"0\" two=\"0\" three=\"0\" />\n"
               "      <Black zero=\"6\" one=\"0\" two=\"0\" three=\"7\" />\n";
  return l;
}

JobSpec WriterJob() {
  JobSpec j;
  // Each row of 15 bytes is padded to 16, so the bitmap has 14 + 124 + 3 * 16 = 186 bytes.
  j.preview = SwathgenTest::Bitmap(5, 3, 124);
  j.extraEntries = kPrintSettings;
  j.layers = {WhiteLayer(), ColorLayer()};
  LayerSpec highlight = WhiteLayer();
  highlight.vdots = 2;
  j.layers.push_back(highlight);
  return j;
}

// Works only for layers whose spec has no rows of its own, as it compares with the default
// pattern. A failed ASSERT leaves this helper but not the calling test.
void ExpectLayerLines(Quorvan::QuorvanHeadImageFile& layer, const LayerSpec& spec) {
  const std::size_t rb = SwathgenTest::RowBytes(spec.bitsPerPixel, spec.hdots);
  ASSERT_EQ(layer.GetBytesPerLine(), static_cast<std::int64_t>(rb));
  for (int y = 0; y < spec.vdots; ++y)
    for (std::size_t c = 0; c < spec.colors.size(); ++c) {
      std::vector<std::uint8_t> row(rb);
      ASSERT_EQ(layer.ReadLine(y, static_cast<std::int32_t>(c), row, rb), rb);
      for (std::size_t x = 0; x < rb; ++x)
        ASSERT_EQ(row[x], SwathgenTest::PatternByte(y, static_cast<int>(c), x)) << y << "," << c << "," << x;
    }
}

// Returns an empty string when the header reads without error, and the file is then ready for
// ReadLayers. Exceptions not derived from std::runtime_error pass through and fail the test.
std::string ErrorOf(MultiLayerFile& file) {
  try {
    file.ReadGlobalHeader();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

} // namespace

TEST(MultiLayerFile, ReadsWhatTheWriterLaysOut) {
  TempDir dir;
  const JobSpec job = WriterJob();
  const std::string path = dir.Write("job.hif", SwathgenTest::JobBytes(job));
  MultiLayerFile file(path);
  file.ReadGlobalHeader();
  ASSERT_TRUE(file.IsOpened());
  EXPECT_EQ(file.GetImageName(), "Shirt & Logo");
  EXPECT_DOUBLE_EQ(file.GetVersion(), 7.1);
  EXPECT_DOUBLE_EQ(file.GetHInches(), 12.5);
  EXPECT_DOUBLE_EQ(file.GetVInches(), 10);
  EXPECT_DOUBLE_EQ(file.GetXOffset(), 1.75);
  EXPECT_DOUBLE_EQ(file.GetYOffset(), 2);
  EXPECT_EQ(file.GetHCopies(), 1);
  EXPECT_EQ(file.GetVCopies(), 1);
  EXPECT_DOUBLE_EQ(file.GetMediaWidth(), 16);
  EXPECT_DOUBLE_EQ(file.GetMediaHeight(), 20);
  EXPECT_DOUBLE_EQ(file.GetMediaThickness(), 0.05);
  EXPECT_FALSE(file.IsTestPrint());
  EXPECT_EQ(file.GetPreviewSize(), static_cast<std::int64_t>(job.preview.size()));
  const std::string global = SwathgenTest::GlobalHeaderText(job);
  // The header text ends with its end tag; the preview follows directly, and the first layer
  // starts right after the preview.
  EXPECT_EQ(file.GetHeaderText(), global);
  EXPECT_EQ(file.GetFirstLayerOffset(), static_cast<std::int64_t>(global.size() + job.preview.size()));

  const ExtrasMap& extras = file.GetExtras();
  // Three entries come from GlobalHeaderText and one from kPrintSettings.
  ASSERT_EQ(extras.size(), 4u);
  EXPECT_EQ(extras.at("ripproductstring"), "Velbrook Zentro Driver");
  EXPECT_EQ(extras.at("ripdriverversion"), "1.0");
  EXPECT_EQ(extras.at("targetprinter"), "any");
  const std::string settings = kPrintSettings;
  // Cuts off the 15 characters of the start tag and the 17 of the end tag with its line feed. The
  // line feed after the start tag stays part of the value.
  const std::string inner = settings.substr(15, settings.size() - 15 - 17);
  EXPECT_EQ(extras.at("PrintSettings"), inner);

  // The 124-byte info header is rewritten to the 40-byte form.
  const PreviewImage* preview = file.GetPreview();
  ASSERT_NE(preview, nullptr);
  // Going from 124 to 40 bytes of info header removes 84 bytes, here 186 - 84 = 102.
  ASSERT_EQ(preview->Size(), static_cast<std::int32_t>(job.preview.size()) - 84);
  // The header's own size and the pixel offset must change together: 14 + 40 = 54, where it was 14
  // + 124 = 138.
  EXPECT_EQ(preview->bytes[14], 40);
  EXPECT_EQ(preview->bytes[10], 54);
  // Two of the four size bytes are enough for a file of 102 bytes.
  const std::uint32_t fileSize = preview->bytes[2] | preview->bytes[3] << 8;
  EXPECT_EQ(fileSize, job.preview.size() - 84);
  EXPECT_EQ(Bytes(preview->bytes.begin() + 54, preview->bytes.end()),
            Bytes(job.preview.begin() + 138, job.preview.end()));
  // The fields from width onwards, bytes 18 to 53, sit at the same place in both header forms and
  // must be carried over unchanged.
  EXPECT_EQ(Bytes(preview->bytes.begin() + 18, preview->bytes.begin() + 54),
            Bytes(job.preview.begin() + 18, job.preview.begin() + 54));

  auto layers = file.ReadLayers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_TRUE(file.GetLayerError().empty());
  EXPECT_EQ(layers[0]->GetColorMap().Colors(), std::vector<std::string>{"white"});
  EXPECT_EQ(layers[0]->GetImageName(), "Shirt & Logo");
  // The file spells these names with capitals; the layer's colour map gives them in lower case.
  EXPECT_EQ(layers[1]->GetColorMap().Colors(),
            (std::vector<std::string>{"cyan", "magenta", "yellow", "black"}));
  EXPECT_EQ(layers[1]->GetPrintModePasses(), 4u);
  EXPECT_EQ(layers[1]->IsBidirectional(), 0);
  EXPECT_EQ(layers[0]->IsBidirectional(), 1);
  EXPECT_EQ(layers[2]->GetVDots(), 2u);
  // A layer's base is the start of its header block, so the second lies one block and the first
  // layer's five rows of 8 bytes further on.
  EXPECT_EQ(layers[1]->GetBaseOffset(),
            file.GetFirstLayerOffset() + 24576 + 5 * 8);
  ExpectLayerLines(*layers[0], job.layers[0]);
  ExpectLayerLines(*layers[1], job.layers[1]);
  ExpectLayerLines(*layers[2], job.layers[2]);
  // The text runs from start tag to end tag with its inner spacing intact; the indent before the
  // start tag is not part of it.
  EXPECT_EQ(layers[0]->GetInkUsage(),
            "<inkusage>\n      <white zero=\"1\" one=\"2\" two=\"3\" three=\"4\" />\n    </inkusage>");
  EXPECT_EQ(layers[1]->GetInkUsage(), "<inkusage>\n" + job.layers[1].inkUsage + "    </inkusage>");
  // Plain reads never leave their layer.
  std::vector<std::uint8_t> row(8);
  EXPECT_EQ(layers[0]->ReadLine(5, 0, row, 8), 0u);

  // The same file read again gives new layer objects.
  EXPECT_EQ(file.ReadLayers().size(), 3u);
}

TEST(MultiLayerFile, PreviewCases) {
  TempDir dir;
  struct Case {
    const char* what;
    Bytes preview;
    std::string sizeText;
    bool present;
    std::int32_t size;
    std::size_t layers;
  };
  Bytes withTable = SwathgenTest::Bitmap(2, 2, 124);
  // An empty or unrecognised preview gives a preview object of size 0 and leaves the layers
  // readable. A size beyond the file gives no object and no layers, but ReadGlobalHeader does not
  // throw. The plain bitmap has two rows of 12 bytes after 54 header bytes, 78 in all.
  const std::vector<Case> cases = {
      {"no preview", {}, "", true, 0, 3},
      {"plain bitmap kept as it is", SwathgenTest::Bitmap(4, 2, 40), "", true, 54 + 12 * 2, 3},
      {"not a bitmap", Bytes(60, 'x'), "", true, 0, 3},
      {"preview size beyond the file", {}, "99999999", false, 0, 0},
  };
  for (const Case& c : cases) {
    JobSpec job = WriterJob();
    job.preview = c.preview;
    job.previewSizeText = c.sizeText;
    MultiLayerFile file(dir.Write("p.hif", SwathgenTest::JobBytes(job)));
    file.ReadGlobalHeader();
    EXPECT_EQ(file.GetPreview() != nullptr, c.present) << c.what;
    if (file.GetPreview()) {
      EXPECT_EQ(file.GetPreview()->Size(), c.size) << c.what;
    }
    EXPECT_EQ(file.ReadLayers().size(), c.layers) << c.what;
  }
  // Bitmaps whose offsets do not fit their bytes give an empty preview.
  Bytes lying = SwathgenTest::Bitmap(4, 2, 124);
  // The pixel offset goes from 138 to 255, while the whole bitmap has only 162 bytes.
  lying[10] = 0xFF; // pixel data beyond the picture
  EXPECT_EQ(MultiLayerFile::LoadPreviewBitmap(lying).Size(), 0);
  Bytes shortInfo = SwathgenTest::Bitmap(4, 2, 124);
  shortInfo[14] = 12; // info header shorter than 40 bytes
  EXPECT_EQ(MultiLayerFile::LoadPreviewBitmap(shortInfo).Size(), 0);
  EXPECT_EQ(MultiLayerFile::LoadPreviewBitmap(Bytes{'B', 'M', 1}).Size(), 0);
}

TEST(MultiLayerFile, TestPrintAndRepeatedExtras) {
  TempDir dir;
  JobSpec job = WriterJob();
  job.testprint = true; // written as <testprint>0</testprint>
  job.extraEntries = "<note>first</note>\n<note>second</note>\n<empty></empty>\n<markup><a>1</a><note>x</note></markup>\n";
  MultiLayerFile file(dir.Write("t.hif", SwathgenTest::JobBytes(job)));
  file.ReadGlobalHeader();
  // The tag's presence decides, not its value, which is 0 here.
  EXPECT_TRUE(file.IsTestPrint());
  // When a tag repeats, the first entry stays. An empty entry is kept as an empty string, and
  // nested markup is returned as raw text.
  EXPECT_EQ(file.GetExtras().at("note"), "first");
  EXPECT_EQ(file.GetExtras().at("empty"), "");
  EXPECT_EQ(file.GetExtras().at("markup"), "<a>1</a><note>x</note>");
  auto layers = file.ReadLayers();
  ASSERT_EQ(layers.size(), 3u);
  // The layer headers carry no test print tag, so each layer must get the flag from the global
  // header.
  for (auto& layer : layers)
    EXPECT_TRUE(layer->IsTestPrint());
}

TEST(MultiLayerFile, ALayerWithoutInkUsageEndsTheList) {
  TempDir dir;
  JobSpec job = WriterJob();
  LayerSpec broken = ColorLayer();
  // The override starts as the regular text, so the ink-usage block is all that differs from a
  // good layer. The 12 added below covers the end tag and its line feed.
  broken.headerOverride = SwathgenTest::LayerHeaderText(broken);
  const std::size_t from = broken.headerOverride.find("    <inkusage>");
  const std::size_t to = broken.headerOverride.find("</inkusage>\n") + 12;
  broken.headerOverride.erase(from, to - from);
  job.layers[1] = broken;
  MultiLayerFile file(dir.Write("ink.hif", SwathgenTest::JobBytes(job)));
  file.ReadGlobalHeader();
  auto layers = file.ReadLayers();
  // A faulty header does not throw: the layers before it are returned, the reason is kept in
  // GetLayerError, and the intact third layer is not reached.
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_NE(file.GetLayerError().find("inkusage start tag not found!"), std::string::npos)
      << file.GetLayerError();

  // Asked directly, reading that header names the missing tag.
  const std::int64_t brokenAt =
      layers[0]->GetBaseOffset() + static_cast<std::int64_t>(layers[0]->GetTotalSize());
  Quorvan::QuorvanHeadImageFile other(file.GetPath(), brokenAt);
  EXPECT_FALSE(other.Open());
  // The same header opens as a plain head image; only the Quorvan class insists on the ink usage.
  // That gives CopyHeader a valid, opened file without the block to copy from.
  Brevik::Image::HeadImageFile3 plain(file.GetPath(), brokenAt);
  ASSERT_TRUE(plain.Open()) << plain.GetOpenError();
  EXPECT_TRUE(other.CopyHeader(*layers[0]));
  try {
    other.CopyHeader(plain);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "inkusage start tag not found!");
  }
}

TEST(MultiLayerFile, OrderAndMissingFiles) {
  TempDir dir;
  const std::string missing = dir.File("gone.hif");
  // Constructing on a missing path does not fail; the error comes with the first read.
  MultiLayerFile none(missing);
  try {
    none.ReadGlobalHeader();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File " + missing + " does not exist.");
  }
  try {
    none.ReadLayers();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "A multi-layer file must be opened before its layers can be read.");
  }
  // The global header is read once: a second call does not read again.
  const std::string path = dir.Write("once.hif", SwathgenTest::JobBytes(WriterJob()));
  MultiLayerFile once(path);
  once.ReadGlobalHeader();
  // Replacing the content makes a second read detectable: parsing this text would fail or lose the
  // image name.
  dir.Write("once.hif", std::string("garbage"));
  EXPECT_NO_THROW(once.ReadGlobalHeader());
  EXPECT_EQ(once.GetImageName(), "Shirt & Logo");
}

TEST(MultiLayerFile, DamagedGlobalHeadersFailWithTheirReason) {
  TempDir dir;
  const std::string good = SwathgenTest::GlobalHeaderText(WriterJob());
  // Each helper changes a fresh copy of the good header, so the cases do not affect one another.
  // This one reports a piece that is not found.
  auto without = [&](const std::string& piece) {
    std::string g = good;
    const std::size_t at = g.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    g.erase(at, piece.size());
    return g;
  };
  auto with = [&](const std::string& piece, const std::string& by) {
    std::string g = good;
    // If the piece is absent, find returns npos and replace throws std::out_of_range, so a
    // mistyped case cannot pass unnoticed.
    g.replace(g.find(piece), piece.size(), by);
    return g;
  };
  struct Case {
    const char* what;
    std::string header;
    const char* reason;
  };
  // An empty reason matches any message, so for those cases only the common prefix is checked. The
  // padding of 25,000 characters pushes the end tag past the first 24,576 bytes, though the header
  // is otherwise complete.
  const std::vector<Case> cases = {
      {"no end tag", without("</hif-globalheader>"), "</hif-globalheader>"},
      {"no image name", without("<imagename>Shirt &amp; Logo</imagename>\n"), "imagename"},
      {"empty image name", with("<imagename>Shirt &amp; Logo</imagename>", "<imagename></imagename>"), "imagename"},
      {"no hinches", without("<hinches>12.5</hinches>\n"), "hinches"},
      {"copies without gap", without("<vcopygap>0.0</vcopygap>\n"), "vcopygap"},
      {"no media", with("<media>", "<mediax>"), ""},
      {"diameter without cylinder", with("</media>", "<PrintingDiameter>3</PrintingDiameter>\n</media>"), "Cylinder"},
      {"negative preview size", with("<previewsize>", "<previewsize>-"), "negative"},
      {"no extras", with("<extras>", "<extrax>"), ""},
      {"other root", with("<hif-globalheader>", "<hif-otherheader>"), ""},
      {"end tag beyond the first 24576 bytes",
       with("<extras>\n", "<extras>\n<pad>" + std::string(25000, 'p') + "</pad>\n"), "24576"},
  };
  for (const Case& c : cases) {
    JobSpec job = WriterJob();
    job.globalOverride = c.header;
    MultiLayerFile file(dir.Write("g.hif", SwathgenTest::JobBytes(job)));
    const std::string error = ErrorOf(file);
    // A result of 0 from rfind with position 0 means that the message begins with this prefix.
    EXPECT_EQ(error.rfind("Error reading the global header -- ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(file.IsOpened()) << c.what;
  }
  // Printing cylinders name their cylinder and substrate.
  JobSpec job = WriterJob();
  // With a cylinder and a substrate beside it, a diameter is accepted; the case above has the
  // diameter alone.
  job.globalOverride = with("</media>",
                            "<PrintingDiameter>3.5</PrintingDiameter>\n<Cylinder>C1</Cylinder>\n"
                            "<Substrate>glass</Substrate>\n</media>");
  MultiLayerFile cylinder(dir.Write("c.hif", SwathgenTest::JobBytes(job)));
  cylinder.ReadGlobalHeader();
  EXPECT_DOUBLE_EQ(cylinder.GetPrintingDiameter(), 3.5);
  EXPECT_EQ(cylinder.GetCylinder(), "C1");
  EXPECT_EQ(cylinder.GetSubstrate(), "glass");
}

TEST(MultiLayerFile, CutOrLyingFilesFailCleanly) {
  TempDir dir;
  const JobSpec job = WriterJob();
  const Bytes whole = SwathgenTest::JobBytes(job);
  const std::size_t first = SwathgenTest::GlobalHeaderText(job).size() + job.preview.size();
  // Start of the second layer: one header block and 40 data bytes after the first.
  const std::size_t second = first + 24576 + 5 * 8;
  struct Cut {
    const char* what;
    std::size_t size;
    bool headerFails;
    std::size_t layers; // when the layers read
    bool layersFail;
  };
  // A cut in the preview leaves the global header readable and gives no layers without an error.
  // From the first layer on, any cut makes ReadLayers throw, even when earlier layers are
  // complete; one missing byte at the end is enough.
  const std::vector<Cut> cuts = {
      {"inside the global header", 100, true, 0, false},
      {"inside the preview", first - 10, false, 0, false},
      {"inside the first layer's header", first + 1000, false, 0, true},
      {"inside the first layer's lines", first + 24576 + 7, false, 0, true},
      {"inside the second layer's lines", second + 24576 + 3, false, 0, true},
      {"one byte short", whole.size() - 1, false, 0, true},
  };
  for (const Cut& c : cuts) {
    MultiLayerFile file(dir.Write("cut.hif", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size))));
    if (c.headerFails) {
      EXPECT_NE(ErrorOf(file), "") << c.what;
      continue;
    }
    // Besides checking for errors, this call reads the global header, which ReadLayers needs
    // first.
    ASSERT_EQ(ErrorOf(file), "") << c.what;
    if (c.layersFail) {
      try {
        file.ReadLayers();
        ADD_FAILURE() << c.what << ": no error";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is cut short"), std::string::npos) << c.what << ": " << e.what();
      }
    } else {
      EXPECT_EQ(file.ReadLayers().size(), c.layers) << c.what;
    }
  }

  // Layers that lie about their size.
  struct Lie {
    const char* what;
    int bitsPerPixel;
    int hdots;
    int vdots;
    bool throws;
  };
  // Only the header text lies; the stored data stays 5 rows of 8 bytes. Fifty lines claim 400
  // bytes, which end 360 bytes into the colour layer's header block and leave 24,288 bytes, less
  // than one block. The wider case claims 5 * 300 = 1500 bytes and leaves 23,188. Impossible
  // depths or widths end the list with an error text and do not throw.
  for (const Lie& l : {Lie{"more lines than stored", 2, 30, 50, true}, Lie{"wider than stored", 8, 300, 5, true},
                       Lie{"0 bits per pixel", 0, 30, 5, false}, Lie{"9 bits per pixel", 9, 30, 5, false},
                       Lie{"width 0", 2, 0, 5, false}}) {
    JobSpec lying = WriterJob();
    LayerSpec layer = lying.layers[0];
    layer.headerOverride = SwathgenTest::LayerHeaderText(layer);
    auto replace = [&](const std::string& from, const std::string& to) {
      layer.headerOverride.replace(layer.headerOverride.find(from), from.size(), to);
    };
    // The opening bracket after the number makes the match cover the whole value, so no digits of
    // the old one remain.
    replace("<bitsperpixel>2<", "<bitsperpixel>" + std::to_string(l.bitsPerPixel) + "<");
    replace("<hdots>30<", "<hdots>" + std::to_string(l.hdots) + "<");
    replace("<vdots>5<", "<vdots>" + std::to_string(l.vdots) + "<");
    lying.layers = {layer, ColorLayer()};
    MultiLayerFile file(dir.Write("lie.hif", SwathgenTest::JobBytes(lying)));
    file.ReadGlobalHeader();
    if (l.throws) {
      EXPECT_THROW(file.ReadLayers(), std::runtime_error) << l.what;
    } else {
      // The first layer is the rejected one, so the list is empty although a good colour layer
      // follows.
      EXPECT_TRUE(file.ReadLayers().empty()) << l.what;
      EXPECT_FALSE(file.GetLayerError().empty()) << l.what;
    }
  }
}

} // namespace multi_layer_file_test
