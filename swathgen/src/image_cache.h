#pragma once
// A window of consecutive image lines of one line source: filled from the
// top of the layer, read by position, shortened from the front after every
// pass and topped up from the source. A cache group keeps one cache per
// vertical piece of a pass mask; a head fill provider hands the print heads
// the image line and the mask line of a nozzle.

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "line_sources.h"

namespace Brevik {
namespace Image {

class ImageCache {
public:
  explicit ImageCache(std::int32_t capacity);
  virtual ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  virtual void AppendLine(const ImageLine& line);
  virtual void AppendLines(const std::vector<ImageLine>& lines);
  virtual void Clear();
  virtual void ReleaseSource();
  // Removes the first n lines (all when fewer are held) and refills; only
  // for n > 0 with a source.
  virtual void DropLines(std::int32_t n);
  // Takes the source, clears the window and opens the source.
  virtual bool SetSource(std::shared_ptr<ImageLineSource> source);
  virtual void Enable() { m_enabled = true; }
  // Copies of the first `count` lines (the capacity grows to count first);
  // lines the source could not deliver stay default image lines.
  virtual void GetLines(std::int32_t count, std::vector<ImageLine>& out);
  // The line of `color` at window position `position`, or a zero line of the
  // source's bytes per line past the held lines. Always true.
  virtual bool GetCachedLine(std::int64_t position, const std::string& color, ColorLine& out) const;
  // What GetCachedLine would copy, without the copy: the bytes (null for a
  // line of zero bytes) and their count. Valid until the window changes.
  // `hint` as for ImageLine::FindLine.
  struct LineView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };
  LineView ViewCachedLine(std::int64_t position, const std::string& color, std::size_t hint = 0) const;
  virtual void Fill(std::int32_t count) { FillLines(count); }
  virtual void StartPrefetch(std::int32_t count);
  virtual void WaitPrefetch();
  // Appends `count` blank lines, then reads lines up to the capacity.
  virtual void FillLines(std::int32_t count);

  std::size_t Size() const { return m_lines.size(); }
  const ImageLine& Line(std::size_t i) const { return m_lines.at(i); }
  std::int32_t Capacity() const { return m_capacity; }
  ImageLineSource* Source() const { return m_source.get(); }

private:
  std::thread m_worker;
  std::shared_ptr<ImageLineSource> m_source;
  std::int32_t m_capacity;
  bool m_enabled = true;
  std::deque<ImageLine> m_lines;
  // Lines dropped from the front, read into again by FillLines.
  std::vector<ImageLine> m_spare;
};

class ImageCacheGroup {
public:
  static constexpr std::int32_t kCapacity = 5000;
  using Range = std::pair<std::int64_t, std::int64_t>;

  ImageCacheGroup() = default;
  ~ImageCacheGroup();

  // One cache per range, each reading a repeating view of `source`.
  void Build(std::shared_ptr<ImageLineSource> source, const std::vector<Range>& ranges);
  void Fill(std::int32_t count);
  void Reset();
  void DropLines(std::int32_t n);

  std::size_t Size() const { return m_caches.size(); }
  ImageCache* Cache(std::size_t i) const { return m_caches.at(i).get(); }

private:
  std::vector<std::unique_ptr<ImageCache>> m_caches;
};

class IHeadFillSource {
public:
  virtual ~IHeadFillSource() = default;
  virtual bool GetImageLine(std::int64_t position, const std::string& color, ColorLine& out) = 0;
  virtual bool GetMaskLine(std::int64_t position, const std::string& color, ColorLine& out) = 0;
  virtual std::int32_t GetTag() const = 0;
};

// The image line and the mask line of a nozzle; nothing is owned.
class HeadFillProvider : public IHeadFillSource {
public:
  HeadFillProvider(const ImageCache* image, const ImageCache* mask, ImageLineSource* maskSource)
      : m_image(image), m_mask(mask), m_maskSource(maskSource) {}

  bool GetImageLine(std::int64_t position, const std::string& color, ColorLine& out) override;
  bool GetMaskLine(std::int64_t position, const std::string& color, ColorLine& out) override;
  std::int32_t GetTag() const override { return m_tag; }

private:
  const ImageCache* m_image;
  const ImageCache* m_mask;
  ImageLineSource* m_maskSource;
  std::int32_t m_tag = 0;
};

} // namespace Image
} // namespace Brevik
