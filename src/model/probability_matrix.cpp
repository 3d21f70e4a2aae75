/*
 * Builds dense matrices and turns them in place from counts into column distributions, and between
 * plain and log values.
 */
#include "model/probability_matrix.h"

#include <cmath>

namespace quillet {

ProbabilityMatrix makeMatrix(int rows, int cols, double fill) {
    ProbabilityMatrix m;
    m.rows = rows;
    m.cols = cols;
    // Both factors are widened before multiplying, so a large table's size cannot overflow int.
    m.data.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), fill);
    return m;
}

void normaliseColumns(ProbabilityMatrix& m) {
    if (m.rows == 0) return;
    // All sums are complete before any division, which overwrites the entries they come from. Each
    // column needs a nonzero sum: 1 and 3 become 0.25 and 0.75.
    std::vector<double> sums(static_cast<std::size_t>(m.cols), 0.0);
    for (int r = 0; r < m.rows; ++r)
        for (int j = 0; j < m.cols; ++j) sums[static_cast<std::size_t>(j)] += entry(m, r, j);
    for (int r = 0; r < m.rows; ++r)
        for (int j = 0; j < m.cols; ++j) entry(m, r, j) = entry(m, r, j) / sums[static_cast<std::size_t>(j)];
}

void logTransform(ProbabilityMatrix& m) {
    // The floor keeps a never-seen entry finite; with pseudocounts it cannot occur.
    const double floor = std::log(1e-8);
    for (double& x : m.data) x = x == 0.0 ? floor : std::log(x);
}

void expTransform(ProbabilityMatrix& m) {
    for (double& x : m.data) x = x == 0.0 ? 0.0 : std::exp(x);
}

}  // namespace quillet
