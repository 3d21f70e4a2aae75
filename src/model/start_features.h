// Evidence about a candidate start that the window tables do not see: how
// coding the stretch between candidates looks, a ribosome-binding motif at a
// variable distance, the start codon itself, and the distance to the
// neighbouring gene upstream.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/parallel.h"

namespace quillet {

// A three-periodic Markov model of coding sequence against a model of the
// whole genome (both strands, no frame). Each base scores
// ln P(base | 5 bases before, codon position) - ln P(base | 5 bases before).
struct CodingModel {
    static constexpr int order = 5;
    static constexpr int kmers = 1 << (2 * (order + 1));  // rows of one frame
    std::vector<double> codingCounts;      // 3 codon positions x kmers
    std::vector<double> backgroundCounts;  // kmers
    std::vector<float> logRatio;           // 3 x kmers, from the counts
};

CodingModel emptyCodingModel();

// Counts every (order+1)-mer of both strands of a record into the
// background, from its forward strand.
void countBackground(CodingModel& model, const std::string& forwardStrand);
// The (order+1)-mers of a strand string that end at from .. to - 1, added to
// `counts` (CodingModel::kmers entries); those holding a non-base are left out.
void countKmers(const std::string& strand, long long from, long long to, std::vector<double>& counts);
// Adds the k-mers counted on forward strands to the background, each with its
// reverse complement, which the other strand holds.
void addBackgroundCounts(CodingModel& model, const std::vector<double>& forward);
// The (order+1)-mer read on the other strand, in the digits A 0, C 1, G 2, T 3.
int reverseComplementKmer(int kmer);

// Adds (weight 1) or takes out (weight -1) the coding k-mers that end at
// positions from .. to - 1 of a strand string, in the frame of the stop codon
// at `stop`. K-mers holding a non-base are passed over.
void countCoding(CodingModel& model, const std::string& strand, long long from, long long to, long long stop,
                 double weight);

// Fills logRatio from the counts, with one pseudocount per entry.
void prepareCodingRatios(CodingModel& model);

// The summed per-base ratio of the bases from .. to - 1, in the frame of `stop`;
// bases whose k-mer holds a non-base, or starts before the strand, score 0.
double codingScore(const CodingModel& model, const std::string& strand, long long from, long long to,
                   long long stop);

// The coding score of each candidate up to the last one, in one walk:
// result[n] = codingScore(positions[n], positions[last]). Positions must be
// increasing and in one frame.
void candidateCodingScores(const CodingModel& model, const std::string& strand, const int* positions,
                           std::size_t count, long long stop, std::vector<double>& result);

// A motif of `width` bases whose last base lies `spacer` bases before the
// start codon, spacer from minSpacer to maxSpacer, present in a share of the
// genes; absent, the upstream bases follow the background.
struct MotifModel {
    int width = 6;
    int minSpacer = 3;
    int maxSpacer = 15;
    bool seeded = false;
    std::string seed;                             // the k-mer it grew from, as letters
    std::vector<std::array<double, 4>> profile;  // P(base) at each motif position
    std::vector<double> spacer;                   // P(spacer), from minSpacer on
    double share = 0.5;                           // P(motif present)
    std::array<double, 4> background{0.25, 0.25, 0.25, 0.25};
    std::vector<std::array<double, 4>> ratio;    // profile / background
    std::vector<float> kmerRatio;                 // the ratio of every k-mer of the motif's width, what scoring reads
    double presentAbove = 0.0;                    // ln(2 (1 - share)): the score above which it is present
};

// A motif of the given shape, not yet seeded.
MotifModel emptyMotif(int width, int minSpacer, int maxSpacer);
inline int motifReach(const MotifModel& motif) { return motif.width + motif.maxSpacer; }

// The starts a motif is learned from: strand strings and codon positions.
struct MotifSite {
    const std::string* strand = nullptr;
    int position = 0;
};

// Seeds the motif with the upstream k-mer most over-represented against the
// background, when it has no seed yet, and runs `steps` EM steps. The
// background is re-read from the bases just beyond the motif's reach.
// Each step's sums run over the sites in their order, whatever `workers`.
void fitMotif(MotifModel& motif, const std::vector<MotifSite>& sites, int steps, const Workers& workers = {});

// ln[(1 - share) + share * sum over spacers P(spacer) * LR(motif there)];
// 0 when the bases it would read are not all inside the strand.
double motifScore(const MotifModel& motif, const std::string& strand, int position);
// The k-mers a motif's score reads before the codon at `position`, one per
// place the motif may begin, farthest first: they depend on the sequence
// alone, so a run reads them once and scores them as the motif is learned.
// False, with nothing written, when the bases are not all there.
bool motifKmers(const MotifModel& motif, const std::string& strand, int position, std::uint16_t* kmers);
// motifScore from those k-mers.
double motifScoreOfKmers(const MotifModel& motif, const std::uint16_t* kmers);

// Whether a motif is more likely present before the codon than absent.
bool motifPresent(const MotifModel& motif, double score);
// Whether it is at least `odds` times as likely present as absent.
bool motifPresent(const MotifModel& motif, double score, double odds);

// How far the motif's profile stands from its background: the relative
// entropy of each position's bases to the background, summed, in nats.
double motifRelativeEntropy(const MotifModel& motif);

// A learned term: ln P(category | chosen start) - ln P(category | other
// candidates), from counts with one pseudocount each.
struct CategoryTerm {
    std::vector<double> chosen;
    std::vector<double> other;
    std::vector<double> logRatio;
};
CategoryTerm emptyCategoryTerm(std::size_t categories);
void clearCounts(CategoryTerm& term);
void prepareCategoryRatios(CategoryTerm& term);

// Start codon categories: ATG, GTG, TTG, any other; the same four again for
// a start with the motif before it (a weak codon needs a strong motif more),
// and, where a promoter box counts, for one with the box and not the motif:
// a leaderless message begins at its start codon, and then nearly always
// with AUG.
enum class UpstreamSignal { none, motif, box };
constexpr std::size_t codonCategories = 8;
constexpr std::size_t codonCategoriesWithBox = 12;
std::size_t codonCategory(const std::string& strand, int position, UpstreamSignal signal);

// How far a candidate lies from its gene's longest-ORF start, in codons,
// binned from 0 through 1, 4, 10, 20, 40 and 80 on.
constexpr std::size_t orfDistanceCategories = 7;
constexpr std::array<long long, orfDistanceCategories> orfDistanceFloors = {0, 1, 4, 10, 20, 40, 80};
std::size_t orfDistanceCategory(long long codons);

// How long the gene would be from a candidate, in codons up to its stop
// codon, binned from 0 through 30, 60, 100, 150, 250 and 400 on.
constexpr std::size_t geneLengthCategories = 7;
constexpr std::array<long long, geneLengthCategories> geneLengthFloors = {0, 30, 60, 100, 150, 250, 400};
std::size_t geneLengthCategory(long long codons);

// Distance categories from a candidate to the nearest gene end upstream of
// it: one set of bins for a gene on the same strand (its stop codon), one for
// a gene on the other strand (its start), and one for none.
constexpr std::size_t distanceBins = 13;
constexpr std::size_t neighbourCategories = 2 * distanceBins + 1;
std::size_t neighbourCategory(bool hasNeighbour, bool sameStrand, long long distance);
// The lower bound of each distance bin, for the report.
long long distanceBinFloor(std::size_t bin);

}  // namespace quillet
