#include "input/annotation.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/gzip.h"
#include "input/annotation_format.h"
#include "input/genbank_flat.h"
#include "input/gff3_annotation.h"
#include "input/prodigal_annotation.h"
#include "input/text_cursor.h"

namespace quillet {

namespace {

// Where a converter's gene lines go, with what it knows of each gene beside.
struct GeneLines {
    GeneLineSink sink;
    std::vector<GeneOrigin>* origins = nullptr;  // one per gene line, when asked for
};

void appendGeneLine(GeneLines& lines, int left, int right, const char* separator, const std::string& strand,
                    GeneOrigin origin = GeneOrigin()) {
    if (lines.origins != nullptr) lines.origins->push_back(std::move(origin));
    putGene(lines.sink, left, right, separator, strand);
}

// Header lines are thrown away up to and including the first that holds
// `marker`; without one the whole file is header.
void skipHeaderThrough(TextCursor& cursor, const char* marker) {
    std::string line;
    while (nextLine(cursor, line))
        if (line.find(marker) != std::string::npos) return;
}

// NCBI protein tables (.ptt): "left..right" and the strand after the
// column header line that names Location.
// The Synonym column (the locus tag) names the gene: after Location and
// Strand come Length, PID, Gene and Synonym.
std::string proteinTableSynonym(TextCursor& cursor) {
    std::string line;
    nextLine(cursor, line);
    std::size_t at = 0;
    std::string word;
    for (int column = 3; column <= 6; ++column) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) return {};
        const std::size_t end = std::min(line.size(), line.find_first_of(" \t\r", at));
        word = line.substr(at, end - at);
        at = end;
    }
    return word == "-" ? std::string() : word;
}

void convertProteinTable(TextCursor& cursor, GeneLines& out) {
    skipHeaderThrough(cursor, "Location");
    while (!atEnd(cursor)) {
        const std::string location = nextWord(cursor);
        const std::string strand = nextWord(cursor);
        // A strand word on a line of its own would leave nothing of this line.
        const bool lineLeft = !atEnd(cursor) && (*cursor.text)[cursor.at] != '\n';
        GeneOrigin origin;
        if (lineLeft) origin.id = proteinTableSynonym(cursor);
        if (!location.empty()) {
            // Without "..", the right end is read from the token's second
            // character on (npos + 2 wraps to 1), as the format always was.
            const std::size_t dots = location.find("..");
            const std::string right = location.substr(std::min(location.size(), dots + 2));
            appendGeneLine(out, leadingInteger(location.substr(0, dots)), leadingInteger(right), " ", strand,
                           std::move(origin));
        }
        if (!lineLeft) skipRestOfLine(cursor);
    }
}

// GeneMarkS lists: header through the first "#", then number, strand, left, right.
void convertGeneMarkS(TextCursor& cursor, GeneLines& out) {
    skipHeaderThrough(cursor, "#");
    while (!atEnd(cursor)) {
        nextWord(cursor);
        const std::string strand = nextWord(cursor);
        const std::string left = nextWord(cursor);
        const std::string right = nextWord(cursor);
        if (!left.empty()) appendGeneLine(out, leadingInteger(left), leadingInteger(right), " ", strand);
        skipRestOfLine(cursor);
    }
}

// A Glimmer3 run over several sequences writes a ">" line (the sequence's
// FASTA header) before the predictions of each; it is passed on as the line
// that names the record of the genes after it.
void copyRecordName(const std::string& word, TextCursor& cursor, GeneLines& lines) {
    std::string rest;
    nextLine(cursor, rest);
    rest.erase(std::min(rest.size(), rest.find('\r')));
    putHeading(lines.sink, word + rest);
}

