// Number forms shared by the console and the result files.
#pragma once

#include <string>

// A double as an output stream writes it by default: general notation with
// 6 significant digits, trailing zeros dropped (0.5, 1, 1.23457e-05).
void appendReal(std::string& out, double value);

// `text` right-aligned in a field of `width` characters; longer text is kept whole.
void appendPadded(std::string& out, const std::string& text, std::size_t width);
void appendPadded(std::string& out, long long value, std::size_t width);
