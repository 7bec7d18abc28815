#pragma once
// Builds head-image files byte by byte in the layout that the program's
// head-image writer produces: global header lines ended by a line feed, the
// preview, then per layer a header block of 24,576 bytes (XML text, zero
// bytes) and its rows (for each line, each colour's row in colour order).
// Tests change single fields to make lying or damaged files.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace SwathgenTest {

using Bytes = std::vector<std::uint8_t>;

inline std::size_t RowBytes(int bitsPerPixel, int hdots) {
  return (static_cast<std::size_t>(bitsPerPixel) * hdots + 7) / 8;
}

struct LayerSpec {
  std::string imageName; // empty: no "imagename" line (the colour layer)
  std::vector<std::string> colors{"white"};
  int hdots = 16;
  int vdots = 4;
  int bitsPerPixel = 1;
  int passes = 2;
  double dpi = 600;
  bool bidirectional = true;
  bool previewAfterExtras = false; // the colour layer writes it there
  std::string inkUsage;            // empty: zero counts per colour
  std::string extraLines;          // more lines inside "extras"
  // Rows: [line][colour] -> row bytes; empty: made from a pattern.
  std::vector<std::vector<Bytes>> rows;
  // Overrides: the header text as a whole, and the bytes after the header.
  std::string headerOverride;
  bool omitData = false;
};

// The byte that plane `c` of line `y` holds at column `x` in the default
// pattern.
inline std::uint8_t PatternByte(int y, int c, std::size_t x) {
  return static_cast<std::uint8_t>((y * 37 + c * 101 + static_cast<int>(x) * 13 + 5) & 0xFF);
}

inline std::string DotCountLines(const LayerSpec& l) {
  std::string s;
  for (const std::string& c : l.colors)
    s += "      <" + c + " zero=\"1\" one=\"2\" two=\"3\" three=\"4\" />\n";
  return s;
}

inline std::string LayerHeaderText(const LayerSpec& l) {
  if (!l.headerOverride.empty())
    return l.headerOverride;
  std::string h = "<header>\n";
  if (!l.imageName.empty())
    h += "<imagename>" + l.imageName + "</imagename>\n";
  h += "  <version>7.0</version>\n";
  h += "  <hdots>" + std::to_string(l.hdots) + "</hdots>\n";
  h += "  <vdots>" + std::to_string(l.vdots) + "</vdots>\n";
  h += "  <bitsperpixel>" + std::to_string(l.bitsPerPixel) + "</bitsperpixel>\n";
  h += "  <colormap>\n";
  for (const std::string& c : l.colors)
    h += "    <color>" + c + "</color>\n";
  h += "  </colormap>\n";
  h += "  <xoffset>0</xoffset>\n  <yoffset>0</yoffset>\n";
  h += "  <printmode>\n";
  h += "    <passes>" + std::to_string(l.passes) + "</passes>\n";
  char dpi[32];
  std::snprintf(dpi, sizeof dpi, "%g", l.dpi);
  h += std::string("    <hdpi>") + dpi + "</hdpi>\n";
  h += std::string("    <vdpi>") + dpi + "</vdpi>\n";
  h += std::string("    <direction>") + (l.bidirectional ? "bidirectional" : "unidirectional") +
       "</direction>\n";
  h += "  </printmode>\n";
  h += "  <overprints>0</overprints>\n";
  h += "  <media>\n    <mediawidth>16</mediawidth>\n    <mediaheight>20</mediaheight>\n  </media>\n";
  if (!l.previewAfterExtras)
    h += "  <previewsize>0</previewsize>\n";
  h += "  <extras>\n";
  h += l.extraLines;
  h += "    <inkusage>\n";
  h += l.inkUsage.empty() ? DotCountLines(l) : l.inkUsage;
  h += "    </inkusage>\n";
  h += "  </extras>\n";
  if (l.previewAfterExtras)
    h += "  <previewsize>0</previewsize>\n";
  h += "</header>";
  return h;
}

