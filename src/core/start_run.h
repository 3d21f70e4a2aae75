// The method on a genome and genes already in memory, from the genes as
// read to every gene's new start, its confidence and the learned model. It
// writes no file and no console: the command line and the Python module
// each show what it returns in their own way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input/gene_origin.h"
#include "input/gene_record.h"
#include "input/genome.h"
#include "model/genome_groups.h"
#include "model/search_settings.h"
#include "model/start_method.h"
#include "model/training.h"
#include "report/start_changes.h"
#include "report/start_confidence.h"

namespace quillet {

// How far the run trusts itself. The settings-file form has always moved
// every start the model chose, dropped genes cut at their record's end and
// written the sequences of the re-predicted genes alone; the option form and
// the module are cautious.
struct StartPolicy {
    // A gene at its record's edge, without a stop codon, or without a scored
    // candidate keeps its annotated start and is not trained on; every gene
    // comes back in every result, its protein and coding sequence too; the
    // copies of the annotation change what describes a moved start only.
    bool cautious = false;
    // A move whose confidence is below this is only suggested: the gene
    // keeps its annotated start in every result. 0: every move is made.
    double minConfidence = 0.0;
};

// The annotation's genes sorted for the run: the ones to re-predict, and the
// ones with no start to re-predict (a 5' end that runs off their record,
// and for a cautious run, no evidence to move it on),
// so that they are neither trained on nor scored and leave the run as
// annotated.
struct GeneSet {
    std::vector<GeneRecord> genes;    // re-predicted, strand positions; the model leaves its starts here
    std::vector<FileGene> annotated;  // the same genes as read, in file coordinates
    std::vector<GeneOrigin> origins;  // what the annotation says of each of them
    std::vector<FileGene> partial;    // kept as annotated
    std::vector<GeneOrigin> partialOrigins;
    std::vector<KeptStart> partialWhy;  // one each
    std::vector<char> partialNoStop;    // one each: 1 when it ends in no stop codon (its 3' end is cut)
    long long withoutStop = 0;  // genes whose last codon is no stop of the settings, among `stopChecked`
    long long stopChecked = 0;  // the genes that should end in a stop: re-predicted, or kept for want of one
    // Genes that end at their record's edge in no stop codon: cut there, not
    // whole, and dropped as the filter drops genes outside their record.
    std::vector<FileGene> cutAtEdge;
    std::vector<GeneOrigin> cutAtEdgeOrigins;
};

// Whether the gene's last codon lies in its record and is a stop of `search`.
bool endsInStop(const Genome& genome, const SearchSettings& search, const GeneRecord& gene);

// Sorts `annotated` (with `origins`, one each) on `genome` for `search`.
GeneSet sortGenes(const Genome& genome, std::vector<FileGene> annotated, std::vector<GeneOrigin> origins,
                  const SearchSettings& search, const StartPolicy& policy = StartPolicy());

// How many of the set's kept genes are kept for `why`.
long long keptFor(const GeneSet& set, KeptStart why);

// The stop codons of `search` as "TAA,TAG,TGA", for lines that name them.
std::string stopCodonList(const SearchSettings& search);

// What the training and the scoring leave: the model as it scored, what
// each pass did, and every candidate of every gene in file coordinates.
struct StartRun {
    StartModelRun model;
    std::vector<PassProgress> passes;  // one per order 0 .. MAXORDER
    std::vector<FileGene> candidates;
};

// The cascade over orders 0 .. maxOrder on `genes`, leaving their starts
// there, then the scoring of every candidate under the final model.
StartRun trainStarts(const Genome& genome, std::vector<GeneRecord>& genes, StartMethod method,
                     const SearchSettings& search, int maxOrder);

// The records of one genome of the run and the start model learned from
// their genes.
struct GroupRun {
    std::vector<int> records;         // record indices, ascending
    std::vector<std::size_t> genes;   // indices into the genes the run was given
    long long bases = 0;
    StartRun start;
};

// A run of one start model per genome of the records (one group for an
// isolate, or in single mode).
struct GroupedRun {
    GroupMode mode = GroupMode::single;
    std::vector<GroupRun> groups;
    std::vector<int> recordGroup;      // per record
    std::vector<FileGene> candidates;  // every group's, in their order
    std::string note;                  // why one model serves all records, in auto mode
};

// Groups the records (auto mode), then trains and scores each group's genes
// as trainStarts does, leaving every gene's start in `genes`.
GroupedRun trainGroups(const Genome& genome, std::vector<GeneRecord>& genes, StartMethod method,
                       const SearchSettings& search, int maxOrder, GroupMode mode);

// Scoring alone, with a model trained elsewhere: `model` as prepared for
// these genes (prepareStartModel) keeps what it learned and chooses every
// start of `genes`.
StartRun predictStarts(StartModelRun model, const Genome& genome, std::vector<GeneRecord>& genes);

// Every gene as the run leaves it: the re-predicted genes first, in the
// training's order, then the partial ones as annotated. `origins` point
// into the GeneSet it was collected from.
struct RunResults {
    std::vector<FileGene> predicted;
    std::vector<FileGene> annotated;
    std::vector<const GeneOrigin*> origins;
    std::vector<KeptStart> kept;     // why a gene keeps its annotated start, or that it was re-predicted
    // Prodigal's partial marks of a kept gene in genome order: bit 1 its
    // left end, bit 0 its right end runs off (10: left, 01: right).
    std::vector<unsigned char> partialEnds;
    std::vector<int> suggestedStart;  // a move below the minimum confidence, not made; 0: none
    StartPolicy policy;
    std::vector<std::string> ids;    // unique, the annotation's own where it has one
    std::vector<std::size_t> table;  // order of the prediction table
    std::vector<std::size_t> features;  // order of the GFF3 features and the sequence files
    std::vector<StartConfidence> confidences;  // unknown for partial genes and genes without a start
    std::size_t repredicted = 0;  // how many of the genes lead the lists as re-predicted
    std::vector<int> recordGroup;  // the start model of each record's genes; empty when one served all
};

// The results of `set` after its genes were re-predicted, with each start's
// confidence from the candidates, under `policy`.
RunResults collectResults(const Genome& genome, const GeneSet& set, const std::vector<FileGene>& candidates,
                          double temperature, const StartPolicy& policy = StartPolicy(), const Workers& workers = {});

// How the starts of the re-predicted genes stand against the annotation;
// a gene kept for want of evidence is not among them.
StartSummary repredictedStarts(const RunResults& results, const Genome& genome);

}  // namespace quillet
