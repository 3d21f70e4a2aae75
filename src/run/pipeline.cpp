#include "run/pipeline.h"

#include <algorithm>
#include <ostream>

#include "common/file_io.h"
#include "core/start_run.h"
#include "input/annotation.h"
#include "input/annotation_format.h"
#include "input/genbank_flat.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "model/start_method.h"
#include "model/training.h"
#include "report/gene_table.h"
#include "report/parameter_report.h"
#include "report/result_files.h"
#include "report/start_changes.h"
#include "report/start_confidence.h"
#include "run/settings.h"

namespace quillet {

// The result files and console lines keep the names and spellings they have
// always had ("paramters.txt", "PARAMTERS LERANED", "ORIGNAL"): scripts and
// workflows of users find their files and parse their logs by them.
const char* const predictionFile = "tis_predictions.txt";
const char* const candidateFile = "all_candidates.txt";
const char* const parameterFile = "paramters.txt";
const char* const logoFile = "tis_model.svg";
const char* const gff3File = "tis_predictions.gff3";
const char* const proteinFile = "proteins.faa";
const char* const geneSequenceFile = "genes.ffn";
const char* const correctedGff3File = "corrected.gff3";
const char* const correctedGbffFile = "corrected.gbff";

namespace {

const char* const separator = "----------------------------------------------------------------";

void writeClosing(std::ostream& console) {
    console << separator << '\n'
            << "---------------- QUESTIONS AND BUGS: SEE README.md -------------\n"
            << "-------------------- LICENCE: SEE README.md --------------------\n"
            << separator << '\n';
}

void writeInputReport(std::ostream& console, const std::string& genomePath, const Genome& genome,
                      int repeatedIds) {
    console << separator << '\n' << "INPUT INFORMATION...\n";
    console << "  GENOME SEQUENCE: " << genomePath << '\n';
    console << "    GENOME SIZE (BP): " << genome.length << '\n';
    if (genome.records.size() > 1) console << "    RECORDS: " << genome.records.size() << '\n';
    if (repeatedIds > 0) console << "    RECORDS LEFT OUT, THEIR ID REPEATS AN EARLIER ONE: " << repeatedIds << '\n';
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
    GeneSet genes;
    std::string annotationText;  // the annotation as read, when its corrected copy is written
    GbffFile genbank;            // a GenBank annotation's features, for its copy
    GroupedRun grouped;          // the model (or models) the settings chose, as they scored, and every candidate
};

// The one place that puts a result file's fixed name under the output directory.
std::string resultPath(const RunData& run, const char* name) {
    return run.outputDirectory.empty() ? std::string(name) : run.outputDirectory + "/" + name;
}

std::string cannotWrite(const RunData& run, const char* name) {
    const std::string where = run.outputDirectory.empty() ? std::string("the working directory") : run.outputDirectory;
    return "Cannot write " + resultPath(run, name) + ": check that " + where + " is writable and has free space.";
}

std::vector<RecordBounds> recordBounds(const Genome& genome) {
    std::vector<RecordBounds> bounds;
    bounds.reserve(genome.records.size());
    for (const SequenceRecord& record : genome.records) bounds.push_back({record.id, record.length});
    return bounds;
}

// The genome's records, each read as a linear sequence of its own.
Genome genomeOf(GenomeRead read) {
    std::vector<GenomeStrands> strands;
    std::vector<std::string> ids;
    strands.reserve(read.records.size());
    ids.reserve(read.records.size());
    for (FastaRecord& record : read.records) {
        strands.push_back(buildStrands(std::move(record.sequence)));
        strands.back().ambiguous = std::move(record.ambiguous);
        ids.push_back(std::move(record.id));
    }
    return buildGenome(std::move(strands), ids);
}

// Why an annotation left no gene, from the counts of its reading.
std::string noGeneKept(const GeneListRead& read, long long dropped, const std::string& annotationPath,
                       const std::string& format) {
    if (read.geneLines == 0)
        return "no gene kept: no gene line read from " + annotationPath + " as INPUT=" + format +
               "; check that INPUT names the annotation's format.";
    std::string line = "no gene kept: " + std::to_string(read.geneLines) + " gene lines read";
    if (dropped > 0)
        line += ", " + std::to_string(dropped) +
                " dropped by the filter (an end outside its record, longer than half of it, not whole codons, or "
                "cut at its record's end)";
    if (read.unmatched > 0) line += ", " + std::to_string(read.unmatched) + " on a record the genome does not have";
    return line + ".";
}

// Genome and gene list, with the input report. Returns the line that says why
// the run cannot go on, or an empty text.
std::string readInputs(const std::string& genomePath, const std::string& annotationPath, RunData& run,
                       std::ostream& console) {
    run.search = searchSettings(run.settings);

    // The annotation is read once: a pipe gives its bytes only once, and
    // its format is recognised from what was read. A file that is genome
    // and annotation at once is read once for both.
    AnnotationText annotation = readAnnotationText(annotationPath);
    if (annotation.error.empty() && run.settings.inputFormat == autoFormat) {
        run.settings.inputFormat = detectAnnotationFormat(annotation.text);
        console << "  INPUT FORMAT DETECTED: " << run.settings.inputFormat << '\n';
    }
    const bool oneFile = genomePath == annotationPath && annotation.error.empty();
    // A GenBank file that is genome and annotation at once is parsed once:
    // the genome takes its sequences, the gene list its features.
    GbffFile parsed;
    bool parsedOnce = false;
    GenomeRead read;
    if (!oneFile) {
        read = readGenome(genomePath);
    } else if (looksLikeGenbankFlat(annotation.text)) {
        parsed = parseGenbankFlat(annotation.text);
        parsedOnce = true;
        read = genomeOfGenbank(parsed, genomePath);
    } else {
        read = encodeGenomeText(annotation.text, genomePath);
    }
    if (!read.error.empty()) return read.error;
    if (totalBases(read) == 0)
        return "file " + genomePath + " holds no bases: give a FASTA file with a sequence under its header.";
    const int repeatedIds = read.repeatedIds;
    run.genome = genomeOf(std::move(read));
    // A gene list, a protein file or a binary given as the genome still
    // encodes, one code a character: most of it would be no base at all.
    if (run.genome.hasNonBases) {
        long long nonBases = 0;
        for (const SequenceRecord& record : run.genome.records)
            nonBases += std::count(record.forwardStrand.begin(), record.forwardStrand.end(), '$');
        if (2 * nonBases > run.genome.length)
            return "file " + genomePath + " is no genome: " + std::to_string(nonBases) + " of its " +
                   std::to_string(run.genome.length) +
                   " sequence characters are no nucleotide letters; give the genome as FASTA (or GenBank).";
    }
    writeInputReport(console, genomePath, run.genome, repeatedIds);

    GeneListRead geneList = geneListOf(std::move(annotation), annotationPath, run.settings.inputFormat,
                                       recordBounds(run.genome), &run.genbank,
                                       parsedOnce && run.settings.inputFormat == "GBFF" ? &parsed : nullptr);
    // The copy needs the features only; the genome is held already.
    for (GbffRecord& record : run.genbank.records) std::string().swap(record.sequence);
    if (!geneList.error.empty()) return geneList.error;
    run.annotationText = std::move(geneList.annotationText);
    const std::size_t genesRead = geneList.genes.size();
    run.genes = sortGenes(run.genome, std::move(geneList.genes), std::move(geneList.origins), run.search);
    // A gene cut at its record's end counts as one the filter dropped.
    console << "  NUMBER OF GENE: " << genesRead - run.genes.cutAtEdge.size() << '\n';
    if (!run.genes.partial.empty())
        console << "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED: " << run.genes.partial.size() << '\n';
    const long long dropped = geneList.dropped + static_cast<long long>(run.genes.cutAtEdge.size());
    if (dropped > 0) console << "    GENES DROPPED BY THE FILTER: " << dropped << '\n';
    const long long withoutStop = run.genes.withoutStop;
    if (withoutStop > 0) console << "    GENES NOT ENDING IN A STOP CODON: " << withoutStop << '\n';
    if (geneList.unmatched > 0)
        console << "    GENES ON A RECORD THE GENOME DOES NOT HAVE: " << geneList.unmatched << '\n';
    if (geneList.unreadLocations > 0)
        console << "    FEATURES WHOSE LOCATION DOES NOT PARSE, PASSED THROUGH: " << geneList.unreadLocations << '\n';
    if (geneList.locationsBeyondRecord > 0)
        console << "    FEATURES REACHING PAST THEIR RECORD, PASSED THROUGH: " << geneList.locationsBeyondRecord
                << '\n';
    if (run.genes.genes.empty() && run.genes.partial.empty())
        return noGeneKept(geneList, dropped, annotationPath, run.settings.inputFormat);
    // Starts learned from genes that end nowhere near a stop codon would be
    // junk reported as success.
    if (2 * withoutStop > static_cast<long long>(run.genes.genes.size()))
        return std::to_string(withoutStop) + " of " + std::to_string(run.genes.genes.size()) +
               " genes do not end in a stop codon of the set " + stopCodonList(run.search) + ": the genome " +
               genomePath + " and the annotation " + annotationPath +
               " may not belong together, or the stop codon set may not fit the genome.";
    return {};
}

// GC content in percent of some records of the genome.
double recordsGc(const Genome& genome, const std::vector<int>& records) {
    long long gc = 0, bases = 0;
    for (const int r : records)
        for (const char base : genome.records[static_cast<std::size_t>(r)].forwardStrand) {
            gc += base == '1' || base == '2';
            bases += base >= '0' && base <= '3';
        }
    return bases == 0 ? 0.0 : 100.0 * static_cast<double>(gc) / static_cast<double>(bases);
}

// What the grouping found: one line per genome of the records, in the
// order of their genes, with the motif each one's model learned.
void writeGroups(const RunData& run, std::ostream& console) {
    const GroupedRun& grouped = run.grouped;
    if (grouped.mode != GroupMode::automatic) return;
    console << "  GENOMES OF THE RECORDS (MODE auto): ";
    if (grouped.groups.size() == 1) {
        console << "1, ONE START MODEL FOR ALL RECORDS (" << grouped.note << ")\n";
        return;
    }
    console << grouped.groups.size() << ", A START MODEL FOR EACH\n";
    for (std::size_t i = 0; i < grouped.groups.size(); ++i) {
        const GroupRun& group = grouped.groups[i];
        console << "    GROUP " << i + 1 << ": " << group.records.size() << " RECORDS, " << group.bases << " BP, "
                << group.genes.size() << " GENES, GC " << recordsGc(run.genome, group.records) << " %, MOTIF "
                << motifSeed(group.start.model) << '\n';
    }
}

// One training pass per Markov order 0 .. MAXORDER for each start model,
// each reported as it ran; a model is left at MAXORDER, or at -1 when
// MAXORDER is below 0 and nothing was trained.
void runCascade(RunData& run, std::ostream& console) {
    console << separator << '\n' << "CASCADE COMBINATION OF DIFFERENT MARKOV MODELS...\n";
    run.grouped = trainGroups(run.genome, run.genes.genes, run.settings.method, run.search, run.settings.maxOrder,
                              run.settings.mode);
    const bool several = run.grouped.groups.size() > 1;
    for (std::size_t i = 0; i < run.grouped.groups.size(); ++i) {
        if (several) console << "  START MODEL OF GROUP " << i + 1 << ":\n";
        for (const PassProgress& pass : run.grouped.groups[i].start.passes) {
            writePassHeading(console, pass.order);
            console << passLines(pass);
        }
    }
    writeGroups(run, console);
}

// The candidate scores and the predictions. Returns the failure line or "".
std::string writeTables(const RunData& run, const RunResults& results, std::ostream& console) {
    console << separator << '\n' << "OUTPUTS...\n";
    console << "  BAYESIAN SCORES FOR ALL CANDIDATES: " << candidateFile << '\n';
    const std::vector<std::string> ids = recordIds(run.genome);
    if (!writeGeneTable(run.grouped.candidates, ids, resultPath(run, candidateFile), run.search.workers))
        return cannotWrite(run, candidateFile);
    console << "  TIS PREDICTION FOR EACH GENE: " << predictionFile << '\n';
    if (!writeGeneTable(results.predicted, ids, resultPath(run, predictionFile), run.search.workers))
        return cannotWrite(run, predictionFile);
    return {};
}

// The parameter report and the logo drawn from the model as it scored;
// with several models, each under a heading of its own.
std::string writeModel(const RunData& run, std::ostream& console) {
    console << "  PARAMTERS LERANED: " << parameterFile << '\n';
    OutputFile file;
    if (!openOutput(file, resultPath(run, parameterFile))) return cannotWrite(run, parameterFile);
    TextSink sink{nullptr, &file};
    writeGroupParameters(run.grouped, run.settings.maxOrder, sink);
    if (!closeOutput(file)) return cannotWrite(run, parameterFile);
    // An untrained model (MAXORDER below 0) has no tables to draw.
    const std::string svg = groupLogoSvg(run.grouped);
    if (svg.empty()) {
        console << "  SEQUENCE LOGO OF THE MODEL: not written, MAXORDER is below 0 so no model was trained\n";
        return {};
    }
    console << "  SEQUENCE LOGO OF THE MODEL: " << logoFile << '\n';
    if (!writeWholeFile(resultPath(run, logoFile), svg)) return cannotWrite(run, logoFile);
    return {};
}

// The predictions as GFF3 and what happened to the annotation's starts.
std::string writeAnnotation(const RunData& run, const RunResults& results, std::ostream& console) {
    const Gff3Annotation gff3 = resultsGff3(results, run.genome);
    console << "  GFF3 ANNOTATION: " << gff3File << '\n';
    if (!writeWholeFile(resultPath(run, gff3File), gff3.text)) return cannotWrite(run, gff3File);
    console << "    GENES LEFT OUT OF IT (NO START CODON): " << gff3.genesLeftOut << '\n';
    const std::vector<FileGene> predicted(results.predicted.begin(),
                                          results.predicted.begin() + static_cast<std::ptrdiff_t>(results.repredicted));
    writeRunSummary(console, summariseStarts(predicted, run.genes.annotated, run.genome));
    console << "  STARTS WITH CONFIDENCE >= 0.9: " << confidentStarts(results.confidences, 0.9) << '\n';
    return {};
}

// The proteins and coding sequences of the re-predicted genes, in the order
// of the GFF3 features.
std::string writeSequences(const RunData& run, const RunResults& results, std::ostream& console) {
    // Written record by record: the two files of a large genome would
    // otherwise be held whole, beside everything else the run holds.
    console << "  PROTEINS: " << proteinFile << '\n';
    OutputFile proteins;
    if (!openOutput(proteins, resultPath(run, proteinFile))) return cannotWrite(run, proteinFile);
    console << "  CODING SEQUENCES: " << geneSequenceFile << '\n';
    OutputFile bases;
    if (!openOutput(bases, resultPath(run, geneSequenceFile))) {
        closeOutput(proteins);
        return cannotWrite(run, geneSequenceFile);
    }
    TextSink proteinSink{nullptr, &proteins}, baseSink{nullptr, &bases};
    writeSequenceFiles(results, run.genome, run.settings.geneticCode, &proteinSink, &baseSink, run.search.workers);
    const bool proteinsWritten = closeOutput(proteins);
    const bool basesWritten = closeOutput(bases);
    if (!proteinsWritten) return cannotWrite(run, proteinFile);
    if (!basesWritten) return cannotWrite(run, geneSequenceFile);
    return {};
}

// The user's own annotation with the moved starts written into it.
std::string writeCorrectedCopy(const RunData& run, const RunResults& results, std::ostream& console) {
    if (run.annotationText.empty()) return {};
    const bool gff3 = run.settings.inputFormat == "GFF3";
    const char* const name = gff3 ? correctedGff3File : correctedGbffFile;
    console << "  YOUR ANNOTATION WITH THE NEW STARTS: " << name << '\n';
    // Written as it is made: the copy of a large annotation is not held
    // whole beside the annotation itself.
    OutputFile file;
    if (!openOutput(file, resultPath(run, name))) return cannotWrite(run, name);
    TextSink sink{nullptr, &file};
    if (gff3)
        writeCorrectedGff3Copy(run.annotationText, results, run.genome, sink);
    else
        writeCorrectedGbffCopy(run.annotationText, run.genbank, results, run.genome, run.settings.geneticCode, sink);
    if (!closeOutput(file)) return cannotWrite(run, name);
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
    RunResults results;
    if (problem.empty()) {
        runCascade(run, console);
        results = collectResults(run.genome, run.genes, run.grouped.candidates,
                                 confidenceTemperature(run.grouped.groups[0].start.model));
        if (run.grouped.groups.size() > 1) results.recordGroup = run.grouped.recordGroup;
        problem = writeTables(run, results, console);
    }
    if (problem.empty()) problem = writeModel(run, console);
    if (problem.empty()) problem = writeAnnotation(run, results, console);
    if (problem.empty()) problem = writeSequences(run, results, console);
    if (problem.empty()) problem = writeCorrectedCopy(run, results, console);
    if (!problem.empty()) return reportFailure(console, options.errors, problem);
    writeClosing(console);
    return 0;
}

}  // namespace quillet
