// The GFF3 form of the predictions and the start changes of the summary.
#include <gtest/gtest.h>

#include "record_support.h"

#include <string>
#include <vector>

#include "input/genome.h"
#include "input/genome_reader.h"
#include "report/gff3_output.h"
#include "report/start_changes.h"

using namespace quillet;

namespace {

// The sequence has no name until named() gives it one, so a genome straight from here makes
// buildGff3 use its fallback id.
Genome genomeOf(const std::string& bases) {
    std::string encoded;
    for (char c : bases) encoded += encodeBase(c);
    return buildGenome(buildStrands(encoded));
}

// Works on its own copy, so the caller's genome keeps its empty id. It writes to records[0], which
// must exist even for a genome without bases.
Genome named(Genome genome, const std::string& id) {
    genome.records[0].id = id;
    return genome;
}


// 30 bases: ATG at 1..3 and GTG at 7..9 start forward genes; bases 28..30
// are CAA, so a reverse gene whose right end is 30 starts with TTG.
const std::string bases = "ATGAAAGTGAAATAACCCCCCTTACAACAA";

}  // namespace

TEST(StartChanges, ClassifiesEachGeneAgainstItsAnnotation) {
    // With 100 bases, 1 and 100 are the outermost positions a start can have, while 0 and 101
    // stand for a missing start codon.
    const int length = 100;
    struct Case {
        FileGene predicted;
        FileGene annotated;
        StartChange change;
    };
    // Each pair shares its stop end. Upstream means a smaller left end on the forward strand, 10
    // to 4, but a larger right end on the reverse strand, 60 to 66. The last two cases reach the
    // first and the last base and must still count as moved, not as lacking a start.
    const Case cases[] = {
        {makeFileGene(10, 99, true), makeFileGene(10, 99, true), StartChange::kept},
        {makeFileGene(4, 99, true), makeFileGene(10, 99, true), StartChange::movedUpstream},
        {makeFileGene(16, 99, true), makeFileGene(10, 99, true), StartChange::movedDownstream},
        {makeFileGene(0, 99, true), makeFileGene(10, 99, true), StartChange::noStartCodon},
        {makeFileGene(5, 60, false), makeFileGene(5, 60, false), StartChange::kept},
        {makeFileGene(5, 66, false), makeFileGene(5, 60, false), StartChange::movedUpstream},
        {makeFileGene(5, 54, false), makeFileGene(5, 60, false), StartChange::movedDownstream},
        {makeFileGene(5, 101, false), makeFileGene(5, 60, false), StartChange::noStartCodon},
        {makeFileGene(1, 99, true), makeFileGene(4, 99, true), StartChange::movedUpstream},
        {makeFileGene(5, 100, false), makeFileGene(5, 97, false), StartChange::movedUpstream},
    };
    std::vector<FileGene> predicted, annotated;
    for (const Case& c : cases) {
        EXPECT_EQ(classifyStart(c.predicted, c.annotated, length), c.change)
            << c.predicted.left << ".." << c.predicted.right << (c.predicted.forward ? " +" : " -");
        predicted.push_back(c.predicted);
        annotated.push_back(c.annotated);
    }
    // The same ten pairs go through the summary, so its totals must be 2 + 4 + 2 + 2. The genome
    // needs the length that the single calls used.
    const StartSummary summary = summariseStarts(predicted, annotated, genomeOf(std::string(length, 'A')));
    EXPECT_EQ(summary.kept, 2);
    EXPECT_EQ(summary.movedUpstream, 4);
    EXPECT_EQ(summary.movedDownstream, 2);
    EXPECT_EQ(summary.noStartCodon, 2);
}

