// JBIG2 generic-region encoder: the MQ arithmetic coder and template-0
// context modelling of ITU-T T.88, and the two segments that make an
// embedded page.
#include "image/jbig2_encoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>
#include <stdexcept>

namespace Velbrook {
namespace Image {
namespace Jbig2 {

namespace {

struct QeEntry {
  uint16_t qe;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t swtch;
};

// Probability estimation table of the MQ coder.
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// MQ encoder. Each context is one byte: the state index in the low 7 bits,
// the more probable symbol in the top bit.
class MqEncoder {
 public:
  explicit MqEncoder(std::vector<uint8_t>& out) : out_(out) {}

  inline void Encode(uint8_t& cx, int d) {
    const unsigned index = cx & 0x7F;
    const unsigned mps = cx >> 7;
    const QeEntry& e = kQe[index];
    const uint32_t qe = e.qe;
    a_ -= qe;
    if (static_cast<unsigned>(d) == mps) {
      if ((a_ & 0x8000) == 0) {
        if (a_ < qe)
          a_ = qe;
        else
          c_ += qe;
        cx = static_cast<uint8_t>(e.nmps | (mps << 7));
        Renormalise();
      } else {
        c_ += qe;
      }
    } else {
      if (a_ < qe)
        c_ += qe;
      else
        a_ = qe;
      const unsigned newMps = e.swtch ? 1 - mps : mps;
      cx = static_cast<uint8_t>(e.nlps | (newMps << 7));
      Renormalise();
    }
  }

  void Flush() {
    const uint32_t tempc = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= tempc) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    Emit();
    if (b_ != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
  }

 private:
  inline void Renormalise() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while ((a_ & 0x8000) == 0);
  }

  inline void Emit() {
    if (havePending_) out_.push_back(static_cast<uint8_t>(b_));
    havePending_ = true;
  }

