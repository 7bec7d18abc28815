#pragma once
// MD5 message digest (RFC 1321). Used by Blob to recognise identical data;
// not for anything that needs a secure hash.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velbrook {

class MD5
{
public:
    enum { DigestSize = 16 };

    MD5() { Init(); }

    // Starts a new digest.
    void Init();
    // Adds `size` bytes to the digest.
    void Update(const void* data, std::size_t size);
    // Pads, appends the bit count, writes the 16 digest bytes to `out` and
    // clears the context (a new digest needs Init).
    void Final(unsigned char out[DigestSize]);

    // One-pass digest of a byte range.
    static void Compute(const void* data, std::size_t size, unsigned char out[DigestSize]);
    // The 32 lower-case hexadecimal digits of a digest.
    static std::string ToHex(const unsigned char digest[DigestSize]);

private:
    void Transform(const unsigned char block[64]);

    std::uint32_t m_state[4];
    std::uint64_t m_bitCount;
    unsigned char m_buffer[64];
};

} // namespace Velbrook
