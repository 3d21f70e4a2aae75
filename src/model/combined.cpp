#include "model/combined.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/combined_window.h"
#include "model/scoring.h"

namespace quillet {

namespace {

// EM steps of the motif: more when it is first seeded, then a few per
// iteration from where the last iteration left it. The far and box motifs
// are learned from the fewer starts that lack the near motif and move more
// between iterations, so they take twice the steps.
constexpr int motifSeedSteps = 10;
constexpr int motifSteps = 2;
constexpr int scarceMotifSteps = 2 * motifSteps;
// The near motif and the start codon, neighbour, ORF distance and gene length terms
// follow the starts until this share of them stays in place in an
// iteration, then hold while the window model settles: when every part keeps
// moving, a few genes can swing between two starts and keep the pass from
// its end (twelve iterations between 99.7 and 99.9 % on C. diphtheriae).
constexpr double holdingShare = 0.99;
// The coding model learns from a gene's bases from this far past its start:
// the first codons follow the start's own signal rather than the gene's.
constexpr int codingOffset = 6;

// Where each gene's nearest gene end upstream lies, on the gene's own strand.
struct Neighbour {
    bool present = false;
    bool sameStrand = false;
    long long boundary = 0;  // strand position of the neighbour's last base before the gene
};

struct FileSpan {
    int record = 0;
    long long left = 0, right = 0;
    std::size_t gene = 0;
};

// The genes' current ends in forward coordinates of their record; a gene
// without a start stands for its stop codon alone.
FileSpan fileSpan(const GeneRecord& gene, std::size_t index, long long length) {
    const long long start = gene.start >= 0 ? gene.start : gene.stop;
    if (gene.forward) return {gene.record, start + 1, static_cast<long long>(gene.stop) + 3, index};
    return {gene.record, length - gene.stop - 2, length - start, index};
}

// A gene's neighbour is on its own record: records are separate molecules.
std::vector<Neighbour> findNeighbours(const Genome& genome, const std::vector<GeneRecord>& genes) {
    std::vector<FileSpan> byRight, byLeft;
    byRight.reserve(genes.size());
    for (std::size_t g = 0; g < genes.size(); ++g)
        byRight.push_back(fileSpan(genes[g], g, recordOf(genome, genes[g]).length));
    byLeft = byRight;
    std::sort(byRight.begin(), byRight.end(), [](const FileSpan& a, const FileSpan& b) {
        return a.record != b.record ? a.record < b.record : a.right < b.right;
    });
    std::sort(byLeft.begin(), byLeft.end(), [](const FileSpan& a, const FileSpan& b) {
        return a.record != b.record ? a.record < b.record : a.left < b.left;
    });
    std::vector<Neighbour> neighbours(genes.size());
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const long long length = recordOf(genome, genes[g]).length;
        const FileSpan own = fileSpan(genes[g], g, length);
        Neighbour& n = neighbours[g];
        if (genes[g].forward) {
            // The gene ending last before this one's stop end: its right end.
            auto at = std::lower_bound(byRight.begin(), byRight.end(), own, [](const FileSpan& s, const FileSpan& o) {
                return s.record != o.record ? s.record < o.record : s.right < o.right;
            });
            if (at == byRight.begin() || (at - 1)->record != own.record) continue;
            const FileSpan& up = *(at - 1);
            n = {true, genes[up.gene].forward != 0, up.right - 1};
        } else {
            auto at = std::upper_bound(byLeft.begin(), byLeft.end(), own, [](const FileSpan& o, const FileSpan& s) {
                return o.record != s.record ? o.record < s.record : o.left < s.left;
            });
            if (at == byLeft.end() || at->record != own.record) continue;
            const FileSpan& up = *at;
            n = {true, genes[up.gene].forward == 0, length - up.left};
        }
    }
    return neighbours;
}

std::size_t neighbourOf(const Neighbour& n, int position) {
    return neighbourCategory(n.present, n.sameStrand, static_cast<long long>(position) - n.boundary - 1);
}

// The categories of one candidate that the learned terms look up.
// Every category count is far below 256, and the candidates' categories
// are made afresh at each iteration: a byte each keeps them in cache.
struct Categories {
    std::uint8_t codon = 0, neighbour = 0, orfDistance = 0, length = 0;
};
static_assert(codonCategoriesWithBox <= 256 && neighbourCategories <= 256 && orfDistanceCategories <= 256 &&
                  geneLengthCategories <= 256,
              "every category fits a byte");

Categories categoriesOf(const CombinedModel& combined, const std::string& strand, const GeneRecord& gene,
                        const GeneCandidates& found, const Neighbour& neighbour, int i, double motif, bool box) {
    Categories c;
    const UpstreamSignal signal = motifPresent(combined.motif, motif) ? UpstreamSignal::motif
                                  : box                               ? UpstreamSignal::box
                                                                      : UpstreamSignal::none;
    c.codon = static_cast<std::uint8_t>(codonCategory(strand, i, signal));
    c.neighbour = static_cast<std::uint8_t>(neighbourOf(neighbour, i));
    c.orfDistance = static_cast<std::uint8_t>(orfDistanceCategory((static_cast<long long>(i) - found.orfStart) / 3));
    c.length = static_cast<std::uint8_t>(geneLengthCategory((static_cast<long long>(gene.stop) - i) / 3));
    return c;
}

// The same for candidate k of the state, from what it holds of it.
Categories candidateCategoriesAt(const CombinedModel& combined, const CombinedState& state, std::size_t k,
                                 const Neighbour& neighbour, int i, double motif, bool box) {
    Categories c;
    const UpstreamSignal signal = motifPresent(combined.motif, motif) ? UpstreamSignal::motif
                                  : box                               ? UpstreamSignal::box
                                                                      : UpstreamSignal::none;
    c.codon = static_cast<std::uint8_t>(4 * static_cast<std::size_t>(signal) + state.codonKind[k]);
    c.neighbour = static_cast<std::uint8_t>(neighbourOf(neighbour, i));
    c.orfDistance = state.orfDistanceBin[k];
    c.length = state.lengthBin[k];
    return c;
}

double learnedTerms(const CombinedModel& combined, const Categories& c) {
    const CombinedWeights& w = combined.weights;
    return w.codon * combined.codon.logRatio[c.codon] + w.neighbour * combined.neighbour.logRatio[c.neighbour] +
           w.orfDistance * combined.orfDistance.logRatio[c.orfDistance] +
           w.length * combined.length.logRatio[c.length];
}

struct CandidateScore {
    int position = 0;
    double score = 0.0;  // log-odds of the true class
    WindowOdds window;   // the window model's
};

// Reused buffers of the scoring.
struct Scratch {
    std::vector<WindowOdds> window;
    std::vector<std::size_t> places;  // each scored candidate's place among the gene's usable ones
    std::vector<double> reach;        // the most each scored candidate could score
    std::vector<std::size_t> order;   // scored candidates, by what they could score
    std::vector<int> positions;
};

// What the scoring of every gene reads and never changes.
struct GeneScoring {
    const CombinedModel& combined;
    const TisModel& window;
    const Genome& genome;
    const CombinedState& state;
    const SearchSettings& settings;
};

// One expression for a candidate's score and for the most it could score
// with the window's odds at their bound: each step of it rises with the
// odds, so the second is never below the first.
inline double combinedScore(const CombinedWeights& w, double windowLogOdds, double coding, double bestCoding,
                            double motif, double promoter, double learned) {
    return w.window * windowLogOdds + w.coding * (coding - bestCoding) + w.motif * motif + promoter + learned;
}

// The usable candidates of gene g. Their windows are read from the strand:
// rows found once and kept would take twice the genome's size in memory,
// and the few windows a choice scores read no faster from them.
CandidateBatch geneBatch(const GeneScoring& scoring, const GeneRecord& gene, std::size_t g) {
    const CombinedState& state = scoring.state;
    const GeneCandidates& found = state.cache.found[g];
    const std::size_t usable = state.firstCandidate[g + 1] - state.firstCandidate[g];
    return CandidateBatch{strandOf(scoring.genome, gene), found.positions.data(), usable,
                          scoring.settings.upstream, scoring.genome.hasNonBases, nullptr};
}

// The combined score of each usable candidate of gene g. A candidate whose
// window holds a non-base is left out, as the window method leaves it out.
void scoreGene(const GeneScoring& scoring, const GeneRecord& gene, std::size_t g, Scratch& scratch,
               std::vector<CandidateScore>& out) {
    const CombinedModel& combined = scoring.combined;
    const CombinedState& state = scoring.state;
    out.clear();
    const GeneCandidates& found = state.cache.found[g];
    const std::size_t first = state.firstCandidate[g];
    const CandidateBatch batch = geneBatch(scoring, gene, g);
    if (batch.count == 0) return;
    scratch.window.resize(batch.count);
    const std::size_t count = windowOdds(scoring.window, batch, scoring.settings.downstream, scratch.window.data());
    // The scored candidates are some of the usable ones, in their order.
    out.resize(count);
    scratch.places.resize(count);
    double bestCoding = -HUGE_VAL;
    for (std::size_t n = 0, k = 0; n < count; ++n, ++k) {
        while (found.positions[k] != scratch.window[n].position) ++k;
        scratch.places[n] = k;
        bestCoding = std::max(bestCoding, state.coding[first + k]);
    }
    const CombinedWeights& w = combined.weights;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t k = first + scratch.places[n];
        const WindowOdds& odds = scratch.window[n];
        out[n].position = odds.position;
        out[n].score = combinedScore(w, odds.logOdds, state.coding[k], bestCoding, state.motif[k], state.promoter[k],
                                     state.learned[k]);
        out[n].window = odds;
    }
}

