#include "core/start_run.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/alphabet.h"
#include "common/parallel.h"
#include "model/candidates.h"
#include "report/gene_table.h"

namespace quillet {

namespace {

// A gene with no start codon at its annotated start within the first codon
// of its strand runs off the contig: what it lacks is sequence, not a start.
bool runsOffItsRecord(const Genome& genome, const SearchSettings& search, const GeneRecord& gene) {
    return gene.start != noStart && gene.start < 3 && !codonIn(search.startCodons, strandOf(genome, gene), gene.start);
}

// A gene whose stop end is its record's last base but no stop codon: the
// record was cut inside it. A whole gene may end there; a cut one has no
// stop to keep.
bool cutAtItsEdge(const Genome& genome, const SearchSettings& search, const GeneRecord& gene) {
    return static_cast<long long>(gene.stop) + 3 == static_cast<long long>(strandOf(genome, gene).size()) &&
           !endsInStop(genome, search, gene);
}

// The first in-frame stop codon of each frame of each strand of each record,
// found once: a reading frame is open to its record's first bases when no
// stop of its frame lies before the gene's start, and a scan from every gene
// of a long frame without stops would take time quadratic in the genes.
struct FirstStops {
    std::vector<long long> position;  // per record, strand and frame; -2: not looked for, -1: none
};

long long firstStopOf(FirstStops& found, const Genome& genome, const SearchSettings& search, const GeneRecord& gene) {
    const int frame = gene.start % 3;
    const std::size_t slot = (static_cast<std::size_t>(gene.record) * 2 + (gene.forward ? 0 : 1)) * 3 +
                             static_cast<std::size_t>(frame);
    if (found.position.size() <= slot) found.position.resize(genome.records.size() * 6, -2);
    long long& first = found.position[slot];
    if (first == -2) {
        const std::string& strand = strandOf(genome, gene);
        first = -1;
        for (long long at = frame; at + 3 <= static_cast<long long>(strand.size()); at += 3)
            if (codonIn(search.stopCodons, strand, static_cast<int>(at))) {
                first = at;
                break;
            }
    }
    return first;
}

// A reading frame without an in-frame stop upstream of the start, up to the
// record's first bases: the true start may lie before the sequence begins.
bool openToTheEdge(FirstStops& found, const Genome& genome, const SearchSettings& search, const GeneRecord& gene) {
    const long long first = firstStopOf(found, genome, search, gene);
    return first < 0 || first + 3 > gene.start;
}

// Whether a candidate's windows and their context bases fit between the
// gene's stop and its record's end; when they do not, no candidate of the
// gene can be scored.
bool windowsFit(const SearchSettings& search, const GeneRecord& gene, long long recordLength) {
    return static_cast<long long>(gene.stop) + search.downstream + 1 + std::max(search.maxOrder, 0) <= recordLength;
}

// Genes whose last codon is no stop of the settings: genome and annotation
// may not belong together.
long long genesWithoutStop(const Genome& genome, const SearchSettings& search, const std::vector<GeneRecord>& genes) {
    return std::count_if(genes.begin(), genes.end(),
                         [&](const GeneRecord& gene) { return !endsInStop(genome, search, gene); });
}

// The scored candidates by their ends, for the posteriors of a start that
// was not chosen.
struct CandidateKey {
    int record, left, right;
    bool forward;
    bool operator==(const CandidateKey& other) const {
        return record == other.record && left == other.left && right == other.right && forward == other.forward;
    }
};
struct CandidateKeyHash {
    std::size_t operator()(const CandidateKey& key) const {
        return std::hash<long long>()((static_cast<long long>(key.record) << 40) ^
                                      (static_cast<long long>(key.left) << 20) ^ key.right) ^
               static_cast<std::size_t>(key.forward);
    }
};
using CandidateIndex = std::unordered_map<CandidateKey, Posteriors, CandidateKeyHash>;

CandidateIndex indexCandidates(const std::vector<FileGene>& candidates) {
    CandidateIndex index;
    index.reserve(candidates.size());
    for (const FileGene& c : candidates) index.emplace(CandidateKey{c.record, c.left, c.right, c.forward}, c.posteriors);
    return index;
}

// IDs as the annotation gave them, so that results join back to it; a gene
// without one is gene_N, N its place in the prediction table. A repeated ID
// gets "_2", "_3", ... so that every ID names one gene.
std::vector<std::string> uniqueIds(const RunResults& results) {
    std::vector<std::string> ids(results.predicted.size());
    std::unordered_set<std::string> taken;
    for (std::size_t place = 0; place < results.table.size(); ++place) {
        const std::size_t i = results.table[place];
        const std::string own = results.origins[i]->id;
        std::string id = own.empty() ? "gene_" + std::to_string(place + 1) : own;
        for (int copy = 2; !taken.insert(id).second; ++copy) id = own.empty() ? id + "_" : own + "_" + std::to_string(copy);
        ids[i] = std::move(id);
    }
    return ids;
}

// GFF3 tools (bgzip and tabix among them) want features by start within
// each sequence, and sequences in the order of the genome.
std::vector<std::size_t> featureOrder(const std::vector<FileGene>& genes) {
    std::vector<std::size_t> order(genes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&genes](std::size_t a, std::size_t b) {
        const FileGene &x = genes[a], &y = genes[b];
        if (x.record != y.record) return x.record < y.record;
        if (x.left != y.left) return x.left < y.left;
        return x.right < y.right;
    });
    return order;
}

}  // namespace

