// Microbenchmarks of the training's hot steps on the C. diphtheriae genes,
// as a pass runs them: the window method's estimation of its first
// iteration (every gene's windows counted) and one re-prediction, at Markov
// orders 0 and 2; the combined method's backed-off terms, its window
// log-odds of every candidate and one whole pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "common/file_io.h"
#include "input/annotation.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "model/candidates.h"
#include "model/combined.h"
#include "model/combined_window.h"
#include "model/training.h"
#include "quillet/quillet.h"
#include "run/settings.h"

using namespace quillet;

namespace {

struct BenchData {
    Genome genome;
    std::vector<GeneRecord> genes;
    SearchSettings settings;
    CandidateCache cache;  // found once per run, as the run does
};

// The usual settings: windows of 20 and 20 bases, ATG GTG TTG, TAA TAG TGA.
SearchSettings usualSettings() { return searchSettings(defaultSettings()); }

const BenchData& cdip() {
    static const BenchData data = [] {
        const std::string folder = std::string(SHARED_DATA_DIR) + "/cdip/";
        GenomeRead read = readGenome(folder + "genome.fna");
        std::string annotation;
        if (!read.error.empty() || readWholeFile(folder + "glimmer3.predict", annotation) != ReadStatus::ok) {
            std::fprintf(stderr, "the benchmark needs %s (genome.fna, glimmer3.predict)\n", folder.c_str());
            std::exit(1);
        }
        BenchData made;
        made.genome = buildGenome(buildStrands(std::move(read.records[0].sequence)), read.records[0].id);
        const int length = made.genome.records[0].length;
        for (const FileGene& gene : parseGeneList(convertAnnotationText(annotation, "GLIMMER3"), length))
            made.genes.push_back(toStrandPositions(gene, length));
        made.settings = usualSettings();
        made.cache = prepareCandidates(made.genome, made.genes, made.settings);
        return made;
    }();
    return data;
}

void estimation(benchmark::State& state) {
    const BenchData& data = cdip();
    const PassInputs pass{data.genome, data.settings, data.cache};
    TisModel model;
    model.order = static_cast<int>(state.range(0));
    for (auto _ : state) {
        PassCounts counts = emptyPassCounts(model.order, data.settings, data.genes.size());
        estimateModel(model, pass, data.genes, counts);
        benchmark::DoNotOptimize(model.trueTis.data.data());
    }
    state.counters["genes"] = static_cast<double>(data.genes.size());
}

void reprediction(benchmark::State& state) {
    const BenchData& data = cdip();
    const PassInputs pass{data.genome, data.settings, data.cache};
    TisModel model;
    model.order = static_cast<int>(state.range(0));
    PassCounts counts = emptyPassCounts(model.order, data.settings, data.genes.size());
    estimateModel(model, pass, data.genes, counts);
    std::vector<GeneRecord> genes = data.genes;
    for (auto _ : state) {
        state.PauseTiming();
        genes = data.genes;
        state.ResumeTiming();
        benchmark::DoNotOptimize(repredictStarts(model, pass, genes));
    }
    state.counters["genes"] = static_cast<double>(data.genes.size());
}

// The combined method's hot steps: the backed-off window terms made from a
// pass's counts, every candidate's window log-odds read from them (the inner
// loop of its scoring), and one whole pass with the motif's EM and the
// learned terms.
// The combined window estimated once from the genes as given.
struct CombinedWindowData {
    SearchSettings search;
    CandidateCache cache;
    TisModel model;
    PassCounts counts;
};

CombinedWindowData combinedWindow(const BenchData& data, int order) {
    CombinedWindowData made;
    made.search = combinedSearchSettings(data.settings);
    // As a combined run finds them: the rows of every candidate's window.
    made.cache = prepareCandidates(data.genome, data.genes, made.search, SearchMode::output);
    made.model.order = order;
    made.counts = emptyPassCounts(order, made.search, data.genes.size());
    updatePassCounts(made.counts, PassInputs{data.genome, made.search, made.cache}, data.genes);
    estimateCombinedWindow(made.model, made.counts.windows, std::min(made.search.maxOrder, highestKeptRowOrder));
    return made;
}

void combinedWindowTerms(benchmark::State& state) {
    CombinedWindowData window = combinedWindow(cdip(), static_cast<int>(state.range(0)));
    TisModel& model = window.model;
    const PassCounts& counts = window.counts;
    for (auto _ : state) {
        prepareInterpolatedTerms(model, counts.windows, combinedWindowBackOff, combinedWindowReach);
        benchmark::DoNotOptimize(model.conditionalTerms.data());
    }
}

void combinedWindowOdds(benchmark::State& state) {
    const BenchData& data = cdip();
    const CombinedWindowData window = combinedWindow(data, static_cast<int>(state.range(0)));
    const TisModel& model = window.model;
    const SearchSettings& search = window.search;
    const CandidateCache& cache = window.cache;
    std::vector<WindowOdds> odds;
    std::size_t candidates = 0;
    for (auto _ : state) {
        candidates = 0;
        for (std::size_t g = 0; g < data.genes.size(); ++g) {
            const std::vector<int>& positions = cache.found[g].positions;
            odds.resize(positions.size());
            const CandidateBatch batch{strandOf(data.genome, data.genes[g]), positions.data(), positions.size(),
                                       search.upstream, data.genome.hasNonBases, nullptr};
            candidates += classOddsBatch(model, batch, odds.data());
        }
        benchmark::DoNotOptimize(odds.data());
    }
    state.counters["candidates"] = static_cast<double>(candidates);
}

void combinedPass(benchmark::State& state) {
    const BenchData& data = cdip();
    const SearchSettings search = combinedSearchSettings(data.settings);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<GeneRecord> genes = data.genes;
        CombinedModel combined;
        CombinedState combinedState = prepareCombined(combined, data.genome, genes, search);
        TisModel model;
        model.order = static_cast<int>(state.range(0));
        state.ResumeTiming();
        trainCombinedPass(combined, model, data.genome, genes, combinedState, search);
        benchmark::DoNotOptimize(genes.data());
    }
    state.counters["genes"] = static_cast<double>(data.genes.size());
}

