// The parts of the combined start model one by one: the coding model and its
// running sums, the motif and its EM, the learned category terms and their
// bins, and the whole model on a real genome with verified starts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/combined.h"
#include "model/start_features.h"
#include "test_support.h"

using namespace quillet;

namespace {

// A deterministic stream of bases ("0".."3") without the library's
// distributions, so every platform sees the same strands.
std::string randomStrand(std::size_t length, unsigned seed) {
    std::string strand(length, '0');
    unsigned state = seed * 2654435761u + 1u;
    for (char& c : strand) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('0' + ((state >> 28) & 3u));
    }
    return strand;
}

std::string encode(const std::string& letters) {
    std::string codes;
    for (char c : letters) codes += c == 'A' ? '0' : c == 'C' ? '1' : c == 'G' ? '2' : c == 'T' ? '3' : '$';
    return codes;
}

CodingModel trainedCodingModel(const std::string& strand, long long stop) {
    CodingModel model = emptyCodingModel();
    countBackground(model, strand);
    countCoding(model, strand, 0, stop, stop, 1.0);
    prepareCodingRatios(model);
    return model;
}

}  // namespace

TEST(CodingModel, CandidateScoresAreTheSumsFromEachCandidateToTheLast) {
    const std::string strand = randomStrand(3000, 3);
    const long long stop = 2700;
    const CodingModel model = trainedCodingModel(strand, stop);
    // In frame with the stop, including the first positions where the
    // k-mer would start before the strand.
    const std::vector<int> positions = {0, 3, 30, 300, 303, 1200, 2400};
    std::vector<double> scores;
    candidateCodingScores(model, strand, positions.data(), positions.size(), stop, scores);
    ASSERT_EQ(scores.size(), positions.size());
    for (std::size_t n = 0; n < positions.size(); ++n)
        EXPECT_NEAR(scores[n], codingScore(model, strand, positions[n], positions.back(), stop), 1e-3) << n;
    EXPECT_EQ(scores.back(), 0.0);
}

TEST(CodingModel, NonBasesScoreNothingAndCountingOutUndoesCountingIn) {
    std::string strand = randomStrand(600, 5);
    strand[300] = '$';
    CodingModel model = emptyCodingModel();
    countCoding(model, strand, 0, 600, 600, 1.0);
    double counted = 0.0;
    for (double c : model.codingCounts) counted += c;
    // 600 positions; the first 5 have no whole k-mer, and the 6 k-mers that
    // hold position 300 are passed over.
    EXPECT_EQ(counted, 600.0 - 5.0 - 6.0);
    countCoding(model, strand, 0, 600, 600, -1.0);
    for (double c : model.codingCounts) ASSERT_EQ(c, 0.0);
}

TEST(CodingModel, BackgroundCountsBothStrandsFromTheForwardOne) {
    // Against k-mers read the long way off the forward strand and off its
    // reverse complement, letters and all; a non-base breaks the k-mers
    // across it on both strands.
    std::string letters;
    for (char c : randomStrand(900, 21)) letters += "ACGT"[c - '0'];
    letters[450] = 'N';
    std::string reverse(letters.rbegin(), letters.rend());
    for (char& c : reverse) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : 'N';
    std::vector<double> want(static_cast<std::size_t>(CodingModel::kmers), 0.0);
    const std::size_t span = CodingModel::order + 1;
    for (const std::string* s : {&letters, &reverse})
        for (std::size_t p = 0; p + span <= s->size(); ++p) {
            const std::string kmer = s->substr(p, span);
            if (kmer.find('N') != std::string::npos) continue;
            int index = 0;
            for (char c : kmer) index = index * 4 + static_cast<int>(std::string("ACGT").find(c));
            want[static_cast<std::size_t>(index)] += 1.0;
        }
    CodingModel model = emptyCodingModel();
    countBackground(model, encode(letters));
    EXPECT_EQ(model.backgroundCounts, want);
}

