// The Markov tables and the three class posteriors of one candidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/probability_matrix.h"
#include "model/tis_model.h"
#include "model_reference.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Checks the model's counting, scoring and bounds against values worked out by hand or by a slower
// independent computation. Seeded generators supply digit strings and log tables, modelWith joins
// three tables and three weights into a prepared model, and the tests score windows of the strings
// with it. The posterior tests demand bit-for-bit equality with referencePosteriors, so the order
// of its additions is part of the check. The odds tests call prepareConditionalTerms before they
// score, then compare the odds with the posteriors, or the bounds with scores over all windows of
// a short model.
std::string randomBases(Lcg& random, int length) {
    std::string bases;
    // Bases are the digits '0' to '3', so subtracting '0' from a character gives its base-4 digit.
    for (int i = 0; i < length; ++i) bases += static_cast<char>('0' + random.below(4));
    return bases;
}

// A table as training leaves it: counts on top of the pseudocount, columns
// normalised, logarithms taken.
ProbabilityMatrix randomLogTable(Lcg& random, int rows, int cols) {
    // The pseudocount of 1 keeps every entry above zero even when its random count is 0, so each
    // column has a positive sum and each logarithm is finite.
    ProbabilityMatrix table = makeMatrix(rows, cols, 1.0);
    for (double& x : table.data) x += random.below(50);
    normaliseColumns(table);
    logTransform(table);
    return table;
}

// The posteriors written out the long way: four exponentials per column and
// class, the context read afresh at every column, then the three scores
// normalised after subtracting the largest.
Posteriors referencePosteriors(const TisModel& model, int upstream, const std::string& s, int i) {
    // The caller must leave room for the whole window: it reads positions w to w + cols - 1 + k
    // with no check. With upstream 3, i = 5, k = 2 and 9 columns that is 2 to 12.
    const int k = model.order;
    const int cols = model.trueTis.cols;
    const int w = i - upstream;
    auto digit = [&](int p) { return s[static_cast<std::size_t>(p)] - '0'; };
    // Gives the first of the four rows that share one context: the k digits read in base 4, times
    // 4. For k = 2 and digits 1, 2 that is 4 * 6 = 24, and rows 24 to 27 differ only in the base
    // that follows. With k = 0 it is row 0.
    auto context = [&](int p) {
        int c = 0;
        for (int t = 0; t < k; ++t) c = c * 4 + digit(p + t);
        return 4 * c;
    };
    // The tables hold logarithms, so the four rows of a context have to go back to probabilities
    // before they can be added. The result is the log probability of the context itself in column
    // j.
    auto logSum = [&](const ProbabilityMatrix& table, int c, int j) {
        double sum = 0.0;
        for (int b = 0; b < 4; ++b) sum += std::exp(entry(table, c + b, j));
        return std::log(sum);
    };
    // Starts from the weight and the probability of the first context, then each column multiplies
    // in the probability of its base given the k bases before it: joint entry less context sum.
    // The additions run strictly from left to right; grouping them otherwise would change the
    // rounding and break the exact comparisons in the tests.
    auto score = [&](const ProbabilityMatrix& table, double prior) {
        double value = std::log(prior) + logSum(table, context(w), 0);
        for (int j = 0; j < cols; ++j) {
            const int c = context(w + j);
            value = value + entry(table, c + digit(w + j + k), j) - logSum(table, c, j);
        }
        return value;
    };
    const double priors[3] = {model.priorTrue, model.priorUpstreamFalse, model.priorDownstreamFalse};
    const ProbabilityMatrix* tables[3] = {&model.trueTis, &model.upstreamFalse, &model.downstreamFalse};
    double scores[3] = {0, 0, 0};
    double best = -INFINITY;
    // A class of weight 0 has no finite logarithm, so it is passed over and its share is exactly
    // 0. At least one weight must be positive, or z would be 0.
    for (int c = 0; c < 3; ++c)
        if (priors[c] > 0) {
            scores[c] = score(*tables[c], priors[c]);
            best = std::max(best, scores[c]);
        }
    double e[3];
    // After the subtraction the best class contributes exp(0) = 1, so z is at least 1 however low
    // the scores are. Scores of -5000 and -5001 become 1 and about 0.368, where their plain
    // exponentials would both be 0.
    for (int c = 0; c < 3; ++c) e[c] = priors[c] > 0 ? std::exp(scores[c] - best) : 0.0;
    const double z = e[0] + e[1] + e[2];
    return {e[0] / z, e[1] / z, e[2] / z};
}

// Tables and weights both come in the order upstream false, true, downstream false; all three
// share one type, so a swap would compile unnoticed. The weights need not sum to 1. prepareScoring
// comes last, once order, tables and weights are set, and tests that use the odds must call
// prepareConditionalTerms themselves.
TisModel modelWith(int order, const ProbabilityMatrix& up, const ProbabilityMatrix& tru,
                   const ProbabilityMatrix& down, double pu, double pt, double pd) {
    TisModel model;
    model.order = order;
    model.upstreamFalse = up;
    model.trueTis = tru;
    model.downstreamFalse = down;
    model.priorUpstreamFalse = pu;
    model.priorTrue = pt;
    model.priorDownstreamFalse = pd;
    prepareScoring(model);
    return model;
}

}  // namespace

