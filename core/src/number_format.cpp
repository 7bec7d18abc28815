/*
 * Turns doubles into short decimal text and writes 32-bit integers in a chosen byte order.
 * ShortestDigits finds the digits and the place of the decimal point: it scales the value and its
 * two rounding boundaries by a cached power of ten, lets DigitGen and RoundWeed pick digits in
 * integer arithmetic, and turns to FallbackDigits when they report doubt. FormatDouble pre-rounds
 * to the wanted digit count, takes those digits and lays them out in the caller's buffer, in fixed
 * form or, if that is too long, in exponent form. StreamNumber and EndianBuffer::PutUInt32 stand
 * apart from this path.
 */
#include "core/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

namespace Velbrook {

namespace {

// ---------------------------------------------------------------------------
// Grisu3 (Loitsch, "Printing Floating-Point Numbers Quickly and Accurately
// with Integers", PLDI 2010).

struct DiyFp
{
    // The value is f * 2^e, with f a plain unsigned integer that has no hidden bit.
    std::uint64_t f;
    int e;

    DiyFp() : f(0), e(0) {}
    DiyFp(std::uint64_t f_, int e_) : f(f_), e(e_) {}

    // Both exponents must be equal and a.f at least b.f. Neither is checked, and a smaller a.f
    // would wrap around.
    static DiyFp Minus(const DiyFp& a, const DiyFp& b) { return DiyFp(a.f - b.f, a.e); }

    // Keeps the upper 64 bits of the 128-bit product, built from four 32-bit partial products, so
    // the exponent grows by 64. The rounding here and in the cached powers is why DigitGen allows
    // for an error of one unit.
    static DiyFp Times(const DiyFp& a, const DiyFp& b)
    {
        const std::uint64_t M32 = 0xFFFFFFFFu;
        std::uint64_t ah = a.f >> 32, al = a.f & M32;
        std::uint64_t bh = b.f >> 32, bl = b.f & M32;
        std::uint64_t hh = ah * bh, lh = al * bh, hl = ah * bl, ll = al * bl;
        std::uint64_t tmp = (ll >> 32) + (lh & M32) + (hl & M32);
        tmp += 1u << 31; // round
        return DiyFp(hh + (lh >> 32) + (hl >> 32) + (tmp >> 32), a.e + b.e + 64);
    }

