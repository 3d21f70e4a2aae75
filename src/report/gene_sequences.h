// The genes' own sequences, as the steps after start prediction need them:
// proteins (functional annotation, orthology, proteomics) and coding
// sequences, from the predicted start to the stop.
#pragma once

#include <string>
#include <vector>

#include "common/alphabet.h"
#include "input/gene_record.h"
#include "input/genome.h"

namespace quillet {

// The NCBI translation tables used by bacteria and archaea: 11 (and 1, which
// has the same amino acids), 4 (TGA is W) and 25 (TGA is G).
bool isTranslationTable(int table);

// The amino acid of a codon code (16*d0 + 4*d1 + d2, 0..63) under `table`;
// "*" for a stop.
char aminoAcid(int codon, int table);

// The bases of a gene on its own strand, from the first base of its start
// codon to the last of its stop codon: A, C, G, T, and N for a position that
// held an ambiguity letter or no base at all.
std::string codingSequence(const FileGene& gene, const SequenceRecord& record);

// Its protein: the start codon read as M whatever it is (initiator tRNA), a
// codon holding anything but A, C, G, T as X, inner stops as "*", and no
// trailing "*" for the stop codon itself. `fromStartCodon` false: the bases
// begin past a cut 5' end, and the first codon is read as any other.
std::string proteinSequence(const std::string& codingBases, int table, bool fromStartCodon = true);

// One FASTA record, the sequence wrapped at 60 letters a line.
void appendFastaRecord(std::string& out, const std::string& header, const std::string& sequence);

}  // namespace quillet