TEST(ProbabilityMatrix, NormaliseGivesPseudocountShares) {
    // Two columns, 4 rows; column 0 sees rows 1, 1, 3 (n = 3), column 1 sees row 2 once.
    ProbabilityMatrix m = makeMatrix(4, 2, 1.0);
    entry(m, 1, 0) += 2.0;
    entry(m, 3, 0) += 1.0;
    entry(m, 2, 1) += 1.0;
    normaliseColumns(m);
    // Each column starts at 4 from the pseudocounts, so column 0 sums to 4 + 3 = 7 and column 1 to
    // 4 + 1 = 5. Row 1 of column 0 is then (1 + 2) / 7.
    const double column0[4] = {1.0 / 7, 3.0 / 7, 1.0 / 7, 2.0 / 7};
    const double column1[4] = {1.0 / 5, 1.0 / 5, 2.0 / 5, 1.0 / 5};
    // Exact equality holds only if each share is a single division of count by sum; multiplying by
    // a rounded reciprocal could differ in the last bit.
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(entry(m, r, 0), column0[r]) << r;
        EXPECT_EQ(entry(m, r, 1), column1[r]) << r;
    }
    // A table without rows has column sums of nothing; normalising it must leave it empty.
    ProbabilityMatrix empty = makeMatrix(0, 5, 1.0);
    normaliseColumns(empty);
    EXPECT_TRUE(empty.data.empty());
}

TEST(ProbabilityMatrix, LogAndExpTreatZeroApart) {
    // A zero probability gets the floor log(1e-8) instead of minus infinity, which keeps later
    // sums finite. A probability of 1 becomes a stored 0.0.
    ProbabilityMatrix m = makeMatrix(1, 3, 0.0);
    entry(m, 0, 1) = 0.5;
    entry(m, 0, 2) = 1.0;
    logTransform(m);
    EXPECT_EQ(entry(m, 0, 0), std::log(1e-8));
    EXPECT_EQ(entry(m, 0, 1), std::log(0.5));
    EXPECT_EQ(entry(m, 0, 2), 0.0);
    // A stored 0 comes back as probability 0, so the two transforms do not undo each other at the
    // ends: 1 goes to 0.0 and would return as 0, and 0 goes to log(1e-8) and would return as 1e-8.
    ProbabilityMatrix z = makeMatrix(1, 2, 0.0);
    entry(z, 0, 1) = std::log(0.25);
    expTransform(z);
    EXPECT_EQ(entry(z, 0, 0), 0.0);  // not e^0 = 1
    EXPECT_DOUBLE_EQ(entry(z, 0, 1), 0.25);
}

TEST(TisModel, KmerAndContextIndex) {
    const std::string s = "0123";  // ACGT
    // The k-mer covers order + 1 digits from p, the context only the first order of them, times 4.
    // The k-mer row is therefore the context plus its last digit: for p = 0 and order 3 the
    // context is 4 * 6 = 24 and the k-mer 24 + 3 = 27. Order 0 has no context and gives 0.
    struct Case {
        int p, order, kmer, context;
    } cases[] = {
        {0, 0, 0, 0}, {3, 0, 3, 0}, {1, 1, 1 * 4 + 2, 4 * 1}, {0, 2, 0 * 16 + 1 * 4 + 2, 4 * (0 * 4 + 1)},
        {0, 3, 27, 4 * 6}, {2, 1, 2 * 4 + 3, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kmerIndex(s, c.p, c.order), c.kmer) << c.p << " " << c.order;
        EXPECT_EQ(contextIndex(s, c.p, c.order), c.context) << c.p << " " << c.order;
    }
}

TEST(TisModel, AddWindowCountsOneKmerPerColumn) {
    // k = 1, 3 columns: window at w = 1 of "0123012" reads 12, 23, 30.
    ProbabilityMatrix table = makeMatrix(16, 3, 1.0);
    // Three columns of order 1 read four bases, positions 1 to 4, because neighbouring k-mers
    // overlap by one base.
    addWindow(table, "0123012", 1, 1);
    for (int r = 0; r < 16; ++r)
        for (int j = 0; j < 3; ++j) {
            // The rows are 1 * 4 + 2 = 6, 2 * 4 + 3 = 11 and 3 * 4 + 0 = 12. All 48 entries are
            // compared, so a count landing in a wrong row or column shows as well as a lacking
            // one.
            const bool counted = (j == 0 && r == 6) || (j == 1 && r == 11) || (j == 2 && r == 12);
            EXPECT_EQ(entry(table, r, j), counted ? 2.0 : 1.0) << r << " " << j;
        }
}

