// The window model's counts read at lower orders, and the conditional terms
// that back off from long contexts to short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/tis_model.h"
#include "model/training.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Windows of uneven composition, so that at the higher orders some contexts
// are common in a column and others never seen.
std::vector<std::string> randomWindows(Lcg& random, int count, int length) {
    std::vector<std::string> windows;
    for (int w = 0; w < count; ++w) {
        std::string bases;
        for (int i = 0; i < length; ++i) {
            const int roll = random.below(10);
            bases += static_cast<char>('0' + (roll < 5 ? 0 : roll < 7 ? 3 : roll < 9 ? 2 : 1));
        }
        windows.push_back(bases);
    }
    return windows;
}

// The counts as a pass holds them: per column j the (k+1)-mer of bases
// j .. j + k of every window, table entry j * rows + row.
std::vector<double> tableOf(const std::vector<std::string>& windows, int order, int cols) {
    const int rows = 1 << (2 * (order + 1));
    std::vector<double> table(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0);
    for (const std::string& w : windows)
        for (int j = 0; j < cols; ++j)
            table[static_cast<std::size_t>(j) * static_cast<std::size_t>(rows) +
                  static_cast<std::size_t>(kmerIndex(w, j, order))] += 1.0;
    return table;
}

WindowCounts countsOf(const std::vector<std::string> (&classes)[3], int order, int cols) {
    WindowCounts counts;
    counts.order = order;
    counts.rows = 1 << (2 * (order + 1));
    counts.cols = cols;
    counts.trueTis = tableOf(classes[0], order, cols);
    counts.upstreamFalse = tableOf(classes[1], order, cols);
    counts.downstreamFalse = tableOf(classes[2], order, cols);
    return counts;
}

// How often the bases at `from` onwards of the windows read `kmer`, an
// (m+1)-mer in row order.
double directCount(const std::vector<std::string>& windows, int from, int m, int kmer) {
    double n = 0;
    for (const std::string& w : windows) n += kmerIndex(w, from, m) == kmer ? 1.0 : 0.0;
    return n;
}

double term(const TisModel& model, int rows, int j, int r, int c) {
    return model.conditionalTerms[conditionalTermAt(static_cast<std::size_t>(rows), static_cast<std::size_t>(j),
                                                    static_cast<std::size_t>(r), static_cast<std::size_t>(c))];
}

}  // namespace

TEST(EndingKmerCounts, EqualDirectCountsOfTheBasesRightBeforeEachBase) {
    // Column j of an order-k table reads bases j .. j + k; the counts of a
    // lower order at base p are those of the m bases nearest before p and p
    // itself, wherever in a row they sit, and the bases of column 0 that no
    // later column ends at are read from column 0.
    Lcg random{2024};
    for (int trial = 0; trial < 40; ++trial) {
        const int k = random.below(4), cols = 1 + random.below(12);
        const std::vector<std::string> windows = randomWindows(random, 1 + random.below(60), cols + k);
        WindowCounts shape;
        shape.order = k;
        shape.rows = 1 << (2 * (k + 1));
        shape.cols = cols;
        const std::vector<double> table = tableOf(windows, k, cols);
        for (int m = 0; m <= k; ++m)
            for (int p = m; p < cols + k; ++p) {
                const std::vector<double> found = endingKmerCounts(table, shape, m, p);
                ASSERT_EQ(found.size(), std::size_t{1} << (2 * (m + 1)));
                for (int kmer = 0; kmer < static_cast<int>(found.size()); ++kmer)
                    ASSERT_EQ(found[static_cast<std::size_t>(kmer)], directCount(windows, p - m, m, kmer))
                        << "k " << k << " m " << m << " p " << p << " kmer " << kmer;
            }
    }
}

TEST(InterpolatedTerms, EachOrderBacksOffToTheOrderBelowByHowOftenItsContextWasSeen) {
    // P_k(b | context) = (n(context b) + s P_k-1(b | context less its first
    // base)) / (n(context) + s), with the counts taken from the windows
    // themselves and P_k-1 from a model made at order k - 1, whose column
    // j + 1 scores the same base as column j at order k; order 0 backs off
    // to equal frequencies. An unseen context scores as its shorter one.
    Lcg random{77};
    int unseen = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const int k = random.below(4), cols = 2 + random.below(10);
        const double strength = 0.5 + random.below(64);
        const std::vector<std::string> classes[3] = {randomWindows(random, 1 + random.below(30), cols + k),
                                                     randomWindows(random, 1 + random.below(30), cols + k),
                                                     randomWindows(random, 1 + random.below(30), cols + k)};
        TisModel model, below;
        prepareInterpolatedTerms(model, countsOf(classes, k, cols), strength, 0);
        if (k > 0) prepareInterpolatedTerms(below, countsOf(classes, k - 1, cols), strength, 0);
        const int rows = 1 << (2 * (k + 1)), rowsBelow = rows / 4;
        for (int c = 0; c < 3; ++c)
            for (int j = 1; j + (k > 0 ? 1 : 0) < cols; ++j)
                for (int r = 0; r < rows; ++r) {
                    const double n = directCount(classes[c], j, k, r);
                    double seen = 0;
                    for (int b = 0; b < 4; ++b) seen += directCount(classes[c], j, k, (r & ~3) + b);
                    const double lower = k == 0 ? 0.25 : std::exp(term(below, rowsBelow, j + 1, r % rowsBelow, c));
                    const double expected = (n + strength * lower) / (seen + strength);
                    EXPECT_NEAR(std::exp(term(model, rows, j, r, c)), expected, 1e-12 * expected)
                        << "k " << k << " class " << c << " column " << j << " row " << r;
                    if (seen == 0 && k > 0) ++unseen;
                }
    }
    EXPECT_GT(unseen, 0) << "no context was left unseen, so no back-off was tried alone";
}

