// The three-class start model: position-specific Markov tables of the
// windows around true starts, false starts upstream and false starts
// downstream, with their prior weights.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "input/gene_record.h"
#include "model/probability_matrix.h"

namespace quillet {

struct TisModel {
    int order = 0;                        // Markov order k of the tables
    ProbabilityMatrix upstreamFalse;      // 4^(k+1) rows x (UPSTREAM + DOWNSTREAM + 3) columns
    ProbabilityMatrix trueTis;            // log form from estimation until the report
    ProbabilityMatrix downstreamFalse;
    double priorTrue = 0.0;               // weights, not probabilities: used undivided
    double priorUpstreamFalse = 0.0;      // expected number of upstream false candidates
    double priorDownstreamFalse = 0.0;    // the rest of the maxCandidates - 1 false ones
    std::vector<double> candidateCountDistribution;  // P(n false starts precede the true one)
    int maxCandidates = 0;                // entries of the distribution: candidates per gene in training

    // What scoring reads, derived from the log tables once per estimation so
    // that a candidate costs no exponentials: per column and row the entries
    // T(r, j) of the three classes (true, upstream false, downstream false)
    // side by side, then per column and k-base context ln of the summed joint
    // probabilities of the context's four rows, for the three classes.
    std::vector<double> scoringTerms;
    // The same folded into one term per column and row, for scorings that
    // want speed before the last bit of agreement with the sums above:
    // ln P(base | context) of the three classes side by side, and in column
    // 0 the joint ln P(row). Empty until prepareConditionalTerms, or
    // prepareInterpolatedTerms, which makes them from the counts instead.
    std::vector<double> conditionalTerms;
    // The conditional terms of `wideFrom` (the order they were made at)
    // spread over the rows of the higher order `wideOrder`, each row holding
    // the terms of its leading bases: windows whose rows were found at that
    // order are then scored without reading their leading bases out. Empty
    // (wideOrder -1) until prepareWideTerms, and again whenever the
    // conditional terms are made afresh.
    std::vector<double> wideTerms;
    int wideOrder = -1;
    int wideFrom = -1;
};



// Row of the (k+1)-mer starting at p: its bases read in base 4.
int kmerIndex(const std::string& strand, int p, int order);

// Whether S[w .. w + length - 1] holds only the four base digits.
bool basesOnly(const std::string& strand, long long w, long long length);

// The rows (kmerIndex) of the positions first .. last of a strand string, kept
// for the windows of a gene's candidates while the order stays the same. Rows
// of orders up to 7 fit 16 bits; higher orders keep none (empty `rows`).
struct KmerRows {
    std::vector<std::uint16_t> rows;
    long long firstPosition = 0;
    int order = 0;  // rows of a lower order are their leading bases: row >> 2 * (order - k)
};
constexpr int highestKeptRowOrder = 7;
KmerRows kmerRows(const std::string& strand, long long first, long long last, int order);

// Fills the scoring terms from the three tables, which must be in log form.
void prepareScoring(TisModel& model);

// Fills the conditional terms from the scoring terms.
void prepareConditionalTerms(TisModel& model);

// Fills the wide terms at `order` from the conditional terms, which must be
// prepared, when `order` lies above the model's and up to highestWideOrder;
// otherwise leaves none.
constexpr int highestWideOrder = 3;
void prepareWideTerms(TisModel& model, int order);

// Where the conditional terms of a model with `rows` rows per column keep
// class `c` (0 true, 1 upstream false, 2 downstream false) of row r in
// column j.
constexpr std::size_t conditionalTermAt(std::size_t rows, std::size_t j, std::size_t r, std::size_t c) {
    return (j * rows + r) * 4 + c;
}

struct ScoredCandidate {
    int position = 0;  // strand position of the candidate codon
    Posteriors posteriors;
};

// Candidates of one strand scored together: their codon positions and what
// is known of their windows beforehand.
struct CandidateBatch {
    const std::string& strand;
    const int* positions = nullptr;
    std::size_t count = 0;
    int upstream = 0;                // window bases before each codon
    bool checkWindows = true;        // false: the strand holds bases only, so no window needs the check
    const KmerRows* rows = nullptr;  // when given, covers every window's positions at the model's order or above
};

// The same for a batch of candidates at once, which is faster. Writes the
// scored ones to `results` in their order, skipping those whose window holds
// a non-base, and returns how many were written. With `bestTrue` (the highest
// true posterior so far, updated here) a candidate whose true posterior
// provably cannot exceed it is not normalised: it gets a true posterior of
// -1, which no choice of the best one takes.
std::size_t classPosteriorsBatch(const TisModel& model, const CandidateBatch& batch, ScoredCandidate* results,
                                 double* bestTrue = nullptr);

// A candidate's log-odds of the true class against the two false ones
// together, and the log-scores of the two false classes, which share the
// rest between them (a class of weight 0 scores -inf).
struct WindowOdds {
    int position = 0;
    double logOdds = 0.0;
    double upstreamFalse = 0.0;
    double downstreamFalse = 0.0;
    double trueClass = 0.0;  // the true class's log-score, which the odds set against the two others
    // ln(e^upstreamFalse + e^downstreamFalse) where the log-odds were found
    // from it, for upstreamShare to read; NaN elsewhere.
    double bothFalse = std::nan("");
};

// Log-odds are cut where a posterior kept off 0 by 1e-300 would cut them.
inline const double windowOddsReach = -std::log(1e-300);

// The share of the false mass that goes to the upstream false class.
double upstreamShare(const WindowOdds& odds);

// The odds of a batch from the conditional terms, which must be prepared:
// no normalisation and no exponential per candidate, so faster than the
// posteriors. Skips as classPosteriorsBatch skips. Log-odds beyond the
// range of a posterior of 1e-300 are cut there. Without `summed` only the
// classes' scores are written and every log-odds is NaN, for sumOdds
// to find where it is needed.
std::size_t classOddsBatch(const TisModel& model, const CandidateBatch& batch, WindowOdds* results,
                           bool summed = true);

// The log-odds classOddsBatch gives a window with these class scores, set
// with the log-sum of the false classes they are found from.
void sumOdds(WindowOdds& odds);

// A number sumOdds never sets the log-odds above for these scores, found without its
// logarithm and exponential: the odds against the likelier false class.
double oddsCeiling(const WindowOdds& odds);

// Whether classOddsBatch and classPosteriorsBatch score the candidate at
// `position`: its whole window, with the bases its first row reads before
// it, holds bases only.
bool windowScored(const TisModel& model, const CandidateBatch& batch, int position);

// A number no log-odds of classOddsBatch under the model exceeds, and at
// least 0: the window of the best path of rows through the columns against
// each false class, with room to spare for rounding. A choice among
// candidates can pass over any whose other terms leave it below the best
// already scored even with these odds. The cut at windowOddsReach when the
// tables are untrained or hold an infinite term.
double windowOddsBound(const TisModel& model);

// What a bound on the change of a model's odds reads of it.
struct OddsTerms {
    int order = -1;
    std::size_t cols = 0;
    double priors[3] = {0.0, 0.0, 0.0};
    std::vector<double> conditionalTerms;
};
OddsTerms oddsTerms(const TisModel& model);
bool operator==(const OddsTerms& a, const OddsTerms& b);

// How far any window's true-class score less its upstream false (index 0)
// and less its downstream false (index 1) score can have risen from model
// `before` to model `after`, as the same windows are scored under both
// (the rows of the lower order being the leading bases of the higher's),
// with room to spare for the rounding of either's sums. Infinite where the
// two do not compare: no terms, other columns, a class of weight 0, an
// order above highestGrowthOrder or a term that is not finite.
constexpr int highestGrowthOrder = 4;
std::array<double, 2> windowOddsGrowth(const OddsTerms& before, const OddsTerms& after);

// What an untrained model gives every candidate: the priors with the true
// weight 1, normalised (0, 1, 0 when nothing was learned).
Posteriors untrainedPosteriors(const TisModel& model);

}  // namespace quillet