TEST(ClassPosteriors, EqualTablesGiveNormalisedPriors) {
    Lcg random{7};
    const ProbabilityMatrix table = randomLogTable(random, 16, 9);
    // With one table for all classes the window's probability cancels, and only the weights
    // remain: they sum to 4, so the shares are 2.5 / 4, 1 / 4 and 0.5 / 4. The tables' 9 columns
    // are 3 upstream, 3 for the codon and 3 downstream.
    const TisModel model = modelWith(1, table, table, table, 2.5, 1.0, 0.5);
    const std::string s = randomBases(random, 40);
    Posteriors p;
    ASSERT_TRUE(classPosteriors(model, 3, s, 10, p));
    EXPECT_NEAR(p.pUpstreamFalse, 0.625, 1e-15);
    EXPECT_NEAR(p.pTrue, 0.25, 1e-15);
    EXPECT_NEAR(p.pDownstreamFalse, 0.125, 1e-15);
}

TEST(ClassPosteriors, OrderZeroWithoutFlanksIsPriorTimesCodonProbabilities) {
    // 4 rows, 3 columns: each class explains the codon base by base.
    const double pu[4][3] = {{.1, .2, .3}, {.2, .2, .2}, {.3, .2, .1}, {.4, .4, .4}};
    const double pt[4][3] = {{.7, .1, .1}, {.1, .1, .1}, {.1, .1, .7}, {.1, .7, .1}};
    const double pd[4][3] = {{.25, .25, .25}, {.25, .25, .25}, {.25, .25, .25}, {.25, .25, .25}};
    ProbabilityMatrix up = makeMatrix(4, 3, 0), tru = makeMatrix(4, 3, 0), down = makeMatrix(4, 3, 0);
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 3; ++j) {
            entry(up, r, j) = pu[r][j];
            entry(tru, r, j) = pt[r][j];
            entry(down, r, j) = pd[r][j];
        }
    // The tables were filled with plain probabilities, and scoring expects logarithms; this has to
    // happen before modelWith copies and prepares them.
    for (ProbabilityMatrix* t : {&up, &tru, &down}) logTransform(*t);
    const TisModel model = modelWith(0, up, tru, down, 0.8, 1.0, 1.6);
    // ATG: rows 0, 3, 2 in columns 0, 1, 2.
    const double eu = 0.8 * .1 * .4 * .1, et = 1.0 * .7 * .7 * .7, ed = 1.6 * .25 * .25 * .25;
    const double z = eu + et + ed;
    Posteriors p;
    // The candidate at 1 in "1032" reads 0, 3, 2; the leading 1 lies outside the window because
    // there are no upstream columns.
    ASSERT_TRUE(classPosteriors(model, 0, "1032", 1, p));
    EXPECT_NEAR(p.pTrue, et / z, 1e-14);
    EXPECT_NEAR(p.pUpstreamFalse, eu / z, 1e-14);
    EXPECT_NEAR(p.pDownstreamFalse, ed / z, 1e-14);
}

TEST(ClassPosteriors, MatchesTheLongWayOnRandomModels) {
    Lcg random{20240601};
    for (int trial = 0; trial < 300; ++trial) {
        const int k = random.below(4), upstream = random.below(6), downstream = random.below(6);
        // One row for each string of k + 1 bases, 4^(k + 1) in all: 4 rows at k = 0 and 256 at k =
        // 3. The 3 extra columns are the codon.
        const int rows = 1 << (2 * (k + 1)), cols = upstream + downstream + 3;
        const ProbabilityMatrix up = randomLogTable(random, rows, cols);
        const ProbabilityMatrix tru = randomLogTable(random, rows, cols);
        const ProbabilityMatrix down = randomLogTable(random, rows, cols);
        // Some weights of 0, as the distribution gives when it ends at M = 0.
        const double pu = random.below(4) == 0 ? 0.0 : random.unit() * 3;
        const double pd = random.below(4) == 0 ? 0.0 : random.unit() * 12;
        // The true class keeps weight 1, so there is a positive weight even when both false ones
        // are drawn as 0.
        const TisModel model = modelWith(k, up, tru, down, pu, 1.0, pd);
        // The window starts at most at 9 and its last read is at 9 + cols - 1 + k, which is inside
        // a string of cols + k + 10 bases.
        const std::string s = randomBases(random, cols + k + 10);
        const int i = upstream + random.below(10);
        Posteriors got;
        ASSERT_TRUE(classPosteriors(model, upstream, s, i, got));
        const Posteriors want = referencePosteriors(model, upstream, s, i);
        // The normalisers hold the very sums the long way forms, so the
        // doubles agree bit for bit.
        EXPECT_EQ(got.pTrue, want.pTrue) << trial;
        EXPECT_EQ(got.pUpstreamFalse, want.pUpstreamFalse) << trial;
        EXPECT_EQ(got.pDownstreamFalse, want.pDownstreamFalse) << trial;
        // A weight of 0 must give exactly 0, not merely a tiny share.
        if (pu == 0.0) {
            EXPECT_EQ(got.pUpstreamFalse, 0.0);
        }
        if (pd == 0.0) {
            EXPECT_EQ(got.pDownstreamFalse, 0.0);
        }
    }
}

