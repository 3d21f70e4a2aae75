// The corrected copy of the user's GFF3: moved starts, parents that follow
// them, and every other byte as the user wrote it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "report/corrected_gff3.h"
#include "test_support.h"

using namespace quillet;

namespace {

// Both tests that read a fixture assert that its text is not empty before they compare anything,
// because two unread files would otherwise compare equal as empty strings.
std::string fixture(const std::string& name) { return readFile(std::string(FIXTURE_DIR) + "/gff3/" + name); }

// Byte offset of the first character of line `number` (0-based), lines
// ending at LF, CR LF or CR.
std::size_t offsetOfLine(const std::string& text, int number) {
    std::size_t at = 0;
    for (int line = 0; line < number; ++line) {
        at = text.find_first_of("\r\n", at);
        if (at == std::string::npos) return text.size();
        // CR LF has to count as one line end. Taken as two, each line of a CR LF text would count
        // twice and the moves would name the wrong lines. compare() clamps its length at the end
        // of the text, so a lone CR as the last byte is simply no match and advances by 1.
        at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    }
    return at;
}

// Lines with their line ends, so that a changed line end shows as a change.
std::vector<std::string> linesWithEnds(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Each round takes at least one character, since an empty line still has its line end, so the
    // loop ends and no element is an empty string. Joined in order the elements give the text
    // back, which lets a caller sum their sizes to get byte offsets.
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            end += text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        }
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Splits at each tab and keeps empty columns, so n tabs give n + 1 columns and "a\t\tb" gives "a",
// "" and "b". A line that ends in a tab gets an empty last column, and an empty line gives one
// empty column, so the result has at least one element.
std::vector<std::string> columnsOf(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t at = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', at);
        columns.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return columns;
        at = tab + 1;
    }
}

// Builds a nine-column line without its line end. The phase is 0 for a CDS and "." for other
// types, so feature("CDS", 100, 400, '+', "ID=c") ends in ". + 0 ID=c" with tabs between. The
// attributes go in unchecked: an empty string leaves the line ending in a tab, and a tab inside
// them makes a tenth column, and the cases use both.
std::string feature(const std::string& type, int left, int right, char strand, const std::string& attributes) {
    return std::string("chr\tsrc\t") + type + "\t" + std::to_string(left) + "\t" + std::to_string(right) + "\t.\t" +
           strand + "\t" + (type == "CDS" ? "0" : ".") + "\t" + attributes;
}

// A move given by the line it names (0-based among a case's feature lines).
struct MoveOf {
    int line;
    // Both starts are coordinates, not distances, and both name the end where translation begins:
    // column 4 on the + strand, column 5 on the - strand. For a - strand CDS 100..400, {1, 370,
    // 400} shortens it downstream by 30 bases.
    long long newStart;
    long long annotatedStart;
};

// Every case sits between a header and a sequence section, which must come
// through untouched with the rest.
const char* const header = "##gff-version 3\n##sequence-region chr 1 5000\n# hand-made\n";
// Must equal the number of lines in header. movesIn() adds it to each case's line number, so a
// line added to the header without a change here would point each move one line too high.
const int headerLines = 3;
// Ends the features of each case. Its own lines also pass through the line end conversion, so the
// comparison covers the bytes after the last feature as well.
const char* const sequenceSection = "##FASTA\n>chr\nACGTACGTTTGA\nCCATG\n";

// Assembles header, feature lines and sequence with LF, then swaps each LF for the wanted line
// end. The input and the expected text are both made here, so the two differ only in their feature
// lines.
std::string textOf(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text = header;
    for (const std::string& line : lines) text += line + "\n";
    text += sequenceSection;
    if (lineEnd == "\n") return text;
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += lineEnd;
        else
            converted += c;
    }
    return converted;
}

// Turns line numbers into the byte offsets that correctedGff3() takes. This must be done on the
// converted text: the three header lines take 57 bytes with LF or CR but 60 with CR LF, so the
// first feature line begins at 57 or at 60.
std::vector<Gff3StartMove> movesIn(const std::string& text, const std::vector<MoveOf>& moves) {
    std::vector<Gff3StartMove> placed;
    for (const MoveOf& move : moves)
        placed.push_back({offsetOfLine(text, headerLines + move.line), move.newStart, move.annotatedStart});
    return placed;
}

// One input with its moves and the whole set of lines it should give. expected also lists the
// lines that stay as they were, so an unwanted change to a parent or sibling fails the case just
// as a missing one does.
struct CopyCase {
    const char* what;
    std::vector<std::string> lines;
    std::vector<MoveOf> moves;
    std::vector<std::string> expected;
};

