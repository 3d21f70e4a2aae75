// A copy of a GenBank flat file with moved starts written into it: the
// input byte for byte except the locations, translations and notes of the
// CDS features whose start moved.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "input/genbank_flat.h"

namespace quillet {

struct GbffStartMove {
    std::size_t feature = 0;     // index into GbffFile::features: a simple CDS
    long long newLeft = 0;       // the CDS's new 1-based inclusive ends; only the 5' end differs
    long long newRight = 0;      // (left on the forward strand, right on complement)
    long long annotatedStart = 0;  // the 5' end coordinate the file gave, named in the added note
    std::string translation;     // the new protein, one letter per codon, no trailing '*'
    // Words the added note carries after its own ("start confidence 0.97;
    // ..."). A "move" that keeps both ends changes no location: it writes
    // its translation when it has one, and a note of these words, when there
    // are any, for a start re-predicted where it stood.
    std::string noteDetail;

    GbffStartMove(std::size_t cds = 0, long long left = 0, long long right = 0, long long given = 0,
                  std::string protein = {}, std::string detail = {})
        : feature(cds), newLeft(left), newRight(right), annotatedStart(given), translation(std::move(protein)),
          noteDetail(std::move(detail)) {}
};

// `file` must be parseGenbankFlat(text). For each move:
//  - the CDS location is written anew (complement() kept, the 3' end's
//    partial mark kept, the 5' end's dropped: a moved start is a real one);
//  - a gene feature of the same record and strand whose 5' end is the CDS's
//    old 5' end and which holds the CDS's 3' end gets the same new 5' end;
//  - a /codon_start of 2 or 3 becomes 1 (the new start is a start codon);
//  - the CDS's /translation, when it has one, is replaced by the new protein,
//    wrapped as the file wraps its translations (21 blanks of indent, the
//    widest line of any multi-line /translation of the file, else 79);
//  - /note="start moved by Quillet; annotated start N" is added as its last
//    qualifier, followed by "; " and the move's noteDetail when it has one,
//    wrapped at 79 columns; a kept start gets /note="start kept by Quillet;
//    DETAIL".
// Line ends are the file's (LF or CR LF). A move is left out when its
// feature is not a simple CDS, when it changes the 3' end, when its ends are
// out of order or beyond the record, or when an earlier move took the same
// CDS.
std::string correctedGenbankFlat(const std::string& text, const GbffFile& file,
                                 const std::vector<GbffStartMove>& moves);

// The same, put into `sink` piece by piece.
void writeCorrectedGenbankFlat(const std::string& text, const GbffFile& file, const std::vector<GbffStartMove>& moves,
                               TextSink& sink);

}  // namespace quillet
