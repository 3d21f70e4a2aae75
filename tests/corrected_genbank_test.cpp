// The corrected copy of a GenBank flat file: byte for byte the input where
// nothing moved, moved CDS and gene locations on the hand-made fixture,
// translations wrapped as the input wraps them, and the Prokka files moved
// in dozens of places and read back by Biopython.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "input/genbank_flat.h"
#include "report/corrected_genbank.h"
#include "test_support.h"

using namespace quillet;

namespace {

const std::string indent(21, ' ');

std::string fixture(const std::string& name) { return readFile(std::string(FIXTURE_DIR) + "/gbff/" + name); }

// Empty when the texts are equal, else where they part: GoogleTest's own
// diff of two whole genome files would take more memory than the machine has.
std::string difference(const std::string& got, const std::string& want) {
    if (got == want) return {};
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), want.size())), want.begin()).first -
        got.begin());
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at byte " +
           std::to_string(at) + ":\n" + got.substr(from, 120) + "\n---- instead of ----\n" + want.substr(from, 120);
}

std::string reverseComplement(const std::string& dna) {
    std::string out(dna.rbegin(), dna.rend());
    for (char& c : out) {
        switch (c) {
            case 'a': case 'A': c = 'T'; break;
            case 'c': case 'C': c = 'G'; break;
            case 'g': case 'G': c = 'C'; break;
            case 't': case 'T': c = 'A'; break;
            default: c = 'N';
        }
    }
    return out;
}

// Table 11 (the standard code's amino acids) with the first codon read as
// M and a final stop dropped; empty when a codon holds anything but ACGT.
std::string translate(const std::string& dna) {
    static const char* aminoAcids = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
    const std::string order = "TCAG";
    std::string protein;
    for (std::size_t at = 0; at + 3 <= dna.size(); at += 3) {
        int index = 0;
        for (std::size_t i = at; i < at + 3; ++i) {
            const std::size_t base = order.find(static_cast<char>(std::toupper(static_cast<unsigned char>(dna[i]))));
            if (base == std::string::npos) return {};
            index = index * 4 + static_cast<int>(base);
        }
        protein += aminoAcids[index];
    }
    if (!protein.empty()) protein[0] = 'M';
    if (!protein.empty() && protein.back() == '*') protein.pop_back();
    return protein;
}

// The bases of left..right (1-based) read on the CDS's strand.
std::string cdsBases(const GbffRecord& record, long long left, long long right, bool forward) {
    const std::string bases = record.sequence.substr(static_cast<std::size_t>(left - 1), static_cast<std::size_t>(right - left + 1));
    return forward ? bases : reverseComplement(bases);
}

std::size_t featureByTag(const GbffFile& file, const std::string& key, const std::string& tag) {
    for (std::size_t i = 0; i < file.features.size(); ++i)
        if (file.features[i].key == key && file.features[i].locusTag == tag) return i;
    ADD_FAILURE() << "no " << key << " " << tag;
    return 0;
}

std::string locationOf(const std::string& text, const GbffFeature& feature) {
    return text.substr(feature.locationBegin, feature.locationEnd - feature.locationBegin);
}

// The unquoted /translation value as the text holds it, line breaks and
// indents taken out.
std::string translationOf(const std::string& text, const GbffFeature& feature) {
    std::string value;
    for (char c : text.substr(feature.translationBegin, feature.translationEnd - feature.translationBegin))
        if (c != ' ' && c != '\n' && c != '\r') value += c;
    const std::string head = "/translation=\"";
    if (value.rfind(head, 0) != 0 || value.back() != '"') return "not a /translation: " + value;
    return value.substr(head.size(), value.size() - head.size() - 1);
}

GbffStartMove moveOf(const GbffFile& file, std::size_t feature, long long newLeft, long long newRight) {
    const GbffFeature& cds = file.features[feature];
    GbffStartMove move;
    move.feature = feature;
    move.newLeft = newLeft;
    move.newRight = newRight;
    move.annotatedStart = cds.forward ? cds.left : cds.right;
    move.translation = translate(cdsBases(file.records[cds.record], newLeft, newRight, cds.forward));
    return move;
}

TEST(CorrectedGenbank, WithoutMovesTheCopyIsTheInput) {
    std::vector<std::string> texts = {fixture("two_records.gbk"), withCrLf(fixture("two_records.gbk"))};
    const std::string data = sharedData();
    if (!data.empty())
        for (const char* name : {"ecol", "bsub", "hsal"}) texts.push_back(readFile(data + "/prokka/" + name + ".gbk"));
    for (const std::string& text : texts) {
        const GbffFile file = parseGenbankFlat(text);
        EXPECT_EQ(difference(correctedGenbankFlat(text, file, {}), text), "");
        // Moves that are all refused change nothing either.
        EXPECT_EQ(difference(correctedGenbankFlat(text, file, {GbffStartMove{file.features.size(), 1, 2, 1, "M"}}), text),
                  "");
    }
}

