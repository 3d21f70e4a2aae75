// quillet-synth: writes a synthetic genome whose true gene starts are known,
// with a deliberately wrong initial annotation, for the end-to-end test and
// the shipped example.
//
//   quillet-synth --seed N --genes G --out DIR [--spacers MIN-MAX] [--no-motif PERCENT] [--gc PERCENT]
//
// DIR receives genome.fna, genes.txt (the wrong annotation), truth.txt (the
// planted starts) and settings. The same seed gives the same bytes on every
// platform: the random numbers come from our own generator and our own
// mapping to ranges, never from the library's distributions, whose output
// differs between library versions.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- randomness

// splitmix64 (Steele, Lea, Flood 2014): tiny, full period, well mixed, and
// fully defined by its integer arithmetic.
struct Random {
    std::uint64_t state = 0;
};

std::uint64_t nextWord(Random& random) {
    std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A uniform integer in [0, n): words below 2^64 mod n are redrawn, so that
// every value is equally likely (n > 0).
std::uint64_t below(Random& random, std::uint64_t n) {
    const std::uint64_t reject = (0 - n) % n;
    std::uint64_t word = nextWord(random);
    while (word < reject) word = nextWord(random);
    return word % n;
}

// A uniform integer in [low, high].
int between(Random& random, int low, int high) {
    return low + static_cast<int>(below(random, static_cast<std::uint64_t>(high - low + 1)));
}

// True with probability percent / 100.
bool chance(Random& random, int percent) { return below(random, 100) < static_cast<std::uint64_t>(percent); }

// ---------------------------------------------------------------- design

// Window of the settings we write: the motif must sit inside the UPSTREAM
// bases a candidate's window sees.
constexpr int upstreamWindow = 20;
constexpr int downstreamWindow = 20;
constexpr int maxOrder = 2;

// Gene lengths in codons, start and stop included: 600 to 1500 bases, well
// above the 300 bases a gene needs to give training windows.
constexpr int shortestGeneCodons = 200;
constexpr int longestGeneCodons = 500;

// Intergenic gaps: always longer than both windows plus the highest order,
// so no window reaches into the neighbouring gene's codons; long enough on
// average that the 200-base upstream scan mostly sees non-coding sequence.
constexpr int shortestGap = 60;
constexpr int longestGap = 300;

// Share of genes with a decoy start upstream of the true one (the longest
// reading frame then begins at the decoy, not at the truth).
constexpr int decoyPercent = 88;
// Decoy distance upstream of the true start, in codons: far enough that the
// decoy codon ends before the motif can begin (nearestLeaderCodons).
constexpr int farthestDecoyCodons = 30;
// The stop codon closing the reading frame, in codons upstream of the decoy
// (or of the true start when there is no decoy: at 7 codons or more it lies
// upstream of the motif, which ends at most 16 bases before the start).
constexpr int nearestClosingStopAfterDecoy = 1;
constexpr int farthestClosingStopAfterDecoy = 12;
constexpr int farthestClosingStopNoDecoy = 15;

// Ribosome-binding motif: the Shine-Dalgarno core, 5 to 10 bases between its
// last base and the start codon, as in E. coli; one gene in four carries a
// one-base variant. Variants swap a purine for the other purine, so the motif
// never holds a T and no codon lying wholly inside it is a start or a stop.
const std::string motif = "AGGAGG";
constexpr int motifVariantPercent = 25;

// What the command line may change about the leaders: the spacer range
// (5 to 10 by default) and a share of genes without any motif.
struct LeaderDesign {
    int shortestSpacer = 5;
    int longestSpacer = 10;
    int noMotifPercent = 0;
};

// The fewest codons between a planted codon upstream (decoy or closing
// stop) and the true start that keep the codon clear of the farthest motif:
// 7 for spacers up to 10, which end the motif at most 16 bases upstream.
int nearestLeaderCodons(const LeaderDesign& design) {
    return (design.longestSpacer + static_cast<int>(motif.size()) + 2) / 3 + 1;
}

// A downstream annotated start lies at least this many codons before the
// stop, so that it stays a candidate (candidates end 11 codons before it).
constexpr int downstreamStartMarginCodons = 41;
// ... and at least this many codons after the true start.
constexpr int downstreamStartOffsetCodons = 5;

// Left and right margins of the genome, larger than both windows.
constexpr int genomeMargin = 100;

constexpr int fastaColumns = 70;

// ---------------------------------------------------------------- sequences

const char bases[] = {'A', 'C', 'G', 'T'};

// The share of G and C of every base drawn. The tool makes one genome a
// run, so the composition is set once from its command line; 50 draws each
// base from one number, as the shipped example was made.
int gcPercent = 50;

char randomBase(Random& random) {
    if (gcPercent == 50) return bases[below(random, 4)];
    const std::uint64_t roll = below(random, 200);
    if (roll < static_cast<std::uint64_t>(2 * gcPercent)) return roll % 2 == 0 ? 'C' : 'G';
    return roll % 2 == 0 ? 'A' : 'T';
}

bool isStop(const std::string& codon) { return codon == "TAA" || codon == "TAG" || codon == "TGA"; }
bool isStart(const std::string& codon) { return codon == "ATG" || codon == "GTG" || codon == "TTG"; }

// Sense codons are drawn uniformly from the 61 codons that are not stops.
std::string senseCodon(Random& random) {
    std::string codon(3, 'A');
    do {
        for (char& base : codon) base = randomBase(random);
    } while (isStop(codon));
    return codon;
}

// Starts as bacteria use them: mostly ATG, then GTG, then TTG.
std::string startCodon(Random& random) {
    const int roll = between(random, 0, 99);
    return roll < 80 ? "ATG" : roll < 92 ? "GTG" : "TTG";
}

std::string stopCodon(Random& random) {
    static const char* const stops[] = {"TAA", "TAG", "TGA"};
    return stops[below(random, 3)];
}

std::string ribosomeBindingSite(Random& random) {
    std::string site = motif;
    if (chance(random, motifVariantPercent)) {
        char& base = site[below(random, site.size())];
        base = base == 'A' ? 'G' : 'A';
    }
    return site;
}

char complement(char base) {
    switch (base) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        default: return 'A';
    }
}