TEST(ClassPosteriors, LongWindowsStayFinite) {
    // 6003 columns: every class score is thousands below zero, so plain
    // exponentials would all be 0 and the posteriors 0/0.
    Lcg random{99};
    // 3000 columns on either side of the codon. A double's exponential is already 0 below about
    // -745, far above the scores reached here.
    const int upstream = 3000, cols = 6003;
    const ProbabilityMatrix up = randomLogTable(random, 4, cols);
    const ProbabilityMatrix tru = randomLogTable(random, 4, cols);
    const ProbabilityMatrix down = randomLogTable(random, 4, cols);
    const TisModel model = modelWith(0, up, tru, down, 0.9, 1.0, 0.0);
    // At order 0 the window reads exactly cols bases, so a string of that length has room for one
    // candidate only, the one at upstream.
    const std::string s = randomBases(random, cols);
    Posteriors p;
    ASSERT_TRUE(classPosteriors(model, upstream, s, upstream, p));
    for (double x : {p.pTrue, p.pUpstreamFalse, p.pDownstreamFalse}) {
        EXPECT_FALSE(std::isnan(x));
        EXPECT_GE(x, 0.0);
    }
    EXPECT_EQ(p.pDownstreamFalse, 0.0);
    EXPECT_NEAR(p.pTrue + p.pUpstreamFalse + p.pDownstreamFalse, 1.0, 1e-15);
}

TEST(ClassPosteriors, WindowWithNonBaseIsRefused) {
    Lcg random{5};
    // Order 2 needs 4^3 = 64 rows, the row count of the table below.
    const int k = 2, upstream = 3, cols = 3 + 3 + 3;
    const ProbabilityMatrix t = randomLogTable(random, 64, cols);
    const TisModel model = modelWith(k, t, t, t, 1.0, 1.0, 1.0);
    // The window of i = 5 reads positions 2 .. 2 + cols - 1 + k = 12.
    const std::string clean = randomBases(random, 16);
    Posteriors p;
    // The first and last positions read, and three between them. Position 12 is touched only by
    // the last column, whose k-mer starts at 10 and ends two bases later, so a check that forgot
    // the order would miss it.
    for (int at : {2, 5, 8, 10, 12}) {
        std::string s = clean;
        s[static_cast<std::size_t>(at)] = '$';
        // Reset in every round, so that a value written by an earlier call cannot pass for an
        // untouched one.
        p = {0.5, 0.5, 0.5};
        EXPECT_FALSE(classPosteriors(model, upstream, s, 5, p)) << at;
        EXPECT_EQ(p.pTrue, 0.5) << "nothing written";
    }
    // The direct neighbours of the window on both sides: a non-base there must not cost the
    // candidate its score.
    for (int at : {1, 13}) {
        std::string s = clean;
        s[static_cast<std::size_t>(at)] = '$';
        EXPECT_TRUE(classPosteriors(model, upstream, s, 5, p)) << at;
    }
}

TEST(ClassPosteriors, ScoringSeveralAtOnceMatchesTheLongWay) {
    // Training and scoring score a gene's candidates in groups; each must
    // equal the long way, and windows with a non-base drop out of the list.
    Lcg random{4242};
    for (int trial = 0; trial < 50; ++trial) {
        const int k = random.below(3), upstream = random.below(5), downstream = random.below(5);
        const int rows = 1 << (2 * (k + 1)), cols = upstream + downstream + 3;
        const TisModel model = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                                         randomLogTable(random, rows, cols), random.unit() * 2, 1.0,
                                         random.below(3) == 0 ? 0.0 : random.unit() * 9);
        // Windows start at 149 or earlier and span at most 11 columns and 2 further bases, so
        // every read stays within the 200 bases.
        std::string s = randomBases(random, 200);
        if (trial % 3 == 0) s[static_cast<std::size_t>(50 + random.below(100))] = '$';
        std::vector<int> positions;
        // The positions are neither sorted nor distinct, so the batch has to keep the order given
        // and score repeats again. The count runs from 1 to 11, which covers groups of many sizes.
        for (int n = 0, count = 1 + random.below(11); n < count; ++n) positions.push_back(upstream + random.below(150));
        // The batch writes its results packed from the front and at most one for each position, so
        // the buffer needs room for all of them.
        std::vector<ScoredCandidate> scored(positions.size());
        const std::size_t written =
            classPosteriorsBatch(model, {s, positions.data(), positions.size(), upstream}, scored.data());
        std::size_t at = 0;
        for (int i : positions) {
            Posteriors single;
            // The single call decides which candidates count. A refused one does not advance at,
            // so the next accepted one must sit directly behind the last in the batch's output.
            if (!classPosteriors(model, upstream, s, i, single)) continue;
            ASSERT_LT(at, written);
            EXPECT_EQ(scored[at].position, i);
            const Posteriors want = referencePosteriors(model, upstream, s, i);
            EXPECT_EQ(scored[at].posteriors.pTrue, want.pTrue) << trial;
            EXPECT_EQ(scored[at].posteriors.pUpstreamFalse, want.pUpstreamFalse) << trial;
            EXPECT_EQ(scored[at].posteriors.pDownstreamFalse, want.pDownstreamFalse) << trial;
            ++at;
        }
        // The loop shows that no accepted candidate is lacking; this shows that the batch wrote
        // none beyond them.
        EXPECT_EQ(at, written);
    }
}