TEST(CodingModel, CodingStretchScoresAboveNonCoding) {
    // Coding: random codons that all end in G, a signal only the codon
    // position shows; the rest of the genome random.
    std::string coding = randomStrand(6000, 11);
    for (std::size_t p = 2; p < coding.size(); p += 3) coding[p] = '2';
    const std::string strand = randomStrand(6000, 9) + coding;
    CodingModel model = emptyCodingModel();
    countBackground(model, strand);
    const long long stop = static_cast<long long>(strand.size());
    countCoding(model, strand, 6000, stop, stop, 1.0);
    prepareCodingRatios(model);
    EXPECT_GT(codingScore(model, strand, 6300, 6600, stop), 20.0);
    EXPECT_LT(codingScore(model, strand, 3000, 3300, stop), 0.0);
}

namespace {

// Sites with a motif (AGGAGG unless told) `spacer` bases before a start codon
// in random sequence, in `withMotif` of every 10 sites.
struct SiteSet {
    std::vector<std::string> strands;
    std::vector<MotifSite> sites;
};

SiteSet plantedSites(int count, int withMotifOfTen, int spacer, const std::string& planted = "AGGAGG") {
    SiteSet set;
    set.strands.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        std::string strand = randomStrand(120, static_cast<unsigned>(n + 100));
        const int start = 100;
        strand.replace(start, 3, encode("ATG"));
        if (n % 10 < withMotifOfTen) strand.replace(static_cast<std::size_t>(start - spacer - planted.size()), planted.size(), encode(planted));
        set.strands.push_back(strand);
    }
    for (const std::string& strand : set.strands) set.sites.push_back({&strand, 100});
    return set;
}

}  // namespace

TEST(MotifModel, LearnsThePlantedMotifItsSpacerAndItsShare) {
    const SiteSet set = plantedSites(400, 8, 7);
    MotifModel motif = emptyMotif(6, 3, 15);
    fitMotif(motif, set.sites, 10);
    ASSERT_TRUE(motif.seeded);
    EXPECT_EQ(motif.seed, "AGGAGG");
    EXPECT_NEAR(motif.share, 0.8, 0.08);
    const int likeliest =
        motif.minSpacer + static_cast<int>(std::max_element(motif.spacer.begin(), motif.spacer.end()) -
                                           motif.spacer.begin());
    EXPECT_EQ(likeliest, 7);
    // A site with the motif scores above one without it.
    EXPECT_GT(motifScore(motif, set.strands[0], 100), 0.0);
    EXPECT_LT(motifScore(motif, set.strands[9], 100), 0.0);
    EXPECT_TRUE(motifPresent(motif, motifScore(motif, set.strands[0], 100)));
    EXPECT_FALSE(motifPresent(motif, motifScore(motif, set.strands[9], 100)));
}