bool endsInStop(const Genome& genome, const SearchSettings& search, const GeneRecord& gene) {
    const std::string& strand = strandOf(genome, gene);
    const bool inside = gene.stop >= 0 && static_cast<long long>(gene.stop) + 3 <= static_cast<long long>(strand.size());
    return inside && codonIn(search.stopCodons, strand, gene.stop);
}

GeneSet sortGenes(const Genome& genome, std::vector<FileGene> annotated, std::vector<GeneOrigin> origins,
                  const SearchSettings& search, const StartPolicy& policy) {
    GeneSet set;
    origins.resize(annotated.size());
    set.genes.reserve(annotated.size());
    for (const FileGene& gene : annotated)
        set.genes.push_back(toStrandPositions(gene, recordAt(genome, gene.record).length));
    auto keep = [&](std::size_t i, KeptStart why, bool noStop) {
        set.partial.push_back(annotated[i]);
        set.partialOrigins.push_back(std::move(origins[i]));
        set.partialWhy.push_back(why);
        set.partialNoStop.push_back(noStop ? 1 : 0);
    };
    FirstStops firstStops;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < set.genes.size(); ++i) {
        const GeneRecord& gene = set.genes[i];
        if (cutAtItsEdge(genome, search, gene)) {
            if (policy.cautious) {
                keep(i, KeptStart::atEdge, true);
            } else {
                set.cutAtEdge.push_back(annotated[i]);
                set.cutAtEdgeOrigins.push_back(std::move(origins[i]));
            }
            continue;
        }
        if (origins[i].partialStart || runsOffItsRecord(genome, search, gene)) {
            keep(i, KeptStart::partialStart, !endsInStop(genome, search, gene));
            continue;
        }
        if (policy.cautious) {
            const long long length = static_cast<long long>(strandOf(genome, gene).size());
            if (!endsInStop(genome, search, gene)) {
                // Within a codon or two of the edge it was cut there; anywhere
                // else it is counted with the genes that may not belong here.
                const bool cut = static_cast<long long>(gene.stop) + 6 > length;
                if (!cut) {
                    ++set.stopChecked;
                    ++set.withoutStop;
                }
                keep(i, cut ? KeptStart::atEdge : KeptStart::unscored, true);
                continue;
            }
            if (openToTheEdge(firstStops, genome, search, gene) || !windowsFit(search, gene, length)) {
                ++set.stopChecked;
                keep(i, KeptStart::atEdge, false);
                continue;
            }
        }
        set.genes[kept] = set.genes[i];
        // A copy given back trains from the starts its first run began
        // from, so that it learns what that run learned and keeps its starts.
        if (policy.cautious && origins[i].earlierStart != 0) {
            FileGene earlier = annotated[i];
            (earlier.forward ? earlier.left : earlier.right) = origins[i].earlierStart;
            const int length = recordAt(genome, earlier.record).length;
            if (earlier.left >= 1 && earlier.left < earlier.right && earlier.right <= length &&
                (earlier.right - earlier.left + 1) % 3 == 0)
                set.genes[kept].start = toStrandPositions(earlier, length).start;
        }
        annotated[kept] = annotated[i];
        if (kept != i) origins[kept] = std::move(origins[i]);
        ++kept;
    }
    set.genes.resize(kept);
    annotated.resize(kept);
    origins.resize(kept);
    set.annotated = std::move(annotated);
    set.origins = std::move(origins);
    set.withoutStop += genesWithoutStop(genome, search, set.genes);
    set.stopChecked += static_cast<long long>(set.genes.size());
    return set;
}

long long keptFor(const GeneSet& set, KeptStart why) {
    return std::count(set.partialWhy.begin(), set.partialWhy.end(), why);
}

