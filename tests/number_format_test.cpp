/*
 * Holds appendReal to the text printf gives for "%g", first on fixed pairs, then on generated and
 * extreme doubles that snprintf formats at run time. The helpers return a fresh string per value,
 * so texts never run together. The padding test does the opposite and appends several fields to
 * one string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/number_format.h"

using namespace quillet;

namespace {

std::string printfGeneral(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string formatted(double value) {
    std::string out;
    appendReal(out, value);
    return out;
}

TEST(NumberFormat, TheFormsOfTheResultFiles) {
    // Six significant digits, with the form chosen after rounding: 0.00009999995 rounds up to
    // 0.0001 and so needs no exponent. 123456.5 is an exact tie and goes to the even digit.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1"},          {0.5, "0.5"},          {0.999999, "0.999999"}, {0.9999996, "1"},
        {0.000012345678, "1.23457e-05"}, {0.000123457, "0.000123457"}, {0.0, "0"},
        {5.4321e-07, "5.4321e-07"}, {820.0, "820"}, {123456.5, "123456"}, {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},  {0.00009999995, "0.0001"}, {99999.95, "99999.9"}, {99999.96, "100000"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(formatted(value), text) << value;
}

// Every magnitude and both sides of each rounding boundary, against printf.
TEST(NumberFormat, AgreesWithPrintfOnRandomValues) {
    std::mt19937_64 random(20261220);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30), deep(-320, -30);
    for (int n = 0; n < 400000; ++n) {
        const int e = n % 3 == 0 ? deep(random) : exponent(random);
        const double m = mantissa(random);
        double value = m * std::pow(10.0, e);
        if (n % 4 == 1) value = std::nextafter(std::round(value * 1e5) / 1e5, 0.0);
        // A tie at the sixth digit for values from 0.1 to 1. Where n % 12 == 6, the next step
        // replaces it: m = 1.2345678 gives 123456.5 times 10^(e - 5).
        if (n % 4 == 2) value = (std::floor(value * 1e6) + 0.5) / 1e6;
        // Halfway between two six-digit values at every magnitude.
        if (n % 12 == 6) value = (std::floor(m * 1e5) + 0.5) * std::pow(10.0, e - 5);
        if (n % 8 == 3) value = -value;
        ASSERT_EQ(formatted(value), printfGeneral(value)) << std::hexfloat << value;
    }
    for (double special : {HUGE_VAL, -HUGE_VAL, 1e-320, 1e300, 0.1, 0.25, 1.0 / 3.0, 2.0 / 3.0, 2.2250738585072014e-308,
                           4.9406564584124654e-324, 1e-300, 9.999995e-300})
        EXPECT_EQ(formatted(special), printfGeneral(special));
}

// The width is a minimum: 12345678901 keeps its eleven digits in a width of 5, and the minus sign
// of -5 counts towards its 4.
TEST(NumberFormat, PaddedIntegersAndTexts) {
    std::string out;
    appendPadded(out, 337LL, 10);
    appendPadded(out, -5LL, 4);
    appendPadded(out, 12345678901LL, 5);
    appendPadded(out, std::string("abc"), 5);
    EXPECT_EQ(out, "       337  -512345678901  abc");
}

}  // namespace
