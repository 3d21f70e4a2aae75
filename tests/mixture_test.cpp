// Assemblies of several genomes, end to end: two synthetic genomes of other
// composition and other ribosome-binding spacing, each cut into contigs at
// gaps between genes and shuffled into one assembly, run by the real
// executable in both modes; and one of them alone, which must come out as
// one genome.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Builds assemblies from synthetic genomes, runs the executable on them and compares the reported
// starts with the planted ones. cutGenome splits a genome into contigs, assemble interleaves the
// contigs of all genomes and remembers each one's origin and true genes, and readGff3 with
// plantedFound turns a result into a share of found starts for each genome. Contig names tie these
// steps together, so they must be unique across genomes. The tests run one mode after another on
// the same input and compare the outputs.
struct Line {
    long long left = 0, right = 0;
    char strand = '+';
};

// Stops at the first text that is no "left right strand" triple, a ">NAME" header included, so
// callers have to remove such a header first.
std::vector<Line> readLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    Line line;
    while (in >> line.left >> line.right >> line.strand) lines.push_back(line);
    return lines;
}

// Joins all sequence lines and drops the headers; several records would run together, so the input
// should hold a single one.
std::string fastaBases(const std::string& text) {
    std::string bases;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '>') bases += line;
    return bases;
}

// A contig of a genome: its name and where it lies.
struct Contig {
    std::string name;
    long long from = 0, to = 0;  // 1-based, inclusive
};

struct Source {
    std::string bases;
    // The annotation is what the program is given, the truth what its result is measured against.
    std::vector<Line> annotation, truth;  // in genome coordinates, by left end
    std::vector<Contig> contigs;
};

// Cuts at the middle of the gap after every `perContig` genes.
Source cutGenome(const std::string& dir, const std::string& prefix, int perContig) {
    Source source;
    source.bases = fastaBases(readFile(dir + "/genome.fna"));
    source.annotation = readLines(readFile(dir + "/genes.txt"));
    source.truth = readLines(readFile(dir + "/truth.txt"));
    // Sorted by left end, so that neighbours in the list are neighbours on the genome and the gap
    // between them can be cut.
    auto byLeft = [](const Line& a, const Line& b) { return a.left < b.left; };
    std::sort(source.annotation.begin(), source.annotation.end(), byLeft);
    std::sort(source.truth.begin(), source.truth.end(), byLeft);
    long long from = 1;
    const std::vector<Line>& genes = source.truth;
    // The step must be above 0. With 400 genes and 12 to a contig the loop makes 33 cuts, and the
    // contig added after it takes the last 4 genes.
    for (std::size_t i = static_cast<std::size_t>(perContig); i < genes.size(); i += static_cast<std::size_t>(perContig)) {
        // A gene ending at 900 and the next starting at 1001 give the cut 950: this contig ends
        // there and the next begins at 951, so no base is lost or doubled. Where two genes overlap
        // the cut falls inside a gene, and contigLines then leaves that gene out.
        const long long cut = (std::max(genes[i - 1].right, genes[i - 1].left) + genes[i].left) / 2;
        source.contigs.push_back({prefix + std::to_string(source.contigs.size() + 1), from, cut});
        from = cut + 1;
    }
    source.contigs.push_back({prefix + std::to_string(source.contigs.size() + 1), from,
                              static_cast<long long>(source.bases.size())});
    return source;
}

// The lines that lie wholly inside a contig, as a gene list with ">NAME"
// blocks, in contig coordinates.
std::string contigLines(const Source& source, const std::vector<Line>& lines, const Contig& contig) {
    // Positions are counted from 1 inside the contig: in one that begins at 951, a gene at 1001 to
    // 1300 becomes 51 to 350.
    std::string text = ">" + contig.name + "\n";
    for (const Line& line : lines)
        if (line.left >= contig.from && line.right <= contig.to)
            text += std::to_string(line.left - contig.from + 1) + " " + std::to_string(line.right - contig.from + 1) +
                    " " + line.strand + "\n";
    (void)source;
    return text;
}

