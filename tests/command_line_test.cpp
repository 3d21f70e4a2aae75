// The real executable's command line: --help and --version, refused options,
// which stream each line goes to, the output directory, and runs driven by
// options whose result files equal those of the same run driven by a
// settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const resultFiles[] = {"tis_predictions.txt", "all_candidates.txt", "paramters.txt", "tis_model.svg",
                                   "tis_predictions.gff3"};
const std::string separator(64, '-');
const std::string banner =
    separator + "\n-------------------- WELCOME TO Quillet ------------------------\n" + separator + "\n";
const std::string optionUsage =
    "Usage: ornifex [OPTIONS] GENOME [ANNOTATION]  ('ornifex --help' lists the options)\n";

struct Streams {
    int status = 0;
    std::string out, err;
};

// Runs ornifex in `directory` with standard output and standard error kept apart.
Streams runSplit(const std::string& directory, const std::string& arguments) {
    TempDir logs;
    const RunResult result =
        runIn(directory, "{ timeout 300 " + shellQuote(ORNIFEX_PATH) + " " + arguments + " >" +
                             shellQuote(logs.file("out")) + " 2>" + shellQuote(logs.file("err")) + "; }");
    return {result.status, readFile(logs.file("out")), readFile(logs.file("err"))};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string example(const char* name) { return shellQuote(std::string(EXAMPLE_DIR) + "/" + name); }

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    TempDir dir;
    for (const char* option : {"-h", "--help", "--he"}) {
        const Streams help = runSplit(dir.path, option);
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.out.rfind(optionUsage, 0), 0u) << help.out;
        EXPECT_TRUE(contains(help.out, "--maxorder N")) << help.out;
        EXPECT_EQ(help.err, "");
    }
    for (const char* option : {"-V", "--version"}) {
        const Streams version = runSplit(dir.path, option);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string("ornifex (Quillet) ") + PROJECT_VERSION + "\n");
        EXPECT_EQ(version.err, "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// A refused command line writes nothing but its two lines on standard error.
TEST(CommandLine, BadOptionIsNamedWithTheUsageLine) {
    TempDir dir;
    writeFile(dir.file("settings"), usualSettingsFile("KALIX"));
    const struct {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"--bogus g a", "ornifex: unknown option --bogus\n"},
        {"-k two g a", "ornifex: -k two: give a whole number from -1 (no model is trained) to 8 (2 by default)\n"},
        {"-q g a b", "ornifex: give the GENOME and the ANNOTATION file (or one file that holds both), not 3 "
                     "arguments\n"},
        {"--table 3 g a", "ornifex: --table 3: give a bacterial or archaeal genetic code: 11, 4, 25 or 1\n"},
    };
    for (const auto& c : cases) {
        const Streams result = runSplit(dir.path, c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(result.err, c.line + optionUsage) << c.arguments;
    }
}

TEST(CommandLine, WrongCountWithoutOptionsKeepsItsUsageLine) {
    TempDir dir;
    const Streams result = runSplit(dir.path, "genome.fna genes.txt more.txt");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.out, banner);
    EXPECT_EQ(result.err, "usage: Ornifex.exe FASTA_genome_sequence initial_annotations \n");
}

// One file, no option: a GenBank file (or GFF3 with its sequence) holds both.
TEST(CommandLine, OneFileAloneRunsWithTheDefaults) {
    TempDir dir;
    writeFile(dir.file("both.gff3"), exampleGenesAsGff3() + "##FASTA\n" + readFile(std::string(EXAMPLE_DIR) + "/genome.fna"));
    const Streams result = runSplit(dir.path, "both.gff3");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "  INPUT FORMAT DETECTED: GFF3\n")) << result.out;
    EXPECT_TRUE(fileExists(dir.file("corrected.gff3")));
}

