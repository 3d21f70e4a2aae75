/*
 * Expands each gene into its candidate starts and attaches three class posteriors to each.
 * Positions are found on the gene's own strand and converted to file coordinates just before they
 * are stored. A position that cannot be scored is dropped, so a gene may yield no candidate; the
 * output keeps gene order, with one gene's candidates side by side.
 */
#include "report/scoring.h"

std::vector<GeneRecord> scoreCandidates(const TisModel& model, const Genome& genome, std::vector<GeneRecord> genes,
                                        const SearchSettings& settings) {
    std::vector<GeneRecord> candidates;
    // Without a trained table nothing tells the classes apart: every
    // candidate gets the priors alone.
    const bool trained = model.trueTis.rows > 0;
    const Posteriors prior = untrainedPosteriors(model);
    for (GeneRecord& gene : genes) {
        const std::string& strand = strandOf(genome, gene.forward);
        const std::vector<int> positions =
            enumerateCandidates(strand, gene, SearchMode::output, 0, genome.length, settings);
        for (int i : positions) {
            // A fresh copy of the priors each time, so that no candidate inherits the values of
            // the one before.
            Posteriors posteriors = prior;
            // Untrained, the whole window must still pass basesOnly: upstream 20 and downstream 10
            // make 33 positions from i - 20.
            if (trained) {
                if (!classPosteriors(model, settings.upstream, strand, i, posteriors)) continue;
            } else if (!basesOnly(strand, static_cast<long long>(i) - settings.upstream,
                                  static_cast<long long>(settings.upstream) + settings.downstream + 3)) {
                continue;
            }
            GeneRecord candidate = gene;
            candidate.start = i;
            toFileCoordinates(candidate, genome.length);
            candidate.pTrue = posteriors.pTrue;
            candidate.pUpstreamFalse = posteriors.pUpstreamFalse;
            candidate.pDownstreamFalse = posteriors.pDownstreamFalse;
            candidates.push_back(candidate);
        }
    }
    return candidates;
}