// Both maps are keyed by contig name, which is also the record name in the results, so a predicted
// gene leads straight to its planted genes and its genome.
struct Assembly {
    std::string fasta, annotation;
    std::map<std::string, std::string> truth;  // contig -> its planted genes as "left right strand" lines
    std::map<std::string, std::string> origin;  // contig -> genome
};

// The contigs of every source, interleaved so that no genome's contigs come
// in one block.
Assembly assemble(const std::vector<std::pair<std::string, Source>>& sources) {
    Assembly assembly;
    std::size_t most = 0;
    for (const auto& entry : sources) most = std::max(most, entry.second.contigs.size());
    // Takes the first contig of every source, then the second of every source, and so on: a_1,
    // b_1, a_2, b_2.
    for (std::size_t i = 0; i < most; ++i)
        for (const auto& [name, source] : sources) {
            // A source with fewer contigs simply runs out while the others go on.
            if (i >= source.contigs.size()) continue;
            const Contig& contig = source.contigs[i];
            // Contig ends are 1-based and inclusive, substr is 0-based, hence from - 1 and a
            // length of to - from + 1. Each record is written as one header line and one line of
            // bases, and the first test relies on that when it splits the assembly again.
            assembly.fasta += ">" + contig.name + "\n" +
                              source.bases.substr(static_cast<std::size_t>(contig.from - 1),
                                                  static_cast<std::size_t>(contig.to - contig.from + 1)) +
                              "\n";
            assembly.annotation += contigLines(source, source.annotation, contig);
            assembly.truth[contig.name] = contigLines(source, source.truth, contig);
            assembly.origin[contig.name] = name;
        }
    return assembly;
}

struct Feature {
    std::string record;
    long long left = 0, right = 0;
    char strand = '+';
    int startModel = 0;  // 0: none given
};

std::vector<Feature> readGff3(const std::string& text) {
    std::vector<Feature> features;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Directives and comments begin with '#' and carry no feature.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
        // A GFF3 feature has nine columns; the indexes below need all of them.
        if (columns.size() < 9) continue;
        Feature feature{columns[0], std::stoll(columns[3]), std::stoll(columns[4]), columns[6][0], 0};
        const std::size_t at = columns[8].find("start_model=");
        // The key "start_model=" is 12 characters long, and stoi stops at the first character that
        // is no digit, so attributes behind the number do no harm.
        if (at != std::string::npos) feature.startModel = std::stoi(columns[8].substr(at + 12));
        features.push_back(feature);
    }
    return features;
}

// Share of planted starts found, per genome.
std::map<std::string, double> plantedFound(const Assembly& assembly, const std::vector<Feature>& features) {
    // Genes are matched by their stop end, which a moved start leaves in place; only then are the
    // starts compared.
    std::map<std::string, std::pair<int, int>> counts;  // found, planted
    std::map<std::string, std::map<long long, long long>> truth;  // contig -> signed stop end -> start end
    for (const auto& [contig, text] : assembly.truth)
        for (const Line& line : readLines(text.substr(text.find('\n') + 1))) {
            // A gene on the minus strand ends at its left end, and the sign keeps it apart from a
            // plus-strand gene with its stop at the same position. Ends 51 and 350 give key 350
            // with start 51 on plus, and key -51 with start 350 on minus.
            const long long stop = line.strand == '+' ? line.right : -line.left;
            truth[contig][stop] = line.strand == '+' ? line.left : line.right;
            ++counts[assembly.origin.at(contig)].second;
        }
    for (const Feature& feature : features) {
        const long long stop = feature.strand == '+' ? feature.right : -feature.left;
        const auto contig = truth.find(feature.record);
        if (contig == truth.end()) continue;
        const auto planted = contig->second.find(stop);
        // A predicted gene without a planted partner counts neither way.
        if (planted == contig->second.end()) continue;
        if (planted->second == (feature.strand == '+' ? feature.left : feature.right))
            ++counts[assembly.origin.at(feature.record)].first;
    }
    std::map<std::string, double> shares;
    // The divisor is the number of planted genes, so one that is not reported counts as not found.
    // A genome enters the map with its first planted gene, so the divisor is not 0.
    for (const auto& [genome, count] : counts) shares[genome] = static_cast<double>(count.first) / count.second;
    return shares;
}