// The report stays on standard output, the failure line alone goes to
// standard error, in both forms of the command line.
TEST(CommandLine, FailureLinesGoToStandardError) {
    TempDir dir;
    writeFile(dir.file("genes.txt"), "1 9 +\n");
    writeFile(dir.file("settings"), usualSettingsFile("gff3"));
    const Streams badInput = runSplit(dir.path, "absent.fna genes.txt");
    EXPECT_EQ(badInput.status, 1);
    EXPECT_EQ(badInput.err,
              "INPUT=gff3 names no annotation format: use INPUT=GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, GFF3, GBFF, SCO or PRODIGAL "
              "(letter case counts), or INPUT=auto to recognise it from the annotation.\n");
    EXPECT_TRUE(contains(badInput.out, "  INPUT FORMAT: gff3\n")) << badInput.out;
    EXPECT_FALSE(contains(badInput.out, "INPUT INFORMATION"));
    // A ./settings left behind belongs to the two-argument form: a run given
    // by options reads only the file -s names, and stops on it the same way.
    EXPECT_EQ(runSplit(dir.path, "-q absent.fna genes.txt").err, "file absent.fna not found!\n");
    EXPECT_EQ(runSplit(dir.path, "-q -s settings absent.fna genes.txt").err, badInput.err);

    std::filesystem::remove(dir.file("settings"));
    const Streams missingGenome = runSplit(dir.path, "-f KALIX absent.fna genes.txt");
    EXPECT_EQ(missingGenome.status, 1);
    EXPECT_EQ(missingGenome.err, "file absent.fna not found!\n");
    EXPECT_EQ(missingGenome.out.rfind(banner + "SETTINGS ...\n", 0), 0u) << missingGenome.out;

    const Streams missingSettings = runSplit(dir.path, "-s absent.settings absent.fna genes.txt");
    EXPECT_EQ(missingSettings.status, 1);
    EXPECT_EQ(missingSettings.err, "Settings file absent.settings not found: check the path given to --settings.\n");

    // Quiet keeps standard output empty and still names the failure.
    const Streams quiet = runSplit(dir.path, "-q -f KALIX absent.fna genes.txt");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "file absent.fna not found!\n");

    // Merged into one log, the failure line still comes last.
    const RunResult merged = runOrnifexIn(dir.path, "-f KALIX absent.fna genes.txt");
    EXPECT_EQ(merged.output, missingGenome.out + missingGenome.err);
}

// What the echo shows in the option form: the file it read, its unknown
// lines, then every value in force whatever its source.
TEST(CommandLine, EchoShowsTheValuesInForce) {
    TempDir dir;
    writeFile(dir.file("run.settings"), "MAXORDER=0\nMAXORDR=3\nSTOP=TAA\nINPUT=KALIX\n");
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    writeFile(dir.file("genes.txt"), "1 9 +\n");
    const Streams result = runSplit(dir.path, "-s run.settings --upstream 3 --starts ATG -o out genome.fna genes.txt");
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string echo = banner +
                             "SETTINGS ...\n"
                             "  SETTINGS FILE: run.settings\n"
                             "  UNKNOWN SETTING IGNORED: MAXORDR=3\n"
                             "  MAX ORDER OF MARKOV MODEL: 0\n"
                             "  UPSTREAM WINDOW LENGTH: 3\n"
                             "  DOWNSTREAM WINDOW LENGTH: 20\n"
                             "  START CODON: ATG\n"
                             "  STOP CODON: TAA\n"
                             "  START MODEL: WINDOWS (run.settings has no METHOD line, which has always meant "
                             "WINDOWS)\n"
                             "  MODE: auto\n"
                             "  OUTPUT DIRECTORY: out\n"
                             "  INPUT FORMAT: KALIX\n" +
                             separator + "\nINPUT INFORMATION...\n";
    EXPECT_EQ(result.out.substr(0, echo.size()), echo);
    EXPECT_EQ(result.err, "");

    // No settings file anywhere: the defaults, and the format the content shows.
    TempDir bare;
    writeFile(bare.file("genes.txt"), "1 9 +\n");
    const Streams defaults = runSplit(bare.path, "-k 0 " + shellQuote(dir.file("genome.fna")) + " genes.txt");
    EXPECT_EQ(defaults.status, 0) << defaults.err;
    EXPECT_TRUE(contains(defaults.out, "SETTINGS ...\n  SETTINGS FILE: NONE, DEFAULTS AND OPTIONS ONLY\n"
                                       "  MAX ORDER OF MARKOV MODEL: 0\n  UPSTREAM WINDOW LENGTH: 20\n"))
        << defaults.out;
    EXPECT_TRUE(contains(defaults.out, "  START CODON: ATG\n  START CODON: GTG\n  START CODON: TTG\n"
                                       "  STOP CODON: TAA\n  STOP CODON: TAG\n  STOP CODON: TGA\n"
                                       "  START MODEL: COMBINED (the default)\n  MODE: auto\n  OUTPUT DIRECTORY: .\n"
                                       "  INPUT FORMAT: auto\n  INPUT FORMAT DETECTED: KALIX\n"))
        << defaults.out;
}

