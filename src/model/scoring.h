// Posteriors of every candidate start of every gene under the final model.
#pragma once

#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "model/candidates.h"
#include "model/tis_model.h"

// One record per candidate, in file coordinates, gene by gene and most
// upstream first. Takes the genes by value: their starts are overwritten.
// `found` holds the genes' candidates when the caller has them already.
std::vector<FileGene> scoreCandidates(const TisModel& model, const Genome& genome, std::vector<GeneRecord> genes,
                                      const SearchSettings& settings,
                                      const std::vector<GeneCandidates>* found = nullptr);
