// The genome FASTA reader and the base encoding every other stage works in.
#pragma once

#include <string>
#include <vector>

#include "common/alphabet.h"
#include "common/parallel.h"
#include "input/genbank_flat.h"

namespace quillet {

// One sequence of the genome: a chromosome, a plasmid or a contig.
struct FastaRecord {
    std::string id;        // first word of the header after ">"; empty without a header
    std::string sequence;  // encoded bases
    // Positions in `sequence` (0-based) of ambiguity letters (N, R, Y, ...),
    // which the encoding folds onto a base: the protein file reads their
    // codons as X.
    std::vector<int> ambiguous;
};

struct GenomeRead {
    std::vector<FastaRecord> records;  // in file order, repeated ids left out
    int repeatedIds = 0;               // records left out: an earlier record has their id
    std::string error;                 // empty when the file was read
};

// Reads every record of a FASTA file, gzip-compressed or not, or the
// sequence section of a GFF3 file that carries one after "##FASTA". The
// first line is a header only when it begins with ">"; every later line that
// begins with ">" starts a new record. With `workers`, the records of a
// file of several are encoded side by side.
GenomeRead readGenome(const std::string& path, const Workers& workers = Workers());

// The genome of a GenBank flat file: the ORIGIN of each record under the id
// its genes are matched by (accession.version, else the LOCUS name).
GenomeRead genomeOfGenbankText(const std::string& text, const std::string& path);

// The same from a file already parsed, whose sequences it takes over (each
// record keeps its features and its sequenceLength).
GenomeRead genomeOfGenbank(GbffFile& file, const std::string& path);

// The same on text already in memory (the reader's whole rule, for tests);
// `path` only names the file in the error line.
GenomeRead encodeGenomeText(std::string text, const std::string& path = "genome", const Workers& workers = Workers());

// Total bases over all records.
long long totalBases(const GenomeRead& read);

}  // namespace quillet
