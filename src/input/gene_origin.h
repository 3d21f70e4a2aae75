// What an annotation says of a gene besides its ends: its own name, where it
// stands in the annotation file, and whether its 5' end is cut off.
#pragma once

#include <cstddef>
#include <string>

namespace quillet {

struct GeneOrigin {
    std::string id;  // the annotation's own name (GFF3 ID, locus tag, orf name); "" when it gives none
    // Where the gene's feature stands in the annotation text: the byte offset
    // of its GFF3 line, or the index of its feature in a GenBank flat file;
    // npos for the formats whose copy is not written back.
    std::size_t place = static_cast<std::size_t>(-1);
    // The annotation marks the 5' end partial (Prodigal partial=1x on "+" or
    // x1 on "-", GFF3 start_range/end_range, GenBank "<"/">"): the gene runs
    // off its contig and has no start to re-predict.
    bool partialStart = false;
    // The start a run before this one moved the gene from: its corrected
    // copy says so (GFF3 annotated_start=N with start_moved=true); 0 when
    // none did.
    int earlierStart = 0;
};

}  // namespace quillet
