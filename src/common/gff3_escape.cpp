/*
 * Escapes and unescapes text byte by byte, strictly for sequence ids and more loosely for
 * attribute values. Ids go by a list of what may stay, values by a list of what may not. Both
 * write their escapes through appendEscaped, in the form that unescapeGff3 turns back into bytes.
 */
#include "common/gff3_escape.h"

#include <cstring>

namespace quillet {

namespace {

const char* const hexDigits = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

bool isSeqIdByte(unsigned char byte) {
    // High bytes are escaped one at a time, so a two-byte UTF-8 letter in an id becomes two
    // escapes.
    if (byte >= 0x80) return false;
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    // strchr also finds the terminating zero, so without the first test a zero byte would pass as
    // allowed.
    return byte != '\0' && std::strchr(".:^*$@!+_?-|", byte) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// GFF3 allows only this set unescaped in a seqid; a first "%" is escaped like
// any other byte so that the id reads back unchanged.
std::string escapeGff3SeqId(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isSeqIdByte(byte))
            out += c;
        else
            appendEscaped(out, byte);
    }
    return out;
}

// ";" "=" "&" "," separate attributes, tags and list items; "%" starts an escape.
std::string escapeGff3Value(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isControl(byte) || (byte != '\0' && std::strchr("%;=&,", byte) != nullptr))
            appendEscaped(out, byte);
        else
            out += c;
    }
    return out;
}

std::string unescapeGff3(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2]));
            // With the loop's own step this passes the whole escape, so a decoded "%" is not read
            // again: "%253B" gives "%3B", not ";".
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

}  // namespace quillet
