#include "run/pipeline.h"

#include <algorithm>
#include <ostream>
#include <unordered_set>

#include "common/file_io.h"
#include "common/number_format.h"
#include "input/annotation.h"
#include "input/annotation_format.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "model/candidates.h"
#include "model/combined.h"
#include "model/scoring.h"
#include "model/training.h"
#include "report/combined_report.h"
#include "input/genbank_flat.h"
#include "report/corrected_genbank.h"
#include "report/corrected_gff3.h"
#include "report/gene_sequences.h"
#include "report/start_confidence.h"
#include "report/gene_table.h"
#include "report/logo_svg.h"
#include "report/gff3_output.h"
#include "report/parameter_report.h"
#include "report/start_changes.h"
#include "run/settings.h"
#include "run/start_method.h"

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
    std::vector<GeneRecord> genes;    // the gene list, strand positions
    std::vector<FileGene> annotated;  // the same genes as read, in file coordinates
    std::vector<GeneOrigin> origins;  // what the annotation says of each of them
    // Genes whose 5' end runs off their record: no start to re-predict, so
    // they are neither trained on nor scored, and leave the run as annotated.
    std::vector<FileGene> partial;
    std::vector<GeneOrigin> partialOrigins;
    std::string annotationText;  // the annotation as read, when its corrected copy is written
    GbffFile genbank;            // a GenBank annotation's features, for its copy
    StartModelRun startModel;         // the model the settings chose, with what it keeps between passes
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

std::vector<std::string> recordIds(const Genome& genome) {
    std::vector<std::string> ids;
    ids.reserve(genome.records.size());
    for (const SequenceRecord& record : genome.records) ids.push_back(record.id);
    return ids;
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

// Genes whose last codon is no stop of the settings: genome and annotation
// may not belong together.
long long genesWithoutStop(const RunData& run) {
    long long count = 0;
    for (const GeneRecord& gene : run.genes) {
        const std::string& strand = strandOf(run.genome, gene);
        const bool inside = gene.stop >= 0 && static_cast<long long>(gene.stop) + 3 <= static_cast<long long>(strand.size());
        if (!inside || !codonIn(run.search.stopCodons, strand, gene.stop)) ++count;
    }
    return count;
}

// A gene with no start codon at its annotated start within the first codon
// of its strand runs off the contig: what it lacks is sequence, not a start.
bool runsOffItsRecord(const RunData& run, const GeneRecord& gene) {
    return gene.start != noStart && gene.start < 3 && !codonIn(run.search.startCodons, strandOf(run.genome, gene), gene.start);
}

// Moves the genes whose 5' end is partial out of the training's list.
void setPartialGenesAside(RunData& run) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < run.genes.size(); ++i) {
        if (run.origins[i].partialStart || runsOffItsRecord(run, run.genes[i])) {
            run.partial.push_back(run.annotated[i]);
            run.partialOrigins.push_back(std::move(run.origins[i]));
            continue;
        }
        run.genes[kept] = run.genes[i];
        run.annotated[kept] = run.annotated[i];
        if (kept != i) run.origins[kept] = std::move(run.origins[i]);
        ++kept;
    }
    run.genes.resize(kept);
    run.annotated.resize(kept);
    run.origins.resize(kept);
}

std::string stopCodonList(const SearchSettings& search) {
    std::string list;
    if (std::none_of(search.stopCodons.begin(), search.stopCodons.end(), [](bool stop) { return stop; }))
        return "(no stop codon is set)";
    for (int code = 0; code < 64; ++code)
        if (search.stopCodons[static_cast<std::size_t>(code)]) list += (list.empty() ? "" : ",") + codonName(code);
    return list;
}