// Begins with ";" because it is joined to attributes already there. Cases whose column 9 was ".",
// empty, missing or ended in ";" spell the attribute out instead, since there the joining ";" must
// not appear or must not be doubled.
const std::string tag = ";annotated_start=";

// A parent follows only if its own end was the old start: a gene at 50 stays when its CDS goes
// from 100 to 130. Downstream it stops at the nearest start among its children: with the CDS moved
// from 100 to 190 and an ncRNA at 130, the gene goes to 130. Upstream it follows in full, so a
// move to 40 takes the gene to 40 although another mRNA still begins at 100. The rule climbs from
// CDS to mRNA to gene, and the order of the lines does not matter.
std::vector<CopyCase> copyCases() {
    // Only a moved CDS line gains the two attributes; parents change in a coordinate alone.
    // annotated_start records the start the line had in this input: a CDS at 100 that carries
    // annotated_start=70 and moves to 130 ends with annotated_start=100, and the older pair is
    // taken out wherever it stood. Of a parent spread over several lines, a line follows only if
    // its end matches the old start. A Parent cycle must neither hang the climb nor move the
    // features in it.
    return {
        {"gene -> CDS, downstream",
         {feature("gene", 100, 400, '+', "ID=g"), feature("CDS", 100, 400, '+', "ID=c;Parent=g")},
         {{1, 130, 100}},
         {feature("gene", 130, 400, '+', "ID=g"),
          feature("CDS", 130, 400, '+', "ID=c;Parent=g" + tag + "100;start_moved=true")}},
        {"gene -> mRNA -> CDS, downstream",
         {feature("gene", 100, 400, '+', "ID=g"), feature("mRNA", 100, 400, '+', "ID=m;Parent=g"),
          feature("CDS", 100, 400, '+', "ID=c;Parent=m")},
         {{2, 160, 100}},
         {feature("gene", 160, 400, '+', "ID=g"), feature("mRNA", 160, 400, '+', "ID=m;Parent=g"),
          feature("CDS", 160, 400, '+', "ID=c;Parent=m" + tag + "100;start_moved=true")}},
        {"gene -> mRNA -> CDS, upstream extends both",
         {feature("gene", 100, 400, '+', "ID=g"), feature("mRNA", 100, 400, '+', "ID=m;Parent=g"),
          feature("CDS", 100, 400, '+', "ID=c;Parent=m")},
         {{2, 70, 100}},
         {feature("gene", 70, 400, '+', "ID=g"), feature("mRNA", 70, 400, '+', "ID=m;Parent=g"),
          feature("CDS", 70, 400, '+', "ID=c;Parent=m" + tag + "100;start_moved=true")}},
        {"the other mRNA still reaches the old end: the gene keeps it",
         {feature("gene", 100, 400, '+', "ID=g"), feature("mRNA", 100, 400, '+', "ID=m1;Parent=g"),
          feature("mRNA", 100, 380, '+', "ID=m2;Parent=g"), feature("CDS", 100, 400, '+', "ID=c1;Parent=m1"),
          feature("CDS", 100, 380, '+', "ID=c2;Parent=m2")},
         {{3, 160, 100}},
         {feature("gene", 100, 400, '+', "ID=g"), feature("mRNA", 160, 400, '+', "ID=m1;Parent=g"),
          feature("mRNA", 100, 380, '+', "ID=m2;Parent=g"),
          feature("CDS", 160, 400, '+', "ID=c1;Parent=m1" + tag + "100;start_moved=true"),
          feature("CDS", 100, 380, '+', "ID=c2;Parent=m2")}},
        {"an upstream move extends the gene whatever its other mRNA does",
         {feature("gene", 100, 400, '+', "ID=g"), feature("mRNA", 100, 400, '+', "ID=m1;Parent=g"),
          feature("mRNA", 100, 380, '+', "ID=m2;Parent=g"), feature("CDS", 100, 400, '+', "ID=c1;Parent=m1")},
         {{3, 40, 100}},
         {feature("gene", 40, 400, '+', "ID=g"), feature("mRNA", 40, 400, '+', "ID=m1;Parent=g"),
          feature("mRNA", 100, 380, '+', "ID=m2;Parent=g"),
          feature("CDS", 40, 400, '+', "ID=c1;Parent=m1" + tag + "100;start_moved=true")}},
        {"the gene stops where its nearest other child begins",
         {feature("gene", 100, 400, '+', "ID=g"), feature("CDS", 100, 400, '+', "ID=c1;Parent=g"),
          feature("ncRNA", 130, 200, '+', "ID=r;Parent=g")},
         {{1, 190, 100}},
         {feature("gene", 130, 400, '+', "ID=g"),
          feature("CDS", 190, 400, '+', "ID=c1;Parent=g" + tag + "100;start_moved=true"),
          feature("ncRNA", 130, 200, '+', "ID=r;Parent=g")}},
        {"two moved CDS of one gene: the gene goes to the nearer, wherever the lines lie",
         {feature("CDS", 100, 400, '+', "ID=c1;Parent=m1"), feature("mRNA", 100, 400, '+', "ID=m1;Parent=g"),
          feature("gene", 100, 400, '+', "ID=g"), feature("mRNA", 100, 400, '+', "ID=m2;Parent=g"),
          feature("CDS", 100, 400, '+', "ID=c2;Parent=m2")},
         {{0, 190, 100}, {4, 130, 100}},
         {feature("CDS", 190, 400, '+', "ID=c1;Parent=m1" + tag + "100;start_moved=true"),
          feature("mRNA", 190, 400, '+', "ID=m1;Parent=g"), feature("gene", 130, 400, '+', "ID=g"),
          feature("mRNA", 130, 400, '+', "ID=m2;Parent=g"),
          feature("CDS", 130, 400, '+', "ID=c2;Parent=m2" + tag + "100;start_moved=true")}},
        {"- strand moves column 5, down- and upstream",
         {feature("gene", 100, 400, '-', "ID=g1"), feature("CDS", 100, 400, '-', "ID=c1;Parent=g1"),
          feature("gene", 600, 900, '-', "ID=g2"), feature("CDS", 600, 900, '-', "ID=c2;Parent=g2")},
         {{1, 370, 400}, {3, 930, 900}},
         {feature("gene", 100, 370, '-', "ID=g1"),
          feature("CDS", 100, 370, '-', "ID=c1;Parent=g1" + tag + "400;start_moved=true"),
          feature("gene", 600, 930, '-', "ID=g2"),
          feature("CDS", 600, 930, '-', "ID=c2;Parent=g2" + tag + "900;start_moved=true")}},
        {"a parent defined after its child",
         {feature("CDS", 100, 400, '-', "ID=c;Parent=g"), feature("gene", 100, 400, '-', "ID=g")},
         {{0, 340, 400}},
         {feature("CDS", 100, 340, '-', "ID=c;Parent=g" + tag + "400;start_moved=true"),
          feature("gene", 100, 340, '-', "ID=g")}},
        {"a Parent listing two ids: each parent weighed on its own",
         {feature("gene", 100, 400, '+', "ID=a"), feature("operon", 50, 900, '+', "ID=b"),
          feature("CDS", 100, 400, '+', "ID=c;Parent=a,b")},
         {{2, 130, 100}},
         {feature("gene", 130, 400, '+', "ID=a"), feature("operon", 50, 900, '+', "ID=b"),
          feature("CDS", 130, 400, '+', "ID=c;Parent=a,b" + tag + "100;start_moved=true")}},
        {"a Parent listing two ids, both at the old start",
         {feature("gene", 100, 400, '+', "ID=a"), feature("operon", 100, 900, '+', "ID=b"),
          feature("CDS", 100, 400, '+', "ID=c;Parent=a,b")},
         {{2, 130, 100}},
         {feature("gene", 130, 400, '+', "ID=a"), feature("operon", 130, 900, '+', "ID=b"),
          feature("CDS", 130, 400, '+', "ID=c;Parent=a,b" + tag + "100;start_moved=true")}},
        {"escaped ids compare unescaped; an escaped comma splits no Parent list",
         {feature("gene", 100, 400, '+', "ID=a%3Bb"), feature("gene", 100, 300, '+', "ID=x"),
          feature("gene", 100, 350, '+', "ID=x%2Cy"), feature("gene", 100, 360, '+', "ID=a"),
          feature("CDS", 100, 300, '+', "ID=c;Parent=a%3bb,x%2Cy")},
         {{4, 130, 100}},
         {feature("gene", 130, 400, '+', "ID=a%3Bb"), feature("gene", 100, 300, '+', "ID=x"),
          feature("gene", 130, 350, '+', "ID=x%2Cy"), feature("gene", 100, 360, '+', "ID=a"),
          feature("CDS", 130, 300, '+', "ID=c;Parent=a%3bb,x%2Cy" + tag + "100;start_moved=true")}},
        {"a multi-line parent: only the line that held the old start follows",
         {feature("gene", 4900, 5000, '+', "ID=g"), feature("gene", 1, 60, '+', "ID=g"),
          feature("CDS", 4900, 5000, '+', "ID=c;Parent=g"), feature("CDS", 1, 60, '+', "ID=c;Parent=g")},
         {{2, 4780, 4900}},
         {feature("gene", 4780, 5000, '+', "ID=g"), feature("gene", 1, 60, '+', "ID=g"),
          feature("CDS", 4780, 5000, '+', "ID=c;Parent=g" + tag + "4900;start_moved=true"),
          feature("CDS", 1, 60, '+', "ID=c;Parent=g")}},
        {"a multi-line parent: the line downstream of the moved piece stays",
         {feature("gene", 500, 600, '+', "ID=g"), feature("gene", 100, 200, '+', "ID=g"),
          feature("CDS", 500, 600, '+', "ID=c;Parent=g"), feature("CDS", 100, 200, '+', "ID=c;Parent=g")},
         {{3, 70, 100}},
         {feature("gene", 500, 600, '+', "ID=g"), feature("gene", 70, 200, '+', "ID=g"),
          feature("CDS", 500, 600, '+', "ID=c;Parent=g"),
          feature("CDS", 70, 200, '+', "ID=c;Parent=g" + tag + "100;start_moved=true")}},
        {"a multi-line parent: every line whose end matches follows",
         {feature("region", 100, 400, '+', "ID=r"), feature("region", 100, 700, '+', "ID=r"),
          feature("CDS", 100, 400, '+', "ID=c;Parent=r")},
         {{2, 160, 100}},
         {feature("region", 160, 400, '+', "ID=r"), feature("region", 160, 700, '+', "ID=r"),
          feature("CDS", 160, 400, '+', "ID=c;Parent=r" + tag + "100;start_moved=true")}},
        {"a parent that began before the CDS keeps its end",
         {feature("gene", 50, 400, '+', "ID=g"), feature("CDS", 100, 400, '+', "ID=c;Parent=g")},
         {{1, 130, 100}},
         {feature("gene", 50, 400, '+', "ID=g"),
          feature("CDS", 130, 400, '+', "ID=c;Parent=g" + tag + "100;start_moved=true")}},
        {"column 9 forms: '.', empty, missing, trailing ';', blanks after ';'",
         {feature("CDS", 100, 400, '+', "."), feature("CDS", 500, 800, '+', ""),
          "chr\tsrc\tCDS\t900\t1200\t.\t+\t0", feature("CDS", 1300, 1600, '+', "ID=d;"),
          feature("CDS", 1700, 2000, '-', "ID=e; Name=x")},
         {{0, 130, 100}, {1, 530, 500}, {2, 930, 900}, {3, 1330, 1300}, {4, 1970, 2000}},
         {feature("CDS", 130, 400, '+', "annotated_start=100;start_moved=true"),
          feature("CDS", 530, 800, '+', "annotated_start=500;start_moved=true"),
          "chr\tsrc\tCDS\t930\t1200\t.\t+\t0\tannotated_start=900;start_moved=true",
          feature("CDS", 1330, 1600, '+', "ID=d;annotated_start=1300;start_moved=true"),
          feature("CDS", 1700, 1970, '-', "ID=e; Name=x" + tag + "2000;start_moved=true")}},
        {"earlier start attributes are replaced, not doubled",
         {feature("CDS", 100, 400, '+', "ID=c;annotated_start=70;Name=x;start_moved=true"),
          feature("CDS", 500, 800, '+', "start_moved=false; annotated_start=530"),
          feature("CDS", 900, 1200, '+', "ID=d;annotated_start=870;")},
         {{0, 130, 100}, {1, 560, 500}, {2, 960, 900}},
         {feature("CDS", 130, 400, '+', "ID=c;Name=x" + tag + "100;start_moved=true"),
          feature("CDS", 560, 800, '+', "annotated_start=500;start_moved=true"),
          feature("CDS", 960, 1200, '+', "ID=d;annotated_start=900;start_moved=true")}},
        {"a tenth column stays after column 9",
         {feature("CDS", 100, 400, '+', "ID=c\textra")},
         {{0, 130, 100}},
         {feature("CDS", 130, 400, '+', "ID=c" + tag + "100;start_moved=true\textra")}},
        {"a Parent cycle above the CDS: the CDS moves, the cycle stays",
         {feature("gene", 100, 400, '+', "ID=a;Parent=b"), feature("gene", 100, 400, '+', "ID=b;Parent=a"),
          feature("CDS", 100, 400, '+', "ID=c;Parent=a;Parent=c")},
         {{2, 130, 100}},
         {feature("gene", 100, 400, '+', "ID=a;Parent=b"), feature("gene", 100, 400, '+', "ID=b;Parent=a"),
          feature("CDS", 130, 400, '+', "ID=c;Parent=a;Parent=c" + tag + "100;start_moved=true")}},
    };
}

}  // namespace

