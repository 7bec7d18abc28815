#include "packbits.h"

#include <cstring>

// The encoder's steps are inlined into its loop (they run for every packet).
#if defined(__GNUC__)
#define PACKBITS_INLINE inline __attribute__((always_inline))
#else
#define PACKBITS_INLINE inline
#endif

namespace Brevik {
namespace Image {

namespace {

// The encoder's state machine: a literal packet being filled, a run just
// written, or a run just written behind an open literal (which a following
// single byte may fold back into the literal).
class Encoder {
public:
  Encoder(std::vector<std::uint8_t>& out)
      : m_vector(out), m_out(out.data()), m_size(out.size()), m_pos(kPackBitsHeaderSpace) {}

  PACKBITS_INLINE void Take(std::uint8_t b, std::int64_t n) {
    for (;;) {
      switch (m_state) {
      case State::Base:
      case State::Run:
        if (n > 1) {
          m_state = State::Run;
          n = EmitRun(b, n);
          if (n > 0)
            continue; // the rest of a long run, in the current state
        } else {
          StartLiteral(b);
        }
        return;
      case State::Literal:
        if (n > 1) {
          m_state = State::LiteralRun;
          n = EmitRun(b, n);
          if (n > 0)
            continue;
        } else {
          Put(b);
          if (++m_out[m_literal] == 127)
            m_state = State::Base;
        }
        return;
      case State::LiteralRun:
        if (n == 1 && m_out[m_lastRun] == 0xFF && m_out[m_literal] < 126) {
          // The two bytes of the run just written become literal data.
          m_out[m_literal] = static_cast<std::uint8_t>(m_out[m_literal] + 2);
          m_state = m_out[m_literal] == 127 ? State::Base : State::Literal;
          m_out[m_lastRun] = m_out[m_lastRun + 1];
        } else {
          m_state = State::Run;
        }
        continue; // the same bytes again in the new state
      }
    }
  }

  // `k` single bytes (each differs from the byte after it) in a row: the
  // same as Take(b, 1) for each, a literal's worth at a time.
  PACKBITS_INLINE void TakeSingles(const std::uint8_t* p, std::int64_t k) {
    while (k > 0) {
      if (m_state != State::Literal) {
        Take(*p++, 1);
        --k;
        continue;
      }
      const std::int64_t room = 127 - m_out[m_literal];
      const std::int64_t n = k < room ? k : room;
      Reserve(static_cast<std::size_t>(n));
      std::memcpy(m_out + m_pos, p, static_cast<std::size_t>(n));
      m_pos += static_cast<std::size_t>(n);
      m_out[m_literal] = static_cast<std::uint8_t>(m_out[m_literal] + n);
      if (m_out[m_literal] == 127)
        m_state = State::Base;
      p += n;
      k -= n;
    }
  }

  // True when the next single byte starts a new literal packet.
  bool StartsLiteral() const {
    return m_state == State::Base || m_state == State::Run ||
           (m_state == State::LiteralRun && !(m_out[m_lastRun] == 0xFF && m_out[m_literal] < 126));
  }

  // Three single bytes, then a run of n (2 to 128) bytes of b, where
  // StartsLiteral: the same packets and state as Take of each, in one go.
  void TakeThreeAndRun(const std::uint8_t* singles, std::uint8_t b, std::int64_t n) {
    Reserve(6);
    std::uint8_t* out = m_out + m_pos;
    out[0] = 2;
    out[1] = singles[0];
    out[2] = singles[1];
    out[3] = singles[2];
    out[4] = static_cast<std::uint8_t>(1 - n);
    out[5] = b;
    m_literal = m_pos;
    m_lastRun = m_pos + 4;
    m_pos += 6;
    m_state = State::LiteralRun;
  }

  std::int64_t Written() const { return static_cast<std::int64_t>(m_pos - kPackBitsHeaderSpace); }

private:
  enum class State { Base, Literal, Run, LiteralRun };

  void Reserve(std::size_t n) {
    if (m_pos + n > m_size)
      Grow(n);
  }

  void Put(std::uint8_t b) {
    if (m_pos >= m_size)
      Grow(1);
    m_out[m_pos++] = b;
  }

  // The output is written through a pointer kept beside the vector (byte
  // stores through the vector itself make the compiler reload its bounds
  // after each one); it follows the vector when that grows.
  void Grow(std::size_t n) {
    m_vector.resize(m_pos + n + m_vector.size() / 2);
    m_out = m_vector.data();
    m_size = m_vector.size();
  }

