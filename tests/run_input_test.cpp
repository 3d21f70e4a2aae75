// The real executable from the command line to the gene count: what the
// console shows and how the run ends, on small files and on real genomes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>

#include "input/genome_reader.h"
#include "test_support.h"

using namespace quillet;

namespace {

const std::string separator(64, '-');
const std::string banner = separator + "\n-------------------- WELCOME TO Quillet ------------------------\n" + separator + "\n";
const std::string usage = "usage: Ornifex.exe FASTA_genome_sequence initial_annotations \n";

// Allows one start and one stop codon, so whether a gene in a tiny genome fits can be read off its
// letters. The echo below repeats the keys in the order of this text.
const std::string quickSettings = "MAXORDER=-1\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTOP=TAA\nINPUT=KALIX\n";
const std::string quickEcho =
    "SETTINGS ...\n  MAX ORDER OF MARKOV MODEL: -1\n  UPSTREAM WINDOW LENGTH: 20\n  DOWNSTREAM WINDOW LENGTH: 20\n"
    "  START CODON: ATG\n  STOP CODON: TAA\n  INPUT FORMAT: KALIX\n";

// A run that cannot hang the suite: a stuck run ends with status 124.
RunResult runBounded(const std::string& directory, const std::string& arguments) {
    // The arguments reach the shell as they are, so a caller has to quote any path that may hold
    // blanks, as the real genome runs do.
    return runIn(directory, "timeout 120 " + shellQuote(ORNIFEX_PATH) + " " + arguments);
}

// Returns the last line without its line end. An empty output is handled first because back()
// needs at least one character.
std::string lastLine(const std::string& output) {
    if (output.empty()) return "";
    const std::size_t end = output.back() == '\n' ? output.size() - 1 : output.size();
    // The search starts before the closing line end, so it finds the one that precedes the last
    // line. For "a\nb\n" the end is 3, the search finds 1, and the result is "b". With no earlier
    // line end the text is taken from its beginning.
    const std::size_t begin = output.rfind('\n', end - 1);
    return output.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RunInput, WrongArgumentCountShowsUsageOnly) {
    for (const char* arguments : {"", "genome.fna genes.txt extra"}) {
        TempDir dir;
        const RunResult result = runOrnifexIn(dir.path, arguments);
        // A wrong number of arguments has a status of its own, apart from the 1 that failing runs
        // give, and the empty directory shows that no result was begun.
        EXPECT_EQ(result.status, 255) << arguments;
        EXPECT_EQ(result.output, banner + usage) << arguments;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << arguments;
    }
}

// A ./settings that is a directory is the settings-file form's, and no file;
// without any ./settings, two arguments run with the defaults.
TEST(RunInput, SettingsADirectoryOrMissing) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("settings"));
    writeFile(dir.file("Settings.txt"), quickSettings);
    // Neither input file exists here, so the message about settings also shows that the settings
    // are looked for before the genome is opened.
    const RunResult result = runOrnifexIn(dir.path, "genome.fna genes.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, banner + "settings is missing in this folder.\n");

    TempDir plain;
    const RunResult bare = runOrnifexIn(plain.path, shellQuote(std::string(EXAMPLE_DIR) + "/genome.fna") + " " +
                                                        shellQuote(std::string(EXAMPLE_DIR) + "/genes.txt"));
    EXPECT_EQ(bare.status, 0) << bare.output;
    EXPECT_TRUE(contains(bare.output, "  SETTINGS FILE: NONE, DEFAULTS AND OPTIONS ONLY\n")) << bare.output;
    EXPECT_TRUE(contains(bare.output, "  START MODEL: COMBINED (the default)\n")) << bare.output;
    // With no output directory given, the results land in the working directory of the run.
    EXPECT_TRUE(fileExists(plain.file("proteins.faa")));
}

TEST(RunInput, BadSettingStopsBeforeTheGenome) {
    TempDir dir;
    // The first line ends in a carriage return and line feed and the last has no line end at all.
    // Both must still be read, as the echo shows.
    writeFile(dir.file("settings"), "UPSTREAM=-1\r\nINPUT=KALIX");
    const RunResult result = runOrnifexIn(dir.path, "absent.fna absent.txt");
    EXPECT_EQ(result.status, 1);
    const std::string echo = "SETTINGS ...\n  UPSTREAM WINDOW LENGTH: -1\n  INPUT FORMAT: KALIX\n";
    // This has to be an ASSERT: the next step cuts the output at this length, and substr throws
    // when the output is shorter than that.
    ASSERT_EQ(result.output.substr(0, banner.size() + echo.size()), banner + echo);
    const std::string rest = result.output.substr(banner.size() + echo.size());
    EXPECT_TRUE(contains(rest, "UPSTREAM=-1")) << rest;
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "one line: " << rest;
}

