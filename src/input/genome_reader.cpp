#include "input/genome_reader.h"

#include <array>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "common/alphabet.h"
#include "common/file_io.h"
#include "common/gzip.h"
#include "common/parallel.h"
#include "input/genbank_flat.h"

namespace quillet {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// A lone CR ends a line too, so files written with old Mac line ends keep
// their header apart from the sequence.
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

}  // namespace

namespace {

// Where one record's codes lie in the encoded text.
struct RecordSpan {
    std::string id;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<int> ambiguous;  // positions within the record
};

// Reads the header at `at` (on its ">"): the first word names the record, as
// GFF3 files name it in their first column; blanks between ">" and the word
// are not part of it. Leaves `at` on the header's line end.
std::string readHeader(const char*& at, const char* end) {
    ++at;
    while (at < end && !isLineEnd(*at) && isBlank(*at)) ++at;
    const char* const idBegin = at;
    while (at < end && !isBlank(*at)) ++at;
    std::string id(idBegin, at);
    while (at < end && !isLineEnd(*at)) ++at;
    return id;
}

// The ">" at the start of the next line from `at` on, or `end`. The byte
// before a ">" found is still the text's own: codes are only written behind
// `at`, and a ">" right at `at` is never looked for (`at` rests on a line end
// or on sequence).
const char* nextHeader(const char* at, const char* end) {
    for (const char* p = at; p < end;) {
        p = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(end - p)));
        if (p == nullptr) return end;
        if (p > at && isLineEnd(p[-1])) return p;
        ++p;
    }
    return end;
}

// Each byte's code: white space encodes to nothing, every other byte to one code.
std::array<char, 256> sequenceCodes() {
    std::array<char, 256> codes = baseEncoding;
    for (char blank : {' ', '\t', '\n', '\r', '\v', '\f'}) codes[static_cast<unsigned char>(blank)] = 0;
    return codes;
}

// Encodes the sequence bytes [from, to) to `out` (which may be `from`
// itself or lie behind it), noting each ambiguity letter's place from
// `recordStart`; returns where the codes end.
inline char* encodeSequence(const char* from, const char* to, char* out, const char* recordStart,
                            const std::array<char, 256>& codes, std::vector<int>& ambiguous) {
    for (; from < to; ++from) {
        const auto byte = static_cast<unsigned char>(*from);
        const char code = codes[byte];
        *out = code;
        if (ambiguityLetters[byte]) ambiguous.push_back(static_cast<int>(out - recordStart));
        out += code != 0;
    }
    return out;
}

// The reader's rule on a text it may overwrite: the codes are written over
// the text from its beginning, never ahead of what is still to be read (a
// header is read before anything is written over it), so a genome needs no
// second buffer of its size.
std::vector<RecordSpan> encodeInPlace(std::string& text) {
    std::vector<RecordSpan> spans;
    const char* at = text.data();
    const char* const end = at + text.size();
    // Blank lines before the first record carry nothing.
    while (at < end && isBlank(*at)) ++at;
    const std::array<char, 256> codes = sequenceCodes();
    char* const begin = text.data();
    char* out = begin;
    spans.emplace_back();
    if (at < end && *at == '>') spans.back().id = readHeader(at, end);
    while (at < end) {
        // Up to the next line that begins with ">", every byte is sequence;
        // the search for it runs apart from the encoding, which stays a
        // plain table walk.
        const char* const header = nextHeader(at, end);
        out = encodeSequence(at, header, out, begin + spans.back().begin, codes, spans.back().ambiguous);
        at = header;
        if (header == end) break;
        spans.back().end = static_cast<std::size_t>(out - begin);
        RecordSpan next;
        next.id = readHeader(at, end);
        next.begin = static_cast<std::size_t>(out - begin);
        spans.push_back(std::move(next));
    }
    spans.back().end = static_cast<std::size_t>(out - begin);
    text.resize(static_cast<std::size_t>(out - begin));
    return spans;
}

// The same records as encodeInPlace, each encoded into a text of its own on
// whichever thread is free: for a text of at least two records that begins
// with a header, which is where the two readings could differ otherwise.
// Returns false, touching nothing, for any other text.
bool encodeRecordsApart(const std::string& text, std::vector<RecordSpan>& spans, std::vector<std::string>& records,
                        const Workers& workers) {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end && isBlank(*at)) ++at;
    if (at == end || *at != '>') return false;
    // Where each record's sequence lies in the text.
    std::vector<std::pair<const char*, const char*>> sequences;
    std::vector<std::string> ids;
    while (at < end) {
        ids.push_back(readHeader(at, end));
        const char* const header = nextHeader(at, end);
        sequences.push_back({at, header});
        at = header;
    }
    if (ids.size() < 2) return false;
    const std::array<char, 256> codes = sequenceCodes();
    spans.assign(ids.size(), RecordSpan{});
    records.assign(ids.size(), std::string());
    forEachPiece(workers, ids.size(), 1, [&](std::size_t begin, std::size_t last, int) {
        for (std::size_t r = begin; r < last; ++r) {
            std::string& out = records[r];
            out.resize(static_cast<std::size_t>(sequences[r].second - sequences[r].first));
            char* const first = &out[0];
            const std::size_t written = static_cast<std::size_t>(
                encodeSequence(sequences[r].first, sequences[r].second, first, first, codes, spans[r].ambiguous) -
                first);
            out.resize(written);
            out.shrink_to_fit();
            spans[r].id = std::move(ids[r]);
            spans[r].end = written;
        }
    });
    return true;
}

bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A GFF3 file (Prokka, Bakta) may carry its sequences after a "##FASTA"
// line: then that section is the genome. Returns false when the text is GFF3
// without one, which holds no genome at all.
bool keepGff3Sequences(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) ++first;
    if (!startsWith(text, first, "##gff-version")) return true;
    for (std::size_t at = first; at < text.size();) {
        std::size_t lineEnd = text.find_first_of("\r\n", at);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        if (startsWith(text, at, "##FASTA")) {
            text.erase(0, lineEnd);
            return true;
        }
        at = lineEnd + 1;
    }
    return false;
}

}  // namespace

GenomeRead encodeGenomeText(std::string text, const std::string& path, const Workers& workers) {
    GenomeRead result;
    if (isGzip(text) && !gunzipInPlace(text)) {
        result.error = "file " + path + " looks gzip-compressed but is damaged or cut short: download it again.";
        return result;
    }
    // A GenBank flat file's genome is the ORIGIN of each record, under the
    // id its genes are matched by.
    if (looksLikeGenbankFlat(text)) return genomeOfGenbankText(text, path);
    if (!keepGff3Sequences(text)) {
        result.error = "file " + path +
                       " is a GFF3 file without a ##FASTA section: give the genome as a FASTA file.";
        return result;
    }
    std::vector<RecordSpan> spans;
    std::vector<std::string> apart;
    const bool encodedApart = workers.count > 1 && encodeRecordsApart(text, spans, apart, workers);
    if (encodedApart) std::string().swap(text);
    if (!encodedApart) spans = encodeInPlace(text);
    for (const RecordSpan& span : spans)
        if (span.end - span.begin > static_cast<std::size_t>(INT_MAX)) {
            result.error = "file " + path + ": record " + span.id +
                           " holds more than 2147483647 bases, too many for one sequence!";
            return result;
        }
    // A repeated id could not tell the annotation which record it means: the
    // first record of each id is kept.
    std::unordered_set<std::string> seen;
    std::vector<bool> keep(spans.size());
    for (std::size_t r = 0; r < spans.size(); ++r) {
        keep[r] = seen.insert(spans[r].id).second;
        if (!keep[r]) ++result.repeatedIds;
    }
    if (encodedApart) {
        for (std::size_t r = 0; r < spans.size(); ++r)
            if (keep[r]) result.records.push_back({std::move(spans[r].id), std::move(apart[r]), std::move(spans[r].ambiguous)});
        return result;
    }
    if (spans.size() == 1) {
        // The usual one-record genome keeps the text it was read into.
        result.records.push_back({std::move(spans[0].id), std::move(text), std::move(spans[0].ambiguous)});
        return result;
    }
    result.records.reserve(spans.size() - static_cast<std::size_t>(result.repeatedIds));
    for (std::size_t r = 0; r < spans.size(); ++r)
        if (keep[r])
            result.records.push_back({std::move(spans[r].id), text.substr(spans[r].begin, spans[r].end - spans[r].begin),
                                      std::move(spans[r].ambiguous)});
    return result;
}

GenomeRead genomeOfGenbankText(const std::string& text, const std::string& path) {
    GbffFile file = parseGenbankFlat(text);
    return genomeOfGenbank(file, path);
}

GenomeRead genomeOfGenbank(GbffFile& file, const std::string& path) {
    GenomeRead result;
    if (!file.error.empty()) {
        result.error = "file " + path + ": " + file.error + ".";
        return result;
    }
    std::unordered_set<std::string> seen;
    for (GbffRecord& record : file.records) {
        // As in a FASTA file, the first record of an id is the one kept.
        if (!seen.insert(record.id).second) {
            ++result.repeatedIds;
            continue;
        }
        if (record.sequence.size() > static_cast<std::size_t>(INT_MAX)) {
            result.error = "file " + path + ": record " + record.id +
                           " holds more than 2147483647 bases, too many for one sequence!";
            return result;
        }
        FastaRecord encoded;
        encoded.id = record.id;
        // The ORIGIN letters are encoded where they lie: no second copy of
        // the genome is made on the way.
        std::string& bases = record.sequence;
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bases[i]);
            if (ambiguityLetters[byte]) encoded.ambiguous.push_back(static_cast<int>(i));
            bases[i] = baseEncoding[byte];
        }
        encoded.sequence = std::move(bases);
        std::string().swap(bases);
        result.records.push_back(std::move(encoded));
    }
    return result;
}

GenomeRead readGenome(const std::string& path, const Workers& workers) {
    GenomeRead result;
    std::string content;
    const ReadStatus status = readWholeFile(path, content);
    if (status == ReadStatus::missing) result.error = "file " + path + " not found!";
    if (status != ReadStatus::ok && status != ReadStatus::missing)
        result.error = "file " + path + " " + unreadableReason(status, "a FASTA file") + "!";
    if (!result.error.empty()) return result;
    return encodeGenomeText(std::move(content), path, workers);
}

long long totalBases(const GenomeRead& read) {
    long long total = 0;
    for (const FastaRecord& record : read.records) total += static_cast<long long>(record.sequence.size());
    return total;
}

}  // namespace quillet
