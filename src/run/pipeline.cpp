#include "run/pipeline.h"

#include <ostream>

#include "common/file_io.h"
#include "input/annotation.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "model/candidates.h"
#include "model/training.h"
#include "common/file_io.h"
#include "report/gene_table.h"
#include "report/logo_svg.h"
#include "report/gff3_output.h"
#include "report/parameter_report.h"
#include "report/scoring.h"
#include "report/start_changes.h"
#include "run/settings.h"

const char* const predictionFile = "tis_predictions.txt";
const char* const candidateFile = "all_candidates.txt";
const char* const parameterFile = "paramters.txt";
const char* const logoFile = "tis_model.svg";
const char* const gff3File = "tis_predictions.gff3";

namespace {

const char* const separator = "----------------------------------------------------------------";

void writeWelcome(std::ostream& console) {
    console << separator << '\n'
            << "-------------------- WELCOME TO Quillet ------------------------\n"
            << separator << '\n';
}

void writeClosing(std::ostream& console) {
    console << separator << '\n'
            << "---------------- QUESTIONS AND BUGS: SEE README.md -------------\n"
            << "------------- FREE SOFTWARE: SEE LICENSE IN README.md ----------\n"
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

int fail(std::ostream& console, const std::string& message) {
    console << message << '\n';
    return 1;
}

std::string cannotWrite(const char* file) {
    return std::string("Cannot write ") + file + ": check that the working directory is writable and has free space.";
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

}  // namespace

int runOrnifex(const std::vector<std::string>& arguments, std::ostream& console) {
    writeWelcome(console);
    if (arguments.size() != 2) {
        console << "usage: Ornifex.exe FASTA_genome_sequence initial_annotations \n";
        return -1;
    }
    const std::string& genomePath = arguments[0];
    const std::string& annotationPath = arguments[1];

    RunSettings settings;
    if (std::string problem = loadSettings(settingsFileName, console, settings); !problem.empty())
        return fail(console, problem);
    const SearchSettings search = searchSettings(settings);

    GenomeRead read = readGenome(genomePath);
    if (!read.error.empty()) return fail(console, read.error);
    const int ignoredRecords = read.ignoredRecords;
    const std::string sequenceId = read.sequenceId;
    Genome genome = buildGenome(buildStrands(std::move(read.sequence)));
    writeInputReport(console, genomePath, genome, ignoredRecords);

    if (std::string problem = convertAnnotation(annotationPath, predictionFile, settings.inputFormat, sequenceId);
        !problem.empty())
        return fail(console, problem);
    GeneListRead geneList = readGeneList(predictionFile, genome.length);
    if (!geneList.error.empty()) return fail(console, geneList.error);
    std::vector<GeneRecord>& genes = geneList.genes;
    const std::vector<GeneRecord> annotated = genes;  // file coordinates, as read
    for (GeneRecord& gene : genes) toStrandPositions(gene, genome.length);
    console << "  NUMBER OF GENE: " << genes.size() << '\n';

    console << separator << '\n' << "CASCADE COMBINATION OF DIFFERENT MARKOV MODELS...\n";
    const std::vector<GeneCandidates> found =
        findAllCandidates(genome.forwardStrand, genome.reverseStrand, genes, search);
    TisModel model;
    for (model.order = 0; model.order < settings.maxOrder + 0.1; ++model.order) {
        writePassHeading(console, model.order);
        trainPass(model, genome, genes, search, console, &found);
    }
    model.order -= 1;

    console << separator << '\n' << "OUTPUTS...\n";
    console << "  BAYESIAN SCORES FOR ALL CANDIDATES: all_candidates.txt\n";
    std::vector<GeneRecord> candidates = scoreCandidates(model, genome, genes, search, &found);
    if (!writeGeneTable(candidates, candidateFile)) return fail(console, cannotWrite(candidateFile));
    for (GeneRecord& gene : genes) toFileCoordinates(gene, genome.length);
    tagWithIndex(genes);
    console << "  TIS PREDICTION FOR EACH GENE: tis_predictions.txt\n";
    if (!writeGeneTable(genes, predictionFile)) return fail(console, cannotWrite(predictionFile));
    // The report turns the tables into probabilities in place, so the logo is
    // drawn from them first; an untrained model (MAXORDER below 0) has none.
    const bool trained = model.trueTis.rows > 0;
    const std::string logo = trained ? renderLogoSvg(modelLogos(model, settings.upstream), model.order) : "";
    console << "  PARAMTERS LERANED: paramters.txt\n";
    if (!writeParameterReport(model, settings.maxOrder, parameterFile)) return fail(console, cannotWrite(parameterFile));
    if (!trained) {
        console << "  SEQUENCE LOGO OF THE MODEL: not written, MAXORDER is below 0 so no model was trained\n";
    } else {
        console << "  SEQUENCE LOGO OF THE MODEL: tis_model.svg\n";
        if (!writeWholeFile(logoFile, logo)) return fail(console, cannotWrite(logoFile));
    }
    const std::vector<GeneRecord> annotatedSorted = annotatedInOrder(genes, annotated);
    const Gff3Annotation gff3 = buildGff3(genes, annotatedSorted, genome, sequenceId);
    console << "  GFF3 ANNOTATION: " << gff3File << '\n';
    if (!writeWholeFile(gff3File, gff3.text)) return fail(console, cannotWrite(gff3File));
    console << "    GENES LEFT OUT OF IT (NO START CODON): " << gff3.genesLeftOut << '\n';
    writeRunSummary(console, summariseStarts(genes, annotatedSorted, genome.length));
    writeClosing(console);
    return 0;
}
