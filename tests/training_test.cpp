// One training pass: the candidate-count priors, estimation, re-prediction,
// the convergence rule and the pass's console lines.
#include <gtest/gtest.h>

#include "record_support.h"

#include "search_support.h"
#include "synthetic_genome_support.h"

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "input/genome_reader.h"
#include "model/training.h"

using namespace quillet;

namespace {


// A strand of C's with codons (or any letters, "$" kept) written in.
std::string strand(int length, const std::vector<std::pair<int, std::string>>& pieces) {
    std::string s(static_cast<std::size_t>(length), '1');
    for (const auto& [at, letters] : pieces)
        for (std::size_t t = 0; t < letters.size(); ++t)
            s[static_cast<std::size_t>(at) + t] = letters[t] == '$' ? '$' : encodeBase(letters[t]);
    return s;
}

// Both strand strings the same: the tests use forward genes only.
Genome genomeOf(const std::string& forward) {
    Genome genome;
    genome.records.resize(1);
    genome.records[0].forwardStrand = forward;
    genome.records[0].reverseStrand = std::string(forward.size(), '1');
    genome.records[0].length = static_cast<int>(forward.size());
    genome.length = genome.records[0].length;
    return genome;
}


// One re-prediction step as a pass takes it, candidates found first.
long long repredictOnce(const TisModel& model, const Genome& genome, std::vector<GeneRecord>& genes,
                        const SearchSettings& settings) {
    const CandidateCache cache = prepareCandidates(genome, genes, settings);
    return repredictStarts(model, {genome, settings, cache}, genes);
}

// One estimation step as the first iteration of a pass takes it, at model.order.
bool estimateOnce(TisModel& model, const Genome& genome, const std::vector<GeneRecord>& genes,
                  const SearchSettings& settings) {
    const CandidateCache cache = prepareCandidates(genome, genes, settings);
    PassCounts counts = emptyPassCounts(model.order, settings, genes.size());
    return estimateModel(model, {genome, settings, cache}, genes, counts);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

}  // namespace

// The geometric distribution of false starts before the true one, cut at
// 0.9999 of its mass, and the class priors it gives, for base compositions
// with many, fewer and no start codons (without G no start codon can occur).
TEST(CandidatePriors, FollowTheComposition) {
    const double qAt = 0.048 / 0.111;
    struct Case {
        const char* name;
        BaseFrequencies frequencies;
        int maxCandidates;
        double firstShare, lastShare;  // of the distribution
        double priorUpstreamFalse, priorDownstreamFalse, tolerance;
    } cases[] = {
        {"Uniform", {0.25, 0.25, 0.25, 0.25}, 14, 0.5, std::ldexp(1.0, -14), 0.998291015625, 12.001708984375, 0},
        {"AtRich", {0.3, 0.2, 0.2, 0.3}, 11, 0.063 / 0.111, std::pow(qAt, 10) * 0.063 / 0.111, 0.7594,
         10 - 0.7594, 5e-5},
        {"NoStartCodons", {0.5, 0.25, 0.0, 0.25}, 1, 1.0, 1.0, 0.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        TisModel model;
        setCandidatePriors(model, c.frequencies);
        EXPECT_EQ(model.maxCandidates, c.maxCandidates) << c.name;
        ASSERT_EQ(model.candidateCountDistribution.size(), static_cast<std::size_t>(c.maxCandidates)) << c.name;
        EXPECT_NEAR(model.candidateCountDistribution.front(), c.firstShare, 1e-12) << c.name;
        EXPECT_NEAR(model.candidateCountDistribution.back(), c.lastShare, 1e-12) << c.name;
        EXPECT_EQ(model.priorTrue, 1.0) << c.name;
        EXPECT_NEAR(model.priorUpstreamFalse, c.priorUpstreamFalse, c.tolerance) << c.name;
        // Every false candidate that is not upstream is downstream.
        EXPECT_NEAR(model.priorDownstreamFalse, c.maxCandidates - 1 - model.priorUpstreamFalse, 1e-12) << c.name;
        EXPECT_NEAR(model.priorDownstreamFalse, c.priorDownstreamFalse, c.tolerance + 1e-12) << c.name;
    }
    // The uniform case halves at every step, exactly.
    TisModel uniform;
    setCandidatePriors(uniform, {0.25, 0.25, 0.25, 0.25});
    for (int n = 0; n < 14; ++n) EXPECT_EQ(uniform.candidateCountDistribution[n], std::ldexp(1.0, -(n + 1))) << n;
}

TEST(Convergence, Threshold) {
    struct Case {
        long long unchanged, total;
        bool ends;
    } cases[] = {{999, 1000, false}, {1000, 1001, true}, {1000, 1000, true}, {0, 0, true}, {0, 5, false},
                 {9999, 10000, true}};
    for (const Case& c : cases) EXPECT_EQ(converged(c.unchanged, c.total), c.ends) << c.unchanged << "/" << c.total;
}

namespace {

// Order 0, two upstream window bases, the codon, no downstream bases: the
// true class favours GTG over ATG; the false classes are uniform.
TisModel codonModel() {
    TisModel model;
    model.order = 0;
    ProbabilityMatrix uniform = makeMatrix(4, 5, 0.25);
    ProbabilityMatrix tru = uniform;
    const double codon[3][4] = {{.1, .1, .7, .1}, {.1, .1, .1, .7}, {.1, .1, .7, .1}};  // G T G
    for (int j = 0; j < 3; ++j)
        for (int r = 0; r < 4; ++r) entry(tru, r, 2 + j) = codon[j][r];
    for (ProbabilityMatrix* t : {&uniform, &tru}) logTransform(*t);
    model.upstreamFalse = uniform;
    model.downstreamFalse = uniform;
    model.trueTis = tru;
    model.priorTrue = 1.0;
    model.priorUpstreamFalse = 1.0;
    model.priorDownstreamFalse = 2.0;
    model.maxCandidates = 10;
    prepareScoring(model);
    return model;
}

}  // namespace

TEST(Reprediction, HighestTruePosteriorWinsTiesGoUpstream) {
    const int e = 300;
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> pieces;
        int maxCandidates;
        int expected;
    } cases[] = {
        {"equal codons: the most upstream", {{207, "TAA"}, {210, "ATG"}, {240, "ATG"}}, 10, 210},
        {"a better codon downstream wins", {{207, "TAA"}, {210, "ATG"}, {240, "GTG"}}, 10, 240},
        {"of two equal best, the upstream one", {{207, "TAA"}, {210, "ATG"}, {240, "GTG"}, {255, "GTG"}}, 10, 240},
        {"a window with a non-base is passed over",
         {{207, "TAA"}, {210, "ATG"}, {238, "$"}, {240, "GTG"}, {255, "GTG"}},
         10,
         255},
        {"and still counts toward the limit", {{207, "TAA"}, {210, "ATG"}, {238, "$"}, {240, "GTG"}, {255, "GTG"}}, 2,
         210},
    };
    for (const Case& c : cases) {
        TisModel model = codonModel();
        model.maxCandidates = c.maxCandidates;
        const Genome genome = genomeOf(strand(400, c.pieces));
        std::vector<GeneRecord> genes = {makeRecord(c.expected, e)};
        EXPECT_EQ(repredictOnce(model, genome, genes, search(2, 0, 0)), 1) << c.what;
        EXPECT_EQ(genes[0].start, c.expected) << c.what;
        EXPECT_EQ(genes[0].previousStart, c.expected) << c.what;
        EXPECT_EQ(genes[0].stop, e) << c.what;
        const Posteriors& p = genes[0].posteriors;
        EXPECT_NEAR(p.pTrue + p.pUpstreamFalse + p.pDownstreamFalse, 1.0, 1e-15) << c.what;
    }
}

TEST(Reprediction, GeneWithoutCandidatesKeepsLongestOrfStartAndPosteriors) {
    const TisModel model = codonModel();
    // The only start codon lies 30 bases before the stop: no candidate.
    const Genome genome = genomeOf(strand(400, {{267, "TAG"}, {270, "ATG"}}));
    GeneRecord gene = makeRecord(100, 300);
    gene.posteriors = {0.25, 0.5, 0.25};
    std::vector<GeneRecord> genes = {gene};
    EXPECT_EQ(repredictOnce(model, genome, genes, search(2, 0, 0)), 0);
    EXPECT_EQ(genes[0].start, 270);
    EXPECT_EQ(genes[0].previousStart, 100);
    EXPECT_EQ(genes[0].posteriors.pUpstreamFalse, 0.5);
}

TEST(Estimation, UpstreamCompositionComesFromColumnFirstBasesOfCleanWindows) {
    // Order 1, windows of the codon alone (UPSTREAM = DOWNSTREAM = 0), so each
    // upstream window counts three bases and reads one context base more.
    const int s0 = 400, e = 703;
    const Genome genome = genomeOf(strand(1000, {{350, "ATG"},
                                                 {360, "CTG$"},  // its context base is no base: not counted
                                                 {380, "TTGA"},  // the A is context only
                                                 {s0, "ATG"},
                                                 {e, "TAA"}}));
    const std::vector<GeneRecord> genes = {makeRecord(s0, e)};
    TisModel model;
    model.order = 1;
    EXPECT_TRUE(estimateOnce(model, genome, genes, search(0, 0, 1)));
    TisModel expected;
    setCandidatePriors(expected, {1.0 / 6, 0.0, 2.0 / 6, 3.0 / 6});
    EXPECT_EQ(model.maxCandidates, expected.maxCandidates);
    EXPECT_EQ(model.candidateCountDistribution, expected.candidateCountDistribution);
    EXPECT_EQ(model.priorUpstreamFalse, expected.priorUpstreamFalse);
    EXPECT_EQ(model.priorDownstreamFalse, expected.priorDownstreamFalse);
    EXPECT_EQ(model.priorTrue, 1.0);

    // The tables: 16 rows, 3 columns, in log form; the upstream table saw
    // AT, TG, GC (from ATG + C) and TT, TG, GA.
    ASSERT_EQ(model.upstreamFalse.rows, 16);
    ASSERT_EQ(model.upstreamFalse.cols, 3);
    EXPECT_DOUBLE_EQ(entry(model.upstreamFalse, 3, 0), std::log(2.0 / 18));   // AT
    EXPECT_DOUBLE_EQ(entry(model.upstreamFalse, 15, 0), std::log(2.0 / 18));  // TT
    EXPECT_DOUBLE_EQ(entry(model.upstreamFalse, 14, 1), std::log(3.0 / 18));  // TG twice
    EXPECT_DOUBLE_EQ(entry(model.upstreamFalse, 0, 2), std::log(1.0 / 18));
    EXPECT_DOUBLE_EQ(entry(model.trueTis, 3, 0), std::log(2.0 / 17));
}

TEST(Estimation, DegenerateCompositionFallsBackToEqualFrequencies) {
    const int s0 = 400, e = 703;
    TisModel uniform;
    setCandidatePriors(uniform, {0.25, 0.25, 0.25, 0.25});
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> pieces;
        int start;
    } cases[] = {
        {"no upstream window (N = 0): the gene is too short", {{350, "ATG"}, {s0, "ATG"}}, s0 + 3},
        {"upstream bases without A: P_stop = 0", {{350, "CTG"}, {370, "GTG"}, {s0, "ATG"}}, s0},
    };
    for (const Case& c : cases) {
        TisModel model;
        const std::vector<GeneRecord> genes = {makeRecord(c.start, e)};
        EXPECT_FALSE(estimateOnce(model, genomeOf(strand(1000, c.pieces)), genes, search(0, 0, 0))) << c.what;
        EXPECT_EQ(model.maxCandidates, 14) << c.what;
        EXPECT_EQ(model.priorUpstreamFalse, uniform.priorUpstreamFalse) << c.what;
        EXPECT_EQ(model.priorDownstreamFalse, uniform.priorDownstreamFalse) << c.what;
    }
    TisModel empty;
    EXPECT_FALSE(estimateOnce(empty, genomeOf(""), {}, search(20, 20, 0)));
    EXPECT_EQ(empty.trueTis.rows, 4);
    EXPECT_EQ(empty.trueTis.cols, 43);
}