// Glimmer3 predictions: the header line, then id, start, end, frame; a
// reverse gene has its start above its end, so the smaller one goes first.
void convertGlimmer3(TextCursor& cursor, GeneLines& out) {
    if (!atEnd(cursor) && (*cursor.text)[cursor.at] == '>')
        copyRecordName(nextWord(cursor), cursor, out);
    else
        skipRestOfLine(cursor);
    while (!atEnd(cursor)) {
        const std::string id = nextWord(cursor);
        if (!id.empty() && id[0] == '>') {
            copyRecordName(id, cursor, out);
            continue;
        }
        const std::string start = nextWord(cursor);
        const std::string end = nextWord(cursor);
        const std::string frame = nextWord(cursor);
        if (!start.empty()) {
            GeneOrigin origin;
            origin.id = id;
            if (frame.find('+') != std::string::npos)
                appendGeneLine(out, leadingInteger(start), leadingInteger(end), "  ", "+", std::move(origin));
            else
                appendGeneLine(out, leadingInteger(end), leadingInteger(start), "  ", "-", std::move(origin));
        }
        skipRestOfLine(cursor);
    }
}

// Plain gene lists are copied line by line, each followed by an empty line;
// a final line end yields one more (empty) line, as line-wise copying does.
void copyGeneList(const std::string& annotation, std::string& out) {
    out.reserve(annotation.size() + annotation.size() / 8 + 2);
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = annotation.find('\n', at);
        const std::size_t stop = end == std::string::npos ? annotation.size() : end;
        out.append(annotation, at, stop - at);
        out += "\n\n";
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

// GenBank flat files: every CDS with one start (a..b or complement(a..b),
// no join, not pseudo, no slippage or exception) under the record that
// holds it. The others stay in the file and pass to its copy unchanged.
void convertGenbankFlat(GbffFile file, GeneLines& out, GbffFile* kept) {
    const std::size_t none = static_cast<std::size_t>(-1);
    std::size_t named = none;
    for (std::size_t f = 0; f < file.features.size(); ++f) {
        const GbffFeature& feature = file.features[f];
        if (feature.key != "CDS" || !feature.simple) continue;
        if (named != feature.record) {
            named = feature.record;
            putHeading(out.sink, '>' + file.records[feature.record].id);
        }
        GeneOrigin origin;
        origin.id = !feature.locusTag.empty() ? feature.locusTag : feature.proteinId;
        origin.place = f;
        origin.partialStart = feature.forward ? feature.partialLeft : feature.partialRight;
        origin.earlierStart = feature.earlierStart;
        appendGeneLine(out, static_cast<int>(feature.left), static_cast<int>(feature.right), " ",
                       feature.forward ? "+" : "-", std::move(origin));
    }
    if (kept != nullptr) *kept = std::move(file);
}

}  // namespace

NameRule nameRuleOf(const std::string& format) {
    // Glimmer3 and Prodigal name their sequences after the headers of their
    // own input, which a one-record run need not share with the genome
    // given here.
    NameRule rule;
    rule.loneRecordTakesAnyName = format == "GLIMMER3" || format == "KALIX" || format == "SCO" || format == "PRODIGAL";
    return rule;
}

namespace {

void convertTo(const std::string& annotation, const std::string& format, GeneLines& out,
               const Workers& workers = Workers()) {
    TextCursor cursor{&annotation, 0};
    if (format == "GENBANK" || format == "REFSEQ")
        convertProteinTable(cursor, out);
    else if (format == "GENEMARKS")
        convertGeneMarkS(cursor, out);
    else if (format == "GLIMMER3")
        convertGlimmer3(cursor, out);
    else if (format == "KALIX") {
        // A plain list is a gene list already.
        if (out.sink.text != nullptr) copyGeneList(annotation, *out.sink.text);
        if (out.sink.lines != nullptr) *out.sink.lines = readGeneListLines(annotation);
    } else if (format == "GFF3")
        convertGff3(annotation, out.sink, out.origins, workers);
    else if (format == "SCO")
        convertProdigalSco(annotation, out.sink, out.origins);
    else if (format == "PRODIGAL")
        convertProdigalGbk(annotation, out.sink, out.origins);
    else if (format == "GBFF")
        convertGenbankFlat(parseGenbankFlat(annotation), out, nullptr);
}

}  // namespace