// A fatal assertion returns from the function it stands in, which is why this helper returns
// nothing.
void synthesise(const std::string& dir, const std::string& arguments) {
    const RunResult made = runIn(dir, shellQuote(SYNTH_PATH) + " " + arguments);
    ASSERT_EQ(made.status, 0) << made.output;
}

TEST(Mixture, EachGenomeGetsAModelOfItsOwnAndItsStartsBack) {
    TempDir dir;
    synthesise(dir.path, "--seed 11 --genes 400 --gc 35 --out a");
    synthesise(dir.path, "--seed 12 --genes 400 --gc 65 --spacers 1-3 --no-motif 30 --out b");
    // The prefixes keep the contig names of the two genomes distinct, as the maps of the assembly
    // require.
    const Assembly assembly = assemble({{"a", cutGenome(dir.file("a"), "a_", 12)},
                                        {"b", cutGenome(dir.file("b"), "b_", 12)}});
    writeFile(dir.file("mix.fna"), assembly.fasta);
    writeFile(dir.file("mix.genes"), assembly.annotation);
    // Each run gets an output folder of its own, so both results can be read side by side
    // afterwards.
    const RunResult single = runOrnifexIn(dir.path, "-q --mode single -f KALIX -o single mix.fna mix.genes");
    ASSERT_EQ(single.status, 0) << single.output;
    const RunResult grouped = runOrnifexIn(dir.path, "--mode auto -f KALIX -o auto mix.fna mix.genes");
    ASSERT_EQ(grouped.status, 0) << grouped.output;
    EXPECT_NE(grouped.output.find("GENOMES OF THE RECORDS (MODE auto): 2, A START MODEL FOR EACH"), std::string::npos)
        << grouped.output;

    // Every contig of a genome names the same model, and the two genomes
    // name two models.
    const std::vector<Feature> features = readGff3(readFile(dir.file("auto/tis_predictions.gff3")));
    std::map<std::string, std::vector<int>> models;
    for (const Feature& feature : features) models[assembly.origin.at(feature.record)].push_back(feature.startModel);
    ASSERT_EQ(models.size(), 2u);
    for (const auto& [genome, given] : models) {
        // front() below needs at least one feature, so an empty list has to end the test here.
        ASSERT_FALSE(given.empty());
        // 0 stands for a feature without a start_model attribute, so this also shows that the
        // attribute was written.
        EXPECT_GT(given.front(), 0) << genome;
        EXPECT_TRUE(std::all_of(given.begin(), given.end(), [&](int m) { return m == given.front(); })) << genome;
    }
    EXPECT_NE(models["a"].front(), models["b"].front());
    const std::string parameters = readFile(dir.file("auto/paramters.txt"));
    // Searching backwards from position 0 can match only at the very start, so this asks for a
    // prefix.
    EXPECT_EQ(parameters.rfind("START MODEL OF GROUP 1: ", 0), 0u);
    EXPECT_NE(parameters.find("\nSTART MODEL OF GROUP 2: "), std::string::npos);

    // One model for both learns neither genome's spacing well; a model for
    // each finds each genome's planted starts as well or better.
    const std::map<std::string, double> one = plantedFound(assembly, readGff3(readFile(dir.file("single/tis_predictions.gff3"))));
    const std::map<std::string, double> each = plantedFound(assembly, features);
    // A model for each does as well as the genome's own contigs alone would.
    for (const char* genome : {"a", "b"}) {
        // Rebuilds the input of one genome from the mixed assembly, so that the run on it sees the
        // same contigs in the same order.
        std::string fasta, genes;
        std::istringstream records(assembly.fasta);
        for (std::string header, bases; std::getline(records, header) && std::getline(records, bases);)
            if (assembly.origin.at(header.substr(1)) == genome) fasta += header + "\n" + bases + "\n";
        std::istringstream blocks(assembly.annotation);
        // Set at each header and kept until the next one, so the gene lines follow the contig they
        // belong to.
        bool mine = false;
        for (std::string line; std::getline(blocks, line);) {
            if (!line.empty() && line[0] == '>') mine = assembly.origin.at(line.substr(1)) == genome;
            if (mine) genes += line + "\n";
        }
        const std::string own = std::string("own_") + genome;
        writeFile(dir.file(own + ".fna"), fasta);
        writeFile(dir.file(own + ".genes"), genes);
        const RunResult alone = runOrnifexIn(dir.path, "-q --mode single -f KALIX -o " + own + " " + own + ".fna " + own + ".genes");
        ASSERT_EQ(alone.status, 0) << alone.output;
        // The other genome's planted genes are still in the assembly and count as not found, but
        // only this genome's share is read.
        const double ownShare = plantedFound(assembly, readGff3(readFile(dir.file(own + "/tis_predictions.gff3")))).at(genome);
        std::cout << genome << ": one model " << one.at(genome) << ", a model each " << each.at(genome)
                  << ", its contigs alone " << ownShare << "\n";
        EXPECT_GE(each.at(genome), one.at(genome)) << genome;
        // The slack of 0.01 is about 4 of 400 genes: the shared run may differ slightly from a run
        // on the genome's contigs alone.
        EXPECT_GE(each.at(genome), ownShare - 0.01) << genome;
    }
}

