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

// The %g form (6 significant digits) of a positive normal value below 1e15,
// computed from the six digits directly. Each rounding of the scaling leaves
// an error below 1e-9 in the scaled value, so rounding it is exact unless it
// lies that close to a half; then, and outside the range, the answer is left
// to the library. The tiny posteriors of most candidates take the same way.
std::size_t formatGeneralFast(double value, char* buffer) {
    if (!(value >= 2.2250738585072014e-308 && value < 1e15)) return 0;
    // log10(2) times the binary exponent (of a normal value, read from its
    // bits) is within one of the decimal one.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int binary = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    int exponent = static_cast<int>(std::floor(binary * 0.30102999566398120));
    double scaled = scaleByTen(value, 5 - exponent);
    if (scaled < 1e5) scaled = scaleByTen(value, 5 - --exponent);
    if (scaled >= 1e6) scaled = scaleByTen(value, 5 - ++exponent);
    if (scaled < 1e5 || scaled >= 1e6) return 0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    const int roundings = 5 - exponent > 22 ? (5 - exponent + 21) / 22 : 1;
    if (std::fabs(fraction - 0.5) < 1e-9 * roundings) return 0;
    long long digits = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }
    char text[6];
    for (int pair = 2; pair >= 0; --pair, digits /= 100) {
        const int two = static_cast<int>(digits % 100);
        text[2 * pair] = static_cast<char>('0' + two / 10);
        text[2 * pair + 1] = static_cast<char>('0' + two % 10);
    }
    int kept = 6;
    while (kept > 1 && text[kept - 1] == '0') --kept;
    std::size_t size = 0;
    if (exponent >= -4 && exponent < 6) {
        if (exponent < 0) {
            buffer[size++] = '0';
            buffer[size++] = '.';
            for (int zero = 0; zero < -exponent - 1; ++zero) buffer[size++] = '0';
            for (int d = 0; d < kept; ++d) buffer[size++] = text[d];
        } else {
            for (int d = 0; d <= exponent; ++d) buffer[size++] = text[d];
            if (kept > exponent + 1) {
                buffer[size++] = '.';
                for (int d = exponent + 1; d < kept; ++d) buffer[size++] = text[d];
            }
        }
    } else {
        buffer[size++] = text[0];
        if (kept > 1) {
            buffer[size++] = '.';
            for (int d = 1; d < kept; ++d) buffer[size++] = text[d];
        }
        buffer[size++] = 'e';
        buffer[size++] = exponent < 0 ? '-' : '+';
        // Two digits at least, as printf writes them.
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude >= 100) buffer[size++] = static_cast<char>('0' + magnitude / 100);
        buffer[size++] = static_cast<char>('0' + magnitude / 10 % 10);
        buffer[size++] = static_cast<char>('0' + magnitude % 10);
    }
    return size;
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
