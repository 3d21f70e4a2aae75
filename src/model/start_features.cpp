#include "model/start_features.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "model/tis_model.h"

namespace quillet {

namespace {

constexpr int kmerMask = CodingModel::kmers - 1;

// Codon position of p in the frame of the stop codon at `stop`: 0 for the
// first base of a codon.
inline int codonPosition(long long p, long long stop) { return static_cast<int>(((p - stop) % 3 + 3) % 3); }

// Moves a k-mer on by one base; a non-base starts it afresh, and `valid`
// counts the bases read since.
inline void rollBase(char base, int& kmer, int& valid) {
    const unsigned d = baseDigit(base);
    if (d > 3) {
        valid = 0;
        kmer = 0;
    } else {
        kmer = ((kmer << 2) | static_cast<int>(d)) & kmerMask;
        ++valid;
    }
}

// Walks the (order+1)-mers ending at from .. to - 1, calling visit(p, kmer)
// for those of bases only.
template <typename Visit>
void walkKmers(const std::string& strand, long long from, long long to, Visit visit) {
    constexpr int span = CodingModel::order + 1;
    from = std::max(from, static_cast<long long>(span - 1));
    to = std::min(to, static_cast<long long>(strand.size()));
    if (from >= to) return;
    int kmer = 0;
    const long long first = from - (span - 1);
    if (basesOnly(strand, first, to - first)) {
        // Bases only, as in most stretches: every k-mer is visited, and no
        // base needs the check.
        const char* bases = strand.data();
        for (long long p = first; p < from; ++p) kmer = (kmer << 2) | static_cast<int>(baseDigit(bases[p]));
        for (long long p = from; p < to; ++p) {
            kmer = ((kmer << 2) | static_cast<int>(baseDigit(bases[p]))) & kmerMask;
            visit(p, kmer);
        }
        return;
    }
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

int reverseComplementKmer(int kmer) {
    int reversed = 0;
    for (int t = 0; t <= CodingModel::order; ++t, kmer >>= 2) reversed = (reversed << 2) | (3 - (kmer & 3));
    return reversed;
}

void countBackground(CodingModel& model, const std::string& forwardStrand) {
    // The reverse strand holds the reverse complement of every k-mer of the
    // forward one, so one walk counts both.
    std::vector<double> forward(static_cast<std::size_t>(CodingModel::kmers), 0.0);
    countKmers(forwardStrand, 0, static_cast<long long>(forwardStrand.size()), forward);
    addBackgroundCounts(model, forward);
}

void countKmers(const std::string& strand, long long from, long long to, std::vector<double>& counts) {
    // Whole numbers: tallied as integers, which add faster and in any order,
    // then added in.
    const std::size_t kmers = static_cast<std::size_t>(CodingModel::kmers);
    std::vector<std::uint32_t> tally(2 * kmers, 0);
    constexpr int span = CodingModel::order + 1;
    const long long first = std::max(from, static_cast<long long>(span - 1)),
                    last = std::min(to, static_cast<long long>(strand.size()));
    if (last - first >= 2 * span && basesOnly(strand, first - (span - 1), last - first + (span - 1))) {
        // Bases only: two halves walked side by side, each with a tally of
        // its own, so that neither's k-mer waits on the other's.
        const char* bases = strand.data();
        const long long middle = first + (last - first) / 2;
        int kmer[2] = {0, 0};
        for (long long t = 1 - span; t < 0; ++t) {
            kmer[0] = (kmer[0] << 2) | static_cast<int>(baseDigit(bases[first + t]));
            kmer[1] = (kmer[1] << 2) | static_cast<int>(baseDigit(bases[middle + t]));
        }
        std::uint32_t* const low = tally.data();
        std::uint32_t* const high = tally.data() + kmers;
        const long long steps = middle - first;
        for (long long t = 0; t < steps; ++t) {
            kmer[0] = ((kmer[0] << 2) | static_cast<int>(baseDigit(bases[first + t]))) & kmerMask;
            kmer[1] = ((kmer[1] << 2) | static_cast<int>(baseDigit(bases[middle + t]))) & kmerMask;
            ++low[kmer[0]];
            ++high[kmer[1]];
        }
        for (long long p = middle + steps; p < last; ++p) {
            kmer[1] = ((kmer[1] << 2) | static_cast<int>(baseDigit(bases[p]))) & kmerMask;
            ++high[kmer[1]];
        }
    } else {
        walkKmers(strand, from, to, [&](long long, int kmer) { ++tally[static_cast<std::size_t>(kmer)]; });
    }
    for (std::size_t kmer = 0; kmer < kmers; ++kmer)
        counts[kmer] += static_cast<double>(tally[kmer] + tally[kmers + kmer]);
}

void addBackgroundCounts(CodingModel& model, const std::vector<double>& forward) {
    for (int kmer = 0; kmer < CodingModel::kmers; ++kmer)
        model.backgroundCounts[static_cast<std::size_t>(kmer)] +=
            forward[static_cast<std::size_t>(kmer)] + forward[static_cast<std::size_t>(reverseComplementKmer(kmer))];
}

void countCoding(CodingModel& model, const std::string& strand, long long from, long long to, long long stop,
                 double weight) {
    // The codon position turns base by base rather than being worked out
    // for each one.
    long long start = std::max(from, static_cast<long long>(CodingModel::order));
    to = std::min(to, static_cast<long long>(strand.size()));
    if (start < to && basesOnly(strand, start - CodingModel::order, to - start + CodingModel::order)) {
        // Bases only: every k-mer counts, its frame turning with each base.
        const char* bases = strand.data();
        int kmer = 0;
        for (long long p = start - CodingModel::order; p < start; ++p)
            kmer = (kmer << 2) | static_cast<int>(baseDigit(bases[p]));
        double* frames[3] = {model.codingCounts.data(), model.codingCounts.data() + CodingModel::kmers,
                             model.codingCounts.data() + 2 * CodingModel::kmers};
        int frame = codonPosition(start, stop);
        auto count = [&](long long p, int f) {
            kmer = ((kmer << 2) | static_cast<int>(baseDigit(bases[p]))) & kmerMask;
            frames[f][kmer] += weight;
        };
        long long p = start;
        for (; p < to && frame != 0; ++p, frame = frame == 2 ? 0 : frame + 1) count(p, frame);
        // A codon at a time from its first base on.
        for (; p + 3 <= to; p += 3) {
            count(p, 0);
            count(p + 1, 1);
            count(p + 2, 2);
        }
        for (int f = 0; p < to; ++p, ++f) count(p, f);
        return;
    }
    int frame = codonPosition(start, stop);
    long long expected = start;
    walkKmers(strand, from, to, [&](long long p, int kmer) {
        if (p != expected) frame = codonPosition(p, stop);
        model.codingCounts[static_cast<std::size_t>(frame * CodingModel::kmers + kmer)] += weight;
        if (++frame == 3) frame = 0;
        expected = p + 1;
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
    // last one's running sum adds beyond its own. The codon position turns
    // base by base from where the walk begins.
    std::vector<double>& ahead = result;
    double running = 0.0;
    std::size_t next = 0;
    constexpr int span = CodingModel::order + 1;
    const long long first = positions[0];
    const long long from = std::max(first, static_cast<long long>(span - 1));
    const long long to = std::min(static_cast<long long>(positions[count - 1]), static_cast<long long>(strand.size()));
    int kmer = 0, valid = 0;
    const char* bases = strand.data();
    for (long long p = from - (span - 1); p < from; ++p) rollBase(bases[p], kmer, valid);
    const float* ratio = model.logRatio.data();
    int frame = codonPosition(from, stop);
    if (valid == span - 1 && from < to && basesOnly(strand, from, to - from)) {
        // Bases only: every k-mer scores, and the candidates split the walk
        // into stretches without a test of their own.
        for (long long p = from; p < to;) {
            while (next < count && positions[next] <= p) ahead[next++] = running;
            const long long end = next < count ? std::min(to, static_cast<long long>(positions[next])) : to;
            for (; p < end; ++p) {
                kmer = ((kmer << 2) | static_cast<int>(baseDigit(bases[p]))) & kmerMask;
                running += ratio[frame * CodingModel::kmers + kmer];
                if (++frame == 3) frame = 0;
            }
        }
        while (next < count) ahead[next++] = running;
        for (std::size_t n = 0; n < count; ++n) result[n] = running - ahead[n];
        return;
    }
    for (long long p = from; p < to; ++p) {
        rollBase(bases[p], kmer, valid);
        while (next < count && positions[next] <= p) ahead[next++] = running;
        if (valid >= span) running += ratio[frame * CodingModel::kmers + kmer];
        if (++frame == 3) frame = 0;
    }
    while (next < count) ahead[next++] = running;
    for (std::size_t n = 0; n < count; ++n) result[n] = running - ahead[n];
}

namespace {

// Likelihood ratio of the motif at each base of each of its positions.
using RatioProfile = std::vector<std::array<double, 4>>;

RatioProfile ratioProfile(const MotifModel& motif) {
    RatioProfile ratio(motif.profile.size());
    for (std::size_t j = 0; j < ratio.size(); ++j)
        for (std::size_t b = 0; b < 4; ++b) ratio[j][b] = motif.profile[j][b] / motif.background[b];
    return ratio;
}

// The ratio of the motif against the background for every k-mer of its
// width: a candidate then costs one look-up per spacer.
// Single precision: the table of a wide motif then stays in the cache, and
// a ratio needs no more digits than the score it enters.
// Built prefix by prefix: a k-mer's ratio is its first k - 1 bases' times
// the last base's, which costs one product per entry.
// The last level goes straight into the table a fit refreshes at every
// step, which keeps its size: nothing of it is cleared or made anew.
void fillKmerRatios(const MotifModel& motif, std::vector<float>& table) {
    std::vector<double> level{1.0}, next;
    for (int j = 0; j + 1 < motif.width; ++j) {
        next.resize(level.size() * 4);
        const std::array<double, 4>& ratio = motif.ratio[static_cast<std::size_t>(j)];
        for (std::size_t prefix = 0; prefix < level.size(); ++prefix)
            for (std::size_t b = 0; b < 4; ++b) next[prefix * 4 + b] = level[prefix] * ratio[b];
        level.swap(next);
    }
    if (motif.width <= 0) {
        table.assign(1, 1.0F);
        return;
    }
    table.resize(level.size() * 4);
    const std::array<double, 4>& ratio = motif.ratio[static_cast<std::size_t>(motif.width - 1)];
    for (std::size_t prefix = 0; prefix < level.size(); ++prefix)
        for (std::size_t b = 0; b < 4; ++b) table[prefix * 4 + b] = static_cast<float>(level[prefix] * ratio[b]);
}

void refreshRatios(MotifModel& motif) {
    motif.ratio = ratioProfile(motif);
    fillKmerRatios(motif, motif.kmerRatio);
    motif.presentAbove = std::log(2.0 * (1.0 - motif.share));
}

// The sites' bases as every EM step of a fit reads them: whether all of a
// site's bases are there, their digits, and the k-mer that begins at each
// spacer, nearest spacer first.
struct SiteReadings {
    std::vector<std::uint8_t> readable;
    std::vector<std::uint8_t> digits;  // motifReach per site
    std::vector<std::uint32_t> kmers;  // one per spacer per site
    // Each base's count in the stretches of backgroundSpan bases just
    // beyond every site's reach, which stand for the sequence around it.
    std::array<std::uint64_t, 4> background{};
};

constexpr int backgroundSpan = 30;

// Sites read at once by one piece of the reading.
constexpr std::size_t siteReadingGrain = 1024;

SiteReadings readSites(const MotifModel& motif, const std::vector<MotifSite>& sites, const Workers& workers) {
    const int reach = motifReach(motif);
    const std::size_t bases = static_cast<std::size_t>(reach), spacers = motif.spacer.size();
    const std::size_t width = static_cast<std::size_t>(motif.width);
    const std::uint32_t mask = (std::uint32_t{1} << (2 * width)) - 1;
    SiteReadings read;
    read.readable.assign(sites.size(), 0);
    read.digits.assign(sites.size() * bases, 0);
    read.kmers.assign(sites.size() * spacers, 0);
    // Whole counts, one set a thread, added up after.
    std::vector<std::array<std::uint64_t, 4>> background(static_cast<std::size_t>(std::max(workers.count, 1)),
                                                         std::array<std::uint64_t, 4>{});
    forEachPiece(workers, sites.size(), siteReadingGrain, [&](std::size_t begin, std::size_t end, int worker) {
        std::array<std::uint64_t, 4>& counted = background[static_cast<std::size_t>(worker)];
        for (std::size_t i = begin; i < end; ++i) {
            const std::string& strand = *sites[i].strand;
            const long long first = static_cast<long long>(sites[i].position) - reach;
            // Counted in four 16-bit fields of a register, so that no count
            // waits on the one before it in memory.
            std::uint64_t fields = 0;
            const long long to = std::min(first, static_cast<long long>(strand.size()));
            for (long long p = std::max(0LL, first - backgroundSpan); p < to; ++p) {
                const unsigned d = baseDigit(strand[static_cast<std::size_t>(p)]);
                if (d < 4) fields += std::uint64_t{1} << (16 * d);
            }
            for (std::size_t b = 0; b < 4; ++b) counted[b] += (fields >> (16 * b)) & 0xFFFF;
            if (first < 0 || sites[i].position > static_cast<long long>(strand.size()) ||
                !basesOnly(strand, first, reach))
                continue;
            read.readable[i] = 1;
            std::uint8_t* digits = &read.digits[i * bases];
            for (std::size_t t = 0; t < bases; ++t)
                digits[t] = static_cast<std::uint8_t>(baseDigit(strand[static_cast<std::size_t>(first) + t]));
            // The motif that begins at place t lies (spacers - 1 - t) places
            // past the nearest spacer.
            std::uint32_t* kmers = &read.kmers[i * spacers];
            std::uint32_t kmer = 0;
            for (std::size_t t = 0; t < width + spacers - 1; ++t) {
                kmer = ((kmer << 2) | digits[t]) & mask;
                if (t + 1 >= width) kmers[spacers - 1 - (t + 1 - width)] = kmer;
            }
        }
    });
    for (const std::array<std::uint64_t, 4>& counted : background)
        for (std::size_t b = 0; b < 4; ++b) read.background[b] += counted[b];
    return read;
}

void setBackground(MotifModel& motif, const SiteReadings& read) {
    std::array<double, 4> counts;
    for (std::size_t b = 0; b < 4; ++b) counts[b] = 1.0 + static_cast<double>(read.background[b]);
    const double total = counts[0] + counts[1] + counts[2] + counts[3];
    for (std::size_t b = 0; b < 4; ++b) motif.background[b] = counts[b] / total;
}

// The k-mer of the motif's width that the sites' upstream bases hold most
// beyond what the background predicts: observed x ln(observed / expected).
void seedMotif(MotifModel& motif, const std::vector<MotifSite>& sites) {
    const int kmers = 1 << (2 * motif.width);
    std::vector<double> observed(static_cast<std::size_t>(kmers), 0.0);
    double windows = 0.0;
    for (const MotifSite& site : sites) {
        const long long first = static_cast<long long>(site.position) - motifReach(motif);
        if (first < 0) continue;
        const long long last = static_cast<long long>(site.position) - motif.minSpacer - motif.width;
        for (long long p = first; p <= last; ++p) {
            int kmer = 0;
            bool bases = true;
            for (int j = 0; j < motif.width && bases; ++j) {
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
    // A seed must stand in at least five windows: below that a k-mer's
    // surplus over its background is the noise of a few genes, not a site.
    constexpr double fewestSeedWindows = 5.0;
    for (int kmer = 0; kmer < kmers; ++kmer) {
        const double seen = observed[static_cast<std::size_t>(kmer)];
        if (seen < fewestSeedWindows) continue;
        double expected = windows;
        for (int j = motif.width - 1, k = kmer; j >= 0; --j, k >>= 2)
            expected *= motif.background[static_cast<std::size_t>(k & 3)];
        const double score = seen * std::log(seen / expected);
        if (score > bestScore) bestScore = score, best = kmer;
    }
    // Nothing stands out yet (starts that are all wrong, or too few genes
    // for any k-mer to recur): the motif stays unseeded and scores nothing,
    // and the next fit looks again before the starts it then has.
    if (best < 0) return;
    motif.seeded = true;
    motif.seed.clear();
    // The seed's base gets 0.7 and each other 0.1: leaning on the seed
    // enough for the first EM step to gather its sites, not so much that EM
    // cannot move off a seed one base wrong (the profile's odds 7:1 a base).
    for (int j = 0; j < motif.width; ++j) {
        const int b = (best >> (2 * (motif.width - 1 - j))) & 3;
        motif.seed += "ACGT"[b];
        for (int c = 0; c < 4; ++c)
            motif.profile[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] = c == b ? 0.7 : 0.1;
    }
    std::fill(motif.spacer.begin(), motif.spacer.end(), 1.0 / static_cast<double>(motif.spacer.size()));
    motif.share = 0.5;
}

// The share of genes with a motif is kept off 0 and 1, where EM would stick.
constexpr double leastShare = 0.02;
constexpr double mostShare = 0.98;

}  // namespace

MotifModel emptyMotif(int width, int minSpacer, int maxSpacer) {
    MotifModel motif;
    motif.width = width;
    motif.minSpacer = minSpacer;
    motif.maxSpacer = maxSpacer;
    motif.profile.assign(static_cast<std::size_t>(width), {0.25, 0.25, 0.25, 0.25});
    motif.spacer.assign(static_cast<std::size_t>(maxSpacer - minSpacer + 1), 0.0);
    return motif;
}

namespace {

// The sums of one EM step, from the share of each site's motif that each
// spacer holds.
struct MotifSums {
    std::vector<std::array<double, 4>> profile;
    std::vector<double> spacer;
    double present = 0.0, used = 0.0;
};

MotifSums emptySums(const MotifModel& motif) {
    return {std::vector<std::array<double, 4>>(motif.profile.size(), {0.5, 0.5, 0.5, 0.5}),
            std::vector<double>(motif.spacer.size(), 1.0), 0.0, 0.0};
}

// Adds a spacer's share to the profile at the bases its motif covers; the
// usual widths with their loop unrolled.
template <int width>
inline void addShare(std::array<double, 4>* profile, const std::uint8_t* digits, double r) {
    for (int j = 0; j < width; ++j) profile[j][digits[j]] += r;
}

inline void addShare(std::array<double, 4>* profile, const std::uint8_t* digits, double r, int width) {
    switch (width) {
        case 6: return addShare<6>(profile, digits, r);
        case 7: return addShare<7>(profile, digits, r);
        case 8: return addShare<8>(profile, digits, r);
        default:
            for (int j = 0; j < width; ++j) profile[j][digits[j]] += r;
    }
}

// One step on one thread: each site's shares added in as they are found.
void addSitesInTurn(const MotifModel& motif, const SiteReadings& read, MotifSums& sums) {
    const int reach = motifReach(motif);
    const std::size_t spacers = motif.spacer.size(), bases = static_cast<std::size_t>(reach);
    // Each spacer's weight share x P(spacer), and each site's weights
    // times its ratios: the products the sums take, found once.
    std::vector<double> weight(spacers), part(spacers);
    for (std::size_t s = 0; s < spacers; ++s) weight[s] = motif.share * motif.spacer[s];
    for (std::size_t i = 0; i < read.readable.size(); ++i) {
        if (!read.readable[i]) continue;
        const std::uint32_t* kmers = &read.kmers[i * spacers];
        for (std::size_t s = 0; s < spacers; ++s) part[s] = weight[s] * motif.kmerRatio[kmers[s]];
        double total = 1.0 - motif.share;
        for (std::size_t s = 0; s < spacers; ++s) total += part[s];
        sums.used += 1.0;
        const std::uint8_t* digits = &read.digits[i * bases];
        for (std::size_t s = 0; s < spacers; ++s) {
            const double r = part[s] / total;
            sums.present += r;
            sums.spacer[s] += r;
            const int begin = reach - (motif.minSpacer + static_cast<int>(s)) - motif.width;
            addShare(sums.profile.data(), digits + begin, r, motif.width);
        }
    }
}

// Sites whose shares are held at once when threads share a step.
constexpr std::size_t motifSiteBlock = 16384;
constexpr std::size_t motifSiteGrain = 256;

// The same step on several threads: the sites' shares are found side by
// side, then every sum takes them in the sites' order, each sum on a thread
// of its own, so that each adds the same numbers in the same order as on
// one thread.
void addSitesTogether(const MotifModel& motif, const SiteReadings& read, MotifSums& sums,
                      const Workers& workers) {
    const int reach = motifReach(motif);
    const std::size_t spacers = motif.spacer.size(), bases = static_cast<std::size_t>(reach);
    const std::size_t sites = read.readable.size();
    std::vector<double> shares;
    for (std::size_t first = 0; first < sites; first += motifSiteBlock) {
        const std::size_t count = std::min(motifSiteBlock, sites - first);
        const std::uint8_t* readable = &read.readable[first];
        const std::uint8_t* digits = &read.digits[first * bases];
        shares.assign(count * spacers, 0.0);
        forEachPiece(workers, count, motifSiteGrain, [&](std::size_t begin, std::size_t end, int) {
            std::vector<double> lr(spacers);
            for (std::size_t i = begin; i < end; ++i) {
                if (!readable[i]) continue;
                const std::uint32_t* kmers = &read.kmers[(first + i) * spacers];
                for (std::size_t s = 0; s < spacers; ++s) lr[s] = motif.kmerRatio[kmers[s]];
                double total = 1.0 - motif.share;
                for (std::size_t s = 0; s < spacers; ++s) total += motif.share * motif.spacer[s] * lr[s];
                for (std::size_t s = 0; s < spacers; ++s)
                    shares[i * spacers + s] = motif.share * motif.spacer[s] * lr[s] / total;
            }
        });
        // Task 0 the share present and the spacers, task 1 + j the profile's position j.
        std::vector<std::function<void()>> tasks;
        tasks.emplace_back([&] {
            for (std::size_t i = 0; i < count; ++i) {
                if (!readable[i]) continue;
                sums.used += 1.0;
                for (std::size_t s = 0; s < spacers; ++s) {
                    sums.present += shares[i * spacers + s];
                    sums.spacer[s] += shares[i * spacers + s];
                }
            }
        });
        for (int j = 0; j < motif.width; ++j)
            tasks.emplace_back([&, j] {
                std::array<double, 4>& column = sums.profile[static_cast<std::size_t>(j)];
                for (std::size_t i = 0; i < count; ++i) {
                    if (!readable[i]) continue;
                    for (std::size_t s = 0; s < spacers; ++s) {
                        const int begin = reach - (motif.minSpacer + static_cast<int>(s)) - motif.width;
                        column[digits[i * bases + static_cast<std::size_t>(begin + j)]] += shares[i * spacers + s];
                    }
                }
            });
        runTogether(workers, tasks.data(), tasks.size());
    }
}

}  // namespace

void fitMotif(MotifModel& motif, const std::vector<MotifSite>& sites, int steps, const Workers& workers) {
    // The sites' bases are read once, the background's with them.
    const SiteReadings read = readSites(motif, sites, workers);
    setBackground(motif, read);
    if (!motif.seeded) seedMotif(motif, sites);
    if (!motif.seeded) return;
    refreshRatios(motif);
    for (int step = 0; step < steps; ++step) {
        MotifSums sums = emptySums(motif);
        if (workers.count > 1 && sites.size() > motifSiteGrain)
            addSitesTogether(motif, read, sums, workers);
        else
            addSitesInTurn(motif, read, sums);
        if (sums.used == 0.0) return;
        for (auto& column : sums.profile) {
            const double sum = column[0] + column[1] + column[2] + column[3];
            for (double& p : column) p /= sum;
        }
        double spacerSum = 0.0;
        for (double p : sums.spacer) spacerSum += p;
        for (double& p : sums.spacer) p /= spacerSum;
        motif.profile = sums.profile;
        motif.spacer = sums.spacer;
        motif.share = std::clamp(sums.present / sums.used, leastShare, mostShare);
        refreshRatios(motif);
    }
}

double motifScore(const MotifModel& motif, const std::string& strand, int position) {
    if (!motif.seeded || motif.kmerRatio.empty()) return 0.0;
    const int reach = motifReach(motif);
    const long long first = static_cast<long long>(position) - reach;
    if (first < 0 || position > static_cast<long long>(strand.size())) return 0.0;
    // The k-mers that begin at the farthest spacer's place and after it, up
    // to the nearest spacer's: the spacers in decreasing order.
    const int spacers = static_cast<int>(motif.spacer.size());
    const std::size_t mask = motif.kmerRatio.size() - 1;
    // The bases between the nearest motif place and the codon are part of
    // what the score reads: a non-base anywhere leaves it unscored.
    if (!basesOnly(strand, first, reach)) return 0.0;
    const char* bases = strand.data() + first;
    std::size_t kmer = 0;
    for (int t = 0; t < motif.width - 1; ++t) kmer = (kmer << 2) | baseDigit(bases[t]);
    double sum = 0.0;
    const double* spacer = motif.spacer.data() + (spacers - 1);
    const float* ratio = motif.kmerRatio.data();
    for (int begin = 0; begin < spacers; ++begin) {
        kmer = ((kmer << 2) | baseDigit(bases[begin + motif.width - 1])) & mask;
        sum += spacer[-begin] * ratio[kmer];
    }
    return std::log((1.0 - motif.share) + motif.share * sum);
}

bool motifKmers(const MotifModel& motif, const std::string& strand, int position, std::uint16_t* kmers) {
    const int reach = motifReach(motif);
    const long long first = static_cast<long long>(position) - reach;
    if (first < 0 || position > static_cast<long long>(strand.size())) return false;
    if (!basesOnly(strand, first, reach)) return false;
    const char* bases = strand.data() + first;
    const int spacers = static_cast<int>(motif.spacer.size());
    const unsigned mask = (1u << (2 * motif.width)) - 1;
    unsigned kmer = 0;
    for (int t = 0; t < motif.width + spacers - 1; ++t) {
        kmer = ((kmer << 2) | baseDigit(bases[t])) & mask;
        const int begin = t - motif.width + 1;
        if (begin >= 0) kmers[begin] = static_cast<std::uint16_t>(kmer);
    }
    return true;
}

double motifScoreOfKmers(const MotifModel& motif, const std::uint16_t* kmers) {
    if (!motif.seeded || motif.kmerRatio.empty()) return 0.0;
    // The same sum in the same order as motifScore's.
    const std::size_t spacers = motif.spacer.size();
    double sum = 0.0;
    for (std::size_t begin = 0; begin < spacers; ++begin)
        sum += motif.spacer[spacers - 1 - begin] * motif.kmerRatio[kmers[begin]];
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

double motifRelativeEntropy(const MotifModel& motif) {
    double sum = 0.0;
    for (const auto& column : motif.profile)
        for (std::size_t b = 0; b < 4; ++b)
            if (column[b] > 0.0) sum += column[b] * std::log(column[b] / motif.background[b]);
    return sum;
}

bool motifPresent(const MotifModel& motif, double score) {
    // share * sum > (1 - share): the motif's part of the mixture outweighs the rest.
    return motif.seeded && score > motif.presentAbove;
}

bool motifPresent(const MotifModel& motif, double score, double odds) {
    // share * sum > odds * (1 - share), as above.
    return motif.seeded && score > std::log((1.0 + odds) * (1.0 - motif.share));
}

std::size_t codonCategory(const std::string& strand, int position, UpstreamSignal signal) {
    const std::size_t at = static_cast<std::size_t>(position);
    const std::size_t shift = 4 * static_cast<std::size_t>(signal);
    if (at + 2 >= strand.size() || strand[at + 1] != '3' || strand[at + 2] != '2') return shift + 3;
    switch (strand[at]) {
        case '0': return shift + 0;  // ATG
        case '2': return shift + 1;  // GTG
        case '3': return shift + 2;  // TTG
        default: return shift + 3;
    }
}

namespace {

// The bin of `value` among bins that begin at ascending `floors`; values
// below the first floor fall in the first bin.
template <std::size_t bins>
std::size_t binOf(const std::array<long long, bins>& floors, long long value) {
    std::size_t bin = 0;
    while (bin + 1 < bins && value >= floors[bin + 1]) ++bin;
    return bin;
}

// Bins around the overlaps that translational coupling favours (a stop TGA
// inside ATGA, or TAA ending on the A of ATG) and widening with the distance.
constexpr std::array<long long, distanceBins> binFloors = {-1000000000LL, -30, -7, -4, -3, -1, 0, 5, 15, 30, 60, 100, 200};

}  // namespace

std::size_t orfDistanceCategory(long long codons) { return binOf(orfDistanceFloors, codons); }

std::size_t geneLengthCategory(long long codons) { return binOf(geneLengthFloors, codons); }

long long distanceBinFloor(std::size_t bin) { return binFloors[bin]; }

std::size_t neighbourCategory(bool hasNeighbour, bool sameStrand, long long distance) {
    if (!hasNeighbour) return 2 * distanceBins;
    return (sameStrand ? 0 : distanceBins) + binOf(binFloors, distance);
}

}  // namespace quillet
