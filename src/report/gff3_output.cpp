#include "report/gff3_output.h"

#include <cmath>

#include "common/gff3_escape.h"
#include "common/number_format.h"
#include "report/gene_sequences.h"
#include "report/start_changes.h"

namespace quillet {

const char* const fallbackSequenceId = "sequence";

namespace {

// The start codon read on the gene's own strand, as the model saw it:
// ambiguity letters appear as the base they were folded onto, others as N.
std::string startCodon(const FileGene& gene, const SequenceRecord& record) {
    const int position = gene.forward ? gene.left - 1 : record.length - gene.right;
    const std::string& strand = strandOf(record, gene.forward != 0);
    std::string codon;
    for (int i = position; i < position + 3; ++i)
        codon += i >= 0 && i < static_cast<int>(strand.size()) ? baseLetter(strand[static_cast<std::size_t>(i)]) : 'N';
    return codon;
}

// A GFF3 feature lies inside its sequence region, 1 to L, with start <= end.
bool isFeature(const FileGene& gene, int recordLength) {
    return gene.left >= 1 && gene.left <= gene.right && gene.right <= recordLength;
}

// GFF3 has no form for an infinite or undefined score: "." is "no score".
void appendScore(std::string& out, double value) {
    if (std::isfinite(value))
        appendReal(out, value);
    else
        out += '.';
}

// Attributes are "tag=value" joined by ";"; the first follows column 8's tab.
void appendAttribute(std::string& out, const char* tag, const std::string& value) {
    if (out.back() != '\t') out += ';';
    out += tag;
    out += '=';
    out += escapeGff3Value(value);
}

// A posterior as the prediction table writes it.
std::string realText(double value) {
    std::string text;
    appendScore(text, value);
    return text;
}

// One CDS line: the gene's ends, the true posterior as score, phase 0.
void appendFeature(std::string& out, const std::string& seqId, const std::string& id, KeptStart kept,
                   const StartConfidence& confidence, const FileGene& gene, const FileGene& annotated,
                   const SequenceRecord& record, int group, int suggested) {
    out += seqId;
    out += "\tQuillet\tCDS\t";
    out += std::to_string(gene.left);
    out += '\t';
    out += std::to_string(gene.right);
    out += '\t';
    appendScore(out, gene.posteriors.pTrue);
    out += gene.forward ? "\t+\t0\t" : "\t-\t0\t";
    appendAttribute(out, "ID", id);
    appendAttribute(out, "upstream_false", realText(gene.posteriors.pUpstreamFalse));
    appendAttribute(out, "true", realText(gene.posteriors.pTrue));
    appendAttribute(out, "downstream_false", realText(gene.posteriors.pDownstreamFalse));
    appendAttribute(out, "start_codon", startCodon(gene, record));
    appendAttribute(out, "annotated_start", std::to_string(startEnd(annotated)));
    appendAttribute(out, "annotated_start_codon", startCodon(annotated, record));
    const bool moved = classifyStart(gene, annotated, record.length) != StartChange::kept;
    appendAttribute(out, "start_moved", moved ? "true" : "false");
    if (kept == KeptStart::partialStart) appendAttribute(out, "partial_start", "true");
    if (kept == KeptStart::atEdge) appendAttribute(out, "edge", "true");
    if (kept == KeptStart::unscored) appendAttribute(out, "unscored", "true");
    appendStartWords(out, confidence, suggested, ';');
    if (group >= 0) {
        out += ";start_model=";
        out += std::to_string(group + 1);
    }
    out += '\n';
}

// Column 1 of a record: its FASTA id, escaped where GFF3 needs it.
std::string seqIdOf(const SequenceRecord& record) {
    return escapeGff3SeqId(record.id.empty() ? fallbackSequenceId : record.id);
}

}  // namespace

Gff3Annotation buildGff3(const std::vector<FileGene>& predicted, const std::vector<FileGene>& annotated,
                         const std::vector<std::size_t>& order, const Genome& genome,
                         const std::vector<std::string>* ids, const std::vector<KeptStart>* kept,
                         const std::vector<StartConfidence>* confidences, const std::vector<int>* recordGroups,
                         const std::vector<int>* suggested) {
    Gff3Annotation result;
    result.text = "##gff-version 3\n";
    std::vector<std::string> seqIds;
    seqIds.reserve(genome.records.size());
    for (const SequenceRecord& record : genome.records) {
        seqIds.push_back(seqIdOf(record));
        // A record of no bases has no region a feature could lie in.
        if (record.length > 0)
            result.text += "##sequence-region " + seqIds.back() + " 1 " + std::to_string(record.length) + "\n";
    }
    for (std::size_t place = 0; place < order.size(); ++place) {
        const std::size_t i = order[place];
        if (i >= predicted.size() || i >= annotated.size()) continue;
        const SequenceRecord& record = recordAt(genome, predicted[i].record);
        if (!isFeature(predicted[i], record.length)) {
            ++result.genesLeftOut;
            continue;
        }
        const std::string id = ids != nullptr && i < ids->size() ? (*ids)[i] : "gene_" + std::to_string(place + 1);
        const KeptStart why = kept != nullptr && i < kept->size() ? (*kept)[i] : KeptStart::repredicted;
        const int suggestion = suggested != nullptr && i < suggested->size() ? (*suggested)[i] : 0;
        const StartConfidence confidence =
            confidences != nullptr && i < confidences->size() ? (*confidences)[i] : StartConfidence();
        const int group = recordGroups != nullptr && !recordGroups->empty()
                              ? (*recordGroups)[static_cast<std::size_t>(predicted[i].record)]
                              : -1;
        appendFeature(result.text, seqIds[static_cast<std::size_t>(predicted[i].record)], id, why, confidence,
                      predicted[i], annotated[i], record, group, suggestion);
    }
    return result;
}

}  // namespace quillet