// The whole in-memory core, as the Python module calls it: the genome's
// letters and the genes as read, to every gene's new start with its
// confidence, with no file between (args: 0 WINDOWS, 1 COMBINED; threads).
void wholeCore(benchmark::State& state) {
    struct Input {
        std::string id, bases;
        std::vector<Gene> genes;
    };
    static const Input input = [] {
        const std::string folder = std::string(SHARED_DATA_DIR) + "/cdip/";
        std::string fasta, annotation;
        if (readWholeFile(folder + "genome.fna", fasta) != ReadStatus::ok ||
            readWholeFile(folder + "glimmer3.predict", annotation) != ReadStatus::ok) {
            std::fprintf(stderr, "the benchmark needs %s (genome.fna, glimmer3.predict)\n", folder.c_str());
            std::exit(1);
        }
        std::string bases;
        for (std::size_t at = fasta.find('\n') + 1; at < fasta.size();) {
            const std::size_t end = std::min(fasta.find('\n', at), fasta.size());
            bases.append(fasta, at, end - at);
            at = end + 1;
        }
        // Glimmer3 names the record by the FASTA header's first word.
        const std::string id = fasta.substr(1, fasta.find_first_of(" \t\n") - 1);
        return Input{id, bases, readAnnotation(annotation, "GLIMMER3")};
    }();
    const std::vector<SequenceView> genome = {{input.id, input.bases}};
    Settings settings;
    settings.method = state.range(0) == 0 ? "WINDOWS" : "COMBINED";
    settings.threads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        const Result result = repredict(genome, input.genes, settings);
        benchmark::DoNotOptimize(result.predictions().data());
    }
    state.counters["genes"] = static_cast<double>(input.genes.size());
}

}  // namespace

BENCHMARK(wholeCore)->Args({0, 1})->Args({1, 1})->Args({1, 2})->Args({1, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(estimation)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(reprediction)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(combinedWindowTerms)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(combinedWindowOdds)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(combinedPass)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
