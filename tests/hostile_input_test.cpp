// Hostile inputs, end to end: the real executable in a fresh directory on
// broken, odd or absurd settings, genomes and annotations. Each case must end
// with its exit status and its line (the one-line message of a failed run, or
// a line that shows what a completed run did), within a time bound, with no
// NaN or infinity in a result file and no result file left half written.
//
// | case                          | status | line (failure: last line; success: a line of the report)            |
// |-------------------------------|--------|----------------------------------------------------------------------|
// | the planted example           | 0      | "  NUMBER OF GENE: 4"                                                 |
// | all three files empty         | 1      | "file genome.fna holds no bases: ..."                                 |
// | empty settings                | 1      | "no gene kept: no gene line read ..." (no INPUT: nothing converted)   |
// | empty genome                  | 1      | "file genome.fna holds no bases: ..."                                 |
// | empty annotation              | 1      | "no gene kept: no gene line read from genes.txt as INPUT=KALIX; ..."  |
// | settings missing              | 0      | "  SETTINGS FILE: NONE, DEFAULTS AND OPTIONS ONLY" (the defaults run) |
// | settings a directory          | 1      | "settings is missing in this folder."                                 |
// | settings unreadable           | 1      | "settings could not be read to its end."                              |
// | genome missing                | 1      | "file genome.fna not found!"                                          |
// | genome a directory            | 1      | "file genome.fna is a directory, not a FASTA file!"                   |
// | genome unreadable             | 1      | "file /proc/self/mem could not be read to its end!"                   |
// | genome a device               | 1      | "file /dev/zero is a device, not a FASTA file!"                       |
// | genome a pipe without writer  | 1      | "file genome.fna holds no bases: ..."                                 |
// | annotation missing            | 1      | "File genes.txt not found"                                            |
// | annotation a directory        | 1      | "File genes.txt is a directory, not an annotation file"               |
// | annotation unreadable         | 1      | "File /proc/self/mem could not be read to its end"                    |
// | annotation binary             | 1      | "no gene kept: ..."                                                   |
// | genome binary                 | 1      | "file genome.fna is no genome: 3962 of its 4000 sequence ..."         |
// | genome gzip, damaged          | 1      | "file genome.fna looks gzip-compressed but is damaged or cut short..." |
// | annotation gzip, damaged      | 1      | "File genes.txt looks gzip-compressed but is damaged or cut short"    |
// | genome a GFF3 without sequence| 1      | "file genome.fna is a GFF3 file without a ##FASTA section: ..."       |
// | genome of 10 bases            | 1      | "no gene kept: 4 gene lines read, 4 dropped by the filter ..."        |
// | genome of only N              | 1      | "4 of 4 genes do not end in a stop codon of the set TAA,TAG,TGA: ..." |
// | genome without stop codon     | 1      | "4 of 4 genes do not end in a stop codon of the set TAA,TAG,TGA: ..." |
// | genome in lower case          | 0      | same results as the example                                           |
// | genome with U, - and digits   | 0      | "    GENOME SIZE (BP): 4000"                                          |
// | genome with a second record   | 0      | "    RECORDS: 2", the example's results under a block line each       |
// | genome with CR-only line ends | 0      | same results as the example                                           |
// | genome with CR LF line ends   | 0      | same results as the example                                           |
// | genome of one 1 MB line       | 0      | "    GENOME SIZE (BP): 1000000"                                       |
// | gene with coordinate 0        | 0      | "  NUMBER OF GENE: 4" (dropped)                                       |
// | gene with negative coordinate | 0      | "  NUMBER OF GENE: 4" (dropped)                                       |
// | gene beyond the genome        | 0      | "  NUMBER OF GENE: 4" (dropped)                                       |
// | gene wrapping the origin      | 0      | "  NUMBER OF GENE: 4" (dropped: longer than half the genome)          |
// | gene with left > right        | 0      | "  NUMBER OF GENE: 5" (kept, as the reader does)                      |
// | gene not a multiple of three  | 0      | "  NUMBER OF GENE: 4" (dropped)                                       |
// | gene of half the genome       | 0      | "  NUMBER OF GENE: 4" (dropped)                                       |
// | gene with a 1 MB coordinate   | 0      | "  NUMBER OF GENE: 4" (dropped, reading goes on)                      |
// | annotation ending in 1 MB junk| 0      | "  NUMBER OF GENE: 4" (the junk line ends the list)                   |
// | settings with a 1 MB line     | 0      | same results as the example                                           |
// | settings with a 1 MB number   | 1      | "Setting MAXORDER=1111..." (out of range)                             |
// | MAXORDER=-1                   | 0      | "  MAX ORDER OF MARKOV MODEL: -1" (no training pass)                  |
// | MAXORDER=99                   | 1      | "Setting MAXORDER=99 is too high for these windows: ..."              |
// | UPSTREAM=-5                   | 1      | "Setting UPSTREAM=-5 is negative: a window length must be 0 or more." |
// | DOWNSTREAM=2147483648         | 1      | "Setting DOWNSTREAM=2147483648 is out of range: ..."                  |
// | no START line                 | 0      | "  NUMBER OF GENE: 4" (no candidates)                                 |
// | no STOP line                  | 1      | "4 of 4 genes do not end in a stop codon of the set (no stop ..."     |
// | INPUT in lower case           | 1      | "INPUT=kalix names no annotation format: use INPUT=GENBANK, ..."      |
// | settings CR LF, no final LF   | 0      | same results as the example                                           |
// | a result name is a directory  | 1      | "Cannot write paramters.txt: a directory of that name is in the way." |
// | disk full while writing       | 1      | "Cannot write all_candidates.txt: check that the working directory ..."|
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../fuzz/small_genome.h"
#include "confidence_support.h"
#include "test_support.h"