// INPUT=auto works in the settings-file form too, and says what it found.
TEST(CommandLine, SettingsFileCanAskForRecognition) {
    TempDir dir;
    writeFile(dir.file("settings"), "MAXORDER=0\nSTART=ATG\nSTOP=TAA\nINPUT=auto\n");
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    writeFile(dir.file("genes.predict"), ">g\norf00001        1        9  +1     2.00\n");
    const Streams result = runSplit(dir.path, "genome.fna genes.predict");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "  INPUT FORMAT: auto\n  INPUT FORMAT DETECTED: GLIMMER3\n" + separator +
                                         "\nINPUT INFORMATION...\n"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "  NUMBER OF GENE: 1\n")) << result.out;
}

// MAXORDER is held against the windows in force: an order that an option
// lowers stops nothing, one that an option raises is a bad value, and one the
// file alone sets stops the run as in the settings-file form.
TEST(CommandLine, TablesAreCheckedOnTheValuesInForce) {
    TempDir dir;
    writeFile(dir.file("settings"), "MAXORDER=12\n");
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    writeFile(dir.file("genes.txt"), "1 9 +\n");
    const std::string tooHigh = "Setting MAXORDER=12 is too high for these windows: its Markov tables would need more "
                                "than 1 GiB.\n";
    const Streams lowered = runSplit(dir.path, "-q -s settings -k 0 genome.fna genes.txt");
    EXPECT_EQ(lowered.status, 0) << lowered.err;
    const Streams fromFile = runSplit(dir.path, "-q -s settings genome.fna genes.txt");
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromFile.err, tooHigh);
    std::filesystem::remove(dir.file("settings"));
    const Streams raised = runSplit(dir.path, "-q --maxorder 12 genome.fna genes.txt");
    EXPECT_EQ(raised.status, 2);
    EXPECT_EQ(raised.err, "ornifex: " + tooHigh + optionUsage);
}

// Pipes give their bytes once: each input is read once, its format
// recognised from what was read, so a shell's process substitution serves
// as well as a file, plain or gzip-compressed, and a file that is genome and
// annotation at once is one pipe. (A named pipe opened before its writer
// reads as empty rather than hang the run; a shell's substitution has its
// writer from the start.)
TEST(CommandLine, PipesServeAsInputs) {
    TempDir dir;
    if (runIn(dir.path, "command -v bash >/dev/null && command -v gzip >/dev/null").status != 0)
        GTEST_SKIP() << "no bash or gzip";
    const std::string gff3 = exampleGenesAsGff3();
    writeFile(dir.file("genes.gff3"), gff3);
    writeFile(dir.file("both.gff3"), gff3 + "##FASTA\n" + readFile(std::string(EXAMPLE_DIR) + "/genome.fna"));
    const std::string ornifex = shellQuote(ORNIFEX_PATH) + " -q -k 0 -o ";
    const std::string genome = example("genome.fna");
    const RunResult files = runIn(dir.path, ornifex + "files " + genome + " genes.gff3");
    ASSERT_EQ(files.status, 0) << files.output;
    const struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"ProcessSubstitution", "bash -c " + shellQuote(ornifex + "subst <(cat " + genome + ") <(gzip -c genes.gff3)")},
        {"SubstitutedGenomeFileAnnotation", "bash -c " + shellQuote(ornifex + "named <(gzip -c " + genome +
                                                                     ") genes.gff3")},
        {"OnePipeForBoth", "bash -c " + shellQuote(ornifex + "both <(gzip -c both.gff3)")},
    };
    const std::string expected = readFile(dir.file("files/tis_predictions.gff3"));
    for (const auto& c : cases) {
        const RunResult run = runIn(dir.path, c.command);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.output;
        const std::string name = c.name;
        const std::string out = name == "ProcessSubstitution" ? "subst" : name == "OnePipeForBoth" ? "both" : "named";
        EXPECT_TRUE(readFile(dir.file(out + "/tis_predictions.gff3")) == expected) << c.name;
        EXPECT_TRUE(readFile(dir.file(out + "/proteins.faa")) == readFile(dir.file("files/proteins.faa"))) << c.name;
    }
}

