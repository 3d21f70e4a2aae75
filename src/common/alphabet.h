// The DNA alphabet as every stage reads it. The genome is held encoded, one
// character a base: "0", "1", "2", "3" for A, C, G, T and "$" for anything
// that is no base. A run of bases reads as a number in base 4, first base
// most significant; a codon so read is its codon code, 0 to 63 (ATG 14,
// TAA 48).
#pragma once

#include <array>
#include <string>

namespace quillet {

// The code of every byte: A, C, G, T in either case, the IUPAC ambiguity
// letters folded onto one of the bases they stand for (N read as G), "$"
// for everything else.
extern const std::array<char, 256> baseEncoding;

inline char encodeBase(char byte) { return baseEncoding[static_cast<unsigned char>(byte)]; }

// The IUPAC ambiguity letters (B, D, H, K, M, N, R, S, V, W, X, Y, either
// case), which the encoding folds onto a base without being one.
extern const std::array<bool, 256> ambiguityLetters;
inline bool isAmbiguityLetter(char byte) { return ambiguityLetters[static_cast<unsigned char>(byte)]; }

// Digit value of an encoded base; 4 or more for "$".
inline unsigned baseDigit(char code) { return static_cast<unsigned>(code - '0'); }

// The letter of a base code; "$" (no base) and anything else show as N.
char baseLetter(char code);

// Complement of one base code; "$" stays "$".
char complementBase(char code);

// The code of a codon of three base digits (each 0 to 3).
constexpr int codonOfDigits(unsigned first, unsigned second, unsigned third) {
    return static_cast<int>(16 * first + 4 * second + third);
}

// Codon code of three encoded bases ("0".."3"). Characters other than digits
// enter by their distance from "0", as the settings file's malformed codons do.
int codonCode(char first, char second, char third);

// A codon code as its three letters ("ATG"), or a word on a code that is no codon.
std::string codonName(int code);

}  // namespace quillet