namespace {

// How a case provides one of its files.
enum class Kind {
    text,        // the given text, as a plain file
    missing,     // no such file
    directory,   // a directory of that name
    unreadable,  // /proc/self/mem: opens, but every read fails
    device,      // /dev/zero: a device that never ends
    pipe,        // a named pipe that nobody writes to
};

struct InputFile {
    Kind kind = Kind::text;
    std::string text;
};

struct HostileCase {
    const char* name;
    InputFile settings;
    InputFile genome;
    InputFile annotation;
    int status;
    // Failure: the last line of the output starts with it. Success: some line
    // of the output starts with it. Empty: not checked.
    std::string line = "";
    bool sameResultsAsExample = false;
    // Shell words put before the executable (resource limits).
    std::string prefix = "";
    // A directory made in the working directory before the run.
    std::string blockingDirectory = "";
    // Whether the settings, when given as text, ask for the combined model.
    bool combined = false;
};

const char* const resultFiles[] = {"tis_predictions.txt", "all_candidates.txt", "paramters.txt"};

std::string usualSettings(const std::string& input = "KALIX") {
    return "MAXORDER=2\nUPSTREAM=12\nDOWNSTREAM=12\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
           "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=" + input + "\n";
}

std::string settingsWith(const std::string& replacedKeyLine, const std::string& newLine) {
    std::string text = usualSettings();
    const std::size_t at = text.find(replacedKeyLine);
    return text.replace(at, replacedKeyLine.size(), newLine);
}

std::string settingsWithout(const std::string& key) {
    std::istringstream in(usualSettings());
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) != 0) text += line + "\n";
    return text;
}

std::string plantedGeneList() {
    std::string text;
    for (const PlantedGene& gene : plantedGenes)
        text += std::to_string(gene.left) + " " + std::to_string(gene.right) + (gene.forward ? " +\n" : " -\n");
    return text;
}

std::string fasta(const std::string& bases, const std::string& lineEnd = "\n") {
    std::string text = ">test genome" + lineEnd;
    for (std::size_t at = 0; at < bases.size(); at += 60) text += bases.substr(at, 60) + lineEnd;
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Bytes 0..255 over and over: NULs, control characters, high bytes.
std::string binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 256);
    return bytes;
}

// The example's bases with three non-bases where no planted window reaches.
std::string basesWithJunk() {
    std::string bases = smallGenomeBases();
    bases.replace(1800, 3, "U-7");
    return bases;
}

