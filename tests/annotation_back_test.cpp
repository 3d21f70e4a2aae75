// The user's own annotation back with the new starts: the corrected copy of
// real GFF3 files (Prokka's with its sequence, Prodigal's with partial
// genes) judged by genometools, and the run's GFF3 indexed by tabix.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "confidence_support.h"
#include "test_support.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

long consoleNumber(const std::string& output, const std::string& label) {
    const std::string key = "\n" + label + ": ";
    const std::size_t at = output.find(key);
    return at == std::string::npos ? -1 : std::stol(output.substr(at + key.size()));
}

std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> columns;
    std::istringstream in(line);
    for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
    return columns;
}

struct CopyCase {
    const char* name;
    const char* genome;      // "" when the annotation carries its sequence
    const char* annotation;
};

// Prodigal's words on the start it chose, which a moved CDS loses.
std::string withoutStartWords(const std::string& attributes) {
    std::string kept;
    std::istringstream in(attributes);
    for (std::string piece; std::getline(in, piece, ';');) {
        const std::string tag = piece.substr(0, piece.find('='));
        static const char* const stale[] = {"start_type", "rbs_motif", "rbs_spacer", "gc_cont", "conf", "score",
                                            "cscore", "sscore", "rscore", "uscore", "tscore"};
        if (std::find(std::begin(stale), std::end(stale), tag) != std::end(stale)) continue;
        kept += (kept.empty() ? "" : ";") + piece;
    }
    return kept;
}

// Line for line the input: every changed line a re-predicted CDS, its stop
// and columns as they were, gaining its start confidence; the moved ones
// (as many as the console counts) with the new start and the annotated one
// recorded, and without what described the old start. A gene at its
// record's edge, or without a scored candidate, keeps its start and says
// why. Partial genes stay as they are.
TEST(AnnotationBack, CorrectedGff3IsTheInputWithTheMovedStarts) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    const CopyCase cases[] = {
        {"ProkkaEcoli", "", "prokka/ecol.gff"},
        {"ProkkaHalobacterium", "", "prokka/hsal.gff"},
        {"ProdigalBacillusWithPartialGenes", "bsub/genome.fna", "bsub/prodigal.gff"},
    };
    for (const CopyCase& c : cases) {
        TempDir dir;
        const std::string annotation = shellQuote(data + "/" + c.annotation);
        const std::string genome = std::string(c.genome).empty() ? "" : shellQuote(data + "/" + c.genome) + " ";
        const RunResult run = runOrnifexIn(dir.path, "-o out " + genome + annotation);
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        const std::vector<std::string> input = linesOf(readFile(data + "/" + c.annotation));
        const std::vector<std::string> copy = linesOf(readFile(dir.file("out/corrected.gff3")));
        ASSERT_EQ(copy.size(), input.size()) << c.name;
        long moved = 0, kept = 0, untouched = 0, flagged = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (copy[i] == input[i]) {
                // Every line that is no CDS, and the CDS lines not re-predicted.
                const std::vector<std::string> columns = columnsOf(input[i]);
                untouched += columns.size() == 9 && columns[2] == "CDS";
                continue;
            }
            const std::vector<std::string> before = columnsOf(input[i]), after = columnsOf(copy[i]);
            ASSERT_EQ(after.size(), 9u) << copy[i];
            EXPECT_EQ(after[2], "CDS") << copy[i];
            const bool forward = after[6] == "+";
            // The stop end and every column but the start and attributes stay.
            for (std::size_t column : {0u, 1u, 2u, 5u, 6u, 7u}) EXPECT_EQ(after[column], before[column]) << copy[i];
            EXPECT_EQ(after[forward ? 4 : 3], before[forward ? 4 : 3]) << copy[i];
            // Prodigal ends its attributes with ";": the copy adds no empty one.
            std::string attributes = before[8];
            if (attributes.back() == ';') attributes.pop_back();
            const bool startMoved = after[forward ? 3 : 4] != before[forward ? 3 : 4];
            if (!startMoved && (after[8] == attributes + ";edge=true" || after[8] == attributes + ";unscored=true")) {
                ++flagged;
                continue;
            }
            const std::string added = startMoved ? ";annotated_start=" + before[forward ? 3 : 4] + ";start_moved=true"
                                                 : std::string();
            if (startMoved) attributes = withoutStartWords(attributes);
            EXPECT_EQ(after[8].rfind(attributes + added + ";start_confidence=", 0), 0u) << copy[i];
            (startMoved ? moved : kept) += 1;
            // Partial genes keep their start.
            EXPECT_EQ(before[8].find("partial=10"), std::string::npos) << input[i];
        }
        EXPECT_EQ(moved, consoleNumber(run.output, "  STARTS MOVED UPSTREAM") +
                             consoleNumber(run.output, "  STARTS MOVED DOWNSTREAM"))
            << c.name;
        EXPECT_EQ(kept, consoleNumber(run.output, "  STARTS KEPT AS ANNOTATED")) << c.name;
        // Left as they were: partial genes and genes the filter dropped.
        const long partial = std::max(0L, consoleNumber(run.output, "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED"));
        EXPECT_EQ(untouched, partial + std::max(0L, consoleNumber(run.output, "    GENES DROPPED BY THE FILTER")))
            << c.name;
        EXPECT_EQ(partial + flagged,
                  consoleNumber(run.output, "  STARTS KEPT AS ANNOTATED FOR WANT OF EVIDENCE (PARTIAL, AT AN EDGE, "
                                            "UNSCORED)"))
            << c.name;
        EXPECT_GT(moved, 0) << c.name;
        const std::string written = readFile(dir.file("out/corrected.gff3"));
        expectSoundConfidences(written.substr(0, written.find("##FASTA")));
        if (!haveCommand("gt")) {
            EXPECT_FALSE(toolsRequired()) << "genometools (gt) is missing, and CI installs it";
            continue;
        }
        const RunResult valid = runIn(dir.path, "gt gff3validator out/corrected.gff3");
        EXPECT_EQ(valid.status, 0) << c.name << ": " << valid.output;
    }
}

