// The start models a run can train, side by side behind one small set of
// steps: prepare, train a pass, score every candidate, report what was
// learned. The run chooses the model once, from the settings, and from
// then on only calls these steps; a further model is one more alternative
// of `StartModelRun` and one more overload of each step.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "model/candidates.h"
#include "model/combined.h"
#include "model/tis_model.h"
#include "report/logo_svg.h"
#include "model/search_settings.h"
#include "model/training.h"

namespace quillet {

// The three-class window model alone.
struct WindowsRun {
    SearchSettings search;
    CandidateCache candidates;  // every gene's candidates, found once
    TisModel model;
};

// The window model over its own wider window, with coding, motif, codon and
// neighbour evidence.
struct CombinedRun {
    SearchSettings search;  // the combined window
    CombinedModel combined;
    CombinedState state;
    TisModel model;
};

using StartModelRun = std::variant<WindowsRun, CombinedRun>;

// What the reports show of a trained model: the tables as it scored with
// them (log form), the upstream window they span, the report's added section
// and further logos.
struct LearnedModel {
    TisModel tables;
    int upstream = 0;
    std::string parameterAppendix;
    std::vector<ClassLogo> extraLogos;
};

// The model that `method` names, with what it finds once for these genes.
StartModelRun prepareStartModel(StartMethod method, const SearchSettings& search, const Genome& genome,
                                const std::vector<GeneRecord>& genes);

// One pass at Markov order `order`, leaving its starts in `genes`.
PassProgress trainStartModelPass(StartModelRun& run, int order, const Genome& genome,
                                 std::vector<GeneRecord>& genes);

// What a model learned, without what it found for its own genes: the part
// that scores the genes of another run.
StartModelRun learnedStartModel(const StartModelRun& trained);

// A model trained elsewhere, made ready to score `genes` of `genome`: what it
// learned is kept, what it found for its own genes is found again for these.
StartModelRun bindStartModel(const StartModelRun& trained, const Genome& genome,
                             const std::vector<GeneRecord>& genes);

// Every start of `genes` chosen under the model as it stands (bound to these
// genes), without learning.
PassProgress chooseStarts(StartModelRun& run, const Genome& genome, std::vector<GeneRecord>& genes);

// The seed of the ribosome-binding motif the model learned, as letters;
// "NONE" when it learned none, "-" for a model without a motif.
std::string motifSeed(const StartModelRun& run);

// The order the model scores at; -1 when it was never trained.
int trainedOrder(const StartModelRun& run);

// Sets the order that scoring and the reports see (the last one trained, or
// -1 when none was).
void setTrainedOrder(StartModelRun& run, int order);

// Every candidate of every gene under the final model, in file coordinates.
std::vector<FileGene> scoreStartModel(const StartModelRun& run, const Genome& genome,
                                      const std::vector<GeneRecord>& genes);

LearnedModel learnedModel(const StartModelRun& run);

// The temperature that turns the model's candidate log-odds into start
// confidences (report/start_confidence.h).
double confidenceTemperature(const StartModelRun& run);

}  // namespace quillet