    // Shifts f up until bit 63 is set. f must not be zero, or the loops would not end;
    // ShortestDigits turns zero away beforehand.
    DiyFp Normalized() const
    {
        DiyFp r = *this;
        while ((r.f & 0xFFC0000000000000ull) == 0) {
            r.f <<= 10;
            r.e -= 10;
        }
        while ((r.f & 0x8000000000000000ull) == 0) {
            r.f <<= 1;
            r.e -= 1;
        }
        return r;
    }
};

const std::uint64_t kHiddenBit = 0x0010000000000000ull;
const std::uint64_t kSignificandMask = 0x000FFFFFFFFFFFFFull;
// The significand is read as a 53-bit integer instead of a fraction, so 52 joins the IEEE bias of
// 1023: 1.0 becomes 2^52 * 2^-52.
const int kExponentBias = 0x3FF + 52;
const int kDenormalExponent = -kExponentBias + 1;

DiyFp FromDouble(double v, bool& lowerBoundaryIsCloser)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t significand = bits & kSignificandMask;
    // Subnormal numbers have no hidden bit and share the exponent of the smallest normal numbers.
    if (biased == 0) {
        lowerBoundaryIsCloser = false;
        return DiyFp(significand, kDenormalExponent);
    }
    // At a power of two the next lower double is only half as far away as the next higher one.
    // Biased exponent 1 is excepted, because the subnormals below it have the same spacing.
    lowerBoundaryIsCloser = significand == 0 && biased > 1;
    return DiyFp(significand + kHiddenBit, biased - kExponentBias);
}

struct CachedPower
{
    std::uint64_t f;
    std::int16_t e;
    std::int16_t k;
};

// 10^k for k = -348, -340, ..., 340: normalized 64-bit significand rounded
// to nearest, and binary exponent.
const CachedPower kCachedPowers[] = {
#include "cached_powers.inc"
};
const int kCachedPowersOffset = 348;
const int kDecimalExponentDistance = 8;
const double kD1Log2Of10 = 0.30102999566398114; // 1 / log2(10)

// The scaled value's binary exponent lands in [-60, -32].
const int kMinimalTargetExponent = -60;

// Picks the first cached power whose binary exponent is at least minExponent. For 1.0, w.e is -63
// and minExponent is -61, so k = ceil(2 * 0.301) = 1, index = 348 / 8 + 1 = 44, and the power is
// 10^4.
void CachedPowerForBinaryExponent(int minExponent, DiyFp& power, int& decimalExponent)
{
    int k = static_cast<int>(std::ceil((minExponent + 63) * kD1Log2Of10));
    int index = (kCachedPowersOffset + k - 1) / kDecimalExponentDistance + 1;
    const CachedPower& cached = kCachedPowers[index];
    power = DiyFp(cached.f, cached.e);
    decimalExponent = cached.k;
}

// The leading 0 shifts the table by one, so that an index is the decimal exponent plus one.
const std::uint32_t kSmallPowersOfTen[] = { 0, 1, 10, 100, 1000, 10000, 100000, 1000000,
                                            10000000, 100000000, 1000000000 };

void BiggestPowerTen(std::uint32_t number, int numberBits, std::uint32_t& power, int& exponentPlusOne)
{
    // 1233 / 4096 approximates log10(2), so the guess comes from the bit count alone and can be
    // one too high. With 15 bits the guess is 5 (10000); for 9999 the comparison lowers it to 4
    // (1000).
    int guess = ((numberBits + 1) * 1233 >> 12) + 1;
    if (number < kSmallPowersOfTen[guess])
        --guess;
    power = kSmallPowersOfTen[guess];
    exponentPlusOne = guess;
}

// Lowers the last digit while that brings the number closer to w, then decides whether the result
// is proven. `rest` is the distance from the upper limit down to the number in the buffer, and
// tenKappa is the worth of one step of the last digit. All distances share one scale, and w is
// known only to within `unit`.
bool RoundWeed(char* buffer, int length, std::uint64_t distanceTooHighW, std::uint64_t unsafeInterval,
               std::uint64_t rest, std::uint64_t tenKappa, std::uint64_t unit)
{
    std::uint64_t smallDistance = distanceTooHighW - unit;
    std::uint64_t bigDistance = distanceTooHighW + unit;
    while (rest < smallDistance && unsafeInterval - rest >= tenKappa
           && (rest + tenKappa < smallDistance || smallDistance - rest >= rest + tenKappa - smallDistance)) {
        buffer[length - 1]--;
        rest += tenKappa;
    }
    // If the other end of w's error range would call for one more step, the closest digit is
    // undecided and the caller must use another method.
    if (rest < bigDistance && unsafeInterval - rest >= tenKappa
        && (rest + tenKappa < bigDistance || bigDistance - rest > rest + tenKappa - bigDistance))
        return false;
    // The number must also lie inside the interval after it is narrowed by the possible error at
    // both ends.
    return 2 * unit <= rest && rest <= unsafeInterval - 4 * unit;
}

// Generates digits of the upper limit until what remains is smaller than the interval, which gives
// the fewest digits, then lets RoundWeed move the last one towards w. The three inputs must share
// one exponent between -60 and -32. On success the value is the digits times 10^kappa.
bool DigitGen(const DiyFp& low, const DiyFp& w, const DiyFp& high, char* buffer, int& length, int& kappa)
{
    std::uint64_t unit = 1;
    DiyFp tooLow(low.f - unit, low.e);
    DiyFp tooHigh(high.f + unit, high.e);
    DiyFp unsafeInterval = DiyFp::Minus(tooHigh, tooLow);
    // `one` is 1.0 in the scale of w, so shifting by -one.e splits off the integer part and
    // masking with one.f - 1 leaves the fraction. An exponent of -32 or less keeps the integer
    // part within 32 bits.
    DiyFp one(std::uint64_t(1) << -w.e, w.e);
    std::uint32_t integrals = static_cast<std::uint32_t>(tooHigh.f >> -one.e);
    std::uint64_t fractionals = tooHigh.f & (one.f - 1);
    std::uint32_t divisor;
    int divisorExponentPlusOne;
    BiggestPowerTen(integrals, 64 - (-one.e), divisor, divisorExponentPlusOne);
    kappa = divisorExponentPlusOne;
    length = 0;
    while (kappa > 0) {
        int digit = static_cast<int>(integrals / divisor);
        buffer[length++] = static_cast<char>('0' + digit);
        integrals %= divisor;
        --kappa;
        std::uint64_t rest = (static_cast<std::uint64_t>(integrals) << -one.e) + fractionals;
        if (rest < unsafeInterval.f)
            return RoundWeed(buffer, length, DiyFp::Minus(tooHigh, w).f, unsafeInterval.f, rest,
                             static_cast<std::uint64_t>(divisor) << -one.e, unit);
        divisor /= 10;
    }
    for (;;) {
        // The fraction is below 2^60, so ten times it still fits in 64 bits. The error unit and
        // the interval have to grow by the same factor to stay comparable.
        fractionals *= 10;
        unit *= 10;
        unsafeInterval.f *= 10;
        int digit = static_cast<int>(fractionals >> -one.e);
        buffer[length++] = static_cast<char>('0' + digit);
        fractionals &= one.f - 1;
        --kappa;
        if (fractionals < unsafeInterval.f)
            return RoundWeed(buffer, length, DiyFp::Minus(tooHigh, w).f * unit, unsafeInterval.f,
                             fractionals, one.f, unit);
    }
}

// ---------------------------------------------------------------------------

// Half a unit of the last significant digit, by (digits + decade code).
const double kPreRounding[26] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0.5, 0.05, 0.005, 0.0005, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10, 5e-11, 5e-12, 5e-13, 5e-14, 5e-15, 5e-16,
};

