#include "input/gene_record.h"

#include <cstdlib>

#include "common/file_io.h"
#include "input/text_cursor.h"

void toStrandPositions(GeneRecord& gene, int genomeLength) {
    const int left = gene.start, right = gene.stop;
    if (gene.forward) {
        gene.start = left - 1;
        gene.stop = right - 3;
    } else {
        gene.start = genomeLength - right;
        gene.stop = genomeLength - left - 2;
    }
}

void toFileCoordinates(GeneRecord& gene, int genomeLength) {
    const int start = gene.start, stop = gene.stop;
    if (gene.forward) {
        gene.start = start + 1;
        gene.stop = stop + 3;
    } else {
        gene.start = genomeLength - stop - 2;
        gene.stop = genomeLength - start;
    }
}

bool passesGeneFilter(long long left, long long right, int genomeLength) {
    const long long distance = std::llabs(left - right);
    return left > 0 && right > 0 && left < genomeLength && right < genomeLength &&
           genomeLength * 0.5 > static_cast<double>(distance) && distance % 3 == 2;
}

std::vector<GeneRecord> parseGeneList(const std::string& content, int genomeLength) {
    std::vector<GeneRecord> genes;
    TextCursor cursor{&content, 0};
    for (;;) {
        int left = 0, right = 0;
        bool leftInRange = true, rightInRange = true;
        if (!nextInteger(cursor, left, leftInRange) || !nextInteger(cursor, right, rightInRange)) break;
        const std::string strand = nextWord(cursor);
        if (strand.empty()) break;
        skipRestOfLine(cursor);
        // A coordinate too large for the record is outside every genome: the
        // gene is dropped like any other that lies outside, and reading goes on.
        if (!leftInRange || !rightInRange || !passesGeneFilter(left, right, genomeLength)) continue;
        GeneRecord gene;
        gene.start = left;
        gene.stop = right;
        gene.forward = strand == "+" ? 1 : 0;
        genes.push_back(gene);
    }
    return genes;
}

GeneListRead readGeneList(const std::string& path, int genomeLength) {
    GeneListRead result;
    std::string content;
    // The gene list is the run's own file in the working directory; anything
    // but a regular file there means the genes written to it are lost.
    if (!isRegularFile(path) || readWholeFile(path, content) != ReadStatus::ok) {
        result.error = "Open " + path + " errors";
        return result;
    }
    result.genes = parseGeneList(content, genomeLength);
    return result;
}
