// Writes the seed corpora of the head-image fuzz targets: small job files
// and head-image files in the writer's layout, plus damaged variants.
//   swathgen_fuzz_seeds <swathgen/fuzz/corpus>
#include <cstdio>
#include <string>

#include "job_file_builder.h"
#include "packbits.h"

using namespace SwathgenTest;

namespace {

// Writes nothing and reports nothing when the file cannot be opened. fopen makes no folders, so
// the corpus subfolders must exist beforehand.
void Save(const std::string& path, const Bytes& b) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

LayerSpec Small(std::vector<std::string> colors, int bpp) {
  LayerSpec l;
  l.colors = std::move(colors);
  l.hdots = 12;
  l.vdots = 3;
  l.bitsPerPixel = bpp;
  return l;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string job = std::string(argv[1]) + "/multilayer_file/";
  const std::string hif = std::string(argv[1]) + "/head_image_xml/";
  const std::string gen = std::string(argv[1]) + "/generator_job/";

  JobSpec j;
  j.preview = Bitmap(2, 2, 124);
  j.extraEntries = "<PrintSettings><Settings><Copies>1</Copies></Settings></PrintSettings>\n";
  j.layers = {Small({"white"}, 2), Small({"Cyan", "Magenta", "Yellow", "Black"}, 1)};
  Save(job + "writer_two_layers", JobBytes(j));
  // A copy, because j is serialised again below for the cut file and must keep its preview and
  // both layers.
  JobSpec plain = j;
  plain.preview.clear();
  plain.testprint = true;
  plain.layers.resize(1);
  Save(job + "one_layer_no_preview", JobBytes(plain));
  Bytes cut = JobBytes(j);
  // Dropping bytes from the end leaves every header intact and still declaring the full size, so a
  // reader meets the shortage only in the last layer's data.
  cut.resize(cut.size() - 5);
  Save(job + "cut_last_layer", cut);

  // Whole jobs for the generator on the sample configuration: layers whose
  // print modes it has (2 bits a pixel, as the heads print).
  JobSpec g;
  g.preview = Bitmap(2, 2, 40);
  LayerSpec cmyk = Small({"Cyan", "Magenta", "Yellow", "Black"}, 2);
  cmyk.vdots = 20;
  cmyk.passes = 8; // Fine 600 dpi 8 passes bi: a mask of 4 pieces
  LayerSpec white = Small({"White"}, 2);
  white.passes = 4;
  white.bidirectional = false;
  g.layers = {white, cmyk};
  Save(gen + "white_and_colour", JobBytes(g));
  JobSpec speed;
  LayerSpec two = Small({"Cyan", "Black"}, 2);
  two.passes = 2;
  speed.layers = {two};
  Save(gen + "speed_no_preview", JobBytes(speed));
  Bytes cutJob = JobBytes(g);
  cutJob.resize(cutJob.size() - 7);
  Save(gen + "cut_last_layer", cutJob);

  LayerSpec layer = Small({"Cyan", "Black"}, 2);
  Save(hif + "plain_layer", LayerBytes(layer));
  // PackBits: version 8 header, line table, compressed lines.
  LayerSpec packed = Small({"Cyan", "Black"}, 1);
  std::string header = LayerHeaderText(packed);
  // The count 13 is the length of the searched text, "<version>7.0<". Both edits need their search
  // text in the header: a find without a match returns npos, and replace or insert then throws
  // std::out_of_range.
  header.replace(header.find("<version>7.0<"), 13, "<version>8<");
  header.insert(header.find("  <hdots>"), "  <compression>PACKBITS</compression>\n");
  // The header text is padded with zeros to 24576 bytes. The table follows with 8 bytes a line, so
  // with 3 lines the packed data starts at 24576 + 24 = 24600.
  Bytes b(24576, 0);
  std::copy(header.begin(), header.end(), b.begin());
  const std::size_t table = b.size();
  b.resize(b.size() + 8 * packed.vdots, 0);
  for (int y = 0; y < packed.vdots; ++y) {
    Bytes line;
    for (int c = 0; c < 2; ++c)
      for (std::size_t x = 0; x < RowBytes(1, packed.hdots); ++x)
        line.push_back(y == 1 ? 0 : PatternByte(y, c, x));
    // The encoder's packets start at byte 12 of its buffer, hence the 12 skipped when copying. The
    // 13th extra byte leaves room for a packet's control byte on a short line that does not
    // compress.
    Bytes out(line.size() + 13);
    const auto n = Brevik::Image::PackBitsEncode(out, line.data(), static_cast<std::int64_t>(line.size()));
    b.insert(b.end(), out.begin() + 12, out.begin() + 12 + n);
    // Taken after the insert, so the entry is the offset where this line ends, in decimal text. If
    // the first line packs to 6 bytes, its entry is "24606" followed by three zero bytes.
    const std::string entry = std::to_string(b.size());
    std::copy(entry.begin(), entry.end(), b.begin() + static_cast<std::ptrdiff_t>(table + 8 * y));
  }
  Save(hif + "packbits_layer", b);
  std::string text = "VERSION=2\r\nIMAGE=old\r\nHDOTS=16\r\nVDOTS=2\r\nDPI=90\r\n";
  Bytes t(1024, 0);
  std::copy(text.begin(), text.end(), t.begin());
  // Only the 16 added bytes get the fill value; the first 1024 keep the text and its zero padding.
  t.resize(1024 + 2 * 4 * 2, 0x3C);
  Save(hif + "text_header_widened", t);
  return 0;
}
