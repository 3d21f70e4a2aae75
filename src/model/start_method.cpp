/*
 * Routes every step of a start-model run to one of two models, the window tables alone or the
 * combined model. The public functions visit the variant, and overload resolution on the
 * alternative it holds picks the matching helper in the unnamed namespace. Preparing or binding
 * fills the candidates or state that training, choosing and scoring then read, so one of the two
 * has to come first, with the same genome and genes. Training and choosing take the genes by
 * mutable reference and update them in place.
 */
#include "model/start_method.h"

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

PassProgress trainPassOf(WindowsRun& run, const Genome& genome, std::vector<GeneRecord>& genes) {
    return trainPass(run.model, genome, genes, run.search, run.candidates);
}

PassProgress trainPassOf(CombinedRun& run, const Genome& genome, std::vector<GeneRecord>& genes) {
    return trainCombinedPass(run.combined, run.model, genome, genes, run.state, run.search);
}

PassProgress chooseOf(WindowsRun& run, const Genome& genome, std::vector<GeneRecord>& genes) {
    // The window model reads nothing of the other genes' starts: one choice
    // is the settled one.
    PassProgress progress;
    progress.order = run.model.order;
    const PassInputs pass{genome, run.search, run.candidates};
    // The predicate accepts whatever it is given, and the step only predicts starts again from the
    // model as it stands; nothing here refits the tables.
    runPass(progress, genes.size(), [](int) { return true; }, [&] { return repredictStarts(run.model, pass, genes); });
    return progress;
}

PassProgress chooseOf(CombinedRun& run, const Genome& genome, std::vector<GeneRecord>& genes) {
    return predictCombined(run.combined, run.model, genome, genes, run.state, run.search);
}

// What a model learned, without what it found for its own genes.
WindowsRun learnedPart(const WindowsRun& run) { return {run.search, {}, run.model}; }
// The braces follow the member order of CombinedRun, so the empty pair resets `state` alone;
// moving or inserting a field there means changing this line too.
CombinedRun learnedPart(const CombinedRun& run) { return {run.search, run.combined, {}, run.model}; }

// The same search as in preparePass: it reads the genome, the genes and the settings but nothing
// from the tables, so a learned model needs no other treatment.
void bindOf(WindowsRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    run.candidates = prepareCandidates(genome, genes, run.search);
}

// Here `run.combined` already holds learned values, hence bindCombined where preparePass calls
// prepareCombined.
void bindOf(CombinedRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    run.state = bindCombined(run.combined, genome, genes, run.search);
}

std::vector<FileGene> scoreOf(const WindowsRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    return scoreCandidates(run.model, genome, genes, run.search, run.candidates.found);
}

std::vector<FileGene> scoreOf(const CombinedRun& run, const Genome& genome, const std::vector<GeneRecord>& genes) {
    return scoreCombinedCandidates(run.combined, run.model, genome, genes, run.state, run.search);
}

// The two empty braces are the parameter appendix and the extra logos, which only the combined
// model supplies.
LearnedModel learnedOf(const WindowsRun& run) { return {run.model, run.search.upstream, {}, {}}; }

LearnedModel learnedOf(const CombinedRun& run) {
    return {scoredWindowTables(run.model), run.search.upstream, combinedParameterText(run.combined),
            combinedMotifLogos(run.combined)};
}

// The parameter is unnamed because only its type matters: it selects the overload, and the
// temperature is a constant per model, not something learned.
double temperatureOf(const WindowsRun&) { return windowsConfidenceTemperature; }
double temperatureOf(const CombinedRun&) { return combinedConfidenceTemperature; }

}  // namespace

StartModelRun prepareStartModel(StartMethod method, const SearchSettings& search, const Genome& genome,
                                const std::vector<GeneRecord>& genes) {
    StartModelRun run;
    if (method == StartMethod::combined) {
        CombinedRun combined;
        // The settings are converted before preparePass runs, because the candidate search and all
        // later steps read the window from `run.search`.
        combined.search = combinedSearchSettings(search);
        run = std::move(combined);
    } else {
        WindowsRun windows;
        windows.search = search;
        run = std::move(windows);
    }
    // Runs on the alternative already stored in the variant, so what it finds lands in the run
    // that is returned.
    std::visit([&](auto& chosen) { preparePass(chosen, genome, genes); }, run);
    return run;
}

PassProgress trainStartModelPass(StartModelRun& run, int order, const Genome& genome,
                                 std::vector<GeneRecord>& genes) {
    return std::visit(
        [&](auto& chosen) {
            // trainPassOf takes no order of its own: it travels inside the model, so it must be
            // set before the call, and it stays set afterwards.
            chosen.model.order = order;
            return trainPassOf(chosen, genome, genes);
        },
        run);
}

StartModelRun learnedStartModel(const StartModelRun& trained) {
    // The two learnedPart overloads return different types, while std::visit needs one, so each
    // result is wrapped in the variant.
    return std::visit([](const auto& chosen) { return StartModelRun(learnedPart(chosen)); }, trained);
}

StartModelRun bindStartModel(const StartModelRun& trained, const Genome& genome,
                             const std::vector<GeneRecord>& genes) {
    // Works on a copy, so `trained` stays unchanged and can be bound to several genomes in turn.
    StartModelRun run = learnedStartModel(trained);
    std::visit([&](auto& chosen) { bindOf(chosen, genome, genes); }, run);
    return run;
}

PassProgress chooseStarts(StartModelRun& run, const Genome& genome, std::vector<GeneRecord>& genes) {
    return std::visit([&](auto& chosen) { return chooseOf(chosen, genome, genes); }, run);
}

std::string motifSeed(const StartModelRun& run) {
    if (const auto* combined = std::get_if<CombinedRun>(&run))
        return combined->combined.motif.seeded ? combined->combined.motif.seed : "NONE";
    return "-";
}

int trainedOrder(const StartModelRun& run) {
    return std::visit([](const auto& chosen) { return chosen.model.order; }, run);
}

void setTrainedOrder(StartModelRun& run, int order) {
    // Changes the number only and rebuilds no table, so it has to match the order the tables were
    // made for: order 2 means 4^3 = 64 rows per column, while order 3 would index up to row 255.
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
