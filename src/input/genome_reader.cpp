#include "input/genome_reader.h"

#include <array>
#include <climits>

#include "common/file_io.h"

namespace {

constexpr std::array<char, 256> makeEncoding() {
    std::array<char, 256> table{};
    for (auto& code : table) code = '$';
    const char* groups[4] = {"ADWX", "BCMS", "GKNRV", "HTY"};
    for (int base = 0; base < 4; ++base) {
        for (const char* letter = groups[base]; *letter != '\0'; ++letter) {
            table[static_cast<unsigned char>(*letter)] = static_cast<char>('0' + base);
            table[static_cast<unsigned char>(*letter - 'A' + 'a')] = static_cast<char>('0' + base);
        }
    }
    return table;
}
constexpr std::array<char, 256> encoding = makeEncoding();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// A lone CR ends a line too, so files written with old Mac line ends keep
// their header apart from the sequence.
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

char encodeBase(char byte) { return encoding[static_cast<unsigned char>(byte)]; }

namespace {

// The reader's rule on a text it may overwrite: the codes are written over
// the text from its beginning, never ahead of what is still to be read, so a
// genome needs no second buffer of its size.
void encodeFastaInPlace(std::string& text, GenomeRead& result) {
    result.sequenceId.clear();
    result.ignoredRecords = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    // Blank lines before the first record carry nothing.
    while (at < end && isBlank(*at)) ++at;
    if (at < end && *at == '>') {
        // The first word names the sequence, as GFF3 files name it in their
        // first column; blanks between ">" and the word are not part of it.
        ++at;
        while (at < end && !isLineEnd(*at) && isBlank(*at)) ++at;
        const char* const idBegin = at;
        while (at < end && !isBlank(*at)) ++at;
        result.sequenceId.assign(idBegin, at);
        while (at < end && !isLineEnd(*at)) ++at;
    }
    // White space encodes to nothing, every other byte to one code; a line
    // that begins with ">" ends the genome.
    std::array<char, 256> codes = encoding;
    for (char blank : {' ', '\t', '\n', '\r', '\v', '\f'}) codes[static_cast<unsigned char>(blank)] = 0;
    char* const begin = text.data();
    char* out = begin;
    for (; at < end; ++at) {
        const char c = *at;
        if (isLineEnd(c) && at + 1 < end && at[1] == '>') {
            // Only the first record is the genome; count the rest so the user
            // learns that they were not read.
            for (const char* p = at + 1; p < end; ++p)
                if (*p == '>' && isLineEnd(p[-1])) ++result.ignoredRecords;
            break;
        }
        const char code = codes[static_cast<unsigned char>(c)];
        *out = code;
        out += code != 0;
    }
    text.resize(static_cast<std::size_t>(out - begin));
    result.sequence = std::move(text);
}

}  // namespace

void encodeFasta(const std::string& content, GenomeRead& result) {
    std::string text = content;
    encodeFastaInPlace(text, result);
}

GenomeRead readGenome(const std::string& path) {
    GenomeRead result;
    std::string content;
    switch (readWholeFile(path, content)) {
        case ReadStatus::ok: break;
        case ReadStatus::missing: result.error = "file " + path + " not found!"; return result;
        case ReadStatus::directory: result.error = "file " + path + " is a directory, not a FASTA file!"; return result;
        case ReadStatus::device: result.error = "file " + path + " is a device, not a FASTA file!"; return result;
        case ReadStatus::readError: result.error = "file " + path + " could not be read to its end!"; return result;
    }
    encodeFastaInPlace(content, result);
    if (result.sequence.size() > static_cast<std::size_t>(INT_MAX)) {
        result.sequence.clear();
        result.error = "file " + path + " holds more than 2147483647 bases, too many for one genome!";
    }
    return result;
}
