/*
 * Computes MD5 digests, in pieces or in one call. Update gathers input into 64-byte blocks and
 * hands each full one to Transform, which mixes it into the four state words; a rest stays in
 * m_buffer for the next call. Final pads the message, appends its length and writes out the state.
 * It also wipes the object, so Init has to run before the same object can hash again.
 */
#include "core/md5.h"

#include <cstring>

namespace Velbrook {

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined. The steps below use 4 to 23.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Chooses bit by bit: y where x has a one, z where it has a zero. G does the same with z as the
// chooser between x and y.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// One step of a round; sums wrap at 32 bits as the algorithm requires. It expands to two
// statements with their own semicolons, so uses carry none and it cannot be the body of an if
// without braces.
#define VELBROOK_MD5_STEP(f, a, b, c, d, x, s, ac) \
    (a) += f((b), (c), (d)) + (x) + static_cast<std::uint32_t>(ac); \
    (a) = RotateLeft((a), (s)) + (b);

// A one bit followed by zeros. Final takes between 1 and 64 bytes of it, so 64 is enough.
const unsigned char kPadding[64] = { 0x80 };

} // namespace

void MD5::Init()
{
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

void MD5::Update(const void* data, std::size_t size)
{
    const unsigned char* in = static_cast<const unsigned char*>(data);
    // Bytes already waiting in m_buffer. This must be read before the count is raised on the next
    // line.
    std::size_t index = static_cast<std::size_t>((m_bitCount >> 3) & 0x3f);
    m_bitCount += static_cast<std::uint64_t>(size) << 3;

    std::size_t partLen = 64 - index;
    std::size_t i = 0;
    // With 10 bytes waiting and 150 new ones, 54 fill the buffer, one block is read straight from
    // the input, and the last 32 are kept: 160 is two blocks and 32.
    if (size >= partLen) {
        std::memcpy(&m_buffer[index], in, partLen);
        Transform(m_buffer);
        // Runs only while at least 64 bytes are left, so a block is never read past the end of the
        // input.
        for (i = partLen; i + 63 < size; i += 64)
            Transform(&in[i]);
        index = 0;
    }
    // Skipped when nothing is left, so an empty update does not touch data, which may then be
    // null.
    if (size > i)
        std::memcpy(&m_buffer[index], &in[i], size - i);
}

void MD5::Final(unsigned char out[DigestSize])
{
    // The length, low byte first, has to be saved before the padding, because Update counts the
    // padding bytes too.
    unsigned char bits[8];
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<unsigned char>(m_bitCount >> (8 * i));

    std::size_t index = static_cast<std::size_t>((m_bitCount >> 3) & 0x3f);
    // Fills up to byte 56 of a block, leaving 8 for the length. With 3 bytes waiting 53 are added;
    // with 60 there is no room left, so 60 are added and the length ends a second block at 128.
    std::size_t padLen = (index < 56) ? (56 - index) : (120 - index);
    Update(kPadding, padLen);
    Update(bits, 8);

    // Each state word goes out low byte first, whatever the byte order of the machine, 16 bytes in
    // all.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<unsigned char>(m_state[i] >> (8 * j));

    // Leave nothing of the message behind.
    std::memset(m_state, 0, sizeof(m_state));
    m_bitCount = 0;
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

// Does not call Init, so a newly constructed object has to be ready for Update.
void MD5::Compute(const void* data, std::size_t size, unsigned char out[DigestSize])
{
    MD5 md5;
    md5.Update(data, size);
    md5.Final(out);
}

// Two lower-case digits for each byte, the high half first: 0x0f becomes 0f, so the text has a
// fixed length.
std::string MD5::ToHex(const unsigned char digest[DigestSize])
{
    static const char kHex[] = "0123456789abcdef";
    std::string text(2 * DigestSize, '0');
    for (int i = 0; i < DigestSize; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return text;
}

// Runs 64 steps in four rounds of 16, each using all sixteen words once. Round 1 takes them in
// order; the next rounds start at words 1, 5 and 0 and go on by 5, 3 and 7, modulo 16. The
// register names shift by one place at each step instead of the values being moved.
void MD5::Transform(const unsigned char block[64])
{
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // Built byte by byte, low byte first, so the block needs no alignment: 01 02 03 04 gives
    // 0x04030201.
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<std::uint32_t>(block[4 * i])
             | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8)
             | (static_cast<std::uint32_t>(block[4 * i + 2]) << 16)
             | (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);

    // Round 1
    VELBROOK_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478)
    VELBROOK_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756)
    VELBROOK_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db)
    VELBROOK_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee)
    VELBROOK_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf)
    VELBROOK_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a)
    VELBROOK_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613)
    VELBROOK_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501)
    VELBROOK_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8)
    VELBROOK_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af)
    VELBROOK_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1)
    VELBROOK_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be)
    VELBROOK_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122)
    VELBROOK_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193)
    VELBROOK_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e)
    VELBROOK_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821)

    // Round 2
    VELBROOK_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562)
    VELBROOK_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340)
    VELBROOK_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51)
    VELBROOK_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa)
    VELBROOK_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d)
    VELBROOK_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453)
    VELBROOK_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681)
    VELBROOK_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8)
    VELBROOK_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6)
    VELBROOK_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6)
    VELBROOK_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87)
    VELBROOK_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed)
    VELBROOK_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905)
    VELBROOK_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8)
    VELBROOK_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9)
    VELBROOK_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a)

    // Round 3
    VELBROOK_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942)
    VELBROOK_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681)
    VELBROOK_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122)
    VELBROOK_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c)
    VELBROOK_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44)
    VELBROOK_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9)
    VELBROOK_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60)
    VELBROOK_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70)
    VELBROOK_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6)
    VELBROOK_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa)
    VELBROOK_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085)
    VELBROOK_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05)
    VELBROOK_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039)
    VELBROOK_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5)
    VELBROOK_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8)
    VELBROOK_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665)

    // Round 4
    VELBROOK_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244)
    VELBROOK_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97)
    VELBROOK_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7)
    VELBROOK_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039)
    VELBROOK_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3)
    VELBROOK_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92)
    VELBROOK_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d)
    VELBROOK_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1)
    VELBROOK_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f)
    VELBROOK_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0)
    VELBROOK_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314)
    VELBROOK_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1)
    VELBROOK_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82)
    VELBROOK_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235)
    VELBROOK_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb)
    VELBROOK_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391)

    m_state[0] += a;
    // The result is added to the old state, not stored over it, which chains each block to those
    // before it.
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    // These words are a copy of the message, so they are cleared as Final clears the buffer.
    std::memset(x, 0, sizeof(x));
}

#undef VELBROOK_MD5_STEP

} // namespace Velbrook
