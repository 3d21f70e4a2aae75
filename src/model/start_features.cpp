#include "model/start_features.h"

#include <algorithm>
#include <cmath>

#include "model/tis_model.h"

namespace {

constexpr int kmerMask = CodingModel::kmers - 1;

// Codon position of p in the frame of the stop codon at `stop`: 0 for the
// first base of a codon.
inline int codonPosition(long long p, long long stop) { return static_cast<int>(((p - stop) % 3 + 3) % 3); }

// Walks the (order+1)-mers ending at from .. to - 1, calling visit(p, kmer)
// for those of bases only.
template <typename Visit>
void walkKmers(const std::string& strand, long long from, long long to, Visit visit) {
    constexpr int span = CodingModel::order + 1;
    from = std::max(from, static_cast<long long>(span - 1));
    to = std::min(to, static_cast<long long>(strand.size()));
    if (from >= to) return;
    int kmer = 0;
    int valid = 0;  // bases read since the last non-base
    for (long long p = from - (span - 1); p < to; ++p) {
        const unsigned d = baseDigit(strand[static_cast<std::size_t>(p)]);
        if (d > 3) {
            valid = 0;
            kmer = 0;
            continue;
        }
        kmer = ((kmer << 2) | static_cast<int>(d)) & kmerMask;
        if (++valid >= span && p >= from) visit(p, kmer);
    }
}

}  // namespace

CodingModel emptyCodingModel() {
    CodingModel model;
    model.codingCounts.assign(3 * static_cast<std::size_t>(CodingModel::kmers), 0.0);
    model.backgroundCounts.assign(static_cast<std::size_t>(CodingModel::kmers), 0.0);
    model.logRatio.assign(3 * static_cast<std::size_t>(CodingModel::kmers), 0.0f);
    return model;
}

void countBackground(CodingModel& model, const std::string& forwardStrand, const std::string& reverseStrand) {
    for (const std::string* strand : {&forwardStrand, &reverseStrand})
        walkKmers(*strand, 0, static_cast<long long>(strand->size()),
                  [&](long long, int kmer) { model.backgroundCounts[static_cast<std::size_t>(kmer)] += 1.0; });
}

void countCoding(CodingModel& model, const std::string& strand, long long from, long long to, long long stop,
                 double weight) {
    walkKmers(strand, from, to, [&](long long p, int kmer) {
        model.codingCounts[static_cast<std::size_t>(codonPosition(p, stop) * CodingModel::kmers + kmer)] += weight;
    });
}

void prepareCodingRatios(CodingModel& model) {
    const std::size_t kmers = static_cast<std::size_t>(CodingModel::kmers);
    for (std::size_t context = 0; context < kmers; context += 4) {
        double background = 0.0;
        for (std::size_t b = 0; b < 4; ++b) background += model.backgroundCounts[context + b] + 1.0;
        for (std::size_t frame = 0; frame < 3; ++frame) {
            const double* coding = model.codingCounts.data() + frame * kmers + context;
            double sum = 0.0;
            for (std::size_t b = 0; b < 4; ++b) sum += coding[b] + 1.0;
            for (std::size_t b = 0; b < 4; ++b)
                model.logRatio[frame * kmers + context + b] =
                    static_cast<float>(std::log((coding[b] + 1.0) / sum) -
                                       std::log((model.backgroundCounts[context + b] + 1.0) / background));
        }
    }
}

double codingScore(const CodingModel& model, const std::string& strand, long long from, long long to,
                   long long stop) {
    double sum = 0.0;
    walkKmers(strand, from, to, [&](long long p, int kmer) {
        sum += model.logRatio[static_cast<std::size_t>(codonPosition(p, stop) * CodingModel::kmers + kmer)];
    });
    return sum;
}

void candidateCodingScores(const CodingModel& model, const std::string& strand, const int* positions,
                           std::size_t count, long long stop, std::vector<double>& result) {
    result.assign(count, 0.0);
    if (count == 0) return;
    // Running sums from the first candidate: the score of each is what the
    // last one's running sum adds beyond its own.
    std::vector<double>& ahead = result;
    double running = 0.0;
    std::size_t next = 0;
    const long long first = positions[0], last = positions[count - 1];
    walkKmers(strand, first, last, [&](long long p, int kmer) {
        while (next < count && positions[next] <= p) ahead[next++] = running;
        running += model.logRatio[static_cast<std::size_t>(codonPosition(p, stop) * CodingModel::kmers + kmer)];
    });
    while (next < count) ahead[next++] = running;
    for (std::size_t n = 0; n < count; ++n) result[n] = running - ahead[n];
}

