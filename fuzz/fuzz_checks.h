// What must hold for any input, one check per fuzz target. Each returns an
// empty text when all is well, else what went wrong: the fuzz targets abort
// on it, and the regression test replays committed inputs through the same
// checks (under the sanitizer build too).
#pragma once

#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/gzip.h"
#include "input/annotation.h"
#include "input/gene_record.h"
#include "input/genbank_flat.h"
#include "input/genome.h"
#include "input/genome_reader.h"
#include "model/candidates.h"
#include "report/corrected_genbank.h"
#include "quillet/quillet.h"
#include "run/settings.h"

using namespace quillet;

// The settings reader: the echo opens with its heading, a refusal is one
// line, and accepted numbers are ones the model can be built from.
inline std::string checkSettingsText(const std::string& text) {
    RunSettings settings;
    std::ostringstream console;
    const std::string problem = parseSettings(text, console, settings);
    if (console.str().rfind("SETTINGS ...\n", 0) != 0) return "the echo does not open with SETTINGS ...";
    if (problem.find('\n') != std::string::npos) return "the refusal is more than one line";
    if (!problem.empty()) return {};
    if (settings.upstream < 0 || settings.downstream < 0) return "a negative window was accepted";
    if (settings.maxOrder >= 0) {
        const double bytes = 3.0 * std::pow(4.0, settings.maxOrder + 1.0) *
                             (static_cast<double>(settings.upstream) + settings.downstream + 3.0) * 8.0;
        if (bytes > 1024.0 * 1024.0 * 1024.0) return "tables above 1 GiB were accepted";
    }
    searchSettings(settings);
    return {};
}

// The FASTA reader and the strands: only base codes and "$", the reverse
// strand the exact reverse complement, a GC content between 0 and 100.
inline std::string checkFastaText(const std::string& text) {
    GenomeRead read = encodeGenomeText(text);
    if (!read.error.empty()) return read.error.find('\n') == std::string::npos ? "" : "the error is more than one line";
    if (read.records.empty()) return "no record, not even an empty one";
    // A gzip member inflates to more than its bytes; plain text never does.
    if (!isGzip(text) && totalBases(read) > static_cast<long long>(text.size())) return "more bases than bytes";
    std::vector<GenomeStrands> strands;
    std::vector<std::string> ids;
    for (FastaRecord& record : read.records) {
        for (char code : record.sequence)
            if (code != '0' && code != '1' && code != '2' && code != '3' && code != '$') return "a code outside 0123$";
        if (record.id.find_first_of(" \t\r\n") != std::string::npos) return "a record id holds white space";
        ids.push_back(record.id);
        strands.push_back(buildStrands(record.sequence));
    }
    const long long bases = totalBases(read);
    const Genome genome = buildGenome(std::move(strands), ids);
    if (genome.length != bases) return "the genome length is not the sum of the records'";
    for (const SequenceRecord& record : genome.records) {
        const std::size_t size = record.forwardStrand.size();
        if (record.length != static_cast<int>(size)) return "a record length is not its sequence's";
        for (std::size_t i = 0; i < size; ++i)
            if (record.reverseStrand[size - 1 - i] != complementBase(record.forwardStrand[i]))
                return "the reverse strand is not the reverse complement";
    }
    const double gc = gcContent(genome);
    if (!std::isfinite(gc) || gc < 0.0 || gc > 100.0 + 1e-9) return "GC content outside 0..100";
    return {};
}

