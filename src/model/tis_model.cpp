#include "model/tis_model.h"

#include <algorithm>
#include <cmath>

int kmerIndex(const std::string& strand, int p, int order) {
    int index = 0;
    for (int t = 0; t <= order; ++t) index = index * 4 + static_cast<int>(baseDigit(strand[static_cast<std::size_t>(p + t)]));
    return index;
}

int contextIndex(const std::string& strand, int p, int order) {
    int index = 0;
    for (int t = 0; t < order; ++t) index = index * 4 + static_cast<int>(baseDigit(strand[static_cast<std::size_t>(p + t)]));
    return index * 4;
}

bool basesOnly(const std::string& strand, long long w, long long length) {
    if (w < 0 || w + length > static_cast<long long>(strand.size())) return false;
    const char* first = strand.data() + w;
    return std::all_of(first, first + length, [](char c) { return baseDigit(c) < 4; });
}

void addWindow(ProbabilityMatrix& table, const std::string& strand, int w, int order) {
    for (int j = 0; j < table.cols; ++j) entry(table, kmerIndex(strand, w + j, order), j) += 1.0;
}

namespace {

std::vector<double> logNormaliser(const ProbabilityMatrix& table) {
    const int contexts = table.rows / 4;
    std::vector<double> normaliser(static_cast<std::size_t>(contexts) * static_cast<std::size_t>(table.cols));
    for (int c = 0; c < contexts; ++c)
        for (int j = 0; j < table.cols; ++j) {
            double sum = 0.0;
            for (int b = 0; b < 4; ++b) sum += std::exp(entry(table, 4 * c + b, j));
            normaliser[static_cast<std::size_t>(c) * static_cast<std::size_t>(table.cols) + static_cast<std::size_t>(j)] =
                std::log(sum);
        }
    return normaliser;
}

}  // namespace

void prepareScoring(TisModel& model) {
    model.upstreamFalseNormaliser = logNormaliser(model.upstreamFalse);
    model.trueTisNormaliser = logNormaliser(model.trueTis);
    model.downstreamFalseNormaliser = logNormaliser(model.downstreamFalse);
}

bool classPosteriors(const TisModel& model, int upstream, const std::string& strand, int i, Posteriors& result) {
    const int cols = model.trueTis.cols;
    const int k = model.order;
    const long long w = static_cast<long long>(i) - upstream;
    if (!basesOnly(strand, w, static_cast<long long>(cols) + k)) return false;

    // A class of weight 0 has posterior exactly 0; the others are
    // exponentiated relative to the best score so long windows never underflow.
    const double priors[3] = {model.priorTrue, model.priorUpstreamFalse, model.priorDownstreamFalse};
    const double* tables[3] = {model.trueTis.data.data(), model.upstreamFalse.data.data(),
                               model.downstreamFalse.data.data()};
    const double* normalisers[3] = {model.trueTisNormaliser.data(), model.upstreamFalseNormaliser.data(),
                                    model.downstreamFalseNormaliser.data()};
    const std::size_t width = static_cast<std::size_t>(cols);

    // The window's rows as a rolling base-4 number; the first k bases enter
    // once, through column 0's marginal, and every column scores one base.
    const int mask = (1 << (2 * k)) - 1;
    int kmer = kmerIndex(strand, static_cast<int>(w), k);
    double scores[3];
    for (int c = 0; c < 3; ++c)
        scores[c] = priors[c] > 0.0 ? std::log(priors[c]) + normalisers[c][static_cast<std::size_t>(kmer / 4) * width] : 0.0;
    for (std::size_t j = 0; j < width; ++j) {
        if (j > 0) kmer = (kmer & mask) * 4 + static_cast<int>(baseDigit(strand[static_cast<std::size_t>(w + k) + j]));
        const std::size_t row = static_cast<std::size_t>(kmer);
        for (int c = 0; c < 3; ++c) scores[c] = scores[c] + tables[c][row * width + j] - normalisers[c][(row / 4) * width + j];
    }
    double best = -HUGE_VAL;
    for (int c = 0; c < 3; ++c)
        if (priors[c] > 0.0) best = std::max(best, scores[c]);
    double weights[3];
    for (int c = 0; c < 3; ++c) weights[c] = priors[c] > 0.0 ? std::exp(scores[c] - best) : 0.0;
    const double z = weights[0] + weights[1] + weights[2];
    result.pTrue = weights[0] / z;
    result.pUpstreamFalse = weights[1] / z;
    result.pDownstreamFalse = weights[2] / z;
    return true;
}

Posteriors untrainedPosteriors(const TisModel& model) {
    const double sum = model.priorDownstreamFalse + model.priorUpstreamFalse + 1.0;
    return {1.0 / sum, model.priorUpstreamFalse / sum, model.priorDownstreamFalse / sum};
}
