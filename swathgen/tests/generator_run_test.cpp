// Whole runs of the generator: the record stream of a job decoded by the
// consumer in record_stream_reader.h, the dots every head printed rebuilt
// from the swaths and the print mode and compared with the layer; refusing
// and throwing callbacks; hostile job files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <fstream>
#include <set>
#include <stdexcept>

#include "job_file_builder.h"
#include "passweaver_base.h"
#include "layer_print_check.h"
#include "record_stream_reader.h"

// This file's own names: test files are compiled together in batches.
namespace generator_run_test {

using namespace SwathgenTest;
using Brevik::Global::PrintMode;
using Quorvan::PassweaverBase;

namespace {

// Serves both as the generator's folder and as a prefix put straight before a file name, so it
// must end with a path separator.
const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

// Receiver that keeps what the generator sends: each call's length and whether its data was null,
// the joined bytes, and the progress reports. It can also refuse or throw at one chosen call,
// which lets a test stop a run at a known point in a record.
class Recorder : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    // The call is logged before the refusal and throw checks, so the call that ends a run is
    // counted too, and its zero-based index is the number of calls minus one.
    calls.push_back({data == nullptr, length});
    if (data && length > 0) {
      const auto* p = static_cast<const std::uint8_t*>(data);
      stream.insert(stream.end(), p, p + length);
    }
    if (refuseAt >= 0 && static_cast<int>(calls.size()) - 1 == refuseAt)
      return false;
    if (throwAt >= 0 && static_cast<int>(calls.size()) - 1 == throwAt)
      throw std::logic_error("receiver broke");
    return true;
  }
  void SetProgress(double percent) override {
    progress.push_back(percent);
    progressAtCall.push_back(calls.size());
  }
  std::vector<StreamCall> calls;
  Bytes stream;
  std::vector<double> progress;
  std::vector<std::size_t> progressAtCall;
  // Zero-based call index; a negative value means the receiver never refuses. throwAt works the
  // same way.
  int refuseAt = -1;
  int throwAt = -1;
};

// Makes a noise layer that fits the given mode: passes, resolution and direction are copied from
// it, since the generator looks for a print mode by the layer's settings. The same seed gives the
// same dots, so a failing run can be repeated.
LayerSpec RandomLayer(std::vector<std::string> colors, int hdots, int vdots, const PrintMode& mode,
                      unsigned seed) {
  LayerSpec spec;
  spec.colors = std::move(colors);
  spec.hdots = hdots;
  spec.vdots = vdots;
  spec.bitsPerPixel = 2;
  spec.passes = mode.m_passes;
  spec.dpi = mode.m_imageVerticalDpi;
  spec.bidirectional = mode.m_direction == 1;
  std::mt19937 random(seed);
  const std::size_t rb = RowBytes(2, hdots);
  for (int y = 0; y < vdots; ++y) {
    std::vector<Bytes> line;
    for (std::size_t c = 0; c < spec.colors.size(); ++c) {
      Bytes row(rb);
      for (auto& b : row)
        b = static_cast<std::uint8_t>(random());
      // With 45 dots the last byte holds one dot, and the mask 0xFF shifted by 6 keeps just its
      // top two bits. A width divisible by 4 must skip this, as a shift by 8 would clear four real
      // dots.
      if (hdots % 4) // pixels past the width stay clear
        row.back() &= static_cast<std::uint8_t>(0xFF << (8 - 2 * (hdots % 4)));
      line.push_back(row);
    }
    spec.rows.push_back(line);
  }
  return spec;
}

// Four dots share a byte, the leftmost in the top bits: dot 5 lies in byte 1 and is shifted down
// by 4.
int Dot(const LayerSpec& l, int y, std::size_t c, int x) {
  return (l.rows[y][c][x / 4] >> (6 - 2 * (x % 4))) & 3;
}

// The dots of a spec's layer, for CheckLayerPrinted.
LayerDots DotsOf(const LayerSpec& l) {
  // The lambda holds a reference to the spec, so the spec must outlive the returned value.
  return {l.colors, l.hdots, l.vdots, [&l](int y, std::size_t c, int x) { return Dot(l, y, c, x); }};
}

} // namespace

