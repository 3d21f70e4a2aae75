// Writes the scaling benchmark's inputs into the current directory:
//   make_large_input GENOME_BASES GENES
// genome.fna (60-base lines), genome_one_line.fna (the sequence on one
// line), genes.kalix, genes.glimmer3, genes.ptt, and genes_long_line.kalix
// (the genes after a first line of 10 MB of digits).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "large_input.h"

namespace {
void write(const char* name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        std::cerr << "cannot write " << name << "\n";
        std::exit(1);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_large_input GENOME_BASES GENES\n";
        return 2;
    }
    const long long length = std::atoll(argv[1]);
    const long long count = std::atoll(argv[2]);
    if (length < 10000 || count < 0) {
        std::cerr << "GENOME_BASES must be at least 10000 and GENES not negative\n";
        return 2;
    }
    const std::vector<LargeGene> genes = largeGenes(length, count, 7);
    std::string bases = largeGenomeBases(length, 5);
    plantStopCodons(bases, genes);
    write("genome.fna", fastaOf(bases, 60));
    write("genome_one_line.fna", fastaOf(bases, bases.size()));
    const std::string kalix = kalixOf(genes);
    write("genes.kalix", kalix);
    write("genes.glimmer3", glimmer3Of(genes));
    write("genes.ptt", proteinTableOf(genes));
    // Out of the int range: the reader drops it and goes on with the genes.
    write("genes_long_line.kalix", std::string(10000000, '9') + " 300 +\n" + kalix);
    return 0;
}
