/*
 * Scores candidate starts with the window model, as posteriors or as log-odds, and lists them for
 * whole genomes. A model whose true-start table has no rows counts as untrained, and its priors
 * then stand in for scores. The genome-wide pass cuts the genes into pieces for the threads,
 * scores each gene's usable candidates through the posterior path and joins the pieces in gene
 * order.
 */
#include "model/scoring.h"

#include <algorithm>
#include <cmath>

namespace quillet {

std::size_t windowPosteriors(const TisModel& model, const CandidateBatch& batch, int downstream,
                             ScoredCandidate* results) {
    if (model.trueTis.rows > 0) return classPosteriorsBatch(model, batch, results);
    const Posteriors prior = untrainedPosteriors(model);
    // The window is the upstream bases, the codon's three and the downstream bases: 20 and 10 give
    // 33 bases, begun 20 before the candidate.
    const long long span = static_cast<long long>(batch.upstream) + downstream + 3;
    std::size_t count = 0;
    for (std::size_t n = 0; n < batch.count; ++n)
        if (basesOnly(batch.strand, static_cast<long long>(batch.positions[n]) - batch.upstream, span))
            results[count++] = {batch.positions[n], prior};
    return count;
}

std::size_t windowOdds(const TisModel& model, const CandidateBatch& batch, int downstream, WindowOdds* results,
                       bool summed) {
    if (model.trueTis.rows > 0) return classOddsBatch(model, batch, results, summed);
    std::vector<ScoredCandidate> scored(batch.count);
    // Only an untrained model gets here, so this call takes the prior branch and every result
    // differs in position alone.
    const std::size_t count = windowPosteriors(model, batch, downstream, scored.data());
    for (std::size_t n = 0; n < count; ++n) {
        const Posteriors& p = scored[n].posteriors;
        const auto logOf = [](double v) { return v > 0.0 ? std::log(v) : -HUGE_VAL; };
        const double falseShare = p.pUpstreamFalse + p.pDownstreamFalse;
        // The odds set the true class against both false ones together: 0.5 against 0.25 + 0.25
        // gives 0. The clamp keeps them finite when just one side is zero.
        results[n] = {scored[n].position,
                      std::clamp(logOf(p.pTrue) - logOf(falseShare), -windowOddsReach, windowOddsReach),
                      logOf(p.pUpstreamFalse), logOf(p.pDownstreamFalse), logOf(p.pTrue)};
    }
    return count;
}

std::vector<FileGene> scoreCandidates(const TisModel& model, const Genome& genome, std::vector<GeneRecord> genes,
                                      const SearchSettings& settings, const std::vector<GeneCandidates>& found) {
    // Each piece of genes lists its own candidates; they are joined in the
    // genes' order.
    std::vector<std::vector<FileGene>> pieces(pieceCount(genes.size(), geneGrain));
    forEachPiece(settings.workers, genes.size(), geneGrain, [&](std::size_t begin, std::size_t end, int) {
        std::vector<ScoredCandidate> scored;
        // Pieces begin at multiples of geneGrain, so the one from gene 128 fills list 2; no two
        // threads write to the same list.
        std::vector<FileGene>& candidates = pieces[begin / geneGrain];
        for (std::size_t g = begin; g < end; ++g) {
            GeneRecord& gene = genes[g];
            const int recordLength = recordOf(genome, gene).length;
            const std::string& strand = strandOf(genome, gene);
            gene.start = found[g].orfStart;
            const int* positions = found[g].positions.data();
            const std::size_t usable = usableCandidates(found[g], gene, SearchMode::output, 0, recordLength, settings);
            // Sized for the case that every usable candidate is scored; only the first `count`
            // entries are read afterwards.
            scored.resize(usable);
            const std::size_t count =
                windowPosteriors(model, {strand, positions, usable, settings.upstream, genome.hasNonBases},
                                 settings.downstream, scored.data());
            for (std::size_t n = 0; n < count; ++n) {
                // Each candidate needs its own copy, since its start replaces the gene's before
                // the change to file coordinates.
                GeneRecord scoredGene = gene;
                scoredGene.start = scored[n].position;
                FileGene candidate = toFileCoordinates(scoredGene, recordLength);
                candidate.posteriors = scored[n].posteriors;
                candidates.push_back(candidate);
            }
        }
    });
    return joinPieces(pieces);
}

}  // namespace quillet
