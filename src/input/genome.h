// Both strands of every genome record and the genome's base composition.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "common/parallel.h"

namespace quillet {

struct GenomeStrands {
    std::string reverseStrand;  // reverse complement, read 5' to 3'
    std::string forwardStrand;  // the encoded sequence as read
    int length = 0;             // bases of either strand
    std::vector<int> ambiguous;  // forward positions of ambiguity letters (folded onto a base)
};

// One record of the genome (chromosome, plasmid, contig): a linear sequence
// that no reading frame, window or candidate crosses. Strand positions are
// 0-based indices into one of its two strings.
struct SequenceRecord {
    std::string id;             // first word of its FASTA header; empty without one
    std::string reverseStrand;
    std::string forwardStrand;
    int length = 0;             // bases of either strand: the gene filter's bound
    std::vector<int> ambiguous;  // forward positions (0-based, ascending) of ambiguity letters
};

struct Genome {
    std::vector<SequenceRecord> records;  // in FASTA order
    long long length = 0;                 // bases of all records together
    // Frequencies of A, C, G, T on the forward strands, over the positions
    // that hold one of the four bases; all 0 when there is none.
    std::array<double, 4> baseFrequencies{};
    // Whether a position may hold a non-base ("$"), so that windows need
    // checking; buildGenome clears it for a genome of bases only.
    bool hasNonBases = true;
};


// Takes the encoded sequence over (no copy of a multi-megabase string).
GenomeStrands buildStrands(std::string sequence);
// A genome of the one record `strands`, named `id`.
Genome buildGenome(GenomeStrands strands, const std::string& id = std::string());
// A genome of several records, each given as its strands and id; with
// `workers`, the records are tallied side by side.
Genome buildGenome(std::vector<GenomeStrands> strands, const std::vector<std::string>& ids,
                   const Workers& workers = Workers());

// GC content in percent: 100 * (frequency of C + frequency of G).
double gcContent(const Genome& genome);

// The records' ids, in genome order.
std::vector<std::string> recordIds(const Genome& genome);

// The record a gene lies on, given the gene's record index.
inline const SequenceRecord& recordAt(const Genome& genome, int record) {
    return genome.records[static_cast<std::size_t>(record)];
}

// The strand string a gene is read on.
inline const std::string& strandOf(const SequenceRecord& record, bool forward) {
    return forward ? record.forwardStrand : record.reverseStrand;
}

}  // namespace quillet