// Candidates whose windows are scored first, before any is passed over.
// Once the starts settle the first is the last choice, whose odds are known
// exactly from the model before; a second scored beside it costs the later
// iterations more than it saves the first ones.
constexpr std::size_t leadingCandidates = 1;

// The number the choices give the window model, a new one when it changed.
std::uint32_t rememberModel(WindowMemory& memory, const TisModel& window, std::size_t candidates) {
    if (memory.model.size() != candidates) {
        memory = WindowMemory{};
        memory.model.assign(candidates, 0);
        memory.lessUpstream.assign(candidates, 0.0F);
        memory.lessDownstream.assign(candidates, 0.0F);
        memory.rise.assign(1, {0.0, 0.0});
    }
    OddsTerms now = oddsTerms(window);
    const auto newest = static_cast<std::uint32_t>(memory.rise.size() - 1);
    if (newest > 0 && now.order >= 0 && now == memory.last) return newest;
    const std::array<double, 2> growth =
        newest > 0 ? windowOddsGrowth(memory.last, now) : std::array<double, 2>{HUGE_VAL, HUGE_VAL};
    if (std::isfinite(growth[0]) && std::isfinite(growth[1])) {
        const std::array<double, 2>& before = memory.rise.back();
        memory.rise.push_back({before[0] + growth[0], before[1] + growth[1]});
    } else {
        memory.firstComparable = newest + 1;
        memory.rise.push_back({0.0, 0.0});
    }
    memory.last = std::move(now);
    return newest + 1;
}