// Runs each case three times. The moves are placed anew for each text, since the offsets depend on
// the line end, and the expected lines go through the same conversion, so a copy that writes LF
// into a CR LF file fails.
TEST(CorrectedGff3, CasesUnderEveryLineEnd) {
    for (const CopyCase& c : copyCases()) {
        for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
            const std::string text = textOf(c.lines, lineEnd);
            const std::string copy = correctedGff3(text, movesIn(text, c.moves));
            EXPECT_EQ(copy, textOf(c.expected, lineEnd))
                << c.what << (lineEnd == "\n" ? "" : lineEnd == "\r" ? " (CR)" : " (CR LF)");
        }
    }
}

// A move counts only if its offset is the first byte of a CDS line with plain coordinates and a
// strand, its annotated start is the start that line gives, and its new start differs, is at least
// 1 and stays within the CDS's other end. Each row breaks one of these conditions, and the text
// must then come back unchanged.
TEST(CorrectedGff3, MovesThatNameNoCdsLineAreIgnored) {
    const std::vector<std::string> lines = {
        feature("gene", 100, 400, '+', "ID=g"), feature("CDS", 100, 400, '+', "ID=c;Parent=g"),
        feature("CDS", 600, 900, '-', "ID=d"), feature("tRNA", 1000, 1075, '+', "ID=t"),
        "chr\tsrc\tCDS\t<1100\t1400\t.\t+\t0\tID=p", feature("CDS", 1500, 1800, '.', "ID=u")};
    const std::string text = textOf(lines, "\r\n");
    // The gene's only child. It is the target both of the rows that must be refused and of the one
    // move that must apply, so the test shows that the refusals come from the move and not from
    // the line.
    const std::size_t cds = offsetOfLine(text, headerLines + 1);
    const std::size_t fasta = text.find("##FASTA");
    // Pairs a move with the reason it must be refused, which is printed when it is not.
    struct Ignored {
        const char* what;
        Gff3StartMove move;
    };
    // The distances are whole codons (403 - 100 = 303, 100 - (-2) = 102, 900 - 597 = 303), so none
    // of these rows is refused merely for breaking the reading frame. With CR LF, cds - 1 is the
    // LF that ends the gene line, and fasta + 9 steps over "##FASTA" and its two line end bytes to
    // the ">chr" line.
    const Ignored ignored[] = {
        {"the gene line", {offsetOfLine(text, headerLines + 0), 130, 100}},
        {"the middle of a CDS line", {cds + 1, 130, 100}},
        {"the LF of a CR LF", {cds - 1, 130, 100}},
        {"a comment line", {offsetOfLine(text, headerLines - 1), 130, 100}},
        {"the tRNA line", {offsetOfLine(text, headerLines + 3), 1030, 1000}},
        {"the ##FASTA line", {fasta, 130, 100}},
        {"a sequence line", {fasta + 9, 130, 100}},
        {"past the end", {text.size() + 10, 130, 100}},
        {"an annotated start the line does not give", {cds, 130, 103}},
        {"the - line's left end as its start", {offsetOfLine(text, headerLines + 2), 630, 600}},
        {"no move at all", {cds, 100, 100}},
        {"past the CDS's other end", {cds, 403, 100}},
        {"below 1", {cds, -2, 100}},
        {"a - start below its left end", {offsetOfLine(text, headerLines + 2), 597, 900}},
        {"a partial coordinate", {offsetOfLine(text, headerLines + 4), 1130, 1100}},
        {"a line on no strand", {offsetOfLine(text, headerLines + 5), 1530, 1500}},
    };
    // Each move goes in alone first, so that one wrongly applied shows under its own name and
    // cannot be hidden by another.
    for (const Ignored& c : ignored) EXPECT_EQ(correctedGff3(text, {c.move}), text) << c.what;

    // A second move of a line already moved is dropped, not stacked; the
    // ignored ones around it do not disturb the one that applies.
    std::vector<Gff3StartMove> moves = {{cds, 130, 100}, {cds, 160, 100}, {cds, 160, 130}};
    // Added behind the move that applies, and several of them name the same CDS line, so a later
    // refusal must not undo the earlier move. {cds, 160, 130} in the list above checks that the
    // annotated start is compared with the input line, not with the start just written.
    for (const Ignored& c : ignored) moves.push_back(c.move);
    std::vector<std::string> expected = lines;
    // The gene goes to 130, not 160, because only the first move of its CDS counts. The other four
    // lines stay as given.
    expected[0] = feature("gene", 130, 400, '+', "ID=g");
    expected[1] = feature("CDS", 130, 400, '+', "ID=c;Parent=g" + tag + "100;start_moved=true");
    EXPECT_EQ(correctedGff3(text, moves), textOf(expected, "\r\n"));
}

