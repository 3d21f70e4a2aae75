// A dense annotation end to end, at a scale the suite can afford (the
// benchmark bench/large_annotation.sh times the full 100,000 genes on 5 Mb):
// every gene comes through, and the same genes in three formats give the
// same predictions.
#include <gtest/gtest.h>

#include <string>

#include "../bench/large_input.h"
#include "test_support.h"

namespace {

// Everything but the INPUT value is the same for every format, so runs can differ only in how the
// annotation is read.
std::string settingsFor(const std::string& format) {
    return "MAXORDER=1\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
           "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=" + format + "\n";
}

// Counts newline characters, so a last line without one is not counted.
long long lineCount(const std::string& text) {
    long long lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(LargeAnnotation, EveryGeneOfADenseAnnotationIsPredictedInEveryFormat) {
    // One gene per 50 bases (600000 / 12000), the same density as 100,000 genes on 5 Mb.
    const long long genomeLength = 600000, geneCount = 12000;
    const std::vector<LargeGene> genes = largeGenes(genomeLength, geneCount, 7);
    std::string bases = largeGenomeBases(genomeLength, 5);
    // Must come before fastaOf, since the genome text is made from the bases as they stand at that
    // point.
    plantStopCodons(bases, genes);
    const std::string genome = fastaOf(bases, 60);
    struct Format {
        const char* keyword;
        std::string annotation;
    };
    const Format formats[] = {{"KALIX", kalixOf(genes)}, {"GLIMMER3", glimmer3Of(genes)}, {"GENBANK", proteinTableOf(genes)}};
    std::string firstPredictions;
    for (const Format& format : formats) {
        // A fresh directory for each format, so the predictions read below cannot be left over
        // from the run before.
        TempDir dir;
        writeFile(dir.file("settings"), settingsFor(format.keyword));
        writeFile(dir.file("genome.fna"), genome);
        writeFile(dir.file("genes"), format.annotation);
        const RunResult result = runOrnifexIn(dir.path, "genome.fna genes");
        ASSERT_EQ(result.status, 0) << format.keyword << "\n" << result.output;
        // The newline ends the number, so 120001 would not pass for 12000.
        EXPECT_NE(result.output.find("  NUMBER OF GENE: " + std::to_string(geneCount) + "\n"), std::string::npos)
            << format.keyword;
        // The first format's predictions, KALIX's, become the reference for the later ones. An
        // empty file would leave the reference unset, but the line count has failed by then.
        const std::string predictions = readFile(dir.file("tis_predictions.txt"));
        EXPECT_EQ(lineCount(predictions), geneCount) << format.keyword;
        if (firstPredictions.empty())
            firstPredictions = predictions;
        else
            EXPECT_EQ(predictions, firstPredictions) << format.keyword << " predicts other starts than KALIX";
    }
}

}  // namespace