// A float no smaller than x: the nearest, or the next one up, which for a
// finite float is a step of its bits away from zero when positive and
// toward it when negative (std::nextafter would be a library call per
// candidate).
float roundedUp(double x) {
    if (std::isnan(x)) return HUGE_VALF;
    float f = static_cast<float>(x);
    if (static_cast<double>(f) >= x) return f;
    if (f == 0.0F) return std::numeric_limits<float>::denorm_min();
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits = f > 0.0F ? bits + 1 : bits - 1;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The most candidate k's window odds can be under model `current`: the
// model's bound, or less from what its window scored under an earlier model
// that compares with this one.
double oddsReach(const WindowMemory& memory, const TisModel& window, std::uint32_t current, std::size_t k,
                 double oddsBound) {
    const std::uint32_t then = memory.model[k];
    if (then == 0 || then < memory.firstComparable) return oddsBound;
    const std::array<double, 2>& now = memory.rise[current];
    const std::array<double, 2>& before = memory.rise[then];
    // Against both false classes the odds are at most those against either.
    double reach = HUGE_VAL;
    if (window.priorUpstreamFalse > 0.0)
        reach = std::min(reach, static_cast<double>(memory.lessUpstream[k]) + (now[0] - before[0]));
    if (window.priorDownstreamFalse > 0.0)
        reach = std::min(reach, static_cast<double>(memory.lessDownstream[k]) + (now[1] - before[1]));
    // The odds are cut at -windowOddsReach, which may lie above.
    return std::min(oddsBound, std::max(reach, -windowOddsReach));
}

// Gene g's candidate with the highest of scoreGene's scores, the most
// upstream among equals; false when none is scored. Only the windows of
// candidates that could still reach the best are scored: first those that
// could score highest, then every other one whose other terms, with the
// window's odds at `oddsBound`, reach what the best of those scored.
bool bestCandidate(const GeneScoring& scoring, const GeneRecord& gene, std::size_t g, double oddsBound,
                   WindowMemory& memory, std::uint32_t current, Scratch& scratch, CandidateScore& best) {
    const CombinedState& state = scoring.state;
    const CandidateBatch batch = geneBatch(scoring, gene, g);
    const std::size_t first = state.firstCandidate[g];
    std::vector<std::size_t>& places = scratch.places;
    places.clear();
    double bestCoding = -HUGE_VAL;
    if (!batch.checkWindows) {
        places.resize(batch.count);
        for (std::size_t k = 0; k < batch.count; ++k) {
            places[k] = k;
            bestCoding = std::max(bestCoding, state.coding[first + k]);
        }
    } else {
        for (std::size_t k = 0; k < batch.count; ++k)
            if (windowScored(scoring.window, batch, batch.positions[k])) {
                places.push_back(k);
                bestCoding = std::max(bestCoding, state.coding[first + k]);
            }
    }
    const std::size_t n = places.size();
    if (n == 0) return false;
    const CombinedWeights& w = scoring.combined.weights;
    scratch.reach.resize(n);
    scratch.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = first + places[i];
        scratch.reach[i] = combinedScore(w, oddsReach(memory, scoring.window, current, k, oddsBound), state.coding[k],
                                         bestCoding, state.motif[k], state.promoter[k], state.learned[k]);
        scratch.order[i] = i;
    }
    const std::size_t lead = std::min(n, leadingCandidates);
    std::partial_sort(scratch.order.begin(), scratch.order.begin() + static_cast<std::ptrdiff_t>(lead),
                      scratch.order.end(), [&](std::size_t a, std::size_t b) {
                          return scratch.reach[a] > scratch.reach[b] || (scratch.reach[a] == scratch.reach[b] && a < b);
                      });
    bool found = false;
    std::size_t bestPlace = 0;
    // Scores the candidates order[from, to) and keeps the best so far.
    auto score = [&](std::size_t from, std::size_t to) {
        scratch.positions.clear();
        for (std::size_t i = from; i < to; ++i) scratch.positions.push_back(batch.positions[places[scratch.order[i]]]);
        scratch.window.resize(to - from);
        // Their windows are known to hold bases only. The log-odds of a
        // window, a logarithm and an exponential, are found only where its
        // ceiling could still reach the best.
        windowOdds(scoring.window,
                   CandidateBatch{batch.strand, scratch.positions.data(), to - from, batch.upstream, false, batch.rows},
                   scoring.settings.downstream, scratch.window.data(), false);
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t place = places[scratch.order[i]], k = first + place;
            WindowOdds& odds = scratch.window[i - from];
            memory.lessUpstream[k] = roundedUp(odds.trueClass - odds.upstreamFalse);
            memory.lessDownstream[k] = roundedUp(odds.trueClass - odds.downstreamFalse);
            memory.model[k] = current;
            const bool summed = !std::isnan(odds.logOdds);
            if (found && !summed &&
                combinedScore(w, oddsCeiling(odds), state.coding[k], bestCoding, state.motif[k], state.promoter[k],
                              state.learned[k]) < best.score)
                continue;
            if (!summed) sumOdds(odds);
            const double s = combinedScore(w, odds.logOdds, state.coding[k], bestCoding, state.motif[k],
                                           state.promoter[k], state.learned[k]);
            if (!found || s > best.score || (s == best.score && place < bestPlace)) {
                found = true;
                bestPlace = place;
                best.position = odds.position;
                best.score = s;
                best.window = odds;
            }
        }
    };
    score(0, lead);
    // The rest that could still reach the best, in any order.
    std::size_t kept = lead;
    for (std::size_t i = lead; i < n; ++i)
        if (scratch.reach[scratch.order[i]] >= best.score) scratch.order[kept++] = scratch.order[i];
    if (kept > lead) score(lead, kept);
    return found;
}

