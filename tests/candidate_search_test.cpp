// Longest-ORF start, candidate enumeration and training-window selection on
// small hand-built strand strings.
#include <gtest/gtest.h>

#include "record_support.h"

#include <random>

#include <string>
#include <utility>
#include <vector>

#include "input/genome_reader.h"
#include "model/candidates.h"
#include "model_reference.h"
#include "run/settings.h"

using namespace quillet;

namespace {

const std::set<int> usualStarts = {14, 46, 62};  // ATG GTG TTG
const std::set<int> usualStops = {48, 50, 56};   // TAA TAG TGA

SearchSettings search(int upstream, int downstream, int maxOrder, const std::set<int>& starts = usualStarts,
                      const std::set<int>& stops = usualStops) {
    SearchSettings s;
    s.upstream = upstream;
    s.downstream = downstream;
    s.maxOrder = maxOrder;
    s.startCodons = codonTable(starts);
    s.stopCodons = codonTable(stops);
    return s;
}

// A strand of `length` C's (CCC is neither start nor stop, and C next to any
// placed codon forms none of ATG, GTG, TTG, CTG) with codons written in by letter.
std::string strand(int length, const std::vector<std::pair<int, std::string>>& codons) {
    std::string s(static_cast<std::size_t>(length), '1');
    for (const auto& [at, letters] : codons)
        for (std::size_t t = 0; t < letters.size(); ++t)
            s[static_cast<std::size_t>(at) + t] = letters[t] == '$' ? '$' : encodeBase(letters[t]);
    return s;
}


}  // namespace

TEST(LongestOrfStart, Cases) {
    const int e = 300;
    struct Case {
        const char* what;
        int stop;
        std::vector<std::pair<int, std::string>> codons;
        std::set<int> starts;
        int expected;
    } cases[] = {
        {"stop right before the stop codon", e, {{e - 3, "TAA"}, {e - 9, "ATG"}, {e, "TAA"}}, usualStarts, -1},
        {"stop at 2: the walk does not start", 2, {}, usualStarts, -1},
        {"most upstream start before the in-frame stop",
         e,
         {{e - 9, "ATG"}, {e - 30, "GTG"}, {e - 60, "TTG"}, {e - 63, "TGA"}, {e - 90, "ATG"}, {e, "TAG"}},
         usualStarts,
         e - 60},
        {"out-of-frame stops do not end the walk", e, {{e - 31, "TAA"}, {e - 32, "TGA"}, {e - 60, "ATG"}}, usualStarts,
         e - 60},
        {"no stop upstream: a start at 0 counts", e, {{0, "ATG"}, {150, "GTG"}}, usualStarts, 0},
        {"a codon in both sets is a stop", e, {{e - 9, "GTG"}, {e - 30, "TAA"}, {e - 60, "ATG"}}, {14, 46, 48}, e - 9},
        // 33$ would give 16*3 + 4*3 + ('$' - '0') = 48, the code of TAA.
        {"a non-base codon is no stop", e, {{e - 30, "TT$"}, {e - 60, "ATG"}}, usualStarts, e - 60},
        // TA$ would give 48 + 0 + ('$' - '0') = 36, the code of GCA, a start codon here.
        {"a non-base codon is no start", e, {{e - 30, "TA$"}, {e - 33, "TAA"}}, {14, 36}, -1},
    };
    for (const Case& c : cases) {
        const std::string s = strand(e + 3, c.codons);
        GeneRecord gene = makeRecord(123, c.stop);
        const SearchSettings settings = search(0, 0, 0, c.starts);
        EXPECT_EQ(findLongestOrfStart(s, gene, settings), c.expected) << c.what;
        EXPECT_EQ(gene.start, c.expected) << c.what;
        EXPECT_EQ(gene.stop, c.stop) << c.what;
    }
}

