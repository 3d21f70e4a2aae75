/*
 * Turns a combined start model into two things to look at: a plain text listing of its parameters
 * and a list of motif logos. The listing is built by appending to one string, each heading
 * followed by its numbers, so the words of a heading and the order of the values below it must
 * change together. The logos come from the same three motifs, but are drawn only for those that
 * pass the checks on seed and use. Both functions only read the model, and neither depends on the
 * other having run.
 */
#include "report/combined_report.h"

#include <algorithm>
#include <cmath>

#include "common/number_format.h"

namespace quillet {

namespace {

// Each value is followed by a blank, the last one too, so a line ends in a blank before its line
// feed; no values give an empty line.
void appendReals(std::string& text, const std::vector<double>& values) {
    for (double v : values) {
        appendReal(text, v);
        text += ' ';
    }
    text += '\n';
}

void appendMotif(std::string& text, const char* name, const MotifModel& motif) {
    text += std::string(name) + ": WIDTH, SPACERS FROM, TO, SHARE OF STARTS WITH IT, SEED:\n";
    text += std::to_string(motif.width) + ' ' + std::to_string(motif.minSpacer) + ' ' +
            std::to_string(motif.maxSpacer) + ' ';
    appendReal(text, motif.share);
    // The dash keeps the fifth field filled when there is no seed, so the line has as many fields
    // as its heading names.
    text += ' ' + (motif.seeded ? motif.seed : std::string("-")) + '\n';
    text += std::string(name) + " PROBABILITIES OF A, C, G, T AT EACH POSITION:\n";
    for (const auto& column : motif.profile) appendReals(text, {column.begin(), column.end()});
    text += std::string(name) + " SPACER PROBABILITIES FROM " + std::to_string(motif.minSpacer) + ":\n";
    appendReals(text, motif.spacer);
    text += std::string(name) + " BACKGROUND OF A, C, G, T:\n";
    appendReals(text, {motif.background.begin(), motif.background.end()});
}

// A term's bin floors as the headings give them, each after a blank.
template <std::size_t bins>
std::string floorList(const std::array<long long, bins>& floors) {
    std::string text;
    for (long long floor : floors) text += ' ' + std::to_string(floor);
    return text;
}

// The spacer a motif is found at most often.
int likeliestSpacer(const MotifModel& motif) {
    // On a tie the first maximum wins, so the shorter spacer is taken. Index 0 stands for
    // minSpacer: with minSpacer 5 and probabilities 0.2, 0.5, 0.3 the result is 6.
    const auto best = std::max_element(motif.spacer.begin(), motif.spacer.end());
    return motif.minSpacer + static_cast<int>(best - motif.spacer.begin());
}

}  // namespace

std::string combinedParameterText(const CombinedModel& combined) {
    const CombinedWeights& w = combined.weights;
    std::string text = "COMBINED START MODEL\n";
    text += "WEIGHTS OF WINDOW, CODING, MOTIF, FAR MOTIF, START CODON, NEIGHBOUR, ORF DISTANCE, GENE LENGTH:\n";
    // The order must match the heading above. The box motif's weight is not among these; it
    // follows in its own section.
    appendReals(text, {w.window, w.coding, w.motif, w.farMotif, w.codon, w.neighbour, w.orfDistance, w.length});
    appendMotif(text, "MOTIF", combined.motif);
    appendMotif(text, "FAR MOTIF", combined.farMotif);
    appendMotif(text, "BOX MOTIF", combined.boxMotif);
    text += "BOX MOTIF: WEIGHT, RELATIVE ENTROPY TO ITS BACKGROUND IN NATS, WHETHER IT COUNTS:\n";
    appendReal(text, w.boxMotif);
    text += ' ';
    appendReal(text, motifRelativeEntropy(combined.boxMotif));
    text += combined.boxCounts ? " 1\n" : " 0\n";
    text += "START CODON LOG-RATIOS OF ATG, GTG, TTG, OTHER WITHOUT A MOTIF, THEN WITH ONE, THEN, WHERE THE BOX "
            "COUNTS, WITH THE BOX AND NO MOTIF:\n";
    appendReals(text, combined.codon.logRatio);
    text += "NEIGHBOUR LOG-RATIOS, SAME STRAND THEN OTHER STRAND, DISTANCE BINS FROM";
    // Starts at bin 1, so the first floor printed is that of the second bin and bin 0 goes
    // unnamed.
    for (std::size_t bin = 1; bin < distanceBins; ++bin) text += ' ' + std::to_string(distanceBinFloor(bin));
    text += ", THEN NO NEIGHBOUR:\n";
    appendReals(text, combined.neighbour.logRatio);
    text += "ORF DISTANCE LOG-RATIOS, BINS FROM" + floorList(orfDistanceFloors) + " CODONS:\n";
    appendReals(text, combined.orfDistance.logRatio);
    text += "GENE LENGTH LOG-RATIOS, BINS FROM" + floorList(geneLengthFloors) + " CODONS:\n";
    appendReals(text, combined.length.logRatio);
    text += "CODING MODEL OF ORDER " + std::to_string(CodingModel::order) +
            ": LOG-RATIOS AGAINST THE GENOME, ONE LINE PER CODON POSITION, " + std::to_string(CodingModel::kmers) +
            " K-MERS IN BASE-4 ORDER:\n";
    const std::size_t kmers = static_cast<std::size_t>(CodingModel::kmers);
    for (std::size_t frame = 0; frame < 3; ++frame) {
        for (std::size_t k = 0; k < kmers; ++k) {
            // The table is flat, one run of k-mers per codon position: with 64 k-mers, position 2
            // and k-mer 5 would be entry 2 * 64 + 5 = 133.
            appendReal(text, combined.coding.logRatio[frame * kmers + k]);
            text += ' ';
        }
        text += '\n';
    }
    return text;
}

std::vector<ClassLogo> combinedMotifLogos(const CombinedModel& combined) {
    std::vector<ClassLogo> logos;
    const std::pair<const char*, const MotifModel*> motifs[] = {
        {"MOTIF", &combined.motif}, {"FAR MOTIF", &combined.farMotif}, {"BOX MOTIF", &combined.boxMotif}};
    for (const auto& [name, motif] : motifs) {
        // The pointers lead into the model itself, so comparing addresses is enough to tell the
        // box motif from the others.
        if (motif == &combined.boxMotif && !combined.boxCounts) continue;
        // A motif that never found an over-represented k-mer is no motif.
        if (!motif->seeded || motif->seed.find('N') != std::string::npos) continue;
        const int spacer = likeliestSpacer(*motif);
        // Rounded, since a bare cast would cut 34.7 percent down to 34 instead of giving 35.
        const int share = static_cast<int>(std::lround(100.0 * motif->share));
        // The last argument places the motif's first base relative to the start codon: a spacer of
        // 7 and a width of 6 give -13.
        logos.push_back(motifLogo(std::string(name) + " (seed " + motif->seed + ", in " + std::to_string(share) +
                                      "% of starts, most often " + std::to_string(spacer) +
                                      " bases before the start codon)",
                                  motif->profile, -(spacer + motif->width)));
    }
    return logos;
}

}  // namespace quillet