// The combined posteriors from a candidate's score: the true class from its
// log-odds, the false mass shared between the two false classes as the
// window model shares it.
Posteriors combinedPosteriors(const CandidateScore& scored) {
    const double score = scored.score;
    const double pTrue = score >= 0 ? 1.0 / (1.0 + std::exp(-score)) : std::exp(score) / (1.0 + std::exp(score));
    const double upstream = upstreamShare(scored.window);
    return {pTrue, (1.0 - pTrue) * upstream, (1.0 - pTrue) * (1.0 - upstream)};
}

// Every usable candidate's coding score under the coding model as it stands.
void scoreCoding(const CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                 CombinedState& state, const Workers& workers);

// Counts the genes' bodies into the coding model, then scores every
// candidate. The bodies hardly move with the starts: learned from the starts
// as given, the model does as well as learned again in every pass.
void learnCoding(CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                 CombinedState& state, const Workers& workers) {
    // Whole counts, one table a thread, added up after.
    std::vector<CodingModel> counted(static_cast<std::size_t>(workers.count), combined.coding);
    for (std::size_t t = 1; t < counted.size(); ++t)
        std::fill(counted[t].codingCounts.begin(), counted[t].codingCounts.end(), 0.0);
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int worker) {
        for (std::size_t g = begin; g < end; ++g) {
            const GeneRecord& gene = genes[g];
            const long long stop = gene.stop;
            const long long from =
                gene.start >= 0 ? std::min(stop, static_cast<long long>(gene.start) + codingOffset) : stop;
            countCoding(counted[static_cast<std::size_t>(worker)], strandOf(genome, gene), from, stop, stop, 1.0);
        }
    });
    combined.coding = std::move(counted[0]);
    for (std::size_t t = 1; t < counted.size(); ++t)
        for (std::size_t i = 0; i < combined.coding.codingCounts.size(); ++i)
            combined.coding.codingCounts[i] += counted[t].codingCounts[i];
    prepareCodingRatios(combined.coding);
    scoreCoding(combined, genome, genes, state, workers);
}

void scoreCoding(const CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                 CombinedState& state, const Workers& workers) {
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        std::vector<double> scores;
        for (std::size_t g = begin; g < end; ++g) {
            const std::size_t first = state.firstCandidate[g], count = state.firstCandidate[g + 1] - first;
            candidateCodingScores(combined.coding, strandOf(genome, genes[g]), state.cache.found[g].positions.data(),
                                  count, genes[g].stop, scores);
            std::copy(scores.begin(), scores.end(), state.coding.begin() + static_cast<std::ptrdiff_t>(first));
        }
    });
}

// Whether the start-codon term takes a candidate whose box motif scores
// `score` as one with the box before it: only where the box counts.
bool boxBefore(const CombinedModel& combined, double score) {
    return combined.boxCounts && motifPresent(combined.boxMotif, score, boxPresentOdds);
}