std::string convertAnnotationText(const std::string& annotation, const std::string& format,
                                  std::vector<GeneOrigin>* origins) {
    std::string text;
    GeneLines out;
    out.sink.text = &text;
    out.origins = origins;
    convertTo(annotation, format, out);
    return text;
}

std::vector<GeneListLine> annotationLines(const std::string& annotation, const std::string& format,
                                          std::vector<GeneOrigin>* origins, const Workers& workers) {
    std::vector<GeneListLine> lines;
    GeneLines out;
    out.sink.lines = &lines;
    out.origins = origins;
    convertTo(annotation, format, out, workers);
    return lines;
}

AnnotationText readAnnotationText(const std::string& annotationPath) {
    AnnotationText result;
    const ReadStatus status = readWholeFile(annotationPath, result.text);
    if (status == ReadStatus::missing) result.error = "File " + annotationPath + " not found";
    if (status != ReadStatus::ok && status != ReadStatus::missing)
        result.error = "File " + annotationPath + " " + unreadableReason(status, "an annotation file");
    if (!result.error.empty()) return result;
    if (isGzip(result.text) && !gunzipInPlace(result.text))
        result.error = "File " + annotationPath + " looks gzip-compressed but is damaged or cut short";
    return result;
}

GeneListRead convertAnnotation(const std::string& annotationPath, const std::string& format,
                               const std::vector<RecordBounds>& records, GbffFile* genbank) {
    return geneListOf(readAnnotationText(annotationPath), annotationPath, format, records, genbank);
}

GeneListRead geneListOf(AnnotationText read, const std::string& annotationPath, const std::string& format,
                        const std::vector<RecordBounds>& records, GbffFile* genbank, GbffFile* parsed,
                        bool wholeRecordGenes, const Workers& workers) {
    GeneListRead result;
    if (!read.error.empty()) {
        result.error = std::move(read.error);
        return result;
    }
    std::string annotation = std::move(read.text);
    if ((format == "GENBANK" || format == "REFSEQ") && looksLikeGenbankFlat(annotation)) {
        result.error = "File " + annotationPath + " is a GenBank flat file (it begins with LOCUS): use -f GBFF " +
                       "(INPUT=GBFF); " + format + " names NCBI's protein table (.ptt).";
        return result;
    }
    if (format == "GBFF" && detectAnnotationFormat(annotation) == "PRODIGAL") {
        result.error = "File " + annotationPath + " is Prodigal's own output (it begins with DEFINITION ... seqhdr=), " +
                       "not a GenBank flat file: use -f PRODIGAL (INPUT=PRODIGAL) or auto.";
        return result;
    }
    NameRule rule = nameRuleOf(format);
    rule.wholeRecordGenes = wholeRecordGenes;
    std::vector<GeneOrigin> origins;
    if (format == "GBFF") {
        std::vector<GeneListLine> geneLines;
        GeneLines lines;
        lines.sink.lines = &geneLines;
        lines.origins = &origins;
        GbffFile file;
        convertGenbankFlat(parsed != nullptr ? std::move(*parsed) : parseGenbankFlat(annotation), lines, &file);
        if (!file.error.empty() && file.features.empty()) {
            result.error = "File " + annotationPath + ": " + file.error;
            return result;
        }
        result = resolveGeneListLines(geneLines, records, rule);
        result.unreadLocations = file.unparsedLocations;
        result.locationsBeyondRecord = file.beyondRecordLocations;
        if (genbank != nullptr) *genbank = std::move(file);
    } else {
        result = resolveGeneListLines(annotationLines(annotation, format, &origins, workers), records, rule);
    }
    result.origins.resize(result.genes.size());
    for (std::size_t i = 0; i < result.genes.size(); ++i) {
        const auto line = static_cast<std::size_t>(result.lineNumbers[i]);
        if (line < origins.size()) result.origins[i] = std::move(origins[line]);
    }
    if (format == "GFF3" || format == "GBFF") result.annotationText = std::move(annotation);
    return result;
}

}  // namespace quillet
