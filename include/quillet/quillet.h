// Quillet in memory: re-predicts the start codons of a bacterial or archaeal
// gene annotation from sequences and genes held by the caller, and returns
// the new starts, their confidence and the learned model as values. Nothing
// here writes a file or the console, and nothing is shared between calls, so
// one trained model may serve many threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quillet/progress.h"

namespace quillet {

// Every failure of the library: bad input, settings or model data.
class QuilletError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A genome and genes that do not belong together: no gene on any record, or
// most genes ending in no stop codon.
class MismatchError : public QuilletError {
public:
    using QuilletError::QuilletError;
};

// Input that cannot be read: an annotation of no known format, a damaged
// GenBank file, model data that is not a model of this library.
class FormatError : public QuilletError {
public:
    using QuilletError::QuilletError;
};

// One sequence record: its id and its bases as letters (any case; other
// letters read as ambiguous). The views must outlive the call they are
// passed to.
struct SequenceView {
    std::string_view id;
    std::string_view bases;
};

// A gene of the initial annotation: 1-based inclusive ends on the forward
// strand of its record, as GFF3 and GenBank give them.
struct Gene {
    std::string record;  // the id of its record; "" is the first record
    long long left = 0;
    long long right = 0;
    bool forward = true;
    std::string id;              // the annotation's name for it; "" for none
    bool partialStart = false;   // its 5' end runs off the contig: kept as annotated
    // Where the annotation text that readAnnotation read holds its feature
    // (a byte offset in GFF3, a feature index in GenBank), for the corrected
    // copy of that text; npos for a gene made by hand.
    std::size_t place = static_cast<std::size_t>(-1);
    // The start a run before this one moved it from, as its corrected copy
    // records it; a cautious run trains from there. 0: none.
    long long earlierStart = 0;
};

// The genes of an annotation text in any format the command line reads
// (GFF3, GBFF, GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, SCO, PRODIGAL, or "auto" to
// recognise it), gzip-compressed or not. Throws FormatError for an unknown
// format keyword or a GenBank file that cannot be read.
std::vector<Gene> readAnnotation(std::string text, const std::string& format = "auto");

// The format keyword readAnnotation("auto") takes `text` for.
std::string detectFormat(const std::string& text);

// How to train: the command line's options and their defaults.
struct Settings {
    std::string method = "COMBINED";  // or "WINDOWS"; any letter case
    int maxOrder = 2;
    int upstream = 20;
    int downstream = 20;
    std::vector<std::string> starts = {"ATG", "GTG", "TTG"};
    std::vector<std::string> stops;  // empty: the stop codons of `table`
    int table = 11;                  // NCBI genetic code of the stops and of the proteins
    // "auto": find the records of each genome of a mixture and learn a
    // model for each; "single": one model for all records.
    std::string mode = "auto";
    // true: a gene whose start has no evidence (its reading frame open to
    // its record's edge, its 3' end cut, no candidate scored) keeps its
    // annotated start, as the command line's options form does; false:
    // every start the model chose is taken, as the settings-file form does.
    bool cautious = true;
    // A move of confidence below this is only suggested (Prediction::
    // suggestedStart); the gene keeps its annotated start. 0: every move.
    double minConfidence = 0.0;
    // Threads of the work, 1 to 256: the results are the same for every number.
    int threads = 1;
};

// The new start of one gene.
struct Prediction {
    std::string id;      // unique: the annotation's own, else gene_N
    std::string record;  // the id of its record
    long long left = 0;  // the gene as predicted, 1-based inclusive
    long long right = 0;
    bool forward = true;
    long long annotatedStart = 0;  // the start codon's outer end as annotated
    bool moved = false;
    bool hasStartCodon = true;  // false: no start codon was found; the gene keeps its ends
    std::string startCodon;     // as read from the genome; "" without one
    bool partialStart = false;  // left as annotated: its 5' end runs off the contig
    bool edge = false;          // left as annotated: its record's edge leaves no evidence for a start
    bool unscored = false;      // left as annotated: no candidate scored, or no stop codon ends it
    long long suggestedStart = 0;  // a move below Settings::minConfidence, not made; 0: none
    bool hasConfidence = false;
    double confidence = 0.0;
    bool hasAlternative = false;
    long long alternativeStart = 0;
    double alternativeConfidence = 0.0;
    double pUpstreamFalse = 0.0, pTrue = 0.0, pDownstreamFalse = 0.0;  // posteriors of the chosen start
    int startModel = 1;  // the group whose model chose it, from 1
};

// A gene that the run read but did not re-predict, with why.
struct SetAsideGene {
    Gene gene;
    std::string reason;  // "dropped by the filter", "on a record the genome does not have"
};

// The counts the command line's console shows.
struct Summary {
    long long genes = 0;            // genes read
    long long repredicted = 0;
    long long partial = 0;          // partial 5' ends, kept as annotated
    long long edge = 0;             // at their record's edge, kept as annotated (a cautious run)
    long long unscored = 0;         // no candidate scored or no stop codon, kept as annotated (a cautious run)
    long long suggested = 0;        // moves below the minimum confidence, only suggested
    long long dropped = 0;          // left out by the gene filter
    long long unmatched = 0;        // on a record the genome lacks
    long long withoutStop = 0;      // genes not ending in a stop codon (away from their record's edge)
    long long kept = 0;
    long long movedUpstream = 0;
    long long movedDownstream = 0;
    long long noStartCodon = 0;
    long long confident = 0;        // confidence >= 0.9
};

struct ResultState;
struct ModelState;

// What a run returns. Copies share the same state, which is never changed.
class Result {
public:
    // The predictions in the order of the GFF3 features (by record, then
    // left end).
    const std::vector<Prediction>& predictions() const;
    const Summary& summary() const;
    const std::vector<PassProgress>& passes() const;
    const std::vector<SetAsideGene>& setAside() const;
    // How many start models the run learned: one per genome it found.
    int startModels() const;