// Both motifs' scores of every usable candidate, for the motifs as learned.
void scoreMotifs(const CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                 CombinedState& state, bool far, const Workers& workers) {
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t g = begin; g < end; ++g) {
            const std::string& strand = strandOf(genome, genes[g]);
            const std::vector<int>& positions = state.cache.found[g].positions;
            const std::size_t spacers = combined.motif.spacer.size();
            for (std::size_t k = state.firstCandidate[g], n = 0; k < state.firstCandidate[g + 1]; ++k, ++n) {
                state.motif[k] =
                    state.motifReadable[k] ? motifScoreOfKmers(combined.motif, &state.motifKmers[k * spacers]) : 0.0;
                if (!far) continue;
                const CombinedWeights& w = combined.weights;
                const double far = w.farMotif == 0.0 ? 0.0 : motifScore(combined.farMotif, strand, positions[n]);
                const double box = w.boxMotif == 0.0 || !combined.boxCounts
                                       ? 0.0
                                       : motifScore(combined.boxMotif, strand, positions[n]);
                state.promoter[k] = w.farMotif * far + w.boxMotif * box;
                state.boxBefore[k] = boxBefore(combined, box);
            }
        }
    });
}

// The categories of every usable candidate, in the state's order.
std::vector<Categories> candidateCategories(const CombinedModel& combined, const std::vector<GeneRecord>& genes,
                                            const CombinedState& state, const std::vector<Neighbour>& neighbours,
                                            const Workers& workers) {
    std::vector<Categories> categories(state.firstCandidate.back());
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t g = begin; g < end; ++g) {
            const std::size_t first = state.firstCandidate[g], usable = state.firstCandidate[g + 1] - first;
            const GeneCandidates& found = state.cache.found[g];
            for (std::size_t n = 0; n < usable; ++n)
                categories[first + n] = candidateCategoriesAt(combined, state, first + n, neighbours[g],
                                                              found.positions[n], state.motif[first + n],
                                                              state.boxBefore[first + n] != 0);
        }
    });
    return categories;
}

// Candidates in one piece of the work on every candidate.
constexpr std::size_t candidateGrain = 4096;

// Every candidate's weighted sum of the four learned terms, into `state.learned`.
void applyTerms(const CombinedModel& combined, const std::vector<Categories>& categories, CombinedState& state,
                const Workers& workers) {
    forEachPiece(workers, categories.size(), candidateGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t k = begin; k < end; ++k) state.learned[k] = learnedTerms(combined, categories[k]);
    });
}

// The start codon, neighbour, ORF distance and gene length terms: the
// current starts against the other candidates of their genes. Leaves every
// candidate's weighted sum of the four in `state.learned`.
void learnTerms(CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                CombinedState& state, const std::vector<Neighbour>& neighbours, const Workers& workers) {
    // The box's codon categories are there only where it counts: elsewhere
    // their pseudocounts alone would shift the other codons' ratios.
    const std::size_t codons = combined.boxCounts ? codonCategoriesWithBox : codonCategories;
    if (combined.codon.chosen.size() != codons) combined.codon = emptyCategoryTerm(codons);
    CategoryTerm* terms[] = {&combined.codon, &combined.neighbour, &combined.orfDistance, &combined.length};
    for (CategoryTerm* term : terms) clearCounts(*term);
    // Whole counts, one set a thread, added up after; as integers, which
    // sum to the same whatever their order.
    struct TermCounts {
        std::array<std::vector<std::uint32_t>, 4> chosen, other;
    };
    TermCounts empty;
    for (std::size_t t = 0; t < 4; ++t) {
        empty.chosen[t].assign(terms[t]->chosen.size(), 0);
        empty.other[t].assign(terms[t]->other.size(), 0);
    }
    std::vector<TermCounts> counted(static_cast<std::size_t>(workers.count), empty);
    const std::vector<Categories> categories =
        candidateCategories(combined, genes, state, neighbours, workers);
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int worker) {
        TermCounts& mine = counted[static_cast<std::size_t>(worker)];
        auto count = [&](const Categories& c, bool chosen) {
            auto& to = chosen ? mine.chosen : mine.other;
            ++to[0][c.codon];
            ++to[1][c.neighbour];
            ++to[2][c.orfDistance];
            ++to[3][c.length];
        };
        for (std::size_t g = begin; g < end; ++g) {
            const GeneRecord& gene = genes[g];
            if (gene.start < 0) continue;
            const std::size_t first = state.firstCandidate[g], usable = state.firstCandidate[g + 1] - first;
            const GeneCandidates& found = state.cache.found[g];
            bool chosenCounted = false;
            for (std::size_t n = 0; n < usable; ++n) {
                const bool chosen = found.positions[n] == gene.start;
                chosenCounted = chosenCounted || chosen;
                count(categories[first + n], chosen);
            }
            // A start that is none of the candidates (an annotated start at the
            // first iteration) still tells what a start looks like.
            if (usable > 0 && !chosenCounted) {
                const std::string& strand = strandOf(genome, gene);
                count(categoriesOf(combined, strand, gene, found, neighbours[g], gene.start,
                                   motifScore(combined.motif, strand, gene.start),
                                   boxBefore(combined, motifScore(combined.boxMotif, strand, gene.start))),
                      true);
            }
        }
    });
    for (const TermCounts& mine : counted)
        for (std::size_t t = 0; t < 4; ++t)
            for (std::size_t c = 0; c < terms[t]->chosen.size(); ++c) {
                terms[t]->chosen[c] += static_cast<double>(mine.chosen[t][c]);
                terms[t]->other[c] += static_cast<double>(mine.other[t][c]);
            }
    for (CategoryTerm* term : terms) prepareCategoryRatios(*term);
    applyTerms(combined, categories, state, workers);
}