TEST(RunInput, HugeOrderStopsWithStatusOne) {
    TempDir dir;
    // A table has 4^(order + 1) rows, 16 at order 1, so order 12 would need 4^13 = 67108864 rows
    // for each window position. The run must refuse the setting before it reports on the input.
    writeFile(dir.file("settings"), "MAXORDER=12\nUPSTREAM=20\nDOWNSTREAM=20\nINPUT=KALIX\n");
    writeFile(dir.file("genome.fna"), ">g\nACGT\n");
    writeFile(dir.file("genes.txt"), "");
    const RunResult result = runOrnifexIn(dir.path, "genome.fna genes.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(lastLine(result.output), "MAXORDER=12")) << result.output;
    EXPECT_FALSE(contains(result.output, "INPUT INFORMATION"));
}

// The four flags say what is put at each input path: a directory, a file or, with both flags
// false, nothing. At most one flag of a pair may be true. The last field tells whether the input
// heading is printed, which happens once the genome has been read.
struct MissingInputCase {
    const char* name;
    bool genomeIsDirectory, genomeExists, annotationIsDirectory, annotationExists;
    std::string lastLinePrefix;
    bool inputReport;
};

TEST(RunInput, MissingInputsEndWithStatusOne) {
    const MissingInputCase cases[] = {
        {"GenomeMissing", false, false, false, true, "file genome.fna not found!", false},
        {"GenomeDirectory", true, false, false, true, "file genome.fna ", false},
        {"AnnotationMissing", false, true, false, false, "File genes.txt not found", true},
        {"AnnotationDirectory", false, true, true, false, "File genes.txt ", true},
    };
    for (const MissingInputCase& c : cases) {
        TempDir dir;
        writeFile(dir.file("settings"), quickSettings);
        if (c.genomeIsDirectory) std::filesystem::create_directory(dir.file("genome.fna"));
        if (c.genomeExists) writeFile(dir.file("genome.fna"), ">g\nACGTACGTAC\n");
        if (c.annotationIsDirectory) std::filesystem::create_directory(dir.file("genes.txt"));
        if (c.annotationExists) writeFile(dir.file("genes.txt"), "1 3 +\n");
        const RunResult result = runOrnifexIn(dir.path, "genome.fna genes.txt");
        EXPECT_EQ(result.status, 1) << c.name;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix and ignores whatever wording follows it.
        EXPECT_EQ(lastLine(result.output).rfind(c.lastLinePrefix, 0), 0u) << c.name << ": " << result.output;
        EXPECT_EQ(contains(result.output, "INPUT INFORMATION...\n"), c.inputReport) << c.name;
        EXPECT_FALSE(contains(result.output, "NUMBER OF GENE")) << c.name;
        // The gene list is only written once the annotation could be read.
        EXPECT_FALSE(fileExists(dir.file("tis_predictions.txt"))) << c.name;
    }
}

TEST(RunInput, ExactEchoAndInputReport) {
    TempDir dir;
    writeFile(dir.file("settings"), quickSettings);
    // 15 bases in three records: A 3, C 5, G 5, T 2, so GC is 10/15. Of the
    // genes 1..6 is longer than half its record; 1..3 + has no start codon at
    // the record's edge, so it runs off it; 2..4 - does not end in TAA, and
    // no gene that does is left: genome and annotation do not fit.
    writeFile(dir.file("genome.fna"), ">first record\r\nACGTT\r\naacc\r\n>second\r\nGGGG\r\n>third\r\nCC\r\n");
    // The genes carry no record name and are measured against the first record. For 1 to 6 the
    // distance is 5, more than half of 9, so it is dropped.
    writeFile(dir.file("genes.txt"), "1 3 +\n2 4 -\n1 6 +\n");
    const RunResult result = runBounded(dir.path, "genome.fna genes.txt");
    // The closing message says 1 of 1 although two genes are kept, because the partial gene is
    // left out of the check for stop codons. The whole output is compared, so an extra line would
    // fail the test too.
    const std::string expected = banner + quickEcho + separator +
                                 "\nINPUT INFORMATION...\n"
                                 "  GENOME SEQUENCE: genome.fna\n"
                                 "    GENOME SIZE (BP): 15\n"
                                 "    RECORDS: 3\n"
                                 "    GENOMIC GC CONTENT (%): 66.7\n"
                                 "  NUMBER OF GENE: 2\n"
                                 "    GENES WITH A PARTIAL 5' END, KEPT AS ANNOTATED: 1\n"
                                 "    GENES DROPPED BY THE FILTER: 1\n"
                                 "    GENES NOT ENDING IN A STOP CODON: 1\n"
                                 "1 of 1 genes do not end in a stop codon of the set TAA: the genome genome.fna and "
                                 "the annotation genes.txt may not belong together, or the stop codon set may not fit "
                                 "the genome.\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_FALSE(fileExists(dir.file("tis_predictions.txt")));
}

TEST(RunInput, OneRecordHasNoRecordsLine) {
    TempDir dir;
    writeFile(dir.file("settings"), quickSettings);
    writeFile(dir.file("genome.fna"), ">only\nATGCCGTAAA\n");
    // The distance from 1 to 9 is 8, more than half of the 10 bases. With both genes dropped none
    // is left, and the run ends with status 1 after its report.
    writeFile(dir.file("genes.txt"), "1 3 -\n1 9 +\n");
    const RunResult result = runBounded(dir.path, "genome.fna genes.txt");
    // 1..9 is longer than half the genome; 1..3 read backwards is CAT, no
    // stop, at the record's edge: a gene cut there, dropped too.
    EXPECT_TRUE(contains(result.output,
                         "    GENOME SIZE (BP): 10\n    GENOMIC GC CONTENT (%): 40\n  NUMBER OF GENE: 0\n"
                         "    GENES DROPPED BY THE FILTER: 2\n"))
        << result.output;
    EXPECT_FALSE(contains(result.output, "RECORDS"));
    EXPECT_EQ(result.status, 1);
}

struct OddInputCase {
    const char* name;
    std::string genome, genes;
    int status;
    std::string line;  // failure: the start of the last line; success: a line of the report
};

TEST(RunInput, EmptyAndBinaryInputs) {
    std::string binary;
    // Since 91 is odd, the bytes step through all 256 values before they repeat, so the text holds
    // zero bytes, line ends and '>' signs, and is the same in every run.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 91 + 7) % 256);
    // The messages separate the ways to end up without genes: no line read, lines dropped by the
    // filter, and lines on a record the genome lacks. A genome without bases is refused first,
    // whatever the gene list holds.
    const OddInputCase cases[] = {
        {"EmptyGenome", "", "1 3 +\n", 1, "file genome.fna holds no bases"},
        {"HeaderOnlyGenome", ">nothing", "1 3 +\n", 1, "file genome.fna holds no bases"},
        {"HeadersOnlyGenome", ">a\n>b\n\n>c\n", "1 3 +\n", 1, "file genome.fna holds no bases"},
        {"EmptyAnnotation", ">g\nACGTACGTAC\n", "", 1, "no gene kept: no gene line read from genes.txt as INPUT=KALIX"},
        {"GenesOutsideTheGenome", ">g\nACGTACGTAC\n", "20 22 +\n1 30 -\n", 1,
         "no gene kept: 2 gene lines read, 2 dropped by the filter"},
        {"GenesOfAnotherRecord", ">g\nACGTACGTAC\n>h\nAC\n", ">x\n1 3 +\n", 1,
         "no gene kept: 1 gene lines read, 1 on a record the genome does not have"},
        {"BinaryAnnotation", ">g\nACGTACGTAC\n", binary, 1, "no gene kept: "},
        {"BinaryGenome", binary, "1 3 +\n", 1, "file genome.fna is no genome: "},
        {"GeneListAsGenome", "1 300 +\n301 600 -\n", "1 3 +\n", 1, "file genome.fna is no genome: "},
    };
    for (const OddInputCase& c : cases) {
        TempDir dir;
        writeFile(dir.file("settings"), "MAXORDER=1\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTOP=TAA\nINPUT=KALIX\n");
        writeFile(dir.file("genome.fna"), c.genome);
        writeFile(dir.file("genes.txt"), c.genes);
        const RunResult result = runBounded(dir.path, "genome.fna genes.txt");
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.output;
        if (c.status != 0) {
            EXPECT_EQ(lastLine(result.output).rfind(c.line, 0), 0u) << c.name << ": " << result.output;
            // The run fails before any result file is written.
            EXPECT_FALSE(fileExists(dir.file("tis_predictions.txt"))) << c.name;
        } else {
            EXPECT_TRUE(contains(result.output, "\n" + c.line + "\n")) << c.name << ": " << result.output;
        }
    }
}

// The predictions cannot land in the working directory: the run names the
// file and ends with status 1, before it trains, and writes nothing.
TEST(RunInput, UnwritablePredictionsStopTheRun) {
    TempDir dir;
    writeFile(dir.file("settings"), "MAXORDER=0\nSTART=ATG\nSTOP=TAA\nINPUT=KALIX\n");
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    // Bases 1 to 9 read ATG AAA TAA, a complete gene under these settings, so the input checks
    // pass and the run gets as far as its result files.
    writeFile(dir.file("genes.txt"), "1 9 +\n13 21 +\n");
    std::filesystem::create_directory(dir.file("tis_predictions.txt"));
    const RunResult result = runBounded(dir.path, "genome.fna genes.txt");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(lastLine(result.output), "Cannot write tis_predictions.txt: a directory of that name is in the way.")
        << result.output;
    EXPECT_FALSE(fileExists(dir.file("all_candidates.txt")));
}

// A link the user put in a result's place is written through; a full disk
// behind it fails the run, and the results written before it do not stay.
TEST(RunInput, AFullDiskBehindALinkStopsTheRun) {
    if (!fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    writeFile(dir.file("settings"), "MAXORDER=0\nSTART=ATG\nSTOP=TAA\nINPUT=KALIX\n");
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    writeFile(dir.file("genes.txt"), "1 9 +\n13 21 +\n");
    // Every write to /dev/full fails for lack of space. The link leads the predictions there, so
    // the failure comes while writing and not when the name is checked.
    std::filesystem::create_symlink("/dev/full", dir.file("tis_predictions.txt"));
    const RunResult result = runBounded(dir.path, "genome.fna genes.txt");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(lastLine(result.output).rfind("Cannot write tis_predictions.txt", 0), 0u) << result.output;
    // Neither the finished name nor the .part name may remain, so a failure in one result also
    // takes back the others.
    EXPECT_FALSE(fileExists(dir.file("all_candidates.txt")));
    EXPECT_FALSE(fileExists(dir.file("all_candidates.txt.part")));
}

// What a FASTA file and a gene list hold, counted here from the files
// themselves: the bases of the first record, and the genes the filter keeps.
struct GenomeFacts {
    // Counts every character of the sequence that is not white space, including letters that are
    // no base.
    long long length = 0;
    std::string gcLine;
};

GenomeFacts genomeFacts(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    GenomeFacts facts;
    long long bases = 0, gc = 0;
    bool first = true;
    while (std::getline(in, line)) {
        // The first header is skipped and the next one ends the count. A sequence line also clears
        // the flag, so a file that begins without a header is still counted up to its first
        // header.
        if (!line.empty() && line[0] == '>') {
            if (first) {
                first = false;
                continue;
            }
            break;
        }
        first = false;
        for (char c : line) {
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            ++facts.length;
            const char code = encodeBase(c);
            // A letter that is no base adds to the length but not to the share: ACGN has length 4
            // and a GC content of 2 / 3, not 2 / 4.
            if (code == '$') continue;
            ++bases;
            gc += code == '1' || code == '2';
        }
    }
    std::ostringstream gcLine;
    // Three significant digits, not three decimals: 66.666 becomes 66.7 and an even 40 stays 40,
    // as in the program's report. A record without bases gives 0 rather than a division by zero.
    gcLine.precision(3);
    gcLine << "    GENOMIC GC CONTENT (%): " << (bases == 0 ? 0.0 : 100.0 * static_cast<double>(gc) / bases) << "\n";
    facts.gcLine = gcLine.str();
    return facts;
}

// Both ends must lie between 1 and length - 1, the distance must be under half the record, and the
// gene must be whole codons. The distance is one less than the number of bases, hence the
// remainder 2: 1 to 9 has distance 8 and 9 bases.
bool kept(long long left, long long right, long long length) {
    const long long d = left > right ? left - right : right - left;
    return left > 0 && right > 0 && left < length && right < length && length * 0.5 > d && d % 3 == 2;
}

// The first line is a header and is passed over. A later line that lacks one of the four fields
// fails the test, but the counting goes on.
long long keptGlimmer3(const std::string& path, long long length) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    long long count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, frame;
        long long start = 0, end = 0;
        EXPECT_TRUE(static_cast<bool>(fields >> id >> start >> end >> frame)) << line;
        const bool forward = frame.find('+') != std::string::npos;
        // Reverse genes are listed with the start above the end, so the two are swapped to give
        // left and right. A gene at 900 to 301 on the reverse strand is checked as 301 to 900.
        count += forward ? kept(start, end, length) : kept(end, start, length);
    }
    return count;
}

