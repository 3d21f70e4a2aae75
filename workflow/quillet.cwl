# ornifex as a CWL tool, for pipelines that describe their steps in CWL
# (cwltool, Toil, Arvados). The options are
# ornifex's own (ornifex --help); an input left out takes its default.
#   cwltool --validate quillet.cwl
#   cwltool --no-container quillet.cwl --genome genome.fna --annotation genes.gff
cwlVersion: v1.2
class: CommandLineTool
id: quillet
label: "Quillet (ornifex): re-predict the start codons of a bacterial or archaeal genome annotation"
doc: |
  Learns, without supervision, how the sequence around true and false start
  codons differs in the given genome, re-chooses every annotated gene's start
  codon and writes the annotation back with the better starts. Stop codons
  never move. See README.md of Quillet.

hints:
  SoftwareRequirement:
    packages:
      quillet:
        version: ["0.1.0"]

baseCommand: ornifex
arguments:
  - prefix: --outdir
    valueFrom: $(runtime.outdir)

inputs:
  genome:
    type: File
    doc: "The genome: FASTA (one or many records, plain or gzip-compressed) or a GenBank flat file."
    inputBinding:
      position: 1
  annotation:
    type: File?
    doc: >-
      The initial annotation (GFF3, GenBank, an NCBI protein table, GeneMark, Glimmer3, Prodigal's sco or
      default output, or a plain gene list). Left out, the genome is the annotation too: a GenBank flat
      file, or a GFF3 file with its sequences after ##FASTA.
    inputBinding:
      position: 2
  format:
    type:
      - "null"
      - type: enum
        symbols: [auto, GFF3, GBFF, GENBANK, REFSEQ, GENEMARKS, GLIMMER3, KALIX, SCO, PRODIGAL]
    doc: "The annotation's format; auto (the default) recognises it from the content."
    inputBinding:
      prefix: --format
  method:
    type:
      - "null"
      - type: enum
        symbols: [COMBINED, WINDOWS]
    doc: "The start model: COMBINED (the default, the better starts) or WINDOWS (the window model alone)."
    inputBinding:
      prefix: --method
  mode:
    type:
      - "null"
      - type: enum
        symbols: [auto, single]
    doc: "auto (the default): a start model for each genome of a mixture; single: one for all records."
    inputBinding:
      prefix: --mode
  maxorder:
    type: int?
    doc: "The highest Markov order trained (default 2)."
    inputBinding:
      prefix: --maxorder
  upstream:
    type: int?
    doc: "Bases of the window before a candidate codon (default 20)."
    inputBinding:
      prefix: --upstream
  downstream:
    type: int?
    doc: "Bases of the window after a candidate codon (default 20)."
    inputBinding:
      prefix: --downstream
  starts:
    type: string?
    doc: "The start codons, e.g. ATG,GTG (default ATG,GTG,TTG)."
    inputBinding:
      prefix: --starts
  stops:
    type: string?
    doc: "The stop codons (default TAA,TAG,TGA); give either this or table."
    inputBinding:
      prefix: --stops
  table:
    type: int?
    doc: "An NCBI genetic code (default 11): its stop codons, and the table the proteins are translated with."
    inputBinding:
      prefix: --table

stdout: console.txt

outputs:
  predictions:
    type: File
    doc: "tis_predictions.txt: the predicted start of every gene."
    outputBinding:
      glob: tis_predictions.txt
  candidates:
    type: File
    doc: "all_candidates.txt: every candidate start of every gene, with its posteriors."
    outputBinding:
      glob: all_candidates.txt
  parameters:
    type: File
    doc: "paramters.txt: the learned tables, the candidate distribution and the priors."
    outputBinding:
      glob: paramters.txt
  model_logo:
    type: File
    doc: "tis_model.svg: sequence logos of the learned models."
    outputBinding:
      glob: tis_model.svg
  predictions_gff3:
    type: File
    doc: "tis_predictions.gff3: the predictions as GFF3."
    outputBinding:
      glob: tis_predictions.gff3
  proteins:
    type: File
    doc: "proteins.faa: the protein of every re-predicted gene."
    outputBinding:
      glob: proteins.faa
  coding_sequences:
    type: File
    doc: "genes.ffn: the coding sequence of every re-predicted gene."
    outputBinding:
      glob: genes.ffn
  corrected_gff3:
    type: File?
    doc: "corrected.gff3: a GFF3 annotation with the moved starts written in (GFF3 annotations only)."
    outputBinding:
      glob: corrected.gff3
  corrected_gbff:
    type: File?
    doc: "corrected.gbff: a GenBank annotation with the moved starts, new translations and a note (GenBank only)."
    outputBinding:
      glob: corrected.gbff
  console:
    type: stdout
    doc: "console.txt: the run's report."