namespace {

// Likelihood ratio of the motif at each base of each of its positions.
using RatioProfile = std::array<std::array<double, 4>, MotifModel::width>;

RatioProfile ratioProfile(const MotifModel& motif) {
    RatioProfile ratio{};
    for (int j = 0; j < MotifModel::width; ++j)
        for (int b = 0; b < 4; ++b)
            ratio[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)] =
                motif.profile[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)] /
                motif.background[static_cast<std::size_t>(b)];
    return ratio;
}

// The motif's likelihood ratio at each spacer, or false when the bases are
// not all there.
bool spacerRatios(const RatioProfile& ratio, const std::string& strand, int position,
                  std::array<double, MotifModel::spacers>& out) {
    const long long first = static_cast<long long>(position) - MotifModel::reach;
    if (first < 0 || position > static_cast<long long>(strand.size())) return false;
    unsigned digits[MotifModel::reach];
    for (int t = 0; t < MotifModel::reach; ++t) {
        digits[t] = baseDigit(strand[static_cast<std::size_t>(first + t)]);
        if (digits[t] > 3) return false;
    }
    for (int s = 0; s < MotifModel::spacers; ++s) {
        // The motif's last base lies (minSpacer + s) bases before the codon.
        const int begin = MotifModel::reach - (MotifModel::minSpacer + s) - MotifModel::width;
        double lr = 1.0;
        for (int j = 0; j < MotifModel::width; ++j) lr *= ratio[static_cast<std::size_t>(j)][digits[begin + j]];
        out[static_cast<std::size_t>(s)] = lr;
    }
    return true;
}

// Bases just beyond the motif's reach stand for the sequence around it.
constexpr int backgroundSpan = 30;

void readBackground(MotifModel& motif, const std::vector<MotifSite>& sites) {
    std::array<double, 4> counts{1.0, 1.0, 1.0, 1.0};
    for (const MotifSite& site : sites) {
        const long long end = static_cast<long long>(site.position) - MotifModel::reach;
        for (long long p = std::max(0LL, end - backgroundSpan); p < end; ++p) {
            const unsigned d = baseDigit((*site.strand)[static_cast<std::size_t>(p)]);
            if (d < 4) counts[d] += 1.0;
        }
    }
    const double total = counts[0] + counts[1] + counts[2] + counts[3];
    for (int b = 0; b < 4; ++b) motif.background[static_cast<std::size_t>(b)] = counts[static_cast<std::size_t>(b)] / total;
}

// The k-mer of the motif's width that the sites' upstream bases hold most
// beyond what the background predicts: observed x ln(observed / expected).
void seedMotif(MotifModel& motif, const std::vector<MotifSite>& sites) {
    constexpr int kmers = 1 << (2 * MotifModel::width);
    std::vector<double> observed(kmers, 0.0);
    double windows = 0.0;
    for (const MotifSite& site : sites) {
        const long long first = static_cast<long long>(site.position) - MotifModel::reach;
        if (first < 0) continue;
        const long long last = static_cast<long long>(site.position) - MotifModel::minSpacer - MotifModel::width;
        for (long long p = first; p <= last; ++p) {
            int kmer = 0;
            bool bases = true;
            for (int j = 0; j < MotifModel::width && bases; ++j) {
                const unsigned d = baseDigit((*site.strand)[static_cast<std::size_t>(p + j)]);
                bases = d < 4;
                kmer = kmer * 4 + static_cast<int>(d);
            }
            if (!bases) continue;
            observed[static_cast<std::size_t>(kmer)] += 1.0;
            windows += 1.0;
        }
    }
    int best = -1;
    double bestScore = 0.0;
    for (int kmer = 0; kmer < kmers; ++kmer) {
        const double seen = observed[static_cast<std::size_t>(kmer)];
        if (seen < 5.0) continue;
        double expected = windows;
        for (int j = MotifModel::width - 1, k = kmer; j >= 0; --j, k >>= 2)
            expected *= motif.background[static_cast<std::size_t>(k & 3)];
        const double score = seen * std::log(seen / expected);
        if (score > bestScore) bestScore = score, best = kmer;
    }
    motif.seeded = true;
    motif.seed.clear();
    for (int j = 0; j < MotifModel::width; ++j) {
        const int b = best < 0 ? -1 : (best >> (2 * (MotifModel::width - 1 - j))) & 3;
        motif.seed += b < 0 ? 'N' : "ACGT"[b];
        for (int c = 0; c < 4; ++c)
            motif.profile[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] =
                b < 0 ? 0.25 : (c == b ? 0.7 : 0.1);
    }
    motif.spacer.fill(1.0 / MotifModel::spacers);
    motif.share = 0.5;
}

// The share of genes with a motif is kept off 0 and 1, where EM would stick.
constexpr double leastShare = 0.02;
constexpr double mostShare = 0.98;

}  // namespace