// A genome whose genes mostly end in no stop codon (an annotation of
// another assembly) would train a model of junk. The option form keeps
// those genes as annotated and trains on the others; a run that re-predicts
// them all the same (the settings-file form) says so and serves all records
// with one model, as single mode does.
TEST(Mixture, AGroupOfGenesWithoutStopsFallsBackToOneModel) {
    TempDir dir;
    synthesise(dir.path, "--seed 11 --genes 400 --gc 35 --out a");
    synthesise(dir.path, "--seed 12 --genes 400 --gc 65 --spacers 1-3 --out b");
    // Cut before the genes are shifted. The cuts follow the truth, which stays as it was, so only
    // the annotation given to the program is wrong.
    Source b = cutGenome(dir.file("b"), "b_", 12);
    for (Line& line : b.annotation) {
        // One codon past the stop: the same frame, a codon that is no stop.
        if (line.strand == '+')
            line.left += 3, line.right += 3;
        else
            line.left -= 3, line.right -= 3;
    }
    const Assembly assembly = assemble({{"a", cutGenome(dir.file("a"), "a_", 12)}, {"b", b}});
    writeFile(dir.file("mix.fna"), assembly.fasta);
    writeFile(dir.file("mix.genes"), assembly.annotation);
    const RunResult options = runOrnifexIn(dir.path, "--mode auto -f KALIX -o options mix.fna mix.genes");
    ASSERT_EQ(options.status, 0) << options.output;
    EXPECT_NE(options.output.find("    GENES NOT ENDING IN A STOP CODON, KEPT AS ANNOTATED: "), std::string::npos)
        << options.output;
    // Only the genome with the shifted genes is checked. Its genes are kept as annotated, so no
    // start may be reported as moved.
    for (const std::string& line : splitLines(readFile(dir.file("options/tis_predictions.gff3")))) {
        if (line.rfind("b_", 0) == 0) {
            EXPECT_NE(line.find("start_moved=false"), std::string::npos) << line;
        }
    }

    // Without options the program reads this settings file and writes its results into the working
    // directory.
    writeFile(dir.file("settings"), "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
                                    "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=KALIX\nMODE=auto\n");
    const RunResult grouped = runIn(dir.path, shellQuote(ORNIFEX_PATH) + " mix.fna mix.genes");
    ASSERT_EQ(grouped.status, 0) << grouped.output;
    EXPECT_NE(grouped.output.find("ONE START MODEL FOR ALL RECORDS (group "), std::string::npos) << grouped.output;
    EXPECT_NE(grouped.output.find("has mostly genes without a stop codon)"), std::string::npos) << grouped.output;
    // Read now, because the next run writes the same file name in the same directory.
    const std::string auto_ = readFile(dir.file("tis_predictions.gff3"));
    // Differs from the settings above in MODE alone, so a difference between the results could
    // only come from the mode.
    writeFile(dir.file("settings"), "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
                                    "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=KALIX\nMODE=single\n");
    const RunResult single = runIn(dir.path, shellQuote(ORNIFEX_PATH) + " mix.fna mix.genes");
    ASSERT_EQ(single.status, 0) << single.output;
    // Compared as a plain truth value, so a mismatch does not print two whole files.
    EXPECT_TRUE(readFile(dir.file("tis_predictions.gff3")) == auto_);
}

