#include "report/gene_table.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/number_format.h"

bool outputOrder(const GeneRecord& a, const GeneRecord& b) {
    return a.stop > b.stop || (a.stop == b.stop && a.start < b.start);
}

void appendGeneLine(std::string& out, const GeneRecord& record) {
    appendPadded(out, record.start, 10);
    appendPadded(out, record.stop, 10);
    out += ' ';
    out += record.forward ? '+' : '-';
    appendPadded(out, (static_cast<long long>(record.stop) - record.start - 2) / 3, 15);
    for (double value : {record.pUpstreamFalse, record.pTrue, record.pDownstreamFalse}) {
        std::string number;
        appendReal(number, value);
        appendPadded(out, number, 15);
    }
    out += '\n';
}

bool writeGeneTable(std::vector<GeneRecord>& records, const std::string& path) {
    std::sort(records.begin(), records.end(), outputOrder);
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
