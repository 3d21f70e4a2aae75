#include "common/number_format.h"

#include <charconv>

void appendReal(std::string& out, double value) {
    // The same characters as printf's %g (to_chars is defined so), without
    // printf's cost on tables of hundreds of thousands of numbers.
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void appendPadded(std::string& out, const std::string& text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

void appendPadded(std::string& out, long long value, std::size_t width) {
    appendPadded(out, std::to_string(value), width);
}
