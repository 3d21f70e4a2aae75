// The combined start model: the three-class window model over a wider
// window, plus coding evidence, a ribosome-binding motif with a spacer, a
// promoter box before leaderless genes where the genome has one, the
// start codon and the distance to the upstream neighbour, each a log-ratio
// learned from the current starts, added with fixed weights.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "input/gene_record.h"
#include "input/genome.h"
#include "model/candidates.h"
#include "model/start_features.h"
#include "model/tis_model.h"
#include "model/training.h"

namespace quillet {

// How much each part counts in a candidate's score. One set serves every
// genome: they were chosen by the start agreement with the verified starts of
// E. coli, H. salinarum, N. pharaonis and D. deserti and the reference of
// B. subtilis, all measured together (bench/accuracy.sh). Lower window
// weights (0.4 to 0.7) were measured too and lost on the verified genomes.
struct CombinedWeights {
    double window = 1.0;
    double coding = 0.5;
    double motif = 0.5;
    double farMotif = 0.25;
    double boxMotif = 0.5;
    double codon = 0.5;
    double neighbour = 0.5;
    double orfDistance = 0.25;
    // A start that would leave a gene of a few dozen codons is rare among
    // the current starts and common among the candidates near the stop:
    // without this term a gene whose start the other terms are unsure of
    // could end as a 20-codon stub (H. salinarum's OE1924F from Glimmer3's
    // genes, 306 codons short). Any weight from 0.25 to 1 gives the same
    // agreement with the verified starts, but for one E. coli gene.
    double length = 0.5;
};

// The box motif counts when its profile holds at least this much over its
// background (motifRelativeEntropy): half a nat a base over its six. Learned
// before the starts of the genomes of the accuracy benchmark, the -10 box of
// D. deserti's leaderless genes (TAnnnT, 6 to 7 bases before the codon)
// stands at 4.7 nats, while in B. subtilis, E. coli and the two haloarchaea,
// which show no such box there, EM settles on poly-A, poly-T or GC repeats
// of 1.1 to 1.9. (C. diphtheriae, not among them, shows the same TAnnnT box
// at 3.2 to 3.4.)
constexpr double boxLeastEntropy = 3.0;

// Where the box counts, a candidate has it before it, for the start codon
// term, when it is at least this many times as likely present as absent.
// The box's share is learned from the starts without the first motif, where
// one is common (two in three in D. deserti); at any other candidate an even
// chance of a box is mostly a chance TAnnnT. On D. deserti odds of 1 to 3
// gain one or two verified starts from either input, 4 and more mostly
// none; at even odds its agreement with the NCBI starts falls a little
// from Glimmer3's genes, at 2 to 3 it rises from both.
constexpr double boxPresentOdds = 3.0;

// The window the combined model's tables span: wider upstream than the
// usual setting, where the motif and promoter-like signals lie.
constexpr int combinedUpstream = 40;
constexpr int combinedDownstream = 20;

// The window settings of the combined model for the run's settings: at
// least its own window, wider when the settings ask for more.
SearchSettings combinedSearchSettings(const SearchSettings& settings);

struct CombinedModel {
    CombinedWeights weights;
    CodingModel coding;
    // The ribosome-binding motif: seven bases ending 4 to 12 before the
    // codon. Six bases ending 3 to 15 before it, with a looser reach for
    // chance matches far from the codon, lost one or two of D. deserti's
    // verified starts at MAXORDER 2 and one to three at 3 to 5, and gained
    // none on the other verified genomes; widths 6 and 8 lose on D. deserti
    // too, and so do spacers from 5, or from 3 to 13.
    MotifModel motif = emptyMotif(7, 4, 12);
    // A second, wider and farther motif, learned from the starts that lack
    // the first: promoter-like signals of leaderless genes.
    MotifModel farMotif = emptyMotif(8, 15, 35);
    // A third, six bases ending 3 to 15 before the codon, learned from the
    // same starts as the far one: the -10 box of a promoter whose transcript
    // begins at the start codon. It counts only where it stands out
    // (boxCounts): in most genomes EM finds no such box and fits whatever the
    // upstream bases hold. In the near motif's shape it loses two of
    // D. deserti's verified starts from Prodigal's genes.
    MotifModel boxMotif = emptyMotif(6, 3, 15);
    bool boxCounts = false;
    CategoryTerm codon = emptyCategoryTerm(codonCategories);
    CategoryTerm neighbour = emptyCategoryTerm(neighbourCategories);
    CategoryTerm orfDistance = emptyCategoryTerm(orfDistanceCategories);
    CategoryTerm length = emptyCategoryTerm(geneLengthCategories);
};

// What the choices of starts keep of the windows they scored, so that a
// later choice can pass over a candidate whose odds cannot have risen enough
// since: per candidate its true-class score less each false class's, rounded
// up, and the number of the model it was scored under (0: none yet); per
// model, from 1, how far no window's differences can have risen since the
// first model that compares with it.
struct WindowMemory {
    std::vector<float> lessUpstream, lessDownstream;
    std::vector<std::uint32_t> model;
    std::vector<std::array<double, 2>> rise;
    std::uint32_t firstComparable = 1;
    OddsTerms last;  // the newest model's
};

// What a combined run keeps between passes: the candidates and the evidence
// of every candidate that a gene can choose (its usable ones, most upstream
// first), gene after gene from `firstCandidate[g]`.
struct CombinedState {
    CandidateCache cache;               // the candidates found with combinedSearchSettings, no rows
    std::vector<std::size_t> firstCandidate;  // one per gene, and the end
    std::vector<double> coding;         // coding score from the candidate to the gene's last one
    std::vector<double> motif;          // near motif score
    // The far and box motifs' scores, weighted and summed: both are learned
    // at once, once a pass, and one array costs no more memory than the far
    // motif's alone did. The box adds 0 while it does not count.
    std::vector<double> promoter;
    // Whether the box counts as present before the candidate (boxPresentOdds);
    // none has it while the box does not count. Bytes, not bits: threads
    // write the flags of neighbouring candidates side by side.
    std::vector<std::uint8_t> boxBefore;
    std::vector<double> learned;        // start codon, neighbour, ORF distance and gene length terms, weighted
    // The near motif's k-mers of every candidate (its spacers' worth each),
    // read once; a candidate whose bases are not all there has none.
    std::vector<std::uint16_t> motifKmers;
    std::vector<std::uint8_t> motifReadable;
    // What a candidate's categories read that no learning changes: its
    // start codon's category without an upstream signal, and its ORF
    // distance and gene length bins.
    std::vector<std::uint8_t> codonKind, orfDistanceBin, lengthBin;
    // The window counts of the passes, kept from one pass to the next at the
    // highest order of the cascade (a lower order reads them summed), so that
    // a pass recounts only the genes whose start moved. A gene whose stop
    // lies so near its record's end that a window fits a lower order but not
    // the highest is counted by each pass at its own order (nearEnd 1).
    PassCounts keptCounts;
    std::vector<std::uint8_t> nearEnd;
    WindowMemory windows;
};

// Everything the combined model needs before the first pass: the genes'
// candidates and the coding model, learned from the genes as given.
CombinedState prepareCombined(CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                              const SearchSettings& windowSettings);

// The state of a model learned on other genes (or another genome) for
// `genes`: their candidates scored under it, nothing learned.
CombinedState bindCombined(const CombinedModel& combined, const Genome& genome, const std::vector<GeneRecord>& genes,
                           const SearchSettings& windowSettings);

// Every gene's start under the model as it stands (bound by bindCombined),
// chosen again until the starts settle as the neighbours' starts move.
PassProgress predictCombined(const CombinedModel& combined, const TisModel& window, const Genome& genome,
                             std::vector<GeneRecord>& genes, CombinedState& state,
                             const SearchSettings& windowSettings);

// A pass at window.order, shaped as the window method's: at most 20
// iterations of estimation and re-prediction, each recorded in the progress.
PassProgress trainCombinedPass(CombinedModel& combined, TisModel& window, const Genome& genome,
                               std::vector<GeneRecord>& genes, CombinedState& state,
                               const SearchSettings& windowSettings);

// Every candidate of every gene under the final model, in file coordinates,
// as the window method's scoring lists them; `genes` hold the final starts.
std::vector<FileGene> scoreCombinedCandidates(const CombinedModel& combined, const TisModel& window,
                                             const Genome& genome, const std::vector<GeneRecord>& genes,
                                             const CombinedState& state, const SearchSettings& windowSettings);

}  // namespace quillet