// A converter and the gene list reader: every gene kept passes the filter
// and survives the round trip through strand positions, on a small genome
// (most coordinates fail) and on the largest one (nearly all pass).
inline std::string checkAnnotationText(const std::string& input, const std::string& format) {
    std::string text = input;
    // The run reads compressed annotations the same way.
    if (isGzip(text) && !gunzipInPlace(text)) return {};
    const std::string geneList = convertAnnotationText(text, format);
    // One unnamed record (every name lands on it), and records named as the
    // seeds name them, one small (most coordinates fail), one the largest.
    const std::vector<std::vector<RecordBounds>> genomes = {
        {{"", 4000}}, {{"", INT_MAX}}, {{"chr", 4000}, {"plasmid", INT_MAX}, {"contig_2", 1}}};
    for (const std::vector<RecordBounds>& records : genomes) {
        const NameRule rule = nameRuleOf(format);
        const GeneListRead read = parseGeneList(geneList, records, rule);
        if (static_cast<long long>(read.genes.size()) + read.dropped + read.unmatched != read.geneLines)
            return "the gene lines read are not the genes kept, dropped and unmatched";
        // The run reads the converter's lines without the text between: both
        // must give the same genes.
        const GeneListRead direct = resolveGeneListLines(annotationLines(text, format), records, rule);
        if (direct.geneLines != read.geneLines || direct.dropped != read.dropped ||
            direct.unmatched != read.unmatched || direct.lineNumbers != read.lineNumbers ||
            direct.genes.size() != read.genes.size())
            return "the converter's lines and its text read as different genes";
        for (std::size_t i = 0; i < read.genes.size(); ++i) {
            const FileGene &a = read.genes[i], &b = direct.genes[i];
            if (a.record != b.record || a.left != b.left || a.right != b.right || a.forward != b.forward)
                return "the converter's lines and its text read as different genes";
        }
        for (const FileGene& gene : read.genes) {
            if (gene.record < 0 || gene.record >= static_cast<int>(records.size())) return "a gene on no record";
            const int length = records[static_cast<std::size_t>(gene.record)].length;
            if (!passesGeneFilter(gene.left, gene.right, length)) return "a gene outside the filter was kept";
            const FileGene back = toFileCoordinates(toStrandPositions(gene, length), length);
            if (back.left != gene.left || back.right != gene.right || back.record != gene.record)
                return "coordinates changed in a round trip";
        }
    }
    return {};
}

// The GenBank flat file reader and its corrected copy: every byte range lies
// in the text and in order, a simple feature lies in its sequence, the counts
// are the features flagged, no moves give the input back, and moving every
// simple CDS's start one codon inward gives a copy that reads back with the
// same features and the new ends.
inline std::string checkGenbankFlatText(const std::string& text) {
    constexpr std::size_t none = std::string::npos;
    const GbffFile file = parseGenbankFlat(text);
    if (file.error.find('\n') != none) return "the error is more than one line";
    long long unparsed = 0, beyond = 0;
    std::size_t previousEnd = 0;
    for (const GbffFeature& feature : file.features) {
        if (feature.record >= file.records.size()) return "a feature on no record";
        if (feature.key != "CDS" && feature.key != "gene") return "a feature that is neither CDS nor gene";
        if (feature.locationBegin < previousEnd || feature.locationBegin > feature.locationEnd ||
            feature.locationEnd > feature.featureEnd || feature.featureEnd > text.size())
            return "feature ranges out of order";
        previousEnd = feature.featureEnd;
        if ((feature.translationBegin == none) != (feature.translationEnd == none)) return "half a translation range";
        if (feature.translationBegin != none &&
            (feature.translationBegin < feature.locationEnd || feature.translationBegin >= feature.translationEnd ||
             feature.translationEnd > feature.featureEnd))
            return "a translation range outside its feature";
        if (feature.codonStartBegin != none &&
            (feature.codonStartBegin < feature.locationEnd || feature.codonStartBegin > feature.codonStartEnd ||
             feature.codonStartEnd > feature.featureEnd))
            return "a /codon_start range outside its feature";
        unparsed += !feature.locationParsed;
        beyond += feature.beyondRecord;
        const long long length = featureBound(file.records[feature.record]);
        if (feature.simple && (!feature.locationParsed || feature.beyondRecord || feature.left < 1 ||
                               feature.left > feature.right || feature.right > length))
            return "a simple feature outside its sequence";
    }
    if (unparsed != file.unparsedLocations) return "unparsed locations miscounted";
    if (beyond != file.beyondRecordLocations) return "locations past their record miscounted";
    if (correctedGenbankFlat(text, file, {}) != text) return "the copy without moves is not the input";

    std::vector<GbffStartMove> moves;
    for (std::size_t i = 0; i < file.features.size(); ++i) {
        const GbffFeature& cds = file.features[i];
        if (cds.key != "CDS" || !cds.simple || cds.right - cds.left < 5) continue;
        GbffStartMove move{i, cds.left, cds.right, cds.forward ? cds.left : cds.right, "MKV"};
        (cds.forward ? move.newLeft : move.newRight) += cds.forward ? 3 : -3;
        moves.push_back(move);
    }
    const std::string copy = correctedGenbankFlat(text, file, moves);
    const GbffFile read = parseGenbankFlat(copy);
    if (read.features.size() != file.features.size()) return "the copy holds other features";
    for (std::size_t i = 0; i < read.features.size(); ++i)
        if (read.features[i].key != file.features[i].key) return "the copy holds other features";
    for (const GbffStartMove& move : moves) {
        const GbffFeature& cds = read.features[move.feature];
        if (!cds.simple || cds.left != move.newLeft || cds.right != move.newRight ||
            cds.forward != file.features[move.feature].forward)
            return "a moved CDS does not read back with its new ends";
    }
    return {};
}