// tbl2asn's wrapping rebuilt: every Prokka CDS "moved" onto its own
// location with its own protein gives back the input plus the notes.
TEST(CorrectedGenbank, TranslationsAreWrappedAsTbl2asnWrapsThem) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    for (const char* name : {"ecol", "bsub", "hsal"}) {
        const std::string text = readFile(data + "/prokka/" + name + ".gbk");
        const GbffFile file = parseGenbankFlat(text);
        std::vector<GbffStartMove> moves;
        for (std::size_t i = 0; i < file.features.size(); ++i) {
            const GbffFeature& cds = file.features[i];
            moves.push_back({i, cds.left, cds.right, 7, translationOf(text, cds)});
        }
        // Kept starts with their own proteins: every translation rewritten,
        // and the copy is the input again.
        const std::string copy = correctedGenbankFlat(text, file, moves);
        EXPECT_EQ(difference(copy, text), "") << name;
        EXPECT_TRUE(copy == text) << name;
    }
}

struct MoveCase {
    const char* tag;
    long long newLeft, newRight;
    const char* cdsLocation;   // as written in the copy
    const char* geneLocation;  // the gene of the same locus tag in the copy
};

// Forward and complement, upstream and downstream; a 5' partial mark goes
// with the old start; a gene whose 5' end differs from the CDS's stays; a
// location over two lines comes out on one.
const MoveCase moveCases[] = {
    {"R1_0001", 1, 330, "1..330", "1..330"},
    {"R1_0001", 61, 330, "61..330", "61..330"},
    {"R1_0002", 361, 600, "complement(361..600)", "complement(361..600)"},
    {"R1_0002", 361, 540, "complement(361..540)", "complement(361..540)"},
    {"R2_0001", 4, 300, "4..300", "4..300"},
    {"R2_0004", 401, 475, "complement(401..475)", "complement(401..495)"},
};

TEST(CorrectedGenbank, MovedCdsAndItsGeneOnTheFixture) {
    const std::string text = fixture("two_records.gbk");
    const GbffFile file = parseGenbankFlat(text);
    for (const MoveCase& c : moveCases) {
        SCOPED_TRACE(std::string(c.tag) + " to " + c.cdsLocation);
        const std::size_t index = featureByTag(file, "CDS", c.tag);
        const GbffStartMove move = moveOf(file, index, c.newLeft, c.newRight);
        ASSERT_FALSE(move.translation.empty());
        const std::string copy = correctedGenbankFlat(text, file, {move});
        const GbffFile read = parseGenbankFlat(copy);
        ASSERT_EQ(read.error, "");
        ASSERT_EQ(read.features.size(), file.features.size());
        const GbffFeature& cds = read.features[index];
        const GbffFeature& gene = read.features[featureByTag(read, "gene", c.tag)];
        EXPECT_EQ(locationOf(copy, cds), c.cdsLocation);
        EXPECT_EQ(locationOf(copy, gene), c.geneLocation);
        EXPECT_TRUE(cds.simple);
        EXPECT_EQ(translationOf(copy, cds), move.translation);
        // The note is the last line of the CDS.
        const std::string note = indent + "/note=\"start moved by Quillet; annotated start " +
                                 std::to_string(move.annotatedStart) + "\"\n";
        ASSERT_GE(cds.featureEnd, note.size());
        EXPECT_EQ(copy.substr(cds.featureEnd - note.size(), note.size()), note);
        // Outside the moved gene and CDS the copy is the input.
        const GbffFeature& before = file.features[index];
        const GbffFeature& geneBefore = file.features[featureByTag(file, "gene", c.tag)];
        const std::size_t first = std::min(before.locationBegin, geneBefore.locationBegin);
        EXPECT_EQ(copy.substr(0, first), text.substr(0, first));
        const std::size_t tail = text.size() - before.featureEnd;
        EXPECT_EQ(copy.substr(copy.size() - tail), text.substr(before.featureEnd));
        for (std::size_t i = 0; i < file.features.size(); ++i) {
            if (i == index || file.features[i].locusTag == c.tag) continue;
            EXPECT_EQ(locationOf(copy, read.features[i]), locationOf(text, file.features[i]));
        }
        // Windows line ends stay Windows line ends.
        const std::string crlf = withCrLf(text);
        EXPECT_EQ(correctedGenbankFlat(crlf, parseGenbankFlat(crlf), {move}), withCrLf(copy));
    }
}

