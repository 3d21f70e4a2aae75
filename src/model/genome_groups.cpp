#include "model/genome_groups.h"

#include <algorithm>
#include <optional>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <unordered_map>

#include "model/candidates.h"

namespace quillet {

namespace {

// Records this long are the seeds of the composition clusters; shorter ones
// are too noisy in their tetranucleotides and are placed by their genes.
constexpr int coreRecordBases = 10000;
constexpr int fewestCores = 10;
constexpr int mostClusters = 20;
constexpr int principalAxes = 10;
constexpr int kMeansStarts = 5;
// Genes this long carry enough codons to tell one genome's coding
// statistics from another's.
constexpr int scoringGeneBases = 300;
// Two clusters are one genome when each explains this share of the other's
// genes at least as well as their own: halves of one genome score 0.1 to
// 0.5, two genomes below 0.035.
constexpr double mergeShare = 0.05;
// Genes per cluster that the merge test scores; the share it measures is
// steady long before.
constexpr std::size_t sampledGenes = 300;

// The coding chain: 5-mers by the codon position of their last base.
constexpr int chainOrder = 4;
constexpr std::size_t chainKmers = std::size_t{1} << (2 * (chainOrder + 1));  // 1024
constexpr std::size_t chainCells = 3 * chainKmers;
constexpr std::size_t chainContexts = 3 * (chainKmers / 4);

struct Chain {
    std::vector<double> counts = std::vector<double>(chainCells, 0.0);
    std::vector<double> contexts = std::vector<double>(chainContexts, 0.0);
    std::vector<double> logP = std::vector<double>(chainCells, 0.0);
    long long genes = 0;  // annotated genes of the cluster, of any length
};

std::size_t contextOf(std::size_t cell) { return (cell / chainKmers) * (chainKmers / 4) + (cell % chainKmers) / 4; }

void prepare(Chain& chain) {
    for (std::size_t cell = 0; cell < chainCells; ++cell)
        chain.logP[cell] = std::log((chain.counts[cell] + 1.0) / (chain.contexts[contextOf(cell)] + 4.0));
}

// A gene's (or a record's) chain cells, each once with its count: held for
// thousands of genes at once, so in 16 bits (a count that large says all a
// larger one would).
struct SparseCounts {
    std::vector<std::uint16_t> cells;
    std::vector<std::uint16_t> counts;
};

std::uint16_t heldCount(double count) { return static_cast<std::uint16_t>(std::min(count, 65535.0)); }

// Adds the 5-mers of the gene's coding bases (start codon to the last
// codon before the stop) to `dense`, noting the cells first touched.
// The grouping reads every gene a few times over, so this loop is kept
// free of divisions and, where no cell list is wanted, of its test.
template <bool noteTouched>
void countGeneBases(const std::string& strand, long long start, long long stop, std::vector<double>& dense,
                    std::vector<std::uint16_t>* touched) {
    std::uint32_t kmer = 0;
    int valid = 0;
    std::size_t frame = 0;  // codon position of the base at p, times chainKmers
    const char* bases = strand.data();
    double* cells = dense.data();
    for (long long p = start; p < stop; ++p) {
        const unsigned digit = static_cast<unsigned>(bases[p] - '0');
        const std::size_t here = frame;
        frame = frame == 2 * chainKmers ? 0 : frame + chainKmers;
        if (digit > 3) {
            valid = 0;
            continue;
        }
        kmer = ((kmer << 2) | digit) & (chainKmers - 1);
        if (++valid < chainOrder + 1) continue;
        const std::size_t cell = here + kmer;
        if (noteTouched && cells[cell] == 0.0) touched->push_back(static_cast<std::uint16_t>(cell));
        cells[cell] += 1.0;
    }
}

void countGene(const std::string& strand, long long start, long long stop, std::vector<double>& dense,
               std::vector<std::uint16_t>* touched) {
    if (touched != nullptr)
        countGeneBases<true>(strand, start, stop, dense, touched);
    else
        countGeneBases<false>(strand, start, stop, dense, nullptr);
}

// What the grouping knows of each gene and record.
struct GroupingInput {
    const Genome& genome;
    const std::vector<GeneRecord>& genes;
    std::vector<std::vector<std::size_t>> recordGenes;    // all genes of each record
    std::vector<std::vector<std::size_t>> scoringGenes;  // of them, the long ones with a start
};

bool isScoring(const GeneRecord& gene) {
    return gene.start >= 0 && static_cast<long long>(gene.stop) - gene.start >= scoringGeneBases;
}

long long geneStart(const GeneRecord& gene) { return gene.start >= 0 ? gene.start : gene.stop; }

// Sparse counts of one gene, through a dense scratch table left all zero.
SparseCounts geneCounts(const GroupingInput& in, std::size_t g, std::vector<double>& scratch) {
    const GeneRecord& gene = in.genes[g];
    SparseCounts sparse;
    countGene(strandOf(in.genome, gene), geneStart(gene), gene.stop, scratch, &sparse.cells);
    for (const std::uint16_t cell : sparse.cells) {
        sparse.counts.push_back(heldCount(scratch[cell]));
        scratch[cell] = 0.0;
    }
    return sparse;
}

double likelihood(const SparseCounts& counts, const Chain& chain) {
    double sum = 0.0;
    for (std::size_t i = 0; i < counts.cells.size(); ++i) sum += counts.counts[i] * chain.logP[counts.cells[i]];
    return sum;
}

// The record's genes as one set of sparse counts: the long ones, or all of
// them when it has no long one.
SparseCounts recordCounts(const GroupingInput& in, std::size_t r, std::vector<double>& scratch) {
    SparseCounts sparse;
    const std::vector<std::size_t>& genes = in.scoringGenes[r].empty() ? in.recordGenes[r] : in.scoringGenes[r];
    for (const std::size_t g : genes) {
        const GeneRecord& gene = in.genes[g];
        countGene(strandOf(in.genome, gene), geneStart(gene), gene.stop, scratch, &sparse.cells);
    }
    for (const std::uint16_t cell : sparse.cells) {
        sparse.counts.push_back(heldCount(scratch[cell]));
        scratch[cell] = 0.0;
    }
    return sparse;
}

void addRecord(const GroupingInput& in, std::size_t r, Chain& chain) {
    for (const std::size_t g : in.scoringGenes[r]) {
        const GeneRecord& gene = in.genes[g];
        countGene(strandOf(in.genome, gene), geneStart(gene), gene.stop, chain.counts, nullptr);
    }
    chain.genes += static_cast<long long>(in.recordGenes[r].size());
}

void finishChain(Chain& chain) {
    std::fill(chain.contexts.begin(), chain.contexts.end(), 0.0);
    for (std::size_t cell = 0; cell < chainCells; ++cell) chain.contexts[contextOf(cell)] += chain.counts[cell];
    prepare(chain);
}

// ---- composition of the long records ----

constexpr std::size_t tetramers = 256;
constexpr std::size_t canonicalTetramers = 136;

std::array<int, tetramers> canonicalIndex() {
    std::array<int, tetramers> index{};
    index.fill(-1);
    int next = 0;
    for (std::size_t k = 0; k < tetramers; ++k) {
        std::size_t reverse = 0;
        for (int i = 0; i < 4; ++i) reverse = (reverse << 2) | (3 - ((k >> (2 * i)) & 3));
        const std::size_t canonical = std::min(k, reverse);
        if (index[canonical] < 0) index[canonical] = next++;
        index[k] = index[canonical];
    }
    return index;
}

// Centred log-ratio of the record's canonical tetranucleotide frequencies.
std::vector<double> composition(const SequenceRecord& record, const std::array<int, tetramers>& index) {
    std::vector<double> counts(canonicalTetramers, 0.5);
    std::uint32_t kmer = 0;
    int valid = 0;
    for (const char base : record.forwardStrand) {
        const unsigned digit = static_cast<unsigned>(base - '0');
        if (digit > 3) {
            valid = 0;
            continue;
        }
        kmer = ((kmer << 2) | digit) & (tetramers - 1);
        if (++valid >= 4) counts[static_cast<std::size_t>(index[kmer])] += 1.0;
    }
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    double meanLog = 0.0;
    for (double& c : counts) {
        c = std::log(c / total);
        meanLog += c;
    }
    meanLog /= static_cast<double>(canonicalTetramers);
    for (double& c : counts) c -= meanLog;
    return counts;
}

// The leading axes of the weighted covariance of `points`, by power
// iteration with deflation from fixed starts: the same axes on every run.
std::vector<std::vector<double>> projected(const std::vector<std::vector<double>>& points,
                                           const std::vector<double>& weights) {
    const std::size_t n = points.size(), d = points[0].size();
    std::vector<double> mean(d, 0.0);
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < d; ++j) mean[j] += weights[i] * points[i][j] / total;
    std::vector<double> covariance(d * d, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t a = 0; a < d; ++a) {
            const double da = points[i][a] - mean[a];
            for (std::size_t b = a; b < d; ++b) covariance[a * d + b] += weights[i] * da * (points[i][b] - mean[b]) / total;
        }
    for (std::size_t a = 0; a < d; ++a)
        for (std::size_t b = 0; b < a; ++b) covariance[a * d + b] = covariance[b * d + a];
    const std::size_t axes = std::min<std::size_t>(principalAxes, d);
    std::vector<std::vector<double>> vectors;
    for (std::size_t axis = 0; axis < axes; ++axis) {
        std::vector<double> v(d);
        for (std::size_t j = 0; j < d; ++j) v[j] = 1.0 + 0.01 * static_cast<double>((j * 7 + axis * 13) % 17);
        double eigenvalue = 0.0;
        for (int step = 0; step < 100; ++step) {
            std::vector<double> next(d, 0.0);
            // Four rows at once, each summed in the order of its columns: one
            // row's sum alone waits on every addition before the next.
            std::size_t a = 0;
            for (; a + 4 <= d; a += 4) {
                const double* row = &covariance[a * d];
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                for (std::size_t b = 0; b < d; ++b) {
                    s0 += row[b] * v[b];
                    s1 += row[d + b] * v[b];
                    s2 += row[2 * d + b] * v[b];
                    s3 += row[3 * d + b] * v[b];
                }
                next[a] = s0, next[a + 1] = s1, next[a + 2] = s2, next[a + 3] = s3;
            }
            for (; a < d; ++a)
                for (std::size_t b = 0; b < d; ++b) next[a] += covariance[a * d + b] * v[b];
            double norm = 0.0;
            for (const double x : next) norm += x * x;
            norm = std::sqrt(norm);
            if (norm == 0.0) break;
            for (std::size_t a = 0; a < d; ++a) v[a] = next[a] / norm;
            eigenvalue = norm;
        }
        vectors.push_back(v);
        for (std::size_t a = 0; a < d; ++a)
            for (std::size_t b = 0; b < d; ++b) covariance[a * d + b] -= eigenvalue * v[a] * v[b];
    }
    std::vector<std::vector<double>> out(n, std::vector<double>(axes, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t axis = 0; axis < axes; ++axis)
            for (std::size_t j = 0; j < d; ++j) out[i][axis] += (points[i][j] - mean[j]) * vectors[axis][j];
    return out;
}

double squaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
    return sum;
}

// A uniform real in [0, 1) from the generator's own bits: the standard
// distributions differ between libraries, these bits do not.
double uniform(std::mt19937_64& random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

// Weighted k-means with k-means++ starts; the best of several starts by
// weighted squared error. Each start draws its k numbers in turn from one
// generator, drawn beforehand, so the starts run side by side.
std::vector<int> kMeans(const std::vector<std::vector<double>>& points, const std::vector<double>& weights, int k,
                        const Workers& workers) {
    const std::size_t n = points.size();
    std::mt19937_64 random(20261221);
    std::vector<double> draws(static_cast<std::size_t>(kMeansStarts * k));
    for (double& draw : draws) draw = uniform(random);
    std::vector<std::vector<int>> labels(kMeansStarts);
    std::vector<double> errors(kMeansStarts, HUGE_VAL);
    forEachPiece(workers, kMeansStarts, 1, [&](std::size_t first, std::size_t last, int) {
        for (std::size_t attempt = first; attempt < last; ++attempt) {
            std::vector<std::vector<double>> centres;
            // The first centre by weight, each further one by weight times its
            // squared distance to the nearest centre so far.
            std::vector<double> nearest(n, HUGE_VAL);
            for (int c = 0; c < k; ++c) {
                std::vector<double> mass(n);
                for (std::size_t i = 0; i < n; ++i) mass[i] = weights[i] * (c == 0 ? 1.0 : nearest[i]);
                const double total = std::accumulate(mass.begin(), mass.end(), 0.0);
                double pick = draws[attempt * static_cast<std::size_t>(k) + static_cast<std::size_t>(c)] * total;
                std::size_t chosen = n - 1;
                for (std::size_t i = 0; i < n; ++i) {
                    if (pick < mass[i]) {
                        chosen = i;
                        break;
                    }
                    pick -= mass[i];
                }
                centres.push_back(points[chosen]);
                for (std::size_t i = 0; i < n; ++i)
                    nearest[i] = std::min(nearest[i], squaredDistance(points[i], centres.back()));
            }
            std::vector<int> label(n, -1);
            for (int iteration = 0; iteration < 100; ++iteration) {
                bool changed = false;
                for (std::size_t i = 0; i < n; ++i) {
                    int closest = 0;
                    double closestDistance = HUGE_VAL;
                    for (int c = 0; c < k; ++c) {
                        const double distance = squaredDistance(points[i], centres[static_cast<std::size_t>(c)]);
                        if (distance < closestDistance) closestDistance = distance, closest = c;
                    }
                    if (label[i] != closest) label[i] = closest, changed = true;
                }
                if (!changed) break;
                for (int c = 0; c < k; ++c) {
                    std::vector<double> sum(points[0].size(), 0.0);
                    double weight = 0.0;
                    for (std::size_t i = 0; i < n; ++i)
                        if (label[i] == c) {
                            for (std::size_t j = 0; j < sum.size(); ++j) sum[j] += weights[i] * points[i][j];
                            weight += weights[i];
                        }
                    if (weight > 0.0)
                        for (std::size_t j = 0; j < sum.size(); ++j)
                            centres[static_cast<std::size_t>(c)][j] = sum[j] / weight;
                }
            }
            double error = 0.0;
            for (std::size_t i = 0; i < n; ++i)
                error += weights[i] * squaredDistance(points[i], centres[static_cast<std::size_t>(label[i])]);
            errors[attempt] = error;
            labels[attempt] = std::move(label);
        }
    });
    std::vector<int> best;
    double bestError = HUGE_VAL;
    for (int attempt = 0; attempt < kMeansStarts; ++attempt)
        if (errors[static_cast<std::size_t>(attempt)] < bestError)
            bestError = errors[static_cast<std::size_t>(attempt)], best = labels[static_cast<std::size_t>(attempt)];
    return best;
}

// ---- the merge test ----

struct Cluster {
    std::vector<std::size_t> records;
    Chain chain;
    bool alive = true;
};

struct SampledGene {
    std::size_t gene = 0;
    std::size_t record = 0;
    SparseCounts counts;
};

// Scratch tables, one a thread, each left all zero between uses.
using Scratches = std::vector<std::vector<double>>;

// Genes of the merge test scored in one piece of the work.
constexpr std::size_t sampleGrain = 16;

// A cluster's genes for the merge test: evenly spread over its records'
// long genes, at most `sampledGenes`.
std::vector<SampledGene> sampleGenes(const GroupingInput& in, const Cluster& cluster, Scratches& scratches,
                                     const Workers& workers) {
    std::vector<std::pair<std::size_t, std::size_t>> all;  // gene, record
    for (const std::size_t r : cluster.records)
        for (const std::size_t g : in.scoringGenes[r]) all.push_back({g, r});
    const std::size_t take = std::min(all.size(), sampledGenes);
    std::vector<SampledGene> sample(take);
    forEachPiece(workers, take, sampleGrain, [&](std::size_t begin, std::size_t end, int worker) {
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [g, r] = all[i * all.size() / take];
            sample[i] = {g, r, geneCounts(in, g, scratches[static_cast<std::size_t>(worker)])};
        }
    });
    return sample;
}

struct MergeTest {
    std::vector<std::vector<SampledGene>> samples;    // per cluster
    std::vector<std::vector<double>> own;             // per cluster, per sampled gene
    std::vector<std::vector<std::vector<double>>> under;  // [a][b][i]: gene i of a under b's chain
    // Every cluster's log-probabilities cell by cell, the clusters of a cell
    // side by side, so that a gene is scored under all of them in one pass.
    std::size_t clusters = 0;
    std::vector<float> table;
    // The counts of the records that hold sampled genes, read once; one
    // place a record, so that clusters scored side by side fill their own.
    std::vector<std::optional<SparseCounts>> recordCounts;
};

void setColumn(MergeTest& test, std::size_t a, const Chain& chain) {
    for (std::size_t cell = 0; cell < chainCells; ++cell)
        test.table[cell * test.clusters + a] = static_cast<float>(chain.logP[cell]);
}

// The gene's likelihood under every cluster's chain, dead ones included.
void likelihoods(const MergeTest& test, const SparseCounts& counts, std::vector<double>& out) {
    const std::size_t k = test.clusters;
    std::vector<float> sums(k, 0.0f);
    for (std::size_t i = 0; i < counts.cells.size(); ++i) {
        const auto n = static_cast<float>(counts.counts[i]);
        const float* row = test.table.data() + static_cast<std::size_t>(counts.cells[i]) * k;
        for (std::size_t b = 0; b < k; ++b) sums[b] += n * row[b];
    }
    out.assign(sums.begin(), sums.end());
}

// The likelihoods of sampled genes [from, to), all of one record, each
// under its cluster's chain without that record.
void recordLikelihoods(const GroupingInput& in, const Cluster& cluster, const std::vector<SampledGene>& sample,
                       MergeTest& test, std::size_t from, std::size_t to, std::vector<double>& scratch,
                       std::vector<double>& contexts, std::vector<double>& own) {
    const std::size_t r = sample[from].record;
    std::optional<SparseCounts>& cached = test.recordCounts[r];
    if (!cached) {
        SparseCounts counts;
        for (const std::size_t g : in.scoringGenes[r]) {
            const GeneRecord& gene = in.genes[g];
            countGene(strandOf(in.genome, gene), geneStart(gene), gene.stop, scratch, &counts.cells);
        }
        for (const std::uint16_t cell : counts.cells) {
            counts.counts.push_back(heldCount(scratch[cell]));
            scratch[cell] = 0.0;
        }
        cached = std::move(counts);
    }
    const SparseCounts& record = *cached;
    for (std::size_t j = 0; j < record.cells.size(); ++j) {
        scratch[record.cells[j]] = record.counts[j];
        contexts[contextOf(record.cells[j])] += record.counts[j];
    }
    for (std::size_t i = from; i < to; ++i) {
        // In single precision, as the other likelihoods it is held
        // against: the test compares, and this is its costliest loop.
        float sum = 0.0f;
        const SparseCounts& counts = sample[i].counts;
        for (std::size_t j = 0; j < counts.cells.size(); ++j) {
            const std::size_t cell = counts.cells[j];
            const auto kept = static_cast<float>(cluster.chain.counts[cell] - scratch[cell]);
            const auto context =
                static_cast<float>(cluster.chain.contexts[contextOf(cell)] - contexts[contextOf(cell)]);
            sum += static_cast<float>(counts.counts[j]) * std::log((kept + 1.0f) / (context + 4.0f));
        }
        own[i] = sum;
    }
    for (const std::uint16_t cell : record.cells) {
        contexts[contextOf(cell)] = 0.0;
        scratch[cell] = 0.0;
    }
}

// Each sampled gene's likelihood under its own cluster's chain without the
// gene's record, so that a cluster does not win by having seen the gene.
std::vector<double> ownLikelihoods(const GroupingInput& in, const Cluster& cluster,
                                   const std::vector<SampledGene>& sample, MergeTest& test, Scratches& scratches,
                                   const Workers& workers) {
    std::vector<double> own(sample.size(), 0.0);
    // The sampled genes come record by record; each record's run of them is
    // one piece of the work, the only one that reads or fills its counts.
    std::vector<std::size_t> runs;
    for (std::size_t i = 0; i < sample.size(); ++i)
        if (i == 0 || sample[i].record != sample[i - 1].record) runs.push_back(i);
    runs.push_back(sample.size());
    forEachPiece(workers, runs.size() - 1, 1, [&](std::size_t first, std::size_t last, int worker) {
        std::vector<double>& scratch = scratches[static_cast<std::size_t>(worker)];
        std::vector<double> contexts(chainContexts, 0.0);
        for (std::size_t run = first; run < last; ++run)
            recordLikelihoods(in, cluster, sample, test, runs[run], runs[run + 1], scratch, contexts, own);
    });
    return own;
}

// Samples cluster a's genes and scores them under every live cluster, and
// every other cluster's sampled genes under a's chain as it now stands.
void scoreCluster(const GroupingInput& in, const std::vector<Cluster>& clusters, MergeTest& test, std::size_t a,
                  Scratches& scratches, bool othersToo, const Workers& workers) {
    test.samples[a] = sampleGenes(in, clusters[a], scratches, workers);
    test.own[a] = ownLikelihoods(in, clusters[a], test.samples[a], test, scratches, workers);
    const std::vector<SampledGene>& sample = test.samples[a];
    test.under[a].assign(clusters.size(), {});
    for (std::size_t b = 0; b < clusters.size(); ++b)
        if (clusters[b].alive && b != a) test.under[a][b].assign(sample.size(), 0.0);
    forEachPiece(workers, sample.size(), sampleGrain, [&](std::size_t begin, std::size_t end, int) {
        std::vector<double> all;
        for (std::size_t i = begin; i < end; ++i) {
            likelihoods(test, sample[i].counts, all);
            for (std::size_t b = 0; b < clusters.size(); ++b)
                if (clusters[b].alive && b != a) test.under[a][b][i] = all[b];
        }
    });
    if (!othersToo) return;
    forEachPiece(workers, clusters.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t b = begin; b < end; ++b) {
            if (!clusters[b].alive || b == a) continue;
            std::vector<double>& under = test.under[b][a];
            under.clear();
            for (const SampledGene& gene : test.samples[b]) under.push_back(likelihood(gene.counts, clusters[a].chain));
        }
    });
}