std::string stopCodonList(const SearchSettings& search) {
    std::string list;
    if (std::none_of(search.stopCodons.begin(), search.stopCodons.end(), [](bool stop) { return stop; }))
        return "(no stop codon is set)";
    for (int code = 0; code < 64; ++code)
        if (search.stopCodons[static_cast<std::size_t>(code)]) list += (list.empty() ? "" : ",") + codonName(code);
    return list;
}

StartRun trainStarts(const Genome& genome, std::vector<GeneRecord>& genes, StartMethod method,
                     const SearchSettings& search, int maxOrder) {
    StartRun run;
    run.model = prepareStartModel(method, search, genome, genes);
    for (int order = 0; order <= maxOrder; ++order)
        run.passes.push_back(trainStartModelPass(run.model, order, genome, genes));
    setTrainedOrder(run.model, maxOrder < 0 ? -1 : maxOrder);
    run.candidates = scoreStartModel(run.model, genome, genes);
    // What the model found for these genes is spent once they are scored;
    // the reports read only what it learned.
    run.model = learnedStartModel(run.model);
    return run;
}

GroupedRun trainGroups(const Genome& genome, std::vector<GeneRecord>& genes, StartMethod method,
                       const SearchSettings& search, int maxOrder, GroupMode mode) {
    GroupedRun run;
    run.mode = mode;
    GenomeGroups found;
    found.recordGroup.assign(genome.records.size(), 0);
    if (mode == GroupMode::automatic) {
        found = findGenomeGroups(genome, genes, search.workers);
        releaseFreedMemory();
        if (found.count == 1 && found.oneGroupReason.empty()) found.oneGroupReason = "the records are one genome";
    }
    run.recordGroup = found.recordGroup;
    std::vector<GroupRun>& groups = run.groups;
    groups.resize(static_cast<std::size_t>(found.count));
    for (std::size_t r = 0; r < genome.records.size(); ++r) {
        GroupRun& group = groups[static_cast<std::size_t>(found.recordGroup[r])];
        group.records.push_back(static_cast<int>(r));
        group.bases += genome.records[r].length;
    }
    for (std::size_t g = 0; g < genes.size(); ++g)
        groups[static_cast<std::size_t>(found.recordGroup[static_cast<std::size_t>(genes[g].record)])].genes.push_back(g);
    // A group whose genes mostly end in no stop codon learns junk; then one
    // model serves all records, as a run without groups would.
    if (groups.size() > 1) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            std::vector<GeneRecord> own;
            for (const std::size_t g : groups[i].genes) own.push_back(genes[g]);
            if (2 * genesWithoutStop(genome, search, own) > static_cast<long long>(own.size())) {
                run.note = "group " + std::to_string(i + 1) + " has mostly genes without a stop codon";
                found.count = 1;
                break;
            }
        }
        if (found.count == 1) {
            GroupRun all;
            for (GroupRun& group : groups) all.bases += group.bases;
            for (std::size_t r = 0; r < genome.records.size(); ++r) all.records.push_back(static_cast<int>(r));
            for (std::size_t g = 0; g < genes.size(); ++g) all.genes.push_back(g);
            groups.assign(1, std::move(all));
            run.recordGroup.assign(genome.records.size(), 0);
        }
    } else if (mode == GroupMode::automatic) {
        run.note = found.oneGroupReason;
    }
    if (groups.size() == 1) {
        // The training's candidates and its states take about
        // three bytes for each base the genes span. (Groups trained one after
        // another each take less, and reuse what the one before freed.)
        if (search.workers.count == 1) {
            // Genes that overlap are not counted beyond both strands' bases.
            std::size_t spanned = 0;
            for (const GeneRecord& gene : genes)
                if (gene.start >= 0)
                    spanned += static_cast<std::size_t>(std::llabs(static_cast<long long>(gene.stop) - gene.start)) + 3;
            prefaultHeap(3 * std::min(spanned, 2 * static_cast<std::size_t>(std::max(genome.length, 0LL))));
        }
        // One model: the genes are trained on as given, in their order.
        groups[0].start = trainStarts(genome, genes, method, search, maxOrder);
        run.candidates = std::move(groups[0].start.candidates);
        return run;
    }
    // Each group learns from its own genes alone, so the groups train side
    // by side, the largest first so that none is left to run on its own at
    // the end; the threads that no group holds help inside the groups.
    std::vector<std::size_t> bySize(groups.size());
    for (std::size_t i = 0; i < bySize.size(); ++i) bySize[i] = i;
    std::stable_sort(bySize.begin(), bySize.end(), [&](std::size_t a, std::size_t b) {
        return groups[a].genes.size() > groups[b].genes.size();
    });
    forEachPiece(search.workers, groups.size(), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t at = begin; at < end; ++at) {
            GroupRun& group = groups[bySize[at]];
            std::vector<GeneRecord> own;
            own.reserve(group.genes.size());
            for (const std::size_t g : group.genes) own.push_back(genes[g]);
            group.start = trainStarts(genome, own, method, search, maxOrder);
            for (std::size_t i = 0; i < own.size(); ++i) genes[group.genes[i]] = own[i];
        }
    });
    std::size_t candidates = 0;
    for (const GroupRun& group : groups) candidates += group.start.candidates.size();
    run.candidates.reserve(candidates);
    for (GroupRun& group : groups) {
        run.candidates.insert(run.candidates.end(), std::make_move_iterator(group.start.candidates.begin()),
                              std::make_move_iterator(group.start.candidates.end()));
        std::vector<FileGene>().swap(group.start.candidates);
    }
    return run;
}