TEST(CorrectedGff3, NothingFromTheSequenceSectionOnIsAFeature) {
    // Lines that would be CDS lines, after "##FASTA" or after a ">" line that
    // starts sequence without it.
    const std::string cds = "chr\tsrc\tCDS\t100\t400\t.\t+\t0\tID=c\n";
    // Both openings of a sequence section are tried, since a GFF3 file may start its sequence at a
    // bare ">" line.
    for (const std::string& start : {std::string("##FASTA\n"), std::string(">chr\n")}) {
        // The same CDS line stands before and after the marker. Only its position can tell the
        // feature from the text in the sequence section.
        const std::string text = std::string(header) + cds + start + cds + "ACGT\n";
        // rfind() takes the last copy, the one inside the sequence section. The assertion below
        // confirms that it lies beyond the marker, without which the test would prove nothing.
        const std::size_t inside = text.rfind("chr\tsrc");
        ASSERT_GT(inside, text.find(start)) << start;
        EXPECT_EQ(correctedGff3(text, {{inside, 130, 100}}), text) << start;
        // The two moves carry different new starts, 130 for the copy in the sequence and 160 for
        // the real line, so the result shows which one was applied. The refused move comes first
        // and must not stop the one behind it.
        const std::string copy = correctedGff3(text, {{inside, 130, 100}, {offsetOfLine(text, headerLines), 160, 100}});
        EXPECT_EQ(copy, std::string(header) + "chr\tsrc\tCDS\t160\t400\t.\t+\t0\tID=c" + tag +
                            "100;start_moved=true\n" + start + cds + "ACGT\n")
            << start;
    }
}

