/*
 * Runs one of two start models, windows or combined, behind a single variant, so callers never
 * branch on the method. The run is prepared first, which fixes the method, the search settings and
 * the candidate data; training passes then update the model in place, and scoring and the learned
 * model read it. Each public function visits the variant, and overload resolution on the type it
 * holds picks the matching helper. A further alternative would need its own overload of every
 * helper, or the visits would not compile.
 */
#include "run/start_method.h"

#include "model/combined_window.h"
#include "model/scoring.h"
#include "model/training.h"
#include "report/combined_report.h"
#include "report/start_confidence.h"

namespace quillet {

namespace {

void preparePass(WindowsRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    run.candidates = prepareCandidates(genome, genes, run.search);
}

void preparePass(CombinedRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    run.state = prepareCombined(run.combined, genome, genes, run.search);
}

void trainPassOf(WindowsRun& run, const Genome& genome, std::vector<GeneRecord>& genes, std::ostream& console) {
    trainPass(run.model, genome, genes, run.search, console, run.candidates);
}

void trainPassOf(CombinedRun& run, const Genome& genome, std::vector<GeneRecord>& genes, std::ostream& console) {
    trainCombinedPass(run.combined, run.model, genome, genes, run.state, run.search, console);
}

std::vector<FileGene> scoreOf(const WindowsRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    return scoreCandidates(run.model, genome, genes, run.search, run.candidates.found);
}

std::vector<FileGene> scoreOf(const CombinedRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    return scoreCombinedCandidates(run.combined, run.model, genome, genes, run.state, run.search);
}

// The two empty members stand where the combined model puts its parameter text and motif logos.
LearnedModel learnedOf(const WindowsRun& run) { return {run.model, run.search.upstream, {}, {}}; }

LearnedModel learnedOf(const CombinedRun& run) {
    return {scoredWindowTables(run.model), run.search.upstream, combinedParameterText(run.combined),
            combinedMotifLogos(run.combined)};
}

double temperatureOf(const WindowsRun&) { return windowsConfidenceTemperature; }
double temperatureOf(const CombinedRun&) { return combinedConfidenceTemperature; }

}  // namespace

StartModelRun prepareStartModel(StartMethod method, const SearchSettings& search, const Genome& genome,
                                const std::vector<GeneRecord>& genes) {
    StartModelRun run;
    if (method == StartMethod::combined) {
        CombinedRun combined;
        // The combined run keeps adapted settings, so later steps, including the upstream length
        // in learnedOf, read these and not the caller's.
        combined.search = combinedSearchSettings(search);
        run = std::move(combined);
    } else {
        WindowsRun windows;
        windows.search = search;
        run = std::move(windows);
    }
    // Runs only after the search settings are stored, because preparePass reads them from the run.
    std::visit([&](auto& chosen) { preparePass(chosen, genome, genes); }, run);
    return run;
}

void trainStartModelPass(StartModelRun& run, int order, const Genome& genome, std::vector<GeneRecord>& genes,
                         std::ostream& console) {
    std::visit(
        [&](auto& chosen) {
            // Set before the pass, since trainPassOf receives the order only through the model.
            chosen.model.order = order;
            trainPassOf(chosen, genome, genes, console);
        },
        run);
}

void setTrainedOrder(StartModelRun& run, int order) {
    // Changes the order alone and trains nothing, so a later scoreStartModel call scores with this
    // order.
    std::visit([order](auto& chosen) { chosen.model.order = order; }, run);
}

std::vector<FileGene> scoreStartModel(const StartModelRun& run, const Genome& genome,
                                      const std::vector<GeneRecord>& genes) {
    return std::visit([&](const auto& chosen) { return scoreOf(chosen, genome, genes); }, run);
}

LearnedModel learnedModel(const StartModelRun& run) {
    return std::visit([](const auto& chosen) { return learnedOf(chosen); }, run);
}

double confidenceTemperature(const StartModelRun& run) {
    return std::visit([](const auto& chosen) { return temperatureOf(chosen); }, run);
}

}  // namespace quillet
