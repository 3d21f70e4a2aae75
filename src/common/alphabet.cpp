/*
 * Turns bytes into base codes by table lookup, and codes into letters, complements and codon
 * numbers by switch and arithmetic. Both tables are filled once from short letter lists, so a
 * lookup is a single index. The functions after them take codes, not letters, and answer
 * unexpected input with a fallback value.
 */
#include "common/alphabet.h"

namespace quillet {

namespace {

constexpr std::array<bool, 256> makeAmbiguity() {
    std::array<bool, 256> table{};
    for (const char* letter = "BDHKMNRSVWXY"; *letter != '\0'; ++letter) {
        table[static_cast<unsigned char>(*letter)] = true;
        table[static_cast<unsigned char>(*letter - 'A' + 'a')] = true;
    }
    return table;
}

}  // namespace

const std::array<bool, 256> ambiguityLetters = makeAmbiguity();

namespace {

constexpr std::array<char, 256> makeEncoding() {
    std::array<char, 256> table{};
    for (auto& code : table) code = '$';
    // The group's index is the digit: N is in group 2, so 'N' and 'n' both become '2'.
    const char* groups[4] = {"ADWX", "BCMS", "GKNRV", "HTY"};
    for (int base = 0; base < 4; ++base) {
        for (const char* letter = groups[base]; *letter != '\0'; ++letter) {
            table[static_cast<unsigned char>(*letter)] = static_cast<char>('0' + base);
            table[static_cast<unsigned char>(*letter - 'A' + 'a')] = static_cast<char>('0' + base);
        }
    }
    return table;
}

}  // namespace

const std::array<char, 256> baseEncoding = makeEncoding();

char baseLetter(char code) {
    switch (code) {
        case '0': return 'A';
        case '1': return 'C';
        case '2': return 'G';
        case '3': return 'T';
        default: return 'N';
    }
}

char complementBase(char code) {
    switch (code) {
        case '0': return '3';
        case '1': return '2';
        case '2': return '1';
        case '3': return '0';
        default: return code;
    }
}

int codonCode(char first, char second, char third) {
    // No range check: '$' lies 12 below '0', so "$00" gives 16 * -12 = -192, which codonName words
    // as no codon.
    return 16 * (first - '0') + 4 * (second - '0') + (third - '0');
}

std::string codonName(int code) {
    if (code < 0 || code > 63) return "(no codon: code " + std::to_string(code) + ")";
    const char* const bases = "ACGT";
    // Code 14 splits into 14 / 16 = 0, 14 / 4 % 4 = 3 and 14 % 4 = 2: ATG.
    return {bases[code / 16], bases[code / 4 % 4], bases[code % 4]};
}

}  // namespace quillet