// The share of a's genes that b's chain explains at least as well as a's own.
double forward(const MergeTest& test, std::size_t a, std::size_t b) {
    const std::vector<double>& own = test.own[a];
    if (own.empty()) return 0.0;
    std::size_t better = 0;
    for (std::size_t i = 0; i < own.size(); ++i) better += test.under[a][b][i] >= own[i];
    return static_cast<double>(better) / static_cast<double>(own.size());
}

void mergeInto(const GroupingInput& in, std::vector<Cluster>& clusters, MergeTest& test, std::size_t a, std::size_t b,
               Scratches& scratches, const Workers& workers) {
    Cluster& into = clusters[a];
    into.records.insert(into.records.end(), clusters[b].records.begin(), clusters[b].records.end());
    std::sort(into.records.begin(), into.records.end());
    for (std::size_t cell = 0; cell < chainCells; ++cell) into.chain.counts[cell] += clusters[b].chain.counts[cell];
    into.chain.genes += clusters[b].chain.genes;
    finishChain(into.chain);
    setColumn(test, a, into.chain);
    clusters[b].alive = false;
    test.samples[b].clear();
    test.own[b].clear();
    scoreCluster(in, clusters, test, a, scratches, true, workers);
}

}  // namespace

GenomeGroups findGenomeGroups(const Genome& genome, const std::vector<GeneRecord>& genes, const Workers& workers) {
    GenomeGroups groups;
    const std::size_t records = genome.records.size();
    groups.recordGroup.assign(records, 0);
    GroupingInput in{genome, genes, std::vector<std::vector<std::size_t>>(records),
                     std::vector<std::vector<std::size_t>>(records)};
    for (std::size_t g = 0; g < genes.size(); ++g) {
        const std::size_t r = static_cast<std::size_t>(genes[g].record);
        in.recordGenes[r].push_back(g);
        if (isScoring(genes[g])) in.scoringGenes[r].push_back(g);
    }
    if (genes.size() < static_cast<std::size_t>(leastGenesToGroup)) {
        groups.oneGroupReason = "fewer than " + std::to_string(leastGenesToGroup) + " genes";
        return groups;
    }
    // The composition seeds: the long records with genes, or the longest.
    std::vector<std::size_t> withGenes;
    for (std::size_t r = 0; r < records; ++r)
        if (!in.scoringGenes[r].empty()) withGenes.push_back(r);
    std::vector<std::size_t> cores;
    for (const std::size_t r : withGenes)
        if (genome.records[r].length >= coreRecordBases) cores.push_back(r);
    if (cores.size() < static_cast<std::size_t>(fewestCores)) {
        std::vector<std::size_t> byLength = withGenes;
        std::stable_sort(byLength.begin(), byLength.end(), [&](std::size_t a, std::size_t b) {
            return genome.records[a].length > genome.records[b].length;
        });
        byLength.resize(std::min<std::size_t>(byLength.size(), fewestCores));
        std::sort(byLength.begin(), byLength.end());
        cores = byLength;
    }
    const int k = std::min(mostClusters, static_cast<int>(cores.size()) / 3);
    if (k < 2) {
        groups.oneGroupReason = "too few records to tell genomes apart";
        return groups;
    }
    const std::array<int, tetramers> index = canonicalIndex();
    std::vector<std::vector<double>> points;
    std::vector<double> weights;
    points.resize(cores.size());
    forEachPiece(workers, cores.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t i = begin; i < end; ++i) points[i] = composition(genome.records[cores[i]], index);
    });
    for (const std::size_t r : cores) weights.push_back(static_cast<double>(genome.records[r].length));
    const std::vector<int> labels = kMeans(projected(points, weights), weights, k, workers);

    std::vector<Cluster> clusters(static_cast<std::size_t>(k));
    std::vector<int> recordCluster(records, -1);
    for (std::size_t i = 0; i < cores.size(); ++i) {
        clusters[static_cast<std::size_t>(labels[i])].records.push_back(cores[i]);
        recordCluster[cores[i]] = labels[i];
    }
    clusters.erase(std::remove_if(clusters.begin(), clusters.end(), [](const Cluster& c) { return c.records.empty(); }),
                   clusters.end());
    for (std::size_t c = 0; c < clusters.size(); ++c)
        for (const std::size_t r : clusters[c].records) recordCluster[r] = static_cast<int>(c);
    // Each cluster's chain on a thread of its own, its records in their order.
    forEachPiece(workers, clusters.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t c = begin; c < end; ++c) {
            for (const std::size_t r : clusters[c].records) addRecord(in, r, clusters[c].chain);
            finishChain(clusters[c].chain);
        }
    });
    // Every other record with genes to the cluster whose chain explains its
    // genes best; the chains then learn from them too.
    std::vector<std::size_t> placed;
    for (std::size_t r = 0; r < records; ++r)
        if (recordCluster[r] < 0 && !in.recordGenes[r].empty()) placed.push_back(r);
    Scratches scratches(static_cast<std::size_t>(workers.count), std::vector<double>(chainCells, 0.0));
    forEachPiece(workers, placed.size(), 8, [&](std::size_t begin, std::size_t end, int worker) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t r = placed[i];
            const SparseCounts counts = recordCounts(in, r, scratches[static_cast<std::size_t>(worker)]);
            std::size_t best = 0;
            double bestLikelihood = -HUGE_VAL;
            for (std::size_t c = 0; c < clusters.size(); ++c) {
                const double l = likelihood(counts, clusters[c].chain);
                if (l > bestLikelihood) bestLikelihood = l, best = c;
            }
            recordCluster[r] = static_cast<int>(best);
        }
    });
    std::vector<std::size_t> seeds;
    for (const Cluster& cluster : clusters) seeds.push_back(cluster.records.size());
    for (const std::size_t r : placed) clusters[static_cast<std::size_t>(recordCluster[r])].records.push_back(r);
    forEachPiece(workers, clusters.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t c = begin; c < end; ++c) {
            Cluster& cluster = clusters[c];
            // The placed records, in the order they were placed, after the seeds.
            for (std::size_t i = seeds[c]; i < cluster.records.size(); ++i)
                addRecord(in, cluster.records[i], cluster.chain);
            std::sort(cluster.records.begin(), cluster.records.end());
            finishChain(cluster.chain);
        }
    });

    // Merge the pair that explains each other's genes best while both ways
    // reach the share; then clusters too small for a model of their own go
    // where their genes are best explained.
    MergeTest test;
    test.samples.resize(clusters.size());
    test.own.resize(clusters.size());
    test.under.assign(clusters.size(), std::vector<std::vector<double>>(clusters.size()));
    test.clusters = clusters.size();
    test.table.assign(chainCells * clusters.size(), 0.0f);
    test.recordCounts.resize(records);
    for (std::size_t a = 0; a < clusters.size(); ++a) setColumn(test, a, clusters[a].chain);
    // Each cluster reads only its own records' counts.
    forEachPiece(workers, clusters.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t a = begin; a < end; ++a)
            scoreCluster(in, clusters, test, a, scratches, false, workers);
    });
    for (;;) {
        double bestShare = -1.0;
        std::size_t bestA = 0, bestB = 0;
        for (std::size_t a = 0; a < clusters.size(); ++a)
            for (std::size_t b = a + 1; b < clusters.size(); ++b) {
                if (!clusters[a].alive || !clusters[b].alive) continue;
                const double share = std::sqrt(forward(test, a, b) * forward(test, b, a));
                if (share > bestShare) bestShare = share, bestA = a, bestB = b;
            }
        if (bestShare < mergeShare) break;
        mergeInto(in, clusters, test, bestA, bestB, scratches, workers);
    }
    // Whether any cluster is large enough for a model before the small ones
    // are merged: when none is, the records are too thin to tell apart.
    long long largest = 0;
    for (const Cluster& c : clusters)
        if (c.alive) largest = std::max(largest, c.chain.genes);
    for (;;) {
        std::size_t smallest = clusters.size();
        for (std::size_t c = 0; c < clusters.size(); ++c)
            if (clusters[c].alive && clusters[c].chain.genes < leastGroupGenes &&
                (smallest == clusters.size() || clusters[c].chain.genes < clusters[smallest].chain.genes))
                smallest = c;
        std::size_t alive = 0;
        for (const Cluster& c : clusters) alive += c.alive;
        if (smallest == clusters.size() || alive < 2) break;
        std::size_t into = clusters.size();
        double intoShare = -1.0;
        for (std::size_t c = 0; c < clusters.size(); ++c)
            if (clusters[c].alive && c != smallest && forward(test, smallest, c) > intoShare)
                intoShare = forward(test, smallest, c), into = c;
        mergeInto(in, clusters, test, into, smallest, scratches, workers);
    }

    // Groups numbered by their genes, most first; a record without genes
    // joins the first.
    std::vector<std::size_t> order;
    for (std::size_t c = 0; c < clusters.size(); ++c)
        if (clusters[c].alive) order.push_back(c);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return clusters[a].chain.genes > clusters[b].chain.genes;
    });
    groups.count = static_cast<int>(order.size());
    if (groups.count == 1 && largest < leastGroupGenes)
        groups.oneGroupReason = "no genome of the records has " + std::to_string(leastGroupGenes) + " genes of its own";
    for (std::size_t place = 0; place < order.size(); ++place)
        for (const std::size_t r : clusters[order[place]].records) groups.recordGroup[r] = static_cast<int>(place);
    return groups;
}

}  // namespace quillet
