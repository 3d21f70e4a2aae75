// End to end on genomes with planted truth: ornifex starts from an annotation
// that is wrong for every gene (mostly the longest-frame start, a decoy
// without the ribosome-binding motif) and must find the planted starts.
//
// Bars, from runs of the generator's genomes of 500 genes (seeds 7, 11 to 20,
// 2024): order 2 recovers 87 to 93 %, order 0 77 to 85 %; a model that cannot
// see the motif (UPSTREAM of 0 or 4) recovers 13 to 18 %, always taking the
// longest-frame start 9 to 15 %, keeping the annotation 0 %. The bars sit
// between with a margin on both sides.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "synthetic_genome_support.h"
#include "test_support.h"

namespace {

using GeneKey = std::pair<char, long>;  // strand and stop end name a gene

GeneKey keyOf(const GeneLine& gene) { return {gene.strand, stopEnd(gene)}; }

// Every line of a result table is well formed, has left <= right and
// posteriors summing to 1.
void expectSoundTable(const std::string& path) {
    const std::vector<ResultLine> lines = readResultLines(path);
    ASSERT_FALSE(lines.empty()) << path;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ResultLine& line = lines[i];
        ASSERT_TRUE(line.wellFormed) << path << " line " << i + 1;
        EXPECT_LE(line.gene.left, line.gene.right) << path << " line " << i + 1;
        EXPECT_NEAR(line.pUpstreamFalse + line.pTrue + line.pDownstreamFalse, 1.0, 1e-5) << path << " line " << i + 1;
    }
}

// The predicted start end of every gene, by its stop.
std::map<GeneKey, long> predictedStarts(const std::vector<ResultLine>& lines) {
    std::map<GeneKey, long> starts;
    for (const ResultLine& line : lines) starts[keyOf(line.gene)] = startEnd(line.gene);
    return starts;
}

// The most upstream candidate of every gene: its longest-frame start.
std::map<GeneKey, long> longestFrameStarts(const std::vector<ResultLine>& candidates) {
    std::map<GeneKey, long> starts;
    for (const ResultLine& line : candidates) {
        const long start = startEnd(line.gene);
        auto [it, fresh] = starts.emplace(keyOf(line.gene), start);
        if (!fresh) it->second = line.gene.strand == '+' ? std::min(it->second, start) : std::max(it->second, start);
    }
    return starts;
}

double shareAtTruth(const std::vector<GeneLine>& truth, const std::map<GeneKey, long>& starts) {
    int hits = 0;
    for (const GeneLine& gene : truth) {
        const auto found = starts.find(keyOf(gene));
        hits += found != starts.end() && found->second == startEnd(gene);
    }
    return static_cast<double>(hits) / static_cast<double>(truth.size());
}

void setMaxOrder(const std::string& settingsPath, int maxOrder) {
    std::string text = readFile(settingsPath);
    const std::size_t at = text.find("MAXORDER=2\n");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "MAXORDER=" + std::to_string(maxOrder) + "\n");
    writeFile(settingsPath, text);
}

void setMethod(const std::string& settingsPath, const std::string& method) {
    writeFile(settingsPath, readFile(settingsPath) + "METHOD=" + method + "\n");
}

// Runs ornifex on genome.fna and genes.txt in `dir` and holds its result
// against truth.txt there; returns the share recovered.
double expectPlantedStartsRecovered(const TempDir& dir, double bar) {
    const RunResult run = runOrnifexIn(dir.path, "genome.fna genes.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    if (run.status != 0) return 0.0;
    expectSoundTable(dir.file("tis_predictions.txt"));
    expectSoundTable(dir.file("all_candidates.txt"));

    const std::vector<GeneLine> truth = readGeneLines(dir.file("truth.txt"));
    const std::vector<GeneLine> annotation = readGeneLines(dir.file("genes.txt"));
    const std::vector<ResultLine> predictions = readResultLines(dir.file("tis_predictions.txt"));
    EXPECT_FALSE(truth.empty());
    EXPECT_EQ(predictions.size(), truth.size());
    if (truth.empty() || predictions.size() != truth.size()) return 0.0;

    // Stops never move: the predictions name exactly the planted genes.
    const std::map<GeneKey, long> predicted = predictedStarts(predictions);
    EXPECT_EQ(predicted.size(), truth.size());
    for (const GeneLine& gene : truth)
        EXPECT_EQ(predicted.count(keyOf(gene)), 1u) << gene.left << " " << gene.right << " " << gene.strand;

    std::map<GeneKey, long> annotated;
    for (const GeneLine& gene : annotation) annotated[keyOf(gene)] = startEnd(gene);
    const double recovered = shareAtTruth(truth, predicted);
    const double longestFrame = shareAtTruth(truth, longestFrameStarts(readResultLines(dir.file("all_candidates.txt"))));
    const double kept = shareAtTruth(truth, annotated);
    // The genome must make the bar mean something: neither lazy answer is
    // anywhere near it.
    EXPECT_EQ(kept, 0.0);
    EXPECT_LE(longestFrame, 0.2);
    EXPECT_GE(recovered, bar) << "longest-frame start alone: " << longestFrame;
    return recovered;
}

struct OrderCase {
    int maxOrder;
    double bar;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << "MAXORDER=" << c.maxOrder << ", bar " << c.bar; }

class PlantedStarts : public ::testing::TestWithParam<OrderCase> {};

}  // namespace