// A genome with no stop codon in any frame of either strand: ATGC repeated
// reads ATG CAT GCA TGC in every frame, and its reverse complement GCAT
// repeated holds the same four codons.
std::string genomeWithoutStops() {
    std::string bases;
    for (int i = 0; i < 1000; ++i) bases += "ATGC";
    return bases;
}

InputFile text(const std::string& content) { return {Kind::text, content}; }
InputFile of(Kind kind) { return {kind, ""}; }

InputFile exampleSettings() { return text(usualSettings()); }
InputFile exampleGenome() { return text(smallGenomeFasta()); }
InputFile exampleGenes() { return text(plantedGeneList()); }

std::vector<HostileCase> hostileCases() {
    const std::string megabyte(1000000, '1');
    const InputFile s = exampleSettings(), g = exampleGenome(), a = exampleGenes();
    const std::string cannotWrite = "Cannot write ";
    const std::string mismatch = "4 of 4 genes do not end in a stop codon of the set ";
    return {
        {"the planted example", s, g, a, 0, "  NUMBER OF GENE: 4"},
        {"all three files empty", text(""), text(""), text(""), 1, "file genome.fna holds no bases: "},
        {"empty settings", text(""), g, a, 1, "no gene kept: no gene line read from genes.txt as INPUT=;"},
        {"empty genome", s, text(""), a, 1, "file genome.fna holds no bases: "},
        {"empty annotation", s, g, text(""), 1, "no gene kept: no gene line read from genes.txt as INPUT=KALIX;"},
        {"settings missing", of(Kind::missing), g, a, 0, "  SETTINGS FILE: NONE, DEFAULTS AND OPTIONS ONLY"},
        {"settings a directory", of(Kind::directory), g, a, 1, "settings is missing in this folder."},
        {"settings unreadable", of(Kind::unreadable), g, a, 1, "settings could not be read to its end."},
        {"genome missing", s, of(Kind::missing), a, 1, "file genome.fna not found!"},
        {"genome a directory", s, of(Kind::directory), a, 1, "file genome.fna is a directory, not a FASTA file!"},
        {"genome unreadable", s, of(Kind::unreadable), a, 1, "file /proc/self/mem could not be read to its end!"},
        {"genome a device", s, of(Kind::device), a, 1, "file /dev/zero is a device, not a FASTA file!"},
        {"genome a pipe without writer", s, of(Kind::pipe), a, 1, "file genome.fna holds no bases: "},
        {"annotation missing", s, g, of(Kind::missing), 1, "File genes.txt not found"},
        {"annotation a directory", s, g, of(Kind::directory), 1, "File genes.txt is a directory, not an annotation file"},
        {"annotation unreadable", s, g, of(Kind::unreadable), 1, "File /proc/self/mem could not be read to its end"},
        {"annotation binary", s, g, text(binary(4096)), 1, "no gene kept: "},
        // 4096 bytes, less the 96 white-space bytes among them.
        {"genome binary", s, text(binary(4096)), a, 1, "file genome.fna is no genome: "},
        {"genome gzip, damaged", s, text(std::string("\x1f\x8b\x08\x00", 4) + binary(200)), a, 1,
         "file genome.fna looks gzip-compressed but is damaged or cut short: download it again."},
        {"annotation gzip, damaged", s, g, text(std::string("\x1f\x8b\x08\x00", 4) + binary(200)), 1,
         "File genes.txt looks gzip-compressed but is damaged or cut short"},
        {"genome a GFF3 without sequence", s, text("##gff-version 3\nchr\tsrc\tCDS\t1\t9\t.\t+\t0\t.\n"), a, 1,
         "file genome.fna is a GFF3 file without a ##FASTA section: give the genome as a FASTA file."},
        {"genome of 10 bases", s, text(">ten\nACGTACGTAC\n"), a, 1,
         "no gene kept: 4 gene lines read, 4 dropped by the filter"},
        {"genome of only N", s, text(fasta(std::string(4000, 'N'))), a, 1, mismatch + "TAA,TAG,TGA: the genome"},
        {"genome without stop codon", s, text(fasta(genomeWithoutStops())), a, 1,
         mismatch + "TAA,TAG,TGA: the genome genome.fna and the annotation genes.txt may not belong together"},
        {"genome in lower case", s, text(fasta(lowerCase(smallGenomeBases()))), a, 0, "", true},
        {"genome with U, - and digits", s, text(fasta(basesWithJunk())), a, 0, "    GENOME SIZE (BP): 4000"},
        {"genome with a second record", s, text(smallGenomeFasta() + ">plasmid\nACGTACGTTTGA\n"), a, 0,
         "    RECORDS: 2", true},
        {"genome with CR-only line ends", s, text(fasta(smallGenomeBases(), "\r")), a, 0, "", true},
        {"genome with CR LF line ends", s, text(fasta(smallGenomeBases(), "\r\n")), a, 0, "", true},
        {"genome of one 1 MB line", s,
         text(">long\n" + smallGenomeBases() + std::string(1000000 - smallGenomeLength, 'C') + "\n"), a, 0,
         "    GENOME SIZE (BP): 1000000"},
        {"gene with coordinate 0", s, g, text(plantedGeneList() + "0 452 +\n"), 0, "  NUMBER OF GENE: 4"},
        {"gene with negative coordinate", s, g, text(plantedGeneList() + "-5 448 +\n"), 0, "  NUMBER OF GENE: 4"},
        {"gene beyond the genome", s, g, text(plantedGeneList() + "3901 4353 +\n"), 0, "  NUMBER OF GENE: 4"},
        {"gene wrapping the origin", s, g, text(plantedGeneList() + "3901 98 +\n"), 0, "  NUMBER OF GENE: 4"},
        {"gene with left > right", s, g, text(plantedGeneList() + "653 201 +\n"), 0, "  NUMBER OF GENE: 5"},
        {"gene not a multiple of three", s, g, text(plantedGeneList() + "201 654 +\n"), 0, "  NUMBER OF GENE: 4"},
        {"gene of half the genome", s, g, text(plantedGeneList() + "101 2101 +\n"), 0, "  NUMBER OF GENE: 4"},
        {"gene with a 1 MB coordinate", s, g, text(megabyte + " 453 +\n" + plantedGeneList()), 0, "  NUMBER OF GENE: 4"},
        {"annotation ending in 1 MB junk", s, g, text(plantedGeneList() + "7 " + std::string(1000000, 'x') + "\n"), 0,
         "  NUMBER OF GENE: 4"},
        {"settings with a 1 MB line", text(std::string(1000000, 'X') + "\n" + usualSettings()), g, a, 0, "", true},
        {"settings with a 1 MB number", text(usualSettings() + "MAXORDER=" + megabyte + "\n"), g, a, 1,
         "Setting MAXORDER=1111111111"},
        {"MAXORDER=-1", text(settingsWith("MAXORDER=2", "MAXORDER=-1")), g, a, 0, "  MAX ORDER OF MARKOV MODEL: -1"},
        {"MAXORDER=99", text(settingsWith("MAXORDER=2", "MAXORDER=99")), g, a, 1,
         "Setting MAXORDER=99 is too high for these windows: its Markov tables would need more than 1 GiB."},
        {"UPSTREAM=-5", text(settingsWith("UPSTREAM=12", "UPSTREAM=-5")), g, a, 1,
         "Setting UPSTREAM=-5 is negative: a window length must be 0 or more."},
        {"DOWNSTREAM=2147483648", text(settingsWith("DOWNSTREAM=12", "DOWNSTREAM=2147483648")), g, a, 1,
         "Setting DOWNSTREAM=2147483648 is out of range: give a whole number from -2147483648 to 2147483647."},
        {"no START line", text(settingsWithout("START")), g, a, 0, "  NUMBER OF GENE: 4"},
        {"no STOP line", text(settingsWithout("STOP")), g, a, 1, mismatch + "(no stop codon is set)"},
        {"INPUT in lower case", text(usualSettings("kalix")), g, a, 1,
         "INPUT=kalix names no annotation format: use INPUT=GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, GFF3, GBFF, SCO or PRODIGAL"},
        {"settings CR LF, no final LF", text("MAXORDER=2\r\nUPSTREAM=12\r\nDOWNSTREAM=12\r\nSTART=ATG\r\nSTART=GTG\r\n"
                                             "START=TTG\r\nSTOP=TAA\r\nSTOP=TAG\r\nSTOP=TGA\r\nINPUT=KALIX"),
         g, a, 0, "", true},
        {"a result name is a directory", s, g, a, 1, cannotWrite + "paramters.txt: a directory of that name", false, "",
         "paramters.txt"},
        // 2 blocks (1 or 2 KiB, by shell) hold the gene list but not the
        // example's 3 KiB candidate table; the shell ignores the file-size
        // signal so that the write fails as on a full disk.
        {"disk full while writing", s, g, a, 1, cannotWrite + "all_candidates.txt: check", false,
         "trap '' XFSZ; ulimit -f 2; "},
    };
}