TEST(CorrectedGff3, NoMovesGiveTheInputByteForByte) {
    for (const char* name : {"prokka_style.gff3", "ncbi_style.gff3", "hierarchy.gff3"}) {
        const std::string text = fixture(name);
        // An empty text would pass the comparisons below without testing anything.
        ASSERT_FALSE(text.empty()) << name;
        // Three forms of each fixture: as it is, with CR LF, and with a last line that has no line
        // end, where a copier that works line by line might add one.
        for (const std::string& variant : {text, withCrLf(text), text + "no line end at the end"}) {
            EXPECT_EQ(correctedGff3(variant, {}), variant) << name;
            // The same with a move that applies nowhere.
            EXPECT_EQ(correctedGff3(variant, {{1, 5, 3}}), variant) << name;
        }
    }
}

// Checks the copier against a complete file written by hand instead of built by feature(), once
// with LF and once with CR LF, and then lets an outside validator judge the result.
TEST(CorrectedGff3, HierarchyFixtureMatchesItsHandWrittenCopy) {
    const std::string text = fixture("hierarchy.gff3");
    const std::string expected = fixture("hierarchy_corrected.gff3");
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(expected.empty());
    // Each move names its line by a piece of text only that line holds.
    auto movesOn = [](const std::string& annotation) {
        // Finds the piece, goes back to the LF before it and steps one byte on. On the first line
        // rfind() gives npos, and npos + 1 wraps round to 0, which is the right offset. This needs
        // an LF in the line end, which both texts used here have.
        auto lineHolding = [&](const std::string& piece) {
            return annotation.rfind('\n', annotation.find(piece)) + 1;
        };
        // The last move finds its line by coordinates, strand, phase and the "." that opens column
        // 9, as there is no ID to search for. On that - strand line the start is 2790, so 2760 is
        // 30 bases downstream.
        return std::vector<Gff3StartMove>{{lineHolding("ID=cds1a;"), 131, 101},
                                          {lineHolding("ID=cds1b;"), 161, 101},
                                          {lineHolding("ID=cds2;"), 2130, 2100},
                                          {lineHolding("ID=cds3;"), 2271, 2301},
                                          {lineHolding("2701\t2790\t.\t-\t0\t."), 2760, 2790}};
    };
    const std::string copy = correctedGff3(text, movesOn(text));
    EXPECT_EQ(copy, expected);
    // The moves are worked out again on the CR LF text, because each line end before a feature
    // shifts its offset by one byte.
    EXPECT_EQ(correctedGff3(withCrLf(text), movesOn(withCrLf(text))), withCrLf(expected));

    TempDir dir;
    // Comes after the comparisons so that they still run on a machine without gt; only the
    // validator step is skipped.
    SKIP_UNLESS_TOOL(haveCommand("gt"), "genometools (gt)");
    writeFile(dir.file("copy.gff3"), copy);
    const RunResult validated = runIn(dir.path, "gt gff3validator copy.gff3");
    EXPECT_EQ(validated.status, 0) << validated.output;
}