void learnMotif(CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes, bool far,
                const Workers& workers) {
    std::vector<MotifSite> sites, without;
    sites.reserve(genes.size());
    for (const GeneRecord& gene : genes)
        if (gene.start >= motifReach(combined.motif)) sites.push_back({&strandOf(genome, gene), gene.start});
    fitMotif(combined.motif, sites, combined.motif.seeded ? motifSteps : motifSeedSteps, workers);
    if (!far) return;
    // Both far and box motifs learn from the starts without the near motif:
    // there a leaderless gene's promoter is what the upstream bases share.
    std::vector<std::uint8_t> lacksMotif(sites.size());
    forEachPiece(workers, sites.size(), candidateGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t i = begin; i < end; ++i)
            lacksMotif[i] = !motifPresent(combined.motif, motifScore(combined.motif, *sites[i].strand, sites[i].position));
    });
    auto withoutMotif = [&](const MotifModel& other) {
        without.clear();
        for (std::size_t i = 0; i < sites.size(); ++i)
            if (sites[i].position >= motifReach(other) && lacksMotif[i]) without.push_back(sites[i]);
    };
    if (combined.weights.farMotif != 0.0) {
        withoutMotif(combined.farMotif);
        fitMotif(combined.farMotif, without, combined.farMotif.seeded ? scarceMotifSteps : motifSeedSteps, workers);
    }
    if (combined.weights.boxMotif != 0.0) {
        withoutMotif(combined.boxMotif);
        fitMotif(combined.boxMotif, without, combined.boxMotif.seeded ? scarceMotifSteps : motifSeedSteps, workers);
        combined.boxCounts = motifRelativeEntropy(combined.boxMotif) >= boxLeastEntropy;
    }
}

}  // namespace

SearchSettings combinedSearchSettings(const SearchSettings& settings) {
    SearchSettings wide = settings;
    wide.upstream = std::max(settings.upstream, combinedUpstream);
    wide.downstream = std::max(settings.downstream, combinedDownstream);
    return wide;
}

namespace {

// The genes' usable candidates and what scoring reads of them that no
// learning changes, with room for the rest.
CombinedState candidateState(const CombinedModel& combined, const Genome& genome,
                             const std::vector<GeneRecord>& genes, const SearchSettings& windowSettings) {
    CombinedState state;
    state.cache.found = findAllCandidates(genome, genes, windowSettings);
    // A gene's usable candidates depend only on its stop and the sequence.
    state.firstCandidate.assign(genes.size() + 1, 0);
    for (std::size_t g = 0; g < genes.size(); ++g)
        state.firstCandidate[g + 1] =
            state.firstCandidate[g] +
            usableCandidates(state.cache.found[g], genes[g], SearchMode::output, 0, recordOf(genome, genes[g]).length,
                             windowSettings);
    state.coding.assign(state.firstCandidate.back(), 0.0);
    state.motif.assign(state.firstCandidate.back(), 0.0);
    state.promoter.assign(state.firstCandidate.back(), 0.0);
    state.boxBefore.assign(state.firstCandidate.back(), 0);
    state.learned.assign(state.firstCandidate.back(), 0.0);
    const std::size_t spacers = combined.motif.spacer.size();
    state.motifKmers.assign(state.firstCandidate.back() * spacers, 0);
    state.motifReadable.assign(state.firstCandidate.back(), 0);
    state.codonKind.assign(state.firstCandidate.back(), 0);
    state.orfDistanceBin.assign(state.firstCandidate.back(), 0);
    state.lengthBin.assign(state.firstCandidate.back(), 0);
    forEachPiece(windowSettings.workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t g = begin; g < end; ++g) {
            const std::string& strand = strandOf(genome, genes[g]);
            const GeneCandidates& found = state.cache.found[g];
            const std::vector<int>& positions = found.positions;
            for (std::size_t k = state.firstCandidate[g], n = 0; k < state.firstCandidate[g + 1]; ++k, ++n) {
                const int i = positions[n];
                state.motifReadable[k] = motifKmers(combined.motif, strand, i, &state.motifKmers[k * spacers]);
                state.codonKind[k] = static_cast<std::uint8_t>(codonCategory(strand, i, UpstreamSignal::none));
                state.orfDistanceBin[k] =
                    static_cast<std::uint8_t>(orfDistanceCategory((static_cast<long long>(i) - found.orfStart) / 3));
                state.lengthBin[k] =
                    static_cast<std::uint8_t>(geneLengthCategory((static_cast<long long>(genes[g].stop) - i) / 3));
            }
        }
    });
    return state;
}

