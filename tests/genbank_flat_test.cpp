// The GenBank flat file reader: the hand-made two-record fixture as a table
// of features, locations one case at a time in a small record, quoted
// values, cut and damaged files, and the Prokka files of ../shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "input/genbank_flat.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Twenty-one blanks, the column where locations and qualifiers start: a key line such as "     CDS
// " is just as wide. The tests build qualifier lines with it, and subtract its size where they
// need the start of such a line.
const std::string indent(21, ' ');

std::string fixture(const std::string& name) { return readFile(std::string(FIXTURE_DIR) + "/gbff/" + name); }

// `from` must not be empty: an empty string is found at every position, so the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the text just put in. When "\n" becomes "\r\n", a search from `at`
    // itself would find the new "\n" again and grow the text without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The begin and end are byte offsets into the parsed text, the end exclusive, so `text` has to be
// the very string the feature was read from, line ends included.
std::string locationOf(const std::string& text, const GbffFeature& feature) {
    return text.substr(feature.locationBegin, feature.locationEnd - feature.locationBegin);
}

// A record of `length` bases (all "a") holding the given feature table lines.
std::string oneRecord(const std::string& featureLines, long long length = 1000) {
    // `length` goes into the LOCUS line and also sets how many bases follow ORIGIN, so the
    // declared and the real length agree. Feature lines must come complete with their line ends,
    // since ORIGIN is appended directly behind them.
    std::string text = "LOCUS       SMALL  " + std::to_string(length) + " bp    DNA     linear\n"
                       "VERSION     SMALL.3  GI:1\nFEATURES             Location/Qualifiers\n" + featureLines +
                       "ORIGIN      \n";
    // Sixty bases a line in blocks of ten. A length of 1000 gives 17 lines; the last starts at
    // 960, is numbered 961 and holds four blocks, and `std::min` shortens a last block that is not
    // full.
    for (long long at = 0; at < length; at += 60) {
        const std::string base = std::to_string(at + 1);
        // The number is padded on the left to nine columns, so 961 gets six blanks. A number of
        // more than nine digits would wrap the unsigned subtraction.
        text += std::string(9 - base.size(), ' ') + base;
        for (long long block = at; block < at + 60 && block < length; block += 10)
            text += ' ' + std::string(static_cast<std::size_t>(std::min(10LL, length - block)), 'a');
        text += '\n';
    }
    return text + "//\n";
}

