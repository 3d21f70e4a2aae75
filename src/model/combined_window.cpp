#include "model/combined_window.h"

#include <cmath>

namespace quillet {

bool estimateCombinedWindow(TisModel& window, const WindowCounts& counts, int rowsOrder) {
    // The scoring reads the backed-off terms alone; the pseudocount tables
    // (what a saved model keeps beside them) are made once the pass is over
    // (finishCombinedWindow), here only shaped as they will be.
    ProbabilityMatrix* tables[3] = {&window.trueTis, &window.upstreamFalse, &window.downstreamFalse};
    for (ProbabilityMatrix* table : tables)
        if (table->rows != counts.rows || table->cols != counts.cols) *table = makeMatrix(counts.rows, counts.cols, 0.0);
    const bool usable = priorsFromCounts(window, counts);
    prepareInterpolatedTerms(window, counts, combinedWindowBackOff, combinedWindowReach);
    prepareWideTerms(window, rowsOrder);
    return usable;
}

void finishCombinedWindow(TisModel& window, const WindowCounts& counts) { tablesFromCounts(window, counts); }

TisModel scoredWindowTables(const TisModel& window) {
    TisModel shown = window;
    const int rows = window.trueTis.rows, cols = window.trueTis.cols;
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * 4;
    if (rows == 0 || cols == 0 || window.conditionalTerms.size() != cells) return shown;
    // Rows are (k+1)-mers read in base 4, first base most significant: row r
    // at column j follows a row r' at column j - 1 whose last k bases are r's
    // first k, that is r' = a * 4^k + (r >> 2) for a base a.
    const int contexts = rows / 4;
    ProbabilityMatrix* tables[3] = {&shown.trueTis, &shown.upstreamFalse, &shown.downstreamFalse};
    std::vector<double> previous(static_cast<std::size_t>(rows)), current(static_cast<std::size_t>(rows));
    for (std::size_t c = 0; c < 3; ++c) {
        ProbabilityMatrix& table = *tables[c];
        table = makeMatrix(rows, cols, 0.0);
        for (int j = 0; j < cols; ++j) {
            for (int r = 0; r < rows; ++r) {
                const double term = std::exp(window.conditionalTerms[conditionalTermAt(
                    static_cast<std::size_t>(rows), static_cast<std::size_t>(j), static_cast<std::size_t>(r), c)]);
                double reach = 1.0;
                if (j > 0) {
                    reach = 0.0;
                    for (int a = 0; a < 4; ++a) reach += previous[static_cast<std::size_t>(a * contexts + (r >> 2))];
                }
                current[static_cast<std::size_t>(r)] = term * reach;
            }
            for (int r = 0; r < rows; ++r) entry(table, r, j) = std::log(current[static_cast<std::size_t>(r)]);
            previous.swap(current);
        }
    }
    return shown;
}

}  // namespace quillet