namespace {

// The shipped example: 500 genes on both strands, every annotated start wrong.
struct ExampleRun {
    Genome genome;
    std::vector<GeneRecord> genes;  // strand positions
};

ExampleRun exampleRun() {
    ExampleRun run;
    std::istringstream fasta(readFile(std::string(EXAMPLE_DIR) + "/genome.fna"));
    std::string sequence;
    for (std::string line; std::getline(fasta, line);)
        if (line.rfind(">", 0) != 0)
            for (char base : line) sequence += encodeBase(base);
    run.genome = buildGenome(buildStrands(std::move(sequence)));
    for (const GeneLine& line : readGeneLines(std::string(EXAMPLE_DIR) + "/genes.txt")) {
        const FileGene gene = makeFileGene(static_cast<int>(line.left), static_cast<int>(line.right), line.strand == '+');
        run.genes.push_back(toStrandPositions(gene, static_cast<int>(run.genome.length)));
    }
    return run;
}

}  // namespace

// A pass keeps its counts and recounts only the genes whose start moved; the
// tables must be those that counting every gene afresh would give.
TEST(Estimation, CountsKeptThroughAPassEqualCountsMadeAfresh) {
    ExampleRun run = exampleRun();
    ASSERT_EQ(run.genes.size(), 500u);
    const SearchSettings settings = search(20, 20, 2);
    const CandidateCache cache = prepareCandidates(run.genome, run.genes, settings);
    const PassInputs pass{run.genome, settings, cache};
    for (int order : {0, 2}) {
        std::vector<GeneRecord> genes = run.genes;
        TisModel kept;
        kept.order = order;
        PassCounts counts = emptyPassCounts(order, settings, genes.size());
        for (int iteration = 0; iteration < 3; ++iteration) {
            estimateModel(kept, pass, genes, counts);
            const long long unchanged = repredictStarts(kept, pass, genes);
            if (iteration == 0) {
                EXPECT_LT(unchanged, 450) << "the first iteration must move many starts";
            }
        }
        estimateModel(kept, pass, genes, counts);
        TisModel fresh;
        fresh.order = order;
        PassCounts none = emptyPassCounts(order, settings, genes.size());
        estimateModel(fresh, pass, genes, none);
        EXPECT_EQ(kept.trueTis.data, fresh.trueTis.data) << order;
        EXPECT_EQ(kept.upstreamFalse.data, fresh.upstreamFalse.data) << order;
        EXPECT_EQ(kept.downstreamFalse.data, fresh.downstreamFalse.data) << order;
        EXPECT_EQ(kept.candidateCountDistribution, fresh.candidateCountDistribution) << order;
        EXPECT_EQ(kept.priorUpstreamFalse, fresh.priorUpstreamFalse) << order;
    }
}