  // Writes a run of n >= 2 bytes of b, or its first 128 bytes when it is
  // longer; returns what is left of it (0, or n - 128 to be taken again).
  std::int64_t EmitRun(std::uint8_t b, std::int64_t n) {
    m_lastRun = m_pos;
    if (n > 128) {
      Put(0x81);
      Put(b);
      return n - 128;
    }
    Put(static_cast<std::uint8_t>(1 - n));
    Put(b);
    return 0;
  }

  void StartLiteral(std::uint8_t b) {
    m_literal = m_pos;
    Put(0);
    Put(b);
    m_state = State::Literal;
  }

  std::vector<std::uint8_t>& m_vector;
  std::uint8_t* m_out;
  std::size_t m_size;
  std::size_t m_pos;
  std::size_t m_literal = 0;
  std::size_t m_lastRun = 0;
  State m_state = State::Base;
};

} // namespace

std::int64_t PackBitsEncode(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                            std::int64_t count) {
  if (count <= 0 || !input)
    return 0;
  if (output.size() < kPackBitsHeaderSpace)
    output.resize(kPackBitsHeaderSpace);
  Encoder encoder(output);
  // Maximal runs (b, n), found eight bytes at a time; single bytes between
  // runs go to the encoder together.
  auto word = [input](std::int64_t at) {
    std::uint64_t v;
    std::memcpy(&v, input + at, 8);
    return v;
  };
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::int64_t i = 0;
  while (i < count) {
    // The usual shape of swath data, a row group's three header bytes and a
    // blank row (a run), is taken in one step.
    if (i + 4 < count && input[i] != input[i + 1] && input[i + 1] != input[i + 2] &&
        input[i + 2] != input[i + 3] && input[i + 3] == input[i + 4] && encoder.StartsLiteral()) {
      const std::uint8_t r = input[i + 3];
      const std::uint64_t all = kOnes * r;
      std::int64_t n = 2;
      const std::int64_t at = i + 3;
      while (n <= 128 && at + n + 8 <= count && word(at + n) == all)
        n += 8;
      while (n <= 128 && at + n < count && input[at + n] == r)
        ++n;
      if (n <= 128) {
        encoder.TakeThreeAndRun(input + i, r, n);
        i = at + n;
        continue;
      }
    }
    const std::uint8_t b = input[i];
    std::int64_t n = 1;
    if (i + 1 < count && input[i + 1] == b) {
      const std::uint64_t all = kOnes * b;
      while (i + n + 8 <= count && word(i + n) == all)
        n += 8;
      while (i + n < count && input[i + n] == b)
        ++n;
      encoder.Take(b, n);
      i += n;
      continue;
    }
    // Bytes i .. j - 1 each differ from their successor (the last byte has
    // none); at j a run starts or the input ends.
    std::int64_t j = i + 1;
    while (j + 9 <= count) {
      const std::uint64_t x = word(j) ^ word(j + 1);
      if (((x - kOnes) & ~x & kHighs) != 0)
        break; // two equal neighbours among the next eight
      j += 8;
    }
    while (j + 1 < count && input[j] != input[j + 1])
      ++j;
    if (j + 1 >= count)
      j = count; // the last byte is single too
    encoder.TakeSingles(input + i, j - i);
    i = j;
  }
  return encoder.Written();
}

std::int64_t PackBitsDecode(std::uint8_t* output, std::size_t outputSize,
                            const std::uint8_t* input, std::int64_t inputLength) {
  if (!input || inputLength <= 0)
    return 0;
  const std::uint64_t size = outputSize;
  const std::uint64_t length = static_cast<std::uint64_t>(inputLength);
  std::uint64_t in = 0;
  std::uint64_t out = 0;
  while (in < length && out < size) {
    const int h = static_cast<std::int8_t>(input[in++]);
    if (h >= 0) {
      for (int k = 0; k <= h; ++k) {
        if (in >= length)
          return static_cast<std::int64_t>(out);
        if (out < size)
          output[out] = input[in];
        ++in;
        ++out;
      }
    } else if (h != -128) {
      if (in >= length)
        break;
      const std::uint8_t b = input[in++];
      for (int k = 0; k < 1 - h; ++k) {
        if (out < size)
          output[out] = b;
        ++out;
      }
    }
  }
  return static_cast<std::int64_t>(out);
}

std::int64_t PackBitsDecode(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                            std::int64_t inputLength) {
  return PackBitsDecode(output.data(), output.size(), input, inputLength);
}

} // namespace Image
} // namespace Brevik