TEST(CorrectedGenbank, MovesThatCannotBeWrittenAreLeftOut) {
    const std::string text = fixture("two_records.gbk");
    const GbffFile file = parseGenbankFlat(text);
    const std::size_t forward = featureByTag(file, "CDS", "R1_0001");
    const std::size_t complement = featureByTag(file, "CDS", "R1_0002");
    const GbffStartMove refused[] = {
        {featureByTag(file, "CDS", "R2_0002"), 313, 400, 310, "M"},    // a join
        {featureByTag(file, "CDS", "R2_0003"), 203, 280, 200, "M"},    // /pseudo
        {featureByTag(file, "gene", "R1_0001"), 61, 330, 31, "M"},     // not a CDS
        {forward, 61, 327, 31, "M"},                                    // the stop end moved
        {complement, 364, 540, 570, "M"},                               // the stop end moved
        {forward, 331, 330, 31, "M"},                                   // ends out of order
        {complement, 361, 601, 570, "M"},                               // past the record
        {forward, 0, 330, 31, "M"},
    };
    for (const GbffStartMove& move : refused)
        EXPECT_EQ(correctedGenbankFlat(text, file, {move}), text) << move.feature << " " << move.newLeft;
    // A second move of the same CDS is left out; the first one stands.
    const GbffStartMove first = moveOf(file, forward, 61, 330);
    const GbffStartMove second = moveOf(file, forward, 1, 330);
    EXPECT_EQ(correctedGenbankFlat(text, file, {first, second}), correctedGenbankFlat(text, file, {first}));
}

// A small record whose CDS ends carry partial marks, whose translations are
// wrapped at `width` columns, and whose text may stop without a line end.
std::string markedRecord(std::size_t width) {
    std::string protein(100, 'K');
    std::string run = "/translation=\"M" + protein + "\"";
    std::string lines;
    for (std::size_t at = 0; at < run.size(); at += width - 21) lines += indent + run.substr(at, width - 21) + "\n";
    std::string text = "LOCUS       MARKS  300 bp    DNA\nFEATURES             Location/Qualifiers\n"
                       "     gene            complement(<1..200)\n" + indent + "/locus_tag=\"M_1\"\n" +
                       "     CDS             complement(<1..200)\n" + indent + "/locus_tag=\"M_1\"\n" + lines +
                       "     CDS             10..>300\n" + indent + "/locus_tag=\"M_2\"\n" + lines + "ORIGIN\n";
    for (int at = 0; at < 300; at += 60) {
        const std::string base = std::to_string(at + 1);
        text += std::string(9 - base.size(), ' ') + base + " aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa\n";
    }
    return text + "//\n";
}

TEST(CorrectedGenbank, PartialStopEndsAndTheInputsWrapWidthAreKept) {
    for (std::size_t width : {79u, 60u, 45u}) {
        SCOPED_TRACE(width);
        const std::string text = markedRecord(width);
        const GbffFile file = parseGenbankFlat(text);
        ASSERT_EQ(file.features.size(), 3u);
        // Lengths that put the closing quote on a line of its own too.
        const std::string protein = "M" + std::string(width - 21 - 15, 'W') + std::string(width - 21, 'P');
        const std::vector<GbffStartMove> moves = {{1, 1, 170, 200, protein}, {2, 40, 300, 10, "MKK"}};
        const std::string copy = correctedGenbankFlat(text, file, moves);
        const GbffFile read = parseGenbankFlat(copy);
        ASSERT_EQ(read.features.size(), 3u);
        EXPECT_EQ(locationOf(copy, read.features[0]), "complement(<1..170)");
        EXPECT_EQ(locationOf(copy, read.features[1]), "complement(<1..170)");
        EXPECT_EQ(locationOf(copy, read.features[2]), "40..>300");
        EXPECT_EQ(translationOf(copy, read.features[1]), protein);
        EXPECT_EQ(translationOf(copy, read.features[2]), "MKK");
        const std::string lines =
            copy.substr(read.features[1].translationBegin, read.features[1].translationEnd - read.features[1].translationBegin);
        std::vector<std::size_t> lengths;
        for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1)
            lengths.push_back(lines.find('\n', at) - at);
        EXPECT_EQ(lengths, (std::vector<std::size_t>{width, width, 22})) << lines;
        EXPECT_EQ(lines.substr(lines.size() - 23), indent + "\"\n");
    }
}

