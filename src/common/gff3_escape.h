// The percent escapes of GFF3 text: what a column may hold as it stands and
// what must be written as "%" and two hex digits.
#pragma once

#include <string>

namespace quillet {

// A sequence id for column 1: every byte outside letters, digits and
// . : ^ * $ @ ! + _ ? - | escaped, so that any FASTA word makes a valid id.
std::string escapeGff3SeqId(const std::string& text);

// An attribute value for column 9: "%", ";", "=", "&", ",", tabs and other
// control characters escaped; everything else as it stands.
std::string escapeGff3Value(const std::string& text);

// "%" and two hex digits back to their byte; a "%" without two hex digits
// after it stays as it is.
std::string unescapeGff3(const std::string& text);

}  // namespace quillet