// For each mode of the sample folder, runs a job with a four-colour and a white layer, then walks
// the record stream layer by layer and rebuilds the printed dots. The two layers differ in width
// and height, so a mix-up between them would show.
TEST(GeneratorRun, EveryModeOfTheSampleFolderPrintsEveryDotOnce) {
  TempDir dir;
  Recorder recorder;
  PassweaverBase generator(&recorder, kConfig.c_str());
  std::set<std::pair<int, int>> seen; // (passes, direction)
  bool maskUsed = false, noMask = false;
  unsigned seed = 1;
  for (const auto& modePtr : generator.GetPrintModes()) {
    const PrintMode& mode = *modePtr;
    seen.insert({mode.m_passes, mode.m_direction});
    JobSpec job;
    job.layers.push_back(RandomLayer({"Cyan", "Magenta", "Yellow", "Black"}, 45, 457, mode, seed++));
    job.layers.push_back(RandomLayer({"White"}, 21, 130, mode, seed++));
    const std::string path = dir.Write("job.hif", JobBytes(job));
    // Assigning a fresh recorder empties it in place; the generator keeps pointing at the same
    // object.
    recorder = Recorder();
    ASSERT_TRUE(generator.Generate(path.c_str(), false)) << mode.GetName();
    const auto records = SplitRecords(recorder.stream);
    std::size_t at = 0;
    for (const LayerSpec& layer : job.layers) {
      ASSERT_LT(at, records.size());
      ASSERT_EQ(records[at].type, 4);
      const std::string text(records[at].payload.begin(), records[at].payload.end());
      ASSERT_NE(text.find("\t<PrintModeName>" + mode.GetName() + "</PrintModeName>\n"), std::string::npos);
      // The offset 12 is the length of the opening tag, and std::stoul stops at the closing one.
      // The number found says how many swath records follow before the next layer record.
      const std::size_t count = std::stoul(text.substr(text.find("<swathcount>") + 12));
      std::vector<Record> swaths(records.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                 records.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
      for (const Record& r : swaths)
        ASSERT_EQ(r.type, 5);
      (generator.MaskPieces(mode, Brevik::Image::ColorMap(layer.colors)) ? maskUsed : noMask) = true;
      // Generate has been through both layers by now, so the head set is put back to this layer's
      // resolution and colours before the check uses it.
      Quorvan::HeadSet& heads = generator.GetHeadSet();
      heads.SetResolution(mode.m_imageVerticalDpi, mode.m_imageVerticalDpi);
      heads.AssignToLayer(Brevik::Image::ColorMap(layer.colors));
      // A white layer takes no pass mask: each of the passes that cover a
      // line lays its white down again.
      const bool white = layer.colors.size() == 1 && layer.colors[0] == "White";
      // At 600 dpi with 8 passes a white dot is laid down 8 / 2 = 4 times. A single pass at 600
      // dpi would give 0, which std::max raises to 1.
      const int strikes = white ? std::max(1, mode.m_passes / static_cast<int>(mode.m_imageVerticalDpi / 300)) : 1;
      CheckLayerPrinted(swaths, mode, DotsOf(layer), heads, strikes);
      // A fatal assertion in a helper leaves only that helper, so the test has to stop itself
      // here.
      if (HasFatalFailure())
        return;
      // Steps over the layer record and its swaths to the next layer record.
      at += 1 + count;
    }
    // Both layers together must use up the stream, with no stray record at the end.
    EXPECT_EQ(at, records.size());
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.front(), 0.0);
    EXPECT_EQ(recorder.progress.back(), 100.0);
    for (std::size_t i = 1; i < recorder.progress.size(); ++i)
      EXPECT_GE(recorder.progress[i], recorder.progress[i - 1]);
  }
  // The sample folder has to offer all eight pairs of pass count and direction; otherwise the loop
  // above would pass while testing less than it claims.
  for (int passes : {1, 2, 4, 8})
    for (int direction : {0, 1})
      EXPECT_TRUE(seen.count({passes, direction})) << passes << " passes, direction " << direction;
  // Some layers must have run with mask pieces and some without, so that both ways through the
  // generator are covered.
  EXPECT_TRUE(maskUsed);
  EXPECT_TRUE(noMask);
}

namespace {

// Throws for an unknown name, so a renamed mode in the sample folder fails with that name in the
// message instead of testing another mode.
const PrintMode& ModeNamed(const PassweaverBase& generator, const std::string& name) {
  for (const auto& mode : generator.GetPrintModes())
    if (mode->GetName() == name)
      return *mode;
  throw std::runtime_error("no mode " + name);
}

// A job small enough to run many times, with a preview image and one layer of two colours that
// fits the given mode.
JobSpec SmallJob(const PrintMode& mode) {
  JobSpec job;
  job.preview = Bitmap(3, 2, 40);
  job.layers.push_back(RandomLayer({"Cyan", "Black"}, 24, 60, mode, 9));
  return job;
}

} // namespace