// Chooses every gene's start as its best-scoring candidate; returns how many
// kept theirs. Each gene's choice reads only the model and the state.
long long chooseCombinedStarts(const GeneScoring& scoring, std::vector<GeneRecord>& genes, WindowMemory& memory) {
    const Workers& workers = scoring.settings.workers;
    std::vector<long long> unchanged(static_cast<std::size_t>(workers.count), 0);
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers.count));
    // Passing candidates over needs odds that rise with the window's score.
    const double oddsBound = windowOddsBound(scoring.window);
    const bool passOver = oddsBound < windowOddsReach && scoring.combined.weights.window >= 0.0;
    const std::uint32_t current = passOver ? rememberModel(memory, scoring.window, scoring.state.coding.size()) : 0;
    std::vector<std::vector<CandidateScore>> scores(static_cast<std::size_t>(workers.count));
    forEachPiece(workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int worker) {
        const std::size_t own = static_cast<std::size_t>(worker);
        long long kept = 0;
        for (std::size_t g = begin; g < end; ++g) {
            GeneRecord& gene = genes[g];
            gene.previousStart = gene.start;
            gene.start = scoring.state.cache.found[g].orfStart;
            CandidateScore chosen;
            const CandidateScore* best = nullptr;
            if (passOver) {
                if (bestCandidate(scoring, gene, g, oddsBound, memory, current, scratch[own], chosen)) best = &chosen;
            } else {
                scoreGene(scoring, gene, g, scratch[own], scores[own]);
                // Strictly greater: among equal scores the most upstream stays.
                for (const CandidateScore& s : scores[own])
                    if (best == nullptr || s.score > best->score) best = &s;
            }
            if (best != nullptr) {
                gene.start = best->position;
                const Posteriors p = combinedPosteriors(*best);
                gene.posteriors = p;
            }
            if (gene.start == gene.previousStart) ++kept;
        }
        unchanged[own] += kept;
    });
    long long total = 0;
    for (const long long kept : unchanged) total += kept;
    return total;
}

// Bases of one record in one piece of the background count.
constexpr long long backgroundGrain = 1 << 20;

// The background of every record that holds genes, in pieces of its bases:
// whole counts, one table a thread, added up after.
void countRecordBackgrounds(CodingModel& coding, const Genome& genome, const std::vector<GeneRecord>& genes,
                            const Workers& workers) {
    // Only the records that hold genes: a record without any changes nothing.
    std::vector<bool> withGenes(genome.records.size(), false);
    for (const GeneRecord& gene : genes) withGenes[static_cast<std::size_t>(gene.record)] = true;
    struct Stretch {
        const std::string* strand;
        long long from, to;
    };
    std::vector<Stretch> stretches;
    for (std::size_t r = 0; r < genome.records.size(); ++r) {
        if (!withGenes[r]) continue;
        const std::string& strand = genome.records[r].forwardStrand;
        const long long length = static_cast<long long>(strand.size());
        for (long long from = 0; from < length; from += backgroundGrain)
            stretches.push_back({&strand, from, std::min(length, from + backgroundGrain)});
    }
    std::vector<std::vector<double>> forward(static_cast<std::size_t>(workers.count),
                                             std::vector<double>(static_cast<std::size_t>(CodingModel::kmers), 0.0));
    forEachPiece(workers, stretches.size(), 1, [&](std::size_t begin, std::size_t end, int worker) {
        for (std::size_t i = begin; i < end; ++i)
            countKmers(*stretches[i].strand, stretches[i].from, stretches[i].to,
                       forward[static_cast<std::size_t>(worker)]);
    });
    for (std::size_t t = 1; t < forward.size(); ++t)
        for (std::size_t k = 0; k < forward[0].size(); ++k) forward[0][k] += forward[t][k];
    addBackgroundCounts(coding, forward[0]);
}

}  // namespace

CombinedState prepareCombined(CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                              const SearchSettings& windowSettings) {
    combined.coding = emptyCodingModel();
    countRecordBackgrounds(combined.coding, genome, genes, windowSettings.workers);
    CombinedState state = candidateState(combined, genome, genes, windowSettings);
    learnCoding(combined, genome, genes, state, windowSettings.workers);
    return state;
}

CombinedState bindCombined(const CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                           const SearchSettings& windowSettings) {
    CombinedState state = candidateState(combined, genome, genes, windowSettings);
    scoreCoding(combined, genome, genes, state, windowSettings.workers);
    scoreMotifs(combined, genome, genes, state, true, windowSettings.workers);
    return state;
}

PassProgress predictCombined(const CombinedModel& combined, const TisModel& window, const Genome& genome,
                             std::vector<GeneRecord>& genes, CombinedState& state,
                             const SearchSettings& windowSettings) {
    // The neighbour term reads the neighbours' current starts, so the
    // choice is made again until the starts settle, the model held fixed.
    const GeneScoring scoring{combined, window, genome, state, windowSettings};
    const Workers& workers = windowSettings.workers;
    PassProgress progress;
    progress.order = window.order;
    runPass(
        progress, genes.size(),
        [&](int) {
            applyTerms(combined,
                       candidateCategories(combined, genes, state, findNeighbours(genome, genes), workers),
                       state, workers);
            return true;
        },
        [&] { return chooseCombinedStarts(scoring, genes, state.windows); });
    return progress;
}