TEST(Gff3Output, OneCdsLinePerGeneWithItsPosteriorsAndStart) {
    const Genome genome = genomeOf(bases);
    const std::vector<FileGene> predicted = {
        makeFileGene(16, 30, false, 0.25, 0.5, 0.25),        // reverse, start codon TTG at 28..30, kept
        makeFileGene(0, 15, true, 0, 0, 0),                  // forward, no start codon: left out
        makeFileGene(1, 15, true, 0.000012345678, 0.9999996, 0),  // forward ATG, moved upstream from GTG
        makeFileGene(16, 31, false, 0, 0, 0),                // reverse, no start codon: right end L + 1
        makeFileGene(7, 15, true, 0.1, 0.2, 0.7),            // forward GTG, moved downstream
    };
    const std::vector<FileGene> annotated = {
        makeFileGene(16, 30, false), makeFileGene(7, 15, true), makeFileGene(7, 15, true), makeFileGene(16, 24, false), makeFileGene(1, 15, true),
    };
    // Predicted and annotated genes are paired by index. The middle value, the one for a true
    // start, also fills the score column. Numbers have six significant digits, so 0.9999996
    // becomes 1 and 0.000012345678 becomes 1.23457e-05. The IDs count the genes left out as well:
    // gene_1, gene_3, gene_5.
    const Gff3Annotation gff3 = buildGff3(predicted, annotated, {0, 1, 2, 3, 4}, named(genome, "chr1"));
    // These are the genes with left end 0 and with right end 31 in a genome of 30 bases.
    EXPECT_EQ(gff3.genesLeftOut, 2);
    EXPECT_EQ(gff3.text,
              "##gff-version 3\n"
              "##sequence-region chr1 1 30\n"
              "chr1\tQuillet\tCDS\t16\t30\t0.5\t-\t0\tID=gene_1;upstream_false=0.25;true=0.5;downstream_false=0.25;"
              "start_codon=TTG;annotated_start=30;annotated_start_codon=TTG;start_moved=false\n"
              "chr1\tQuillet\tCDS\t1\t15\t1\t+\t0\tID=gene_3;upstream_false=1.23457e-05;true=1;downstream_false=0;"
              "start_codon=ATG;annotated_start=7;annotated_start_codon=GTG;start_moved=true\n"
              "chr1\tQuillet\tCDS\t7\t15\t0.2\t+\t0\tID=gene_5;upstream_false=0.1;true=0.2;downstream_false=0.7;"
              "start_codon=GTG;annotated_start=1;annotated_start_codon=ATG;start_moved=true\n");
}

TEST(Gff3Output, SequenceIdIsEscapedOrFallsBack) {
    const Genome genome = genomeOf(bases);
    const std::vector<FileGene> genes = {makeFileGene(1, 15, true, 0, 1, 0)};
    // '=' becomes %3D and ',' becomes %2C, in the region line as in the first column, since both
    // must name the same sequence.
    const std::string escaped = buildGff3(genes, genes, {0}, named(genome, "chr=1,x")).text;
    EXPECT_NE(escaped.find("##sequence-region chr%3D1%2Cx 1 30\nchr%3D1%2Cx\tQuillet\t"), std::string::npos) << escaped;
    const std::string fallback = buildGff3(genes, genes, {0}, genome).text;
    EXPECT_NE(fallback.find(std::string("##sequence-region ") + fallbackSequenceId + " 1 30\n" + fallbackSequenceId +
                            "\tQuillet\t"),
              std::string::npos)
        << fallback;
}

TEST(Gff3Output, AmbiguousBasesAndAnEmptyGenome) {
    // N is read as G by the run, other letters as no base at all.
    const Genome genome = genomeOf("NTGAAAUAA");
    // The first gene starts on NTG, which is reported as GTG. The second starts at 7 on UAA: U is
    // not taken for T and comes out as N, giving NAA.
    const std::vector<FileGene> genes = {makeFileGene(1, 9, true, 0, 1, 0), makeFileGene(7, 9, true, 0, 1, 0)};
    const std::string text = buildGff3(genes, genes, {0, 1}, named(genome, "x")).text;
    EXPECT_NE(text.find("start_codon=GTG;"), std::string::npos) << text;
    EXPECT_NE(text.find("start_codon=NAA;"), std::string::npos) << text;

    // Without bases there is no range to state, so the region line is missing and only the version
    // line remains.
    const Gff3Annotation empty = buildGff3({}, {}, {}, named(genomeOf(""), "x"));
    EXPECT_EQ(empty.text, "##gff-version 3\n");
    EXPECT_EQ(empty.genesLeftOut, 0);
}