namespace {

// What the test needs to choose a move and to check it: lineStart is the byte offset handed to
// correctedGff3(), line the index used to compare the two files line by line.
struct ProkkaCds {
    std::size_t lineStart;
    int line;  // 0-based line number
    std::string seqId;
    long long left, right;
    char strand;
};

// What the copy should make of a Prokka CDS line, written independently of
// the copier: Prokka's column 9 never ends in ";" nor holds the two tags.
std::string movedProkkaLine(const std::string& line, char strand, long long newStart, long long oldStart) {
    // Sets the line end aside so that it is not taken for part of column 9, and puts it back
    // unchanged at the end. A last line without one gets contentEnd = size(), because substr(npos)
    // would throw.
    std::size_t contentEnd = line.find_first_of("\r\n");
    if (contentEnd == std::string::npos) contentEnd = line.size();
    std::vector<std::string> columns = columnsOf(line.substr(0, contentEnd));
    // Counted from 0, so 3 is column 4, the left end, and 4 is column 5, the right end.
    columns[strand == '+' ? 3 : 4] = std::to_string(newStart);
    columns[8] += ";annotated_start=" + std::to_string(oldStart) + ";start_moved=true";
    std::string out = columns[0];
    for (std::size_t i = 1; i < columns.size(); ++i) out += "\t" + columns[i];
    return out + line.substr(contentEnd);
}

}  // namespace

