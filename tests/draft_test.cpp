// A draft assembly as users bring it: the example genome cut into contigs at
// points that fall inside genes, annotated as a gene finder annotates a
// draft (genes cut at a contig's edge run to it, some marked partial, some
// not). The option form moves no start without evidence, gives every gene
// back, makes low-confidence moves suggestions only when asked, and, given
// its own corrected copy, keeps every start.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Coordinates count from 1 and include both ends, with left below right on either strand; the
// strand decides which end is the start.
struct Gene {
    long long left = 0, right = 0;
    char strand = '+';
};

// Reads left end, right end and strand, separated by any blanks, until a read fails. Text that
// does not fit ends the list there without an error.
std::vector<Gene> genesOf(const std::string& text) {
    std::vector<Gene> genes;
    std::istringstream in(text);
    Gene gene;
    while (in >> gene.left >> gene.right >> gene.strand) genes.push_back(gene);
    return genes;
}

// Joins the sequence lines into one string, so that position p of the genome is bases[p - 1]
// however the file wraps its lines.
std::string basesOf(const std::string& fasta) {
    std::string bases;
    std::istringstream in(fasta);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '>') bases += line;
    return bases;
}

// Splits at ";" and then at the first "=", so "ID=g7;partial=01" gives ID -> g7 and partial -> 01.
// A piece without "=" is dropped, and of a repeated name the last value stays.
std::map<std::string, std::string> attributesOf(const std::string& column) {
    std::map<std::string, std::string> attributes;
    std::istringstream in(column);
    for (std::string piece; std::getline(in, piece, ';');) {
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos) attributes[piece.substr(0, equals)] = piece.substr(equals + 1);
    }
    return attributes;
}

// One CDS line, with coordinates counted within its own contig.
struct Cds {
    std::string record;
    long long left = 0, right = 0;
    char strand = '+';
    std::map<std::string, std::string> attributes;
};

// Reads annotation and results alike. "##FASTA" is passed over as a comment, and the first ">"
// line ends the features. Lines without exactly nine columns are skipped, and so is one whose
// column 9 is empty, because getline() yields no last piece after a closing tab.
std::vector<Cds> cdsOf(const std::string& gff3) {
    std::vector<Cds> features;
    for (const std::string& line : splitLines(gff3)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '>') break;
        std::vector<std::string> columns;
        std::istringstream in(line);
        for (std::string column; std::getline(in, column, '\t');) columns.push_back(column);
        if (columns.size() != 9 || columns[2] != "CDS") continue;
        features.push_back({columns[0], std::stoll(columns[3]), std::stoll(columns[4]), columns[6][0],
                            attributesOf(columns[8])});
    }
    return features;
}

// The end where translation begins: the left one on +, the right one on -.
long long startOf(const Cds& cds) { return cds.strand == '+' ? cds.left : cds.right; }

// Names a gene by contig, 3' end and strand, which a moved start leaves alone, so the same gene
// can be found in the input and in each result. A + CDS 100..400 on contig_2 is "contig_2:400+"
// whether it starts at 100 or at 130; on - it would be "contig_2:100-".
std::string keyOf(const Cds& cds) {
    return cds.record + ":" + std::to_string(cds.strand == '+' ? cds.right : cds.left) + cds.strand;
}

// The input files plus what the tests need to know about them. A gene that a cut divides is
// counted once in each contig where a piece of it is kept, so genes is the number of CDS lines
// written.
struct Draft {
    std::string fasta, gff3;
    long long genes = 0, cutAtThreePrime = 0, cutAtFivePrime = 0;
    std::map<std::string, long long> trueStart;  // keyOf -> planted start, genes whole in the draft
};