// Sorted by start within each sequence, in the genome's order, the run's
// own GFF3 compresses with bgzip and indexes with tabix, and a region query
// finds the genes there.
TEST(AnnotationBack, PredictionsGff3IsIndexedByTabix) {
    SKIP_UNLESS_TOOL(haveCommand("tabix") && haveCommand("bgzip"), "tabix (Debian: tabix)");
    TempDir dir;
    const RunResult run = runOrnifexIn(dir.path, "-q -k 1 -o out " + shellQuote(std::string(EXAMPLE_DIR) + "/genome.fna") +
                                                     " " + shellQuote(std::string(EXAMPLE_DIR) + "/genes.txt"));
    ASSERT_EQ(run.status, 0) << run.output;
    const RunResult index = runIn(dir.path, "bgzip -c out/tis_predictions.gff3 > p.gff3.gz && tabix -p gff p.gff3.gz && "
                                            "tabix p.gff3.gz synthetic:100000-120000");
    ASSERT_EQ(index.status, 0) << index.output;
    const std::vector<std::string> found = linesOf(index.output);
    EXPECT_GT(found.size(), 3u) << index.output;
    for (const std::string& line : found) {
        const std::vector<std::string> columns = columnsOf(line);
        ASSERT_EQ(columns.size(), 9u) << line;
        EXPECT_LE(std::stol(columns[3]), 120000) << line;
        EXPECT_GE(std::stol(columns[4]), 100000) << line;
    }
}

// A copy that cannot be written fails the run before anything is written,
// and leaves no result behind: the set appears whole or not at all.
TEST(AnnotationBack, UnwritableCopyFailsTheRunAndLeavesNoPart) {
    TempDir dir;
    const std::string gff3 = exampleGenesAsGff3();
    writeFile(dir.file("genes.gff3"), gff3);
    ASSERT_EQ(runIn(dir.path, "mkdir -p out/corrected.gff3").status, 0);
    const RunResult run = runOrnifexIn(
        dir.path, "-q -k 0 -o out " + shellQuote(std::string(EXAMPLE_DIR) + "/genome.fna") + " genes.gff3");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "Cannot write out/corrected.gff3: a directory of that name is in the way.\n");
    EXPECT_FALSE(fileExists(dir.file("out/corrected.gff3.part")));
    for (const char* name : {"proteins.faa", "tis_predictions.txt", "proteins.faa.part"})
        EXPECT_FALSE(fileExists(dir.file("out/") + name)) << name;
}

}  // namespace
