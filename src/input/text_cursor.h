// Reading a text in memory the way the annotation formats are read: words
// separated by white space across line ends, whole lines, and the rest of a
// line thrown away. One pass, no copies of the text.
#pragma once

#include <string>

namespace quillet {

struct TextCursor {
    const std::string* text = nullptr;
    std::size_t at = 0;
};

inline bool atEnd(const TextCursor& cursor) { return cursor.at >= cursor.text->size(); }

// The next whitespace-delimited word, line ends skipped; empty at the end.
std::string nextWord(TextCursor& cursor);

// The next integer, white space and line ends skipped first: optional sign,
// then at least one digit. False when none stands there (the cursor then
// rests on the offending character). `inRange` tells whether it fits an int;
// `value` is clamped when it does not.
bool nextInteger(TextCursor& cursor, int& value, bool& inRange);

// Up to the next line feed, which is consumed and not part of the line.
// False only when the cursor is already at the end.
bool nextLine(TextCursor& cursor, std::string& line);

// Throws away everything up to and including the next line feed.
void skipRestOfLine(TextCursor& cursor);

// The leading integer of a word: leading white space skipped, an optional
// sign and the digits after it; no digits give 0. Clamped to the int range.
int leadingInteger(const std::string& word);

}  // namespace quillet
