/*
 * Turns the posteriors of single candidates into one confidence per gene, comparing the candidates
 * that share its record, strand and stop end. Candidates are grouped into runs and the runs sorted
 * before the parallel part starts; from then on the runs are only read, and each piece writes the
 * result slots of its own genes. The other functions write a confidence out as words or count
 * those that reach a threshold.
 */
#include "report/start_confidence.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/number_format.h"
#include "report/start_changes.h"

namespace quillet {

namespace {

// Log-odds of a posterior, kept finite: a posterior of 1 or 0 in double is
// the far end of what the models resolve (the combined model's sigmoid
// reaches 1 in double at about 37), and 40 stands beyond every real gap.
constexpr double logOddsReach = 40.0;

double logOdds(double p) {
    // The negated comparison sends NaN here as well as 0, so neither reaches the logarithms.
    if (!(p > 0.0)) return -logOddsReach;
    if (p >= 1.0) return logOddsReach;
    return std::clamp(std::log(p) - std::log1p(-p), -logOddsReach, logOddsReach);
}

// The end opposite startEnd. It stays put when a gene's start moves, so it can identify the gene
// whichever start was chosen.
int stopEnd(const FileGene& gene) { return gene.forward ? gene.right : gene.left; }

using GeneKey = std::tuple<int, bool, int>;  // record, strand, stop end

GeneKey keyOf(const FileGene& gene) { return {gene.record, gene.forward, stopEnd(gene)}; }

struct Candidate {
    int start = 0;
    double logOdds = 0.0;
};

}  // namespace

// Genes whose confidences one piece finds.
constexpr std::size_t confidenceGrain = 512;

std::vector<StartConfidence> startConfidences(const std::vector<FileGene>& genes,
                                              const std::vector<FileGene>& candidates, double temperature,
                                              const Workers& workers) {
    // The scoring lists a gene's candidates together: runs of one key, found
    // by binary search once sorted. A gene given twice has two runs.
    struct Run {
        GeneKey key;
        // Half-open range of indices into `candidates`.
        std::size_t begin, end;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const GeneKey key = keyOf(candidates[i]);
        // Only the last run is compared, so a key that returns after another one opens a second
        // run.
        if (runs.empty() || runs.back().key != key) runs.push_back({key, i, i});
        runs.back().end = i + 1;
    }
    // lower_bound needs this order. Stability keeps runs of one key in input order, so the first
    // listing of a repeated start is the one used.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.key < b.key; });
    std::vector<StartConfidence> result(genes.size());
    forEachPiece(workers, genes.size(), confidenceGrain, [&](std::size_t begin, std::size_t end, int) {
        std::vector<Candidate> list;
        for (std::size_t g = begin; g < end; ++g) {
            const GeneKey key = keyOf(genes[g]);
            auto run = std::lower_bound(runs.begin(), runs.end(), key,
                                        [](const Run& r, const GeneKey& k) { return r.key < k; });
            list.clear();
            // Starts at the first run of the key and goes on through its duplicates.
            for (; run != runs.end() && run->key == key; ++run)
                for (std::size_t i = run->begin; i < run->end; ++i) {
                    const int start = startEnd(candidates[i]);
                    // A start let in twice would be counted twice in the sum and lower every other
                    // share.
                    if (std::none_of(list.begin(), list.end(),
                                     [start](const Candidate& c) { return c.start == start; }))
                        list.push_back({start, logOdds(candidates[i].posteriors.pTrue)});
                }
            const int chosen = startEnd(genes[g]);
            const auto self =
                std::find_if(list.begin(), list.end(), [chosen](const Candidate& c) { return c.start == chosen; });
            // The slot keeps its default, known = false. Past this point the list holds at least
            // the chosen start.
            if (self == list.end()) continue;
            // Measuring from the best log-odds makes the largest term exp(0) = 1, so the sum is at
            // least 1 and the division is sound.
            double top = -logOddsReach;
            for (const Candidate& c : list) top = std::max(top, c.logOdds);
            double sum = 0.0;
            for (const Candidate& c : list) sum += std::exp((c.logOdds - top) / temperature);
            StartConfidence& out = result[g];
            out.known = true;
            // Log-odds 4 (chosen) and 2 at temperature 2 give terms 1 and 0.368, so the confidence
            // is 1 / 1.368 = 0.731 and the other start's share 0.269.
            out.confidence = std::exp((self->logOdds - top) / temperature) / sum;
            for (const Candidate& c : list) {
                if (c.start == chosen) continue;
                const double share = std::exp((c.logOdds - top) / temperature) / sum;
                // The first other candidate is taken whatever its share; after it only a strictly
                // larger one replaces it, so a tie keeps the earlier listed.
                if (!out.hasAlternative || share > out.alternativeConfidence) {
                    out.hasAlternative = true;
                    out.alternativeStart = c.start;
                    out.alternativeConfidence = share;
                }
            }
        }
    });
    return result;
}

void appendConfidenceWords(std::string& out, const StartConfidence& confidence, char separator) {
    if (!confidence.known) return;
    out += separator;
    out += "start_confidence=";
    appendReal(out, confidence.confidence);
    if (!confidence.hasAlternative) return;
    out += separator;
    out += "alternative_start=" + std::to_string(confidence.alternativeStart);
    out += separator;
    out += "alternative_confidence=";
    appendReal(out, confidence.alternativeConfidence);
}

void appendStartWords(std::string& out, const StartConfidence& confidence, int suggestedStart, char separator) {
    // 0 stands for no suggestion. Otherwise the confidence belongs to the suggested start, so it
    // goes out under that name and the runner-up is left out.
    if (suggestedStart == 0) {
        appendConfidenceWords(out, confidence, separator);
        return;
    }
    out += separator;
    out += "suggested_start=" + std::to_string(suggestedStart);
    if (!confidence.known) return;
    out += separator;
    out += "suggested_confidence=";
    appendReal(out, confidence.confidence);
}

long long confidentStarts(const std::vector<StartConfidence>& confidences, double threshold) {
    // The test of `known` matters at a threshold of 0, which the default confidence of an unknown
    // gene would also meet.
    return std::count_if(confidences.begin(), confidences.end(),
                         [threshold](const StartConfidence& c) { return c.known && c.confidence >= threshold; });
}

}  // namespace quillet
