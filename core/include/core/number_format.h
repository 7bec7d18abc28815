#pragma once
// Small number encoders: short decimal text of a double, and 32-bit integers
// written into a caller's buffer in a chosen byte order.
//
// Neither depends on the C or C++ locale: the decimal point is always ".".

#include <cstddef>
#include <cstdint>
#include <string>

namespace Velbrook {

// Writes `x` with `digits` significant digits, without exponent, as short as
// possible (no trailing fractional zeros, no "0" before the point: 0.25 with
// 2 digits is ".25"; rounding is half away from zero above 1e-7, below that
// digits are cut). Values under 1e-16 in magnitude give "0", NaN gives "NaN"
// and either infinity gives "Infinity". The text, zero-terminated, never
// takes more than `bufferSize` bytes: when it would not fit, the value is
// written in exponent form ("1.2e+300"), and when that does not fit either
// the text is empty. Returns `buffer`. Allocates nothing.
char* FormatDouble(char* buffer, std::size_t bufferSize, double x, int digits);

// Shortest decimal digits of a finite positive double (Grisu3 with 64-bit
// significands and cached powers of ten): `digits` receives the digits (at
// most 17, not terminated), the result is their count, and `point` receives
// the position of the decimal point, value = 0.d1d2... x 10^point.
// Where Grisu3's final check fails (rarely), the shortest digits that read
// back as `x` come from the C library instead. Zero, negative and non-finite
// values give 0 digits.
int ShortestDigits(double x, char digits[18], int& point);

class EndianBuffer
{
public:
    enum ByteOrder { BigEndian = 0, LittleEndian = 1 };

    // `order` 1 means little-endian, any other value big-endian. The bytes
    // stay the caller's.
    EndianBuffer(void* data, std::int32_t size, std::int32_t order)
        : m_error(0), m_data(static_cast<unsigned char*>(data)), m_size(size), m_order(order)
    {
    }

    // Writes `value` at `offset`: 0 on success; 1, with the error flag set
    // and nothing written, when the four bytes do not fit.
    int PutUInt32(std::int32_t offset, std::uint32_t value);

    bool HasError() const { return m_error != 0; }
    std::int32_t GetSize() const { return m_size; }
    std::int32_t GetByteOrder() const { return m_order; }

private:
    std::int32_t m_error;
    unsigned char* m_data;
    std::int32_t m_size;
    std::int32_t m_order;
};

// The default floating-point form of a standard stream (six significant
// digits, exponent form for very large and small values) in the "C"
// locale, as text headers of the image files write their numbers.
std::string StreamNumber(double value);

} // namespace Velbrook