StartRun predictStarts(StartModelRun model, const Genome& genome, std::vector<GeneRecord>& genes) {
    StartRun run;
    run.model = std::move(model);
    // A model never trained (MAXORDER below 0) chooses nothing: the starts
    // stay as given, as in a run that trains no order.
    if (trainedOrder(run.model) >= 0) run.passes.push_back(chooseStarts(run.model, genome, genes));
    run.candidates = scoreStartModel(run.model, genome, genes);
    return run;
}

RunResults collectResults(const Genome& genome, const GeneSet& set, const std::vector<FileGene>& candidates,
                          double temperature, const StartPolicy& policy, const Workers& workers) {
    RunResults results;
    const std::size_t count = set.genes.size() + set.partial.size();
    results.repredicted = set.genes.size();
    results.policy = policy;
    results.predicted.reserve(count);
    for (const GeneRecord& gene : set.genes)
        results.predicted.push_back(toFileCoordinates(gene, recordAt(genome, gene.record).length));
    results.confidences = startConfidences(results.predicted, candidates, temperature, workers);
    results.confidences.resize(count);

    results.annotated = set.annotated;
    for (const GeneOrigin& origin : set.origins) results.origins.push_back(&origin);
    results.kept.assign(set.genes.size(), KeptStart::repredicted);
    results.partialEnds.assign(count, 0);
    results.suggestedStart.assign(count, 0);
    CandidateIndex index;
    for (std::size_t i = 0; i < set.genes.size(); ++i) {
        FileGene& now = results.predicted[i];
        const FileGene& before = results.annotated[i];
        if (policy.cautious && !results.confidences[i].known) {
            // No candidate was scored: nothing speaks for any other start.
            now = before;
            results.kept[i] = KeptStart::unscored;
        } else if (policy.minConfidence > 0.0 && startEnd(now) != startEnd(before) &&
                   results.confidences[i].confidence < policy.minConfidence) {
            results.suggestedStart[i] = startEnd(now);
            now = before;
            if (index.empty()) index = indexCandidates(candidates);
            const auto found = index.find(CandidateKey{before.record, before.left, before.right, before.forward});
            now.posteriors = found == index.end() ? Posteriors() : found->second;
        }
    }
    for (std::size_t i = 0; i < set.partial.size(); ++i) {
        const FileGene& gene = set.partial[i];
        results.predicted.push_back(gene);
        results.annotated.push_back(gene);
        results.origins.push_back(&set.partialOrigins[i]);
        const KeptStart why = i < set.partialWhy.size() ? set.partialWhy[i] : KeptStart::partialStart;
        results.kept.push_back(why);
        const bool fivePrime = why == KeptStart::partialStart;
        const bool threePrime = i < set.partialNoStop.size() && set.partialNoStop[i];
        const bool left = gene.forward ? fivePrime : threePrime, right = gene.forward ? threePrime : fivePrime;
        results.partialEnds[results.predicted.size() - 1] = static_cast<unsigned char>((left ? 2 : 0) | (right ? 1 : 0));
    }
    results.table = tableOrder(results.predicted);
    results.features = featureOrder(results.predicted);
    results.ids = uniqueIds(results);
    return results;
}

StartSummary repredictedStarts(const RunResults& results, const Genome& genome) {
    std::vector<FileGene> predicted, annotated;
    for (std::size_t i = 0; i < results.repredicted; ++i)
        if (results.kept[i] == KeptStart::repredicted) {
            predicted.push_back(results.predicted[i]);
            annotated.push_back(results.annotated[i]);
        }
    return summariseStarts(predicted, annotated, genome);
}

}  // namespace quillet
