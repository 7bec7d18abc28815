/*
 * Turns the head configuration into print heads and packs their rows into the swath of one pass.
 * HeadsConfiguration parses the XML into HeadConfig records, and HeadSet builds one
 * HalvernPrinthead from each. AssignToLayer has to run before FillHeads and AssembleSwath, because
 * it sorts the heads into the active and idle lists, whose pointers refer to heads owned by
 * m_heads. FillHeads sets the lines of the active heads but AssembleSwath reads their rows, so the
 * rows must be extracted in between. AssembleSwath then evens out the row counts, writes the rows
 * as groups and compresses them with PackSwath.
 */
#include "head_set.h"
#include "direct_swath.h"

#include <tinyxml2.h>

#include <algorithm>
#include <limits>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "packbits.h"
#include "text_values.h"

namespace Quorvan {

using Brevik::Image::EqualsNoCase;

bool IsKnownInkColor(const std::string& color) {
  static const char* const kColors[] = {"cyan", "magenta", "yellow", "black",
                                        "white", "red", "green", "blue"};
  for (const char* c : kColors)
    if (EqualsNoCase(color, c))
      return true;
  return false;
}

namespace {

// A file that cannot be opened reads as empty text, which Parse accepts as a configuration without
// heads.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction is unsigned: for "ab" and "odd" it would
  // wrap around instead of giving -1.
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

// The file name is joined on without a separator, so the folder must already end in one.
HeadsConfiguration::HeadsConfiguration(const std::string& folder)
    : HeadsConfiguration(folder, ReadWholeFile(folder + kFileName)) {}

HeadsConfiguration::HeadsConfiguration(const std::string& folder, const std::string& text)
    : m_folder(folder) {
  try {
    // A throw from here leaves the constructor, so no object with half of its heads can exist.
    Parse(text);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Failed to parse head configuration - ") + e.what());
  }
}

void HeadsConfiguration::Parse(const std::string& text) {
  m_heads.clear();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return; // no configuration: no heads
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  if (doc.Error())
    throw std::runtime_error(std::string("the file is not XML: ") + doc.ErrorStr());
  const tinyxml2::XMLElement* heads = doc.FirstChildElement("configuration");
  // Each step passes a null on, so one test after the chain covers all three missing elements.
  heads = heads ? heads->FirstChildElement("HeadsConfiguration") : nullptr;
  heads = heads ? heads->FirstChildElement("Heads") : nullptr;
  if (!heads)
    throw std::runtime_error("the element configuration/HeadsConfiguration/Heads is missing");
  std::set<std::string> ids;
  int number = 0;
  for (const tinyxml2::XMLElement* add = heads->FirstChildElement("add"); add;
       add = add->NextSiblingElement("add")) {
    // Counted from 1 and raised before any attribute is read, so that an error can point to a head
    // whose id is itself missing.
    ++number;
    auto attribute = [&](const char* name) -> std::string {
      const char* v = add->Attribute(name);
      if (!v)
        throw std::runtime_error("head " + std::to_string(number) + " has no attribute \"" + name + "\"");
      return v;
    };
    HeadConfig c;
    c.id = attribute("id");
    c.color = attribute("color");
    c.headAddress = Brevik::Image::LenientInt32(attribute("headAddress").c_str());
    c.datumX = Brevik::Image::LenientDouble(attribute("headDatumX").c_str());
    c.datumXReverse = Brevik::Image::LenientDouble(attribute("headDatumXReverse").c_str());
    c.datumY = Brevik::Image::LenientDouble(attribute("headDatumY").c_str());
    c.datumYReverse = c.datumY; // the file has no reverse Y datum
    c.saberAngle = Brevik::Image::LenientDouble(attribute("saberAngle").c_str());
    c.canAddress = Brevik::Image::LenientInt32(attribute("CANAddress").c_str());
    if (!IsKnownInkColor(c.color))
      throw std::runtime_error("head \"" + c.id + "\" has the unknown colour \"" + c.color + "\"");
    // The set compares ids exactly, so two ids that differ only in case both pass.
    if (!ids.insert(c.id).second)
      throw std::runtime_error("two heads have the id \"" + c.id + "\"");
    m_heads.push_back(c);
  }
}

HeadSet::HeadSet(std::unique_ptr<HeadsConfiguration> configuration)
    : m_configuration(std::move(configuration)) {
  if (!m_configuration)
    throw std::invalid_argument("A head set needs a heads configuration.");
  // The heads keep the order of the file. AssignToLayer goes through them in that order, so it
  // also decides the order of the groups in the swath.
  for (const HeadConfig& c : m_configuration->Heads())
    m_heads.push_back(std::make_unique<HalvernPrinthead>(c.headAddress, c.id, c.color, c.datumX,
                                                         c.datumXReverse, c.datumY, c.datumYReverse,
                                                         c.saberAngle, c.canAddress));
}

// Defined here because destroying m_scratch needs the complete DirectScratch type, which the
// header only declares.
HeadSet::~HeadSet() = default;

void HeadSet::SetResolution(double horizontal, double vertical) {
  // Written as !(x > 0) so that NaN is refused too, as every comparison with NaN is false. Both
  // values are checked before any head changes.
  if (!(horizontal > 0) || !(vertical > 0) || !std::isfinite(horizontal) || !std::isfinite(vertical))
    throw std::invalid_argument("The print resolution must be a positive number of dots per inch.");
  for (auto& head : m_heads)
    head->SetResolution(horizontal, vertical);
}

// Rebuilds both lists from nothing for each layer. A head is matched first by its id and then by
// its ink colour, and the name that matched becomes the colour it asks the line provider for.
void HeadSet::AssignToLayer(const Brevik::Image::ColorMap& colors) {
  m_active.clear();
  m_idle.clear();
  for (auto& head : m_heads) {
    std::string name = head->GetId();
    // Heads that share a colour differ only in this suffix: "Spot1odd" and "Spot1even" both become
    // "Spot1" and so print the same layer colour. An id without a suffix is looked up whole.
    if (EndsWithNoCase(name, "odd"))
      name.resize(name.size() - 3);
    else if (EndsWithNoCase(name, "even"))
      name.resize(name.size() - 4);
    if (colors.Find(name) >= 0) {
      m_active.push_back(head.get());
      head->SetAssignedColor(name);
    } else if (colors.Find(head->GetColor()) >= 0) {
      m_active.push_back(head.get());
      head->SetAssignedColor(head->GetColor());
    } else {
      m_idle.push_back(head.get());
    }
  }
  // The old assignment is already gone at this point, so after this exception all heads are idle.
  if (m_active.empty()) {
    std::string names;
    for (const std::string& c : colors.Colors())
      names += c + " ";
    throw std::runtime_error("No print head prints a colour of the layer with the following colormap: " +
                             names);
  }
}

// Gives each active head one line per nozzle, in nozzle order, taken at the nozzle's yDots
// position and cut by the mask. Lines left from an earlier pass are dropped first.
void HeadSet::FillHeads(Brevik::Image::IHeadFillSource& provider) {
  for (HalvernPrinthead* head : m_active) {
    auto& lines = head->Lines();
    lines.clear();
    for (const Brevik::Head::Nozzle& nozzle : head->Nozzles()) {
      Brevik::Image::ColorLine image, mask;
      const bool haveImage = provider.GetImageLine(nozzle.yDots, head->GetAssignedColor(), image);
      const bool haveMask = provider.GetMaskLine(nozzle.yDots, head->GetAssignedColor(), mask);
      if (!haveImage) {
        // A one-byte line stands in for the absent image, so that the line index still equals the
        // nozzle index.
        lines.emplace_back(head->GetAssignedColor(), std::size_t(1));
        continue;
      }
      auto& data = image.Data();
      const auto& m = mask.Data();
      // A mask shorter than the image repeats across it: with 3 mask bytes, image bytes 0, 3 and 6
      // all use mask byte 0. Without a mask line, or with an empty one, the image stays as it is.
      if (haveMask && !data.empty() && !m.empty())
        for (std::size_t j = 0; j < data.size(); ++j)
          data[j] &= m[j % m.size()];
      lines.push_back(std::move(image));
    }
  }
}

// Brings all active heads to the row count of the longest one, which SwathGroups relies on when it
// reads the same index from every head. With 120 and 100 rows, the second head gets 20 zero rows
// at its end. Returns 0 when no head has rows.
std::int32_t HeadSet::EqualizeRows() {
  std::size_t rows = 0;
  for (HalvernPrinthead* head : m_active)
    rows = std::max(rows, head->Rows().Rows().size());
  for (HalvernPrinthead* head : m_active)
    head->Rows().PadRows(static_cast<int>(rows - head->Rows().Rows().size()), head->GetRowLength());
  return static_cast<std::int32_t>(rows);
}

namespace {

bool Blank(const HeadRow& row) {
  const int n = std::max(0, std::min(row.length, HeadRow::kMaxLength));
  // A row of length 0 counts as blank, since all_of is true for an empty range.
  return std::all_of(row.data, row.data + n, [](std::uint8_t b) { return b == 0; });
}

// Adds one group as two rows: a 3-byte header with the length n, low byte first, and the low 8
// bits of the address, then the row bytes. For n = 48 and address 5 the header is 30 00 05 in
// hexadecimal.
void AppendGroup(HeadRowBuffer& collector, std::int32_t n, std::int32_t address, const HeadRow* row) {
  HeadRow header;
  header.length = 3;
  header.data[0] = static_cast<std::uint8_t>(n & 0xFF);
  header.data[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
  header.data[2] = static_cast<std::uint8_t>(address & 0xFF);
  HeadRow body;
  if (row) {
    body = *row;
  } else {
    // An idle head has no row to copy, so the zeroed array of the new body serves as its data.
    body.length = std::max(0, std::min(n, HeadRow::kMaxLength));
  }
  collector.AppendRows({header, body});
}

} // namespace

namespace {

// Walks the groups of a swath in stream order, calling sink(n, address, row)
// for each (row null for an idle head's blank row): the idle heads first,
// then for every row between the blank rows at both ends, every active
// head's row. Returns the top and bottom blank-row counts.
template <typename Sink>
std::pair<std::int32_t, std::int32_t> SwathGroups(const std::vector<HalvernPrinthead*>& active,
                                                  const std::vector<HalvernPrinthead*>& idle, bool reverse,
                                                  std::int32_t rows, Sink&& sink) {
  // Needs a positive row count and at least that many rows in every active head, because the rows
  // are indexed and front() is called without a check.
  if (active.empty())
    throw std::runtime_error("No print head is active for this layer.");
  // The rows are turned round in place, so a second call on the same rows with reverse set would
  // put them back in their first order.
  if (reverse) {
    for (HalvernPrinthead* head : active) {
      auto& list = head->Rows().Rows();
      std::reverse(list.begin(), list.end());
      head->Rows().SetReversed(true);
    }
  }
  // A row is left out only if it is blank in all active heads; one head with a set bit keeps that
  // row for all of them.
  auto allBlank = [&](std::int32_t i) {
    for (HalvernPrinthead* head : active)
      if (!Blank(head->Rows().Rows()[static_cast<std::size_t>(i)]))
        return false;
    return true;
  };
  std::int32_t top = 0;
  while (top < rows && allBlank(top))
    ++top;
  std::int32_t bottom = 0;
  while (bottom < rows && allBlank(rows - 1 - bottom))
    ++bottom;
  // This one length, from the first row of the first active head, goes to the sink for every group
  // of the swath.
  const std::int32_t n = active.front()->Rows().Rows().front().length;
  for (HalvernPrinthead* head : idle)
    sink(n, head->GetHeadAddress(), nullptr);
  for (std::int32_t i = top; i <= rows - bottom - 1; ++i)
    for (HalvernPrinthead* head : active)
      sink(n, head->GetHeadAddress(), &head->Rows().Rows()[static_cast<std::size_t>(i)]);
  // When all rows are blank, top and bottom both equal rows and the loop above sends nothing. Each
  // active head then sends its first row, so the swath still holds a group for it.
  if (top == rows) {
    for (HalvernPrinthead* head : active)
      sink(n, head->GetHeadAddress(), &head->Rows().Rows().front());
    top = rows / 2 - 1;
    bottom = rows / 2;
  }
  // The counts were taken on the turned rows. Swapping gives them in the order before the turn: 2
  // blank rows at the start and 3 at the end are counted as 3 and 2, then returned as 2 and 3.
  if (reverse)
    std::swap(top, bottom);
  return {top, bottom};
}

} // namespace

std::pair<std::int32_t, std::int32_t> HeadSet::BuildSwathRows(HeadRowBuffer& collector, bool reverse,
                                                              std::int32_t rows) {
  return SwathGroups(m_active, m_idle, reverse, rows,
                     [&collector](std::int32_t n, std::int32_t address, const HeadRow* row) {
                       AppendGroup(collector, n, address, row);
                     });
}

// Changes the heads as it goes: short row lists stay padded, and a reverse pass leaves the rows
// turned round. The heads need fresh rows before the next pass.
SwathData HeadSet::AssembleSwath(bool reverse) {
  if (m_active.empty())
    throw std::runtime_error("No print head is active for this layer.");
  SwathData swath;
  swath.rows = EqualizeRows();
  // The groups go straight into the swath data: the same bytes as
  // BuildSwathRows followed by HeadRowBuffer::Flatten, without the copies.
  std::vector<std::uint8_t> data;
  if (swath.rows > 0) {
    // An upper bound that spares the vector from growing: 3 header bytes and at most 48 row bytes
    // per group. With 2 idle heads, 4 active heads and 100 rows it is 51 * (2 + 400) = 20502
    // bytes.
    const std::size_t perRow = 3 + static_cast<std::size_t>(HeadRow::kMaxLength);
    data.reserve(perRow * (m_idle.size() + m_active.size() * static_cast<std::size_t>(swath.rows)));
    const auto counts = SwathGroups(m_active, m_idle, reverse, swath.rows,
                                    [&data](std::int32_t n, std::int32_t address, const HeadRow* row) {
                                      data.push_back(static_cast<std::uint8_t>(n & 0xFF));
                                      data.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
                                      data.push_back(static_cast<std::uint8_t>(address & 0xFF));
                                      if (row) {
                                        const int length = std::max(0, std::min(row->length, HeadRow::kMaxLength));
                                        data.insert(data.end(), row->data, row->data + length);
                                      } else {
                                        const int length = std::max(0, std::min(n, HeadRow::kMaxLength));
                                        data.insert(data.end(), static_cast<std::size_t>(length), 0);
                                      }
                                    });
    swath.topBlank = counts.first;
    swath.bottomBlank = counts.second;
  }
  // The size has to fit the 32-bit rawLength, so it is checked before the cast.
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("The head rows do not fit one swath.");
  swath.rawLength = static_cast<std::int32_t>(data.size());
  PackSwath(data, swath.body);
  return swath;
}

// Empties the rows of the heads that are active now. Heads that a later AssignToLayer has made
// idle keep theirs, so call this before the next assignment.
void HeadSet::ClearHeadRows() {
  for (HalvernPrinthead* head : m_active) {
    for (HeadRow& row : head->Rows().Rows())
      row.length = 0;
    head->Rows().Rows().clear();
  }
}

std::int32_t PackSwath(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& out) {
  const std::size_t length = data.size();
  // Room for the worst case of literal runs only, where PackBits adds one byte per 128 or part of
  // it. For 300 bytes that is 303 plus the 12-byte header, which equals 300 + 2 + 13 = 315.
  out.assign(length + length / 128 + 13, 0);
  for (int i = 4; i < 8; ++i)
    out[i] = 0xEE;
  const std::int64_t c = Brevik::Image::PackBitsEncode(out, data.data(), static_cast<std::int64_t>(length));
  // Written after encoding because the compressed length is known only now. A length of 300 is
  // stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i)
    out[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(c) >> (8 * i));
  // Cuts off the unused part of the worst-case room, leaving the header and the compressed bytes:
  // 312 bytes for a compressed length of 300.
  out.resize(static_cast<std::size_t>(c) + 12);
  return static_cast<std::int32_t>(out.size());
}

} // namespace Quorvan