// Cuts every 23 kb, through whatever lies there. A gene cut at its 5' end
// begins at its first whole codon in the contig, one cut at its 3' end
// ends at its last; every other cut gene goes unmarked, as a list without
// partial marks would give it.
Draft cutExample() {
    const std::string bases = basesOf(readFile(std::string(EXAMPLE_DIR) + "/genome.fna"));
    const std::vector<Gene> genes = genesOf(readFile(std::string(EXAMPLE_DIR) + "/genes.txt"));
    const std::vector<Gene> truth = genesOf(readFile(std::string(EXAMPLE_DIR) + "/truth.txt"));
    // total is signed like the coordinates, so the window arithmetic below mixes no signed with
    // unsigned values.
    const long long total = static_cast<long long>(bases.size()), step = 23000;
    Draft draft;
    draft.gff3 = "##gff-version 3\n";
    int marked = 0;
    // The first contig covers 1..23000, the second 23001..46000, and the last ends with the
    // genome. No base is left out or used twice.
    for (long long from = 1, n = 1; from <= total; from += step, ++n) {
        const long long to = std::min(total, from + step - 1);
        const std::string name = "contig_" + std::to_string(n);
        draft.fasta += ">" + name + "\n" + bases.substr(static_cast<std::size_t>(from - 1),
                                                       static_cast<std::size_t>(to - from + 1)) + "\n";
        for (const Gene& gene : genes) {
            if (gene.right < from || gene.left > to) continue;
            // A gene 22900..23100 meets the cut after 23000. In the first contig right goes back
            // 34 codons to 22998, and in the second left goes on 34 codons to 23002, so each piece
            // has 99 bases in the gene's frame. The codon 22999..23001 that the cut splits is in
            // neither.
            long long left = gene.left, right = gene.right;
            // Whole codons inside the contig, the frame kept from the stop end.
            const bool forward = gene.strand == '+';
            while (left < from) left += 3;
            while (right > to) right -= 3;
            // Drops pieces of 90 bases or fewer. It also catches a gene of which the contig holds
            // less than a codon, where the two loops have moved left past right.
            if (right - left < 90) continue;
            const bool leftCut = left != gene.left, rightCut = right != gene.right;
            if ((forward ? rightCut : leftCut)) ++draft.cutAtThreePrime;
            if ((forward ? leftCut : rightCut)) ++draft.cutAtFivePrime;
            std::string attributes = "ID=g" + std::to_string(++draft.genes);
            // marked goes up only for cut genes, as && stops before it otherwise, so the second,
            // fourth and sixth cut gene get a mark. The first digit stands for the left end and
            // the second for the right, whatever the strand.
            if ((leftCut || rightCut) && ++marked % 2 == 0)
                attributes += std::string(";partial=") + (leftCut ? '1' : '0') + (rightCut ? '1' : '0');
            // Turns genome positions into contig positions: 23002 in the contig that starts at
            // 23001 becomes 2.
            draft.gff3 += name + "\tfinder\tCDS\t" + std::to_string(left - from + 1) + "\t" +
                          std::to_string(right - from + 1) + "\t.\t" + gene.strand + "\t0\t" + attributes + "\n";
            if (leftCut || rightCut) continue;
            // Pairs an annotated gene with the planted one by strand and 3' end, since their
            // starts may differ. The key has the form keyOf() gives, so a result line finds its
            // planted start directly. A gene without a partner gets no entry and is not counted
            // later.
            for (const Gene& planted : truth)
                if (planted.strand == gene.strand && (forward ? planted.right == gene.right : planted.left == gene.left))
                    draft.trueStart[name + ":" + std::to_string((forward ? right : left) - from + 1) + gene.strand] =
                        (forward ? planted.left : planted.right) - from + 1;
        }
    }
    return draft;
}

std::vector<std::string> fastaHeaders(const std::string& text) {
    std::vector<std::string> headers;
    for (const std::string& line : splitLines(text))
        if (!line.empty() && line[0] == '>') headers.push_back(line);
    return headers;
}

// Cuts the example and runs the program once for the whole suite. The tests only read the files in
// "out", and those that run the program again write to other directories, so their order does not
// matter.
class DraftRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        draft_ = new Draft(cutExample());
        writeFile(dir_->file("draft.fna"), draft_->fasta);
        writeFile(dir_->file("draft.gff3"), draft_->gff3);
        const RunResult run = runOrnifexIn(dir_->path, "-o out draft.fna draft.gff3");
        ASSERT_EQ(run.status, 0) << run.output;
        console_ = new std::string(run.output);
    }
    // delete on a null pointer does nothing, so this also holds when setup stopped before console_
    // was set.
    static void TearDownTestSuite() {
        delete dir_;
        delete draft_;
        delete console_;
    }
    static TempDir* dir_;
    static Draft* draft_;
    static std::string* console_;
};

TempDir* DraftRun::dir_ = nullptr;
Draft* DraftRun::draft_ = nullptr;
std::string* DraftRun::console_ = nullptr;

