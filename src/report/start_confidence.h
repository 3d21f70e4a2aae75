// How far to trust each predicted start: the probability that the chosen
// start is the gene's true one among all its candidates, and the most likely
// other candidate. The model's true-class posteriors belong to one
// candidate each and are overconfident as a whole; spread over a gene's
// candidates by a softmax of their log-odds at a temperature, they become a
// probability that can be taken at its word.
#pragma once

#include <string>
#include <vector>

#include "common/parallel.h"
#include "input/gene_record.h"

namespace quillet {

// The temperatures, one for every genome, fitted once across the genomes
// with experimentally verified starts (E. coli, H. salinarum, N. pharaonis,
// D. deserti), from Glimmer3's and from Prodigal's genes alike, by the
// calibration of bench/calibration.sh: the share right among the genes of a
// confidence near c is near c. The combined model's log-odds are about
// twice too sharp; the window model's a little.
constexpr double combinedConfidenceTemperature = 2.0;
constexpr double windowsConfidenceTemperature = 1.3;

struct StartConfidence {
    bool known = false;              // false: the gene has no candidate start (or was not re-predicted)
    double confidence = 0.0;         // of the chosen start, in [0, 1]
    bool hasAlternative = false;     // false: the chosen start is the gene's only candidate
    int alternativeStart = 0;        // the start codon end of the runner-up (as annotated_start gives one)
    double alternativeConfidence = 0.0;
};

// The confidence of each gene of `genes` (file coordinates, their chosen
// starts) from `candidates`, every candidate of every gene as the scoring
// lists them, each with its true-class posterior. Candidates are matched to
// a gene by record, strand and stop; a candidate listed twice (a gene given
// twice) counts once. The genes are shared among `workers`, each writing
// its own genes' confidences.
std::vector<StartConfidence> startConfidences(const std::vector<FileGene>& genes,
                                              const std::vector<FileGene>& candidates, double temperature,
                                              const Workers& workers = {});

// "start_confidence=C", and "alternative_start=N" and
// "alternative_confidence=C" when there is a runner-up, each after
// `separator`, the reals as the result tables write them; nothing for an
// unknown confidence.
void appendConfidenceWords(std::string& out, const StartConfidence& confidence, char separator);

// The same for a start that the run may have left as annotated: a move
// below the minimum confidence that was not made (`suggestedStart` not 0)
// is "suggested_start=N" and "suggested_confidence=C" instead.
void appendStartWords(std::string& out, const StartConfidence& confidence, int suggestedStart, char separator);

// How many genes have a known confidence of at least `threshold`.
long long confidentStarts(const std::vector<StartConfidence>& confidences, double threshold);

}  // namespace quillet
