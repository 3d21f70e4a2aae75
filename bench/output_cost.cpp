// What the user's annotation back costs: reading the annotation with what
// its copy needs, and writing the corrected copy and the protein and coding
// sequence files, timed apart from the training. run_bench.sh sets it
// beside whole runs on the same files.
//
// usage: output_cost GENOME ANNOTATION FORMAT OUTDIR   (FORMAT GFF3 or GBFF)
// Prints "read SECONDS" and "write SECONDS": medians of 5 rounds; the last
// round's split of the writing goes to standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "input/annotation.h"
#include "input/genbank_flat.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "report/corrected_genbank.h"
#include "report/corrected_gff3.h"
#include "report/gene_sequences.h"

using namespace quillet;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Genome genomeOf(GenomeRead read) {
    std::vector<GenomeStrands> strands;
    std::vector<std::string> ids;
    for (FastaRecord& record : read.records) {
        strands.push_back(buildStrands(std::move(record.sequence)));
        strands.back().ambiguous = std::move(record.ambiguous);
        ids.push_back(record.id);
    }
    return buildGenome(std::move(strands), ids);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: output_cost GENOME ANNOTATION FORMAT OUTDIR\n");
        return 2;
    }
    const std::string genomePath = argv[1], annotationPath = argv[2], format = argv[3], out = argv[4];
    const Genome genome = genomeOf(readGenome(genomePath));
    std::vector<RecordBounds> bounds;
    for (const SequenceRecord& record : genome.records) bounds.push_back({record.id, record.length});

    std::vector<double> reads, writes;
    for (int round = 0; round < 5; ++round) {
        auto begin = std::chrono::steady_clock::now();
        GbffFile gbff;
        GeneListRead read = convertAnnotation(annotationPath, format, bounds, &gbff);
        reads.push_back(seconds(begin));
        if (!read.error.empty()) {
            std::fprintf(stderr, "%s\n", read.error.c_str());
            return 1;
        }

        begin = std::chrono::steady_clock::now();
        // Every tenth gene moved one codon downstream, about the share a
        // run moves on a Prodigal annotation.
        std::string proteins, bases;
        std::vector<Gff3StartMove> gffMoves;
        std::vector<GbffStartMove> gbffMoves;
        for (std::size_t i = 0; i < read.genes.size(); ++i) {
            FileGene gene = read.genes[i];
            const bool moved = i % 10 == 0 && gene.right - gene.left > 9;
            const long long before = gene.forward ? gene.left : gene.right;
            if (moved) (gene.forward ? gene.left : gene.right) += gene.forward ? 3 : -3;
            const SequenceRecord& record = recordAt(genome, gene.record);
            const std::string coding = codingSequence(gene, record);
            const std::string protein = proteinSequence(coding, 11);
            const std::string header = read.origins[i].id + " " + record.id + ":" + std::to_string(gene.left) + "-" +
                                       std::to_string(gene.right) + (gene.forward ? "(+)" : "(-)") +
                                       (moved ? " start_moved=true" : " start_moved=false");
            appendFastaRecord(proteins, header, protein);
            appendFastaRecord(bases, header, coding);
            if (!moved) continue;
            const long long now = gene.forward ? gene.left : gene.right;
            if (format == "GFF3") gffMoves.push_back({read.origins[i].place, now, before});
            if (format == "GBFF") gbffMoves.push_back({read.origins[i].place, gene.left, gene.right, before, protein});
        }
        const double sequences = seconds(begin);
        const std::string copy = format == "GFF3" ? correctedGff3(read.annotationText, gffMoves)
                                                  : correctedGenbankFlat(read.annotationText, gbff, gbffMoves);
        const double copied = seconds(begin);
        const bool written = writeWholeFile(out + "/proteins.faa", proteins) &&
                             writeWholeFile(out + "/genes.ffn", bases) && writeWholeFile(out + "/copy", copy);
        writes.push_back(seconds(begin));
        if (round == 4)
            std::fprintf(stderr, "sequences %.4f, copy %.4f, files %.4f\n", sequences, copied - sequences,
                         writes.back() - copied);
        if (!written) {
            std::fprintf(stderr, "cannot write into %s\n", out.c_str());
            return 1;
        }
    }
    std::printf("read %.4f\nwrite %.4f\n", median(reads), median(writes));
    return 0;
}