    // Prediction i's protein (NCBI table of the settings) and coding
    // sequence; empty for a gene without a start codon.
    std::string protein(std::size_t i) const;
    std::string sequence(std::size_t i) const;

    // The result files of the command line, as text.
    std::string gff3() const;          // tis_predictions.gff3
    std::string proteins() const;      // proteins.faa
    std::string genes() const;         // genes.ffn
    std::string predictionTable() const;  // tis_predictions.txt
    std::string candidateTable() const;   // all_candidates.txt
    std::string parameters() const;       // paramters.txt
    std::string logo() const;             // tis_model.svg; "" for an untrained model

    // The annotation text the genes were read from, with the moved starts
    // written in (corrected.gff3, corrected.gbff).
    std::string correctGff3(const std::string& text) const;
    std::string correctGenbank(const std::string& text) const;

    explicit Result(std::shared_ptr<const ResultState> state);

private:
    std::shared_ptr<const ResultState> state_;
};

// A start model trained on one genome, to score the genes of any genome.
class TrainedModel {
public:
    // The starts of `genes` under this model, which learns nothing more.
    Result predict(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes) const;

    std::string method() const;
    const Settings& settings() const;
    std::string parameters() const;  // paramters.txt of the model
    std::string logo() const;

    // The model as bytes, and back; fromBytes throws FormatError for bytes
    // that are no model of this version.
    std::string toBytes() const;
    static TrainedModel fromBytes(const std::string& bytes);

    explicit TrainedModel(std::shared_ptr<const ModelState> state);

private:
    std::shared_ptr<const ModelState> state_;
};

// Learns the model from `genes` on `genome` and re-predicts their starts.
Result repredict(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes,
                 const Settings& settings = Settings());

// Learns the model alone.
TrainedModel train(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes,
                   const Settings& settings = Settings());

// The library's version.
const char* version();

}  // namespace quillet