TEST(CorrectedGenbank, APartialStartsCodonStartBecomesOne) {
    const std::string head = "LOCUS       PART  60 bp\nFEATURES             Location/Qualifiers\n"
                             "     CDS             <1..60\n" + indent + "/codon_start=";
    const std::string tail = "\n" + indent + "/locus_tag=\"P_1\"\nORIGIN\n        1 " +
                             "cgatgaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaataa\n//\n";
    // The value alone is written anew; a blank after it stays.
    const std::pair<const char*, const char*> values[] = {{"3", "1"}, {"2 ", "1 "}, {"1", "1"}};
    for (const auto& [value, written] : values) {
        const std::string text = head + value + tail;
        const GbffFile file = parseGenbankFlat(text);
        ASSERT_EQ(file.features.size(), 1u);
        const std::string copy = correctedGenbankFlat(text, file, {GbffStartMove{0, 3, 60, 1, "MKKKKKKKKKKKKKKKKKK"}});
        const std::string moved = "     CDS             3..60\n" + indent + "/codon_start=" + written + "\n" + indent +
                                  "/locus_tag=\"P_1\"\n" + indent + "/note=\"start moved by Quillet; annotated start 1\"\n";
        EXPECT_EQ(copy, text.substr(0, text.find("     CDS")) + moved + text.substr(text.find("ORIGIN"))) << value;
    }
}

bool biopythonAvailable() { return std::system("/usr/bin/python3 -c 'import Bio' >/dev/null 2>&1") == 0; }

// Dozens of starts moved in each Prokka file, forward and complement,
// upstream (as far as the reading frame stays open) and downstream; the copy
// is read by Biopython, which translates every CDS itself.
TEST(CorrectedGenbank, BiopythonReadsMovedProkkaFilesWithMatchingTranslations) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    SKIP_UNLESS_TOOL(biopythonAvailable(), "Biopython for /usr/bin/python3 (Debian: python3-biopython)");
    for (const char* name : {"ecol", "bsub", "hsal"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile(data + "/prokka/" + name + ".gbk");
        const GbffFile file = parseGenbankFlat(text);
        ASSERT_EQ(file.error, "");
        std::vector<GbffStartMove> moves;
        std::string expected;
        int upstream = 0, downstream = 0, complements = 0;
        for (std::size_t i = 0; i < file.features.size(); i += 97) {
            const GbffFeature& cds = file.features[i];
            const GbffRecord& record = file.records[cds.record];
            const long long length = static_cast<long long>(record.sequence.size());
            const long long codons = static_cast<long long>(1 + (i / 97) % 7);
            long long shift = 3 * codons;  // > 0 moves the start downstream
            if ((i / 97) % 2 == 0) {
                // Upstream by as many of `codons` as lie inside the record
                // before an in-frame stop.
                long long open = 0;
                for (long long k = 1; k <= codons; ++k) {
                    const long long left = cds.forward ? cds.left - 3 * k : cds.right + 3 * k - 2;
                    if (left < 1 || left + 2 > length) break;
                    // A stop (dropped) or a letter other than ACGT leaves less than two residues.
                    if (translate("ATG" + cdsBases(record, left, left + 2, cds.forward)).size() != 2) break;
                    open = k;
                }
                if (open == 0) continue;
                shift = -3 * open;
            } else if (cds.right - cds.left + 1 <= shift + 6) {
                continue;
            }
            const long long newLeft = cds.forward ? cds.left + shift : cds.left;
            const long long newRight = cds.forward ? cds.right : cds.right - shift;
            GbffStartMove move = moveOf(file, i, newLeft, newRight);
            if (move.translation.empty() || move.translation.find('*') != std::string::npos) continue;
            moves.push_back(move);
            (shift < 0 ? upstream : downstream) += 1;
            complements += !cds.forward;
            expected += cds.locusTag + " " + std::to_string(newLeft) + " " + std::to_string(newRight) + " " +
                        (cds.forward ? "+" : "-") + " " + std::to_string(move.annotatedStart) + "\n";
        }
        ASSERT_GE(moves.size(), 20u);
        EXPECT_GE(upstream, 5);
        EXPECT_GE(downstream, 5);
        EXPECT_GE(complements, 5);
        TempDir dir;
        writeFile(dir.file("copy.gbk"), correctedGenbankFlat(text, file, moves));
        writeFile(dir.file("moved.txt"), expected);
        const RunResult result = runIn(dir.path, "/usr/bin/python3 " + shellQuote(std::string(FIXTURE_DIR) +
                                                                                  "/gbff/check_translations.py") +
                                                     " copy.gbk moved.txt");
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find(" " + std::to_string(moves.size()) + " moved CDSs found, 0 problems"),
                  std::string::npos)
            << result.output;
    }
}

}  // namespace