TEST(TrainPass, ConsoleLinesOfItsProgress) {
    // Three short genes (no training windows), one start codon each; the
    // third is annotated at a wrong start, so the first iteration keeps 2 of 3.
    const Genome genome = genomeOf(strand(1000, {{100, "TAA"}, {103, "ATG"}, {400, "TAA"},
                                                 {500, "TAG"}, {503, "GTG"}, {800, "TGA"},
                                                 {600, "ATG"}, {900, "TAA"}}));
    std::vector<GeneRecord> genes = {makeRecord(103, 400), makeRecord(503, 800), makeRecord(630, 900)};
    TisModel model;
    model.order = 0;
    const std::string console =
        passLines(trainPass(model, genome, genes, search(0, 0, 0), prepareCandidates(genome, genes, search(0, 0, 0))));
    const std::vector<std::string> got = lines(console);
    ASSERT_EQ(got.size(), 5u) << console;
    EXPECT_EQ(got[0], "    TRAIN PARAMTERS VIA ITERATION...");
    EXPECT_EQ(got[1], "    % TIS UNCHANGED:");
    EXPECT_EQ(got[3], "               66.7");
    EXPECT_EQ(got[4], "                100");
    // No upstream window bases: the priors fall back to equal frequencies,
    // said once a pass, before the percentages.
    EXPECT_EQ(got[2], "    TOO FEW UPSTREAM BASES FOR THE CANDIDATE PRIORS: EQUAL BASE FREQUENCIES ASSUMED");
    EXPECT_EQ(genes[0].start, 103);
    EXPECT_EQ(genes[1].start, 503);
    EXPECT_EQ(genes[2].start, 600);
    for (const GeneRecord& gene : genes) {
        const Posteriors& p = gene.posteriors;
        EXPECT_NEAR(p.pTrue + p.pUpstreamFalse + p.pDownstreamFalse, 1, 1e-15);
    }
}

TEST(TrainPass, EmptyGeneListEndsAtOnceWith100) {
    TisModel model;
    std::vector<GeneRecord> genes;
    const Genome empty = genomeOf(std::string(500, '0'));
    const std::string console =
        passLines(trainPass(model, empty, genes, search(20, 20, 0), prepareCandidates(empty, genes, search(20, 20, 0))));
    const std::vector<std::string> got = lines(console);
    ASSERT_EQ(got.size(), 4u) << console;
    EXPECT_EQ(got[3], "                100");
    EXPECT_EQ(model.maxCandidates, 14);
}