// Why an annotation left no gene, from the counts of its reading.
std::string noGeneKept(const GeneListRead& read, const std::string& annotationPath, const std::string& format) {
    if (read.geneLines == 0)
        return "no gene kept: no gene line read from " + annotationPath + " as INPUT=" + format +
               "; check that INPUT names the annotation's format.";
    std::string line = "no gene kept: " + std::to_string(read.geneLines) + " gene lines read";
    if (read.dropped > 0)
        line += ", " + std::to_string(read.dropped) +
                " dropped by the filter (an end outside its record, longer than half of it, or not whole codons)";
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
    GenomeRead read = !oneFile ? readGenome(genomePath)
                      : looksLikeGenbankFlat(annotation.text) ? genomeOfGenbankText(annotation.text, genomePath)
                                                              : encodeGenomeText(annotation.text, genomePath);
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
                                       recordBounds(run.genome), &run.genbank);
    // The copy needs the features only; the genome is held already.
    for (GbffRecord& record : run.genbank.records) std::string().swap(record.sequence);
    if (!geneList.error.empty()) return geneList.error;
    run.annotated = std::move(geneList.genes);
    run.origins = std::move(geneList.origins);
    run.annotationText = std::move(geneList.annotationText);
    run.origins.resize(run.annotated.size());
    run.genes.reserve(run.annotated.size());
    for (const FileGene& gene : run.annotated)
        run.genes.push_back(toStrandPositions(gene, recordAt(run.genome, gene.record).length));
    console << "  NUMBER OF GENE: " << run.genes.size() << '\n';
    setPartialGenesAside(run);
    if (!run.partial.empty())
        console << "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED: " << run.partial.size() << '\n';
    if (geneList.dropped > 0) console << "    GENES DROPPED BY THE FILTER: " << geneList.dropped << '\n';
    const long long withoutStop = genesWithoutStop(run);
    if (withoutStop > 0) console << "    GENES NOT ENDING IN A STOP CODON: " << withoutStop << '\n';
    if (geneList.unmatched > 0)
        console << "    GENES ON A RECORD THE GENOME DOES NOT HAVE: " << geneList.unmatched << '\n';
    if (geneList.unreadLocations > 0)
        console << "    FEATURES WHOSE LOCATION DOES NOT PARSE, PASSED THROUGH: " << geneList.unreadLocations << '\n';
    if (geneList.locationsBeyondRecord > 0)
        console << "    FEATURES REACHING PAST THEIR RECORD, PASSED THROUGH: " << geneList.locationsBeyondRecord
                << '\n';
    if (run.genes.empty() && run.partial.empty())
        return noGeneKept(geneList, annotationPath, run.settings.inputFormat);
    // Starts learned from genes that end nowhere near a stop codon would be
    // junk reported as success.
    if (2 * withoutStop > static_cast<long long>(run.genes.size()))
        return std::to_string(withoutStop) + " of " + std::to_string(run.genes.size()) +
               " genes do not end in a stop codon of the set " + stopCodonList(run.search) + ": the genome " +
               genomePath + " and the annotation " + annotationPath +
               " may not belong together, or the stop codon set may not fit the genome.";
    return {};
}

// One training pass per Markov order 0 .. MAXORDER; the model is left at
// MAXORDER, or at -1 when MAXORDER is below 0 and nothing was trained.
void runCascade(RunData& run, std::ostream& console) {
    console << separator << '\n' << "CASCADE COMBINATION OF DIFFERENT MARKOV MODELS...\n";
    run.startModel = prepareStartModel(run.settings.method, run.search, run.genome, run.genes);
    for (int order = 0; order <= run.settings.maxOrder; ++order) {
        writePassHeading(console, order);
        trainStartModelPass(run.startModel, order, run.genome, run.genes, console);
    }
    setTrainedOrder(run.startModel, run.settings.maxOrder < 0 ? -1 : run.settings.maxOrder);
}

// Every gene as the run leaves it: the re-predicted genes first, in the
// training's order, then the partial ones as annotated.
struct RunResults {
    std::vector<FileGene> predicted;
    std::vector<FileGene> annotated;
    std::vector<const GeneOrigin*> origins;
    std::vector<char> partial;       // 1: a partial gene, left as annotated
    std::vector<std::string> ids;    // unique, the annotation's own where it has one
    std::vector<std::size_t> table;  // order of the prediction table
    std::vector<std::size_t> features;  // order of the GFF3 features and the sequence files
    std::vector<StartConfidence> confidences;  // unknown for partial genes and genes without a start
};

// IDs as the annotation gave them, so that results join back to it; a gene
// without one is gene_N, N its place in the prediction table. A repeated ID
// gets "_2", "_3", ... so that every ID names one gene.
std::vector<std::string> uniqueIds(const RunResults& results) {
    std::vector<std::string> ids(results.predicted.size());
    std::unordered_set<std::string> taken;
    for (std::size_t place = 0; place < results.table.size(); ++place) {
        const std::size_t i = results.table[place];
        const std::string own = results.origins[i]->id;
        std::string id = own.empty() ? "gene_" + std::to_string(place + 1) : own;
        for (int copy = 2; !taken.insert(id).second; ++copy) id = own.empty() ? id + "_" : own + "_" + std::to_string(copy);
        ids[i] = std::move(id);
    }
    return ids;
}

