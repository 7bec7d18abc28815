/*
 * Holds a sliding window of image lines that passes read by position. SetSource attaches a source,
 * Fill loads the window, and DropLines moves it on and tops it up, reusing the buffers of dropped
 * lines. Loading can also run on a worker thread, but the window has no lock, so WaitPrefetch must
 * return before anything else touches the cache. ImageCacheGroup applies the same steps to several
 * caches, and HeadFillProvider passes lines on to the print heads.
 */
#include "image_cache.h"

namespace Brevik {
namespace Image {

ImageCache::ImageCache(std::int32_t capacity) : m_capacity(capacity) {}

ImageCache::~ImageCache() {
  // Destroying a thread that was not joined ends the program, and the worker still uses this
  // object.
  WaitPrefetch();
}

void ImageCache::AppendLine(const ImageLine& line) { m_lines.push_back(line); }

void ImageCache::AppendLines(const std::vector<ImageLine>& lines) {
  m_lines.insert(m_lines.end(), lines.begin(), lines.end());
}

void ImageCache::Clear() {
  m_lines.clear();
  // Spare lines were shaped by the current source's colours, so they must not outlive a change of
  // source.
  m_spare.clear();
}

void ImageCache::ReleaseSource() { m_source.reset(); }

void ImageCache::DropLines(std::int32_t n) {
  if (n <= 0 || !m_source)
    return;
  const std::size_t drop = std::min<std::size_t>(static_cast<std::size_t>(n), m_lines.size());
  m_spare.reserve(static_cast<std::size_t>(std::max(m_capacity, 0)));
  // Dropped lines are kept for their buffers. With a full window of 5000 lines and n = 1200, 3800
  // stay, the old position 1200 becomes 0, and up to 1200 new lines are read into the spares.
  for (std::size_t i = 0; i < drop && m_spare.size() < static_cast<std::size_t>(std::max(m_capacity, 0)); ++i)
    m_spare.push_back(std::move(m_lines[i]));
  m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(drop));
  Fill(0);
}

bool ImageCache::SetSource(std::shared_ptr<ImageLineSource> source) {
  Enable();
  Clear();
  m_source = std::move(source);
  // A null source gives false, but the previous source and its lines are gone by then.
  return m_source && m_source->Open();
}

void ImageCache::GetLines(std::int32_t count, std::vector<ImageLine>& out) {
  if (count > m_capacity) {
    m_capacity = count;
    Fill(0);
  }
  out.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = i < m_lines.size() ? m_lines[i].Clone() : ImageLine();
}

bool ImageCache::GetCachedLine(std::int64_t position, const std::string& color, ColorLine& out) const {
  // The sign is tested before the unsigned cast, so a negative position takes the zero-line path
  // instead of becoming a huge index.
  if (position >= 0 && static_cast<std::uint64_t>(position) < m_lines.size()) {
    out = m_lines[static_cast<std::size_t>(position)].GetLine(color);
  } else {
    const std::int32_t bytes = m_source ? m_source->GetBytesPerLine() : 0;
    out = ColorLine(color, static_cast<std::size_t>(bytes > 0 ? bytes : 0));
  }
  return true;
}

ImageCache::LineView ImageCache::ViewCachedLine(std::int64_t position, const std::string& color,
                                                std::size_t hint) const {
  LineView view;
  if (position >= 0 && static_cast<std::uint64_t>(position) < m_lines.size()) {
    const ImageLine& line = m_lines[static_cast<std::size_t>(position)];
    if (const ColorLine* found = line.FindLine(color, hint)) {
      view.data = found->Data().data();
      view.size = found->Data().size();
    } else {
      // A colour missing from a held line keeps null data but reports the line's length, so the
      // caller knows how many zero bytes it stands for.
      view.size = static_cast<std::size_t>(line.Length() > 0 ? line.Length() : 0);
    }
  } else {
    const std::int32_t bytes = m_source ? m_source->GetBytesPerLine() : 0;
    view.size = static_cast<std::size_t>(bytes > 0 ? bytes : 0);
  }
  return view;
}

void ImageCache::StartPrefetch(std::int32_t count) {
  // A finished worker also stays joinable until WaitPrefetch, so a new prefetch starts only after
  // that call.
  if (m_worker.joinable())
    return;
  m_worker = std::thread([this, count] { FillLines(count); });
}

void ImageCache::WaitPrefetch() {
  if (m_worker.joinable())
    m_worker.join();
}

void ImageCache::FillLines(std::int32_t count) {
  // A full window returns here, before any blank line is added.
  if (!m_enabled || !m_source || m_lines.size() >= static_cast<std::size_t>(std::max(m_capacity, 0)))
    return;
  const ColorMap colors = m_source->GetColorMap();
  // Blank lines use up capacity: with a capacity of 5000 and a count of 200 on an empty window,
  // the first source line lands at position 200 and at most 4800 are read.
  for (std::int32_t i = 0; i < count; ++i)
    m_lines.push_back(ImageLine::Blank(colors));
  while (m_lines.size() < static_cast<std::size_t>(m_capacity)) {
    ImageLine line;
    if (m_spare.empty()) {
      line = ImageLine(colors);
    } else {
      line = std::move(m_spare.back());
      m_spare.pop_back();
    }
    // At the end of the source the window stays shorter than its capacity, and reads past it give
    // zero lines.
    if (!m_source->ReadNextLine(line))
      break;
    m_lines.push_back(std::move(line));
  }
}

ImageCacheGroup::~ImageCacheGroup() = default;

// The new caches are empty until Fill is called.
void ImageCacheGroup::Build(std::shared_ptr<ImageLineSource> source, const std::vector<Range>& ranges) {
  Reset();
  for (const Range& r : ranges) {
    auto cache = std::make_unique<ImageCache>(kCapacity);
    cache->SetSource(std::make_shared<LineConstrainedImageLineSource>(source, r.first, r.second));
    m_caches.push_back(std::move(cache));
  }
}

void ImageCacheGroup::Fill(std::int32_t count) {
  for (auto& cache : m_caches) {
    // Clear does not touch the source, so reading goes on from wherever the source stands.
    cache->Clear();
    cache->Fill(count);
  }
}

void ImageCacheGroup::DropLines(std::int32_t n) {
  for (auto& cache : m_caches)
    cache->DropLines(n);
}

void ImageCacheGroup::Reset() {
  for (auto& cache : m_caches) {
    cache->Clear();
    cache->Enable();
  }
  m_caches.clear();
}

bool HeadFillProvider::GetImageLine(std::int64_t position, const std::string& color, ColorLine& out) {
  // False only when there is no image cache, since GetCachedLine returns true for any position.
  return m_image ? m_image->GetCachedLine(position, color, out) : false;
}

bool HeadFillProvider::GetMaskLine(std::int64_t position, const std::string& color, ColorLine& out) {
  // The cache takes precedence over the direct source. Outside its window it gives a zero line,
  // which blanks the image if it has any bytes, whereas a false result leaves the image unmasked.
  if (m_mask)
    return m_mask->GetCachedLine(position, color, out);
  if (m_maskSource) {
    ImageLine line(m_maskSource->GetColorMap());
    if (m_maskSource->ReadLine(static_cast<std::int32_t>(position), line)) {
      out = line.GetLine(color);
      return true;
    }
  }
  return false;
}

} // namespace Image
} // namespace Brevik
