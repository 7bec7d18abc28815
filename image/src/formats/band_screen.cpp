// Band-by-band screening of contone parts for the file writers.

#include "band_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Velbrook {
namespace Image {
namespace detail {

// The choice points into the list, so the list must outlive it. With 4 arrays and 6 channels, k =
// ceil(4 / 2) = 2: channel 4 reuses array 0 shifted by half its width and height, and channel 5
// reuses array 1 likewise.
ArrayChoice ChooseArray(const ThresholdList& list, std::size_t index, std::size_t channels)
{
    if (list.empty())
        throw ImageError(ImageError::kConversion, "Threshold list holds no arrays");
    ArrayChoice choice;
    const std::size_t n = list.size();
    choice.array = &list[index % n];
    // The test channels > n also protects the unsigned subtraction below, which would otherwise
    // give zero or wrap around.
    if (index >= n && channels > n) {
        const auto k = static_cast<std::size_t>(std::ceil(double(n) / double(channels - n)));
        choice.offsetX = choice.array->width() / std::max<std::size_t>(k, 1);
        choice.offsetY = choice.array->height() / std::max<std::size_t>(k, 1);
    }
    return choice;
}

// Keeps plain pointers to the parts and arrays, so the caller must hold them until the last Screen
// call. The first source is tested before its size is read, because that size is the measure for
// the other sources and the alpha part.
BandScreener::BandScreener(std::vector<Source> sources, std::vector<Channel> channels, const Part* alpha,
                           int scale, int bits)
    : m_sources(std::move(sources)), m_channels(std::move(channels)), m_alpha(alpha),
      m_scale(scale <= 0 ? 1 : scale), m_bits(bits)
{
    if (m_scale != 1 && m_scale != 2 && m_scale != 4 && m_scale != 8)
        throw ImageError(ImageError::kConversion, "Unsupported screening scale");
    if (m_bits != 1 && m_bits != 2)
        throw ImageError(ImageError::kConversion, "Unsupported halftone depth");
    if (m_sources.empty() || !m_sources[0].part)
        throw ImageError(ImageError::kConversion, "Nothing to screen");
    m_width = static_cast<std::size_t>(m_sources[0].part->GetWidth());
    m_height = static_cast<std::size_t>(m_sources[0].part->GetHeight());
    for (const Source& s : m_sources) {
        if (!s.part || std::size_t(s.part->GetWidth()) != m_width || std::size_t(s.part->GetHeight()) != m_height)
            throw ImageError(ImageError::kConversion, "Layer parts differ in size");
    }
    if (m_alpha && (std::size_t(m_alpha->GetWidth()) != m_width || std::size_t(m_alpha->GetHeight()) != m_height))
        throw ImageError(ImageError::kConversion, "Alpha part differs in size");
    for (const Channel& c : m_channels) {
        // The source index is tested before it is used to look up the part; Screen later indexes
        // m_sources and m_scratch by it without another test.
        if (c.source < 0 || std::size_t(c.source) >= m_sources.size() || !c.array.array ||
            c.channel < 0 || c.channel >= ChannelCount(m_sources[c.source].part->GetPixels()))
            throw ImageError(ImageError::kConversion, "Channel missing from its part");
    }
    m_outWidth = m_width * m_scale;
    m_outHeight = m_height * m_scale;
    m_rowBytes = HalftoneRowBytes(m_outWidth, m_bits);
    m_scratch.resize(m_sources.size());
}

bool BandScreener::Screen(std::size_t y, std::size_t rows, const std::vector<std::uint8_t*>& bitmaps,
                          std::vector<DotCounts>& counts, const ScreenProgress& progress)
{
    const std::size_t s = std::size_t(m_scale);
    // A band start divisible by 8 falls on a source row at each accepted scale. At scale 4 with y
    // = 64 and rows = 64, first is 16 and last is (128 + 3) / 4 = 32, so 16 source rows feed the
    // band.
    const std::size_t first = y / s;
    const std::size_t last = std::min(m_height, (y + rows + s - 1) / s);
    const std::size_t srcRows = last > first ? last - first : 0;
    const std::uint8_t* alphaRow = nullptr;
    std::size_t alphaStride = 0, alphaPixel = 1;
    if (m_alpha) {
        alphaPixel = BytesPerPixel(m_alpha->GetPixels());
        alphaStride = RowBytes(m_alpha->GetPixels());
        alphaRow = PixelData(m_alpha->GetPixels());
        if (alphaRow)
            alphaRow += first * alphaStride;
    }

    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const Source& src = m_sources[i];
        const PixelImage& pixels = src.part->GetPixels();
        const std::size_t stride = RowBytes(pixels);
        std::vector<std::uint8_t>& scratch = m_scratch[i];
        scratch.resize(stride * std::max<std::size_t>(srcRows, 1));
        const unsigned char* data = PixelData(pixels);
        if (data && srcRows)
            std::memcpy(scratch.data(), data + first * stride, stride * srcRows);
        const PixelType type = src.part->GetPixelType();
        for (const std::shared_ptr<const TransferTable>& table : src.tables) {
            if (!table || !srcRows)
                continue;
            if (type == kCmyk32) {
                // This call takes a pixel count and no stride, so it relies on rows that follow
                // each other without padding.
                ApplyTransferTable32(*table, reinterpret_cast<std::uint32_t*>(scratch.data()), m_width * srcRows);
            } else {
                TransferPixels tp;
                tp.data = scratch.data();
                tp.rowBytes = static_cast<std::ptrdiff_t>(stride);
                tp.channels = ChannelCount(pixels);
                tp.width = m_width;
                tp.height = srcRows;
                ApplyTransferTable(*table, tp, src.whiteRule);
            }
        }
        // The alpha is applied after the transfer tables, so it scales linearised values. The
        // division truncates: value 200 under alpha 128 gives 25600 / 255 = 100, while alpha 255
        // leaves 200 as it is.
        if (alphaRow && type != kCmyk32) {
            const int channels = ChannelCount(pixels);
            for (std::size_t r = 0; r < srcRows; ++r) {
                std::uint8_t* p = scratch.data() + r * stride;
                const std::uint8_t* a = alphaRow + r * alphaStride;
                for (std::size_t x = 0; x < m_width; ++x, a += alphaPixel)
                    for (int c = 0; c < channels; ++c, ++p)
                        *p = static_cast<std::uint8_t>(unsigned(*p) * unsigned(*a) / 255u);
            }
        }
    }

