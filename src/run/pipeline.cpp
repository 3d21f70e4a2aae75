#include "run/pipeline.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>

#include "common/file_io.h"
#include "common/parallel.h"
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
#include "run/result_set.h"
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

StartPolicy startPolicy(const RunSettings& settings) { return {settings.cautious, settings.minConfidence}; }

// What the run owns from reading its inputs to writing its results.
struct RunData {
    RunSettings settings;
    SearchSettings search;
    Genome genome;
    GeneSet genes;
    std::string annotationText;  // the annotation as read, when its corrected copy is written
    GbffFile genbank;            // a GenBank annotation's features, for its copy
    GroupedRun grouped;          // the model (or models) the settings chose, as they scored, and every candidate
    ResultSet results;           // the result files as they are written
};

// Every result file a run may write: one that this run does not write is
// an earlier run's, and goes once this run's results are in place.
const std::vector<std::string> resultNames = {predictionFile, candidateFile,     parameterFile,
                                              logoFile,       gff3File,          proteinFile,
                                              geneSequenceFile, correctedGff3File, correctedGbffFile};

// The one place that puts a result file's fixed name under the output directory.
std::string resultPath(const RunData& run, const char* name) {
    return resultPathIn(run.results, name);
}

// Where a result is written until every result is complete. The result
// files may be made side by side, and each one notes its own.
std::mutex resultsNoted;
std::string partPath(RunData& run, const char* name) {
    const std::lock_guard<std::mutex> guard(resultsNoted);
    return partOf(run.results, resultPath(run, name));
}

std::string cannotWrite(const RunData& run, const char* name) {
    const std::string& directory = run.results.directory;
    const std::string where = directory.empty() ? std::string("the working directory") : directory;
    return "Cannot write " + resultPath(run, name) + ": check that " + where + " is writable and has free space.";
}

std::vector<RecordBounds> recordBounds(const Genome& genome) {
    std::vector<RecordBounds> bounds;
    bounds.reserve(genome.records.size());
    for (const SequenceRecord& record : genome.records) bounds.push_back({record.id, record.length});
    return bounds;
}

// The genome's records, each read as a linear sequence of its own.
Genome genomeOf(GenomeRead read, const Workers& workers) {
    std::vector<GenomeStrands> strands(read.records.size());
    std::vector<std::string> ids(read.records.size());
    forEachPiece(workers, read.records.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t r = begin; r < end; ++r) {
            FastaRecord& record = read.records[r];
            strands[r] = buildStrands(std::move(record.sequence));
            strands[r].ambiguous = std::move(record.ambiguous);
            ids[r] = std::move(record.id);
        }
    });
    return buildGenome(std::move(strands), ids, workers);
}

// Why an annotation left no gene, from the counts of its reading.
// `formatGiven`: the format was named (an option or INPUT), not recognised;
// `looksLike`, what the text would be recognised as.
std::string noGeneKept(const GeneListRead& read, long long dropped, const std::string& annotationPath,
                       const std::string& format, bool formatGiven, const std::string& looksLike,
                       const Genome& genome) {
    // A format named by hand that the text plainly is not (a gene list is
    // what a text of no recognised format is taken for) is the cause.
    if (formatGiven && !looksLike.empty() && looksLike != format && looksLike != "KALIX" && isAnnotationFormat(format))
        return "no gene kept: " + annotationPath + " read as " + format + " gives none, and it looks like " + looksLike +
               ": give -f " + looksLike + " (INPUT=" + looksLike + " in a settings file), or -f auto.";
    if (read.geneLines == 0) {
        return "no gene kept: no gene line read from " + annotationPath + " as INPUT=" + format +
               "; check that INPUT names the annotation's format.";
    }
    std::string line = "no gene kept: " + std::to_string(read.geneLines) + " gene lines read";
    if (dropped > 0)
        line += ", " + std::to_string(dropped) +
                " dropped by the filter (an end outside its record, longer than half of it, not whole codons, or "
                "cut at its record's end)";
    if (read.unmatched > 0) {
        line += ", " + std::to_string(read.unmatched) + " on a record the genome does not have";
        // A renamed header is the usual cause: both sides' names show it.
        auto listed = [](const std::vector<std::string>& names, std::size_t total) {
            std::string text;
            for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
            if (total > names.size()) text += ", ...";
            return text;
        };
        std::vector<std::string> genomeIds;
        for (const SequenceRecord& record : genome.records) {
            if (genomeIds.size() == 3) break;
            genomeIds.push_back(record.id.empty() ? std::string("(no id)") : record.id);
        }
        if (!read.unmatchedNames.empty())
            line += ": the annotation names " + listed(read.unmatchedNames, read.unmatchedNames.size()) +
                    ", the genome has " + listed(genomeIds, genome.records.size()) +
                    "; the two files must name the records alike";
    }
    return line + ".";
}