std::string upperCase(std::string text) {
    // `std::toupper` is undefined for negative values other than EOF, which a plain `char` above
    // 127 can be, hence the cast to unsigned first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Feature lines for `oneRecord`: the key line, a fixed locus tag, then `qualifiers` as given,
// which must bring their own indent and line ends.
std::string cdsAt(const std::string& location, const std::string& qualifiers = "") {
    return "     CDS             " + location + "\n" + indent + "/locus_tag=\"T_1\"\n" + qualifiers;
}

// One expected feature. The rows stand in file order, because the check pairs row i with parsed
// feature i.
struct FixtureFeature {
    // Zero-based index into the parsed file's records.
    std::size_t record;
    const char* key;
    const char* locusTag;
    const char* location;  // the location text as the file has it
    // True for one plain span on either strand. A join or a /pseudo CDS is still parsed, but has
    // false here.
    bool simple;
    // One-based, both ends included, the lower coordinate first on both strands:
    // complement(361..570) is 361 and 570. Both are 0 when the feature is not simple.
    long long left, right;
    bool forward, partialLeft, partialRight;
    bool hasTranslation;
};

// Genes and CDSs of both records; the join and the /pseudo CDS stay in
// the list but have no single start to move.
const FixtureFeature fixtureFeatures[] = {
    {0, "gene", "R1_0001", "31..330", true, 31, 330, true, false, false, false},
    {0, "CDS", "R1_0001", "31..330", true, 31, 330, true, false, false, true},
    {0, "gene", "R1_0002", "complement(361..570)", true, 361, 570, false, false, false, false},
    {0, "CDS", "R1_0002", "complement(361..570)", true, 361, 570, false, false, false, true},
    {1, "gene", "R2_0001", "<1..300", true, 1, 300, true, true, false, false},
    {1, "CDS", "R2_0001", "<1..300", true, 1, 300, true, true, false, true},
    {1, "CDS", "R2_0002", "join(310..330,335..400)", false, 0, 0, true, false, false, true},
    {1, "CDS", "R2_0003", "200..280", false, 0, 0, true, false, false, false},
    {1, "gene", "R2_0004", "complement(401..495)", true, 401, 495, false, false, false, false},
    {1, "CDS", "R2_0004", "complement(401..\n                     490)", true, 401, 490, false, false, false, true},
};

// `lineEnd` must be the line end that `text` really uses, since raw slices of the text are
// compared with it. The function returns void because the ASSERT macros leave it with a plain
// return.
void expectFixtureFeatures(const std::string& text, const std::string& lineEnd) {
    const GbffFile file = parseGenbankFlat(text);
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.unparsedLocations, 0);
    EXPECT_EQ(file.beyondRecordLocations, 0);
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].name, "REC1");
    EXPECT_EQ(file.records[0].id, "REC1.1");
    // A bare VERSION line (Prokka's) leaves the LOCUS name as the id.
    EXPECT_EQ(file.records[1].id, "REC2");
    // The size comes out at 600 only if position numbers, blanks and line ends are kept out of the
    // sequence.
    EXPECT_EQ(file.records[0].sequence.size(), 600u);
    EXPECT_EQ(file.records[1].declaredLength, 500);
    EXPECT_EQ(file.records[0].sequence.substr(0, 12), "gtgctaggggcg");
    // `substr` runs to the end, so matching these 20 bases also proves that the second sequence
    // stops at 500.
    EXPECT_EQ(file.records[1].sequence.substr(480), "ggtaaaacatgcttactacc");

    // An ASSERT, not an EXPECT: the loop below indexes the table with the feature's number and
    // would run past it if the reader returned more features.
    ASSERT_EQ(file.features.size(), std::size(fixtureFeatures));
    for (std::size_t i = 0; i < file.features.size(); ++i) {
        const FixtureFeature& want = fixtureFeatures[i];
        const GbffFeature& got = file.features[i];
        SCOPED_TRACE(std::string(want.key) + " " + want.locusTag);
        EXPECT_EQ(got.record, want.record);
        EXPECT_EQ(got.key, want.key);
        EXPECT_EQ(got.locusTag, want.locusTag);
        // The table writes its wrapped location with "\n", while the slice has the text's own line
        // end, so the expected text is converted first.
        EXPECT_EQ(locationOf(text, got), replaceAll(want.location, "\n", lineEnd));
        EXPECT_TRUE(got.locationParsed);
        EXPECT_EQ(got.simple, want.simple);
        // Compared for features that are not simple too: the reader has to leave both coordinates
        // at 0 there.
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.right, want.right);
        // Strand and partial ends have no checked meaning without a single span, so the table's
        // values for them are fillers in the other rows.
        if (want.simple) {
            EXPECT_EQ(got.forward, want.forward);
            EXPECT_EQ(got.partialLeft, want.partialLeft);
            EXPECT_EQ(got.partialRight, want.partialRight);
        }
        // This has to stop the test on a mismatch, because `substr` with a begin of npos would
        // throw.
        ASSERT_EQ(got.translationBegin != std::string::npos, want.hasTranslation);
        if (want.hasTranslation) {
            // The translation range covers whole lines, from the indent of its first line through
            // the line end behind the closing quote, so cutting it out leaves no partial line.
            const std::string qualifier = text.substr(got.translationBegin, got.translationEnd - got.translationBegin);
            EXPECT_EQ(qualifier.rfind(indent + "/translation=\"", 0), 0u) << qualifier;
            // Takes the closing quote plus the line end: the last two characters with "\n", the
            // last three with "\r\n".
            EXPECT_EQ(qualifier.substr(qualifier.size() - 1 - lineEnd.size()), "\"" + lineEnd) << qualifier;
        }
        // The feature ends where the next feature or section begins.
        const std::string next = text.substr(got.featureEnd, 21);
        // A key line has five blanks and then its key. A qualifier line has 21 blanks, so a blank
        // at index 5 shows that the feature ended too early.
        EXPECT_TRUE((next.rfind("     ", 0) == 0 && next[5] != ' ') || next.rfind("ORIGIN", 0) == 0) << next;
    }
    EXPECT_EQ(file.features[3].proteinId, "XYZ_00002.1");
    EXPECT_EQ(file.features[1].proteinId, "");
}

