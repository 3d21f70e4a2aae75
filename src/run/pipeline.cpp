#include "run/pipeline.h"

#include <ostream>

#include "common/file_io.h"
#include "input/annotation.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "model/candidates.h"
#include "model/combined.h"
#include "model/scoring.h"
#include "model/training.h"
#include "report/combined_report.h"
#include "report/gene_table.h"
#include "report/logo_svg.h"
#include "report/gff3_output.h"
#include "report/parameter_report.h"
#include "report/start_changes.h"
#include "run/settings.h"

const char* const predictionFile = "tis_predictions.txt";
const char* const candidateFile = "all_candidates.txt";
const char* const parameterFile = "paramters.txt";
const char* const logoFile = "tis_model.svg";
const char* const gff3File = "tis_predictions.gff3";

namespace {

const char* const separator = "----------------------------------------------------------------";

void writeClosing(std::ostream& console) {
    console << separator << '\n'
            << "---------------- QUESTIONS AND BUGS: SEE README.md -------------\n"
            << "-------------------- LICENCE: SEE README.md --------------------\n"
            << separator << '\n';
}

void writeInputReport(std::ostream& console, const std::string& genomePath, const Genome& genome,
                      int ignoredRecords) {
    console << separator << '\n' << "INPUT INFORMATION...\n";
    console << "  GENOME SEQUENCE: " << genomePath << '\n';
    console << "    GENOME SIZE (BP): " << genome.length << '\n';
    if (ignoredRecords > 0) console << "    RECORDS IGNORED AFTER THE FIRST: " << ignoredRecords << '\n';
    // Every later real on the console keeps these 3 significant digits.
    console.precision(3);
    console << "    GENOMIC GC CONTENT (%): " << gcContent(genome) << '\n';
}

void writePassHeading(std::ostream& console, int order) {
    if (order == 0) {
        console << "  POST-PROCESS ORIGNAL INPUT TISs BY A 0-TH ORDER MARKOV MODEL:\n";
        return;
    }
    console << "  POST-PROCESS OUTPUT TISs FROM A " << order - 1 << "-TH ORDER MARKOV MODEL BY \n"
            << std::string(32, ' ') << "A " << order << "-TH ORDER MARKOV MODEL:\n";
}

// After the cascade `previousStart` has no further use: it carries each
// gene's place in the list as read through the sort of writeGeneTable, so
// that every line of the prediction table finds its own annotated start even
// among genes that tie in the sort.
void tagWithIndex(std::vector<GeneRecord>& genes) {
    for (std::size_t i = 0; i < genes.size(); ++i) genes[i].previousStart = static_cast<int>(i);
}

std::vector<GeneRecord> annotatedInOrder(const std::vector<GeneRecord>& genes,
                                         const std::vector<GeneRecord>& annotated) {
    std::vector<GeneRecord> ordered;
    ordered.reserve(genes.size());
    for (const GeneRecord& gene : genes) ordered.push_back(annotated[static_cast<std::size_t>(gene.previousStart)]);
    return ordered;
}

void writeRunSummary(std::ostream& console, const StartSummary& summary) {
    console << "  STARTS KEPT AS ANNOTATED: " << summary.kept << '\n'
            << "  STARTS MOVED UPSTREAM: " << summary.movedUpstream << '\n'
            << "  STARTS MOVED DOWNSTREAM: " << summary.movedDownstream << '\n'
            << "  GENES WITHOUT A START CODON: " << summary.noStartCodon << '\n';
}

// What the run owns from reading its inputs to writing its results.
struct RunData {
    RunSettings settings;
    std::string outputDirectory;        // where the result files go; "" is the working directory
    SearchSettings search;
    Genome genome;
    std::string sequenceId;             // first word of the FASTA header
    std::vector<GeneRecord> genes;      // the gene list, strand positions during training
    std::vector<GeneRecord> annotated;  // the genes as read, in file coordinates
    CandidateCache candidates;          // every gene's candidates, found once
    TisModel model;
    // The combined method's own window, candidates and added evidence.
    SearchSettings combinedSearch;
    CombinedModel combined;
    CombinedState combinedState;
};

// The one place that puts a result file's fixed name under the output directory.
std::string resultPath(const RunData& run, const char* name) {
    return run.outputDirectory.empty() ? std::string(name) : run.outputDirectory + "/" + name;
}

std::string cannotWrite(const RunData& run, const char* name) {
    const std::string where = run.outputDirectory.empty() ? std::string("the working directory") : run.outputDirectory;
    return "Cannot write " + resultPath(run, name) + ": check that " + where + " is writable and has free space.";
}

// Genome and gene list, with the input report. Returns the line that says why
// the run cannot go on, or an empty text.
std::string readInputs(const std::string& genomePath, const std::string& annotationPath, RunData& run,
                       std::ostream& console) {
    run.search = searchSettings(run.settings);

    GenomeRead read = readGenome(genomePath);
    if (!read.error.empty()) return read.error;
    run.sequenceId = read.sequenceId;
    run.genome = buildGenome(buildStrands(std::move(read.sequence)));
    writeInputReport(console, genomePath, run.genome, read.ignoredRecords);

    if (std::string problem =
            convertAnnotation(annotationPath, resultPath(run, predictionFile), run.settings.inputFormat, run.sequenceId);
        !problem.empty())
        return problem;
    GeneListRead geneList = readGeneList(resultPath(run, predictionFile), run.genome.length);
    if (!geneList.error.empty()) return geneList.error;
    run.genes = std::move(geneList.genes);
    run.annotated = run.genes;
    for (GeneRecord& gene : run.genes) toStrandPositions(gene, run.genome.length);
    console << "  NUMBER OF GENE: " << run.genes.size() << '\n';
    return {};
}

// One training pass per Markov order 0 .. MAXORDER; the model is left at MAXORDER.
void runCascade(RunData& run, std::ostream& console) {
    console << separator << '\n' << "CASCADE COMBINATION OF DIFFERENT MARKOV MODELS...\n";
    const bool combined = run.settings.method == StartMethod::combined;
    if (combined) {
        run.combinedSearch = combinedSearchSettings(run.search);
        run.combinedState = prepareCombined(run.combined, run.genome, run.genes, run.combinedSearch);
    } else {
        run.candidates = prepareCandidates(run.genome, run.genes, run.search);
    }
    for (run.model.order = 0; run.model.order < run.settings.maxOrder + 0.1; ++run.model.order) {
        writePassHeading(console, run.model.order);
        if (combined)
            trainCombinedPass(run.combined, run.model, run.genome, run.genes, run.combinedState, run.combinedSearch,
                              console);
        else
            trainPass(run.model, run.genome, run.genes, run.search, console, &run.candidates);
    }
    run.model.order -= 1;
}

// The candidate scores and the predictions. Returns the failure line or "".
std::string writeTables(RunData& run, std::ostream& console) {
    console << separator << '\n' << "OUTPUTS...\n";
    console << "  BAYESIAN SCORES FOR ALL CANDIDATES: all_candidates.txt\n";
    std::vector<GeneRecord> candidates =
        run.settings.method == StartMethod::combined
            ? scoreCombinedCandidates(run.combined, run.model, run.genome, run.genes, run.combinedState,
                                      run.combinedSearch)
            : scoreCandidates(run.model, run.genome, run.genes, run.search, &run.candidates.found);
    if (!writeGeneTable(candidates, resultPath(run, candidateFile))) return cannotWrite(run, candidateFile);
    for (GeneRecord& gene : run.genes) toFileCoordinates(gene, run.genome.length);
    tagWithIndex(run.genes);
    console << "  TIS PREDICTION FOR EACH GENE: tis_predictions.txt\n";
    if (!writeGeneTable(run.genes, resultPath(run, predictionFile))) return cannotWrite(run, predictionFile);
    return {};
}

// The parameter report and the logo drawn from the same model.
std::string writeModel(RunData& run, std::ostream& console) {
    // The report turns the tables into probabilities in place, so the logo is
    // drawn from them first; an untrained model (MAXORDER below 0) has none.
    const bool trained = run.model.trueTis.rows > 0;
    const bool combined = run.settings.method == StartMethod::combined;
    std::vector<ClassLogo> logos;
    if (trained) logos = modelLogos(run.model, combined ? run.combinedSearch.upstream : run.settings.upstream);
    if (trained && combined)
        for (ClassLogo& motif : combinedMotifLogos(run.combined)) logos.push_back(std::move(motif));
    const std::string logo = trained ? renderLogoSvg(logos, run.model.order) : "";
    console << "  PARAMTERS LERANED: paramters.txt\n";
    if (!writeParameterReport(run.model, run.settings.maxOrder, resultPath(run, parameterFile),
                              combined ? combinedParameterText(run.combined) : std::string()))
        return cannotWrite(run, parameterFile);
    if (!trained) {
        console << "  SEQUENCE LOGO OF THE MODEL: not written, MAXORDER is below 0 so no model was trained\n";
        return {};
    }
    console << "  SEQUENCE LOGO OF THE MODEL: tis_model.svg\n";
    if (!writeWholeFile(resultPath(run, logoFile), logo)) return cannotWrite(run, logoFile);
    return {};
}

// The predictions as GFF3 and what happened to the annotation's starts.
std::string writeAnnotation(const RunData& run, std::ostream& console) {
    const std::vector<GeneRecord> annotatedSorted = annotatedInOrder(run.genes, run.annotated);
    const Gff3Annotation gff3 = buildGff3(run.genes, annotatedSorted, run.genome, run.sequenceId);
    console << "  GFF3 ANNOTATION: " << gff3File << '\n';
    if (!writeWholeFile(resultPath(run, gff3File), gff3.text)) return cannotWrite(run, gff3File);
    console << "    GENES LEFT OUT OF IT (NO START CODON): " << gff3.genesLeftOut << '\n';
    writeRunSummary(console, summariseStarts(run.genes, annotatedSorted, run.genome.length));
    return {};
}

}  // namespace

void writeWelcome(std::ostream& console) {
    console << separator << '\n'
            << "-------------------- WELCOME TO Quillet ------------------------\n"
            << separator << '\n';
}

int reportFailure(std::ostream& console, std::ostream* errors, const std::string& message) {
    // Flushed first, so that a log of both streams keeps the report's order.
    console.flush();
    std::ostream& out = errors != nullptr ? *errors : console;
    out << message << '\n';
    out.flush();
    return 1;
}

int runPipeline(const RunOptions& options, std::ostream& console) {
    // Each stage runs only when the ones before it succeeded.
    RunData run;
    run.settings = options.settings;
    run.outputDirectory = options.outputDirectory;
    std::string problem = readInputs(options.genomePath, options.annotationPath, run, console);
    if (problem.empty()) {
        runCascade(run, console);
        problem = writeTables(run, console);
    }
    if (problem.empty()) problem = writeModel(run, console);
    if (problem.empty()) problem = writeAnnotation(run, console);
    if (!problem.empty()) return reportFailure(console, options.errors, problem);
    writeClosing(console);
    return 0;
}