TEST(InterpolatedTerms, BasesBeforeTheCodonBackOffToTheSameContextAtTheirNeighboursFirst) {
    // Before the codon, P_k(b | context) = (n + s L) / (seen + s) with
    // L = (n' + s P_k-1) / (seen' + s), n' and seen' the counts of the same
    // (k+1)-mer and context ending at every base before the codon within
    // `reach` of this one, and P_k-1 pooled alike; from the codon on, the
    // terms are those of no reach at all.
    Lcg random{31};
    int lent = 0;
    for (int trial = 0; trial < 30; ++trial) {
        const int k = random.below(4), upstream = 1 + random.below(8), cols = upstream + 2 + random.below(6);
        const int reach = 1 + random.below(3);
        const double strength = 0.5 + random.below(64);
        const std::vector<std::string> classes[3] = {randomWindows(random, 1 + random.below(30), cols + k),
                                                     randomWindows(random, 1 + random.below(30), cols + k),
                                                     randomWindows(random, 1 + random.below(30), cols + k)};
        WindowCounts counts = countsOf(classes, k, cols);
        counts.upstream = upstream;
        TisModel model, unpooled, below;
        prepareInterpolatedTerms(model, counts, strength, reach);
        prepareInterpolatedTerms(unpooled, counts, strength, 0);
        if (k > 0) {
            WindowCounts lower = countsOf(classes, k - 1, cols);
            lower.upstream = upstream;
            prepareInterpolatedTerms(below, lower, strength, reach);
        }
        const int rows = 1 << (2 * (k + 1)), rowsBelow = rows / 4;
        for (int c = 0; c < 3; ++c)
            for (int j = 1; j + (k > 0 ? 1 : 0) < cols; ++j)
                for (int r = 0; r < rows; ++r) {
                    const int p = j + k;  // the base the term scores
                    if (p >= upstream) {
                        EXPECT_EQ(term(model, rows, j, r, c), term(unpooled, rows, j, r, c)) << "column " << j;
                        continue;
                    }
                    const double n = directCount(classes[c], j, k, r);
                    double seen = 0, nNear = 0, seenNear = 0;
                    for (int b = 0; b < 4; ++b) {
                        const int row = (r & ~3) + b;
                        seen += directCount(classes[c], j, k, row);
                        for (int q = std::max(k, p - reach); q <= std::min(upstream - 1, p + reach); ++q) {
                            const double there = directCount(classes[c], q - k, k, row);
                            seenNear += there;
                            if (row == r) nNear += there;
                        }
                    }
                    const double lower = k == 0 ? 0.25 : std::exp(term(below, rowsBelow, j + 1, r % rowsBelow, c));
                    const double near = (nNear + strength * lower) / (seenNear + strength);
                    const double expected = (n + strength * near) / (seen + strength);
                    EXPECT_NEAR(std::exp(term(model, rows, j, r, c)), expected, 1e-12 * expected)
                        << "k " << k << " class " << c << " column " << j << " row " << r;
                    if (seen == 0 && seenNear > 0) ++lent;
                }
    }
    EXPECT_GT(lent, 0) << "no context unseen at its own base was seen near it, so the pooling was not tried alone";
}

TEST(InterpolatedTerms, DistributionsThatTendToTheFrequenciesWithLittleBackOff) {
    // Every column's conditional probabilities of a context sum to 1, and
    // column 0's joint probabilities over all rows; with almost no weight
    // on the shorter contexts they are the frequencies of the windows, and
    // with overwhelming weight they are equal.
    Lcg random{5};
    for (int trial = 0; trial < 30; ++trial) {
        const int k = random.below(4), cols = 2 + random.below(8);
        const std::vector<std::string> classes[3] = {randomWindows(random, 1 + random.below(40), cols + k),
                                                     randomWindows(random, 1 + random.below(40), cols + k),
                                                     randomWindows(random, 1 + random.below(40), cols + k)};
        const WindowCounts counts = countsOf(classes, k, cols);
        const int rows = counts.rows;
        for (const double strength : {1e-9, 8.0, 1e12}) {
            TisModel model;
            prepareInterpolatedTerms(model, counts, strength, 0);
            for (int c = 0; c < 3; ++c) {
                const double windows = static_cast<double>(classes[c].size());
                double joint = 0;
                for (int r = 0; r < rows; ++r) {
                    const double p = std::exp(term(model, rows, 0, r, c));
                    joint += p;
                    if (strength < 1) {
                        const double n = directCount(classes[c], 0, k, r);
                        if (n > 0) {
                            EXPECT_NEAR(p, n / windows, 1e-6) << "k " << k << " row " << r;
                        }
                    }
                    if (strength > 1e6) {
                        EXPECT_NEAR(p, std::pow(0.25, k + 1), 1e-9);
                    }
                }
                EXPECT_NEAR(joint, 1.0, 1e-9);
                for (int j = 1; j < cols; ++j)
                    for (int context = 0; context < rows; context += 4) {
                        double sum = 0, seen = 0;
                        for (int b = 0; b < 4; ++b) {
                            sum += std::exp(term(model, rows, j, context + b, c));
                            seen += directCount(classes[c], j, k, context + b);
                        }
                        EXPECT_NEAR(sum, 1.0, 1e-9);
                        if (strength < 1 && seen > 0) {
                            for (int b = 0; b < 4; ++b) {
                                EXPECT_NEAR(std::exp(term(model, rows, j, context + b, c)),
                                            directCount(classes[c], j, k, context + b) / seen, 1e-6);
                            }
                        }
                        if (strength > 1e6) {
                            EXPECT_NEAR(term(model, rows, j, context, c), std::log(0.25), 1e-9);
                        }
                    }
            }
        }
    }
}