// Codes the decade of `a` so that adding the digit count gives the index into kPreRounding: 9 for
// [1, 10), 8 for [10, 100), 10 for [0.1, 1). Values from 1e9 up or below 1e-7 give 0.
int DecadeCode(double a)
{
    if (a >= 1) {
        double bound = 10;
        for (int code = 9; code >= 1; --code, bound *= 10)
            if (a < bound)
                return code;
        return 0;
    }
    double bound = 0.1;
    for (int code = 10; code <= 16; ++code, bound /= 10)
        if (a >= bound)
            return code;
    return 0;
}

// Bounded text writer: counts what does not fit instead of writing it.
struct Out
{
    char* p;
    std::size_t cap;
    std::size_t len;

    void Put(char c)
    {
        if (len < cap)
            p[len] = c;
        ++len;
    }
    bool Fits() const { return len < cap; } // room for the terminator
};

void Terminate(char* buffer, std::size_t bufferSize, std::size_t len)
{
    if (bufferSize == 0)
        return;
    buffer[len < bufferSize ? len : bufferSize - 1] = '\0';
}

// Writes the whole text or, if it does not fit with its terminator, an empty string; never a
// cut-off word.
void WriteConstant(char* buffer, std::size_t bufferSize, const char* text)
{
    std::size_t n = std::strlen(text);
    if (n < bufferSize) {
        std::memcpy(buffer, text, n + 1);
    } else if (bufferSize > 0) {
        buffer[0] = '\0';
    }
}