// The second argument of Generate decides whether the three job records, types 1 to 3, go ahead of
// the first layer record.
TEST(GeneratorRun, JobRecordsComeFirst) {
  TempDir dir;
  Recorder recorder;
  PassweaverBase generator(&recorder, kConfig.c_str());
  const JobSpec job = SmallJob(ModeNamed(generator, "Speed 600 dpi 2 passes bi"));
  const std::string path = dir.Write("job.hif", JobBytes(job));
  ASSERT_TRUE(generator.Generate(path.c_str(), true));
  const auto records = SplitRecords(recorder.stream);
  // Three job records, one layer record and at least one swath.
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(records[0].type, 1);
  EXPECT_EQ(records[1].type, 2);
  EXPECT_EQ(records[2].type, 3);
  // The preview must arrive byte for byte as the job file holds it.
  EXPECT_EQ(records[2].payload, job.preview);
  EXPECT_EQ(records[3].type, 4);
  for (std::size_t i = 4; i < records.size(); ++i)
    EXPECT_EQ(records[i].type, 5);
  const std::string user(records[0].payload.begin(), records[0].payload.end());
  // The ampersand in the image name has to be escaped, since the record's payload is XML text.
  EXPECT_NE(user.find("<ImageName>Shirt &amp; Logo</ImageName>"), std::string::npos) << user;
  // Without the job records: the layer record first.
  recorder = Recorder();
  ASSERT_TRUE(generator.Generate(path.c_str(), false));
  EXPECT_EQ(SplitRecords(recorder.stream).front().type, 4);
}

// An empty job makes Generate return false without throwing, yet its job records have already gone
// out.
TEST(GeneratorRun, AJobWithoutLayersSendsOnlyItsJobRecords) {
  TempDir dir;
  Recorder recorder;
  PassweaverBase generator(&recorder, kConfig.c_str());
  JobSpec job;
  const std::string path = dir.Write("job.hif", JobBytes(job));
  EXPECT_FALSE(generator.Generate(path.c_str(), true));
  const auto records = SplitRecords(recorder.stream);
  ASSERT_EQ(records.size(), 3u); // an empty preview is still a record
  EXPECT_EQ(records[2].type, 3);
  EXPECT_TRUE(records[2].payload.empty());
  // Progress belongs to printing layers; without one, not even the opening 0 is reported.
  EXPECT_TRUE(recorder.progress.empty());
}

// A refusal is an orderly stop: Generate returns false and marks itself aborted, whereas a
// throwing receiver makes it throw.
TEST(GeneratorRun, ARefusedSwathEndsTheRunAfterItsProgress) {
  TempDir dir;
  // This generator is used only to look up the mode for the job, so it needs no receiver.
  PassweaverBase probe(nullptr, kConfig.c_str());
  const std::string path = dir.Write("job.hif", JobBytes(SmallJob(ModeNamed(probe, "Fine 600 dpi 8 passes uni"))));
  Recorder full;
  PassweaverBase generator(&full, kConfig.c_str());
  // The job must succeed with a willing receiver first, or the false results below would prove
  // nothing about refusing.
  ASSERT_TRUE(generator.Generate(path.c_str(), false));
  // The layer record takes calls 0 to 3; call 4 is the first swath's type.
  for (int refuse : {0, 4, 5, 6}) {
    Recorder recorder;
    recorder.refuseAt = refuse;
    PassweaverBase g(&recorder, kConfig.c_str());
    EXPECT_FALSE(g.Generate(path.c_str(), false)) << refuse;
    // The refused call is the last one: refusing call 5 leaves six calls, with nothing sent after
    // it.
    EXPECT_EQ(recorder.calls.size(), static_cast<std::size_t>(refuse + 1));
    EXPECT_TRUE(g.IsAborted());
    // Progress 0 and, when a swath was cut, that swath's report; never 100.
    ASSERT_EQ(recorder.progress.size(), refuse >= 4 ? 2u : 1u) << refuse;
    EXPECT_EQ(recorder.progress.front(), 0.0);
    EXPECT_LT(recorder.progress.back(), 100.0);
  }
}

