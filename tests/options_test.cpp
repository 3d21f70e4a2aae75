// The option form of the command line: what each option sets, which values
// are refused with a line that names them, and how defaults, the settings
// file and the options lie over one another.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/options.h"
#include "test_support.h"

using namespace quillet;

namespace {

// A codon is its three bases read as a base-4 number with A = 0, C = 1, G = 2, T = 3. ATG is 0 *
// 16 + 3 * 4 + 2 = 14, and CTG, used in a case below, is 1 * 16 + 3 * 4 + 2 = 30.
const std::set<int> usualStarts{14, 46, 62};  // ATG GTG TTG
const std::set<int> usualStops{48, 50, 56};   // TAA TAG TGA

// The settings a command line puts in force over the defaults, without a file.
RunSettings resolved(const CommandLine& line) {
    // applyOptions changes the settings it is given, so the defaults must be in place first; what
    // the options leave alone keeps its default. The parse error is not looked at here, so callers
    // assert that it is empty before they come this way.
    RunSettings settings = defaultSettings();
    applyOptions(line.options, settings);
    return settings;
}

// One command line, without the program name, and all the values expected once it lies over the
// defaults. A case states the untouched values too, so an option that changes a neighbour's
// setting fails as well.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    int maxOrder, upstream, downstream;
    std::set<int> starts, stops;
    std::string format;
};

// googletest finds this overload by the argument's type and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class OptionSets : public ::testing::TestWithParam<OptionCase> {};

// Each case has to name g.fna and a.txt, in that order, as its inputs, wherever they stand among
// the options. That shows that an option's value was not taken for an input, nor an input for a
// value.
TEST_P(OptionSets, TheValueInForce) {
    const OptionCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments);
    // Stops the case here on a refused line, since the settings compared below would say nothing
    // about it.
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.inputs, (std::vector<std::string>{"g.fna", "a.txt"}));
    const RunSettings settings = resolved(line);
    EXPECT_EQ(settings.maxOrder, c.maxOrder);
    EXPECT_EQ(settings.upstream, c.upstream);
    EXPECT_EQ(settings.downstream, c.downstream);
    EXPECT_EQ(settings.startCodons, c.starts);
    EXPECT_EQ(settings.stopCodons, c.stops);
    EXPECT_EQ(settings.inputFormat, c.format);
}