TEST(EnumerateCandidates, BoundsAndLimits) {
    const int e = 300, g = 1000;
    // Longest-ORF start at e - 90 (after an in-frame stop at e - 93).
    const std::vector<std::pair<int, std::string>> orf = {
        {e - 93, "TAA"}, {e - 90, "ATG"}, {e - 60, "GTG"}, {e - 45, "TTG"}, {e - 33, "ATG"}, {e - 30, "ATG"},
        {e - 3, "GTG"}};
    struct Case {
        const char* what;
        int upstream, downstream, maxOrder, genome;
        SearchMode mode;
        int maxCandidates;
        std::vector<int> expected;
    } cases[] = {
        {"e - 33 is in, e - 30 is not", 0, 0, 0, g, SearchMode::training, 10, {e - 90, e - 60, e - 45, e - 33}},
        {"output mode has no limit", 0, 0, 0, g, SearchMode::output, 1, {e - 90, e - 60, e - 45, e - 33}},
        {"training stops at maxCandidates", 0, 0, 0, g, SearchMode::training, 2, {e - 90, e - 60}},
        {"maxCandidates 1: the longest-ORF start alone", 0, 0, 0, g, SearchMode::training, 1, {e - 90}},
        {"maxCandidates 0: none", 0, 0, 0, g, SearchMode::training, 0, {}},
        {"s = UPSTREAM is a candidate", e - 90, 0, 0, g, SearchMode::training, 10, {e - 90, e - 60, e - 45, e - 33}},
        {"s < UPSTREAM: none at all", e - 89, 0, 0, g, SearchMode::training, 10, {}},
        // e + DOWNSTREAM + 1 = G: training keeps the gene, output with MAXORDER 1 does not.
        {"training at the genome end", 0, 10, 1, e + 11, SearchMode::training, 10, {e - 90, e - 60, e - 45, e - 33}},
        {"output at the genome end, MAXORDER 1", 0, 10, 1, e + 11, SearchMode::output, 10, {}},
        {"output at the genome end, MAXORDER 0", 0, 10, 0, e + 11, SearchMode::output, 10,
         {e - 90, e - 60, e - 45, e - 33}},
        {"output one base further in, MAXORDER 1", 0, 10, 1, e + 12, SearchMode::output, 10,
         {e - 90, e - 60, e - 45, e - 33}},
        {"training past the genome end", 0, 11, 0, e + 11, SearchMode::training, 10, {}},
    };
    for (const Case& c : cases) {
        const std::string s = strand(std::max(c.genome, e + 3), orf);
        GeneRecord gene = makeRecord(e - 45, e);
        const SearchSettings settings = search(c.upstream, c.downstream, c.maxOrder);
        EXPECT_EQ(enumerateCandidates(s, gene, c.mode, c.maxCandidates, c.genome, settings), c.expected) << c.what;
        EXPECT_EQ(gene.start, e - 90) << c.what << ": the start is reset to the longest-ORF start";
    }
}

TEST(EnumerateCandidates, NoneWhenTheLongestOrfStartIsTooCloseToTheStop) {
    const int e = 300;
    const SearchSettings settings = search(0, 0, 0);
    for (auto [start, expectedStart] : {std::pair{e - 30, e - 30}, std::pair{e - 3, e - 3}}) {
        const std::string s = strand(400, {{start - 3, "TAG"}, {start, "ATG"}});
        GeneRecord gene = makeRecord(0, e);
        EXPECT_TRUE(enumerateCandidates(s, gene, SearchMode::output, 0, 400, settings).empty()) << start;
        EXPECT_EQ(gene.start, expectedStart);
    }
    const std::string noStart = strand(400, {{e - 63, "TAG"}});
    GeneRecord gene = makeRecord(10, e);
    EXPECT_TRUE(enumerateCandidates(noStart, gene, SearchMode::output, 0, 400, settings).empty());
    EXPECT_EQ(gene.start, -1);
}

namespace {

struct WindowCase {
    int start, stop, order, genome;
    SearchSettings settings;
};

// The gene's candidates as a run finds them.
TrainingWindows windowsOf(const std::string& s, const WindowCase& c) {
    TrainingWindows windows;
    windows.truePositions = {-7};  // left over from an earlier gene: must be cleared
    const GeneRecord gene = makeRecord(c.start, c.stop);
    const GeneCandidates found = findCandidates(s, gene, c.settings);
    selectTrainingWindows({s, gene, found}, {c.settings, c.order, c.genome}, windows);
    return windows;
}

}  // namespace

TEST(TrainingWindows, UpstreamFalseFromTheFourCodonsInEveryFrame) {
    const int up = 5, s0 = 400, e = s0 + 303, g = 2000;
    // ATT is a start codon here but not one of the four upstream codons.
    const std::set<int> starts = {14, 46, 62, 15};
    const std::string s = strand(g, {{s0 - 203, "GTG"},  // beyond the 200-base scan
                                     {s0 - 200, "TTG"},
                                     {s0 - 50, "ATG"},
                                     {s0 - 31, "ATT"},
                                     {s0 - 10, "CTG"},
                                     {s0 - 3, "CTG"},  // too close to the start
                                     {s0, "ATG"},
                                     {s0 + 30, "ATT"},
                                     {s0 + 34, "ATG"},  // out of frame
                                     {s0 + 60, "CTG"},  // not in the start set
                                     {e - 3, "GTG"},
                                     {e, "TAA"}});
    const TrainingWindows w = windowsOf(s, {s0, e, 0, g, search(up, 10, 2, starts)});
    EXPECT_EQ(w.truePositions, std::vector<int>({s0}));
    EXPECT_EQ(w.upstreamFalse, std::vector<int>({s0 - 200, s0 - 50, s0 - 10}));
    EXPECT_EQ(w.downstreamFalse, std::vector<int>({s0 + 30, e - 3}));
}

