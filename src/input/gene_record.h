// One annotated gene as it travels through the run, and the gene list file.
#pragma once

#include <string>
#include <vector>

// Coordinates live in one of two systems. File coordinates: 1-based,
// inclusive, on the forward strand, `start` = left end, `stop` = right end.
// Strand positions: 0-based indices into the gene's own strand string,
// `start` = first base of the start codon, `stop` = first base of the stop
// codon. toStrandPositions and toFileCoordinates move between them.
struct GeneRecord {
    int start = 0;          // left end (file) or start codon (strand); -1: no start codon found
    int stop = 0;           // right end (file) or stop codon (strand); training never moves it
    int previousStart = 0;  // `start` when the current training iteration began
    int previousStop = 0;   // `stop` when the current training iteration began
    char forward = 0;       // 1: forward strand ("+"), 0: reverse strand
    double pTrue = 0.0;             // posterior: the chosen start is the true start
    double pUpstreamFalse = 0.0;    // posterior: a false start upstream of the true one
    double pDownstreamFalse = 0.0;  // posterior: a false start downstream, inside the gene
};

void toStrandPositions(GeneRecord& gene, int genomeLength);
void toFileCoordinates(GeneRecord& gene, int genomeLength);

// Whether a gene list entry is kept: both ends inside 1 .. L-1, shorter than
// half the genome, and a whole number of codons long.
bool passesGeneFilter(long long left, long long right, int genomeLength);

struct GeneListRead {
    std::vector<GeneRecord> genes;  // in file coordinates, in file order
    std::string error;              // empty when the file was read
};

// Reads and filters a gene list file: lines of left end, right end and strand
// token ("+" is forward, any other token reverse). The first line whose two
// leading fields are not integers ends the list.
GeneListRead readGeneList(const std::string& path, int genomeLength);
std::vector<GeneRecord> parseGeneList(const std::string& content, int genomeLength);