std::string reverseComplement(const std::string& sequence) {
    std::string result(sequence.rbegin(), sequence.rend());
    for (char& base : result) base = complement(base);
    return result;
}

// ---------------------------------------------------------------- one gene

// One gene as read in its direction of transcription, from the stop codon
// that closes its reading frame upstream to its own stop codon. Offsets are
// 0-based into `sequence`.
struct GeneUnit {
    std::string sequence;
    int trueStart = 0;       // first base of the planted start codon
    int annotatedStart = 0;  // first base of the start the annotation gives
    int stop = 0;            // first base of the stop codon
};

// Leader rule: between the closing stop and the true start no in-frame codon
// may be a stop (it would cut the frame) or a start other than the decoy
// (it would move the longest-frame start). Free bases of an offending codon
// are redrawn; a codon that keeps failing gets a C, which no start or stop
// codon holds. Fixed bases (motif, decoy, closing stop) are never touched.
void clearLeaderFrame(Random& random, std::string& sequence, const std::vector<bool>& fixed, int from, int to,
                      int decoy) {
    for (int codon = from; codon < to; codon += 3) {
        if (codon == decoy) continue;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string current = sequence.substr(codon, 3);
            if (!isStop(current) && !isStart(current)) break;
            for (int i = codon; i < codon + 3; ++i)
                if (!fixed[i]) sequence[i] = attempt < 15 ? randomBase(random) : 'C';
        }
    }
}

// The coding part: start codon, sense codons, stop codon.
std::string codingRegion(Random& random, const std::string& start, int codons) {
    std::string region = start;
    for (int i = 1; i < codons - 1; ++i) region += senseCodon(random);
    return region + stopCodon(random);
}

// A start codon in frame downstream of the true start, far enough from the
// stop to stay a candidate; an existing one is preferred, else one is planted.
int downstreamStart(Random& random, std::string& sequence, int trueStart, int stop) {
    const int first = trueStart + 3 * downstreamStartOffsetCodons;
    const int last = stop - 3 * downstreamStartMarginCodons;
    std::vector<int> existing;
    for (int p = first; p <= last; p += 3)
        if (isStart(sequence.substr(p, 3))) existing.push_back(p);
    if (!existing.empty()) return existing[below(random, existing.size())];
    const int planted = first + 3 * between(random, 0, (last - first) / 3);
    sequence.replace(planted, 3, "ATG");
    return planted;
}

// The leader: from the closing stop codon up to the base before the true
// start, with the decoy (if any) and the motif planted in random sequence.
struct Leader {
    std::string sequence;
    std::vector<bool> fixed;  // planted bases, kept when the frame is cleared
    int decoy = -1;           // first base of the decoy start codon, or -1
};

void plant(Leader& leader, int at, const std::string& text) {
    leader.sequence.replace(at, text.size(), text);
    for (int i = at; i < at + static_cast<int>(text.size()); ++i) leader.fixed[i] = true;
}

