// Straightforward forms of steps the product does in faster or batched ways,
// kept for the tests to hold the product against: one window counted, one
// candidate scored, one gene's candidates listed.
#pragma once

#include <string>
#include <vector>

#include "model/candidates.h"
#include "model/tis_model.h"

using namespace quillet;

// 4 x the k bases from p in base 4: the first of the four rows sharing them.
inline int contextIndex(const std::string& strand, int p, int order) {
    int index = 0;
    for (int t = 0; t < order; ++t) index = index * 4 + static_cast<int>(baseDigit(strand[static_cast<std::size_t>(p + t)]));
    return index * 4;
}

// Counts the window that begins at w into `table`: one (k+1)-mer per column.
// A weight of -1 takes a window counted before out again.
inline void addWindow(ProbabilityMatrix& table, const std::string& strand, int w, int order, double weight = 1.0) {
    for (int j = 0; j < table.cols; ++j) entry(table, kmerIndex(strand, w + j, order), j) += weight;
}

// The three class posteriors of the candidate codon at i, normalised in log
// space. False, with nothing written, when the window holds a non-base.
inline bool classPosteriors(const TisModel& model, int upstream, const std::string& strand, int i, Posteriors& result) {
    ScoredCandidate scored;
    if (classPosteriorsBatch(model, {strand, &i, 1, upstream}, &scored) == 0) return false;
    result = scored.posteriors;
    return true;
}

// In-frame start codons from the longest-ORF start downstream, most upstream
// first, ending more than 30 bases before the stop codon: the shortest reading
// frame worth rescoring. Training mode lists at most `maxCandidates`.
inline std::vector<int> enumerateCandidates(const std::string& strand, GeneRecord& gene, SearchMode mode,
                                            int maxCandidates, int genomeLength, const SearchSettings& settings) {
    GeneCandidates found = findCandidates(strand, gene, settings);
    gene.start = found.orfStart;
    found.positions.resize(usableCandidates(found, gene, mode, maxCandidates, genomeLength, settings));
    return found.positions;
}
