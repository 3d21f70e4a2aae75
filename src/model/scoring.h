// Posteriors of every candidate start of every gene under the final model.
#pragma once

#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "model/candidates.h"
#include "model/tis_model.h"

namespace quillet {

// The window model's posteriors of a batch of candidates, the scored ones
// written in their order as classPosteriorsBatch writes them. Without a
// trained table nothing tells the classes apart: every candidate whose
// window holds bases only gets the priors alone.
std::size_t windowPosteriors(const TisModel& model, const CandidateBatch& batch, int downstream,
                             ScoredCandidate* results);

// The same as odds, from the conditional terms when the model is trained;
// then without `summed` the log-odds are left NaN, as classOddsBatch leaves them.
std::size_t windowOdds(const TisModel& model, const CandidateBatch& batch, int downstream, WindowOdds* results,
                       bool summed = true);

// One record per candidate, in file coordinates, gene by gene and most
// upstream first. Takes the genes by value: their starts are overwritten.
// `found` holds the genes' candidates (prepareCandidates).
std::vector<FileGene> scoreCandidates(const TisModel& model, const Genome& genome, std::vector<GeneRecord> genes,
                                      const SearchSettings& settings,
                                      const std::vector<GeneCandidates>& found);

}  // namespace quillet
