// The genome FASTA reader and the base encoding every other stage works in.
#pragma once

#include <string>

// One byte as a base code: "0".."3" for A, C, G, T (either case, ambiguity
// letters folded onto one of them, N read as G) and "$" for anything else.
char encodeBase(char byte);

struct GenomeRead {
    std::string sequence;   // encoded bases of the first record
    std::string sequenceId; // first word of the header after ">"; empty without a header
    int ignoredRecords = 0; // records after the first, which are not read
    std::string error;      // empty when the file was read
};

// Reads the first record of a FASTA file. The first line is a header only
// when it begins with ">"; a later line beginning with ">" ends the genome.
GenomeRead readGenome(const std::string& path);

// The same on text already in memory (the reader's whole rule, for tests).
void encodeFasta(const std::string& content, GenomeRead& result);