TEST(CommandLine, OutputDirectoryIsMadeAndHoldsEveryResult) {
    TempDir dir;
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    writeFile(dir.file("genes.txt"), "1 9 +\n13 21 +\n");
    const Streams result = runSplit(dir.path, "-q -k 0 -o deep/er/ genome.fna genes.txt");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    for (const char* name : resultFiles) {
        EXPECT_TRUE(fileExists(dir.file("deep/er/") + name)) << name;
        EXPECT_FALSE(fileExists(dir.file(name))) << name;
    }

    writeFile(dir.file("taken"), "a file where the directory should go\n");
    const Streams blocked = runSplit(dir.path, "-q -k 0 -o taken genome.fna genes.txt");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err.rfind("Cannot make the output directory taken: ", 0), 0u) << blocked.err;
    EXPECT_EQ(blocked.err.find('\n'), blocked.err.size() - 1) << blocked.err;
}

// A run of the settings-file form in one directory and the option form in
// another: the option form's result files must be byte for byte the same.
struct SameRunCase {
    const char* name;
    std::string genome, annotation;  // quoted paths
    std::string settings;            // of the settings-file run
    std::string options;             // of the option run, which has no settings file
};

void expectSameFiles(const SameRunCase& c) {
    TempDir byFile, byOptions;
    writeFile(byFile.file("settings"), c.settings);
    const Streams fileRun = runSplit(byFile.path, c.genome + " " + c.annotation);
    ASSERT_EQ(fileRun.status, 0) << c.name << ": " << fileRun.err;
    // A settings file without MODE means one model, as --mode single does.
    const Streams optionRun =
        runSplit(byOptions.path, c.options + " --mode single -o results " + c.genome + " " + c.annotation);
    ASSERT_EQ(optionRun.status, 0) << c.name << ": " << optionRun.err;
    // The option form keeps the start of a gene without evidence (at its
    // record's edge, or ending in no stop codon of the settings), which the
    // settings-file form re-predicts all the same. Kept out of the training,
    // such genes change little else: nearly every other start agrees.
    long keptCount = 0;
    for (const std::string& line : splitLines(readFile(byOptions.file("results/tis_predictions.gff3"))))
        keptCount += line.find(";edge=true") != std::string::npos || line.find(";unscored=true") != std::string::npos;
    const std::string withoutStop = "    GENES NOT ENDING IN A STOP CODON";
    if (fileRun.out.find(withoutStop + ": ") != std::string::npos) {
        // Most of the genes lost: the two runs learn from different genes.
        EXPECT_NE(optionRun.out.find(withoutStop + ", KEPT AS ANNOTATED: " + std::to_string(keptCount) + "\n"),
                  std::string::npos)
            << c.name << "\n" << optionRun.out;
        return;
    }
    if (keptCount > 0) {
        std::set<std::string> optionLines;
        for (const std::string& line : splitLines(readFile(byOptions.file("results/tis_predictions.txt"))))
            optionLines.insert(line.substr(0, 33));
        long same = 0, genes = 0;
        for (const std::string& line : splitLines(readFile(byFile.file("tis_predictions.txt")))) {
            if (line.empty() || line[0] == '>') continue;
            ++genes;
            same += optionLines.count(line.substr(0, 33)) > 0;
        }
        EXPECT_GE(same, genes - keptCount - genes / 50) << c.name << ": " << keptCount << " kept";
        return;
    }
    for (const char* name : resultFiles) {
        const std::string expected = readFile(byFile.file(name));
        EXPECT_FALSE(expected.empty()) << c.name << ": " << name;
        EXPECT_TRUE(expected == readFile(byOptions.file("results/") + name)) << c.name << ": " << name << " differs";
    }
    if (c.options.find("-q") != std::string::npos) {
        EXPECT_EQ(optionRun.out, "") << c.name;
        return;
    }
    // The console tells the same story from the input report on, and the
    // option form counts the starts it kept for want of evidence: none here.
    const std::string fromInput = separator + "\nINPUT INFORMATION...\n";
    const std::size_t fileAt = fileRun.out.find(fromInput), optionAt = optionRun.out.find(fromInput);
    ASSERT_NE(fileAt, std::string::npos);
    ASSERT_NE(optionAt, std::string::npos);
    std::string optionReport = optionRun.out.substr(optionAt);
    const std::string keptLine = "  STARTS KEPT AS ANNOTATED FOR WANT OF EVIDENCE (PARTIAL, AT AN EDGE, UNSCORED): ";
    const std::size_t kept = optionReport.find(keptLine + "0\n");
    ASSERT_NE(kept, std::string::npos) << c.name << "\n" << optionReport;
    optionReport.erase(kept, keptLine.size() + 2);
    EXPECT_EQ(fileRun.out.substr(fileAt), optionReport) << c.name;
}