TEST(Mixture, ADraftOfOneGenomeIsOneGroupAndGivesTheFilesOfSingleMode) {
    TempDir dir;
    synthesise(dir.path, "--seed 11 --genes 400 --gc 35 --out a");
    const Assembly assembly = assemble({{"a", cutGenome(dir.file("a"), "a_", 10)}});
    writeFile(dir.file("draft.fna"), assembly.fasta);
    writeFile(dir.file("draft.genes"), assembly.annotation);
    const RunResult single = runOrnifexIn(dir.path, "-q --mode single -o single draft.fna draft.genes");
    ASSERT_EQ(single.status, 0) << single.output;
    // Names no mode, so this run also shows that auto is what applies when none is given.
    const RunResult grouped = runOrnifexIn(dir.path, "-o auto draft.fna draft.genes");
    ASSERT_EQ(grouped.status, 0) << grouped.output;
    EXPECT_NE(grouped.output.find("GENOMES OF THE RECORDS (MODE auto): 1, ONE START MODEL FOR ALL RECORDS (the "
                                  "records are one genome)"),
              std::string::npos)
        << grouped.output;
    // Every result file has to match byte for byte: a draft recognised as one genome may leave no
    // trace of the grouping.
    for (const char* name : {"tis_predictions.txt", "all_candidates.txt", "paramters.txt", "tis_predictions.gff3",
                             "tis_model.svg", "proteins.faa", "genes.ffn"})
        EXPECT_TRUE(readFile(dir.file("single/") + name) == readFile(dir.file("auto/") + name)) << name;
}

TEST(Mixture, BadModeIsRefusedInBothForms) {
    TempDir dir;
    // The gene at 1 to 9 is ATGAAATAA, a whole gene with start and stop, so the refusal has to
    // come from the mode and not from the input.
    writeFile(dir.file("genome.fna"), ">g\nATGAAATAACCCATGCCCTAA\n");
    writeFile(dir.file("genes.txt"), "1 9 +\n");
    const RunResult option = runOrnifexIn(dir.path, "--mode meta genome.fna genes.txt");
    EXPECT_EQ(option.status, 2) << option.output;
    EXPECT_NE(option.output.find("give auto or single"), std::string::npos) << option.output;
    // The same bad value by the other route: with no options on the command line, the mode is
    // taken from the settings file.
    writeFile(dir.file("settings"), usualSettingsFile("KALIX") + "MODE=meta\n");
    const RunResult file = runOrnifexIn(dir.path, "genome.fna genes.txt");
    EXPECT_NE(file.status, 0) << file.output;
    EXPECT_NE(file.output.find("MODE=meta names no mode"), std::string::npos) << file.output;
}

}  // namespace