// Shortest digits through the C library's correctly rounded conversions.
// Only the digits and the exponent are taken from the text, so the decimal
// point of the current locale does not matter.
int FallbackDigits(double x, char digits[18], int& point)
{
    char text[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof(text), "%.*e", precision - 1, x);
        // The first precision that reads back as x is the shortest. Seventeen significant digits
        // identify every double, so the last round is taken without a test.
        if (precision < 17 && std::strtod(text, nullptr) != x)
            continue;
        int n = 0;
        const char* p = text;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9' && n < 17)
                digits[n++] = *p;
        int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
        while (n > 1 && digits[n - 1] == '0')
            --n;
        // The text has one digit before its point, while `point` counts from before the first
        // digit: 1.5e-01 gives digits 15 and point 0.
        point = exponent + 1;
        return n;
    }
    return 0;
}

} // namespace

// The digits d1 d2 ... mean 0.d1d2... * 10^point. They are not null-terminated; the return value
// is their count, and it is 0 for zero, negative, infinite or NaN input.
int ShortestDigits(double x, char digits[18], int& point)
{
    point = 0;
    if (!(x > 0) || std::isinf(x))
        return 0;

    bool lowerCloser;
    DiyFp v = FromDouble(x, lowerCloser);
    DiyFp w = v.Normalized();

    // The boundaries lie halfway to the neighbouring doubles; any decimal strictly between them
    // reads back as x. The lower one is then brought to the exponent of the upper one, since
    // DigitGen subtracts them directly.
    DiyFp plus = DiyFp((v.f << 1) + 1, v.e - 1).Normalized();
    DiyFp minus = lowerCloser ? DiyFp((v.f << 2) - 1, v.e - 2) : DiyFp((v.f << 1) - 1, v.e - 1);
    minus.f <<= minus.e - plus.e;
    minus.e = plus.e;

    DiyFp tenMk;
    int mk;
    CachedPowerForBinaryExponent(kMinimalTargetExponent - (w.e + 64), tenMk, mk);

    DiyFp scaledW = DiyFp::Times(w, tenMk);
    DiyFp scaledMinus = DiyFp::Times(minus, tenMk);
    DiyFp scaledPlus = DiyFp::Times(plus, tenMk);

    int length = 0;
    int kappa = 0;
    if (DigitGen(scaledMinus, scaledW, scaledPlus, digits, length, kappa)) {
        // Scaling multiplied the value by 10^mk, so mk is taken off again. For 1.0 the digit is 1,
        // kappa is 4 and mk is 4, which gives point 1.
        point = length + kappa - mk;
        return length;
    }
    // Grisu3 could not prove its digits right (about one value in 200);
    // some of them would not even read back as `x`. Take the shortest
    // correctly rounded form from the C library instead.
    return FallbackDigits(x, digits, point);
}