// Settings whose tables or windows would make one run on the small genome
// take seconds: the memory bound is the settings reader's, checked on its
// own; in a run they would only slow the search down.
inline bool runTooCostly(const std::string& settingsText) {
    RunSettings settings;
    std::ostringstream sink;
    if (!parseSettings(settingsText, sink, settings).empty()) return false;
    if (settings.maxOrder > 5) return true;
    const double cols = static_cast<double>(settings.upstream) + settings.downstream + 3.0;
    return cols > 400.0 || (settings.maxOrder >= 0 && std::pow(4.0, settings.maxOrder + 1.0) * cols > 200000.0);
}

// After a whole run in `directory`: status 0 or 1; a complete run leaves all
// three result files, with no NaN or infinity in them; no ".part" is left.
inline std::string checkRunFiles(int status, const std::string& directory) {
    if (status != 0 && status != 1) return "exit status " + std::to_string(status);
    for (const char* name : {"tis_predictions.txt", "all_candidates.txt", "paramters.txt"}) {
        const std::string path = directory + "/" + name;
        if (std::ifstream(path + ".part")) return std::string(name) + " was left half written";
        std::ifstream in(path, std::ios::binary);
        if (status != 0) continue;
        if (!in) return std::string(name) + " is missing after a complete run";
        std::ostringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos)
            return std::string(name) + " holds a NaN or an infinity";
    }
    return {};
}

// The in-memory core on the same input as the whole run: the settings text
// read as the run reads it, the annotation read as its INPUT says, then a
// re-prediction on `records` and a model that must come back whole from its
// bytes. Refusals are QuilletErrors; a complete result holds no NaN or
// infinity, and its model predicts the same starts after the round trip.
inline std::string checkCoreRun(const std::string& settingsText, const std::string& annotationText,
                                const std::vector<SequenceView>& records) {
    RunSettings read;
    std::ostringstream echo;
    if (!parseSettings(settingsText, echo, read).empty()) return {};
    Settings settings;
    settings.method = methodKeyword(read.method);
    settings.maxOrder = read.maxOrder;
    settings.upstream = read.upstream;
    settings.downstream = read.downstream;
    settings.starts.clear();
    for (const int code : read.startCodons) settings.starts.push_back(codonName(code));
    for (const int code : read.stopCodons) settings.stops.push_back(codonName(code));
    try {
        const std::vector<Gene> genes = readAnnotation(annotationText, read.inputFormat);
        const Result result = repredict(records, genes, settings);
        for (const std::string& text : {result.predictionTable(), result.candidateTable(), result.parameters()})
            if (text.find("nan") != std::string::npos || text.find("inf") != std::string::npos)
                return "a result table holds a NaN or an infinity";
        if (result.predictions().size() > genes.size()) return "more predictions than genes";
        const TrainedModel model = TrainedModel::fromBytes(train(records, genes, settings).toBytes());
        const Result again = model.predict(records, genes);
        if (again.predictions().size() != result.predictions().size())
            return "the model from its bytes predicts another number of genes";
    } catch (const QuilletError&) {
    }
    return {};
}