// Runs the copier on whole Prokka annotations with 40 moves each. Lines without a move must be
// identical, moved lines must equal what movedProkkaLine() builds, and the validator must say the
// same of the copy as of the original.
TEST(CorrectedGff3, ProkkaCopiesPassTheValidatorAndDifferOnlyOnMovedLines) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    TempDir dir;
    SKIP_UNLESS_TOOL(haveCommand("gt"), "genometools (gt)");
    for (const char* name : {"ecol", "bsub", "hsal"}) {
        const std::string text = readFile(data + "/prokka/" + name + ".gff");
        ASSERT_FALSE(text.empty()) << name;
        // EXPECT_TRUE on a comparison, not EXPECT_EQ, keeps a failure from printing two whole
        // genome files.
        EXPECT_TRUE(correctedGff3(text, {}) == text) << name;
        EXPECT_TRUE(correctedGff3(withCrLf(text), {}) == withCrLf(text)) << name;
        const std::vector<std::string> lines = linesWithEnds(text);
        // Contig lengths from the ##sequence-region lines, so that no upstream move runs off the
        // contig. The lookup below uses at(), so a CDS on a contig without such a line throws
        // instead of going unchecked.
        std::map<std::string, long long> regionLength;
        std::vector<ProkkaCds> cdsLines;
        // Byte offset of the current line. It stays exact because the lines carry their line ends
        // and at grows by the full size of each, whatever kind of line it is.
        std::size_t at = 0;
        for (int number = 0; number < static_cast<int>(lines.size()); ++number) {
            const std::string& line = lines[number];
            // Nothing after this line is a feature, and the loop would otherwise split the whole
            // sequence into columns.
            if (line.compare(0, 7, "##FASTA") == 0) break;
            const std::vector<std::string> columns = columnsOf(line.substr(0, line.find_first_of("\r\n")));
            if (line.compare(0, 17, "##sequence-region") == 0) {
                // For "##sequence-region chr 1 5000" the blanks are at 17, 21 and 23, so the name
                // is the 3 characters from 18 and the length starts at 24. stoll() stops at the
                // line end by itself.
                std::size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
                regionLength[line.substr(a + 1, b - a - 1)] = std::stoll(line.substr(c + 1));
            } else if (line[0] != '#' && columns.size() == 9 && columns[2] == "CDS") {
                cdsLines.push_back(
                    {at, number, columns[0], std::stoll(columns[3]), std::stoll(columns[4]), columns[6][0]});
            }
            at += line.size();
        }
        // Makes sure the parsing above found a real set of features before the random choice draws
        // from it.
        ASSERT_GT(cdsLines.size(), 1000u) << name;

        // Ten of each: + upstream, + downstream, - upstream, - downstream.
        Lcg random{static_cast<std::uint64_t>(text.size())};
        std::map<int, std::pair<long long, long long>> moved;  // line -> new, old start
        std::vector<Gff3StartMove> moves;
        // Places left for each kind, indexed by kind: 0 is + upstream, 1 is + downstream, 2 is -
        // upstream and 3 is - downstream.
        int wanted[4] = {10, 10, 10, 10};
        // The limit on tries ends the loop when a file has too few CDS of some kind. The count of
        // 40 asserted after it then fails, where an open loop would hang.
        for (int tries = 0; tries < 100000 && moves.size() < 40; ++tries) {
            const ProkkaCds& cds = cdsLines[random.below(static_cast<int>(cdsLines.size()))];
            // One move per line, since the copier drops a second move of the same line and the
            // count of changed lines would fall short.
            if (moved.count(cds.line)) continue;
            const bool upstream = random.below(2) == 0;
            const int kind = (cds.strand == '+' ? 0 : 2) + (upstream ? 0 : 1);
            if (cds.strand != '+' && cds.strand != '-') continue;
            if (wanted[kind] == 0) continue;
            // Whole codons, 3 to 60 bases, so the new start stays in the reading frame.
            const long long shift = 3 * (1 + random.below(20));
            const long long oldStart = cds.strand == '+' ? cds.left : cds.right;
            // Upstream means a smaller coordinate on + and a larger one on -. With a shift of 30,
            // a + start at 100 goes to 70 upstream, and a - start at 900 goes to 930.
            const long long newStart = oldStart + ((cds.strand == '+') == upstream ? -shift : shift);
            if (newStart < 1 || newStart > regionLength.at(cds.seqId)) continue;
            // Leaves at least one codon. For a + CDS 100..400 a new start of 398 is still taken,
            // as 398..400 is three bases, while 399 is not.
            if (cds.strand == '+' ? newStart + 2 > cds.right : newStart - 2 < cds.left) continue;
            // The place is used up only after all the checks have passed, so a refused draw does
            // not cost its kind one of its ten.
            --wanted[kind];
            moved[cds.line] = {newStart, oldStart};
            moves.push_back({cds.lineStart, newStart, oldStart});
        }
        ASSERT_EQ(moves.size(), 40u) << name;
        // The order of the moves is the caller's, not the file's.
        std::reverse(moves.begin(), moves.end());

        const std::string copy = correctedGff3(text, moves);
        const std::vector<std::string> copied = linesWithEnds(copy);
        // The loop below reads both files by the same index, so an added or lost line must stop
        // the test here.
        ASSERT_EQ(copied.size(), lines.size()) << name;
        int changed = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto move = moved.find(static_cast<int>(i));
            if (move == moved.end()) {
                // Reports the line number counted from 1 and goes on, so one run shows all lines
                // that changed without a move. A changed parent line would show up here too, since
                // only the CDS lines have an entry in moved.
                if (copied[i] != lines[i]) ADD_FAILURE() << name << " line " << i + 1 << " changed:\n" << copied[i];
                continue;
            }
            ++changed;
            const char strand = columnsOf(lines[i])[6][0];
            EXPECT_EQ(copied[i], movedProkkaLine(lines[i], strand, move->second.first, move->second.second))
                << name << " line " << i + 1;
        }
        // Confirms that all 40 moves were met in the loop, so that none was left uncompared.
        EXPECT_EQ(changed, 40) << name;

        writeFile(dir.file("original.gff"), text);
        writeFile(dir.file("copy.gff"), copy);
        const RunResult original = runIn(dir.path, "gt gff3validator original.gff");
        const RunResult corrected = runIn(dir.path, "gt gff3validator copy.gff");
        // A file that gt rejects as it stands can still be tested: the copy must then give the
        // same status and the same messages, because the moves may neither add nor remove a
        // complaint.
        if (original.status == 0) {
            EXPECT_EQ(corrected.status, 0) << name << ":\n" << corrected.output;
        } else {
            std::string expected = original.output;
            // The messages name the file, so the name is swapped before comparing. The 12
            // characters of "original.gff" become the 8 of "copy.gff", and the search goes on 8
            // further, just behind the new name.
            for (std::size_t p = expected.find("original.gff"); p != std::string::npos;
                 p = expected.find("original.gff", p + 8))
                expected.replace(p, 12, "copy.gff");
            EXPECT_EQ(corrected.status, original.status) << name;
            EXPECT_EQ(corrected.output, expected) << name;
        }
    }
}
