#pragma once
// A consumer of the generator's record stream, written from the stream's
// description only: it splits the framing, decodes swath records (header,
// body marks, PackBits) and the groups of head rows inside, and rebuilds the
// dots each head printed. Everything it finds wrong is thrown as
// std::runtime_error.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "packbits.h"
#include "swathgen/passweaver.h"

namespace SwathgenTest {

// A receiver that keeps every byte of the record stream.
class Collector : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    if (data && length > 0) {
      const auto* p = static_cast<const std::uint8_t*>(data);
      stream.insert(stream.end(), p, p + length);
    }
    return true;
  }
  void SetProgress(double) override {}
  std::vector<std::uint8_t> stream;
};

// What a callback received: the stream's bytes and the calls themselves.
struct StreamCall {
  bool null = false;
  std::int32_t length = 0;
};

struct Record {
  int type = 0;
  std::vector<std::uint8_t> payload;
};

inline std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::vector<Record> SplitRecords(const std::vector<std::uint8_t>& stream) {
  std::vector<Record> records;
  std::size_t at = 0;
  while (at < stream.size()) {
    if (stream.size() - at < 5)
      throw std::runtime_error("record header cut at " + std::to_string(at));
    Record r;
    r.type = stream[at];
    if (r.type < 1 || r.type > 5)
      throw std::runtime_error("unknown record type " + std::to_string(r.type));
    const std::uint32_t length = Le32(&stream[at + 1]);
    at += 5;
    if (stream.size() - at < length)
      throw std::runtime_error("record payload cut");
    r.payload.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                     stream.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    records.push_back(std::move(r));
  }
  return records;
}

struct DecodedSwath {
  std::int32_t values[8] = {};
  bool Reverse() const { return values[0] != 0; }
  std::int32_t Rows() const { return values[3]; }
  std::int32_t Top() const { return values[4]; }
  std::int32_t Bottom() const { return values[5]; }
  std::vector<std::uint8_t> raw;
};

inline DecodedSwath DecodeSwath(const Record& r) {
  if (r.type != 5 || r.payload.size() < 32 + 12)
    throw std::runtime_error("not a swath record");
  DecodedSwath s;
  for (int i = 0; i < 8; ++i)
    s.values[i] = static_cast<std::int32_t>(Le32(&r.payload[4 * i]));
  const std::uint8_t* body = r.payload.data() + 32;
  const std::size_t bodyLength = r.payload.size() - 32;
  if (static_cast<std::size_t>(s.values[7]) != bodyLength)
    throw std::runtime_error("body length value disagrees with the record length");
  if (Le32(body) != 0 || Le32(body + 4) != 0xEEEEEEEEu)
    throw std::runtime_error("body marks missing");
  const std::uint32_t c = Le32(body + 8);
  if (c + 12 != bodyLength)
    throw std::runtime_error("compressed length disagrees with the body length");
  if (s.values[6] < 0)
    throw std::runtime_error("negative raw length");
  s.raw.assign(static_cast<std::size_t>(s.values[6]), 0);
  if (Brevik::Image::PackBitsDecode(s.raw.data(), s.raw.size(), body + 12, c) !=
      static_cast<std::int64_t>(s.raw.size()))
    throw std::runtime_error("PackBits data does not give the raw length");
  return s;
}

// One group of the swath data: a head address and one row of nozzle values.
struct RowGroup {
  int address = 0;
  std::vector<std::uint8_t> row;
};

inline std::vector<RowGroup> SplitGroups(const std::vector<std::uint8_t>& raw) {
  std::vector<RowGroup> groups;
  std::size_t at = 0;
  while (at < raw.size()) {
    if (raw.size() - at < 3)
      throw std::runtime_error("group header cut");
    const std::size_t n = raw[at] | raw[at + 1] << 8;
    RowGroup g;
    g.address = raw[at + 2];
    at += 3;
    if (raw.size() - at < n)
      throw std::runtime_error("group row cut");
    g.row.assign(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    groups.push_back(std::move(g));
  }
  return groups;
}

} // namespace SwathgenTest