namespace {

// Whether a pass at `order` reads its window counts from the ones kept at the
// cascade's highest order: a window holds the same bases at every order when
// the genome has no non-bases (a non-base past a lower order's window would
// drop it at the highest alone), and the table of a high order is large.
constexpr int highestKeptCountOrder = 6;
bool keepsWindowCounts(const Genome& genome, int order, const SearchSettings& settings) {
    return !genome.hasNonBases && order >= 0 && order <= settings.maxOrder &&
           settings.maxOrder <= highestKeptCountOrder;
}

}  // namespace

PassProgress trainCombinedPass(CombinedModel& combined, TisModel& window, const Genome& genome,
                               std::vector<GeneRecord>& genes, CombinedState& state,
                               const SearchSettings& windowSettings) {
    const PassInputs pass{genome, windowSettings, state.cache};
    PassCounts counts = emptyPassCounts(window.order, windowSettings, genes.size());
    const bool keep = keepsWindowCounts(genome, window.order, windowSettings);
    if (keep && state.keptCounts.genes.size() != genes.size()) {
        const int top = windowSettings.maxOrder;
        state.keptCounts = emptyPassCounts(top, windowSettings, genes.size());
        state.nearEnd.assign(genes.size(), 0);
        for (std::size_t g = 0; g < genes.size(); ++g)
            state.nearEnd[g] = static_cast<long long>(genes[g].stop) + windowSettings.downstream + 2 + top >=
                               recordOf(genome, genes[g]).length;
    }
    // The counts of the pass's order: counted at it, or read from the kept ones.
    WindowCounts seen;
    auto update = [&]() -> const WindowCounts& {
        if (!keep) {
            updatePassCounts(counts, pass, genes);
            return counts.windows;
        }
        updatePassCounts(state.keptCounts, pass, genes, &state.nearEnd, 0);
        updatePassCounts(counts, pass, genes, &state.nearEnd, 1);
        seen = counts.windows;
        addLowerOrderCounts(seen, state.keptCounts.windows);
        return seen;
    };
    const WindowCounts* last = &counts.windows;
    std::vector<Neighbour> neighbours;
    bool holding = false;
    auto estimate = [&](int iteration) {
        last = &update();
        const bool usable = estimateCombinedWindow(window, *last, std::min(windowSettings.maxOrder, highestKeptRowOrder));
        // The far motif is learned once a pass: the starts it learns from
        // move little within one.
        if (!holding) {
            const Workers& workers = windowSettings.workers;
            learnMotif(combined, genome, genes, iteration == 1, workers);
            scoreMotifs(combined, genome, genes, state, iteration == 1, workers);
            neighbours = findNeighbours(genome, genes);
            learnTerms(combined, genome, genes, state, neighbours, workers);
        }
        return usable;
    };
    const GeneScoring scoring{combined, window, genome, state, windowSettings};
    auto repredict = [&] {
        const long long unchanged = chooseCombinedStarts(scoring, genes, state.windows);
        holding = holding || static_cast<double>(unchanged) >= holdingShare * static_cast<double>(genes.size());
        return unchanged;
    };
    PassProgress progress;
    progress.order = window.order;
    runPass(progress, genes.size(), estimate, repredict);
    finishCombinedWindow(window, *last);
    return progress;
}

std::vector<FileGene> scoreCombinedCandidates(const CombinedModel& combined, const TisModel& window,
                                             const Genome& genome, const std::vector<GeneRecord>& genes,
                                             const CombinedState& state, const SearchSettings& windowSettings) {
    // The terms as the last re-prediction read them, so that every gene's
    // chosen start is its candidate with the highest true posterior here.
    const GeneScoring scoring{combined, window, genome, state, windowSettings};
    // Every gene writes its scored candidates where its usable ones begin in
    // one list, and the few places of candidates left unscored are closed
    // up after, in the genes' order: the list is made once, at its size.
    std::vector<FileGene> candidates(state.firstCandidate.back());
    std::vector<std::size_t> scored(genes.size(), 0);
    forEachPiece(windowSettings.workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        Scratch scratch;
        std::vector<CandidateScore> scores;
        for (std::size_t g = begin; g < end; ++g) {
            GeneRecord gene = genes[g];
            gene.start = state.cache.found[g].orfStart;
            scoreGene(scoring, gene, g, scratch, scores);
            FileGene* out = candidates.data() + state.firstCandidate[g];
            for (const CandidateScore& s : scores) {
                GeneRecord chosen = gene;
                chosen.start = s.position;
                const Posteriors p = combinedPosteriors(s);
                chosen.posteriors = p;
                *out++ = toFileCoordinates(chosen, recordOf(genome, gene).length);
            }
            scored[g] = scores.size();
        }
    });
    std::size_t kept = 0;
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const std::size_t from = state.firstCandidate[g];
        if (kept != from) std::copy(candidates.begin() + static_cast<std::ptrdiff_t>(from),
                                    candidates.begin() + static_cast<std::ptrdiff_t>(from + scored[g]),
                                    candidates.begin() + static_cast<std::ptrdiff_t>(kept));
        kept += scored[g];
    }
    candidates.resize(kept);
    return candidates;
}

}  // namespace quillet
