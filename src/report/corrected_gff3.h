// The user's own GFF3 annotation written back with the starts the run moved,
// so that every other feature, attribute, comment and the sequence section
// reach the user's tools exactly as they left them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One CDS line whose start the run moved.
struct Gff3StartMove {
    std::size_t lineStart = 0;    // byte offset in the annotation text of the first character of the CDS line
    long long newStart = 0;       // the CDS's new 5' end: column 4 on "+", column 5 on "-"
    long long annotatedStart = 0; // its 5' end as the line gives it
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
// - A feature the CDS names as Parent (ids compared unescaped, "Parent=a,b"
//   names two), and so on up through any depth, whose same column covered
//   the old start moves with it: to the new start when the CDS went beyond
//   the parent's end (upstream), or when the parent's end was the old start
//   and no other child of it still reaches there; otherwise to the farthest
//   end that its children still reach. A parent of several lines (one ID)
//   is weighed line by line: only a line whose range held the old start
//   follows. Parents gain no attributes.
//
// A move is ignored, leaving its line as it is, when its lineStart is not
// the start of a feature line before "##FASTA", the line is not a CDS on
// "+" or "-", an earlier move already names the line, annotatedStart is not
// the line's 5' end, newStart equals it, or newStart would pass the line's
// other end or fall below 1. Parents in a Parent cycle are left as they are.
std::string correctedGff3(const std::string& text, const std::vector<Gff3StartMove>& moves);
