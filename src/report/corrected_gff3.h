// The user's own GFF3 annotation written back with the starts the run moved,
// so that every other feature, attribute, comment and the sequence section
// reach the user's tools exactly as they left them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/file_io.h"

namespace quillet {

// One CDS line whose start the run moved.
struct Gff3StartMove {
    std::size_t lineStart;        // byte offset in the annotation text of the first character of the CDS line
    long long newStart;           // the CDS's new 5' end: column 4 on "+", column 5 on "-"
    long long annotatedStart;     // its 5' end as the line gives it
    // Further attributes for the line ("tag=value;tag=value", escaped), put
    // after the move's own; with a newStart equal to annotatedStart, the
    // line keeps its coordinates and only gains these.
    std::string attributes;

    // The three coordinates with or without further attributes.
    Gff3StartMove(std::size_t line = 0, long long moved = 0, long long given = 0, std::string further = {})
        : lineStart(line), newStart(moved), annotatedStart(given), attributes(std::move(further)) {}
};

// The annotation `text` written back line for line and in its order, every
// byte kept (line ends, directives, comments, other features, everything
// from "##FASTA" on) except where a move applies:
//
// - The moved CDS line gets `newStart` in column 4 ("+") or 5 ("-"), and
//   column 9 ends in "annotated_start=N;start_moved=true" (N the
//   annotatedStart). Attributes of those two names already on the line are
//   dropped first; a column 9 that is "." or empty, or missing on a line of
//   eight columns, becomes just the two attributes.
// - The features above the CDS follow its start on the same column: its
//   Parent features (ids compared unescaped; "Parent=a,b" names two), their
//   parents, and so on up, wherever they stand in the file. Each line of
//   such a feature whose range held the old start is weighed on its own (a
//   feature of several lines under one ID moves only the lines that match):
//   it extends to the new start when that lies beyond its end (upstream);
//   when its end was the old start it moves in to the nearest place any of
//   its children inside it still reaches: the new start, the old start
//   when another child still begins there, or the nearest other child's
//   end in between. Any other line keeps its ends. Parents gain no
//   attributes.
//
// A move is ignored, leaving its line as it is, when its lineStart is not
// the start of a feature line before the sequence section ("##FASTA" or a
// ">" line), the line is not a CDS on "+" or "-", the line already took an
// earlier move, annotatedStart is not the line's 5' end, newStart equals
// it, or newStart would pass the line's other end or fall below 1. Lines on
// a Parent cycle keep their ends.
//
// `cautious` (the option form's copy): a moved CDS also loses the attributes
// that described its old start (Prodigal's start_type, rbs_motif,
// rbs_spacer, gc_cont, conf and scores); a line that a run wrote before
// keeps that run's annotated_start, moved or not, with start_moved against
// it; and the run's other attributes (suggested_start, start_model, edge,
// ...) are replaced, never repeated.
std::string correctedGff3(const std::string& text, const std::vector<Gff3StartMove>& moves, bool cautious = false);

// The same, put into `sink` piece by piece.
void writeCorrectedGff3(const std::string& text, const std::vector<Gff3StartMove>& moves, TextSink& sink,
                        bool cautious = false);

}  // namespace quillet
