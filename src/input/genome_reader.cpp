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

void encodeFasta(const std::string& content, GenomeRead& result) {
    result.sequence.clear();
    result.sequenceId.clear();
    result.ignoredRecords = 0;
    std::size_t at = 0;
    const std::size_t size = content.size();
    // Blank lines before the first record carry nothing.
    while (at < size && isBlank(content[at])) ++at;
    if (at < size && content[at] == '>') {
        // The first word names the sequence, as GFF3 files name it in their
        // first column; blanks between ">" and the word are not part of it.
        ++at;
        while (at < size && !isLineEnd(content[at]) && isBlank(content[at])) ++at;
        const std::size_t idBegin = at;
        while (at < size && !isBlank(content[at])) ++at;
        result.sequenceId.assign(content, idBegin, at - idBegin);
        while (at < size && !isLineEnd(content[at])) ++at;
    }
    result.sequence.reserve(size - at);
    bool lineStart = true;
    for (; at < size; ++at) {
        const char c = content[at];
        if (isLineEnd(c)) {
            lineStart = true;
            continue;
        }
        if (lineStart && c == '>') {
            // Only the first record is the genome; count the rest so the user
            // learns that they were not read.
            for (; at < size; ++at) {
                if ((at == 0 || isLineEnd(content[at - 1])) && content[at] == '>') ++result.ignoredRecords;
            }
            break;
        }
        lineStart = false;
        if (!isBlank(c)) result.sequence += encoding[static_cast<unsigned char>(c)];
    }
}

GenomeRead readGenome(const std::string& path) {
    GenomeRead result;
    std::string content;
    switch (readWholeFile(path, content)) {
        case ReadStatus::ok: break;
        case ReadStatus::missing: result.error = "file " + path + " not found!"; return result;
        case ReadStatus::directory: result.error = "file " + path + " is a directory, not a FASTA file!"; return result;
        case ReadStatus::readError: result.error = "file " + path + " could not be read to its end!"; return result;
    }
    encodeFasta(content, result);
    if (result.sequence.size() > static_cast<std::size_t>(INT_MAX)) {
        result.sequence.clear();
        result.error = "file " + path + " holds more than 2147483647 bases, too many for one genome!";
    }
    return result;
}