TEST(TrainingWindows, GeneLengthAndStartBounds) {
    const int up = 20, g = 2000;
    const std::string s = strand(g, {{up - 3, "ATG"}, {up, "ATG"}, {up + 3, "ATG"}, {up + 30, "GTG"},
                                     {400, "ATG"}, {430, "ATG"}});
    struct Case {
        const char* what;
        int start, stop;
        std::vector<int> truePositions, upstreamFalse, downstreamFalse;
    } cases[] = {
        {"s = UPSTREAM gives no true window", up, up + 303, {}, {}, {up + 3, up + 30}},
        {"s = UPSTREAM + 3 gives one; an upstream codon below UPSTREAM is not admissible", up + 3, up + 306, {up + 3}, {},
         {up + 30}},
        {"e - s = 300 gives nothing", 400, 700, {}, {}, {}},
        {"e - s = 303 gives windows", 400, 703, {400}, {}, {430}},
        {"start -1 gives nothing", -1, 700, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const TrainingWindows w = windowsOf(s, {c.start, c.stop, 0, g, search(up, 10, 0)});
        EXPECT_EQ(w.truePositions, c.truePositions) << c.what;
        EXPECT_EQ(w.upstreamFalse, c.upstreamFalse) << c.what;
        EXPECT_EQ(w.downstreamFalse, c.downstreamFalse) << c.what;
    }
}

TEST(TrainingWindows, GenomeEndConditions) {
    const int up = 5, down = 40, s0 = 100, e = 430;
    const int p = e - 30;  // an in-frame start codon
    const std::string s = strand(e + 50, {{s0 - 20, "ATG"}, {s0, "ATG"}, {p, "GTG"}});
    // G = p + DOWNSTREAM + 5: p + DOWNSTREAM + 4 < G holds; p + DOWNSTREAM + 2 + k < G
    // holds for k = 2 and fails for k = 3.
    const int g = p + down + 5;
    EXPECT_EQ(windowsOf(s, {s0, e, 2, g, search(up, down, 3)}).downstreamFalse, std::vector<int>({p}));
    EXPECT_TRUE(windowsOf(s, {s0, e, 3, g, search(up, down, 3)}).downstreamFalse.empty());
    // One base less and even k = 0 fails the p + DOWNSTREAM + 4 < G test.
    EXPECT_TRUE(windowsOf(s, {s0, e, 0, g - 1, search(up, down, 0)}).downstreamFalse.empty());

    // Upstream false windows need s + MAXORDER + DOWNSTREAM + 1 < G.
    const int gUp = s0 + 2 + down + 1 + 1;
    EXPECT_EQ(windowsOf(s, {s0, e, 0, gUp, search(up, down, 2)}).upstreamFalse, std::vector<int>({s0 - 20}));
    EXPECT_TRUE(windowsOf(s, {s0, e, 0, gUp - 1, search(up, down, 2)}).upstreamFalse.empty());
}

// The training windows read with the gene's candidates at hand are the ones
// read from the sequence alone (as for a start outside the candidates' frame),
// for every start a pass can leave.
TEST(TrainingWindows, CandidatesAtHandChangeNothing) {
    std::mt19937 random(7);
    std::string strand(20000, '0');
    for (char& base : strand) base = static_cast<char>('0' + random() % 4);
    const SearchSettings settings = search(20, 20, 2);
    for (int trial = 0; trial < 400; ++trial) {
        GeneRecord gene;
        gene.stop = 400 + static_cast<int>(random() % 19000);
        const GeneCandidates found = findCandidates(strand, gene, settings);
        std::vector<int> starts(found.positions.begin(), found.positions.end());
        starts.push_back(found.orfStart);
        starts.push_back(gene.stop - 301 - static_cast<int>(random() % 300));
        const GeneCandidates noneListed;
        const WindowScope scope{settings, 2, static_cast<int>(strand.size())};
        for (int start : starts) {
            gene.start = start;
            TrainingWindows plain, quick;
            selectTrainingWindows({strand, gene, noneListed}, scope, plain);
            selectTrainingWindows({strand, gene, found}, scope, quick);
            ASSERT_EQ(plain.truePositions, quick.truePositions);
            ASSERT_EQ(plain.upstreamFalse, quick.upstreamFalse);
            ASSERT_EQ(plain.downstreamFalse, quick.downstreamFalse) << "stop " << gene.stop << " start " << start;
        }
    }
}