// A FASTA file of protein sequence given as the genome: letters that are
// amino acids and no base (E, F, I, L, P, Q) are common in its first lines.
bool looksLikeProtein(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[65536];
    const std::size_t size = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    std::size_t first = 0;
    while (first < size && std::isspace(static_cast<unsigned char>(buffer[first]))) ++first;
    if (first == size || buffer[first] != '>') return false;
    long long letters = 0, aminoOnly = 0, other = 0;
    bool header = false;
    for (std::size_t i = first; i < size; ++i) {
        const char c = buffer[i];
        if (c == '>') header = true;
        if (c == '\n') header = false;
        if (header || c == '\n' || c == '\r' || c == '*') continue;
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++other;
            continue;
        }
        ++letters;
        aminoOnly += std::strchr("EFILPQefilpq", c) != nullptr;
    }
    // Sequence lines of letters, a tenth of them no base at all.
    return letters >= 20 && 20 * other < letters && 10 * aminoOnly >= letters;
}

// Genome and gene list, with the input report. Returns the line that says why
// the run cannot go on, or an empty text.
std::string readInputs(const std::string& genomePath, const std::string& annotationPath, RunData& run,
                       std::ostream& console) {
    run.search = searchSettings(run.settings);

    // The annotation is read once: a pipe gives its bytes only once, and
    // its format is recognised from what was read. A file that is genome
    // and annotation at once is read once for both.
    // The genome's text and its two strands take about three times the
    // file's size (a pipe's size is not known ahead).
    if (run.search.workers.count == 1) {
        std::error_code unknown;
        const std::uintmax_t size = std::filesystem::is_regular_file(genomePath, unknown)
                                        ? std::filesystem::file_size(genomePath, unknown)
                                        : 0;
        if (!unknown && size > 0) prefaultHeap(static_cast<std::size_t>(std::min<std::uintmax_t>(size, 1ULL << 30)) * 3);
    }
    AnnotationText annotation = readAnnotationText(annotationPath);
    const bool formatGiven = run.settings.inputFormat != autoFormat;
    const std::string looksLike = annotation.error.empty() ? detectAnnotationFormat(annotation.text) : std::string();
    if (annotation.error.empty() && !formatGiven) {
        run.settings.inputFormat = looksLike;
        console << "  INPUT FORMAT DETECTED: " << run.settings.inputFormat << '\n';
    }
    const bool oneFile = genomePath == annotationPath && annotation.error.empty();
    // One FASTA file alone is a genome whose genes were forgotten.
    if (oneFile && !looksLikeGenbankFlat(annotation.text) && annotation.text.find("##FASTA") == std::string::npos &&
        annotation.text.find_first_not_of(" \t\r\n") != std::string::npos &&
        annotation.text[annotation.text.find_first_not_of(" \t\r\n")] == '>')
        return "the annotation argument is missing: " + genomePath +
               " is a FASTA file, which holds no genes; give them after it (ornifex GENOME ANNOTATION), or one "
               "GenBank file, or GFF3 with its sequence after ##FASTA.";
    // A GenBank file that is genome and annotation at once is parsed once:
    // the genome takes its sequences, the gene list its features.
    GbffFile parsed;
    bool parsedOnce = false;
    GenomeRead read;
    if (!oneFile) {
        read = readGenome(genomePath, run.search.workers);
    } else if (looksLikeGenbankFlat(annotation.text)) {
        parsed = parseGenbankFlat(annotation.text);
        parsedOnce = true;
        read = genomeOfGenbank(parsed, genomePath);
    } else {
        read = encodeGenomeText(annotation.text, genomePath, run.search.workers);
    }
    if (!read.error.empty()) return read.error;
    if (totalBases(read) == 0)
        return "file " + genomePath + " holds no bases: give a FASTA file with a sequence under its header.";
    const int repeatedIds = read.repeatedIds;
    run.genome = genomeOf(std::move(read), run.search.workers);
    // A gene list, a protein file or a binary given as the genome still
    // encodes, one code a character: most of it would be no base at all.
    if (run.genome.hasNonBases && looksLikeProtein(genomePath))
        return "file " + genomePath + " looks like protein sequence (amino-acid letters such as E, F, L, P, Q): " +
               "give the genome's nucleotide FASTA (or GenBank) as GENOME.";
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
                                       parsedOnce && run.settings.inputFormat == "GBFF" ? &parsed : nullptr,
                                       run.settings.cautious, run.search.workers);
    // The copy needs the features only; the genome is held already.
    for (GbffRecord& record : run.genbank.records) std::string().swap(record.sequence);
    if (!geneList.error.empty()) return geneList.error;
    run.annotationText = std::move(geneList.annotationText);
    const std::size_t genesRead = geneList.genes.size();
    run.genes = sortGenes(run.genome, std::move(geneList.genes), std::move(geneList.origins), run.search,
                          startPolicy(run.settings));
    // A gene cut at its record's end counts as one the filter dropped.
    console << "  NUMBER OF GENE: " << genesRead - run.genes.cutAtEdge.size() << '\n';
    if (const long long partial = keptFor(run.genes, KeptStart::partialStart); partial > 0)
        console << "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED: " << partial << '\n';
    if (const long long edge = keptFor(run.genes, KeptStart::atEdge); edge > 0)
        console << "    GENES AT THEIR RECORD'S EDGE (NO EVIDENCE FOR A START), KEPT AS ANNOTATED: " << edge << '\n';
    const long long dropped = geneList.dropped + static_cast<long long>(run.genes.cutAtEdge.size());
    if (dropped > 0) console << "    GENES DROPPED BY THE FILTER: " << dropped << '\n';
    const long long withoutStop = run.genes.withoutStop;
    if (withoutStop > 0)
        console << "    GENES NOT ENDING IN A STOP CODON" << (run.settings.cautious ? ", KEPT AS ANNOTATED: " : ": ")
                << withoutStop << '\n';
    if (geneList.unmatched > 0)
        console << "    GENES ON A RECORD THE GENOME DOES NOT HAVE: " << geneList.unmatched << '\n';
    if (geneList.unreadLocations > 0)
        console << "    FEATURES WHOSE LOCATION DOES NOT PARSE, PASSED THROUGH: " << geneList.unreadLocations << '\n';
    if (geneList.locationsBeyondRecord > 0)
        console << "    FEATURES REACHING PAST THEIR RECORD, PASSED THROUGH: " << geneList.locationsBeyondRecord
                << '\n';
    if (run.genes.genes.empty() && run.genes.partial.empty())
        return noGeneKept(geneList, dropped, annotationPath, run.settings.inputFormat, formatGiven, looksLike,
                          run.genome);
    // Starts learned from genes that end nowhere near a stop codon would be
    // junk reported as success.
    if (2 * withoutStop > run.genes.stopChecked)
        return std::to_string(withoutStop) + " of " + std::to_string(run.genes.stopChecked) +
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
std::string writeTables(RunData& run, const RunResults& results, std::ostream& console) {
    console << separator << '\n' << "OUTPUTS...\n";
    console << "  BAYESIAN SCORES FOR ALL CANDIDATES: " << candidateFile << '\n';
    const std::vector<std::string> ids = recordIds(run.genome);
    if (!writeGeneTable(run.grouped.candidates, ids, partPath(run, candidateFile), run.search.workers))
        return cannotWrite(run, candidateFile);
    console << "  TIS PREDICTION FOR EACH GENE: " << predictionFile << '\n';
    if (!writeGeneTable(results.predicted, ids, partPath(run, predictionFile), run.search.workers))
        return cannotWrite(run, predictionFile);
    return {};
}