inline Bytes LayerBytes(const LayerSpec& l) {
  const std::string h = LayerHeaderText(l);
  Bytes out(24576, 0);
  std::copy(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(h.size(), 24576)),
            out.begin());
  if (l.omitData)
    return out;
  const std::size_t rb = RowBytes(l.bitsPerPixel, l.hdots);
  for (int y = 0; y < l.vdots; ++y) {
    for (std::size_t c = 0; c < l.colors.size(); ++c) {
      if (!l.rows.empty()) {
        const Bytes& r = l.rows.at(y).at(c);
        out.insert(out.end(), r.begin(), r.end());
      } else {
        for (std::size_t x = 0; x < rb; ++x)
          out.push_back(PatternByte(y, static_cast<int>(c), x));
      }
    }
  }
  return out;
}

struct JobSpec {
  std::string imageName = "Shirt &amp; Logo";
  std::string version = "7.1";
  Bytes preview;
  std::string extraEntries; // lines of further extras entries
  std::string previewSizeText; // empty: the preview's size
  std::string globalOverride;  // the global header text as a whole
  bool testprint = false;
  std::vector<LayerSpec> layers;
};

inline std::string GlobalHeaderText(const JobSpec& j) {
  if (!j.globalOverride.empty())
    return j.globalOverride;
  std::string g = "<hif-globalheader>\n";
  g += "<imagename>" + j.imageName + "</imagename>\n";
  g += "<version>" + j.version + "</version>\n";
  g += "<hinches>12.5</hinches>\n<vinches>10</vinches>\n";
  g += "<xoffset>1.75</xoffset>\n<yoffset>2</yoffset>\n";
  g += "<copies>\n<hcopies>1</hcopies>\n<vcopies>1</vcopies>\n<hcopygap>0.0</hcopygap>\n"
       "<vcopygap>0.0</vcopygap>\n</copies>\n";
  g += "<media>\n<mediawidth>16</mediawidth>\n<mediaheight>20</mediaheight>\n"
       "<mediathickness>0.05</mediathickness>\n</media>\n";
  if (j.testprint)
    g += "<testprint>0</testprint>\n";
  g += "<previewsize>" +
       (j.previewSizeText.empty() ? std::to_string(j.preview.size()) : j.previewSizeText) +
       "</previewsize>\n";
  g += "<extras>\n";
  g += "<ripproductstring>Velbrook Zentro Driver</ripproductstring>\n";
  g += "<ripdriverversion>1.0</ripdriverversion>\n";
  g += "<targetprinter>any</targetprinter>\n";
  g += j.extraEntries;
  g += "</extras>\n";
  g += "</hif-globalheader>";
  return g;
}

inline Bytes JobBytes(const JobSpec& j) {
  const std::string g = GlobalHeaderText(j);
  Bytes out(g.begin(), g.end());
  out.insert(out.end(), j.preview.begin(), j.preview.end());
  for (const LayerSpec& l : j.layers) {
    const Bytes b = LayerBytes(l);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// A small bottom-up 24-bit bitmap with an info header of `infoSize` bytes
// (40 or 124) and no colour table.
inline Bytes Bitmap(int width, int height, std::uint32_t infoSize) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t pixels = 14 + infoSize;
  const std::uint32_t size = pixels + stride * static_cast<std::uint32_t>(height);
  Bytes b(size, 0);
  auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, size);
  le32(10, pixels);
  le32(14, infoSize);
  le32(18, static_cast<std::uint32_t>(width));
  le32(22, static_cast<std::uint32_t>(height));
  b[26] = 1;
  b[28] = 24;
  for (std::uint32_t i = pixels; i < size; ++i)
    b[i] = static_cast<std::uint8_t>(i * 7);
  return b;
}

// A temporary folder removed with the object.
class TempDir {
public:
  TempDir() {
    m_path = boost::filesystem::temp_directory_path() /
             boost::filesystem::unique_path("swathgen-test-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(m_path);
  }
  ~TempDir() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(m_path, ec);
  }
  std::string File(const std::string& name) const { return (m_path / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string p = File(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string Write(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  const boost::filesystem::path& Path() const { return m_path; }

private:
  boost::filesystem::path m_path;
};

} // namespace SwathgenTest
