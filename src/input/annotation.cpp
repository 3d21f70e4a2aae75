#include "input/annotation.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/gzip.h"
#include "input/gff3_annotation.h"
#include "input/text_cursor.h"

namespace {

void appendGeneLine(std::string& out, int left, int right, const char* separator, const std::string& strand) {
    out += std::to_string(left);
    out += ' ';
    out += std::to_string(right);
    out += separator;
    out += strand;
    out += '\n';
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
void convertProteinTable(TextCursor& cursor, std::string& out) {
    skipHeaderThrough(cursor, "Location");
    while (!atEnd(cursor)) {
        const std::string location = nextWord(cursor);
        const std::string strand = nextWord(cursor);
        if (!location.empty()) {
            // Without "..", the right end is read from the token's second
            // character on (npos + 2 wraps to 1), as the format always was.
            const std::size_t dots = location.find("..");
            const std::string right = location.substr(std::min(location.size(), dots + 2));
            appendGeneLine(out, leadingInteger(location.substr(0, dots)), leadingInteger(right), " ", strand);
        }
        skipRestOfLine(cursor);
    }
}

// GeneMarkS lists: header through the first "#", then number, strand, left, right.
void convertGeneMarkS(TextCursor& cursor, std::string& out) {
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
void copyRecordName(const std::string& word, TextCursor& cursor, std::string& out) {
    std::string rest;
    nextLine(cursor, rest);
    rest.erase(std::min(rest.size(), rest.find('\r')));
    out += word;
    out += rest;
    out += '\n';
}

// Glimmer3 predictions: the header line, then id, start, end, frame; a
// reverse gene has its start above its end, so the smaller one goes first.
void convertGlimmer3(TextCursor& cursor, std::string& out) {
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
            if (frame.find('+') != std::string::npos)
                appendGeneLine(out, leadingInteger(start), leadingInteger(end), "  ", "+");
            else
                appendGeneLine(out, leadingInteger(end), leadingInteger(start), "  ", "-");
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

}  // namespace

std::string convertAnnotationText(const std::string& annotation, const std::string& format) {
    std::string out;
    TextCursor cursor{&annotation, 0};
    if (format == "GENBANK" || format == "REFSEQ")
        convertProteinTable(cursor, out);
    else if (format == "GENEMARKS")
        convertGeneMarkS(cursor, out);
    else if (format == "GLIMMER3")
        convertGlimmer3(cursor, out);
    else if (format == "KALIX")
        copyGeneList(annotation, out);
    else if (format == "GFF3")
        out = convertGff3Text(annotation);
    return out;
}

GeneListRead convertAnnotation(const std::string& annotationPath, const std::string& format,
                               const std::vector<RecordBounds>& records) {
    GeneListRead result;
    std::string annotation;
    switch (readWholeFile(annotationPath, annotation)) {
        case ReadStatus::ok: break;
        case ReadStatus::missing: result.error = "File " + annotationPath + " not found"; return result;
        case ReadStatus::directory:
            result.error = "File " + annotationPath + " is a directory, not an annotation file";
            return result;
        case ReadStatus::device:
            result.error = "File " + annotationPath + " is a device, not an annotation file";
            return result;
        case ReadStatus::readError:
            result.error = "File " + annotationPath + " could not be read to its end";
            return result;
    }
    if (isGzip(annotation) && !gunzipInPlace(annotation)) {
        result.error = "File " + annotationPath + " looks gzip-compressed but is damaged or cut short";
        return result;
    }
    // Glimmer3 names its sequences after the headers of its own input, which
    // a one-record run need not share with the genome given here.
    NameRule rule;
    rule.loneRecordTakesAnyName = format == "GLIMMER3" || format == "KALIX";
    result = parseGeneList(convertAnnotationText(annotation, format), records, rule);
    return result;
}