// The parameter report and the logo drawn from the model as it scored;
// with several models, each under a heading of its own.
std::string writeModel(RunData& run, std::ostream& console) {
    console << "  PARAMTERS LERANED: " << parameterFile << '\n';
    OutputFile file;
    if (!openOutput(file, partPath(run, parameterFile))) return cannotWrite(run, parameterFile);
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
    if (!writeWholeFile(partPath(run, logoFile), svg)) return cannotWrite(run, logoFile);
    return {};
}

// The predictions as GFF3 and what happened to the annotation's starts.
std::string writeAnnotation(RunData& run, const RunResults& results, std::ostream& console) {
    const Gff3Annotation gff3 = resultsGff3(results, run.genome);
    console << "  GFF3 ANNOTATION: " << gff3File << '\n';
    if (!writeWholeFile(partPath(run, gff3File), gff3.text)) return cannotWrite(run, gff3File);
    console << "    GENES LEFT OUT OF IT (NO START CODON): " << gff3.genesLeftOut << '\n';
    writeRunSummary(console, repredictedStarts(results, run.genome));
    if (run.settings.cautious)
        console << "  STARTS KEPT AS ANNOTATED FOR WANT OF EVIDENCE (PARTIAL, AT AN EDGE, UNSCORED): "
                << std::count_if(results.kept.begin(), results.kept.end(),
                                 [](KeptStart why) { return why != KeptStart::repredicted; })
                << '\n';
    if (run.settings.minConfidence > 0.0)
        console << "  MOVES BELOW THE MINIMUM CONFIDENCE " << run.settings.minConfidence << ", ONLY SUGGESTED: "
                << std::count_if(results.suggestedStart.begin(), results.suggestedStart.end(),
                                 [](int start) { return start != 0; })
                << '\n';
    console << "  STARTS WITH CONFIDENCE >= 0.9: " << confidentStarts(results.confidences, 0.9) << '\n';
    return {};
}

