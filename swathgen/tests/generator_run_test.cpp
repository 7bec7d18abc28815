// Whole runs of the generator: the record stream of a job decoded by the
// consumer in record_stream_reader.h, the dots every head printed rebuilt
// from the swaths and the print mode and compared with the layer; refusing
// and throwing callbacks; hostile job files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

#include "job_file_builder.h"
#include "passweaver_base.h"
#include "record_stream_reader.h"

using namespace SwathgenTest;
using Brevik::Global::PrintMode;
using Quorvan::PassweaverBase;

namespace {

const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

class Recorder : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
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
  int refuseAt = -1;
  int throwAt = -1;
};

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
      if (hdots % 4) // pixels past the width stay clear
        row.back() &= static_cast<std::uint8_t>(0xFF << (8 - 2 * (hdots % 4)));
      line.push_back(row);
    }
    spec.rows.push_back(line);
  }
  return spec;
}

int Dot(const LayerSpec& l, int y, std::size_t c, int x) {
  return (l.rows[y][c][x / 4] >> (6 - 2 * (x % 4))) & 3;
}

// Rebuilds from the swath records of one layer the dots each colour got and
// compares them with the layer: every dot printed `strikes` times with its
// value (once for masked layers), nothing printed where the layer has none. `heads` gives the head
// geometry at the layer's resolution.
void CheckLayerPrinted(const std::vector<Record>& swathRecords, const PrintMode& mode, const LayerSpec& layer,
                       Quorvan::HeadSet& heads, int strikes) {
  const auto& blocks = mode.m_controlBlocks;
  std::map<int, Quorvan::HalvernPrinthead*> byAddress;
  for (Quorvan::HalvernPrinthead* h : heads.ActiveHeads())
    byAddress[h->GetHeadAddress()] = h;
  const std::size_t idle = heads.IdleHeads().size();
  const std::size_t active = heads.ActiveHeads().size();
  // hits[colour][line][x]
  std::vector<std::vector<std::vector<int>>> hits(
      layer.colors.size(), std::vector<std::vector<int>>(layer.vdots, std::vector<int>(layer.hdots, 0)));
  std::int64_t windowStart = -blocks[0].PrependedBlankLineCount;
  std::size_t block = 0;
  int pass = 0;
  for (const Record& record : swathRecords) {
    const DecodedSwath swath = DecodeSwath(record);
    ASSERT_EQ(swath.Reverse(), blocks[block].PrintReverseFlag) << "pass " << pass;
    ASSERT_EQ(swath.values[1], blocks[block].PrependedBlankLineCount);
    ASSERT_EQ(swath.values[2], blocks[block].PostPrintMediaAdvance);
    const auto groups = SplitGroups(swath.raw);
    ASSERT_GE(groups.size(), idle);
    ASSERT_EQ((groups.size() - idle) % active, 0u);
    for (std::size_t g = idle; g < groups.size(); ++g) {
      const std::size_t k = (g - idle) / active;
      Quorvan::HalvernPrinthead* head = byAddress.at(groups[g].address);
      ASSERT_EQ(head, heads.ActiveHeads()[(g - idle) % active]);
      const std::int64_t row = swath.Reverse() ? swath.Rows() - 1 - (swath.Bottom() + std::int64_t(k))
                                               : swath.Top() + std::int64_t(k);
      const std::size_t c = static_cast<std::size_t>(layer.colors.size());
      std::size_t colour = c;
      for (std::size_t i = 0; i < c; ++i)
        if (strcasecmp(layer.colors[i].c_str(), head->GetAssignedColor().c_str()) == 0)
          colour = i;
      ASSERT_LT(colour, c);
      for (std::size_t j = 0; j < head->Nozzles().size(); ++j) {
        const int v = (groups[g].row.at(j / 4) >> (6 - 2 * (j % 4))) & 3;
        if (!v)
          continue;
        const auto& nozzle = head->Nozzles()[j];
        const std::int64_t x = 8 + row - (swath.Reverse() ? nozzle.xReverseDots : nozzle.xDots);
        const std::int64_t y = windowStart + nozzle.yDots;
        ASSERT_TRUE(x >= 0 && x < layer.hdots && y >= 0 && y < layer.vdots)
            << "a dot outside the layer, pass " << pass << " x " << x << " y " << y;
        ASSERT_EQ(v, Dot(layer, static_cast<int>(y), colour, static_cast<int>(x)));
        ++hits[colour][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      }
    }
    windowStart += blocks[block].PostPrintImageAdvance;
    block = static_cast<std::size_t>(blocks[block].NextControlBlockIndex);
    ++pass;
  }
  for (std::size_t c = 0; c < layer.colors.size(); ++c)
    for (int y = 0; y < layer.vdots; ++y)
      for (int x = 0; x < layer.hdots; ++x)
        ASSERT_EQ(hits[c][y][x], Dot(layer, y, c, x) ? strikes : 0)
            << mode.GetName() << " colour " << layer.colors[c] << " line " << y << " x " << x;
}

} // namespace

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
    recorder = Recorder();
    ASSERT_TRUE(generator.Generate(path.c_str(), false)) << mode.GetName();
    const auto records = SplitRecords(recorder.stream);
    std::size_t at = 0;
    for (const LayerSpec& layer : job.layers) {
      ASSERT_LT(at, records.size());
      ASSERT_EQ(records[at].type, 4);
      const std::string text(records[at].payload.begin(), records[at].payload.end());
      ASSERT_NE(text.find("\t<PrintModeName>" + mode.GetName() + "</PrintModeName>\n"), std::string::npos);
      const std::size_t count = std::stoul(text.substr(text.find("<swathcount>") + 12));
      std::vector<Record> swaths(records.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                 records.begin() + static_cast<std::ptrdiff_t>(at + 1 + count));
      for (const Record& r : swaths)
        ASSERT_EQ(r.type, 5);
      (generator.MaskPieces(mode, Brevik::Image::ColorMap(layer.colors)) ? maskUsed : noMask) = true;
      Quorvan::HeadSet& heads = generator.GetHeadSet();
      heads.SetResolution(mode.m_imageVerticalDpi, mode.m_imageVerticalDpi);
      heads.AssignToLayer(Brevik::Image::ColorMap(layer.colors));
      // A white layer takes no pass mask: each of the passes that cover a
      // line lays its white down again.
      const bool white = layer.colors.size() == 1 && layer.colors[0] == "White";
      const int strikes = white ? std::max(1, mode.m_passes / static_cast<int>(mode.m_imageVerticalDpi / 300)) : 1;
      CheckLayerPrinted(swaths, mode, layer, heads, strikes);
      if (HasFatalFailure())
        return;
      at += 1 + count;
    }
    EXPECT_EQ(at, records.size());
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.front(), 0.0);
    EXPECT_EQ(recorder.progress.back(), 100.0);
    for (std::size_t i = 1; i < recorder.progress.size(); ++i)
      EXPECT_GE(recorder.progress[i], recorder.progress[i - 1]);
  }
  for (int passes : {1, 2, 4, 8})
    for (int direction : {0, 1})
      EXPECT_TRUE(seen.count({passes, direction})) << passes << " passes, direction " << direction;
  EXPECT_TRUE(maskUsed);
  EXPECT_TRUE(noMask);
}
