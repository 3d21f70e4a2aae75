#include "report/gene_table.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/number_format.h"

bool outputOrder(const GeneRecord& a, const GeneRecord& b) {
    return a.stop > b.stop || (a.stop == b.stop && a.start < b.start);
}

namespace {

// Writes `size` characters of `field` right-aligned in `width` columns.
char* putField(char* out, const char* field, std::size_t size, std::size_t width) {
    for (std::size_t pad = size; pad < width; ++pad) *out++ = ' ';
    for (std::size_t c = 0; c < size; ++c) *out++ = field[c];
    return out;
}

char* putInteger(char* out, long long value, std::size_t width) {
    char field[integerSize];
    return putField(out, field, formatInteger(value, field), width);
}

char* putReal(char* out, double value, std::size_t width) {
    char field[realSize];
    return putField(out, field, formatReal(value, field), width);
}

}  // namespace

void appendGeneLine(std::string& out, const GeneRecord& record) {
    // Every field fits its buffer whole, so a line never exceeds this.
    char line[2 * integerSize + 2 + integerSize + 3 * realSize + 1];
    char* at = putInteger(line, record.start, 10);
    at = putInteger(at, record.stop, 10);
    *at++ = ' ';
    *at++ = record.forward ? '+' : '-';
    at = putInteger(at, (static_cast<long long>(record.stop) - record.start - 2) / 3, 15);
    at = putReal(at, record.pUpstreamFalse, 15);
    at = putReal(at, record.pTrue, 15);
    at = putReal(at, record.pDownstreamFalse, 15);
    *at++ = '\n';
    out.append(line, static_cast<std::size_t>(at - line));
}

bool writeGeneTable(std::vector<GeneRecord>& records, const std::string& path) {
    // A lambda lets the comparison be inlined; the order is outputOrder's.
    std::sort(records.begin(), records.end(), [](const GeneRecord& a, const GeneRecord& b) { return outputOrder(a, b); });
    OutputFile file;
    if (!openOutput(file, path)) return false;
    std::string line;
    for (const GeneRecord& record : records) {
        line.clear();
        appendGeneLine(line, record);
        writeOutput(file, line);
    }
    return closeOutput(file);
}
