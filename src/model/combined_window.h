// The window model of the combined method: the three classes' position-
// specific Markov chains over the combined window, each base's probability
// backed off from long contexts to short ones. Its terms are what the
// combined scoring reads; its tables, made from those terms, are what the
// reports show of it.
#pragma once

#include <vector>

#include "input/gene_record.h"
#include "model/tis_model.h"
#include "model/training.h"

namespace quillet {

// How many windows a context of the window model needs before it counts as
// much as what it backs off to (a context seen n times weighs n / (n + 64)).
// With the upstream bases pooled (combinedWindowReach), anything from 40 to
// 80 gains on every genome of the accuracy benchmark, 64 the most on
// D. deserti; 32 loses E. coli's starts, 128 D. deserti's, and 64 without
// the pooling E. coli's and B. subtilis's. A fixed order with one pseudocount
// per entry loses accuracy above order 4, where most contexts are rare in a
// column.
constexpr double combinedWindowBackOff = 64.0;

// How far, in bases, the upstream bases of the window lend each other their
// counts (prepareInterpolatedTerms): a ribosome-binding site or a promoter
// box stands a base or a few nearer to or farther from its codon from one
// gene to the next, and a context too rare at its own base is better told by
// its neighbours than by a shorter context. From 1 to 4 each side gain on
// D. deserti, E. coli and B. subtilis and lose nowhere; 6 loses
// N. pharaonis. Pooling the downstream bases by their place in the codon
// lost E. coli's starts.
constexpr int combinedWindowReach = 3;

// One estimation of the combined window at window.order from the counts
// of the genes' current starts at that order: the candidate priors, and the
// backed-off conditional terms the scoring reads. Returns false when the
// priors fell back to equal base frequencies. The candidates' rows, found at
// `rowsOrder`, are read through wide terms at that order (prepareWideTerms).
bool estimateCombinedWindow(TisModel& window, const WindowCounts& counts, int rowsOrder);

// After a pass's last estimation: the model's pseudocount tables and their
// scoring terms from the counts as that estimation left them.
void finishCombinedWindow(TisModel& window, const WindowCounts& counts);

// The model as it scored: its three tables replaced, in log form as the
// training leaves them, by the per-column joint probabilities of the
// (k+1)-mers that the backed-off chains give (column 0 as the terms hold it,
// each later column carried forward through the chain), so that the
// parameter report and the logos show the terms the combined scoring read.
// A model without terms comes back as it is.
TisModel scoredWindowTables(const TisModel& window);

}  // namespace quillet