// No gene may be lost or doubled: the predictions, both sequence files and the corrected copy must
// each hold as many entries as the draft.
TEST_F(DraftRun, EveryGeneComesBackInEveryResult) {
    // Checks the input first. Without enough cut genes at both ends the counts below would say
    // little about contig edges.
    ASSERT_GT(draft_->cutAtThreePrime, 5);
    ASSERT_GT(draft_->cutAtFivePrime, 5);
    const std::vector<Cds> predicted = cdsOf(readFile(dir_->file("out/tis_predictions.gff3")));
    EXPECT_EQ(static_cast<long long>(predicted.size()), draft_->genes);
    EXPECT_EQ(static_cast<long long>(fastaHeaders(readFile(dir_->file("out/proteins.faa"))).size()), draft_->genes);
    EXPECT_EQ(static_cast<long long>(fastaHeaders(readFile(dir_->file("out/genes.ffn"))).size()), draft_->genes);
    EXPECT_EQ(cdsOf(readFile(dir_->file("out/corrected.gff3"))).size(), predicted.size());
    // A cut end is marked in the FASTA header as Prodigal marks it.
    long long cut = 0;
    for (const std::string& header : fastaHeaders(readFile(dir_->file("out/proteins.faa"))))
        cut += header.find(" partial=") != std::string::npos;
    // A lower bound that allows two cut ends to go unmarked.
    EXPECT_GE(cut, draft_->cutAtThreePrime + draft_->cutAtFivePrime - 2) << *console_;
}

TEST_F(DraftRun, NoStartMovesWithoutEvidence) {
    const std::vector<Cds> input = cdsOf(draft_->gff3);
    std::map<std::string, long long> annotated;
    std::map<std::string, std::string> partial;
    for (const Cds& cds : input) {
        annotated[keyOf(cds)] = startOf(cds);
        // A gene without the attribute gets an empty string, which matches neither of the marks
        // compared below.
        partial[keyOf(cds)] = cds.attributes.count("partial") ? cds.attributes.at("partial") : "";
    }
    const std::string bases = draft_->fasta;
    long long flagged = 0;
    for (const Cds& cds : cdsOf(readFile(dir_->file("out/tis_predictions.gff3")))) {
        // at() throws if a result has a 3' end that the draft does not, so this line also checks
        // that only starts move.
        const bool moved = startOf(cds) != annotated.at(keyOf(cds));
        EXPECT_EQ(cds.attributes.at("start_moved"), moved ? "true" : "false") << keyOf(cds);
        if (moved) {
            EXPECT_EQ(cds.attributes.count("start_confidence"), 1u) << keyOf(cds);
        }
        // Three flags for a gene whose start was not judged. Such a gene must keep its annotated
        // start and carry no confidence.
        const bool kept = cds.attributes.count("edge") || cds.attributes.count("partial_start") ||
                          cds.attributes.count("unscored");
        if (kept) {
            EXPECT_FALSE(moved) << keyOf(cds);
            EXPECT_EQ(cds.attributes.count("start_confidence"), 0u) << keyOf(cds);
            ++flagged;
        }
        // A 3' end the cut took, marked or not, is no evidence of anything.
        const std::string& mark = partial.at(keyOf(cds));
        // True for a gene marked as cut at its 3' end only: "01", the right end, on + and "10",
        // the left end, on -.
        if (mark == (cds.strand == '+' ? "01" : "10")) {
            EXPECT_TRUE(kept) << keyOf(cds);
        }
    }
    EXPECT_GE(flagged, draft_->cutAtThreePrime + draft_->cutAtFivePrime - 2);
    for (const Cds& cds : cdsOf(readFile(dir_->file("out/corrected.gff3")))) {
        if (cds.attributes.count("start_moved") && cds.attributes.at("start_moved") == "true") {
            EXPECT_EQ(cds.attributes.count("start_confidence"), 1u) << keyOf(cds);
        }
    }
    EXPECT_NE(console_->find("    GENES AT THEIR RECORD'S EDGE (NO EVIDENCE FOR A START), KEPT AS ANNOTATED: "),
              std::string::npos)
        << *console_;
}

// Measures the result against the planted starts. Cut genes have no entry in trueStart and are
// passed over.
TEST_F(DraftRun, WholeGenesFindTheirPlantedStarts) {
    long long found = 0, whole = 0;
    for (const Cds& cds : cdsOf(readFile(dir_->file("out/tis_predictions.gff3")))) {
        const auto planted = draft_->trueStart.find(keyOf(cds));
        if (planted == draft_->trueStart.end()) continue;
        ++whole;
        found += startOf(cds) == planted->second;
    }
    // Guards the share below, which would mean little over a handful of genes and would pass
    // outright with none. Of 500 whole genes, 475 must have the planted start.
    ASSERT_GT(whole, 400);
    EXPECT_GE(static_cast<double>(found), 0.95 * static_cast<double>(whole)) << found << " of " << whole;
}

