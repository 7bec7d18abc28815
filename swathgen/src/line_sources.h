#pragma once
// Line sources: objects that deliver a layer one image line at a time. They
// stack: a head-image file source, a source that widens another's pixels to
// two bits through a value table (one-bit pass masks), and a source that
// repeats a range of another's lines (the vertical pieces of a pass mask).

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "head_image_file3.h"
#include "image_line.h"

namespace Brevik {
namespace Image {

class ImageLineScalingException : public std::exception {
public:
  explicit ImageLineScalingException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

private:
  std::string m_message;
};

class ImageLineSource {
public:
  virtual ~ImageLineSource();

  virtual bool Open() = 0;
  // Reads the current line and advances; false when there is no such line.
  virtual bool ReadNextLine(ImageLine& line) = 0;
  // Reads line `index` (the 64-bit form reads the index cut to 32 bits).
  virtual bool ReadLine(std::int64_t index, ImageLine& line);
  virtual bool ReadLine(std::int32_t index, ImageLine& line) = 0;
  virtual void SetCurrentLine(std::int64_t index) { m_currentLine = index; }
  virtual std::int64_t SetCurrentLine(std::int32_t index);
  virtual ColorMap GetColorMap() const { return m_colors; }
  virtual void CopyProperties(const ImageLineSource& other);
  virtual std::int64_t GetWidth() const { return m_width; }
  virtual std::int64_t GetHeight() const { return m_height; }
  virtual std::string GetFileName() const { return m_fileName; }
  virtual std::string GetOpenedName() const { return m_openedName; }
  virtual const PreviewImage* GetPreview() const { return m_preview; }
  virtual bool GetWrap() const { return m_wrap; }
  virtual std::int64_t GetDataEnd() const { return m_dataEnd; }
  virtual double GetHorizontalResolution() const { return m_hres; }
  virtual double GetVerticalResolution() const { return m_vres; }
  virtual std::string GetHeaderText() const { return ""; }

  std::int32_t GetBytesPerLine() const { return m_bytesPerLine; }
  std::int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }
  std::int64_t GetCurrentLine() const { return m_currentLine; }
  void SetWrap(bool wrap) { m_wrap = wrap; }

protected:
  ColorMap m_colors;
  std::int64_t m_width = 0;
  std::int64_t m_height = 0;
  std::int32_t m_bytesPerLine = 0;
  std::string m_fileName;
  std::string m_openedName;
  const PreviewImage* m_preview = nullptr;
  bool m_wrap = false;
  bool m_opened = false;
  std::int64_t m_dataEnd = 0;
  double m_hres = 0;
  double m_vres = 0;
  std::int64_t m_currentLine = 0;
  std::int32_t m_bitsPerPixel = 0;
};

// Reads a head-image file: one it opens itself by name (reading past the
// last line starts again at line 0), or a file object lent by the caller (a
// layer of a job file; reading stops at the last line).
class HeadImageLineSource : public ImageLineSource {
public:
  explicit HeadImageLineSource(const std::string& fileName);
  // Throws std::invalid_argument "Null file name." for a null object.
  explicit HeadImageLineSource(HeadImageFile3* lent);
  ~HeadImageLineSource() override;

  using ImageLineSource::ReadLine;
  bool Open() override;
  bool ReadNextLine(ImageLine& line) override;
  bool ReadLine(std::int32_t index, ImageLine& line) override;
  std::string GetHeaderText() const override;

private:
  std::unique_ptr<HeadImageFile3> m_owned;
  HeadImageFile3* m_file = nullptr;
  // The planes of the line being read, filled by one read where the file
  // keeps them together.
  std::vector<std::uint8_t*> m_planes;
};

// Delivers an inner source's lines with every pixel replaced through a value
// table and widened to 2 bits per pixel.
class UpscaleImageLineSource : public ImageLineSource {
public:
  UpscaleImageLineSource(std::shared_ptr<ImageLineSource> inner, std::vector<std::uint8_t> values);
  ~UpscaleImageLineSource() override;

  using ImageLineSource::ReadLine;
  // Throws ImageLineScalingException "Source is null." without inner source;
  // false when the inner source fails or its pixels are wider than 2 bits.
  bool Open() override;
  bool ReadNextLine(ImageLine& line) override;
  bool ReadLine(std::int32_t index, ImageLine& line) override;
  std::int64_t SetCurrentLine(std::int32_t index) override;
  using ImageLineSource::SetCurrentLine;

private:
  void Convert(const ImageLine& in, ImageLine& out) const;

  std::int32_t m_innerBits = 0;
  std::int32_t m_innerRaised = 0;
  std::int32_t m_outputRaised = 0;
  std::int32_t m_factor = 0;
  std::vector<std::vector<std::uint8_t>> m_table;
  std::vector<std::uint8_t> m_values;
  std::shared_ptr<ImageLineSource> m_inner;
};

// Delivers lines first..last of an inner source, over and over. Several views
// may share one inner source.
class LineConstrainedImageLineSource : public ImageLineSource {
public:
  // Throws std::invalid_argument when last < first or without inner source.
  LineConstrainedImageLineSource(std::shared_ptr<ImageLineSource> inner, std::int64_t first,
                                 std::int64_t last);
  ~LineConstrainedImageLineSource() override;

  using ImageLineSource::ReadLine;
  bool Open() override;
  bool ReadNextLine(ImageLine& line) override;
  bool ReadLine(std::int32_t index, ImageLine& line) override;

private:
  void WrapIntoRange();

  std::shared_ptr<ImageLineSource> m_inner;
  std::int64_t m_first;
  std::int64_t m_last;
  std::int64_t m_period;
};

} // namespace Image
} // namespace Brevik