// The value may follow the option, be attached to a short one or come after "=". A long name may
// be cut to any prefix that fits one option, so --max finds --maxorder. In -qk1 the flag q is read
// first, then k takes the rest, 1, as its value. Codons and formats are matched in any case, and
// the format is kept in one spelling: gff3 becomes GFF3, AUTO becomes auto. A codon list replaces
// the default set and does not add to it. Tables 4 and 25 drop TGA, 56, from the stops.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionSets,
    ::testing::Values(
        OptionCase{"DefaultsOnly", {"-q", "g.fna", "a.txt"}, 2, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"ShortSeparateValue", {"-k", "3", "g.fna", "a.txt"}, 3, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"ShortAttachedValue", {"-k0", "g.fna", "a.txt"}, 0, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"LongWithEquals", {"--maxorder=-1", "g.fna", "a.txt"}, -1, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"LongPrefix", {"--max", "4", "--up=5", "--down", "6", "g.fna", "a.txt"}, 4, 5, 6, usualStarts,
                   usualStops, "auto"},
        OptionCase{"InputsAmongOptions", {"g.fna", "--upstream", "0", "a.txt", "--downstream", "30"}, 2, 0, 30,
                   usualStarts, usualStops, "auto"},
        OptionCase{"LastOneWins", {"-k", "1", "-k", "5", "g.fna", "a.txt"}, 5, 20, 20, usualStarts, usualStops,
                   "auto"},
        OptionCase{"Codons", {"--starts", "atg,CTG", "--stops=TAA", "g.fna", "a.txt"}, 2, 20, 20, {14, 30}, {48},
                   "auto"},
        OptionCase{"Table11", {"-g", "11", "g.fna", "a.txt"}, 2, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"Table4ReadsTgaAsTryptophan", {"--table=4", "g.fna", "a.txt"}, 2, 20, 20, usualStarts, {48, 50},
                   "auto"},
        OptionCase{"Table25", {"-g25", "--starts", "ATG", "g.fna", "a.txt"}, 2, 20, 20, {14}, {48, 50}, "auto"},
        OptionCase{"FormatAnyCase", {"-f", "gff3", "g.fna", "a.txt"}, 2, 20, 20, usualStarts, usualStops, "GFF3"},
        OptionCase{"FormatAuto", {"--format=AUTO", "g.fna", "a.txt"}, 2, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"BundledFlagsThenValue", {"-qk1", "g.fna", "a.txt"}, 1, 20, 20, usualStarts, usualStops, "auto"},
        OptionCase{"DoubleDashEndsOptions", {"-q", "--", "g.fna", "a.txt"}, 2, 20, 20, usualStarts, usualStops,
                   "auto"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// A command line that must be refused and the exact text expected in CommandLine::error.
struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;  // the whole line, without the program name
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class OptionRefused : public ::testing::TestWithParam<RefusedCase> {};

// The text is compared whole, so a change of wording in the parser, or of a default or range
// quoted there, has to be made in these cases too.
TEST_P(OptionRefused, NamesTheOptionAndItsValue) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(parseCommandLine(c.arguments).error, c.error);
}

// A message quotes the option as it was typed, -k or --maxorder, and shows an empty value as '' so
// that it can be seen. --st fits both --starts and --stops and is refused, while --maxorders is
// longer than any name and so is unknown. 2147483648 is one above the largest 32-bit int. In
// --upstream -1 the -1 is read as the value, not as an option, which is why the range message
// appears. Format values have no prefix form: gff does not stand for GFF3. --stops and --table are
// refused together even when, as here, both are valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionRefused,
    ::testing::Values(
        RefusedCase{"UnknownLong", {"--maxorders", "2", "g", "a"}, "unknown option --maxorders"},
        RefusedCase{"UnknownShort", {"-x", "g", "a"}, "unknown option -x"},
        RefusedCase{"AmbiguousPrefix", {"--st", "ATG", "g", "a"}, "option --st is ambiguous: --starts, --stops"},
        RefusedCase{"MissingValue", {"g", "a", "--upstream"}, "option --upstream needs a value (N)"},
        RefusedCase{"MissingShortValue", {"g", "a", "-k"}, "option -k needs a value (N)"},
        RefusedCase{"FlagWithValue", {"--quiet=yes", "g", "a"}, "option --quiet takes no value"},
        RefusedCase{"NotANumber", {"-k", "2x", "g", "a"},
                    "-k 2x: give a whole number from -1 (no model is trained) to 8 (2 by default)"},
        RefusedCase{"EmptyNumber", {"--maxorder=", "g", "a"},
                    "--maxorder '': give a whole number from -1 (no model is trained) to 8 (2 by default)"},
        RefusedCase{"NumberAboveInt", {"--downstream", "2147483648", "g", "a"},
                    "--downstream 2147483648: give a window length, a whole number from 0 to 2147483647"},
        RefusedCase{"NegativeWindow", {"--upstream", "-1", "g", "a"},
                    "--upstream -1: a window length must be 0 or more"},
        RefusedCase{"CodonTooShort", {"--starts", "ATG,GT", "g", "a"},
                    "--starts ATG,GT: 'GT' is no codon: give codons of three of A, C, G, T, comma-separated"},
        RefusedCase{"CodonWithAmbiguityLetter", {"--stops", "TAR", "g", "a"},
                    "--stops TAR: 'TAR' is no codon: give codons of three of A, C, G, T, comma-separated"},
        RefusedCase{"EmptyCodonList", {"--stops=", "g", "a"},
                    "--stops '': '' is no codon: give codons of three of A, C, G, T, comma-separated"},
        RefusedCase{"TableNotBacterial", {"-g", "2", "g", "a"},
                    "-g 2: give a bacterial or archaeal genetic code: 11, 4, 25 or 1"},
        RefusedCase{"TableNotANumber", {"--table", "eleven", "g", "a"},
                    "--table eleven: give a bacterial or archaeal genetic code: 11, 4, 25 or 1"},
        RefusedCase{"StopsTwice", {"--stops", "TAA", "-g", "11", "g", "a"},
                    "--stops and --table both set the stop codons: give one of them"},
        RefusedCase{"UnknownFormat", {"-f", "gff", "g", "a"},
                    "-f gff: give GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, GFF3, GBFF, SCO or PRODIGAL, or auto"},
        RefusedCase{"UnknownMethod", {"--method", "BEST", "g", "a"}, "--method BEST: give WINDOWS or COMBINED"},
        RefusedCase{"EmptyOutdir", {"-o", "", "g", "a"}, "-o '': give a path"},
        RefusedCase{"ThreeInputs", {"-q", "g", "a", "b"},
                    "give the GENOME and the ANNOTATION file (or one file that holds both), not 3 arguments"},
        RefusedCase{"NoInput", {"-q"},
                    "give the GENOME and the ANNOTATION file (or one file that holds both), not 0 arguments"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Help goes before version when both are given, even with -V first. Neither leads to the complaint
// about 0 arguments that a bare -q gets.
TEST(Options, HelpAndVersionNeedNoInputs) {
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandAction::help);
    EXPECT_EQ(parseCommandLine({"-V"}).action, CommandAction::version);
    EXPECT_EQ(parseCommandLine({"-V", "-h"}).action, CommandAction::help);
    EXPECT_EQ(parseCommandLine({"-h"}).error, "");
    // A bad option next to --help is still named.
    EXPECT_EQ(parseCommandLine({"-h", "--bogus"}).error, "unknown option --bogus");
}

// The method is checked after it is laid over the defaults; the two paths and the quiet flag are
// read from the parsed options themselves. The lower-case method name is accepted.
TEST(Options, MethodAndPathsAndQuiet) {
    const CommandLine line =
        parseCommandLine({"--method", "combined", "-s", "my.settings", "-o", "out", "-q", "g", "a"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(resolved(line).method, StartMethod::combined);
    EXPECT_EQ(line.options.settingsPath, "my.settings");
    EXPECT_EQ(line.options.outputDirectory, "out");
    EXPECT_TRUE(line.options.quiet);
    EXPECT_EQ(defaultSettings().method, StartMethod::combined);
}

// The dash may stand at any position, and "--" counts although it sets nothing. The number of
// arguments does not matter: three plain names are still not the option form.
TEST(Options, OnlyADashMakesTheOptionForm) {
    EXPECT_FALSE(usesOptions({"genome.fna", "genes.txt"}));
    EXPECT_FALSE(usesOptions({"genome.fna", "genes.txt", "extra"}));
    // "-" alone is a file name by convention, not an option.
    EXPECT_FALSE(usesOptions({"-", "genes.txt"}));
    EXPECT_TRUE(usesOptions({"genome.fna", "genes.txt", "-q"}));
    EXPECT_TRUE(usesOptions({"--", "genome.fna", "genes.txt"}));
}

// Defaults < settings file < options, key by key: what the file names beats
// the default, what an option names beats the file, the rest stays.
TEST(Options, DefaultsThenFileThenOptions) {
    // One RunSettings goes through all three layers, each writing over the one before, so the
    // calls must keep this order. The upstream window goes from 20 to 8 to 9, while maxOrder goes
    // from 2 to 1 and stays, as no option names it.
    RunSettings settings = defaultSettings();
    std::ostringstream echo;
    // parseSettings returns its error text, empty on success, and writes the values into settings.
    ASSERT_EQ(parseSettings("MAXORDER=1\nUPSTREAM=8\nSTOP=TAA\nSTART=TTG\nINPUT=GLIMMER3\nMETHOD=COMBINED\n", echo,
                            settings, SettingsUse::underOptions),
              "");
    const CommandLine line = parseCommandLine({"--upstream", "9", "--starts", "ATG", "-f", "KALIX", "g", "a"});
    ASSERT_EQ(line.error, "");
    applyOptions(line.options, settings);
    EXPECT_EQ(settings.maxOrder, 1);              // file over default
    EXPECT_EQ(settings.upstream, 9);              // option over file
    EXPECT_EQ(settings.downstream, 20);           // default
    // The option's set takes the place of the file's: TTG, 62, is gone and not merged with ATG.
    EXPECT_EQ(settings.startCodons, std::set<int>{14});  // option over file
    EXPECT_EQ(settings.stopCodons, std::set<int>{48});   // file over default
    EXPECT_EQ(settings.inputFormat, "KALIX");     // option over file
    EXPECT_EQ(settings.method, StartMethod::combined);  // file over default
}

// The result is an optional, empty for a table that is not accepted. Comparing it directly with a
// set fails on an empty one without reading through it. The refused numbers include neighbours of
// the accepted ones, and -11, so a sign is not dropped.
TEST(Options, GeneticCodes) {
    EXPECT_EQ(geneticCodeStops(11), usualStops);
    EXPECT_EQ(geneticCodeStops(1), usualStops);
    EXPECT_EQ(geneticCodeStops(4), (std::set<int>{48, 50}));
    EXPECT_EQ(geneticCodeStops(25), (std::set<int>{48, 50}));
    for (int table : {0, 2, 3, 5, 6, 12, 26, -11}) EXPECT_FALSE(geneticCodeStops(table).has_value()) << table;
}

// Every option in the help, each with its default where it has one.
TEST(Options, HelpListsEveryOptionWithItsDefault) {
    const std::string help = helpText();
    // The closing bracket matters: without it "(default: 2" would also be found inside "(default:
    // 20)". Options and defaults are looked up as separate pieces, so the help may change its
    // layout and descriptions freely.
    for (const char* part :
         {"-s, --settings FILE", "-o, --outdir DIR", "-f, --format FORMAT", "-k, --maxorder N", "--upstream N",
          "--downstream N", "--starts LIST", "--stops LIST", "-g, --table N", "--method METHOD", "-q, --quiet",
          "-h, --help", "-V, --version", "(default: 2)", "(default: 20)", "(default: ATG,GTG,TTG)",
          "(default: TAA,TAG,TGA)", "(default: auto)", "(default: COMBINED)", "(default: none)"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // Keeps each help line to 90 characters, not counting the line break, which getline removes.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 90u) << line;
}

}  // namespace
