#pragma once
// The carriage's print heads from "HeadsConfiguration.xml", their
// assignment to a layer's colours, and the assembly of one pass's swath.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "color_map.h"
#include "head_row_buffer.h"
#include "image_cache.h"
#include "printhead.h"

namespace Quorvan {

struct HeadConfig {
  std::string id;
  std::string color;
  std::int32_t headAddress = 0;
  double datumX = 0;
  double datumY = 0;
  double datumXReverse = 0;
  double datumYReverse = 0;
  double saberAngle = 0;
  std::int32_t canAddress = 0;
};

// The ink colours a head may carry: those the program's layers name.
bool IsKnownInkColor(const std::string& color);

class HeadsConfiguration {
public:
  static constexpr const char* kFileName = "HeadsConfiguration.xml";

  // Reads folder + "HeadsConfiguration.xml" (a missing file gives no heads).
  // Throws std::runtime_error "Failed to parse head configuration - " + the
  // reason for a file that is not XML, lacks the path configuration /
  // HeadsConfiguration / Heads, has a head without one of its attributes, a
  // colour that is no ink colour, or two heads with one id.
  explicit HeadsConfiguration(const std::string& folder);
  HeadsConfiguration(const std::string& folder, const std::string& text);

  const std::string& Folder() const { return m_folder; }
  const std::vector<HeadConfig>& Heads() const { return m_heads; }

private:
  void Parse(const std::string& text);

  std::string m_folder;
  std::vector<HeadConfig> m_heads;
};

// What AssembleSwath gives for one pass: the swath record's header values
// and its body.
struct SwathData {
  std::int32_t rows = 0;
  std::int32_t topBlank = 0;
  std::int32_t bottomBlank = 0;
  std::int32_t rawLength = 0;
  std::vector<std::uint8_t> body;
};

class HeadSet {
public:
  explicit HeadSet(std::unique_ptr<HeadsConfiguration> configuration);
  ~HeadSet();

  // Throws std::invalid_argument for a resolution that is not a positive
  // number.
  void SetResolution(double horizontal, double vertical);
  // Picks the heads that print `colors`. Throws std::runtime_error naming
  // the layer's colours when no head prints any of them.
  void AssignToLayer(const Brevik::Image::ColorMap& colors);
  void FillHeads(Brevik::Image::IHeadFillSource& provider);
  SwathData AssembleSwath(bool reverse);
  // One pass straight from the caches: the bytes of FillHeads with a
  // provider of `image` and `mask`, ExtractSwath of every active head and
  // AssembleSwath, without copying a line. The heads' lines and rows are
  // not touched. `body` receives the swath body (PackSwath's layout) in its
  // first `bodyLength` bytes; it is kept from pass to pass and only grows.
  // Only for heads of 2 bits a nozzle with rows of 48 bytes
  // (CanGenerateDirectly).
  bool CanGenerateDirectly() const;
  void GenerateSwath(const Brevik::Image::ImageCache& image, const Brevik::Image::ImageCache* mask, bool reverse,
                     SwathData& out, std::vector<std::uint8_t>& body, std::size_t& bodyLength);
  std::int32_t EqualizeRows();
  // Appends the swath's row groups to `collector`; returns top and bottom
  // blank-row counts.
  std::pair<std::int32_t, std::int32_t> BuildSwathRows(HeadRowBuffer& collector, bool reverse,
                                                       std::int32_t rows);
  void ClearHeadRows();

  std::size_t HeadCount() const { return m_heads.size(); }
  const std::vector<std::unique_ptr<HalvernPrinthead>>& Heads() const { return m_heads; }
  const std::vector<HalvernPrinthead*>& ActiveHeads() const { return m_active; }
  const std::vector<HalvernPrinthead*>& IdleHeads() const { return m_idle; }
  const HeadsConfiguration& Configuration() const { return *m_configuration; }

private:
  // Scratch of GenerateSwath, kept across passes.
  struct DirectScratch;
  std::unique_ptr<DirectScratch> m_scratch;
  std::vector<std::unique_ptr<HalvernPrinthead>> m_heads;
  std::unique_ptr<HeadsConfiguration> m_configuration;
  std::vector<HalvernPrinthead*> m_active;
  std::vector<HalvernPrinthead*> m_idle;
};

// The swath body: 00 00 00 00, EE EE EE EE, the compressed length C
// (32-bit little-endian), then C bytes of PackBits. Returns the body length.
std::int32_t PackSwath(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out);

} // namespace Quorvan
