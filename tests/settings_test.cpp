// The settings file: what each line does, what the console echoes, and which
// numbers stop the run before the genome is read.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <ostream>
#include <string>

#include "run/settings.h"
#include "test_support.h"

using namespace quillet;

namespace {

// What one load leaves behind: the filled settings, the full console text and the returned
// message, which is empty on success.
struct Loaded {
    RunSettings settings;
    std::string echo;
    std::string error;
};

// Goes through a real file, so opening and line-end handling are tested along with the parsing.
// The settings start from their defaults, which is why cases expect 0 or empty for whatever their
// content leaves out.
Loaded load(const std::string& content) {
    TempDir dir;
    writeFile(dir.file("settings"), content);
    Loaded loaded;
    std::ostringstream console;
    loaded.error = loadSettings(dir.file("settings"), console, loaded.settings);
    loaded.echo = console.str();
    return loaded;
}


// Used once as it stands and once with CR LF line ends. Both must give the same settings and the
// same echo, so no carriage return may end up in a value.
const std::string usualSettings =
    "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
    "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=GENBANK\n";

// After the heading the echo follows the file line by line, so a change in the order of the
// settings changes this text too.
const std::string usualEcho =
    "SETTINGS ...\n"
    "  MAX ORDER OF MARKOV MODEL: 2\n"
    "  UPSTREAM WINDOW LENGTH: 20\n"
    "  DOWNSTREAM WINDOW LENGTH: 20\n"
    "  START CODON: ATG\n"
    "  START CODON: GTG\n"
    "  START CODON: TTG\n"
    "  STOP CODON: TAA\n"
    "  STOP CODON: TAG\n"
    "  STOP CODON: TGA\n"
    "  INPUT FORMAT: GENBANK\n";

// One row holds a file's content and everything it must produce. Codons are given as their base-4
// codes, not as letters.
struct SettingsCase {
    const char* name;
    std::string content;
    int maxOrder, upstream, downstream;
    std::set<int> starts, stops;
    std::string input;
    std::string echo;  // the whole console text
};

// gtest finds this overload by argument lookup and prints the case name in messages instead of the
// raw bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SettingsLines : public ::testing::TestWithParam<SettingsCase> {};

// The echo is compared as a whole, so an extra, missing or reordered line fails as well as a wrong
// one.
TEST_P(SettingsLines, FillTheSettingsAndEchoExactly) {
    const SettingsCase& c = GetParam();
    const Loaded loaded = load(c.content);
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.echo, c.echo);
    EXPECT_EQ(loaded.settings.maxOrder, c.maxOrder);
    EXPECT_EQ(loaded.settings.upstream, c.upstream);
    EXPECT_EQ(loaded.settings.downstream, c.downstream);
    EXPECT_EQ(loaded.settings.startCodons, c.starts);
    EXPECT_EQ(loaded.settings.stopCodons, c.stops);
    EXPECT_EQ(loaded.settings.inputFormat, c.input);
}

// The heading is written even when the file is empty or sets nothing, so it opens the expected
// text of the cases below.
const std::string noEcho = "SETTINGS ...\n";