TEST(ClassPosteriors, CandidatesLeftOutOfTheChoiceCouldNotHaveWon) {
    // With a running best, a candidate is either normalised as always or
    // marked -1; a marked one's real true posterior never beats the best
    // before it, so the choice of the start is the one without marks. Rows
    // kept at a higher order must give the same scores as rows read afresh.
    Lcg random{977};
    int leftOut = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const int k = random.below(3), upstream = 2 + random.below(20), downstream = random.below(20);
        const int rows = 1 << (2 * (k + 1)), cols = upstream + downstream + 3;
        const TisModel model = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                                         randomLogTable(random, rows, cols), random.unit() * 2, 1.0,
                                         random.unit() * 12);
        const std::string s = randomBases(random, 400);
        std::vector<int> positions;
        // Ascending positions a multiple of 3 apart, so all candidates lie in one reading frame,
        // like the possible starts of one gene.
        for (int p = upstream + random.below(3); p < 300; p += 3 * (1 + random.below(4))) positions.push_back(p);
        // The rows must cover every window, from the first column of the first to the last column
        // of the last. They are kept at order 2, the highest order drawn above; a row's leading
        // digits hold the lower orders, as digits 1, 2, 3 give 27 and 27 / 4 = 6 is the row of 1,
        // 2.
        const KmerRows kept = kmerRows(s, positions.front() - upstream, positions.back() - upstream + cols - 1, 2);
        std::vector<ScoredCandidate> plain(positions.size()), marked(positions.size());
        classPosteriorsBatch(model, {s, positions.data(), positions.size(), upstream}, plain.data());
        // Below any posterior, so the first candidate has nothing to lose against and must be
        // normalised.
        double best = -1.0;
        classPosteriorsBatch(model, {s, positions.data(), positions.size(), upstream, true, &kept}, marked.data(),
                             &best);
        double running = -1.0;
        // The sequence holds bases only, so both batches write every position and entry n is the
        // same candidate in both.
        for (std::size_t n = 0; n < positions.size(); ++n) {
            if (marked[n].posteriors.pTrue == -1.0) {
                ++leftOut;
                // Compared with the best so far, not with the final best: a mark has to be
                // justified at the moment it is made. A mark on the first candidate would fail
                // here, since running is still -1.
                EXPECT_LE(plain[n].posteriors.pTrue, running) << trial;
            } else {
                EXPECT_EQ(marked[n].posteriors.pTrue, plain[n].posteriors.pTrue) << trial;
                EXPECT_EQ(marked[n].posteriors.pUpstreamFalse, plain[n].posteriors.pUpstreamFalse) << trial;
                running = std::max(running, plain[n].posteriors.pTrue);
            }
        }
        // The batch updates best through the pointer; it must end at the highest posterior among
        // the candidates it did not mark.
        EXPECT_EQ(best, running);
    }
    // Without this the test would pass just as well if nothing were ever marked.
    EXPECT_GT(leftOut, 0) << "the cases never left a candidate out";
}

