#pragma once
// Print heads: nozzle geometry and the extraction of a pass's nozzle rows
// from the image lines under the nozzles (a transposition: an image line
// holds one nozzle's pixels along the carriage travel; a row holds every
// nozzle's value at one horizontal position).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "head_row_buffer.h"
#include "image_line.h"

namespace Brevik {
namespace Head {

struct Nozzle {
  double x = 0, y = 0;
  double xReverse = 0, yReverse = 0;
  std::int32_t xDots = 0, yDots = 0;
  std::int32_t xReverseDots = 0, yReverseDots = 0;
  std::int32_t index = 0;
  std::int32_t number = 0;
};

// Spreads the four 2-bit pixels of a byte (first pixel in the top bits) into
// the four bytes of a word: pixel p in the low bits of byte p. Four nozzles'
// bytes a, b, c, d give the bytes of four nozzle rows (one per pixel) as
// table[a] << 6 | table[b] << 4 | table[c] << 2 | table[d].
const std::uint32_t* TwoBitSpreadTable();

class BasePrinthead {
public:
  BasePrinthead(std::int32_t headAddress, const std::string& id, const std::string& color, double datumX,
                double datumXReverse, double datumY, double datumYReverse, double saberAngle);
  virtual ~BasePrinthead();

  void SetDatums(double x, double xReverse, double y, double yReverse);
  void UpdateGeometry();
  void SetResolution(double horizontal, double vertical, std::int32_t bitsPerPixel);
  virtual void SetResolution(double horizontal, double vertical);
  void ResetLines(std::size_t length);
  // Turns the nozzle lines into rows: each line is shifted right by its
  // nozzle's x dots (reverse datums for a reverse pass), then every group of
  // 8 pixels, from group `start` on, every `skip`th group, becomes 8 rows.
  void ExtractSwath(bool reverse, std::int32_t skip, std::int32_t start);
  void ExtractSwath(std::int32_t skip, std::int32_t start) { ExtractSwath(false, skip, start); }
  void ExtractSwath(bool reverse) { ExtractSwath(reverse, 1, 1); }
  void ExtractSwath() { ExtractSwath(false); }
  virtual std::vector<std::uint8_t> GetHeader() const;
  void ClearLines();
  void CreateNozzles();
  void NumberNozzles();
  void ComputeNozzlePositions();
  // Nozzle positions in dots, rounded half away from zero. Throws
  // std::runtime_error for a position that is not finite or does not fit.
  void ComputeNozzleDots();
  std::size_t PrepareLines();
  void ExtractColumns(std::size_t longest, std::int32_t skip, std::int32_t start);
  void ShiftLinesForward();
  void UnshiftLinesForward();
  void ShiftLinesReverse();
  void UnshiftLinesReverse();
  void UpdateRowLength();
  void TransposeColumns(const std::vector<std::uint8_t>& column);

  const std::string& GetId() const { return m_id; }
  const std::string& GetColor() const { return m_color; }
  double GetHorizontalResolution() const { return m_hres; }
  double GetVerticalResolution() const { return m_vres; }
  std::int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  std::int32_t GetRowLength() const { return m_rowLength; }
  std::int32_t GetNozzleCount() const { return m_nozzleCount; }
  std::int32_t GetHeadAddress() const { return m_headAddress; }
  double GetNozzlePitch() const { return m_pitch; }
  const std::vector<Nozzle>& Nozzles() const { return m_nozzles; }
  std::vector<Image::ColorLine>& Lines() { return m_lines; }
  HeadRowBuffer& Rows() { return m_rows; }

protected:
  void TransposeColumns1(const std::vector<std::uint8_t>& column);
  void TransposeColumns2(const std::vector<std::uint8_t>& column);
  void TransposeColumns4(const std::vector<std::uint8_t>& column);
  virtual void BuildHeader() = 0;
  std::size_t Equalize();
  void Shift(bool reverse, bool insert);

  double m_datumX, m_datumXReverse, m_datumY, m_datumYReverse;
  std::string m_id;
  std::string m_color;
  double m_hres = 600.0;
  double m_vres = 600.0;
  double m_pitch = 0;
  double m_saberAngle;
  std::int32_t m_bitsPerPixel = 2;
  std::int32_t m_rowLength = 0;
  std::int32_t m_pixelsPerByte = 4;
  std::int32_t m_nozzleCount = 0;
  std::int32_t m_headAddress;
  bool m_positionsStale = true;
  std::vector<Nozzle> m_nozzles;
  std::vector<Image::ColorLine> m_lines;
  HeadRowBuffer m_rows;
  // Bytes describing the head (BuildHeader); not part of the swath data.
  std::vector<std::uint8_t> m_header;
};

} // namespace Head
} // namespace Brevik

namespace Quorvan {

// The printer maker's head: 192 nozzles 1/150 inch apart, 2 bits a nozzle.
class HalvernPrinthead : public Brevik::Head::BasePrinthead {
public:
  static constexpr std::int32_t kNozzles = 192;

  HalvernPrinthead(std::int32_t headAddress, const std::string& id, const std::string& color,
                   double datumX, double datumXReverse, double datumY, double datumYReverse,
                   double saberAngle, std::int32_t canAddress = 0);
  ~HalvernPrinthead() override;

  using BasePrinthead::SetResolution;
  void SetResolution(double horizontal, double vertical) override;
  std::vector<std::uint8_t> GetHeader() const override;

  const std::string& GetAssignedColor() const { return m_assignedColor; }
  void SetAssignedColor(const std::string& color) { m_assignedColor = color; }
  std::int32_t GetCanAddress() const { return m_canAddress; }

protected:
  void BuildHeader() override;

private:
  std::string m_assignedColor;
  std::int32_t m_canAddress;
};

} // namespace Quorvan
