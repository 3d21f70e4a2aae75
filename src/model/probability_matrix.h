// A dense matrix of doubles: the position-specific Markov tables.
#pragma once

#include <vector>

namespace quillet {

struct ProbabilityMatrix {
    std::vector<double> data;  // entry (r, j) at r * cols + j: rows are contiguous
    int rows = 0;
    int cols = 0;
};

ProbabilityMatrix makeMatrix(int rows, int cols, double fill);

inline double& entry(ProbabilityMatrix& m, int row, int col) {
    return m.data[static_cast<std::size_t>(row) * static_cast<std::size_t>(m.cols) + static_cast<std::size_t>(col)];
}
inline double entry(const ProbabilityMatrix& m, int row, int col) {
    return m.data[static_cast<std::size_t>(row) * static_cast<std::size_t>(m.cols) + static_cast<std::size_t>(col)];
}

// Each column divided by its sum, so that it is a distribution over rows.
void normaliseColumns(ProbabilityMatrix& m);
// x -> ln x; a 0 becomes ln(1e-8) so that no entry is minus infinity.
void logTransform(ProbabilityMatrix& m);
// x -> e^x; a 0 stays 0.
void expTransform(ProbabilityMatrix& m);

}  // namespace quillet