// GFF3 tools (bgzip and tabix among them) want features by start within
// each sequence, and sequences in the order of the genome.
std::vector<std::size_t> featureOrder(const std::vector<FileGene>& genes) {
    std::vector<std::size_t> order(genes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&genes](std::size_t a, std::size_t b) {
        const FileGene &x = genes[a], &y = genes[b];
        if (x.record != y.record) return x.record < y.record;
        if (x.left != y.left) return x.left < y.left;
        return x.right < y.right;
    });
    return order;
}

RunResults collectResults(const RunData& run) {
    RunResults results;
    const std::size_t count = run.genes.size() + run.partial.size();
    results.predicted.reserve(count);
    for (const GeneRecord& gene : run.genes)
        results.predicted.push_back(toFileCoordinates(gene, recordAt(run.genome, gene.record).length));
    results.annotated = run.annotated;
    for (const GeneOrigin& origin : run.origins) results.origins.push_back(&origin);
    results.partial.assign(run.genes.size(), 0);
    for (std::size_t i = 0; i < run.partial.size(); ++i) {
        results.predicted.push_back(run.partial[i]);
        results.annotated.push_back(run.partial[i]);
        results.origins.push_back(&run.partialOrigins[i]);
        results.partial.push_back(1);
    }
    results.table = tableOrder(results.predicted);
    results.features = featureOrder(results.predicted);
    results.ids = uniqueIds(results);
    return results;
}

// The candidate scores and the predictions, and from the candidates each
// start's confidence. Returns the failure line or "".
std::string writeTables(const RunData& run, RunResults& results, std::ostream& console) {
    console << separator << '\n' << "OUTPUTS...\n";
    console << "  BAYESIAN SCORES FOR ALL CANDIDATES: " << candidateFile << '\n';
    const std::vector<std::string> ids = recordIds(run.genome);
    const std::vector<FileGene> candidates = scoreStartModel(run.startModel, run.genome, run.genes);
    const std::vector<FileGene> repredicted(results.predicted.begin(),
                                            results.predicted.begin() + static_cast<std::ptrdiff_t>(run.genes.size()));
    results.confidences = startConfidences(repredicted, candidates, confidenceTemperature(run.startModel));
    results.confidences.resize(results.predicted.size());
    if (!writeGeneTable(candidates, ids, resultPath(run, candidateFile))) return cannotWrite(run, candidateFile);
    console << "  TIS PREDICTION FOR EACH GENE: " << predictionFile << '\n';
    if (!writeGeneTable(results.predicted, ids, resultPath(run, predictionFile)))
        return cannotWrite(run, predictionFile);
    return {};
}

// The parameter report and the logo drawn from the model as it scored.
std::string writeModel(const RunData& run, std::ostream& console) {
    const LearnedModel learned = learnedModel(run.startModel);
    console << "  PARAMTERS LERANED: " << parameterFile << '\n';
    if (!writeParameterReport(learned.tables, run.settings.maxOrder, resultPath(run, parameterFile),
                              learned.parameterAppendix))
        return cannotWrite(run, parameterFile);
    // An untrained model (MAXORDER below 0) has no tables to draw.
    if (learned.tables.trueTis.rows == 0) {
        console << "  SEQUENCE LOGO OF THE MODEL: not written, MAXORDER is below 0 so no model was trained\n";
        return {};
    }
    console << "  SEQUENCE LOGO OF THE MODEL: " << logoFile << '\n';
    std::vector<ClassLogo> logos = modelLogos(learned.tables, learned.upstream);
    for (const ClassLogo& extra : learned.extraLogos) logos.push_back(extra);
    if (!writeWholeFile(resultPath(run, logoFile), renderLogoSvg(logos, learned.tables.order)))
        return cannotWrite(run, logoFile);
    return {};
}

