#include "common/number_format.h"

#include <cstdio>

void appendReal(std::string& out, double value) {
    char buffer[64];
    const int size = std::snprintf(buffer, sizeof buffer, "%g", value);
    out.append(buffer, static_cast<std::size_t>(size));
}

void appendPadded(std::string& out, const std::string& text, std::size_t width) {
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += text;
}

void appendPadded(std::string& out, long long value, std::size_t width) {
    appendPadded(out, std::to_string(value), width);
}
