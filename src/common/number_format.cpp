#include "common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillet {

namespace {

// Exact powers of ten as doubles (up to 10^22 every one is representable).
constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// value * 10^shift, rounded once (a multiplication or a division by an
// exact power of ten) up to 10^22, and once more for each further 10^22.
double scaleByTen(double value, int shift) {
    if (shift < 0) return value / powersOfTen[-shift];
    for (; shift > 22; shift -= 22) value *= powersOfTen[22];
    return value * powersOfTen[shift];
}

// "00" to "99": two digits at a time.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The %g form (6 significant digits) of a positive normal value below 1e15,
// computed from the six digits directly. Each rounding of the scaling leaves
// an error below 1e-9 in the scaled value, so rounding it is exact unless it
// lies that close to a half; then, and outside the range, the answer is left
// to the library. The tables' posteriors run over many magnitudes in no
// order, so the common path has few branches for a processor to guess: it
// writes whole words and works out the length after.
std::size_t formatGeneralFast(double value, char* buffer) {
    if (!(value >= 2.2250738585072014e-308 && value < 1e15)) return 0;
    // floor(log10(2) times the binary exponent, read from the bits of a
    // normal value), exact for every exponent of a double; >> of a negative
    // int shifts in its sign. It is the decimal exponent or one below it.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    int exponent = (binary * 78913) >> 18;
    double scaled = scaleByTen(value, 5 - exponent);
    if (scaled < 1e5) {
        // Only where the scaling rounded down onto the boundary.
        scaled = scaleByTen(value, 5 - --exponent);
        if (scaled >= 1e6) scaled = scaleByTen(value, 5 - ++exponent);
    } else {
        const double lower = scaleByTen(value, 4 - exponent);
        const bool up = scaled >= 1e6;
        scaled = up ? lower : scaled;
        exponent += up;
    }
    if (scaled < 1e5 || scaled >= 1e6) return 0;
    const long long whole = static_cast<long long>(scaled);  // the floor of a positive value
    const double fraction = scaled - static_cast<double>(whole);
    const int roundings = 5 - exponent > 22 ? (5 - exponent + 21) / 22 : 1;
    if (std::fabs(fraction - 0.5) < 1e-9 * roundings) return 0;
    long long digits = whole + (fraction > 0.5 ? 1 : 0);
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }
    // The six digits, then room that whole-word copies may read.
    char text[16] = {};
    const int high = static_cast<int>(digits / 10000), middle = static_cast<int>(digits / 100 % 100),
              low = static_cast<int>(digits % 100);
    std::memcpy(text, digitPairs + 2 * high, 2);
    std::memcpy(text + 2, digitPairs + 2 * middle, 2);
    std::memcpy(text + 4, digitPairs + 2 * low, 2);
    // Digits kept: six less the trailing zeros, found as the zero bytes at
    // the top of the digits' word once each "0" is made a zero byte; the
    // first digit is never 0.
    std::uint64_t word = 0;
    std::memcpy(&word, text, 6);
    const int kept = 8 - __builtin_clzll(word ^ 0x303030303030ULL) / 8;
    if (exponent >= -4 && exponent < 6) {
        if (exponent < 0) {
            // 0.000ddd: the zeros are written whole, the digits over them.
            std::memcpy(buffer, "0.000000", 8);
            std::memcpy(buffer + 1 - exponent, text, 8);
            return static_cast<std::size_t>(1 - exponent + kept);
        }
        // ddd.ddd: the digits whole, then those after the point one place on.
        const int point = exponent + 1;
        std::memcpy(buffer, text, 8);
        std::memcpy(buffer + point + 1, text + point, 8);
        buffer[point] = '.';
        return static_cast<std::size_t>(kept > point ? kept + 1 : point);
    }
    buffer[0] = text[0];
    buffer[1] = '.';
    std::memcpy(buffer + 2, text + 1, 8);
    std::size_t size = kept > 1 ? static_cast<std::size_t>(kept) + 1 : 1;
    buffer[size++] = 'e';
    buffer[size++] = exponent < 0 ? '-' : '+';
    // Two digits at least, as printf writes them.
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) buffer[size++] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(buffer + size, digitPairs + 2 * (magnitude % 100), 2);
    return size + 2;
}

}  // namespace

std::size_t formatReal(double value, char* buffer) {
    // The characters of printf's %g. The result tables hold hundreds of
    // thousands of numbers, so the common case is formatted here; to_chars
    // (defined to give printf's characters) takes the rest.
    if (const std::size_t size = formatGeneralFast(value, buffer); size > 0) return size;
    return static_cast<std::size_t>(
        std::to_chars(buffer, buffer + realSize, value, std::chars_format::general, 6).ptr - buffer);
}

std::size_t formatInteger(long long value, char* buffer) {
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + integerSize, value).ptr - buffer);
}

void appendReal(std::string& out, double value) {
    char buffer[realSize];
    out.append(buffer, formatReal(value, buffer));
}

void appendPadded(std::string& out, const std::string& text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

void appendPadded(std::string& out, long long value, std::size_t width) {
    char buffer[integerSize];
    const std::size_t size = formatInteger(value, buffer);
    if (size < width) out.append(width - size, ' ');
    out.append(buffer, size);
}

}  // namespace quillet