TEST(CommandLine, OptionsGiveTheFilesOfTheSettingsFile) {
    const std::string genome = example("genome.fna"), genes = example("genes.txt");
    const SameRunCase cases[] = {
        {"EveryValueSpelledOut", genome, genes, usualSettingsFile("KALIX"),
         "-k 2 --upstream 20 --downstream 20 --starts ATG,GTG,TTG --stops TAA,TAG,TGA -f KALIX --method WINDOWS"},
        {"DefaultsAndDetectedFormat", genome, genes, usualSettingsFile("KALIX"), "-q --method windows"},
        {"TableAndShortForms", genome, genes,
         "MAXORDER=1\nUPSTREAM=12\nDOWNSTREAM=9\nSTART=ATG\nSTOP=TAA\nSTOP=TAG\nINPUT=KALIX\n",
         "-k1 --upstream=12 --downstream 9 --starts atg -g 4 -f kalix --method WINDOWS"},
        {"CombinedMethod", genome, genes, usualSettingsFile("KALIX") + "MAXORDER=0\nMETHOD=COMBINED\n",
         "--method COMBINED -k 0"},
        {"CombinedByDefault", genome, genes, usualSettingsFile("KALIX") + "METHOD=COMBINED\n", "-q"},
    };
    for (const SameRunCase& c : cases) expectSameFiles(c);
}

TEST(CommandLine, OptionsGiveTheFilesOfTheSettingsFileOnRealGenomes) {
    const std::string data = sharedData();
    if (data.empty()) GTEST_SKIP() << "../shared/data is not beside the repository";
    const std::string small = shellQuote(data + "/small/genome.fna");
    const SameRunCase cases[] = {
        {"Glimmer3Detected", small, shellQuote(data + "/small/glimmer3.predict"), usualSettingsFile("GLIMMER3"),
         "--method WINDOWS"},
        {"KalixDetected", small, shellQuote(data + "/small/prodigal.genes"), usualSettingsFile("KALIX"),
         "-q --method WINDOWS"},
    };
    for (const SameRunCase& c : cases) expectSameFiles(c);
}

// In the option form a settings file lies under the options: values it sets
// hold unless an option says otherwise.
TEST(CommandLine, SettingsFileUnderTheOptions) {
    const std::string genome = example("genome.fna"), genes = example("genes.txt");
    TempDir byFile, layered;
    writeFile(byFile.file("settings"), usualSettingsFile("KALIX") + "MAXORDER=1\nUPSTREAM=15\n");
    // The layered run's file asks for order 3 and windows of 5; the options
    // bring the order to 1 and the upstream window to 15.
    writeFile(layered.file("settings"), "MAXORDER=3\nUPSTREAM=5\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n");
    ASSERT_EQ(runSplit(byFile.path, genome + " " + genes).status, 0);
    // Without a METHOD line the file keeps meaning the window model.
    const Streams run = runSplit(layered.path, "-s settings -k 1 --upstream 15 -f KALIX " + genome + " " + genes);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "  SETTINGS FILE: settings\n")) << run.out;
    for (const char* name : resultFiles)
        EXPECT_TRUE(readFile(byFile.file(name)) == readFile(layered.file(name))) << name << " differs";
}

}  // namespace
