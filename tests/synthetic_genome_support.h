// Reading what quillet-synth writes (gene lists, the genome) and what ornifex
// writes (the fixed-width result tables), for the tests of both.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

// One line "left right strand" of genes.txt or truth.txt.
struct GeneLine {
    long left = 0;
    long right = 0;
    char strand = '?';
};

// The end a gene's stop codon sits at, and the end of its start codon.
inline long stopEnd(const GeneLine& gene) { return gene.strand == '+' ? gene.right : gene.left; }
inline long startEnd(const GeneLine& gene) { return gene.strand == '+' ? gene.left : gene.right; }

inline std::vector<GeneLine> readGeneLines(const std::string& path) {
    std::vector<GeneLine> genes;
    std::istringstream in(readFile(path));
    GeneLine gene;
    std::string strand;
    while (in >> gene.left >> gene.right >> strand) {
        gene.strand = strand.size() == 1 ? strand[0] : '?';
        genes.push_back(gene);
    }
    return genes;
}

// One line of tis_predictions.txt or all_candidates.txt: ends in columns
// 1-10 and 11-20, a blank, the strand, then protein length and the three
// posteriors (upstream false, true, downstream false) in fields of 15.
struct ResultLine {
    GeneLine gene;
    double pUpstreamFalse = 0;
    double pTrue = 0;
    double pDownstreamFalse = 0;
    bool wellFormed = false;
};

inline bool parseWholeNumber(const std::string& field, long& value) {
    char* end = nullptr;
    value = std::strtol(field.c_str(), &end, 10);
    return end != field.c_str() && *end == '\0';
}

inline bool parseReal(const std::string& field, double& value) {
    char* end = nullptr;
    value = std::strtod(field.c_str(), &end);
    return end != field.c_str() && *end == '\0';
}

inline ResultLine parseResultLine(const std::string& line) {
    ResultLine result;
    long proteinLength = 0;
    if (line.size() != 82 || line[20] != ' ') return result;
    result.gene.strand = line[21];
    result.wellFormed = parseWholeNumber(line.substr(0, 10), result.gene.left) &&
                        parseWholeNumber(line.substr(10, 10), result.gene.right) &&
                        (line[21] == '+' || line[21] == '-') && parseWholeNumber(line.substr(22, 15), proteinLength) &&
                        parseReal(line.substr(37, 15), result.pUpstreamFalse) &&
                        parseReal(line.substr(52, 15), result.pTrue) &&
                        parseReal(line.substr(67, 15), result.pDownstreamFalse);
    return result;
}

inline std::vector<ResultLine> readResultLines(const std::string& path) {
    std::vector<ResultLine> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) lines.push_back(parseResultLine(line));
    return lines;
}