  inline void ByteOut() {
    if (b_ == 0xFF) {
      Emit();
      b_ = c_ >> 20;
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      Emit();
      b_ = c_ >> 19;
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      ++b_;
      if (b_ == 0xFF) {
        c_ &= 0x7FFFFFF;
        Emit();
        b_ = c_ >> 20;
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        Emit();
        b_ = c_ >> 19;
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }

  std::vector<uint8_t>& out_;
  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int ct_ = 12;
  uint32_t b_ = 0;           // the byte not yet final (carries may reach it)
  bool havePending_ = false;  // false while b_ is the dummy byte before the stream
};

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 24));
  v.push_back(static_cast<uint8_t>(x >> 16));
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

// Segment header with no referred-to segments and a one-byte page
// association.
void PutSegmentHeader(std::vector<uint8_t>& v, uint32_t number, uint8_t type, uint32_t dataLength) {
  PutU32(v, number);
  v.push_back(type & 0x3F);
  v.push_back(0);  // no referred-to segments, no retention bits
  v.push_back(1);  // page 1
  PutU32(v, dataLength);
}

constexpr uint8_t kSegmentPageInformation = 48;
constexpr uint8_t kSegmentImmediateGenericRegion = 38;
constexpr uint16_t kSltpContext = 0x9B25;
constexpr uint64_t kMinPixelsPerBand = uint64_t(1) << 22;  // about 4 megapixels

}  // namespace

std::vector<uint8_t> EncodeGenericRegionData(const Bitmap& bm, bool tpgdon) {
  if (bm.width == 0 || bm.height == 0 || bm.bits == nullptr)
    throw std::invalid_argument("JBIG2: empty bitmap");
  const size_t rowBytes = (static_cast<size_t>(bm.width) + 7) / 8;
  if (bm.stride < rowBytes) throw std::invalid_argument("JBIG2: row stride shorter than a row");

  // Rows copied with one zero byte before and one after, and the bits past
  // the width cleared, so the context needs no edge tests.
  const size_t padded = rowBytes + 2;
  std::vector<uint8_t> rows(3 * padded, 0);
  uint8_t* prev2 = rows.data();
  uint8_t* prev1 = rows.data() + padded;
  uint8_t* cur = rows.data() + 2 * padded;
  const unsigned tailBits = bm.width & 7;
  const uint8_t tailMask = tailBits ? static_cast<uint8_t>(0xFF << (8 - tailBits)) : 0xFF;

  std::vector<uint8_t> out;
  out.reserve(rowBytes * bm.height / 8 + 64);
  MqEncoder mq(out);
  std::vector<uint8_t> contexts(65536, 0);
  bool ltp = false;

  for (uint32_t y = 0; y < bm.height; ++y) {
    std::memcpy(cur + 1, bm.bits + y * bm.stride, rowBytes);
    cur[rowBytes] &= tailMask;
    if (tpgdon) {
      const bool same = std::memcmp(cur + 1, prev1 + 1, rowBytes) == 0;
      mq.Encode(contexts[kSltpContext], same != ltp ? 1 : 0);
      ltp = same;
      if (same) {
        uint8_t* t = prev2;
        prev2 = prev1;
        prev1 = cur;
        cur = t;
        continue;
      }
    }
    // Context: row y-2 pixels x-2..x+2 (bits 15..11), row y-1 pixels
    // x-3..x+3 (bits 10..4), row y pixels x-4..x-1 (bits 3..0); the
    // adaptive pixels sit at their nominal places. The rows above are read
    // as 24-bit windows of the bytes before, at and after the current one.
    const uint8_t* p2 = prev2 + 1;
    const uint8_t* p1 = prev1 + 1;
    const uint8_t* c0 = cur + 1;
    uint32_t r0 = 0;
    for (size_t i = 0; i < rowBytes; ++i) {
      const uint32_t w2 = (uint32_t(p2[long(i) - 1]) << 16) | (uint32_t(p2[i]) << 8) | p2[i + 1];
      const uint32_t w1 = (uint32_t(p1[long(i) - 1]) << 16) | (uint32_t(p1[i]) << 8) | p1[i + 1];
      const uint32_t byte = c0[i];
      const unsigned n = (i + 1 < rowBytes || tailBits == 0) ? 8u : tailBits;
      for (unsigned k = 0; k < n; ++k) {
        const uint32_t cx = (((w2 >> (13 - k)) & 0x1F) << 11) | (((w1 >> (12 - k)) & 0x7F) << 4) | r0;
        const uint32_t bit = (byte >> (7 - k)) & 1u;
        mq.Encode(contexts[cx], static_cast<int>(bit));
        r0 = ((r0 << 1) & 0xF) | bit;
      }
    }
    uint8_t* t = prev2;
    prev2 = prev1;
    prev1 = cur;
    cur = t;
  }
  mq.Flush();
  return out;
}

std::vector<uint8_t> EncodeGeneric(const Bitmap& bm, const GenericOptions& options) {
  if (bm.width == 0 || bm.height == 0 || bm.bits == nullptr)
    throw std::invalid_argument("JBIG2: empty bitmap");
  if (bm.stride < (static_cast<size_t>(bm.width) + 7) / 8)
    throw std::invalid_argument("JBIG2: row stride shorter than a row");

  // Large pages are coded as several generic regions, one horizontal band
  // each, in parallel; every region is a complete generic region of its own
  // (its first rows see blank rows above), so any decoder reads the page.
  uint32_t bands = 1;
  const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t pixels = static_cast<uint64_t>(bm.width) * bm.height;
  if (options.maxBands > 1 && pixels >= kMinPixelsPerBand * 2) {
    bands = std::min<uint64_t>({options.maxBands, threads, pixels / kMinPixelsPerBand, bm.height});
  }
  std::vector<std::vector<uint8_t>> data(bands);
  std::vector<uint32_t> top(bands + 1);
  for (uint32_t b = 0; b <= bands; ++b) top[b] = static_cast<uint32_t>(uint64_t(bm.height) * b / bands);
  std::vector<std::exception_ptr> errors(bands);
  auto code = [&](uint32_t b) {
    try {
      Bitmap part{bm.bits + top[b] * bm.stride, bm.width, top[b + 1] - top[b], bm.stride};
      data[b] = EncodeGenericRegionData(part, options.tpgdon);
    } catch (...) {
      errors[b] = std::current_exception();
    }
  };
  if (bands == 1) {
    code(0);
  } else {
    std::vector<std::thread> workers;
    for (uint32_t b = 1; b < bands; ++b) workers.emplace_back(code, b);
    code(0);
    for (auto& w : workers) w.join();
  }
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);

  std::vector<uint8_t> out;
  size_t total = 64;
  for (auto& d : data) total += d.size() + 40;
  out.reserve(total);

  PutSegmentHeader(out, 0, kSegmentPageInformation, 19);
  PutU32(out, bm.width);
  PutU32(out, bm.height);
  PutU32(out, options.xres);
  PutU32(out, options.yres);
  out.push_back(0x01);  // eventually lossless, default pixel 0, combination OR
  out.push_back(0);     // not striped
  out.push_back(0);

  const uint32_t regionHeader = 17 + 1 + 8;
  for (uint32_t b = 0; b < bands; ++b) {
    if (data[b].size() > 0xFFFFFFFFu - regionHeader) throw std::length_error("JBIG2: region too large");
    PutSegmentHeader(out, 1 + b, kSegmentImmediateGenericRegion,
                     static_cast<uint32_t>(regionHeader + data[b].size()));
    PutU32(out, bm.width);
    PutU32(out, top[b + 1] - top[b]);
    PutU32(out, 0);       // x
    PutU32(out, top[b]);  // y
    out.push_back(0);     // combination operator OR
    out.push_back(static_cast<uint8_t>(options.tpgdon ? 0x08 : 0x00));  // arithmetic, template 0
    const int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    for (int8_t v : at) out.push_back(static_cast<uint8_t>(v));
    out.insert(out.end(), data[b].begin(), data[b].end());
  }
  return out;
}

}  // namespace Jbig2
}  // namespace Image
}  // namespace Velbrook