TEST(MotifModel, PresentOnlyAtTheOddsAskedFor) {
    const SiteSet set = plantedSites(400, 8, 7);
    MotifModel motif = emptyMotif(6, 3, 15);
    fitMotif(motif, set.sites, 10);
    // The score ln[(1 - share) + share * sum] of a site whose motif is
    // `odds` times as likely present as absent: share * sum = odds * (1 - share).
    const auto scoreAt = [&](double odds) { return std::log((1.0 - motif.share) * (1.0 + odds)); };
    struct Case {
        double odds, asked;
        bool present;
    };
    const Case cases[] = {{1.1, 1.0, true}, {0.9, 1.0, false}, {3.3, 3.0, true}, {2.7, 3.0, false}, {50.0, 3.0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(motifPresent(motif, scoreAt(c.odds), c.asked), c.present) << c.odds << " against " << c.asked;
    // At even odds it is the test of a motif's presence the scoring reads.
    for (double odds : {0.5, 0.9, 1.1, 2.0})
        EXPECT_EQ(motifPresent(motif, scoreAt(odds), 1.0), motifPresent(motif, scoreAt(odds))) << odds;
    EXPECT_FALSE(motifPresent(emptyMotif(6, 3, 15), 5.0, 1.0));  // not seeded
}

TEST(MotifModel, WithoutAMotifItsShareStaysSmallAndScoresStayFinite) {
    const SiteSet set = plantedSites(400, 0, 7);
    MotifModel motif = emptyMotif(6, 3, 15);
    fitMotif(motif, set.sites, 10);
    EXPECT_LT(motif.share, 0.5);
    for (const std::string& strand : set.strands) ASSERT_TRUE(std::isfinite(motifScore(motif, strand, 100)));
}

TEST(MotifModel, SitesTooCloseToTheStrandStartOrHoldingNonBasesScoreZero) {
    const SiteSet set = plantedSites(200, 8, 7);
    MotifModel motif = emptyMotif(6, 3, 15);
    fitMotif(motif, set.sites, 5);
    EXPECT_EQ(motifScore(motif, set.strands[0], 20), 0.0);  // reach is 21 bases
    std::string withGap = set.strands[0];
    withGap[90] = '$';
    EXPECT_EQ(motifScore(motif, withGap, 100), 0.0);
    // No sites at all: nothing learned, nothing scored.
    MotifModel empty = emptyMotif(6, 3, 15);
    fitMotif(empty, {}, 5);
    EXPECT_TRUE(std::isfinite(motifScore(empty, set.strands[0], 100)));
}

TEST(MotifModel, NothingToSeedFromLeavesItUnseededUntilTheSitesShowOne) {
    // Four sites give no k-mer the windows a seed needs: the motif scores
    // nothing rather than fitting a seed of Ns, and a later fit seeds it.
    const SiteSet few = plantedSites(4, 0, 7);
    MotifModel motif = emptyMotif(7, 4, 12);
    fitMotif(motif, few.sites, 10);
    EXPECT_FALSE(motif.seeded);
    EXPECT_EQ(motifScore(motif, few.strands[0], 100), 0.0);
    EXPECT_FALSE(motifPresent(motif, 5.0));
    const SiteSet many = plantedSites(400, 8, 7, "AGGAGGA");
    fitMotif(motif, many.sites, 10);
    ASSERT_TRUE(motif.seeded);
    EXPECT_EQ(motif.seed, "AGGAGGA");
    EXPECT_GT(motifScore(motif, many.strands[0], 100), 0.0);
}

TEST(MotifModel, RelativeEntropySumsEachPositionAgainstTheBackground) {
    struct Case {
        const char* what;
        std::vector<std::array<double, 4>> profile;
        std::array<double, 4> background;
        double nats;
    };
    const double ln2 = std::log(2.0), ln4 = std::log(4.0);
    const Case cases[] = {
        {"the background itself", {{0.25, 0.25, 0.25, 0.25}, {0.25, 0.25, 0.25, 0.25}}, {0.25, 0.25, 0.25, 0.25}, 0.0},
        {"one certain base", {{1, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}}, {0.25, 0.25, 0.25, 0.25}, ln4},
        {"two certain bases", {{1, 0, 0, 0}, {0, 0, 0, 1}}, {0.25, 0.25, 0.25, 0.25}, 2 * ln4},
        {"one of two bases", {{0.5, 0.5, 0, 0}}, {0.25, 0.25, 0.25, 0.25}, ln2},
        // A GC-rich background makes a certain A worth more than ln 4.
        {"A over a GC-rich background", {{1, 0, 0, 0}}, {0.125, 0.375, 0.375, 0.125}, std::log(8.0)},
        {"a GC-rich profile over its own background", {{0.125, 0.375, 0.375, 0.125}}, {0.125, 0.375, 0.375, 0.125}, 0.0},
    };
    for (const Case& c : cases) {
        MotifModel motif = emptyMotif(static_cast<int>(c.profile.size()), 3, 15);
        motif.profile = c.profile;
        motif.background = c.background;
        EXPECT_NEAR(motifRelativeEntropy(motif), c.nats, 1e-12) << c.what;
    }
}

TEST(MotifModel, APlantedPromoterBoxStandsAboveTheBarWhereRandomUpstreamBasesDoNot) {
    // A -10 box 7 bases before the codon in 7 of 10 sites, as before
    // D. deserti's leaderless genes; then the same sites without it.
    const SiteSet boxed = plantedSites(400, 7, 7, "TACACT");
    MotifModel box = emptyMotif(6, 3, 15);
    fitMotif(box, boxed.sites, 10);
    EXPECT_EQ(box.seed, "TACACT");
    EXPECT_GE(motifRelativeEntropy(box), boxLeastEntropy);
    const SiteSet bare = plantedSites(400, 0, 7);
    MotifModel none = emptyMotif(6, 3, 15);
    fitMotif(none, bare.sites, 10);
    EXPECT_LT(motifRelativeEntropy(none), boxLeastEntropy);
    // A box in one site of ten is too rare to count.
    const SiteSet rare = plantedSites(400, 1, 7, "TACACT");
    MotifModel faint = emptyMotif(6, 3, 15);
    fitMotif(faint, rare.sites, 10);
    EXPECT_LT(motifRelativeEntropy(faint), motifRelativeEntropy(box));
}

TEST(CategoryTerms, RatiosOfChosenAgainstOtherWithOnePseudocount) {
    CategoryTerm term = emptyCategoryTerm(2);
    term.chosen = {3.0, 1.0};
    term.other = {1.0, 7.0};
    prepareCategoryRatios(term);
    EXPECT_NEAR(term.logRatio[0], std::log(4.0 / 6.0) - std::log(2.0 / 10.0), 1e-12);
    EXPECT_NEAR(term.logRatio[1], std::log(2.0 / 6.0) - std::log(8.0 / 10.0), 1e-12);
    clearCounts(term);
    prepareCategoryRatios(term);
    EXPECT_NEAR(term.logRatio[0], 0.0, 1e-12);
}

TEST(CategoryTerms, BinsOfCodonsNeighboursAndOrfDistances) {
    const std::string strand = encode("ATGGTGTTGCTGATT");
    EXPECT_EQ(codonCategory(strand, 0, UpstreamSignal::none), 0u);
    EXPECT_EQ(codonCategory(strand, 3, UpstreamSignal::none), 1u);
    EXPECT_EQ(codonCategory(strand, 6, UpstreamSignal::motif), 6u);
    EXPECT_EQ(codonCategory(strand, 9, UpstreamSignal::none), 3u);    // CTG: another codon
    EXPECT_EQ(codonCategory(strand, 12, UpstreamSignal::motif), 7u);  // ATT
    EXPECT_EQ(codonCategory(strand, 13, UpstreamSignal::none), 3u);   // runs past the end
    EXPECT_EQ(codonCategory(strand, 0, UpstreamSignal::box), 8u);
    EXPECT_EQ(codonCategory(strand, 6, UpstreamSignal::box), 10u);
    EXPECT_EQ(codonCategory(strand, 13, UpstreamSignal::box), codonCategoriesWithBox - 1);

    struct Case {
        bool present, sameStrand;
        long long distance;
        std::size_t category;
    };
    const Case cases[] = {
        {true, true, -4, 3},    // ATGA: the stop overlaps the start by four bases
        {true, true, -1, 5},    // TAATG: by one
        {true, true, -2, 4},    {true, true, 0, 6},   {true, true, -31, 0}, {true, true, 250, 12},
        {true, false, -4, 16},  {true, false, 7, 20}, {false, true, 5, 26},
    };
    for (const Case& c : cases)
        EXPECT_EQ(neighbourCategory(c.present, c.sameStrand, c.distance), c.category) << c.distance;

    const std::pair<long long, std::size_t> distances[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {79, 5}, {80, 6}, {900, 6}};
    for (const auto& [codons, bin] : distances) EXPECT_EQ(orfDistanceCategory(codons), bin) << codons;

    // A gene of a few dozen codons is a bin of its own: it is what a start
    // near the stop would leave.
    const std::pair<long long, std::size_t> lengths[] = {{0, 0},   {29, 0},  {30, 1},  {59, 1},  {60, 2},
                                                         {149, 3}, {150, 4}, {399, 5}, {400, 6}, {5000, 6}};
    for (const auto& [codons, bin] : lengths) EXPECT_EQ(geneLengthCategory(codons), bin) << codons;
}

namespace {

struct Agreement {
    int matched = 0;
    int agreeing = 0;
};

// Genes of a protein table or a result table, by strand and stop end, with
// their start ends.
std::map<std::pair<char, long>, long> startsByStop(const std::string& text, bool proteinTable) {
    std::map<std::pair<char, long>, long> starts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        long left = 0, right = 0;
        char strand = 0;
        if (proteinTable) {
            if (std::sscanf(line.c_str(), "%ld..%ld\t%c", &left, &right, &strand) != 3) continue;
        } else {
            std::istringstream fields(line);
            std::string s;
            if (!(fields >> left >> right >> s)) continue;
            strand = s[0];
        }
        const bool forward = strand == '+';
        starts[{strand, forward ? right : left}] = forward ? left : right;
    }
    return starts;
}

Agreement agreement(const std::string& reference, const std::string& predictions) {
    const auto truth = startsByStop(reference, true);
    const auto predicted = startsByStop(predictions, false);
    Agreement a;
    for (const auto& [key, start] : truth) {
        const auto found = predicted.find(key);
        if (found == predicted.end()) continue;
        ++a.matched;
        a.agreeing += found->second == start;
    }
    return a;
}

}  // namespace

// On E. coli's experimentally verified starts, from Glimmer3's genes: the
// window model reaches 95.4 %, the combined model 97.7 % (measured). The bar
// catches a combined model that has lost one of its parts.
TEST(CombinedModelOnRealGenome, BeatsTheWindowModelOnVerifiedStarts) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data absent";
    const std::string settings =
        "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\nSTOP=TAA\nSTOP=TAG\nSTOP=TGA\n"
        "INPUT=GLIMMER3\n";
    const std::string reference = readFile(data + "/ecol/verified.ptt");
    ASSERT_FALSE(reference.empty());
    double share[2] = {0, 0};
    const char* methods[2] = {"WINDOWS", "COMBINED"};
    for (int m = 0; m < 2; ++m) {
        TempDir dir;
        writeFile(dir.file("settings"), settings + "METHOD=" + methods[m] + "\n");
        const RunResult run = runOrnifexIn(
            dir.path, shellQuote(data + "/ecol/genome.fna") + " " + shellQuote(data + "/ecol/glimmer3.predict"));
        ASSERT_EQ(run.status, 0) << run.output;
        const Agreement a = agreement(reference, readFile(dir.file("tis_predictions.txt")));
        ASSERT_GT(a.matched, 700);
        share[m] = static_cast<double>(a.agreeing) / a.matched;
    }
    EXPECT_GE(share[0], 0.94);
    EXPECT_GE(share[1], 0.97);
    EXPECT_GT(share[1], share[0] + 0.01);
}