// Decoy genes: closing stop, a few codons, the decoy start, 7 to 30 codons,
// motif, spacer. Other genes: closing stop 7 to 15 codons before the start.
Leader makeLeader(Random& random, const LeaderDesign& design) {
    const int nearest = nearestLeaderCodons(design);
    const bool hasDecoy = chance(random, decoyPercent);
    const int decoyCodons = hasDecoy ? between(random, nearest, farthestDecoyCodons) : 0;
    const int closingCodons =
        hasDecoy ? decoyCodons + between(random, nearestClosingStopAfterDecoy, farthestClosingStopAfterDecoy)
                 : between(random, nearest, std::max(nearest, farthestClosingStopNoDecoy));
    const int length = 3 * closingCodons;

    Leader leader;
    for (int i = 0; i < length; ++i) leader.sequence += randomBase(random);
    leader.fixed.assign(length, false);
    plant(leader, 0, stopCodon(random));
    if (hasDecoy) {
        leader.decoy = length - 3 * decoyCodons;
        plant(leader, leader.decoy, startCodon(random));
    }
    // No draw is made for the share when there is none, so the default
    // genomes stay what they always were.
    const bool hasMotif = design.noMotifPercent == 0 || !chance(random, design.noMotifPercent);
    if (hasMotif) {
        const int spacer = between(random, design.shortestSpacer, design.longestSpacer);
        plant(leader, length - spacer - static_cast<int>(motif.size()), ribosomeBindingSite(random));
    }
    clearLeaderFrame(random, leader.sequence, leader.fixed, 3, length, leader.decoy);
    return leader;
}

// A whole gene; the annotation gives the decoy where there is one (it is the
// longest-frame start), else a start downstream of the truth, so it is wrong
// for every gene.
GeneUnit makeGene(Random& random, const LeaderDesign& design) {
    const Leader leader = makeLeader(random, design);
    GeneUnit gene;
    gene.sequence = leader.sequence;
    gene.trueStart = static_cast<int>(leader.sequence.size());
    const int codons = between(random, shortestGeneCodons, longestGeneCodons);
    gene.sequence += codingRegion(random, startCodon(random), codons);
    gene.stop = static_cast<int>(gene.sequence.size()) - 3;
    gene.annotatedStart =
        leader.decoy >= 0 ? leader.decoy : downstreamStart(random, gene.sequence, gene.trueStart, gene.stop);
    return gene;
}

// ---------------------------------------------------------------- genome

// One gene in file coordinates: 1-based, left <= right, on the forward strand.
struct GeneLine {
    int left = 0;
    int right = 0;
    bool forward = true;
};

struct SyntheticGenome {
    std::string sequence;
    std::vector<GeneLine> annotation;
    std::vector<GeneLine> truth;
};

// Placement rule: a forward unit starting at forward position a puts its
// start codon at a + start and its stop's last base at a + stop + 2; a
// reverse unit is written reverse complemented ending at b, so unit offset u
// lands on b - u.
GeneLine placeGene(const GeneUnit& gene, int unitBegin, bool forward, int start) {
    const int unitEnd = unitBegin + static_cast<int>(gene.sequence.size()) - 1;
    if (forward) return {unitBegin + start + 1, unitBegin + gene.stop + 3, true};
    return {unitEnd - gene.stop - 2 + 1, unitEnd - start + 1, false};
}

void appendRandom(Random& random, std::string& sequence, int count) {
    for (int i = 0; i < count; ++i) sequence += randomBase(random);
}

SyntheticGenome makeGenome(std::uint64_t seed, int geneCount, const LeaderDesign& design) {
    Random random{seed};
    SyntheticGenome genome;
    appendRandom(random, genome.sequence, genomeMargin);
    for (int g = 0; g < geneCount; ++g) {
        if (g > 0) appendRandom(random, genome.sequence, between(random, shortestGap, longestGap));
        const bool forward = chance(random, 50);
        const GeneUnit gene = makeGene(random, design);
        const int begin = static_cast<int>(genome.sequence.size());
        genome.sequence += forward ? gene.sequence : reverseComplement(gene.sequence);
        genome.annotation.push_back(placeGene(gene, begin, forward, gene.annotatedStart));
        genome.truth.push_back(placeGene(gene, begin, forward, gene.trueStart));
    }
    appendRandom(random, genome.sequence, genomeMargin);
    return genome;
}

// ---------------------------------------------------------------- files

std::string fastaText(const std::string& sequence, std::uint64_t seed) {
    std::string text = ">synthetic seed=" + std::to_string(seed) + "\n";
    for (std::size_t i = 0; i < sequence.size(); i += fastaColumns) text += sequence.substr(i, fastaColumns) + "\n";
    return text;
}

std::string geneListText(const std::vector<GeneLine>& genes) {
    std::string text;
    for (const GeneLine& gene : genes)
        text += std::to_string(gene.left) + " " + std::to_string(gene.right) + " " + (gene.forward ? "+" : "-") + "\n";
    return text;
}