// Writes at most `digits` significant digits, except that the integer part in fixed form is
// printed in full. Values below 1 start with the point, as in ".05". If neither form fits, the
// buffer gets an empty string.
char* FormatDouble(char* buffer, std::size_t bufferSize, double x, int digits)
{
    if (std::isnan(x)) {
        WriteConstant(buffer, bufferSize, "NaN");
        return buffer;
    }
    if (std::isinf(x)) {
        WriteConstant(buffer, bufferSize, "Infinity");
        return buffer;
    }
    if (std::fabs(x) < 1e-16) {
        WriteConstant(buffer, bufferSize, "0");
        return buffer;
    }

    // Adding half a unit of the last wanted digit lets the output simply cut off the rest. For
    // 123.456 with 5 digits the index is 5 + 7 = 12, 0.005 is added, and 123.461 is cut to 123.46.
    int index = digits + DecadeCode(std::fabs(x));
    if (index >= 0 && index <= 25) {
        if (x < 0)
            x -= kPreRounding[index];
        else
            x += kPreRounding[index];
    }

    char d[18];
    int point = 0;
    int n = ShortestDigits(std::fabs(x), d, point);

    Out out = { buffer, bufferSize, 0 };
    if (x < 0)
        out.Put('-');
    std::size_t fractionStart = 0; // position after the ".", 0 when none
    if (point > 0) {
        int printed = 0;
        for (int i = 0; i < point; ++i, ++printed)
            out.Put(i < n ? d[i] : '0');
        if (point < n && printed < digits) {
            out.Put('.');
            fractionStart = out.len;
            for (int i = point; i < n && printed < digits; ++i, ++printed)
                out.Put(d[i]);
        }
    } else {
        out.Put('.');
        fractionStart = out.len;
        for (int i = 0; i < -point; ++i)
            out.Put('0');
        int printed = 0;
        for (int i = 0; i < n && (i == 0 || printed < digits); ++i, ++printed)
            out.Put(d[i]);
    }

    // The trimming reads the buffer back, so it may run only when every character was really
    // written.
    if (out.Fits()) {
        // Trailing zeros of the fraction go, then a bare ".".
        if (fractionStart != 0) {
            while (out.len > fractionStart && buffer[out.len - 1] == '0')
                --out.len;
            if (out.len == fractionStart)
                --out.len;
        }
        buffer[out.len] = '\0';
        return buffer;
    }

    // Too long for the caller's buffer: exponent form of the same digits.
    Out e = { buffer, bufferSize, 0 };
    if (x < 0)
        e.Put('-');
    // At least one digit is kept, even when `digits` is zero or negative.
    int keep = n < digits ? n : (digits > 0 ? digits : 1);
    while (keep > 1 && d[keep - 1] == '0')
        --keep;
    e.Put(d[0]);
    if (keep > 1) {
        e.Put('.');
        for (int i = 1; i < keep; ++i)
            e.Put(d[i]);
    }
    int exponent = point - 1;
    e.Put('e');
    e.Put(exponent < 0 ? '-' : '+');
    int magnitude = exponent < 0 ? -exponent : exponent;
    char expDigits[4];
    int ne = 0;
    do {
        expDigits[ne++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    // The exponent has at least two digits, stored in reverse. 1e20 in an 8-byte buffer comes out
    // as "1e+20".
    if (ne < 2)
        expDigits[ne++] = '0';
    while (ne > 0)
        e.Put(expDigits[--ne]);
    if (e.Fits()) {
        buffer[e.len] = '\0';
        return buffer;
    }
    Terminate(buffer, bufferSize, 0);
    return buffer;
}

// Writes four bytes at `offset`, or writes nothing, sets m_error and returns 1 when they do not
// all lie inside the buffer. Success leaves an earlier m_error standing.
int EndianBuffer::PutUInt32(std::int32_t offset, std::uint32_t value)
{
    // The sum is formed in 64 bits because an offset near the 32-bit maximum would overflow.
    if (offset < 0 || static_cast<std::int64_t>(offset) + 4 > m_size) {
        m_error = 1;
        return 1;
    }
    // Storing byte by byte makes the result independent of the host's byte order and of alignment.
    unsigned char* p = m_data + offset;
    if (m_order == LittleEndian) {
        p[0] = static_cast<unsigned char>(value);
        p[1] = static_cast<unsigned char>(value >> 8);
        p[2] = static_cast<unsigned char>(value >> 16);
        p[3] = static_cast<unsigned char>(value >> 24);
    } else {
        p[0] = static_cast<unsigned char>(value >> 24);
        p[1] = static_cast<unsigned char>(value >> 16);
        p[2] = static_cast<unsigned char>(value >> 8);
        p[3] = static_cast<unsigned char>(value);
    }
    return 0;
}

// The classic locale gives a "." and no digit grouping whatever the global locale is. The stream's
// default of six significant digits applies, so 1234567 becomes "1.23457e+06".
std::string StreamNumber(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace Velbrook