// Puts one input in place under `name` and returns the argument naming it.
std::string provide(const TempDir& dir, const std::string& name, const InputFile& input) {
    switch (input.kind) {
        case Kind::text: writeFile(dir.file(name), input.text); return name;
        case Kind::missing: return name;
        case Kind::directory: std::filesystem::create_directory(dir.file(name)); return name;
        case Kind::pipe: ::mkfifo(dir.file(name).c_str(), 0600); return name;
        case Kind::unreadable:
            // The settings file has a fixed name: it becomes a link there.
            if (name == "settings") std::filesystem::create_symlink("/proc/self/mem", dir.file(name));
            return "/proc/self/mem";
        case Kind::device:
            if (name == "settings") std::filesystem::create_symlink("/dev/zero", dir.file(name));
            return "/dev/zero";
    }
    return name;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool isRegularFile(const std::string& path) { return std::filesystem::is_regular_file(path); }

struct CaseRun {
    RunResult result;
    std::string predictions;
    std::string candidates;
};

CaseRun runCase(const HostileCase& c, const TempDir& dir) {
    InputFile settings = c.settings;
    if (c.combined && settings.kind == Kind::text) settings.text += "\nMETHOD=COMBINED\n";
    provide(dir, "settings", settings);
    const std::string genome = provide(dir, "genome.fna", c.genome);
    const std::string annotation = provide(dir, "genes.txt", c.annotation);
    if (!c.blockingDirectory.empty()) std::filesystem::create_directory(dir.file(c.blockingDirectory));
    // The time bound turns a hang into a failed status (124) instead of a stuck suite.
    const std::string command = c.prefix + "timeout 60 " + shellQuote(ORNIFEX_PATH) + " " + shellQuote(genome) +
                                " " + shellQuote(annotation);
    CaseRun run;
    run.result = runIn(dir.path, command);
    if (isRegularFile(dir.file(resultFiles[0]))) run.predictions = readFile(dir.file(resultFiles[0]));
    if (isRegularFile(dir.file(resultFiles[1]))) run.candidates = readFile(dir.file(resultFiles[1]));
    return run;
}

const CaseRun& exampleRun(bool combined) {
    static const TempDir dirs[2];
    static CaseRun runs[2];
    static bool done[2] = {false, false};
    if (!done[combined]) {
        HostileCase example = hostileCases().front();
        example.combined = combined;
        runs[combined] = runCase(example, dirs[combined]);
        done[combined] = true;
    }
    return runs[combined];
}

// The table's cases again, under the combined start model.
std::vector<HostileCase> combinedCases() {
    std::vector<HostileCase> cases = hostileCases();
    for (HostileCase& c : cases) c.combined = true;
    return cases;
}

// What every line of a result table must hold: posteriors that sum to 1
// (or, for a gene left without a candidate, all 0), and a stop end that the
// annotation gave on that strand, since stops never move.
void expectSoundLines(const std::string& table, const std::string& annotation, bool zeroAllowed) {
    std::set<std::pair<char, long long>> ends;
    std::istringstream genes(annotation);
    for (std::string line; std::getline(genes, line);) {
        std::istringstream fields(line);
        long long left = 0, right = 0;
        std::string strand;
        if (!(fields >> left >> right >> strand)) continue;
        const char s = strand == "+" ? '+' : '-';
        ends.insert({s, left});
        ends.insert({s, right});
    }
    for (const std::string& line : linesOf(table)) {
        if (!line.empty() && line[0] == '>') continue;  // a record's block line
        std::istringstream fields(line);
        long long left = 0, right = 0;
        std::string strand;
        double up = 0, truth = 0, down = 0;
        long long length = 0;
        ASSERT_TRUE(static_cast<bool>(fields >> left >> right >> strand >> length >> up >> truth >> down)) << line;
        const double sum = up + truth + down;
        EXPECT_TRUE(std::fabs(sum - 1.0) < 1e-5 || (zeroAllowed && sum == 0.0)) << line;
        const long long stopEnd = strand == "+" ? right : left;
        EXPECT_EQ(ends.count({strand == "+" ? '+' : '-', stopEnd}), 1u) << "a stop moved: " << line;
    }
}

// Every field of a prediction or candidate line: two ends, strand, protein
// length and three posteriors; a record's block opens with ">ID".
bool isResultTable(const std::string& content) {
    for (const std::string& line : linesOf(content)) {
        if (!line.empty() && line[0] == '>') continue;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        if (words.size() != 7 || (words[2] != "+" && words[2] != "-")) return false;
    }
    return true;
}

// A table with the ">ID" lines that open each record's block taken out.
std::string withoutBlockLines(const std::string& table) {
    std::string kept;
    for (const std::string& line : linesOf(table))
        if (line.empty() || line[0] != '>') kept += line + "\n";
    return kept;
}

// gtest shows a failing case by its name rather than by its bytes.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsWithItsStatusAndLineAndLeavesNoBrokenFile) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const CaseRun run = runCase(c, dir);
    const std::vector<std::string> lines = linesOf(run.result.output);
    EXPECT_EQ(run.result.status, c.status) << run.result.output.substr(0, 4000);
    ASSERT_FALSE(lines.empty());
    if (!c.line.empty()) {
        if (c.status != 0) {
            EXPECT_TRUE(startsWith(lines.back(), c.line)) << "last line: " << lines.back().substr(0, 200);
        } else {
            bool found = false;
            for (const std::string& line : lines) found = found || startsWith(line, c.line);
            EXPECT_TRUE(found) << run.result.output.substr(0, 4000);
        }
    }

    for (const char* name : resultFiles) {
        const std::string path = dir.file(name);
        EXPECT_FALSE(fileExists(path + ".part")) << name << " was left half written";
        if (c.status == 0) {
            EXPECT_TRUE(isRegularFile(path)) << name << " is missing after a complete run";
        } else {
            // All or nothing: a failed run leaves none of its results.
            EXPECT_FALSE(isRegularFile(path)) << name << " was left by a failed run";
        }
        if (!isRegularFile(path)) continue;
        const std::string content = readFile(path);
        EXPECT_EQ(content.find("nan"), std::string::npos) << name;
        EXPECT_EQ(content.find("inf"), std::string::npos) << name;
        EXPECT_TRUE(content.empty() || content.back() == '\n') << name << " ends in the middle of a line";
    }
    if (c.status == 0) {
        EXPECT_TRUE(isResultTable(run.predictions)) << run.predictions.substr(0, 2000);
        expectSoundConfidences(readFile(dir.file("tis_predictions.gff3")));
        if (c.annotation.kind == Kind::text) {
            expectSoundLines(run.predictions, c.annotation.text, true);
            expectSoundLines(run.candidates, c.annotation.text, false);
        }
    }
    if (c.status != 0 && !run.candidates.empty()) {
        EXPECT_TRUE(isResultTable(run.candidates));
    }
    // The genes travel in memory: a failed run leaves no gene list behind,
    // only whole result tables.
    if (c.status != 0) {
        EXPECT_TRUE(isResultTable(run.predictions)) << run.predictions.substr(0, 2000);
    }

    // A record without genes adds its block line and nothing else.
    if (c.sameResultsAsExample) {
        EXPECT_EQ(withoutBlockLines(run.predictions), exampleRun(c.combined).predictions);
        EXPECT_EQ(withoutBlockLines(run.candidates), exampleRun(c.combined).candidates);
    }
}

std::string caseName(const ::testing::TestParamInfo<HostileCase>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInput, ::testing::ValuesIn(hostileCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Combined, HostileInput, ::testing::ValuesIn(combinedCases()), caseName);

}  // namespace