TEST(ClassOdds, AgreeWithThePosteriorsTheyFold) {
    // The folded terms sum the same logarithms in another order: the odds
    // and the false split match the posteriors up to rounding, with rows
    // kept or read afresh, and drop the same non-base windows. A class of
    // weight 0 takes no share.
    Lcg random{31337};
    for (int trial = 0; trial < 200; ++trial) {
        const int k = random.below(3), upstream = 2 + random.below(20), downstream = random.below(20);
        const int rows = 1 << (2 * (k + 1)), cols = upstream + downstream + 3;
        const double pu = random.below(4) == 0 ? 0.0 : random.unit() * 3;
        const double pd = random.below(4) == 0 ? 0.0 : random.unit() * 12;
        TisModel model = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                                   randomLogTable(random, rows, cols), pu, 1.0, pd);
        // Fills the folded terms that classOddsBatch works from, so it has to follow modelWith and
        // precede the scoring.
        prepareConditionalTerms(model);
        std::string s = randomBases(random, 400);
        if (trial % 4 == 0) s[static_cast<std::size_t>(60 + random.below(200))] = '$';
        std::vector<int> positions;
        for (int p = upstream + random.below(3); p < 300; p += 3 * (1 + random.below(4))) positions.push_back(p);
        const KmerRows kept = kmerRows(s, positions.front() - upstream, positions.back() - upstream + cols - 1, 2);
        std::vector<ScoredCandidate> posteriors(positions.size());
        std::vector<WindowOdds> odds(positions.size()), oddsKept(positions.size());
        const CandidateBatch batch{s, positions.data(), positions.size(), upstream};
        const std::size_t written = classPosteriorsBatch(model, batch, posteriors.data());
        // These stop the test on a mismatch, because the loop below indexes all three result lists
        // by the same written count.
        ASSERT_EQ(classOddsBatch(model, batch, odds.data()), written);
        ASSERT_EQ(classOddsBatch(model, {s, positions.data(), positions.size(), upstream, true, &kept}, oddsKept.data()),
                  written);
        for (std::size_t n = 0; n < written; ++n) {
            const Posteriors& p = posteriors[n].posteriors;
            const double falseShare = p.pUpstreamFalse + p.pDownstreamFalse;
            ASSERT_EQ(odds[n].position, posteriors[n].position);
            // Without false classes the odds stop where a posterior of 1e-300 would.
            const double least = 1e-300;
            EXPECT_NEAR(odds[n].logOdds, std::log(std::max(p.pTrue, least) / std::max(falseShare, least)), 1e-9)
                << trial;
            // When neither false class has a share there is nothing to split, and the agreed
            // answer is one half. That is also why the exact checks below ask for the other weight
            // to be positive.
            EXPECT_NEAR(upstreamShare(odds[n]), falseShare > 0.0 ? p.pUpstreamFalse / falseShare : 0.5, 1e-12)
                << trial;
            // Kept rows change only where a row number comes from, not the order of summing, so
            // here the doubles agree exactly.
            EXPECT_EQ(oddsKept[n].logOdds, odds[n].logOdds) << trial;
            if (pu == 0.0 && pd > 0.0) {
                EXPECT_EQ(upstreamShare(odds[n]), 0.0);
            }
            if (pd == 0.0 && pu > 0.0) {
                EXPECT_EQ(upstreamShare(odds[n]), 1.0);
            }
        }
    }
}

TEST(ClassOdds, UnsummedOddsAreSummedLaterToTheSameAndNeverAboveTheirCeiling) {
    // A choice takes the class scores alone, bounds the odds by their
    // ceiling and sums only some: the sums must be those of a summed batch,
    // and the ceiling must never lie below them.
    Lcg random{4242};
    for (int trial = 0; trial < 100; ++trial) {
        const int k = random.below(3), upstream = 2 + random.below(20), downstream = random.below(20);
        const int rows = 1 << (2 * (k + 1)), cols = upstream + downstream + 3;
        const double pu = random.below(4) == 0 ? 0.0 : random.unit() * 3;
        const double pd = random.below(4) == 0 ? 0.0 : random.unit() * 12;
        // One model in five gives the true class weight 0 as well, so its score is minus infinity
        // and all three weights can be 0 together.
        TisModel model = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                                   randomLogTable(random, rows, cols), pu, random.below(5) == 0 ? 0.0 : 1.0, pd);
        prepareConditionalTerms(model);
        const std::string s = randomBases(random, 400);
        std::vector<int> positions;
        for (int p = upstream + random.below(3); p < 300; p += 3 * (1 + random.below(4))) positions.push_back(p);
        std::vector<WindowOdds> summed(positions.size()), unsummed(positions.size());
        const CandidateBatch batch{s, positions.data(), positions.size(), upstream};
        const std::size_t written = classOddsBatch(model, batch, summed.data());
        // The last argument leaves out the summing: the class scores are filled in and logOdds
        // stays NaN, which marks the entry as not yet summed.
        ASSERT_EQ(classOddsBatch(model, batch, unsummed.data(), false), written);
        for (std::size_t n = 0; n < written; ++n) {
            WindowOdds later = unsummed[n];
            EXPECT_TRUE(std::isnan(later.logOdds));
            // The ceiling is taken before sumOdds, from the class scores alone, since its use is
            // to decide whether the sum is needed at all.
            EXPECT_GE(oddsCeiling(later), summed[n].logOdds) << trial;
            sumOdds(later);
            EXPECT_EQ(later.logOdds, summed[n].logOdds) << trial;
            EXPECT_EQ(upstreamShare(later), upstreamShare(summed[n])) << trial;
        }
    }
    // Classes of weight 0 score -inf; the ceiling is then the odds themselves.
    const double inf = HUGE_VAL;
    // Each row is the three class scores. With all at minus infinity a plain difference would be
    // NaN. Three scores of -2 give odds of -2 - (-2 + log 2), about -0.693, which the ceiling must
    // not undercut. In the last row exp(-800) and exp(-790) are both 0 as doubles although the
    // scores differ by some 795, so the result has to be held within the reach.
    const struct {
        double trueClass, upstream, downstream;
    } cases[] = {{-3.0, -inf, -1.0}, {-3.0, -2.0, -inf}, {-inf, -2.0, -1.0}, {-inf, -inf, -inf},
                 {-1.0, -inf, -inf}, {-2.0, -2.0, -2.0}, {5.0, -800.0, -790.0}};
    for (const auto& c : cases) {
        WindowOdds odds;
        odds.trueClass = c.trueClass;
        odds.upstreamFalse = c.upstream;
        odds.downstreamFalse = c.downstream;
        const double ceiling = oddsCeiling(odds);
        sumOdds(odds);
        EXPECT_FALSE(std::isnan(odds.logOdds)) << c.trueClass << " " << c.upstream << " " << c.downstream;
        EXPECT_GE(ceiling, odds.logOdds) << c.trueClass << " " << c.upstream << " " << c.downstream;
        EXPECT_LE(std::fabs(odds.logOdds), windowOddsReach);
    }
}

