#include "report/gene_table.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/number_format.h"

bool outputOrder(const FileGene& a, const FileGene& b) {
    return a.right > b.right || (a.right == b.right && a.left < b.left);
}

std::vector<std::size_t> tableOrder(const std::vector<FileGene>& genes) {
    std::vector<std::size_t> order(genes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting the indices takes the same steps as sorting the genes would,
    // so genes that tie in both ends keep the order they always had. A
    // lambda lets the comparison be inlined.
    std::sort(order.begin(), order.end(), [&genes](std::size_t x, std::size_t y) {
        const FileGene& a = genes[x];
        const FileGene& b = genes[y];
        return a.record < b.record || (a.record == b.record && outputOrder(a, b));
    });
    return order;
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

void appendGeneLine(std::string& out, const FileGene& record) {
    // Every field fits its buffer whole, so a line never exceeds this.
    char line[2 * integerSize + 2 + integerSize + 3 * realSize + 1];
    char* at = putInteger(line, record.left, 10);
    at = putInteger(at, record.right, 10);
    *at++ = ' ';
    *at++ = record.forward ? '+' : '-';
    at = putInteger(at, (static_cast<long long>(record.right) - record.left - 2) / 3, 15);
    at = putReal(at, record.pUpstreamFalse, 15);
    at = putReal(at, record.pTrue, 15);
    at = putReal(at, record.pDownstreamFalse, 15);
    *at++ = '\n';
    out.append(line, static_cast<std::size_t>(at - line));
}

bool writeGeneTable(const std::vector<FileGene>& genes, const std::vector<std::string>& recordIds,
                    const std::string& path) {
    const std::vector<std::size_t> order = tableOrder(genes);
    OutputFile file;
    if (!openOutput(file, path)) return false;
    const bool blocks = recordIds.size() > 1;
    std::string line;
    std::size_t next = 0;
    for (std::size_t record = 0; record < (blocks ? recordIds.size() : 1); ++record) {
        if (blocks) writeOutput(file, ">" + recordIds[record] + "\n");
        for (; next < order.size() && (!blocks || genes[order[next]].record == static_cast<int>(record)); ++next) {
            line.clear();
            appendGeneLine(line, genes[order[next]]);
            writeOutput(file, line);
        }
    }
    return closeOutput(file);
}