namespace {

// Whether the run's box motif counted, from the parameters it wrote.
bool boxCounted(const std::string& parameters) {
    const std::string heading = "BOX MOTIF: WEIGHT, RELATIVE ENTROPY TO ITS BACKGROUND IN NATS, WHETHER IT COUNTS:\n";
    const std::size_t at = parameters.find(heading);
    if (at == std::string::npos) return false;
    const std::size_t end = parameters.find('\n', at + heading.size());
    return parameters.substr(at + heading.size(), end - at - heading.size()).back() == '1';
}

}  // namespace

// D. deserti's leaderless genes carry a -10 box just before the codon: the
// box motif counts there and lifts its verified starts from 94.7 % (without
// it) to 96.2 % (measured, from Glimmer3's genes); E. coli shows no such box,
// so it does not count there and changes nothing.
TEST(CombinedModelOnRealGenome, ThePromoterBoxCountsWhereTheGenomeHasOne) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data absent";
    const std::string settings =
        "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\nSTOP=TAA\nSTOP=TAG\nSTOP=TGA\n"
        "INPUT=GLIMMER3\nMETHOD=COMBINED\n";
    struct Case {
        const char* genome;
        bool counts;
        double atLeast;
    };
    const Case cases[] = {{"ddes", true, 0.96}, {"ecol", false, 0.97}};
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("settings"), settings);
        const std::string folder = data + "/" + c.genome;
        const RunResult run =
            runOrnifexIn(dir.path, shellQuote(folder + "/genome.fna") + " " + shellQuote(folder + "/glimmer3.predict"));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(boxCounted(readFile(dir.file("paramters.txt"))), c.counts) << c.genome;
        const Agreement a = agreement(readFile(folder + "/verified.ptt"), readFile(dir.file("tis_predictions.txt")));
        ASSERT_GT(a.matched, 300) << c.genome;
        EXPECT_GE(static_cast<double>(a.agreeing) / a.matched, c.atLeast) << c.genome;
    }
}
