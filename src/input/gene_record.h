// One annotated gene as it travels through the run, in the two coordinate
// systems it lives in, and the gene list.
#pragma once

#include <string>
#include <vector>

#include "input/gene_origin.h"

namespace quillet {

// The two coordinate systems a gene lives in. Records hold at most
// 2^31 - 1 bases (the genome reader refuses longer ones), so both fit an int;
// sums that can pass a record's end (a window past the last base) are
// worked in long long where they are made.
using FileCoordinate = int;  // 1-based, on the forward strand of the gene's record
using StrandPosition = int;  // 0-based index into the gene's own strand string

// What the model says of one start codon: the posteriors of its three
// classes, in the order the result files give them side by side.
struct Posteriors {
    double pTrue = 0.0;             // the start is the true start
    double pUpstreamFalse = 0.0;    // a false start upstream of the true one
    double pDownstreamFalse = 0.0;  // a false start downstream, inside the gene
};

// A gene as the annotation and the result files give it: file coordinates,
// 1-based and inclusive on the forward strand of the gene's record.
struct FileGene {
    int record = 0;  // index of the gene's record in the genome (FASTA order)
    FileCoordinate left = 0;   // 1-based left end; for a reverse gene the end of its stop codon
    FileCoordinate right = 0;  // 1-based right end; for a reverse gene the end of its start codon
    bool forward = false;           // true: forward strand ("+"), false: reverse strand
    Posteriors posteriors;          // of the start as given; all 0 as read
};

// A gene as the model and the training see it: strand positions, 0-based
// indices into the gene's own strand string of its record (the forward
// string for a forward gene, the reverse complement for a reverse one).
struct GeneRecord {
    int record = 0;         // index of the gene's record in the genome
    StrandPosition start = 0;          // first base of the start codon; noStart: no start codon found
    StrandPosition stop = 0;           // first base of the stop codon; training never moves it
    StrandPosition previousStart = 0;  // `start` when the current training iteration began
    bool forward = false;   // true: forward strand, false: reverse strand
    Posteriors posteriors;  // of the chosen start
};

// The start of a gene for which no start codon was found.
constexpr StrandPosition noStart = -1;

// Between the two systems on a record of `recordLength` bases; the two are
// inverses. A start of -1 comes back as left end 0 (forward) or right end
// recordLength + 1 (reverse).
GeneRecord toStrandPositions(const FileGene& gene, int recordLength);
FileGene toFileCoordinates(const GeneRecord& gene, int recordLength);

// Whether a gene list entry is kept: both ends inside 1 .. L of its
// record, shorter than half the record, and a whole number of codons long.
bool passesGeneFilter(long long left, long long right, int recordLength);

// What the gene list is matched against: each record's id and length.
struct RecordBounds {
    std::string id;
    int length = 0;
};

// How names in a gene list find their record. By id, always; a record
// without an id (a FASTA file without header) takes the first name that no
// record has. `loneRecordTakesAnyName`: on a genome of one record, the first
// name that no record has goes to that record too (a Glimmer3 run names its
// sequence after its own header, which need not be the genome's).
// `wholeRecordGenes`: a gene whose ends stand in their usual order (left
// below right) may be as long as its record, as on a short contig or a
// small plasmid; ends in the other order keep the half-record limit, which
// refuses a gene read around a circular record's origin.
struct NameRule {
    bool loneRecordTakesAnyName = false;
    bool wholeRecordGenes = false;
};

struct GeneListRead {
    std::vector<FileGene> genes;  // in file order
    // For each of `genes`, the 0-based number of the gene line it was read
    // from among all gene lines, kept or not.
    std::vector<long long> lineNumbers;
    // For each of `genes`, what the annotation said of it; filled by the
    // annotation readers (all default when the gene list is read alone).
    std::vector<GeneOrigin> origins;
    // The annotation as read (decompressed), for the formats whose corrected
    // copy the run writes (GFF3, GBFF); empty for the others.
    std::string annotationText;
    // GenBank flat files: CDS and gene features whose location did not parse,
    // or reaches past its record; they pass to the copy unchanged.
    long long unreadLocations = 0;
    long long locationsBeyondRecord = 0;
    long long geneLines = 0;      // lines read as genes (two integers and a strand token)
    long long dropped = 0;        // of them, left out by the filter of their record
    long long unmatched = 0;      // of them, in a record that the genome lacks
    std::vector<std::string> unmatchedNames;  // the first few names of such records, each once
    std::string error;            // empty when the annotation was read
};

// One line of a gene list as read, before it meets the genome: a ">NAME"
// heading, or a gene's ends and strand.
struct GeneListLine {
    bool heading = false;
    std::string record;  // a heading's NAME
    int left = 0, right = 0;
    bool inRange = true;  // false: an end too large for any record
    bool forward = false;
};

// The lines of a gene list up to the first line that is neither (the rule
// of parseGeneList).
std::vector<GeneListLine> readGeneListLines(const std::string& content);

// Where the annotation converters put what they read: the lines as a run
// reads them, and, when asked for, the same as gene list text (which a
// plain list shows the user, and the converters' tests compare).
struct GeneLineSink {
    std::vector<GeneListLine>* lines = nullptr;
    std::string* text = nullptr;
};

// A ">NAME" heading line as written (NAME after the ">", blanks allowed
// before it; its first word names the record).
void putHeading(GeneLineSink& sink, const std::string& line);

// A gene: its ends, the separator before its strand token and the token.
void putGene(GeneLineSink& sink, long long left, long long right, const char* separator, const std::string& strand);

// Whether a gene of these ends lies in a record of `recordLength` bases as
// the filter wants it (passesGeneFilter), with its stop codon inside.
bool keepsGene(long long left, long long right, bool forward, int recordLength, bool wholeRecordGenes = false);

// The lines matched to the records and filtered, as parseGeneList does.
GeneListRead resolveGeneListLines(const std::vector<GeneListLine>& lines, const std::vector<RecordBounds>& records,
                              NameRule rule = NameRule());

// Reads and filters a gene list: lines of left end, right end and strand
// token ("+" is forward, any other token reverse). A line ">NAME" starts the
// genes of record NAME; genes before any such line belong to the first
// record. The first other line whose two leading fields are not integers
// ends the list.
GeneListRead parseGeneList(const std::string& content, const std::vector<RecordBounds>& records,
                           NameRule rule = NameRule());
// The same on a genome of one unnamed record of `genomeLength` bases.
std::vector<FileGene> parseGeneList(const std::string& content, int genomeLength);

}  // namespace quillet