// Given back its own corrected copy, the run learns what it learned from
// the first annotation and moves nothing: the copy comes back byte for byte.
TEST_F(DraftRun, ASecondPassKeepsEveryStart) {
    // Reads the first run's copy and writes to "again", so the file it is compared with is not
    // overwritten.
    const RunResult again = runOrnifexIn(dir_->path, "-q -o again draft.fna out/corrected.gff3");
    ASSERT_EQ(again.status, 0) << again.output;
    for (const Cds& cds : cdsOf(readFile(dir_->file("again/tis_predictions.gff3"))))
        EXPECT_EQ(cds.attributes.at("start_moved"), "false") << keyOf(cds);
    EXPECT_TRUE(readFile(dir_->file("again/corrected.gff3")) == readFile(dir_->file("out/corrected.gff3")));
}

// With a minimum confidence, the moves that stay are those of the run
// without one that reach it; the others keep their start, suggested only.
TEST_F(DraftRun, MinimumConfidenceLeavesLowMovesAsSuggestions) {
    // The run without a minimum, keyed by gene, is the reference: it tells which genes moved,
    // where to, and with what confidence.
    std::map<std::string, Cds> free;
    for (const Cds& cds : cdsOf(readFile(dir_->file("out/tis_predictions.gff3")))) free[keyOf(cds)] = cds;
    std::map<std::string, long long> annotated;
    for (const Cds& cds : cdsOf(draft_->gff3)) annotated[keyOf(cds)] = startOf(cds);
    for (const char* threshold : {"0.9", "0.99"}) {
        // The threshold stays text for the command line, the directory name and the console line,
        // and becomes a number only for comparing.
        const double p = std::stod(threshold);
        const std::string out = std::string("min") + threshold;
        const RunResult run = runOrnifexIn(dir_->path, "--min-confidence " + std::string(threshold) + " -o " + out +
                                                           " draft.fna draft.gff3");
        ASSERT_EQ(run.status, 0) << run.output;
        long long suggested = 0;
        for (const Cds& cds : cdsOf(readFile(dir_->file(out + "/tis_predictions.gff3")))) {
            const Cds& before = free.at(keyOf(cds));
            const bool movedBefore = before.attributes.at("start_moved") == "true";
            const double confidence =
                before.attributes.count("start_confidence") ? std::stod(before.attributes.at("start_confidence")) : 0;
            // The limit itself is included. A move with confidence 0.95 must stay under a minimum
            // of 0.9 and become a suggestion under 0.99, where the gene keeps its annotated start
            // and suggested_start holds the place it would have gone to.
            if (movedBefore && confidence >= p) {
                EXPECT_EQ(startOf(cds), startOf(before)) << threshold << " " << keyOf(cds);
            } else if (movedBefore) {
                ++suggested;
                EXPECT_EQ(startOf(cds), annotated.at(keyOf(cds))) << threshold << " " << keyOf(cds);
                EXPECT_EQ(cds.attributes.at("suggested_start"), std::to_string(startOf(before))) << keyOf(cds);
                EXPECT_EQ(cds.attributes.count("start_confidence"), 0u) << keyOf(cds);
            } else {
                EXPECT_EQ(startOf(cds), startOf(before)) << threshold << " " << keyOf(cds);
            }
        }
        // Without at least one suggestion the branch that checks them would never have run.
        EXPECT_GT(suggested, 0) << threshold;
        // The line end is part of the text searched for, so a count of 12 is not found in a line
        // that says 120.
        EXPECT_NE(run.output.find("  MOVES BELOW THE MINIMUM CONFIDENCE " + std::string(threshold) +
                                  ", ONLY SUGGESTED: " + std::to_string(suggested) + "\n"),
                  std::string::npos)
            << run.output;
        // The copy and the sequences keep the annotated start too.
        for (const Cds& cds : cdsOf(readFile(dir_->file(out + "/corrected.gff3")))) {
            if (cds.attributes.count("suggested_start")) {
                EXPECT_EQ(startOf(cds), annotated.at(keyOf(cds)));
            }
        }
        for (const std::string& header : fastaHeaders(readFile(dir_->file(out + "/genes.ffn")))) {
            if (header.find(" suggested_start=") != std::string::npos) {
                EXPECT_NE(header.find(" start_moved=false"), std::string::npos) << header;
            }
        }
    }
}

}  // namespace
