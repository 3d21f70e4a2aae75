// Fuzz target: one annotation converter (chosen when built, QUILLET_FORMAT)
// followed by the gene list reader, on arbitrary annotation text.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/annotation.h"
#include "input/gene_record.h"

#ifndef QUILLET_FORMAT
#error "QUILLET_FORMAT names the converter under test"
#endif

namespace {
// A small genome, where most coordinates fail the filter, and the largest
// one, where nearly all pass.
constexpr int genomeLengths[] = {4000, INT_MAX};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string geneList = convertAnnotationText(text, QUILLET_FORMAT);
    for (int length : genomeLengths) {
        for (const GeneRecord& gene : parseGeneList(geneList, length)) {
            if (!passesGeneFilter(gene.start, gene.stop, length)) std::abort();
            GeneRecord moved = gene;
            toStrandPositions(moved, length);
            toFileCoordinates(moved, length);
            if (moved.start != gene.start || moved.stop != gene.stop) std::abort();
        }
    }
    return 0;
}
