// The tables the combined method reports are the chains it scored with:
// each column's joint (k+1)-mer probabilities, carried forward from the
// backed-off conditional terms, as a whole-window enumeration gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/combined_window.h"
#include "test_support.h"

using namespace quillet;

namespace {

// A model of `order` over `cols` columns whose conditional terms are random
// but proper: column 0 a distribution over rows, every later column a
// distribution over the four bases of each context.
TisModel randomTerms(int order, int cols, Lcg& random) {
    TisModel model;
    model.order = order;
    const int rows = 1 << (2 * (order + 1));
    for (ProbabilityMatrix* table : {&model.trueTis, &model.upstreamFalse, &model.downstreamFalse})
        *table = makeMatrix(rows, cols, 0.0);
    model.conditionalTerms.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * 4, 0.0);
    for (std::size_t c = 0; c < 3; ++c)
        for (int j = 0; j < cols; ++j) {
            const int group = j == 0 ? rows : 4;
            for (int first = 0; first < rows; first += group) {
                std::vector<double> weights(static_cast<std::size_t>(group));
                double sum = 0;
                for (double& w : weights) sum += (w = random.unit() + 0.05);
                for (int r = 0; r < group; ++r)
                    model.conditionalTerms[conditionalTermAt(static_cast<std::size_t>(rows), static_cast<std::size_t>(j),
                                                             static_cast<std::size_t>(first + r), c)] =
                        std::log(weights[static_cast<std::size_t>(r)] / sum);
            }
        }
    return model;
}

TEST(CombinedWindow, ReportedTablesAreTheChainsJointProbabilities) {
    Lcg random{11};
    for (int order : {0, 1, 2}) {
        const int cols = 4, rows = 1 << (2 * (order + 1)), bases = cols + order;
        const TisModel model = randomTerms(order, cols, random);
        const TisModel shown = scoredWindowTables(model);
        const ProbabilityMatrix* tables[3] = {&shown.trueTis, &shown.upstreamFalse, &shown.downstreamFalse};
        for (std::size_t c = 0; c < 3; ++c) {
            // Every window of `bases` bases, its probability by the chain.
            std::vector<double> expected(static_cast<std::size_t>(rows * cols), 0.0);
            for (int window = 0; window < (1 << (2 * bases)); ++window) {
                auto rowAt = [&](int j) { return (window >> (2 * (bases - j - order - 1))) & (rows - 1); };
                double p = 1.0;
                for (int j = 0; j < cols; ++j)
                    p *= std::exp(model.conditionalTerms[conditionalTermAt(static_cast<std::size_t>(rows),
                                                                           static_cast<std::size_t>(j),
                                                                           static_cast<std::size_t>(rowAt(j)), c)]);
                for (int j = 0; j < cols; ++j) expected[static_cast<std::size_t>(rowAt(j) * cols + j)] += p;
            }
            for (int j = 0; j < cols; ++j) {
                double sum = 0;
                for (int r = 0; r < rows; ++r) {
                    const double got = std::exp(entry(*tables[c], r, j));
                    sum += got;
                    EXPECT_NEAR(got, expected[static_cast<std::size_t>(r * cols + j)], 1e-12)
                        << "order " << order << " class " << c << " row " << r << " column " << j;
                }
                EXPECT_NEAR(sum, 1.0, 1e-12);
            }
        }
    }
}

TEST(CombinedWindow, AModelWithoutTermsIsShownAsItIs) {
    TisModel untrained;
    untrained.trueTis = makeMatrix(4, 3, 0.5);
    EXPECT_EQ(scoredWindowTables(untrained).trueTis.data, untrained.trueTis.data);
}

}  // namespace
