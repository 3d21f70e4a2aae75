/*
 * Checks settings, genome and genes handed over in memory, runs the start prediction on them and
 * turns the outcome into predictions, tables, sequences and corrected annotation texts. Training
 * and prediction both pass through runOn, which checks the settings, reads the inputs into one
 * ResultState, fills its grouped run by training or from a trained model, and calls finish. That
 * order matters, since each step reads what the one before left in the state. Afterwards Result
 * holds the state as const, and its methods render their texts from it on request. The checks on
 * settings, genome and genes throw before any model work begins.
 */
#include "quillet/quillet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "common/alphabet.h"
#include "common/file_io.h"
#include "common/genetic_code.h"
#include "common/gzip.h"
#include "core/model_bytes.h"
#include "core/start_run.h"
#include "input/annotation.h"
#include "input/annotation_format.h"
#include "input/genbank_flat.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "model/combined.h"
#include "report/gene_sequences.h"
#include "report/gene_table.h"
#include "report/parameter_report.h"
#include "report/result_files.h"
#include "report/start_changes.h"

namespace quillet {

// What a Result holds. Its parts point into each other (the results into
// the gene set), so it is built in place and never moved.
struct ResultState {
    Settings settings;
    int geneticCode = 11;
    int maxOrder = 0;
    Genome genome;
    GeneSet set;
    StartPolicy policy;
    GroupedRun grouped;
    std::vector<PassProgress> passes;  // every model's, group by group
    RunResults results;
    std::vector<Prediction> predictions;  // in results.features order
    // Grows in step with `predictions`: predictions[k] describes
    // results.predicted[resultIndex[k]], and Result::sequence relies on that.
    std::vector<std::size_t> resultIndex;  // of each prediction in `results`
    Summary summary;
    // Not the complement of `predictions`: genes without a stop codon that were re-predicted all
    // the same are listed here too.
    std::vector<SetAsideGene> setAside;
};

namespace {

// Reads a codon as a number of three base-4 digits, the first letter weighing most, to index the
// tables of start and stop codons. Digits 1, 2, 3 give 4 * (4 * 1 + 2) + 3 = 27. The `what` word
// only goes into the messages.
int codonOf(const std::string& codon, const char* what) {
    if (codon.size() != 3) throw QuilletError(std::string(what) + " codon '" + codon + "' is not three bases long");
    int code = 0;
    for (char letter : codon) {
        const char base = encodeBase(letter);
        // Tests the letter as given, not its encoded form, so that an N or a U is refused before
        // its digit could count towards the code.
        const bool plain = std::string("ACGTacgt").find(letter) != std::string::npos;
        if (!plain) throw QuilletError(std::string(what) + " codon '" + codon + "' holds a letter that is no base");
        code = 4 * code + static_cast<int>(baseDigit(base));
    }
    return code;
}

std::string upper(std::string text) {
    // std::toupper is undefined for a negative value other than EOF, which a plain char above 127
    // may be, hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The settings as the method reads them, checked as the command line checks
// its options.
struct Checked {
    StartMethod method = StartMethod::combined;
    SearchSettings search;
    int geneticCode = 11;
    GroupMode mode = GroupMode::automatic;
    StartPolicy policy;
};

// Throws at the first setting that fails. The threads are made last, so settings refused here
// start none.
Checked checkSettings(const Settings& settings) {
    Checked checked;
    // Asks for "inside the range" and negates it, because a NaN fails both comparisons and is
    // refused this way; testing for below 0 or above 1 would let it through.
    if (!(settings.minConfidence >= 0.0 && settings.minConfidence <= 1.0))
        throw QuilletError("min_confidence " + std::to_string(settings.minConfidence) +
                           " is no confidence: give a number from 0 to 1");
    checked.policy = {settings.cautious, settings.minConfidence};
    const std::string mode = upper(settings.mode);
    if (mode == "AUTO")
        checked.mode = GroupMode::automatic;
    else if (mode == "SINGLE")
        checked.mode = GroupMode::single;
    else
        throw QuilletError("mode '" + settings.mode + "' is none of auto and single");
    const std::string method = upper(settings.method);
    if (method == "COMBINED")
        checked.method = StartMethod::combined;
    else if (method == "WINDOWS")
        checked.method = StartMethod::windows;
    else
        throw QuilletError("method '" + settings.method + "' is none of COMBINED and WINDOWS");
    if (settings.upstream < 0 || settings.downstream < 0)
        throw QuilletError("upstream and downstream are window lengths: give 0 or more");
    const GeneticCode* code = findGeneticCode(settings.table);
    if (code == nullptr)
        throw QuilletError("table " + std::to_string(settings.table) +
                           " is no bacterial or archaeal genetic code: give 11, 4, 25 or 1");
    checked.geneticCode = settings.table;
    if (settings.starts.empty()) throw QuilletError("no start codon is given");
    // Sets one flag per codon, so a codon given twice, or once in each case, changes nothing.
    for (const std::string& codon : settings.starts)
        checked.search.startCodons[static_cast<std::size_t>(codonOf(codon, "start"))] = true;
    // An empty list means the stop codons of the chosen genetic code; a list that is given
    // replaces them rather than adding to them.
    std::vector<std::string> stops = settings.stops;
    if (stops.empty()) {
        const std::string list = code->stops;
        // Steps by four: three letters and the one character between codons. A list of 11
        // characters gives the codons at 0, 4 and 8.
        for (std::size_t at = 0; at < list.size(); at += 4) stops.push_back(list.substr(at, 3));
    }
    for (const std::string& codon : stops)
        checked.search.stopCodons[static_cast<std::size_t>(codonOf(codon, "stop"))] = true;
    const bool combined = checked.method == StartMethod::combined;
    // For the combined method the size check has to count windows at least as long as
    // combinedUpstream and combinedDownstream, so short windows in the settings do not make the
    // tables look smaller than they get.
    const double before = combined ? std::max(settings.upstream, combinedUpstream) : settings.upstream;
    const double after = combined ? std::max(settings.downstream, combinedDownstream) : settings.downstream;
    // A negative maxOrder skips this check and is passed on unchanged. The tables are measured
    // here, before anything is allocated for them.
    if (settings.maxOrder >= 0 && markovTableBytes(settings.maxOrder, static_cast<long long>(before),
                                                   static_cast<long long>(after)) > markovTableByteLimit)
        throw QuilletError("maxOrder " + std::to_string(settings.maxOrder) +
                           " is too high for these windows: its Markov tables would need more than 1 GiB");
    checked.search.upstream = settings.upstream;
    checked.search.downstream = settings.downstream;
    checked.search.maxOrder = settings.maxOrder;
    if (settings.threads < 1 || settings.threads > mostThreads)
        throw QuilletError("threads " + std::to_string(settings.threads) + " is out of range: give 1 to " +
                           std::to_string(mostThreads));
    checked.search.workers = makeWorkers(settings.threads);
    return checked;
}

// A fixed list instead of std::isspace: it does not depend on the locale, and a negative char
// needs no cast.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The records as the method reads them; blanks inside a sequence are left
// out, as a FASTA file's line ends are.
Genome genomeOf(const std::vector<SequenceView>& records) {
    if (records.empty()) throw QuilletError("the genome holds no record");
    std::vector<GenomeStrands> strands;
    std::vector<std::string> ids;
    std::unordered_map<std::string, int> seen;
    long long nonBases = 0, length = 0;
    for (const SequenceView& record : records) {
        const std::string id(record.id);
        // Genes find their record by its id, so an id must name one record only. The map serves as
        // a set; its value is not used.
        if (!seen.emplace(id, 0).second) throw QuilletError("record id '" + id + "' is given twice");
        std::string encoded;
        encoded.reserve(record.bases.size());
        std::vector<int> ambiguous;
        for (const char letter : record.bases) {
            if (isBlank(letter)) continue;
            // Checked before the letter is added, so that each index into the record fits the int
            // that positions are stored in, including the cast just below.
            if (encoded.size() >= static_cast<std::size_t>(INT_MAX))
                throw QuilletError("record '" + id + "' is longer than 2147483647 bases");
            // The size before the letter is appended is its index from 0 with blanks left out: a
            // letter that follows "AC" and a space gets 2.
            if (isAmbiguityLetter(letter)) ambiguous.push_back(static_cast<int>(encoded.size()));
            const char code = encodeBase(letter);
            // Adds 1 for a letter that encodeBase gives as '$', which the share check after the
            // loop counts as no nucleotide.
            nonBases += code == '$';
            encoded += code;
        }
        // Taken before `encoded` is moved away in the next statement; after that its size can no
        // longer be relied on.
        length += static_cast<long long>(encoded.size());
        strands.push_back(buildStrands(std::move(encoded)));
        // buildStrands is given only the encoded text, so the positions are attached to the entry
        // it has just produced.
        strands.back().ambiguous = std::move(ambiguous);
        ids.push_back(id);
    }
    // Catches records that are empty or hold only blanks. The share check below would let them
    // pass, as 0 is not more than 0.
    if (length == 0) throw QuilletError("the genome holds no bases");
    // Refuses more than half, doubled to stay in whole numbers: of 100 characters, 50 that are no
    // nucleotides pass and 51 do not.
    if (2 * nonBases > length)
        throw FormatError("the genome is no DNA: " + std::to_string(nonBases) + " of its " + std::to_string(length) +
                          " sequence characters are no nucleotide letters");
    return buildGenome(std::move(strands), ids);
}

// The genes matched to their records and filtered as the command line does.
struct ReadGenes {
    // Parallel to `origins`: entry i of both is the same gene. Each gene given ends up either here
    // or in `setAside`, where it is counted once as dropped or unmatched.
    std::vector<FileGene> genes;
    std::vector<GeneOrigin> origins;
    std::vector<SetAsideGene> setAside;
    long long dropped = 0, unmatched = 0;
};

// Keeps the genes in the order given. Nothing throws for a single bad gene; it is set aside with
// its reason, and readInputs judges the whole.
ReadGenes matchGenes(const Genome& genome, const std::vector<Gene>& genes, bool wholeRecordGenes) {
    std::unordered_map<std::string, int> index;
    // Runs from the last record to the first, so that the first record would win if an id came
    // twice. The test `r-- > 0` ends an unsigned count correctly and skips an empty genome.
    for (std::size_t r = genome.records.size(); r-- > 0;) index[genome.records[r].id] = static_cast<int>(r);
    ReadGenes read;
    for (const Gene& gene : genes) {
        // A gene that names no record goes to the first one, which exists because genomeOf refuses
        // a genome without records.
        int record = 0;
        if (!gene.record.empty()) {
            const auto found = index.find(gene.record);
            if (found == index.end()) {
                ++read.unmatched;
                read.setAside.push_back({gene, "on a record the genome does not have"});
                continue;
            }
            record = found->second;
        }
        const int length = recordAt(genome, record).length;
        // The upper limits come first because the ends are narrowed to int further down; a larger
        // value would not survive those casts.
        if (gene.left > INT_MAX || gene.right > INT_MAX ||
            !keepsGene(gene.left, gene.right, gene.forward, length, wholeRecordGenes)) {
            ++read.dropped;
            read.setAside.push_back({gene, "dropped by the filter: an end outside its record, longer than half of "
                                           "it, or not whole codons"});
            continue;
        }
        FileGene file;
        file.record = record;
        file.left = static_cast<int>(gene.left);
        file.right = static_cast<int>(gene.right);
        file.forward = gene.forward;
        read.genes.push_back(file);
        GeneOrigin origin;
        origin.id = gene.id;
        origin.place = gene.place;
        origin.partialStart = gene.partialStart;
        // A value outside 1 to INT_MAX is not carried over, and the origin keeps its default.
        if (gene.earlierStart > 0 && gene.earlierStart <= INT_MAX) origin.earlierStart = static_cast<int>(gene.earlierStart);
        read.origins.push_back(std::move(origin));
    }
    return read;
}

// Turns the record's index back into its id, so a gene given without a record name comes out with
// the name of the first record.
Gene publicGene(const Genome& genome, const FileGene& gene, const GeneOrigin& origin) {
    Gene out;
    out.record = recordAt(genome, gene.record).id;
    out.left = gene.left;
    out.right = gene.right;
    out.forward = gene.forward;
    out.id = origin.id;
    out.partialStart = origin.partialStart;
    out.place = origin.place;
    return out;
}

// Reads the genome and genes into `state` and sorts them, with the checks of
// the command line: genes to work on, and a genome they belong to.
void readInputs(ResultState& state, const std::vector<SequenceView>& genome, const std::vector<Gene>& genes,
                const SearchSettings& search, const StartPolicy& policy) {
    // The genome comes first: matching needs its record ids and lengths, and sortGenes reads its
    // sequence.
    state.genome = genomeOf(genome);
    ReadGenes read = matchGenes(state.genome, genes, policy.cautious);
    // Counts all genes given, including those that are set aside.
    state.summary.genes = static_cast<long long>(genes.size());
    state.summary.dropped = read.dropped;  // and the genes cut at an edge, below
    state.summary.unmatched = read.unmatched;
    state.setAside = std::move(read.setAside);
    state.set = sortGenes(state.genome, std::move(read.genes), std::move(read.origins), search, policy);
    state.policy = policy;
    // Genes kept as annotated are enough to go on with, even when none is left to re-predict.
    if (state.set.genes.empty() && state.set.partial.empty())
        throw MismatchError("no gene kept: " + std::to_string(genes.size()) + " genes given, " +
                            std::to_string(read.dropped) + " dropped by the filter, " +
                            std::to_string(read.unmatched) + " on a record the genome does not have");
    const long long withoutStop = state.set.withoutStop;
    // Throws only above half: 3 of 6 checked genes without a stop codon pass, 4 of 6 do not. With
    // nothing checked, 0 is not more than 0 and the run goes on.
    if (2 * withoutStop > state.set.stopChecked)
        throw MismatchError(std::to_string(withoutStop) + " of " + std::to_string(state.set.stopChecked) +
                            " genes do not end in a stop codon of the set " + stopCodonList(search) +
                            ": the genome and the genes may not belong together, or the stop codons may not fit "
                            "the genome");
    state.summary.dropped += static_cast<long long>(state.set.cutAtEdge.size());
    for (std::size_t i = 0; i < state.set.cutAtEdge.size(); ++i)
        state.setAside.push_back({publicGene(state.genome, state.set.cutAtEdge[i], state.set.cutAtEdgeOrigins[i]),
                                  "dropped by the filter: cut at its record's end, with no stop codon there"});
    for (std::size_t i = 0; i < state.set.partial.size(); ++i) {
        // partialWhy, partial and partialOrigins are read with one index and must stay parallel. A
        // reason other than the two named below is reported as a missing stop codon.
        const KeptStart why = state.set.partialWhy[i];
        const char* reason = why == KeptStart::partialStart ? "partial 5' end: kept as annotated"
                             : why == KeptStart::atEdge
                                 ? "at its record's edge, which leaves no evidence for a start: kept as annotated"
                                 : "does not end in a stop codon: kept as annotated";
        state.setAside.push_back({publicGene(state.genome, state.set.partial[i], state.set.partialOrigins[i]), reason});
    }
    // These genes stay in set.genes and are predicted like the others; the entry is only a notice.
    // The gene as annotated is listed, while the stop test reads its entry in set.genes.
    for (std::size_t i = 0; i < state.set.genes.size(); ++i)
        if (!endsInStop(state.genome, search, state.set.genes[i]))
            state.setAside.push_back({publicGene(state.genome, state.set.annotated[i], state.set.origins[i]),
                                      "does not end in a stop codon: re-predicted all the same"});
}

// The predictions and the summary, once the run is done.
void finish(ResultState& state, const Workers& workers) {
    RunResults& results = state.results;
    // The confidence temperature comes from the first group's model and serves the genes of all
    // groups, so there must be at least one group here.
    results = collectResults(state.genome, state.set, state.grouped.candidates,
                             confidenceTemperature(state.grouped.groups[0].start.model), state.policy, workers);
    // Copied only when there is more than one group; the start model numbers below therefore read
    // grouped.recordGroup, not this copy.
    if (state.grouped.groups.size() > 1) results.recordGroup = state.grouped.recordGroup;
    for (const GroupRun& group : state.grouped.groups)
        state.passes.insert(state.passes.end(), group.start.passes.begin(), group.start.passes.end());
    const Genome& genome = state.genome;
    // `features` holds indices into the parallel lists of `results`, and its order becomes the
    // order of the predictions.
    for (const std::size_t i : results.features) {
        const FileGene& now = results.predicted[i];
        const FileGene& before = results.annotated[i];
        const SequenceRecord& record = recordAt(genome, now.record);
        const StartChange change = classifyStart(now, before, record.length);
        Prediction p;
        p.id = results.ids[i];
        p.record = record.id;
        p.hasStartCodon = change != StartChange::noStartCodon;
        // Without a start codon the predicted ends are not reported; left and right are then those
        // of the annotation.
        const FileGene& ends = p.hasStartCodon ? now : before;
        p.left = ends.left;
        p.right = ends.right;
        p.forward = now.forward;
        p.annotatedStart = startEnd(before);
        p.moved = change == StartChange::movedUpstream || change == StartChange::movedDownstream;
        // The three flags compare the same value with different reasons, so at most one of them is
        // true for a gene.
        p.partialStart = results.kept[i] == KeptStart::partialStart;
        p.edge = results.kept[i] == KeptStart::atEdge;
        p.unscored = results.kept[i] == KeptStart::unscored;
        p.suggestedStart = results.suggestedStart[i];
        if (p.hasStartCodon) {
            const std::string coding = codingSequence(now, record);
            // The coding sequence starts at the predicted start on either strand, so its first
            // three letters are the start codon. It stays empty for a gene without one.
            p.startCodon = coding.substr(0, 3);
        }
        const StartConfidence& confidence = results.confidences[i];
        p.hasConfidence = confidence.known;
        p.confidence = confidence.confidence;
        p.hasAlternative = confidence.hasAlternative;
        p.alternativeStart = confidence.alternativeStart;
        p.alternativeConfidence = confidence.alternativeConfidence;
        p.pUpstreamFalse = now.posteriors.pUpstreamFalse;
        p.pTrue = now.posteriors.pTrue;
        p.pDownstreamFalse = now.posteriors.pDownstreamFalse;
        // Groups are counted from 0 inside and from 1 in the predictions: a record of group 0
        // shows start model 1.
        p.startModel = state.grouped.recordGroup[static_cast<std::size_t>(now.record)] + 1;
        state.predictions.push_back(std::move(p));
        state.resultIndex.push_back(i);
    }
    const StartSummary starts = repredictedStarts(results, genome);
    Summary& summary = state.summary;
    summary.repredicted = static_cast<long long>(results.repredicted);
    summary.partial = keptFor(state.set, KeptStart::partialStart);
    summary.edge = keptFor(state.set, KeptStart::atEdge);
    summary.unscored = static_cast<long long>(
        std::count(results.kept.begin(), results.kept.end(), KeptStart::unscored));
    // A suggested start of 0 stands for none.
    summary.suggested = static_cast<long long>(
        std::count_if(results.suggestedStart.begin(), results.suggestedStart.end(), [](int s) { return s != 0; }));
    summary.withoutStop = state.set.withoutStop;
    summary.kept = starts.kept;
    summary.movedUpstream = starts.movedUpstream;
    summary.movedDownstream = starts.movedDownstream;
    summary.noStartCodon = starts.noStartCodon;
    // The 0.9 is fixed here and does not follow settings.minConfidence, so the count means the
    // same whatever the settings.
    summary.confident = confidentStarts(results.confidences, 0.9);
}

std::string parameterText(const StartModelRun& model, int maxOrder) {
    const LearnedModel learned = learnedModel(model);
    std::string text;
    // The sink holds the address of `text`, so the string must outlive the writing; the same goes
    // for the other sinks below.
    TextSink sink{&text, nullptr};
    writeParameterReport(learned.tables, maxOrder, sink, learned.parameterAppendix);
    return text;
}

}  // namespace

// ---- reading annotations ----

std::string detectFormat(const std::string& text) {
    // Unpacks a copy, as gunzipInPlace overwrites what it is given and the caller's text is const.
    std::string plain = text;
    if (isGzip(plain) && !gunzipInPlace(plain)) throw FormatError("the annotation looks gzip-compressed but is damaged");
    return detectAnnotationFormat(plain);
}

// Takes the text by value so that it can be unpacked in place. The format is settled first, then
// checked against the content, and only then are lines turned into genes. Records are not matched
// here; that is left to matchGenes.
std::vector<Gene> readAnnotation(std::string text, const std::string& format) {
    if (isGzip(text) && !gunzipInPlace(text)) throw FormatError("the annotation looks gzip-compressed but is damaged");
    std::string keyword = upper(format);
    // Both sides are put in upper case, so "auto" is recognised in any mix of cases.
    if (keyword == upper(autoFormat)) keyword = detectAnnotationFormat(text);
    if (!isAnnotationFormat(keyword))
        throw FormatError("format '" + format + "' is none of " + annotationFormatList() + " or auto");
    if ((keyword == "GENBANK" || keyword == "REFSEQ") && looksLikeGenbankFlat(text))
        throw FormatError("the annotation is a GenBank flat file (it begins with LOCUS): read it as GBFF; " + keyword +
                          " names NCBI's protein table (.ptt)");
    // Matters when the caller names GBFF: on the automatic path the same detection has already
    // answered GBFF for this text.
    if (keyword == "GBFF" && detectAnnotationFormat(text) == "PRODIGAL")
        throw FormatError("the annotation is Prodigal's own output (it begins with DEFINITION ... seqhdr=), not a "
                          "GenBank flat file: read it as PRODIGAL");
    if (keyword == "GBFF") {
        const GbffFile file = parseGenbankFlat(text);
        // An error is fatal only when no feature was read; a file that gave at least one goes on.
        // This parse serves the check alone, as annotationLines is given the text itself.
        if (!file.error.empty() && file.features.empty()) throw FormatError("the GenBank file: " + file.error);
    }
    std::vector<GeneOrigin> origins;
    const std::vector<GeneListLine> lines = annotationLines(text, keyword, &origins);
    std::vector<Gene> genes;
    std::string record;
    // Numbers the gene lines, headings left out, to find each line's entry in `origins`.
    std::size_t number = 0;
    for (const GeneListLine& line : lines) {
        // A heading names the record of the lines that follow it. Genes before the first heading
        // keep an empty record name, which matchGenes places on the first record.
        if (line.heading) {
            record = line.record;
            continue;
        }
        // Counted before the range test, because a skipped line still has its place in `origins`:
        // when the second of three genes is out of range, the third must take origins[2], not
        // origins[1].
        const std::size_t n = number++;
        if (!line.inRange) continue;
        Gene gene;
        gene.record = record;
        gene.left = line.left;
        gene.right = line.right;
        gene.forward = line.forward;
        // Where there are fewer origins than gene lines, the remaining genes keep their default
        // id, place and flags.
        if (n < origins.size()) {
            gene.id = origins[n].id;
            gene.partialStart = origins[n].partialStart;
            gene.place = origins[n].place;
            gene.earlierStart = origins[n].earlierStart;
        }
        genes.push_back(std::move(gene));
    }
    return genes;
}

// ---- results ----

Result::Result(std::shared_ptr<const ResultState> state) : state_(std::move(state)) {}

// The references point into the shared state and stay valid while a Result holding that state
// exists.
const std::vector<Prediction>& Result::predictions() const { return state_->predictions; }
const Summary& Result::summary() const { return state_->summary; }
const std::vector<PassProgress>& Result::passes() const { return state_->passes; }

int Result::startModels() const { return static_cast<int>(state_->grouped.groups.size()); }
const std::vector<SetAsideGene>& Result::setAside() const { return state_->setAside; }

// Takes a position in predictions(), not in the run's own lists, and cuts the sequence out afresh
// at each call.
std::string Result::sequence(std::size_t i) const {
    if (i >= state_->predictions.size()) throw QuilletError("no prediction " + std::to_string(i));
    const FileGene& gene = state_->results.predicted[state_->resultIndex[i]];
    return codingSequence(gene, recordAt(state_->genome, gene.record));
}

// The range check is the one in sequence(); the translation follows the genetic code the run was
// given.
std::string Result::protein(std::size_t i) const { return proteinSequence(sequence(i), state_->geneticCode); }

std::string Result::gff3() const { return resultsGff3(state_->results, state_->genome).text; }

// One writer makes both kinds of text and takes a sink for each: proteins() gives only the first,
// genes() only the second.
std::string Result::proteins() const {
    std::string text;
    TextSink sink{&text, nullptr};
    writeSequenceFiles(state_->results, state_->genome, state_->geneticCode, &sink, nullptr);
    return text;
}

std::string Result::genes() const {
    std::string text;
    TextSink sink{&text, nullptr};
    writeSequenceFiles(state_->results, state_->genome, state_->geneticCode, nullptr, &sink);
    return text;
}

std::string Result::predictionTable() const {
    std::string text;
    TextSink sink{&text, nullptr};
    writeGeneTable(state_->results.predicted, recordIds(state_->genome), sink);
    return text;
}

// Lists the starts as the models gave them, before collectResults applied the policy;
// predictionTable() lists them after it.
std::string Result::candidateTable() const {
    std::string text;
    TextSink sink{&text, nullptr};
    writeGeneTable(state_->grouped.candidates, recordIds(state_->genome), sink);
    return text;
}

std::string Result::parameters() const {
    std::string text;
    TextSink sink{&text, nullptr};
    writeGroupParameters(state_->grouped, state_->maxOrder, sink);
    return text;
}

std::string Result::logo() const { return groupLogoSvg(state_->grouped); }

// Works on an unpacked copy, so gzip input is accepted and the corrected text comes back as plain
// text.
std::string Result::correctGff3(const std::string& text) const {
    std::string plain = text;
    if (isGzip(plain) && !gunzipInPlace(plain)) throw FormatError("the annotation looks gzip-compressed but is damaged");
    std::string out;
    TextSink sink{&out, nullptr};
    writeCorrectedGff3Copy(plain, state_->results, state_->genome, sink);
    return out;
}

std::string Result::correctGenbank(const std::string& text) const {
    std::string plain = text;
    if (isGzip(plain) && !gunzipInPlace(plain)) throw FormatError("the annotation looks gzip-compressed but is damaged");
    // The writer gets both the text and this parse of it, so `plain` must not change between the
    // two calls. As in readAnnotation, a damaged file passes if it gave at least one feature.
    const GbffFile file = parseGenbankFlat(plain);
    if (!file.error.empty() && file.features.empty()) throw FormatError("the GenBank file: " + file.error);
    std::string out;
    TextSink sink{&out, nullptr};
    writeCorrectedGbffCopy(plain, file, state_->results, state_->genome, state_->geneticCode, sink);
    return out;
}

// ---- training and prediction ----

namespace {

// A null `trained` means that the models are learned from these very genes; otherwise the given
// model scores them and nothing is trained.
std::shared_ptr<ResultState> runOn(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes,
                                   const Settings& settings, const ModelState* trained) {
    const Checked checked = checkSettings(settings);
    auto state = std::make_shared<ResultState>();
    state->settings = settings;
    state->geneticCode = checked.geneticCode;
    state->maxOrder = settings.maxOrder;
    readInputs(*state, genome, genes, checked.search, checked.policy);
    // The mode matters only on this branch, where it decides how records are grouped for training.
    if (trained == nullptr) {
        state->grouped = trainGroups(state->genome, state->set.genes, checked.method, checked.search,
                                     settings.maxOrder, checked.mode);
    } else {
        // A trained model is one genome's: it scores every record.
        GroupRun all;
        for (std::size_t r = 0; r < state->genome.records.size(); ++r) all.records.push_back(static_cast<int>(r));
        for (std::size_t g = 0; g < state->set.genes.size(); ++g) all.genes.push_back(g);
        all.start = predictStarts(bindStartModel(trained->model, state->genome, state->set.genes), state->genome,
                                  state->set.genes);
        // Puts all records in group 0, as finish looks up a group for each predicted gene's
        // record.
        state->grouped.recordGroup.assign(state->genome.records.size(), 0);
        // The candidates are taken out before the group itself is moved into the list; the other
        // way round they would be read from an object already moved from. The model and its passes
        // stay with the group, where finish finds them.
        state->grouped.candidates = std::move(all.start.candidates);
        state->grouped.groups.push_back(std::move(all));
    }
    finish(*state, checked.search.workers);
    return state;
}

}  // namespace

Result repredict(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes, const Settings& settings) {
    return Result(runOn(genome, genes, settings, nullptr));
}

TrainedModel train(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes, const Settings& settings) {
    // A trained model is one genome's, whatever the mode asks.
    Settings one = settings;
    // With one group, groups[0] below is the model of the whole genome and not of a part of its
    // records.
    one.mode = "single";
    const std::shared_ptr<ResultState> run = runOn(genome, genes, one, nullptr);
    auto model = std::make_shared<ModelState>();
    // Keeps the caller's settings, with their own mode, not the changed copy.
    model->settings = settings;
    // The run and its genome are let go when this function returns, so the model kept must not
    // point into them; bindStartModel ties it to the genome of a later prediction.
    model->model = learnedStartModel(run->grouped.groups[0].start.model);
    return TrainedModel(std::move(model));
}

TrainedModel::TrainedModel(std::shared_ptr<const ModelState> state) : state_(std::move(state)) {}

// Uses the settings of the training, so windows, codons and policy are the same for both; the
// model itself is only read and can serve many genomes.
Result TrainedModel::predict(const std::vector<SequenceView>& genome, const std::vector<Gene>& genes) const {
    return Result(runOn(genome, genes, state_->settings, state_.get()));
}

// The model is one of two kinds, so what is no CombinedRun is reported as WINDOWS.
std::string TrainedModel::method() const {
    return std::holds_alternative<CombinedRun>(state_->model) ? "COMBINED" : "WINDOWS";
}

const Settings& TrainedModel::settings() const { return state_->settings; }

std::string TrainedModel::parameters() const { return parameterText(state_->model, state_->settings.maxOrder); }

std::string TrainedModel::logo() const { return modelLogoSvg(learnedModel(state_->model)); }

std::string TrainedModel::toBytes() const { return modelBytes(*state_); }

// The counterpart of toBytes(): the settings come back with the model, as predict() needs both.
TrainedModel TrainedModel::fromBytes(const std::string& bytes) {
    return TrainedModel(std::make_shared<ModelState>(modelFromBytes(bytes)));
}

const char* version() { return QUILLET_VERSION; }

}  // namespace quillet