TEST(ClassOdds, BoundHoldsForEveryWindowAndIsReached) {
    // Every window of a short model is written out, so the highest odds of
    // all are known: none may pass the bound, and with one false class the
    // bound is that highest one (against both it is the smaller of the two
    // classes' own).
    Lcg random{4242};
    for (int trial = 0; trial < 60; ++trial) {
        const int k = random.below(3), upstream = 1 + random.below(2), downstream = random.below(2);
        // A window reads span = cols + k bases, so there are 4^span of them. At most 6 columns and
        // order 2 give span 8 and 65536 windows, which is why the flanks are kept so short.
        const int rows = 1 << (2 * (k + 1)), cols = upstream + downstream + 3, span = cols + k;
        const int kind = trial % 3;  // upstream false only, downstream false only, both
        // The class in use weighs at least 0.5, so only the class switched off by kind has weight
        // 0.
        const double pu = kind == 1 ? 0.0 : 0.5 + random.unit() * 3, pd = kind == 0 ? 0.0 : 0.5 + random.unit() * 9;
        TisModel model = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                                   randomLogTable(random, rows, cols), pu, 1.0, pd);
        prepareConditionalTerms(model);
        const int windows = 1 << (2 * span);
        std::string s;
        std::vector<int> positions;
        for (int w = 0; w < windows; ++w) {
            // Taken before the bases are appended, so s.size() is where this window begins and
            // adding upstream gives its candidate position.
            positions.push_back(static_cast<int>(s.size()) + upstream);
            // Writes w in base 4, highest digit first, two bits for each base. With span 4, w = 27
            // becomes 0123.
            for (int t = span - 1; t >= 0; --t) s += static_cast<char>('0' + ((w >> (2 * t)) & 3));
        }
        std::vector<WindowOdds> odds(positions.size());
        ASSERT_EQ(classOddsBatch(model, {s, positions.data(), positions.size(), upstream, false}, odds.data()),
                  positions.size());
        double highest = -HUGE_VAL;
        for (const WindowOdds& o : odds) highest = std::max(highest, o.logOdds);
        const double bound = windowOddsBound(model);
        EXPECT_GE(bound, highest) << trial;
        EXPECT_GE(bound, 0.0) << trial;
        // The bound never goes below 0, so it can only equal the highest odds when those are
        // positive. With both false classes it may lie above them, and no closeness is asked for.
        if (kind < 2 && highest > 0.0) {
            EXPECT_NEAR(bound, highest, 1e-4) << trial;
        }
    }
}

TEST(ClassOdds, BoundIsTheReachWithoutTablesOrWithAnInfiniteTerm) {
    Lcg random{77};
    // A model with no tables has no terms to take a maximum over, so its bound is the widest value
    // the odds can take.
    TisModel untrained;
    EXPECT_EQ(windowOddsBound(untrained), windowOddsReach);
    TisModel model = modelWith(1, randomLogTable(random, 16, 7), randomLogTable(random, 16, 7),
                               randomLogTable(random, 16, 7), 1.0, 1.0, 2.0);
    prepareConditionalTerms(model);
    // Shows that the bound is a real one before the change, so the reach returned afterwards comes
    // from the infinite term alone.
    EXPECT_LT(windowOddsBound(model), windowOddsReach);
    // Written straight into the prepared terms; one infinite term is enough to make the bound fall
    // back to the reach.
    model.conditionalTerms[conditionalTermAt(16, 3, 5, 1)] = -HUGE_VAL;
    EXPECT_EQ(windowOddsBound(model), windowOddsReach);
}