void fitMotif(MotifModel& motif, const std::vector<MotifSite>& sites, int steps) {
    readBackground(motif, sites);
    if (!motif.seeded) seedMotif(motif, sites);
    std::array<double, MotifModel::spacers> lr{};
    for (int step = 0; step < steps; ++step) {
        const RatioProfile ratio = ratioProfile(motif);
        std::array<std::array<double, 4>, MotifModel::width> profile{};
        for (auto& column : profile) column.fill(0.5);
        std::array<double, MotifModel::spacers> spacer{};
        spacer.fill(1.0);
        double present = 0.0, used = 0.0;
        for (const MotifSite& site : sites) {
            if (!spacerRatios(ratio, *site.strand, site.position, lr)) continue;
            double total = 1.0 - motif.share;
            for (int s = 0; s < MotifModel::spacers; ++s)
                total += motif.share * motif.spacer[static_cast<std::size_t>(s)] * lr[static_cast<std::size_t>(s)];
            used += 1.0;
            const long long first = static_cast<long long>(site.position) - MotifModel::reach;
            for (int s = 0; s < MotifModel::spacers; ++s) {
                const double r =
                    motif.share * motif.spacer[static_cast<std::size_t>(s)] * lr[static_cast<std::size_t>(s)] / total;
                present += r;
                spacer[static_cast<std::size_t>(s)] += r;
                const long long begin = first + MotifModel::reach - (MotifModel::minSpacer + s) - MotifModel::width;
                for (int j = 0; j < MotifModel::width; ++j)
                    profile[static_cast<std::size_t>(j)]
                           [baseDigit((*site.strand)[static_cast<std::size_t>(begin + j)])] += r;
            }
        }
        if (used == 0.0) return;
        for (auto& column : profile) {
            const double sum = column[0] + column[1] + column[2] + column[3];
            for (double& p : column) p /= sum;
        }
        double spacerSum = 0.0;
        for (double p : spacer) spacerSum += p;
        for (double& p : spacer) p /= spacerSum;
        motif.profile = profile;
        motif.spacer = spacer;
        motif.share = std::clamp(present / used, leastShare, mostShare);
    }
}

double motifScore(const MotifModel& motif, const std::string& strand, int position) {
    if (!motif.seeded) return 0.0;
    std::array<double, MotifModel::spacers> lr{};
    if (!spacerRatios(ratioProfile(motif), strand, position, lr)) return 0.0;
    double sum = 0.0;
    for (int s = 0; s < MotifModel::spacers; ++s)
        sum += motif.spacer[static_cast<std::size_t>(s)] * lr[static_cast<std::size_t>(s)];
    return std::log((1.0 - motif.share) + motif.share * sum);
}

CategoryTerm emptyCategoryTerm(std::size_t categories) {
    CategoryTerm term;
    term.chosen.assign(categories, 0.0);
    term.other.assign(categories, 0.0);
    term.logRatio.assign(categories, 0.0);
    return term;
}

void clearCounts(CategoryTerm& term) {
    std::fill(term.chosen.begin(), term.chosen.end(), 0.0);
    std::fill(term.other.begin(), term.other.end(), 0.0);
}

void prepareCategoryRatios(CategoryTerm& term) {
    double chosen = 0.0, other = 0.0;
    for (std::size_t c = 0; c < term.chosen.size(); ++c) chosen += term.chosen[c] + 1.0, other += term.other[c] + 1.0;
    for (std::size_t c = 0; c < term.chosen.size(); ++c)
        term.logRatio[c] = std::log((term.chosen[c] + 1.0) / chosen) - std::log((term.other[c] + 1.0) / other);
}

std::size_t codonCategory(const std::string& strand, int position) {
    const std::size_t at = static_cast<std::size_t>(position);
    if (at + 2 >= strand.size() || strand[at + 1] != '3' || strand[at + 2] != '2') return 3;
    switch (strand[at]) {
        case '0': return 0;  // ATG
        case '2': return 1;  // GTG
        case '3': return 2;  // TTG
        default: return 3;
    }
}

namespace {

// Bins around the overlaps that translational coupling favours (a stop TGA
// inside ATGA, or TAA ending on the A of ATG) and widening with the distance.
constexpr long long binFloors[distanceBins] = {-1000000000LL, -30, -7, -4, -3, -1, 0, 5, 15, 30, 60, 100, 200};

}  // namespace

long long distanceBinFloor(std::size_t bin) { return binFloors[bin]; }

std::size_t neighbourCategory(bool hasNeighbour, bool sameStrand, long long distance) {
    if (!hasNeighbour) return 2 * distanceBins;
    std::size_t bin = 0;
    while (bin + 1 < distanceBins && distance >= binFloors[bin + 1]) ++bin;
    return (sameStrand ? 0 : distanceBins) + bin;
}