TEST_P(PlantedStarts, RecoveredFromAWrongAnnotation) {
    TempDir dir;
    const RunResult made = runIn(dir.path, shellQuote(SYNTH_PATH) + " --seed 7 --genes 500 --out .");
    ASSERT_EQ(made.status, 0) << made.output;
    setMaxOrder(dir.file("settings"), GetParam().maxOrder);
    expectPlantedStartsRecovered(dir, GetParam().bar);
}

// Measured on seed 7: 0.798 at order 0, 0.882 at order 2.
INSTANTIATE_TEST_SUITE_P(Cascade, PlantedStarts, ::testing::Values(OrderCase{0, 0.70}, OrderCase{2, 0.80}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return "MaxOrder" + std::to_string(info.param.maxOrder);
                         });

// The shipped example as README runs it (measured: 0.914).
TEST(PlantedStartsExample, RecoveredInTheShippedExample) {
    TempDir dir;
    for (const char* name : {"genome.fna", "genes.txt", "truth.txt", "settings"}) {
        const std::string content = readFile(std::string(EXAMPLE_DIR) + "/" + name);
        ASSERT_FALSE(content.empty()) << "example/" << name;
        writeFile(dir.file(name), content);
    }
    expectPlantedStartsRecovered(dir, 0.80);
}

// The motif at 4 to 14 bases from the start, and absent before one gene in
// five: a model of fixed window columns sees the motif smeared over eleven
// of them, a motif with a spacer distribution finds it wherever it sits.
// Measured on seeds 7 and 11 to 15: the combined model recovers 0.72 to 0.84,
// the window model 0.39 to 0.55 of the same genomes (seed 7: 0.84, 0.55).
TEST(PlantedStartsWithAVariableSpacer, CombinedModelFindsTheMotifWhereWindowColumnsCannot) {
    TempDir dir;
    const RunResult made =
        runIn(dir.path, shellQuote(SYNTH_PATH) + " --seed 7 --genes 500 --spacers 4-14 --no-motif 20 --out .");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string settings = readFile(dir.file("settings"));
    setMethod(dir.file("settings"), "WINDOWS");
    const double windows = expectPlantedStartsRecovered(dir, 0.3);
    writeFile(dir.file("settings"), settings);
    setMethod(dir.file("settings"), "COMBINED");
    const double combined = expectPlantedStartsRecovered(dir, 0.75);
    EXPECT_GE(combined - windows, 0.15);
}

// On the shipped example's kind of genome the combined model does at least
// as well as the window model (measured on seed 7: 0.978 against 0.882).
TEST(PlantedStartsWithAVariableSpacer, CombinedModelOnTheUsualGenome) {
    TempDir dir;
    const RunResult made = runIn(dir.path, shellQuote(SYNTH_PATH) + " --seed 7 --genes 500 --out .");
    ASSERT_EQ(made.status, 0) << made.output;
    setMethod(dir.file("settings"), "COMBINED");
    expectPlantedStartsRecovered(dir, 0.90);
    // The candidates are scored by the model that made the last choice, so
    // each gene's prediction is its candidate with the highest true posterior.
    std::map<GeneKey, std::pair<double, long>> best;
    for (const ResultLine& line : readResultLines(dir.file("all_candidates.txt"))) {
        auto [it, fresh] = best.emplace(keyOf(line.gene), std::make_pair(line.pTrue, startEnd(line.gene)));
        if (!fresh && line.pTrue > it->second.first) it->second = {line.pTrue, startEnd(line.gene)};
    }
    for (const ResultLine& line : readResultLines(dir.file("tis_predictions.txt"))) {
        const auto found = best.find(keyOf(line.gene));
        ASSERT_NE(found, best.end());
        EXPECT_EQ(found->second.second, startEnd(line.gene)) << line.gene.left << " " << line.gene.right;
    }
}