std::string settingsText() {
    return "MAXORDER=" + std::to_string(maxOrder) + "\nUPSTREAM=" + std::to_string(upstreamWindow) +
           "\nDOWNSTREAM=" + std::to_string(downstreamWindow) +
           "\nSTART=ATG\nSTART=GTG\nSTART=TTG\nSTOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=KALIX\n";
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------- command line

struct Options {
    std::uint64_t seed = 1;
    // The shipped example's size: with fewer than about 300 genes the 64-row
    // tables of order 2 get too few windows per entry, and the recovery of
    // the planted starts turns on the seed.
    int genes = 500;
    std::string out = ".";
    LeaderDesign design;
    int gc = 50;
};

const char* const usage =
    "usage: quillet-synth [--seed N] [--genes G] [--out DIR] [--spacers MIN-MAX] [--no-motif PERCENT] "
    "[--gc PERCENT]";
// Spacers the leader layout has room for: the motif must end before the
// start codon and begin after the farthest closing stop allows.
constexpr int shortestPossibleSpacer = 1;
constexpr int longestPossibleSpacer = 30;
constexpr int mostGenes = 100000;  // keeps the genome far below the 32-bit coordinates

// Reads a whole argument as a decimal number no greater than `limit`; false
// when it holds anything else.
bool parseNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Returns an error line, or "" when the arguments were understood.
std::string parseOptions(const std::vector<std::string>& arguments, Options& options) {
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (name != "--seed" && name != "--genes" && name != "--out" && name != "--spacers" && name != "--no-motif" &&
            name != "--gc")
            return "quillet-synth: unknown argument '" + name + "'; " + usage;
        if (i + 1 == arguments.size()) return "quillet-synth: " + name + " needs a value; " + usage;
        const std::string& value = arguments[i + 1];
        std::uint64_t number = 0;
        if (name == "--seed" && !parseNumber(value, UINT64_MAX, number))
            return "quillet-synth: --seed '" + value + "' is not a whole number from 0 to 18446744073709551615";
        if (name == "--seed") options.seed = number;
        if (name == "--genes" && (!parseNumber(value, mostGenes, number) || number == 0))
            return "quillet-synth: --genes '" + value + "' is not a whole number from 1 to " +
                   std::to_string(mostGenes);
        if (name == "--genes") options.genes = static_cast<int>(number);
        if (name == "--out" && value.empty()) return "quillet-synth: --out needs a directory name";
        if (name == "--out") options.out = value;
        if (name == "--spacers") {
            const std::size_t dash = value.find('-');
            std::uint64_t low = 0, high = 0;
            if (dash == std::string::npos || !parseNumber(value.substr(0, dash), longestPossibleSpacer, low) ||
                !parseNumber(value.substr(dash + 1), longestPossibleSpacer, high) || low < shortestPossibleSpacer ||
                low > high)
                return "quillet-synth: --spacers '" + value + "' is not MIN-MAX with 1 <= MIN <= MAX <= " +
                       std::to_string(longestPossibleSpacer);
            options.design.shortestSpacer = static_cast<int>(low);
            options.design.longestSpacer = static_cast<int>(high);
        }
        if (name == "--gc") {
            if (!parseNumber(value, 90, number) || number < 10)
                return "quillet-synth: --gc '" + value + "' is not a whole number from 10 to 90";
            options.gc = static_cast<int>(number);
        }
        if (name == "--no-motif") {
            if (!parseNumber(value, 100, number))
                return "quillet-synth: --no-motif '" + value + "' is not a whole number from 0 to 100";
            options.design.noMotifPercent = static_cast<int>(number);
        }
    }
    return "";
}

std::string writeAll(const Options& options, const SyntheticGenome& genome) {
    const std::filesystem::path dir(options.out);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!std::filesystem::is_directory(dir))
        return "quillet-synth: cannot create the directory '" + options.out + "'; check the path and permissions";
    const std::pair<const char*, std::string> files[] = {
        {"genome.fna", fastaText(genome.sequence, options.seed)},
        {"genes.txt", geneListText(genome.annotation)},
        {"truth.txt", geneListText(genome.truth)},
        {"settings", settingsText()},
    };
    for (const auto& [name, text] : files)
        if (!writeText(dir / name, text))
            return "quillet-synth: cannot write '" + (dir / name).string() + "'; check that the directory is writable";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const std::string problem = parseOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!problem.empty()) {
        std::cerr << problem << '\n';
        return 1;
    }
    gcPercent = options.gc;
    const SyntheticGenome genome = makeGenome(options.seed, options.genes, options.design);
    if (const std::string failure = writeAll(options, genome); !failure.empty()) {
        std::cerr << failure << '\n';
        return 1;
    }
    return 0;
}