// An exception from the receiver comes out of Generate as std::runtime_error carrying the original
// text, and the same generator must then be able to run the job again.
TEST(GeneratorRun, AThrowingReceiverFailsTheRunAndTheGeneratorStaysUsable) {
  TempDir dir;
  Recorder recorder;
  PassweaverBase generator(&recorder, kConfig.c_str());
  const std::string path = dir.Write("job.hif", JobBytes(SmallJob(ModeNamed(generator, "Speed 600 dpi 2 passes uni"))));
  // Call 1 is tried with the job records switched on and so falls among them. Calls 6 and 30 run
  // without them and come after the layer record's four calls, so they hit swath records.
  for (int at : {1, 6, 30}) {
    recorder = Recorder();
    recorder.throwAt = at;
    try {
      generator.Generate(path.c_str(), at == 1);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("The receiver of the records failed: receiver broke"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(recorder.calls.size(), static_cast<std::size_t>(at + 1));
  }
  // The same generator runs once more with a receiver that neither refuses nor throws, and has to
  // reach 100 percent.
  recorder = Recorder();
  EXPECT_TRUE(generator.Generate(path.c_str(), false));
  EXPECT_EQ(recorder.progress.back(), 100.0);
}

// Each case spoils one thing in a job that is otherwise good and expects an error whose opening
// words tell which stage failed.
TEST(GeneratorRun, FailuresNameTheirCause) {
  TempDir dir;
  Recorder recorder;
  PassweaverBase generator(&recorder, kConfig.c_str());
  const PrintMode& speed = ModeNamed(generator, "Speed 600 dpi 2 passes uni");
  struct Case {
    std::string what;
    Bytes bytes;
    std::string prefix;
  };
  std::vector<Case> cases;
  {
    JobSpec job = SmallJob(speed);
    // No mode of the sample folder has 3 passes, so the search for a print mode comes up empty;
    // the message lists the colours in lower case.
    job.layers[0].passes = 3;
    cases.push_back({"no mode", JobBytes(job),
                     "Parsing error - Failed to find a printmode for layer with the following colormap: cyan black "});
  }
  {
    Bytes bytes = JobBytes(SmallJob(speed));
    bytes.resize(bytes.size() - 100);
    cases.push_back({"cut layer", bytes, "Parsing error - "});
  }
  {
    JobSpec job = SmallJob(speed);
    job.layers[0].colors = {"Orange"};
    cases.push_back({"colour without heads", JobBytes(job), "Parsing error - "});
  }
  {
    JobSpec job = SmallJob(speed);
    // The block is cut at the first end tag, inside the comment.
    job.layers[0].inkUsage = "<!-- </inkusage></LayerSettings><x> -->";
    cases.push_back({"ink usage that would break the record", JobBytes(job), "Parsing error - "});
  }
  {
    JobSpec job = SmallJob(speed);
    job.layers[0].bitsPerPixel = 1;
    // The rows were made for two bits per dot and would not fit a one-bit layer, so they are
    // dropped.
    job.layers[0].rows.clear();
    cases.push_back({"one-bit layer", JobBytes(job),
                     "Parsing error - The layer has 1 bits per pixel; the print heads print 2."});
  }
  {
    JobSpec job = SmallJob(speed);
    // The header's tags are left open. The failure comes from reading the job's header, so its
    // message has a different opening from the layer errors.
    job.globalOverride = "<hif-globalheader><imagename>x";
    cases.push_back({"global header", JobBytes(job), "Error reading the global header -- "});
  }
  for (const Case& c : cases) {
    const std::string path = dir.Write("bad.hif", c.bytes);
    try {
      generator.Generate(path.c_str(), true);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error& e) {
      // Searching backwards from position 0 can match only at the very start, so this is a
      // starts-with test.
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << c.what << ": " << e.what();
    }
  }
  const std::string missing = dir.File("missing.hif");
  try {
    generator.Generate(missing.c_str(), false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "File " + missing + " does not exist.");
  }
  // A null path is a caller's mistake and has its own exception type, apart from the run-time
  // failures above.
  EXPECT_THROW(generator.Generate(static_cast<const char*>(nullptr), false), std::invalid_argument);
}

// Without a receiver the run, job records included, still has to count as a success.
TEST(GeneratorRun, ANullReceiverRunsTheWholeJob) {
  TempDir dir;
  PassweaverBase generator(nullptr, kConfig.c_str());
  const std::string path = dir.Write("job.hif", JobBytes(SmallJob(ModeNamed(generator, "Fine 600 dpi 8 passes bi"))));
  EXPECT_TRUE(generator.Generate(path.c_str(), true));
}

namespace {

// Builds one control block. The media advance is made one larger than the image advance, so a
// decoded swath shows which of the two it carries: an advance of 300 appears as 301.
std::string Block(int blank, int advance, int next, bool reverse = false) {
  return "<PrintPassControlBlock><PrePrintMediaAdvance>0</PrePrintMediaAdvance><PrependedBlankLineCount>" +
         std::to_string(blank) + "</PrependedBlankLineCount><TopLine>0</TopLine><BottomLine>1</BottomLine>"
         "<PrintReverseFlag>" + (reverse ? "true" : "false") + "</PrintReverseFlag><PostPrintImageAdvance>" +
         std::to_string(advance) + "</PostPrintImageAdvance><PostPrintMediaAdvance>" + std::to_string(advance + 1) +
         "</PostPrintMediaAdvance><NextControlBlockIndex>" + std::to_string(next) +
         "</NextControlBlockIndex></PrintPassControlBlock>";
}

} // namespace

// The number of swaths comes from following the blocks: the height plus the first block's blank
// lines, reduced by each block's image advance until nothing is left. The mode's 3 passes do not
// set it, as the cases with 4 swaths show.
TEST(GeneratorRun, SwathCountFollowsTheBlockChain) {
  struct Case {
    std::string blocks;
    int vdots;
    std::size_t swaths;
    std::vector<int> media; // negative: a reverse pass
  };
  const std::vector<Case> cases = {
      {Block(50, 300, 0), 1000, 4, {301, 301, 301, 301}},                     // 1050 -> 750 -> 450 -> 150 -> -150
      {Block(0, 100, 1) + Block(0, 200, 0, true), 500, 4, {101, -201, 101, -201}}, // 500 -> 400 -> 200 -> 100 -> -100
      {Block(0, 1000, 0), 1, 1, {1001}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string folder = dir.File("config");
    boost::filesystem::create_directories(folder);
    // The heads come from the sample folder; only the print modes are replaced by the case's own.
    boost::filesystem::copy_file(kConfig + "HeadsConfiguration.xml", folder + "/HeadsConfiguration.xml");
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the generator reads it.
    std::ofstream(folder + "/PrintModes.xml")
        << "<PrintModes><PrintMode><Name>chain</Name><ImageVerticalDPI>300</ImageVerticalDPI>"
           "<NumberOfPasses>3</NumberOfPasses><Editable>false</Editable><Direction>unidirectional</Direction>"
           "<ControlBlockList>" + c.blocks + "</ControlBlockList></PrintMode></PrintModes>";
    Recorder recorder;
    PassweaverBase generator(&recorder, folder.c_str());
    JobSpec job;
    LayerSpec layer;
    layer.colors = {"Black"};
    layer.bitsPerPixel = 2;
    layer.hdots = 8;
    layer.vdots = c.vdots;
    // Passes, resolution and direction have to agree with the mode written above, or the generator
    // would find no mode for the layer.
    layer.passes = 3;
    layer.dpi = 300;
    layer.bidirectional = false;
    job.layers.push_back(layer);
    ASSERT_TRUE(generator.Generate(dir.Write("job.hif", JobBytes(job)).c_str(), false));
    const auto records = SplitRecords(recorder.stream);
    // One layer record and then the swaths.
    ASSERT_EQ(records.size(), 1 + c.swaths) << c.blocks;
    const std::string text(records[0].payload.begin(), records[0].payload.end());
    EXPECT_NE(text.find("<swathcount>" + std::to_string(c.swaths) + "</swathcount>"), std::string::npos) << text;
    // The layer has no resolution of its own: it takes the print mode's.
    EXPECT_NE(text.find("\t<hdpi>300</hdpi>\n\t<vdpi>300</vdpi>\n"), std::string::npos) << text;
    // The media advance and direction of each pass are its block's.
    std::vector<int> media;
    // Record 0 is the layer's, so counting starts at 1. A reverse pass turns its advance negative:
    // 201 becomes -201, which lets one list check both advance and direction.
    for (std::size_t i = 1; i < records.size(); ++i)
      media.push_back(DecodeSwath(records[i]).values[2] * (DecodeSwath(records[i]).Reverse() ? -1 : 1));
    EXPECT_EQ(media, c.media) << c.blocks;
    // Progress: 0 first, 100 last, one report per swath between.
    EXPECT_EQ(recorder.progress.size(), c.swaths + 2);
  }
}

} // namespace generator_run_test