TEST(GenbankFlat, FixtureFeaturesAsATable) { expectFixtureFeatures(fixture("two_records.gbk"), "\n"); }

// The offsets are checked against the converted text, so they must count each "\r" as well.
TEST(GenbankFlat, CrLfLineEndsReadTheSame) { expectFixtureFeatures(withCrLf(fixture("two_records.gbk")), "\r\n"); }

// Blank lines before LOCUS are skipped, but the word itself must stand in the first column, and a
// text shorter than the word must not match.
TEST(GenbankFlat, FileTypeIsToldByTheFirstLineThatHoldsAnything) {
    const std::pair<const char*, bool> cases[] = {
        {"LOCUS       X  10 bp\n", true},  {"\n\n  \nLOCUS       X\n", true}, {"\r\nLOCUS\r\n", true},
        {"  LOCUS       X\n", false},      {">LOCUS\n", false},             {"##gff-version 3\n", false},
        {"", false},                       {"LOCU", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(looksLikeGenbankFlat(text), expected) << text;
}

struct LocationCase {
    // Pasted straight behind the CDS key, so a location that wraps and added qualifiers carry
    // their own line breaks and indent.
    const char* lines;  // the location and any further feature lines of one CDS
    // `beyond` goes with a location that parsed but passes the record's end. 9223372036854775807
    // still fits a signed 64-bit number and is beyond; one more cannot be held and is unparsed.
    // The span AB000001.2:1..5000 is not beyond, though the record has 1000 bases, since it lies
    // in another sequence.
    bool parsed, simple, beyond;
    // These and the flags below are compared only in simple rows; the other rows fill in 0, 0,
    // true, false, false.
    long long left, right;
    bool forward, partialLeft, partialRight;
};

// One CDS in a record of 1000 bases per case.
const LocationCase locationCases[] = {
    {"1..1000", true, true, false, 1, 1000, true, false, false},
    {"complement(<5..>900)", true, true, false, 5, 900, false, true, true},
    {"complement(1..\n                     10)", true, true, false, 1, 10, false, false, false},
    {"complement ( 3 .. 9 )", true, true, false, 3, 9, false, false, false},
    {">5..900", true, false, false, 0, 0, true, false, false},
    {"5..<900", true, false, false, 0, 0, true, false, false},
    {"900..5", true, false, false, 0, 0, true, false, false},
    {"500", true, false, false, 0, 0, true, false, false},
    {"5^6", true, false, false, 0, 0, true, false, false},
    {"(5.9)..20", true, false, false, 0, 0, true, false, false},
    {"join(1..5,8..20)", true, false, false, 0, 0, true, false, false},
    {"join(1..5,\n                     8..20)", true, false, false, 0, 0, true, false, false},
    {"complement(join(1..5,8..20))", true, false, false, 0, 0, true, false, false},
    {"order(1..5,8..20)", true, false, false, 0, 0, true, false, false},
    {"join(AB000001.2:1..5000,8..20)", true, false, false, 0, 0, true, false, false},
    {"1..1001", true, false, true, 0, 0, true, false, false},
    {"complement(990..1001)", true, false, true, 0, 0, true, false, false},
    {"join(1..5,990..1001)", true, false, true, 0, 0, true, false, false},
    {"9223372036854775807..9223372036854775807", true, false, true, 0, 0, true, false, false},
    {"1..9223372036854775808", false, false, false, 0, 0, true, false, false},
    {"1..99999999999999999999999", false, false, false, 0, 0, true, false, false},
    {"0..10", false, false, false, 0, 0, true, false, false},
    {"12..ab", false, false, false, 0, 0, true, false, false},
    {"complement(1..10", false, false, false, 0, 0, true, false, false},
    {"join(1..5,)", false, false, false, 0, 0, true, false, false},
    {"1...5", false, false, false, 0, 0, true, false, false},
    {"", false, false, false, 0, 0, true, false, false},
    {"1..10\n                     /pseudo", true, false, false, 0, 0, true, false, false},
    {"1..10\n                     /pseudogene=\"unprocessed\"", true, false, false, 0, 0, true, false, false},
    {"1..10\n                     /ribosomal_slippage", true, false, false, 0, 0, true, false, false},
    {"1..10\n                     /exception=\"low-quality sequence region\"", true, false, false, 0, 0, true, false, false},
    // A qualifier named in a quoted value is no qualifier.
    {"1..10\n                     /note=\"not\n                     /pseudo\"", true, true, false, 1, 10, true, false, false},
};

TEST(GenbankFlat, LocationsOneCaseAtATime) {
    for (const LocationCase& c : locationCases) {
        SCOPED_TRACE(c.lines);
        const std::string text = oneRecord("     CDS             " + std::string(c.lines) + "\n");
        const GbffFile file = parseGenbankFlat(text);
        EXPECT_EQ(file.error, "");
        ASSERT_EQ(file.features.size(), 1u);
        const GbffFeature& cds = file.features[0];
        EXPECT_EQ(cds.locationParsed, c.parsed);
        EXPECT_EQ(cds.simple, c.simple);
        EXPECT_EQ(cds.beyondRecord, c.beyond);
        // The record has a single feature, so the file's counters must equal that feature's own
        // flags as 0 or 1.
        EXPECT_EQ(file.unparsedLocations, c.parsed ? 0 : 1);
        EXPECT_EQ(file.beyondRecordLocations, c.beyond ? 1 : 0);
        if (c.simple) {
            EXPECT_EQ(cds.left, c.left);
            EXPECT_EQ(cds.right, c.right);
            EXPECT_EQ(cds.forward, c.forward);
            EXPECT_EQ(cds.partialLeft, c.partialLeft);
            EXPECT_EQ(cds.partialRight, c.partialRight);
        }
    }
}

// The same qualifier makes a CDS not simple, as the location table shows, so the feature's key
// decides whether it counts.
TEST(GenbankFlat, PseudoQualifiersLeaveAGeneSimple) {
    const GbffFile file = parseGenbankFlat(oneRecord("     gene            1..10\n" + indent + "/pseudo\n"));
    ASSERT_EQ(file.features.size(), 1u);
    EXPECT_TRUE(file.features[0].simple);
}

// The brackets balance and 1..5 lies inside the record, so nothing but the depth of 20000 levels
// can make the location unparsed. The feature itself must stay in the list.
TEST(GenbankFlat, DeeplyNestedLocationIsUnparsedNotAStackOverflow) {
    std::string location;
    for (int i = 0; i < 20000; ++i) location += "complement(";
    location += "1..5";
    for (int i = 0; i < 20000; ++i) location += ")";
    const GbffFile file = parseGenbankFlat(oneRecord(cdsAt(location)));
    ASSERT_EQ(file.features.size(), 1u);
    EXPECT_FALSE(file.features[0].locationParsed);
    EXPECT_EQ(file.unparsedLocations, 1);
}

TEST(GenbankFlat, QuotedValuesAndRunawayQuotes) {
    // "" is a quote of the value; a line that begins with "/" inside quotes
    // continues the value; a quote never closed ends at the next feature.
    const std::string text = oneRecord(
        "     CDS             1..9\n" + indent + "/note=\"see\n" + indent + "/locus_tag=\"\"B\"\" and\n" + indent +
        "/translation=\"\"MK\"\" too\"\n" + indent + "/locus_tag=\"A\"\"x\"\n" + indent + "/codon_start=2\n" + indent +
        "/note=\"never closed\n" + "     gene            20..30\n" + indent + "/locus_tag=\"G\"\n" +
        "     CDS             complement(40..60)\n" + indent + "/note=\"\n" + indent + "     CDS             1..3\"\n" +
        indent + "/protein_id=\"P_1.1\"\n");
    const GbffFile file = parseGenbankFlat(text);
    EXPECT_EQ(file.error, "");
    ASSERT_EQ(file.features.size(), 3u);
    // The doubled quote is read as one, and the tag quoted inside the note before it is not taken.
    EXPECT_EQ(file.features[0].locusTag, "A\"x");
    EXPECT_EQ(file.features[0].codonStart, 2);
    // The only /translation text of this CDS stands inside its note.
    EXPECT_EQ(file.features[0].translationBegin, std::string::npos);
    // The unclosed note before this gene must not swallow its key line.
    EXPECT_EQ(file.features[1].key, "gene");
    EXPECT_EQ(file.features[1].locusTag, "G");
    EXPECT_TRUE(file.features[1].simple);
    // The "CDS 1..3" inside the note has the indent before its own five blanks, so it is no key
    // line. The note closes behind it and the protein id that follows is read.
    EXPECT_EQ(file.features[2].proteinId, "P_1.1");
    EXPECT_EQ(file.features[2].left, 40);
}

TEST(GenbankFlat, RecordsWithoutSequenceAreNamedInTheError) {
    // The CDS ends exactly on the declared length of 300, so one base less is enough to put it
    // beyond the record.
    const std::string header = "LOCUS       NOSEQ   300 bp    DNA\nFEATURES             Location/Qualifiers\n" +
                               cdsAt("1..300");
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {header + "//\n", "record NOSEQ has no sequence (no ORIGIN section)"},
        {header + "CONTIG      join(AB000001.1:1..300)\n//\n", "record NOSEQ has no sequence (no ORIGIN section)"},
        {header + "ORIGIN\n//\n", "record NOSEQ has an empty ORIGIN section"},
        {oneRecord(cdsAt("1..10"), 60) + header + "//\n" + oneRecord(""), "record NOSEQ has no sequence"},
        {"just some text\n", "no LOCUS line"},
        {"", "no LOCUS line"},
    };
    for (const Case& c : cases) {
        const GbffFile file = parseGenbankFlat(c.text);
        // Compares the start of the message only, so a row may give a shorter text than the reader
        // returns. The row with NOSEQ between two good records checks that the right one is named.
        EXPECT_EQ(file.error.rfind(c.error, 0), 0u) << file.error;
        EXPECT_EQ(file.error.find('\n'), std::string::npos);
    }
    // The features are still there: without ORIGIN they are bounded by the
    // length the LOCUS line declares (the genome may come as FASTA), with an
    // empty ORIGIN by that empty sequence.
    const GbffFile file = parseGenbankFlat(header + "//\n");
    ASSERT_EQ(file.features.size(), 1u);
    EXPECT_FALSE(file.features[0].beyondRecord);
    EXPECT_TRUE(file.features[0].simple);
    const std::string longer = "LOCUS       NOSEQ   299 bp    DNA\nFEATURES             Location/Qualifiers\n" +
                               cdsAt("1..300") + "//\n";
    // Declared length 299 against an end of 300.
    EXPECT_TRUE(parseGenbankFlat(longer).features[0].beyondRecord);
    const GbffFile empty = parseGenbankFlat(header + "ORIGIN\n//\n");
    ASSERT_EQ(empty.features.size(), 1u);
    EXPECT_TRUE(empty.features[0].beyondRecord);
    EXPECT_FALSE(empty.features[0].simple);
}

TEST(GenbankFlat, ACutFileIsReadUpToItsEnd) {
    const std::string whole = fixture("two_records.gbk");
    // Without "//", without the last line end, and in the middle of the
    // second record's sequence (its last CDS then reaches past it).
    const std::size_t lastSlashes = whole.rfind("//");
    const std::string noEnd = whole.substr(0, lastSlashes);
    // One character less also drops the "\n" before the slashes, so the text ends in the last
    // sequence line.
    const std::string noLineEnd = whole.substr(0, lastSlashes - 1);
    const std::string midSequence = whole.substr(0, whole.find("      421 ", whole.rfind("ORIGIN")));
    for (const std::string& text : {noEnd, noLineEnd}) {
        const GbffFile file = parseGenbankFlat(text);
        EXPECT_EQ(file.error, "");
        ASSERT_EQ(file.records.size(), 2u);
        EXPECT_EQ(file.records[1].sequence.size(), 500u);
        EXPECT_EQ(file.features.size(), std::size(fixtureFeatures));
    }
    const GbffFile cut = parseGenbankFlat(midSequence);
    EXPECT_EQ(cut.error, "");
    ASSERT_EQ(cut.records.size(), 2u);
    EXPECT_EQ(cut.records[1].sequence.size(), 420u);
    // They end at 495 and 490, past the 420 bases left; the other features of the record end at
    // 400 or before.
    EXPECT_EQ(cut.beyondRecordLocations, 2);  // gene and CDS R2_0004
    EXPECT_FALSE(cut.features.back().simple);
    // Cut inside the feature table: the record has no ORIGIN.
    const GbffFile early = parseGenbankFlat(whole.substr(0, whole.find("/pseudo")));
    EXPECT_EQ(early.error.rfind("record REC2 has no sequence", 0), 0u) << early.error;
    EXPECT_EQ(early.features.size(), 8u);
    // The cut text still ends with the 21 blanks that stood before /pseudo. The feature must end
    // at the start of that unfinished line, not at the end of the text.
    EXPECT_EQ(early.features.back().featureEnd, whole.find("/pseudo") - indent.size());
}

TEST(GenbankFlat, ProkkaFilesReadWhole) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    for (const char* name : {"ecol", "bsub", "hsal"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile(data + "/prokka/" + name + ".gbk");
        ASSERT_TRUE(looksLikeGenbankFlat(text));
        const GbffFile file = parseGenbankFlat(text);
        EXPECT_EQ(file.error, "");
        ASSERT_EQ(file.records.size(), 1u);
        EXPECT_EQ(static_cast<long long>(file.records[0].sequence.size()), file.records[0].declaredLength);
        std::size_t cdsLines = 0;
        // Counts the key lines straight from the text, independently of the reader. The leading
        // "\n" and five blanks keep out the word CDS elsewhere in a line.
        for (std::size_t at = text.find("\n     CDS  "); at != std::string::npos; at = text.find("\n     CDS  ", at + 1))
            ++cdsLines;
        // Equal counts mean that the reader lists nothing but CDS features for these files.
        EXPECT_EQ(file.features.size(), cdsLines);
        for (const GbffFeature& cds : file.features) {
            EXPECT_TRUE(cds.simple) << cds.locusTag;
            EXPECT_NE(cds.translationBegin, std::string::npos) << cds.locusTag;
            // Rebuilds the location from the parsed numbers and strand, for example
            // complement(40..60), and compares it with the raw text. A wrong coordinate or strand,
            // or a partial mark in the file, would show up here.
            EXPECT_EQ(locationOf(text, cds), cds.forward ? std::to_string(cds.left) + ".." + std::to_string(cds.right)
                                                         : "complement(" + std::to_string(cds.left) + ".." +
                                                               std::to_string(cds.right) + ")");
            // Prokka was run with --locustag ECOL, BSUB, HSAL.
            EXPECT_EQ(cds.locusTag.substr(0, 5), upperCase(name) + "_") << cds.locusTag;
        }
    }
}

}  // namespace
