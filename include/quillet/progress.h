// What one training pass did, as data for the caller to show.
#pragma once

#include <vector>

namespace quillet {

// The share of starts that each iteration of a pass left in place, and when
// the candidate priors first fell back to equal base frequencies (too few
// upstream bases to learn them from).
struct PassProgress {
    int order = 0;
    std::vector<double> unchangedPercent;  // one per iteration, in order
    int fallbackIteration = 0;             // 1-based; 0 when the priors never fell back
};

}  // namespace quillet
