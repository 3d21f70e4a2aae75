// Reading a GenBank flat file (NCBI's .gbff, Prokka's and Bakta's .gbk):
// the sequence of every record and where each CDS and gene feature stands,
// both as coordinates and as byte ranges of the file text, so that a
// corrected copy can be written that differs from the input only where a
// start moved.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillet {

// True when the first line that holds anything but white space begins with
// "LOCUS".
bool looksLikeGenbankFlat(const std::string& text);

struct GbffRecord {
    std::string name;               // the first word after LOCUS
    std::string id;                 // first word after VERSION (accession.version), else `name`
    long long declaredLength = 0;   // the length on the LOCUS line; 0 when it gives none
    std::string sequence;           // the ORIGIN lines less their digits and blanks, case kept
    bool hasOrigin = false;         // an ORIGIN line was seen (its sequence may still be empty)
    // The sequence's length once the record is read, kept when a caller that
    // needs only the features lets the sequence go.
    long long sequenceLength = 0;
};

// The length a record's features must lie within: its ORIGIN's, or, for a
// file of features without ORIGIN (the genome then comes as FASTA), the
// length its LOCUS line declares.
inline long long featureBound(const GbffRecord& record) {
    return record.hasOrigin || record.declaredLength <= 0 ? record.sequenceLength : record.declaredLength;
}

struct GbffFeature {
    std::size_t record = 0;         // index into GbffFile::records
    std::string key;                // "CDS" or "gene"
    // The location is a..b or complement(a..b), each end with an optional
    // partial mark ('<' only on the left end, '>' only on the right one),
    // 1 <= a <= b <= the record's sequence length (the LOCUS length when the
    // record has no ORIGIN), and (for a CDS) none of
    // /pseudo, /pseudogene, /ribosomal_slippage, /exception is present:
    // only such a feature has one start that can be moved.
    bool simple = false;
    bool locationParsed = false;    // false: the location text does not parse at all
    bool beyondRecord = false;      // parsed, but an end lies past the record's sequence
    long long left = 0;             // 1-based inclusive lower end (valid when simple)
    long long right = 0;            // 1-based inclusive upper end (valid when simple)
    bool forward = true;            // false for complement(...)
    bool partialLeft = false;       // '<' on the lower end
    bool partialRight = false;      // '>' on the upper end
    int codonStart = 1;             // /codon_start (1, 2 or 3; 1 when absent or unreadable)
    std::string locusTag;           // /locus_tag, unquoted; "" when absent
    std::string proteinId;          // /protein_id, unquoted; "" when absent
    int earlierStart = 0;           // a run's /note "start moved by Quillet; annotated start N": N; 0 when none
    // Byte offsets into the file text, half-open [begin, end). The location
    // may run on over continuation lines; its range then holds their line
    // ends and indents, and ends at its last non-blank byte.
    std::size_t locationBegin = 0;
    std::size_t locationEnd = 0;
    // The whole /translation qualifier: from the start of its first line (the
    // indent included) to just past the line end of its last; npos when the
    // feature has none.
    std::size_t translationBegin = std::string::npos;
    std::size_t translationEnd = std::string::npos;
    // The value of /codon_start (after its "="); npos when absent.
    std::size_t codonStartBegin = std::string::npos;
    std::size_t codonStartEnd = std::string::npos;
    // Just past the line end of the feature's last line (where a qualifier
    // line can be added); at the end of the text when that line has no line
    // end.
    std::size_t featureEnd = 0;
};

struct GbffFile {
    std::vector<GbffRecord> records;    // in file order
    std::vector<GbffFeature> features;  // CDS and gene features of all records, in file order
    long long unparsedLocations = 0;    // CDS and gene features whose location did not parse
    long long beyondRecordLocations = 0;  // CDS and gene features that reach past their sequence
    std::string error;                  // one line; empty when every record was read with its sequence
};

// Reads every record from LOCUS to "//" (a last record cut short is read up
// to the end of the text). Lines end with LF or CR LF. Never fails on bad
// feature lines: they are kept as features that are not simple.
GbffFile parseGenbankFlat(const std::string& text);

}  // namespace quillet