// This form has no header line and already gives left before right on both strands. The strand is
// read just to check that the line is complete.
long long keptPlainList(const std::string& path, long long length) {
    std::ifstream in(path);
    std::string line;
    long long count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string strand;
        long long left = 0, right = 0;
        EXPECT_TRUE(static_cast<bool>(fields >> left >> right >> strand)) << line;
        count += kept(left, right, length);
    }
    return count;
}

// The input field is both the INPUT value for the settings and the choice of counting function.
// The two numbers are fixed expectations, independent of the counting code above.
struct RealRunCase {
    const char* name;
    const char* folder;
    const char* annotation;
    const char* input;
    long long length, genes;  // checked by hand with awk
};

// GoogleTest finds this function by its name and argument type and prints the case name with it.
// Without it a failure would show the bytes of the struct.
void PrintTo(const RealRunCase& c, std::ostream* out) { *out << c.name; }

class RealGenome : public ::testing::TestWithParam<RealRunCase> {};

TEST_P(RealGenome, ReportsSizeAndGeneCount) {
    const RealRunCase& c = GetParam();
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "shared data absent";
    const std::string folder = data + "/" + c.folder;
    const std::string genomePath = folder + "/genome.fna";
    const std::string annotationPath = folder + "/" + c.annotation;

    const GenomeFacts facts = genomeFacts(genomePath);
    const long long genes = std::string(c.input) == "GLIMMER3" ? keptGlimmer3(annotationPath, facts.length)
                                                               : keptPlainList(annotationPath, facts.length);
    // The counts made here are first held against the fixed numbers, so changed data or a mistake
    // in the counting shows up apart from a wrong report by the program.
    EXPECT_EQ(facts.length, c.length);
    EXPECT_EQ(genes, c.genes);

    TempDir dir;
    std::string settings = readFile(data + "/settings.example");
    // INPUT=GLIMMER3 is 14 characters, 6 for the key and 8 for the value. The example settings
    // must contain it: if it were not found, replace would throw.
    settings.replace(settings.find("INPUT=GLIMMER3"), 14, std::string("INPUT=") + c.input);
    writeFile(dir.file("settings"), settings);
    const RunResult result = runBounded(dir.path, shellQuote(genomePath) + " " + shellQuote(annotationPath));
    EXPECT_EQ(result.status, 0) << result.output;
    // The lines are joined into one text, so a single search checks their values and order and
    // that nothing stands between them. A RECORDS line would break the match, so each genome must
    // be a single record.
    const std::string report = separator + "\nINPUT INFORMATION...\n  GENOME SEQUENCE: " + genomePath +
                               "\n    GENOME SIZE (BP): " + std::to_string(facts.length) + "\n" + facts.gcLine +
                               "  NUMBER OF GENE: " + std::to_string(genes) + "\n";
    EXPECT_TRUE(contains(result.output, report)) << result.output.substr(0, 2000);
    EXPECT_TRUE(contains(result.output, "  INPUT FORMAT: " + std::string(c.input) + "\n"));
}

// The last argument makes the test names from the case names. They must be unique and hold
// letters, digits or underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(
    SharedData, RealGenome,
    ::testing::Values(RealRunCase{"CdipGlimmer3", "cdip", "glimmer3.predict", "GLIMMER3", 2463666, 2436},
                      RealRunCase{"CdipPlainList", "cdip", "prodigal.genes", "KALIX", 2463666, 2343},
                      RealRunCase{"SmallGlimmer3", "small", "glimmer3.predict", "GLIMMER3", 174014, 208},
                      RealRunCase{"SmallPlainList", "small", "prodigal.genes", "KALIX", 174014, 200}),
    [](const ::testing::TestParamInfo<RealRunCase>& info) { return std::string(info.param.name); });

}  // namespace
