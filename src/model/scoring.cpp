#include "model/scoring.h"

std::vector<FileGene> scoreCandidates(const TisModel& model, const Genome& genome, std::vector<GeneRecord> genes,
                                      const SearchSettings& settings, const std::vector<GeneCandidates>* found) {
    std::vector<GeneCandidates> foundHere;
    if (found == nullptr) {
        foundHere = findAllCandidates(genome, genes, settings);
        found = &foundHere;
    }
    std::vector<FileGene> candidates;
    // Without a trained table nothing tells the classes apart: every
    // candidate gets the priors alone.
    const bool trained = model.trueTis.rows > 0;
    const Posteriors prior = untrainedPosteriors(model);
    std::vector<ScoredCandidate> scored;
    // The list of a whole genome runs to megabytes: sized once, not regrown.
    std::size_t most = 0;
    for (std::size_t g = 0; g < genes.size(); ++g)
        most += usableCandidates((*found)[g], genes[g], SearchMode::output, 0, recordOf(genome, genes[g]).length, settings);
    candidates.reserve(most);
    for (std::size_t g = 0; g < genes.size(); ++g) {
        GeneRecord& gene = genes[g];
        const int recordLength = recordOf(genome, gene).length;
        const std::string& strand = strandOf(genome, gene);
        gene.start = (*found)[g].orfStart;
        const int* positions = (*found)[g].positions.data();
        const std::size_t usable = usableCandidates((*found)[g], gene, SearchMode::output, 0, recordLength, settings);
        scored.resize(usable);
        std::size_t count = 0;
        if (trained) {
            count = classPosteriorsBatch(model, {strand, positions, usable, settings.upstream, genome.hasNonBases},
                                         scored.data());
        } else {
            const long long span = static_cast<long long>(settings.upstream) + settings.downstream + 3;
            for (std::size_t n = 0; n < usable; ++n)
                if (basesOnly(strand, static_cast<long long>(positions[n]) - settings.upstream, span))
                    scored[count++] = {positions[n], prior};
        }
        for (std::size_t n = 0; n < count; ++n) {
            GeneRecord scoredGene = gene;
            scoredGene.start = scored[n].position;
            FileGene candidate = toFileCoordinates(scoredGene, recordLength);
            candidate.pTrue = scored[n].posteriors.pTrue;
            candidate.pUpstreamFalse = scored[n].posteriors.pUpstreamFalse;
            candidate.pDownstreamFalse = scored[n].posteriors.pDownstreamFalse;
            candidates.push_back(candidate);
        }
    }
    return candidates;
}
