// The GFF3 converter's gene lines of one sequence, for tests that name it.
#pragma once

#include <string>

#include "input/gff3_annotation.h"

using namespace quillet;

// The lines under the converter's ">SEQID" lines for `id`; an empty `id`
// takes the sequence the first of those lines names.
inline std::string gff3GenesOf(const std::string& text, const std::string& id) {
    const std::string converted = convertGff3Text(text);
    std::string wanted = id, current, genes;
    bool named = false;
    for (std::size_t at = 0; at < converted.size();) {
        const std::size_t end = converted.find('\n', at);
        const std::string line = converted.substr(at, end - at);
        at = end == std::string::npos ? converted.size() : end + 1;
        if (line[0] == '>') {
            current = line.substr(1);
            if (!named && wanted.empty()) wanted = current;
            named = true;
        } else if (current == wanted) {
            genes += line + "\n";
        }
    }
    return genes;
}