TEST(ClassOdds, GrowthBoundsHowFarEveryWindowRoseBetweenTwoModels) {
    // Every window of two short models, of the same or of different orders,
    // is scored under both: no window's true-class score less a false
    // class's rises by more than the growth, and the window that rises most
    // comes within rounding of it.
    Lcg random{2718};
    for (int trial = 0; trial < 60; ++trial) {
        // Every fourth trial compares a model with a copy of itself, where no window rises at all
        // and the growth must be close to 0.
        const int kb = random.below(3), ka = trial % 4 == 0 ? kb : random.below(3);
        const int upstream = 1 + random.below(2), downstream = random.below(2);
        // The longer order sets the length, so both models find all their bases inside each
        // window. The model of lower order ignores the last ones.
        const int cols = upstream + downstream + 3, span = cols + std::max(ka, kb);
        // Each call draws on from the shared generator, so two calls give different tables. All
        // weights are positive, which keeps the scores finite and the differences below free of
        // infinity minus infinity.
        auto model = [&](int k) {
            const int rows = 1 << (2 * (k + 1));
            TisModel m = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                                   randomLogTable(random, rows, cols), 0.5 + random.unit() * 3, 1.0,
                                   0.5 + random.unit() * 9);
            prepareConditionalTerms(m);
            return m;
        };
        const TisModel before = model(kb), after = trial % 4 == 0 ? before : model(ka);
        std::string s;
        std::vector<int> positions;
        for (int w = 0; w < (1 << (2 * span)); ++w) {
            positions.push_back(static_cast<int>(s.size()) + upstream);
            for (int t = span - 1; t >= 0; --t) s += static_cast<char>('0' + ((w >> (2 * t)) & 3));
        }
        std::vector<WindowOdds> then(positions.size()), now(positions.size());
        const CandidateBatch batch{s, positions.data(), positions.size(), upstream, false};
        ASSERT_EQ(classOddsBatch(before, batch, then.data()), positions.size());
        ASSERT_EQ(classOddsBatch(after, batch, now.data()), positions.size());
        // The earlier model comes first. Entry 0 is the growth against the upstream false class
        // and entry 1 against the downstream one, the order that most follows.
        const std::array<double, 2> growth = windowOddsGrowth(oddsTerms(before), oddsTerms(after));
        double most[2] = {-HUGE_VAL, -HUGE_VAL};
        for (std::size_t n = 0; n < positions.size(); ++n) {
            // The rise is the later margin of the true class over a false one, less the earlier
            // margin: from 1.0 to 2.5 it is 1.5, and a margin that shrinks counts as negative.
            most[0] = std::max(most[0], (now[n].trueClass - now[n].upstreamFalse) -
                                            (then[n].trueClass - then[n].upstreamFalse));
            most[1] = std::max(most[1], (now[n].trueClass - now[n].downstreamFalse) -
                                            (then[n].trueClass - then[n].downstreamFalse));
        }
        for (int c = 0; c < 2; ++c) {
            // The first check makes the growth a valid limit for every window; the second keeps it
            // from being needlessly wide.
            EXPECT_GE(growth[static_cast<std::size_t>(c)], most[c]) << trial << " " << c;
            EXPECT_NEAR(growth[static_cast<std::size_t>(c)], most[c], 1e-4) << trial << " " << c;
        }
    }
}

TEST(ClassOdds, GrowthIsInfiniteBetweenModelsThatDoNotCompare) {
    Lcg random{99};
    auto model = [&](int k, int cols, double pu) {
        const int rows = 1 << (2 * (k + 1));
        TisModel m = modelWith(k, randomLogTable(random, rows, cols), randomLogTable(random, rows, cols),
                               randomLogTable(random, rows, cols), pu, 1.0, 2.0);
        prepareConditionalTerms(m);
        return m;
    };
    // The base of all comparisons: order 1, 7 columns, every weight positive. Each case below
    // departs from it in one respect, or has no tables at all.
    const TisModel plain = model(1, 7, 1.0);
    const struct {
        const char* what;
        OddsTerms other;
    } cases[] = {
        {"other columns", oddsTerms(model(1, 8, 1.0))},
        {"a class of weight 0", oddsTerms(model(1, 7, 0.0))},
        {"an order above the highest compared", oddsTerms(model(highestGrowthOrder + 1, 7, 1.0))},
        {"no tables", oddsTerms(TisModel{})},
    };
    for (const auto& c : cases) {
        // Infinite growth says that nothing is known about how far a window rose, so a caller
        // cannot carry an old bound over to the new model.
        const std::array<double, 2> growth = windowOddsGrowth(oddsTerms(plain), c.other);
        EXPECT_EQ(growth[0], HUGE_VAL) << c.what;
        EXPECT_EQ(growth[1], HUGE_VAL) << c.what;
    }
    EXPECT_TRUE(oddsTerms(plain) == oddsTerms(plain));
    // Unchanged terms have a true growth of 0; the check leaves room for a small rounding margin
    // on top of it.
    EXPECT_LT(windowOddsGrowth(oddsTerms(plain), oddsTerms(plain))[0], 1e-3);
}
