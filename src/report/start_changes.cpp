#include "report/start_changes.h"

namespace quillet {

// A start of -1 comes back from toFileCoordinates as left end 0 (forward) or
// right end L + 1 (reverse): outside the record either way. Upstream is
// towards smaller coordinates on the forward strand, larger on the reverse.
StartChange classifyStart(const FileGene& predicted, const FileGene& annotated, int recordLength) {
    const int now = startEnd(predicted);
    if (now < 1 || now > recordLength) return StartChange::noStartCodon;
    const int before = startEnd(annotated);
    if (now == before) return StartChange::kept;
    const bool upstream = predicted.forward ? now < before : now > before;
    return upstream ? StartChange::movedUpstream : StartChange::movedDownstream;
}

StartSummary summariseStarts(const std::vector<FileGene>& predicted, const std::vector<FileGene>& annotated,
                             const Genome& genome) {
    StartSummary summary;
    for (std::size_t i = 0; i < predicted.size() && i < annotated.size(); ++i) {
        switch (classifyStart(predicted[i], annotated[i], recordAt(genome, predicted[i].record).length)) {
            case StartChange::kept: ++summary.kept; break;
            case StartChange::movedUpstream: ++summary.movedUpstream; break;
            case StartChange::movedDownstream: ++summary.movedDownstream; break;
            case StartChange::noStartCodon: ++summary.noStartCodon; break;
        }
    }
    return summary;
}

}  // namespace quillet
