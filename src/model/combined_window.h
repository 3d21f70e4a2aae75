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

// How many windows a context of the window model needs before it counts as
// much as the shorter context it backs off to (a context seen n times weighs
// n / (n + 32)). Anything from 16 to 64 serves orders 2 to 5 about equally;
// a fixed order with one pseudocount per entry loses accuracy above order 4,
// where most contexts are rare in a column.
constexpr double combinedWindowBackOff = 32.0;

// One estimation of the combined window at window.order: the counts brought
// up to the genes' current starts (only moved genes recounted), the candidate
// priors, and the backed-off conditional terms the scoring reads. Returns
// false when the priors fell back to equal base frequencies.
bool estimateCombinedWindow(TisModel& window, const PassInputs& pass, const std::vector<GeneRecord>& genes,
                            PassCounts& counts);

// The model as it scored: its three tables replaced, in log form as the
// training leaves them, by the per-column joint probabilities of the
// (k+1)-mers that the backed-off chains give (column 0 as the terms hold it,
// each later column carried forward through the chain), so that the
// parameter report and the logos show the terms the combined scoring read.
// A model without terms comes back as it is.
TisModel scoredWindowTables(const TisModel& window);
