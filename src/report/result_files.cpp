/*
 * Turns the results of a run into its output texts: GFF3, sequence files, corrected copies of the
 * input annotation, parameter reports and logos. The per-gene vectors of the results are read side
 * by side with one gene index, and a gene's record number leads on to its sequence and its start
 * model. Both corrected copies pick their genes through repredictedFeatures, collect a list of
 * moves and leave the rewriting of the text to the writer of that format. The parameter and logo
 * functions work from the learned models instead.
 */
#include "report/result_files.h"

#include "common/number_format.h"
#include "report/corrected_genbank.h"
#include "report/corrected_gff3.h"
#include "report/gene_sequences.h"
#include "report/logo_svg.h"
#include "report/parameter_report.h"
#include "report/start_changes.h"

namespace quillet {

namespace {

// The re-predicted genes whose feature the annotation file holds, each with
// a start codon: their start moved, or stood and has its confidence to tell.
std::vector<std::size_t> repredictedFeatures(const RunResults& results, const Genome& genome) {
    std::vector<std::size_t> genes;
    // The re-predicted genes stand at the front of the gene lists, so their count is also the end
    // of this scan; the genes from that index on were not re-predicted.
    for (std::size_t i = 0; i < results.repredicted; ++i) {
        const StartChange change = classifyStart(results.predicted[i], results.annotated[i],
                                                 recordAt(genome, results.predicted[i].record).length);
        // An origin still at its default place points to no feature in the annotation, so a move
        // for it would have nothing to change.
        if (results.origins[i]->place != GeneOrigin().place && change != StartChange::noStartCodon)
            genes.push_back(i);
    }
    return genes;
}

// "start confidence 0.97; alternative start 367 (confidence 0.0215)" for a
// GenBank note.
std::string confidenceNote(const StartConfidence& confidence) {
    // The empty string matters to the GenBank copy, which tests for it before choosing the
    // separator of the next part.
    if (!confidence.known) return {};
    std::string note = "start confidence ";
    appendReal(note, confidence.confidence);
    if (confidence.hasAlternative) {
        note += "; alternative start " + std::to_string(confidence.alternativeStart) + " (confidence ";
        appendReal(note, confidence.alternativeConfidence);
        note += ')';
    }
    return note;
}

// "suggested start 367 (confidence 0.62)" for the GenBank note of a start
// kept as annotated.
std::string suggestionNote(const StartConfidence& confidence, int suggestedStart) {
    std::string note = "suggested start " + std::to_string(suggestedStart);
    // Unlike confidenceNote this is never empty: without a known confidence the suggested start
    // stands alone.
    if (!confidence.known) return note;
    note += " (confidence ";
    appendReal(note, confidence.confidence);
    return note + ')';
}

}  // namespace

Gff3Annotation resultsGff3(const RunResults& results, const Genome& genome) {
    // The feature list serves as the output order; the other vectors stay indexed by gene or, for
    // the groups, by record.
    return buildGff3(results.predicted, results.annotated, results.features, genome, &results.ids, &results.kept,
                     &results.confidences, &results.recordGroup, &results.suggestedStart);
}

namespace {

// Genes in one piece of the sequence files made side by side.
constexpr std::size_t sequenceGrain = 128;

}  // namespace

void writeSequenceFiles(const RunResults& results, const Genome& genome, int geneticCode, TextSink* proteins,
                        TextSink* bases, const Workers& workers) {
    // Two texts per piece, 0 for proteins and 1 for bases. The first function only reads the
    // results and fills the texts it was given; the sinks are touched by the second function
    // alone.
    writeInPieces(
        workers, results.features.size(), sequenceGrain, 2,
        [&](std::size_t begin, std::size_t end, std::string* texts) {
            for (std::size_t place = begin; place < end; ++place) {
                // The place runs along the feature order, while the per-gene vectors need the gene
                // index found there.
                const std::size_t i = results.features[place];
                // A cautious run gives every gene back, the kept ones too.
                if (results.kept[i] != KeptStart::repredicted && !results.policy.cautious) continue;
                const FileGene& gene = results.predicted[i];
                const SequenceRecord& sequence = recordAt(genome, gene.record);
                const std::string coding = codingSequence(gene, sequence);
                // A gene without a start codon has no sequence to give.
                if (coding.empty()) continue;
                const bool moved = classifyStart(gene, results.annotated[i], sequence.length) != StartChange::kept;
                std::string header = results.ids[i] + " " +
                                     (sequence.id.empty() ? fallbackSequenceId : sequence.id) + ":" +
                                     std::to_string(gene.left) + "-" + std::to_string(gene.right) +
                                     (gene.forward ? "(+)" : "(-)") + " start_moved=" + (moved ? "true" : "false");
                const unsigned char ends = results.partialEnds[i];
                // The bit of value 2 is written first: 2 gives partial=10, 1 gives partial=01, 3
                // gives partial=11, and 0 adds no word at all.
                if (ends != 0)
                    header += std::string(" partial=") + ((ends & 2) ? '1' : '0') + ((ends & 1) ? '1' : '0');
                appendStartWords(header, results.confidences[i], results.suggestedStart[i], ' ');
                // A 5' end cut off begins with whatever codon the sequence has.
                if (proteins != nullptr)
                    appendFastaRecord(texts[0], header,
                                      proteinSequence(coding, geneticCode, results.kept[i] != KeptStart::partialStart));
                if (bases != nullptr) appendFastaRecord(texts[1], header, coding);
            }
        },
        [&](std::size_t stream, const std::string& text) {
            TextSink* sink = stream == 0 ? proteins : bases;
            if (sink != nullptr && !text.empty()) put(*sink, text);
        });
}

void writeCorrectedGff3Copy(const std::string& text, const RunResults& results, const Genome& genome,
                            TextSink& sink) {
    std::vector<Gff3StartMove> moves;
    for (const std::size_t i : repredictedFeatures(results, genome)) {
        std::string attributes;
        appendStartWords(attributes, results.confidences[i], results.suggestedStart[i], ';');
        if (results.kept[i] == KeptStart::unscored) attributes += ";unscored=true";
        if (!results.recordGroup.empty())
            attributes += ";start_model=" +
                          std::to_string(results.recordGroup[static_cast<std::size_t>(results.predicted[i].record)] + 1);
        // The parts are joined with a leading semicolon, so the first character has to go:
        // ";unscored=true;start_model=2" becomes "unscored=true;start_model=2".
        if (!attributes.empty()) attributes.erase(0, 1);
        moves.push_back({results.origins[i]->place, startEnd(results.predicted[i]), startEnd(results.annotated[i]),
                         std::move(attributes)});
    }
    // A cautious copy says which genes kept their start for want of evidence.
    if (results.policy.cautious)
        for (std::size_t i = results.repredicted; i < results.predicted.size(); ++i) {
            // This loop begins where repredictedFeatures stops, so no gene is entered twice.
            const KeptStart why = results.kept[i];
            if (results.origins[i]->place == GeneOrigin().place || why == KeptStart::partialStart) continue;
            // Giving the annotated start as both the new and the old one moves nothing and only
            // brings in the attribute. Reasons other than the record's edge come out as unscored.
            moves.push_back({results.origins[i]->place, startEnd(results.annotated[i]), startEnd(results.annotated[i]),
                             why == KeptStart::atEdge ? "edge=true" : "unscored=true"});
        }
    writeCorrectedGff3(text, moves, sink, results.policy.cautious);
}

void writeCorrectedGbffCopy(const std::string& text, const GbffFile& genbank, const RunResults& results,
                            const Genome& genome, int geneticCode, TextSink& sink) {
    std::vector<GbffStartMove> moves;
    for (const std::size_t i : repredictedFeatures(results, genome)) {
        const FileGene& now = results.predicted[i];
        const SequenceRecord& record = recordAt(genome, now.record);
        const bool kept = startEnd(now) == startEnd(results.annotated[i]);
        // With a suggestion the confidence is worded as that of the suggested start, otherwise as
        // that of the start in place.
        std::string note = results.suggestedStart[i] != 0 ? suggestionNote(results.confidences[i], results.suggestedStart[i])
                                                          : confidenceNote(results.confidences[i]);
        // A cautious copy notes what changed, and what was only suggested.
        if (results.policy.cautious && kept && results.suggestedStart[i] == 0) continue;
        // Groups count from 0 in the results and from 1 in the note. Group 1 gives "start model 2"
        // on its own, or "; start model 2" after earlier text.
        if (!results.recordGroup.empty())
            note += (note.empty() ? "start model " : "; start model ") +
                    std::to_string(results.recordGroup[static_cast<std::size_t>(now.record)] + 1);
        // An empty protein goes with a start that stood; a moved start brings the translation of
        // its new coding sequence.
        moves.push_back({results.origins[i]->place, now.left, now.right, startEnd(results.annotated[i]),
                         kept ? std::string() : proteinSequence(codingSequence(now, record), geneticCode),
                         std::move(note)});
    }
    writeCorrectedGenbankFlat(text, genbank, moves, sink);
}

void writeGroupParameters(const GroupedRun& run, int maxOrder, TextSink& sink) {
    for (std::size_t i = 0; i < run.groups.size(); ++i) {
        const GroupRun& group = run.groups[i];
        const LearnedModel learned = learnedModel(group.start.model);
        // The heading depends on the number of groups, so a single model's report begins directly
        // with its title line.
        if (run.groups.size() > 1)
            put(sink, "START MODEL OF GROUP " + std::to_string(i + 1) + ": " + std::to_string(group.records.size()) +
                          " RECORDS, " + std::to_string(group.genes.size()) + " GENES\n");
        writeParameterReport(learned.tables, maxOrder, sink, learned.parameterAppendix);
    }
}

std::string groupLogoSvg(const GroupedRun& run) {
    if (run.groups.size() == 1) return modelLogoSvg(learnedModel(run.groups[0].start.model));
    std::vector<ClassLogo> logos;
    int order = 0;
    for (std::size_t i = 0; i < run.groups.size(); ++i) {
        const LearnedModel learned = learnedModel(run.groups[i].start.model);
        // One group without a trained model leaves the whole drawing empty, even when earlier
        // groups already gave logos.
        if (learned.tables.trueTis.rows == 0) return {};
        // The drawing has one heading with one order, and the value kept is that of the last
        // group.
        order = learned.tables.order;
        std::vector<ClassLogo> own = modelLogos(learned.tables, learned.upstream);
        for (const ClassLogo& extra : learned.extraLogos) own.push_back(extra);
        // Titles are changed after the extra logos have joined, so these carry the group's name as
        // well.
        for (ClassLogo& logo : own) logo.title = "GROUP " + std::to_string(i + 1) + ": " + logo.title;
        logos.insert(logos.end(), own.begin(), own.end());
    }
    return renderLogoSvg(logos, order);
}

std::string modelLogoSvg(const LearnedModel& learned) {
    // A true-start table without rows marks a model that was never trained; returning here avoids
    // a picture with empty panels.
    if (learned.tables.trueTis.rows == 0) return {};
    std::vector<ClassLogo> logos = modelLogos(learned.tables, learned.upstream);
    for (const ClassLogo& extra : learned.extraLogos) logos.push_back(extra);
    return renderLogoSvg(logos, learned.tables.order);
}

}  // namespace quillet
