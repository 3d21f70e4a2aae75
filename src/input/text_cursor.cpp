/*
 * Parses words, integers and lines from a text through a cursor that the reading functions
 * advance. Word and integer reads stop right after their last character, so the line feed behind
 * it is still unread: a following line read returns the rest of that same line, perhaps empty.
 * Integers share one saturating digit reader and one clamp, so a digit run of any length is
 * consumed whole without overflow.
 */
#include "input/text_cursor.h"

#include <cctype>
#include <climits>

namespace quillet {

namespace {
// The cast matters for bytes above 127: std::isspace is undefined for negative values other than
// EOF.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipSpace(TextCursor& cursor) {
    const std::string& text = *cursor.text;
    while (cursor.at < text.size() && isSpace(text[cursor.at])) ++cursor.at;
}

// Digits from `at` on, accumulated with saturation; returns the end.
std::size_t readDigits(const std::string& text, std::size_t at, long long& magnitude) {
    magnitude = 0;
    for (; at < text.size() && isDigit(text[at]); ++at) {
        // Past LLONG_MAX / 20 (about 4.6e17) further digits are consumed but not added. One more
        // step from that limit stays below LLONG_MAX, and a stuck value is still far outside int,
        // so clamping works.
        if (magnitude <= LLONG_MAX / 20) magnitude = magnitude * 10 + (text[at] - '0');
    }
    return at;
}

int clampToInt(long long value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
}  // namespace

std::string nextWord(TextCursor& cursor) {
    skipSpace(cursor);
    const std::string& text = *cursor.text;
    const std::size_t begin = cursor.at;
    while (cursor.at < text.size() && !isSpace(text[cursor.at])) ++cursor.at;
    return text.substr(begin, cursor.at - begin);
}

bool nextInteger(TextCursor& cursor, int& value, bool& inRange) {
    skipSpace(cursor);
    const std::string& text = *cursor.text;
    std::size_t at = cursor.at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // Only the local index has passed the sign, so on "-x" the cursor stays at "-".
    if (at >= text.size() || !isDigit(text[at])) return false;
    long long magnitude = 0;
    cursor.at = readDigits(text, at, magnitude);
    const long long signedValue = negative ? -magnitude : magnitude;
    inRange = signedValue >= INT_MIN && signedValue <= INT_MAX;
    value = clampToInt(signedValue);
    return true;
}

bool nextLine(TextCursor& cursor, std::string& line) {
    const std::string& text = *cursor.text;
    if (cursor.at >= text.size()) return false;
    std::size_t end = text.find('\n', cursor.at);
    if (end == std::string::npos) end = text.size();
    line.assign(text, cursor.at, end - cursor.at);
    // Text ending in a line feed yields no extra empty line: "a\n" gives just "a".
    cursor.at = end < text.size() ? end + 1 : end;
    return true;
}

void skipRestOfLine(TextCursor& cursor) {
    const std::string& text = *cursor.text;
    const std::size_t end = text.find('\n', cursor.at);
    cursor.at = end == std::string::npos ? text.size() : end + 1;
}

int leadingInteger(const std::string& word) {
    std::size_t at = 0;
    while (at < word.size() && isSpace(word[at])) ++at;
    bool negative = false;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) negative = word[at++] == '-';
    long long magnitude = 0;
    readDigits(word, at, magnitude);
    return clampToInt(negative ? -magnitude : magnitude);
}

}  // namespace quillet