    bool going = true;
    for (std::size_t c = 0; c < m_channels.size(); ++c) {
        const Channel& ch = m_channels[c];
        const Source& src = m_sources[ch.source];
        // The description comes from the part, but data and height are redirected to the scratch
        // band, whose row 0 is source row first.
        PlaneSource ps = SourceOf(src.part->GetPixels());
        ps.data = m_scratch[ch.source].data();
        ps.height = srcRows;
        PlaneBitmap out;
        out.data = bitmaps[c];
        out.rowBytes = static_cast<std::ptrdiff_t>(m_rowBytes);
        out.rows = rows;
        // WriteLayer hands in the same bitmaps for each band, so old dots must be cleared. It also
        // leaves a band without source rows blank.
        std::memset(out.data, 0, rows * m_rowBytes);
        if (!srcRows)
            continue;
        // Adding y to the vertical offset continues the threshold pattern from the band above;
        // without it the pattern would restart at each band. A stop is remembered while the loop
        // goes on to the other channels.
        if (!ScreenPlane(*ch.array.array, ps, ch.channel, ch.array.offsetX, ch.array.offsetY + y, m_scale,
                         m_bits, out, counts[c], progress))
            going = false;
    }
    return going;
}

void BandScreener::FinishCounts(std::vector<DotCounts>& counts) const
{
    const std::uint64_t total = std::uint64_t(m_outWidth) * m_outHeight;
    for (DotCounts& d : counts) {
        // Must run after the last band, when the drop levels are complete. With 5000 output pixels
        // and 1200 drops, Level0 becomes 3800; the comparison keeps the unsigned difference from
        // wrapping.
        const std::uint64_t drops = d.Level1 + d.Level2 + d.Level3;
        d.Level0 = total >= drops ? total - drops : 0;
    }
}

} // namespace detail
} // namespace Image
} // namespace Velbrook
