// Small job files that claim huge layers or previews: each is refused with
// its reason before the generator allocates for it, quickly and within a
// few hundred megabytes. The files are made here; the large ones are sparse
// (their size is a hole), so they take no disk.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "job_file_builder.h"
#include "passweaver_base.h"

// This file's own names: test files are compiled together in batches.
namespace hostile_job_test {

using namespace SwathgenTest;
using Quorvan::PassweaverBase;

namespace {

const std::string kConfig = SWATHGEN_SAMPLE_CONFIG;

// The process's peak resident size in MB since the last ResetPeak.
long PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6)) / 1024;
  return -1;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A job whose one layer is `hdots` x 1 dots, PackBits-compressed (version 8
// with a line table), its only line ending at the end of a file of `size`
// bytes: enough bytes for the compressed lines to hold the layer.
std::string HugeLayerJob(const TempDir& dir, const std::string& name, std::int64_t hdots, int bits,
                         std::uint64_t size) {
  LayerSpec layer;
  layer.colors = {"Cyan"};
  layer.hdots = 1;
  layer.vdots = 1;
  layer.bitsPerPixel = bits;
  layer.passes = 2;
  layer.dpi = 600;
  layer.bidirectional = false;
  std::string header = LayerHeaderText(layer);
  header.replace(header.find("<hdots>1</hdots>"), 16, "<hdots>" + std::to_string(hdots) + "</hdots>");
  header.replace(header.find("<version>7.0</version>"), 22, "<version>8</version>\n  <compression>PACKBITS</compression>");
  layer.headerOverride = header;
  layer.omitData = true;
  JobSpec job;
  job.layers = {layer};
  Bytes bytes = JobBytes(job);
  char entry[9];
  std::snprintf(entry, sizeof entry, "%07llu", static_cast<unsigned long long>(size > 9999999 ? 9999999 : size));
  bytes.insert(bytes.end(), entry, entry + 8);
  bytes.insert(bytes.end(), {0x81, 0x00}); // a run of 128 zero bytes, then the hole
  const std::string path = dir.Write(name, bytes);
  boost::filesystem::resize_file(path, size);
  return path;
}

struct Outcome {
  bool threw = false;
  std::string what;
  double seconds = 0;
  long peakMb = 0;
};

// The processor time this thread has used: a busy machine does not
// lengthen it as it does the time on the clock.
double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Outcome Timed(PassweaverBase& generator, const std::string& path) {
  Outcome o;
  ResetPeak();
  const double t0 = ThreadCpuSeconds();
  try {
    generator.Generate(path.c_str(), true);
  } catch (const std::runtime_error& e) {
    o.threw = true;
    o.what = e.what();
  }
  o.seconds = ThreadCpuSeconds() - t0;
  o.peakMb = PeakMb();
  return o;
}

} // namespace

TEST(HostileJob, HugeLayersAndPreviewsAreRefusedWithTheirReason) {
  TempDir dir;
  PassweaverBase generator(nullptr, kConfig.c_str());
  struct Case {
    const char* what;
    std::string path;
    const char* reason;
  };
  // A 2-bit line of 2^31 - 1 dots is 512 MB; the compressed lines need a
  // 64th of that in the file.
  const std::int64_t widest = 2147483647;
  const std::uint64_t room = (static_cast<std::uint64_t>(widest) / 4 + 1) / 64 + 30000;
  JobSpec preview;
  preview.previewSizeText = "2000000000";
  LayerSpec small;
  small.colors = {"Cyan"};
  small.bitsPerPixel = 2;
  small.dpi = 600;
  small.bidirectional = false;
  preview.layers = {small};
  const std::vector<Case> cases = {
      {"2-bit layer of 2^31 - 1 dots", HugeLayerJob(dir, "wide2.hif", widest, 2, room),
       "Parsing error - The layer is 2147483647 dots wide ("},
      {"1-bit layer of 2^31 - 1 dots: the depth is checked first",
       HugeLayerJob(dir, "wide1.hif", widest, 1, room),
       "Parsing error - The layer has 1 bits per pixel; the print heads print 2."},
      {"preview of 2,000,000,000 bytes", dir.Write("preview.hif", JobBytes(preview)),
       "Parsing error - the preview size 2000000000 reaches beyond the end of the file ("},
  };
  for (const Case& c : cases) {
    const Outcome o = Timed(generator, c.path);
    EXPECT_TRUE(o.threw) << c.what;
    EXPECT_EQ(o.what.rfind(c.reason, 0), 0u) << c.what << ": " << o.what;
    EXPECT_LT(o.seconds, 2.0) << c.what;
    if (o.peakMb >= 0) {
      EXPECT_LT(o.peakMb, 300) << c.what;
    }
  }
}

TEST(HostileJob, TheLineLimitCountsTheNozzleOffsetsAndCanBeSet) {
  TempDir dir;
  PassweaverBase generator(nullptr, kConfig.c_str());
  EXPECT_EQ(generator.GetMaxLineDots(), PassweaverBase::kDefaultMaxLineDots);
  // The sample carriage's furthest nozzle is 5.05 inches out: 3030 dots at
  // 600 dpi on top of the layer's own width.
  auto job = [&](int hdots) {
    LayerSpec layer;
    layer.colors = {"Cyan", "Black"};
    layer.hdots = hdots;
    layer.vdots = 8;
    layer.bitsPerPixel = 2;
    layer.passes = 2;
    layer.dpi = 600;
    layer.bidirectional = false;
    JobSpec j;
    j.layers = {layer};
    return dir.Write("job" + std::to_string(hdots) + ".hif", JobBytes(j));
  };
  generator.SetMaxLineDots(3030 + 40);
  EXPECT_TRUE(generator.Generate(job(40).c_str(), false));
  try {
    generator.Generate(job(41).c_str(), false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Parsing error - The layer is 41 dots wide (3030 more with the nozzle offsets of the heads); "
              "the generator prints lines of at most 3070 dots.");
  }
  generator.SetMaxLineDots(PassweaverBase::kDefaultMaxLineDots);
  EXPECT_TRUE(generator.Generate(job(41).c_str(), false));
}

} // namespace hostile_job_test
