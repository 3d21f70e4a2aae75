// Number forms shared by the console and the result files.
#pragma once

#include <string>

namespace quillet {

// Room that formatReal and formatInteger need at most.
constexpr std::size_t realSize = 40;
constexpr std::size_t integerSize = 24;

// A double as an output stream writes it by default: general notation with
// 6 significant digits, trailing zeros dropped (0.5, 1, 1.23457e-05).
// Writes into `buffer` (realSize bytes) and returns the length.
std::size_t formatReal(double value, char* buffer);
void appendReal(std::string& out, double value);

// Plain decimal into `buffer` (integerSize bytes); returns the length.
std::size_t formatInteger(long long value, char* buffer);

// `text` right-aligned in a field of `width` characters; longer text is kept whole.
void appendPadded(std::string& out, const std::string& text, std::size_t width);
void appendPadded(std::string& out, long long value, std::size_t width);

}  // namespace quillet