// The predictions as GFF3 and what happened to the annotation's starts.
std::string writeAnnotation(const RunData& run, const RunResults& results, std::ostream& console) {
    const Gff3Annotation gff3 = buildGff3(results.predicted, results.annotated, results.features, run.genome,
                                          &results.ids, &results.partial, &results.confidences);
    console << "  GFF3 ANNOTATION: " << gff3File << '\n';
    if (!writeWholeFile(resultPath(run, gff3File), gff3.text)) return cannotWrite(run, gff3File);
    console << "    GENES LEFT OUT OF IT (NO START CODON): " << gff3.genesLeftOut << '\n';
    const std::vector<FileGene> predicted(results.predicted.begin(),
                                          results.predicted.begin() + static_cast<std::ptrdiff_t>(run.genes.size()));
    writeRunSummary(console, summariseStarts(predicted, run.annotated, run.genome));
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
    std::string record;
    for (const std::size_t i : results.features) {
        if (results.partial[i]) continue;
        const FileGene& gene = results.predicted[i];
        const SequenceRecord& sequence = recordAt(run.genome, gene.record);
        const std::string coding = codingSequence(gene, sequence);
        // A gene without a start codon has no sequence to give.
        if (coding.empty()) continue;
        const bool moved = classifyStart(gene, results.annotated[i], sequence.length) != StartChange::kept;
        std::string header = results.ids[i] + " " + (sequence.id.empty() ? fallbackSequenceId : sequence.id) + ":" +
                             std::to_string(gene.left) + "-" + std::to_string(gene.right) +
                             (gene.forward ? "(+)" : "(-)") + " start_moved=" + (moved ? "true" : "false");
        appendConfidenceWords(header, results.confidences[i], ' ');
        record.clear();
        appendFastaRecord(record, header, proteinSequence(coding, run.settings.geneticCode));
        writeOutput(proteins, record);
        record.clear();
        appendFastaRecord(record, header, coding);
        writeOutput(bases, record);
    }
    const bool proteinsWritten = closeOutput(proteins);
    const bool basesWritten = closeOutput(bases);
    if (!proteinsWritten) return cannotWrite(run, proteinFile);
    if (!basesWritten) return cannotWrite(run, geneSequenceFile);
    return {};
}

// The re-predicted genes whose feature the annotation file holds, each with
// a start codon: their start moved, or stood and has its confidence to tell.
std::vector<std::size_t> repredictedFeatures(const RunData& run, const RunResults& results) {
    std::vector<std::size_t> genes;
    for (std::size_t i = 0; i < run.genes.size(); ++i) {
        const StartChange change = classifyStart(results.predicted[i], results.annotated[i],
                                                 recordAt(run.genome, results.predicted[i].record).length);
        if (results.origins[i]->place != GeneOrigin().place && change != StartChange::noStartCodon)
            genes.push_back(i);
    }
    return genes;
}

// "start confidence 0.97; alternative start 367 (confidence 0.0215)" for a
// GenBank note.
std::string confidenceNote(const StartConfidence& confidence) {
    if (!confidence.known) return {};
    std::string note = "start confidence ";
    appendReal(note, confidence.confidence);
    if (confidence.hasAlternative) {
        note += "; alternative start " + std::to_string(confidence.alternativeStart) + " (confidence ";
        appendReal(note, confidence.alternativeConfidence);
        note += ')';
    }
    return note;
}

void writeCorrectedGbff(const RunData& run, const RunResults& results, TextSink& sink) {
    std::vector<GbffStartMove> moves;
    for (const std::size_t i : repredictedFeatures(run, results)) {
        const FileGene& now = results.predicted[i];
        const SequenceRecord& record = recordAt(run.genome, now.record);
        const bool kept = startEnd(now) == startEnd(results.annotated[i]);
        moves.push_back({results.origins[i]->place, now.left, now.right, startEnd(results.annotated[i]),
                         kept ? std::string() : proteinSequence(codingSequence(now, record), run.settings.geneticCode),
                         confidenceNote(results.confidences[i])});
    }
    writeCorrectedGenbankFlat(run.annotationText, run.genbank, moves, sink);
}

void writeCorrectedGff3Copy(const RunData& run, const RunResults& results, TextSink& sink) {
    std::vector<Gff3StartMove> moves;
    for (const std::size_t i : repredictedFeatures(run, results)) {
        std::string attributes;
        appendConfidenceWords(attributes, results.confidences[i], ';');
        if (!attributes.empty()) attributes.erase(0, 1);
        moves.push_back({results.origins[i]->place, startEnd(results.predicted[i]), startEnd(results.annotated[i]),
                         std::move(attributes)});
    }
    writeCorrectedGff3(run.annotationText, moves, sink);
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
        writeCorrectedGff3Copy(run, results, sink);
    else
        writeCorrectedGbff(run, results, sink);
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
        results = collectResults(run);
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