// Repeated keys behave in two ways: numbers and INPUT keep the last value, while START and STOP
// lines add to a set. So MAXORDER=1 followed by MAXORDER=3 leaves 3, and ATG, ATG, GTG leave {14,
// 46}, though each line is echoed. A codon value is cut to three characters without trimming: "
// ATG" is read as blank, A, T, and the unmapped blank gives 16 * (36 - 48) + 0 + 3 = -189, which
// is no proper code.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLines,
    ::testing::Values(
        SettingsCase{"Empty", "", 0, 0, 0, {}, {}, "", noEcho},
        SettingsCase{"Usual", usualSettings, 2, 20, 20, {14, 46, 62}, {48, 50, 56}, "GENBANK", usualEcho},
        SettingsCase{"CrLf", withCrLf(usualSettings), 2, 20, 20, {14, 46, 62}, {48, 50, 56}, "GENBANK", usualEcho},
        SettingsCase{"NoFinalLineEnd", "UPSTREAM=5\nINPUT=KALIX", 0, 5, 0, {}, {}, "KALIX",
                     noEcho + "  UPSTREAM WINDOW LENGTH: 5\n  INPUT FORMAT: KALIX\n"},
        SettingsCase{"CrLfNoFinalLineEnd", "UPSTREAM=5\r\nINPUT=KALIX", 0, 5, 0, {}, {}, "KALIX",
                     noEcho + "  UPSTREAM WINDOW LENGTH: 5\n  INPUT FORMAT: KALIX\n"},
        SettingsCase{"HashAnywhereRemovesTheLine",
                     "MAXORDER=2 # two\n#UPSTREAM=3\nINPUT=GEN#BANK\nSTART=ATG#\nDOWNSTREAM=4\n", 0, 0, 4, {}, {},
                     "", noEcho + "  DOWNSTREAM WINDOW LENGTH: 4\n"},
        SettingsCase{"BlanksBeforeTheEqualsSignMakeAnotherKey", "MAXORDER = 2\nMAXORDER\t=2\n UPSTREAM=3\n", 0, 0, 0,
                     {}, {}, "",
                     noEcho + "  UNKNOWN SETTING IGNORED: MAXORDER = 2\n  UNKNOWN SETTING IGNORED: MAXORDER\t=2\n"
                              "  UNKNOWN SETTING IGNORED:  UPSTREAM=3\n"},
        SettingsCase{"BlanksAfterTheEqualsSignAreSkippedByNumbers", "MAXORDER= 2\nUPSTREAM=\t 7\n", 2, 7, 0, {}, {},
                     "", noEcho + "  MAX ORDER OF MARKOV MODEL: 2\n  UPSTREAM WINDOW LENGTH: 7\n"},
        SettingsCase{"EmptyValueIsZero", "MAXORDER=3\nMAXORDER=\n", 0, 0, 0, {}, {}, "",
                     noEcho + "  MAX ORDER OF MARKOV MODEL: 3\n  MAX ORDER OF MARKOV MODEL: 0\n"},
        SettingsCase{"LeadingDigitsOnly", "MAXORDER=3x\nUPSTREAM=x3\nDOWNSTREAM=+012abc\n", 3, 0, 12, {}, {}, "",
                     noEcho + "  MAX ORDER OF MARKOV MODEL: 3\n  UPSTREAM WINDOW LENGTH: 0\n"
                              "  DOWNSTREAM WINDOW LENGTH: 12\n"},
        SettingsCase{"LowerCaseCodonEchoedAsWritten", "START=atg\nSTOP=tga\n", 0, 0, 0, {14}, {56}, "",
                     noEcho + "  START CODON: atg\n  STOP CODON: tga\n"},
        SettingsCase{"OneCodonPerLine", "START=ATG,GTG\nSTOP=TAA TAG\n", 0, 0, 0, {14}, {48}, "",
                     noEcho + "  START CODON: ATG,GTG\n  STOP CODON: TAA TAG\n"},
        SettingsCase{"RepeatedKeys",
                     "MAXORDER=1\nINPUT=GLIMMER3\nSTART=ATG\nMAXORDER=3\nSTART=ATG\nSTART=GTG\nINPUT=KALIX\n", 3, 0,
                     0, {14, 46}, {}, "KALIX",
                     noEcho + "  MAX ORDER OF MARKOV MODEL: 1\n  INPUT FORMAT: GLIMMER3\n  START CODON: ATG\n"
                              "  MAX ORDER OF MARKOV MODEL: 3\n  START CODON: ATG\n  START CODON: GTG\n"
                              "  INPUT FORMAT: KALIX\n"},
        // A misspelt key is named at its place in the echo and sets nothing.
        SettingsCase{"KeysAreCaseSensitive", "input=KALIX\nMaxOrder=2\nINPUT=GENBANK\nMAXORDR=3\n", 0, 0, 0, {}, {},
                     "GENBANK",
                     noEcho + "  UNKNOWN SETTING IGNORED: input=KALIX\n  UNKNOWN SETTING IGNORED: MaxOrder=2\n"
                              "  INPUT FORMAT: GENBANK\n  UNKNOWN SETTING IGNORED: MAXORDR=3\n"},
        SettingsCase{"NothingIsTrimmedFromAValue", "START= ATG\n", 0, 0, 0, {16 * ('$' - '0') + 4 * 0 + 3}, {}, "",
                     noEcho + "  START CODON:  ATG\n"},
        SettingsCase{"FurtherEqualsSignsBelongToTheValue", "START=ATG=x\n", 0, 0, 0, {14}, {}, "",
                     noEcho + "  START CODON: ATG=x\n"},
        // Without "=", the whole line is the key and the value as well.
        SettingsCase{"LineWithoutEqualsSign", "START\nMAXORDER\nUNKNOWN\n", 0, 0, 0, {settingCodonCode("START")}, {},
                     "",
                     noEcho + "  START CODON: START\n  MAX ORDER OF MARKOV MODEL: 0\n"
                              "  UNKNOWN SETTING IGNORED: UNKNOWN\n"},
        SettingsCase{"UnknownKeysNamedBlankLinesSilent", "\n\nWINDOW=20\n\r\nINPUT=KALIX\n\n", 0, 0, 0, {}, {},
                     "KALIX", noEcho + "  UNKNOWN SETTING IGNORED: WINDOW=20\n  INPUT FORMAT: KALIX\n"},
        SettingsCase{"EveryFormatKeywordAndAuto",
                     "INPUT=GENBANK\nINPUT=REFSEQ\nINPUT=GENEMARKS\nINPUT=GLIMMER3\nINPUT=GFF3\nINPUT=auto\n", 0, 0, 0,
                     {}, {}, "auto",
                     noEcho + "  INPUT FORMAT: GENBANK\n  INPUT FORMAT: REFSEQ\n  INPUT FORMAT: GENEMARKS\n"
                              "  INPUT FORMAT: GLIMMER3\n  INPUT FORMAT: GFF3\n  INPUT FORMAT: auto\n"},
        SettingsCase{"NumbersEchoedInDecimal", "MAXORDER=-1\nUPSTREAM=007\nDOWNSTREAM=+5\n", -1, 7, 5, {}, {}, "",
                     noEcho + "  MAX ORDER OF MARKOV MODEL: -1\n  UPSTREAM WINDOW LENGTH: 7\n"
                              "  DOWNSTREAM WINDOW LENGTH: 5\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// A folder given as the path must fail just like a missing file. The console stays empty, without
// even the heading, so the message is all the user sees.
TEST(Settings, MissingFileOrDirectoryWritesNothingAndNamesTheFile) {
    TempDir dir;
    for (const std::string& path : {dir.file("settings"), dir.path}) {
        std::ostringstream console;
        RunSettings settings;
        EXPECT_EQ(loadSettings(path, console, settings), path + " is missing in this folder.");
        EXPECT_EQ(console.str(), "");
    }
}

struct CodonCase {
    const char* text;
    int code;
};

// With A, C, G, T as 0 to 3, ATG is 0 * 16 + 3 * 4 + 2 = 14. Characters after the third are
// ignored, so ATGC is 14 too. Padding makes AT 12 and the empty text 0, the same code as AAA. The
// U in AUG contributes 4 * (36 - 48), so the result is -46.
TEST(Settings, CodonCodes) {
    // The base-4 reading of the encoded codon; a short value is padded with
    // code 0, an unmapped letter enters as "$" and gives no proper code.
    const CodonCase cases[] = {
        {"ATG", 14}, {"GTG", 46}, {"TTG", 62}, {"CTG", 30}, {"TAA", 48}, {"TAG", 50},   {"TGA", 56},
        {"AAA", 0},  {"TTT", 63}, {"atg", 14}, {"NTG", 46}, {"ATGC", 14}, {"AT", 12},   {"", 0},
        {"AUG", 16 * 0 + 4 * ('$' - '0') + 2},
    };
    for (const CodonCase& c : cases) EXPECT_EQ(settingCodonCode(c.text), c.code) << c.text;
    // codonCode takes bases that are already encoded as digit characters, here T, A, A.
    EXPECT_EQ(codonCode('3', '0', '0'), 48);
}

TEST(Settings, CodonTableHoldsOnlyProperCodes) {
    // AUG gives -46 and 64 is one past the last entry. Both must be dropped, since using either as
    // an index would leave the 64 entries of the table.
    const CodonTable table = codonTable({14, 63, settingCodonCode("AUG"), 64});
    // Going through all 64 entries also shows that the dropped codes did not set some other entry.
    for (int code = 0; code < 64; ++code) EXPECT_EQ(table[static_cast<std::size_t>(code)], code == 14 || code == 63);
}

// A row needs no expected settings, because a rejected file is judged by its message and echo
// alone.
struct RejectCase {
    const char* name;
    std::string content;
    // It shows the last value given for the key: after UPSTREAM=5 and UPSTREAM=-5 the message must
    // show -5.
    std::string named;  // "KEY=value" the message must show
};

// An overload is needed for each parameter type; the one for SettingsCase does not serve this
// struct.
void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.name; }

class SettingsRejected : public ::testing::TestWithParam<RejectCase> {};

// Every row ends with INPUT=KALIX, so finding its echo proves that reading went on past the bad
// line. New rows need that line as well.
TEST_P(SettingsRejected, OneLineNamingKeyAndValue) {
    const RejectCase& c = GetParam();
    const Loaded loaded = load(c.content);
    EXPECT_NE(loaded.error.find(c.named), std::string::npos) << loaded.error;
    EXPECT_EQ(loaded.error.find('\n'), std::string::npos);
    // The whole file is read and echoed before the check.
    EXPECT_NE(loaded.echo.find("  INPUT FORMAT: KALIX\n"), std::string::npos);
}

// 3 tables x 4^(k+1) rows x (UPSTREAM + DOWNSTREAM + 3) x 8 bytes against 1 GiB:
// at order 0 the windows may sum to 11184807 (1073741760 bytes), not 11184808.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRejected,
    ::testing::Values(
        RejectCase{"NegativeUpstream", "UPSTREAM=-1\nINPUT=KALIX\n", "UPSTREAM=-1"},
        RejectCase{"NegativeDownstream", "DOWNSTREAM=-20\nINPUT=KALIX\n", "DOWNSTREAM=-20"},
        RejectCase{"MaxOrderAboveInt", "MAXORDER=2147483648\nINPUT=KALIX\n", "MAXORDER=2147483648"},
        RejectCase{"UpstreamFarAboveInt", "UPSTREAM=99999999999999999999999\nINPUT=KALIX\n",
                   "UPSTREAM=99999999999999999999999"},
        RejectCase{"DownstreamBelowInt", "DOWNSTREAM=-2147483649\nINPUT=KALIX\n", "DOWNSTREAM=-2147483649"},
        RejectCase{"MaxOrderBelowInt", "MAXORDER=-2147483649\nINPUT=KALIX\n", "MAXORDER=-2147483649"},
        RejectCase{"TablesAboveOneGiB", "MAXORDER=9\nUPSTREAM=20\nDOWNSTREAM=20\nINPUT=KALIX\n", "MAXORDER=9"},
        RejectCase{"TablesJustAboveOneGiB", "MAXORDER=0\nUPSTREAM=11184808\nINPUT=KALIX\n", "MAXORDER=0"},
        RejectCase{"HighestIntOrder", "MAXORDER=2147483647\nINPUT=KALIX\n", "MAXORDER=2147483647"},
        RejectCase{"LastValueIsChecked", "UPSTREAM=5\nUPSTREAM=-5\nINPUT=KALIX\n", "UPSTREAM=-5"},
        RejectCase{"MethodNamesNoModel", "METHOD=combined\nINPUT=KALIX\n", "METHOD=combined"},
        RejectCase{"EmptyMethod", "METHOD=\nINPUT=KALIX\n", "METHOD="},
        // The combined model's window is at least 40 + 20 bases: 173 columns
        // at order 8 pass the limit, where the 153 of these settings do not.
        RejectCase{"CombinedTablesAboveOneGiB", "MAXORDER=8\nUPSTREAM=150\nDOWNSTREAM=0\nMETHOD=COMBINED\nINPUT=KALIX\n",
                   "MAXORDER=8"}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// These rows sit just inside the limits that the rejected cases cross. Order 8 with windows of 20
// and 20 needs 3 * 4^9 * 43 * 8 = 270532608 bytes; order 9 needs four times that, 1082130432,
// which is above 1 GiB (1073741824). At order 8, 153 columns take 962592768 bytes and fit, while
// the 173 of the combined model take 1088421888 and do not.
struct AcceptCase {
    std::string content;
    int maxOrder, upstream, downstream;
};

// The row with UPSTREAM=-5 and then 5 passes because the check sees the final values, not each
// line as it is read.
TEST(Settings, NumbersAtTheLimitsAreAccepted) {
    const AcceptCase cases[] = {
        {"MAXORDER=8\nUPSTREAM=20\nDOWNSTREAM=20\n", 8, 20, 20},
        {"MAXORDER=0\nUPSTREAM=11184807\n", 0, 11184807, 0},
        {"MAXORDER=0\nUPSTREAM=11184800\nDOWNSTREAM=7\n", 0, 11184800, 7},
        {"MAXORDER=-1\n", -1, 0, 0},
        // No training pass below order 0, so no tables limit the windows.
        {"MAXORDER=-1\nUPSTREAM=2147483647\nDOWNSTREAM=2147483647\n", -1, 2147483647, 2147483647},
        {"MAXORDER=-5\nUPSTREAM=2147483647\n", -5, 2147483647, 0},
        {"MAXORDER=-2147483648\n", -2147483648, 0, 0},
        {"UPSTREAM=-5\nUPSTREAM=5\n", 0, 5, 0},
        {"UPSTREAM=-0\n", 0, 0, 0},
        {"MAXORDER=8\nUPSTREAM=150\nDOWNSTREAM=0\n", 8, 150, 0},
        {"MAXORDER=8\nUPSTREAM=150\nDOWNSTREAM=0\nMETHOD=WINDOWS\n", 8, 150, 0},
    };
    for (const AcceptCase& c : cases) {
        const Loaded loaded = load(c.content);
        // Holds for the rows without a METHOD line as well as for METHOD=WINDOWS, so both mean the
        // same model.
        EXPECT_EQ(loaded.settings.method, StartMethod::windows) << c.content;
        EXPECT_EQ(loaded.error, "") << c.content;
        EXPECT_EQ(loaded.settings.maxOrder, c.maxOrder) << c.content;
        EXPECT_EQ(loaded.settings.upstream, c.upstream) << c.content;
        EXPECT_EQ(loaded.settings.downstream, c.downstream) << c.content;
    }
}

// The value is too large for an int but is neither clipped nor wrapped in the echo. The leading
// zeros do go: 00099999999999 is shown as 99999999999, and the message uses the same form.
TEST(Settings, OutOfRangeNumberIsEchoedAsWritten) {
    const Loaded loaded = load("MAXORDER=00099999999999\n");
    EXPECT_EQ(loaded.echo, "SETTINGS ...\n  MAX ORDER OF MARKOV MODEL: 99999999999\n");
    EXPECT_NE(loaded.error.find("MAXORDER=99999999999"), std::string::npos);
}

// An INPUT that names no format would read no genes at all; the run stops
// instead, with the formats it could have named.
TEST(Settings, InputNamingNoFormatStopsWithTheFormats) {
    // The values are near misses: wrong letter case, a trailing blank, a shortened name and an
    // empty value. An empty INPUT= is an error, unlike a file with no INPUT line.
    for (const std::string value : {"gff3", "Kalix", "KALIX ", "", "GFF", "AUTO"}) {
        const Loaded loaded = load("MAXORDER=1\nINPUT=" + value + "\n");
        // The full text is compared, so adding a format to the program means changing this list
        // too.
        EXPECT_EQ(loaded.error, "INPUT=" + value +
                                    " names no annotation format: use INPUT=GENBANK, REFSEQ, GENEMARKS, GLIMMER3, "
                                    "KALIX, GFF3, GBFF, SCO or PRODIGAL (letter case counts), or INPUT=auto to recognise it from the "
                                    "annotation.")
            << value;
    }
    // Without "=" the line's value is the key itself.
    EXPECT_NE(load("INPUT\n").error.find("INPUT=INPUT names no annotation format"), std::string::npos);
    // No INPUT line at all keeps the format that came in.
    EXPECT_EQ(load("MAXORDER=1\n").error, "");
}

// Over defaults filled in first, the file sets only what it names: the
// numbers and the format it leaves out keep their values, and its first
// START line replaces the inherited starts rather than adding to them.
TEST(Settings, FileLiesOverTheValuesItIsGiven) {
    // Each field gets a value different from what the file sets, so a kept value can be told from
    // an overwritten one. The method starts as combined to show that this one field is not
    // inherited.
    RunSettings settings;
    settings.maxOrder = 2;
    settings.upstream = 20;
    settings.downstream = 20;
    settings.startCodons = {14, 46, 62};
    settings.stopCodons = {48, 50, 56};
    settings.inputFormat = "auto";
    settings.method = StartMethod::combined;
    std::ostringstream console;
    // parseSettings takes the text itself, not a path. With underOptions it writes neither the
    // heading nor the echo of accepted lines, so the unknown key is the only thing on the console.
    EXPECT_EQ(parseSettings("UPSTREAM=7\nSTART=ATG\nSTART=CTG\nBOGUS=1\n", console, settings, SettingsUse::underOptions),
              "");
    EXPECT_EQ(console.str(), "  UNKNOWN SETTING IGNORED: BOGUS=1\n");
    EXPECT_EQ(settings.maxOrder, 2);
    EXPECT_EQ(settings.upstream, 7);
    EXPECT_EQ(settings.downstream, 20);
    // The first START line clears the inherited three and the second adds to it, leaving ATG (14)
    // and CTG (30).
    EXPECT_EQ(settings.startCodons, (std::set<int>{14, 30}));
    // With no STOP line in the file, nothing clears the inherited stops.
    EXPECT_EQ(settings.stopCodons, (std::set<int>{48, 50, 56}));
    EXPECT_EQ(settings.inputFormat, "auto");
    // A file without a METHOD line has always meant the window model.
    EXPECT_EQ(settings.method, StartMethod::windows);
    // The inherited numbers enter the check with the file's own.
    RunSettings wide = settings;
    // Order 10 passes or fails by the inherited windows: with 7 and 20 the tables need 3 * 4^11 *
    // 30 * 8 = 3019898880 bytes, above 1 GiB. With windows of 0 they would need 301989888 and fit,
    // so the rejection proves that the inherited values were counted.
    EXPECT_NE(parseSettings("MAXORDER=10\n", console, wide).find("MAXORDER=10"), std::string::npos);
}

}  // namespace