// The proteins and coding sequences of the re-predicted genes, in the order
// of the GFF3 features.
std::string writeSequences(RunData& run, const RunResults& results, std::ostream& console) {
    // Written record by record: the two files of a large genome would
    // otherwise be held whole, beside everything else the run holds.
    console << "  PROTEINS: " << proteinFile << '\n';
    OutputFile proteins;
    if (!openOutput(proteins, partPath(run, proteinFile))) return cannotWrite(run, proteinFile);
    console << "  CODING SEQUENCES: " << geneSequenceFile << '\n';
    OutputFile bases;
    if (!openOutput(bases, partPath(run, geneSequenceFile))) {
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
std::string writeCorrectedCopy(RunData& run, const RunResults& results, std::ostream& console) {
    if (run.annotationText.empty()) return {};
    const bool gff3 = run.settings.inputFormat == "GFF3";
    const char* const name = gff3 ? correctedGff3File : correctedGbffFile;
    console << "  YOUR ANNOTATION WITH THE NEW STARTS: " << name << '\n';
    // Written as it is made: the copy of a large annotation is not held
    // whole beside the annotation itself.
    OutputFile file;
    if (!openOutput(file, partPath(run, name))) return cannotWrite(run, name);
    TextSink sink{nullptr, &file};
    if (gff3)
        writeCorrectedGff3Copy(run.annotationText, results, run.genome, sink);
    else
        writeCorrectedGbffCopy(run.annotationText, run.genbank, results, run.genome, run.settings.geneticCode, sink);
    if (!closeOutput(file)) return cannotWrite(run, name);
    return {};
}

// Whether any result's place holds something other than a file (a link, a
// device), which a result is written through.
bool resultGoesThrough(const RunData& run) {
    std::error_code error;
    for (const std::string& name : resultNames) {
        const std::filesystem::file_status status =
            std::filesystem::symlink_status(resultPathIn(run.results, name), error);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return true;
    }
    return false;
}

// Every result file; returns the first failure line or "". Each file is
// made apart from the others, so with threads they are made side by side,
// their console lines held and given in the order of one thread. Where a
// result would be written through a link, one file follows the other as on
// one thread: a failure then stops the rest before they write anything.
std::string writeResults(RunData& run, const RunResults& results, std::ostream& console) {
    const std::function<std::string(std::ostream&)> stages[] = {
        [&](std::ostream& out) { return writeTables(run, results, out); },
        [&](std::ostream& out) { return writeModel(run, out); },
        [&](std::ostream& out) { return writeAnnotation(run, results, out); },
        [&](std::ostream& out) { return writeSequences(run, results, out); },
        [&](std::ostream& out) { return writeCorrectedCopy(run, results, out); },
    };
    constexpr std::size_t count = sizeof stages / sizeof stages[0];
    if (run.search.workers.count == 1 || resultGoesThrough(run)) {
        for (const auto& stage : stages)
            if (std::string problem = stage(console); !problem.empty()) return problem;
        return {};
    }
    std::ostringstream lines[count];
    std::string problems[count];
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < count; ++i) tasks.emplace_back([&, i] { problems[i] = stages[i](lines[i]); });
    runTogether(run.search.workers, tasks.data(), tasks.size());
    for (std::size_t i = 0; i < count; ++i) {
        console << lines[i].str();
        if (!problems[i].empty()) return problems[i];
    }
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
    run.results.directory = options.outputDirectory;
    run.results.madeDirectories = options.madeDirectories;
    guardInterrupts(run.results);
    std::string problem = directoriesInTheWay(run.results, resultNames);
    if (problem.empty()) problem = readInputs(options.genomePath, options.annotationPath, run, console);
    RunResults results;
    if (problem.empty()) {
        runCascade(run, console);
        // The training's states are gone; what the threads held of them
        // goes back before the result files are made. One thread's freed
        // memory serves the results as it is, which would otherwise take
        // it back from the system page by page.
        if (run.search.workers.count > 1) releaseFreedMemory();
        results = collectResults(run.genome, run.genes, run.grouped.candidates,
                                 confidenceTemperature(run.grouped.groups[0].start.model), startPolicy(run.settings),
                                 run.search.workers);
        if (run.grouped.groups.size() > 1) results.recordGroup = run.grouped.recordGroup;
        problem = writeResults(run, results, console);
    }
    if (problem.empty()) {
        problem = commitResults(run.results, resultNames);
        // In place: a signal from now on stops a run whose work is done.
        if (problem.empty()) releaseInterrupts();
    }
    if (!problem.empty()) {
        abandonResults(run.results);
        releaseInterrupts();
        return reportFailure(console, options.errors, problem);
    }
    releaseInterrupts();
    writeClosing(console);
    return 0;
}

}  // namespace quillet
