#include "report/gene_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/file_io.h"
#include "common/number_format.h"

namespace quillet {

bool outputOrder(const FileGene& a, const FileGene& b) {
    return a.right > b.right || (a.right == b.right && a.left < b.left);
}

namespace {

// What the order reads of a line, beside its place: sorted by value, the
// keys take the same steps as sorting the genes themselves would, so genes
// that tie in both ends keep the order they always had. 16 bytes, a third
// of what sorting copies of the genes would hold.
struct OrderKey {
    int record;
    int right;
    int left;
    std::uint32_t index;
};

// Within a record, outputOrder's; a lambda lets the comparison be inlined.
inline bool keyBefore(const OrderKey& a, const OrderKey& b) {
    return a.record < b.record ||
           (a.record == b.record && (a.right > b.right || (a.right == b.right && a.left < b.left)));
}

std::vector<OrderKey> keysInPlace(const std::vector<FileGene>& genes) {
    std::vector<OrderKey> keys(genes.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = {genes[i].record, genes[i].right, genes[i].left, static_cast<std::uint32_t>(i)};
    return keys;
}

// Keys each thread sorts at least when threads share a sort.
constexpr std::size_t sortGrain = 16384;

// With threads: pieces sorted side by side, their places breaking ties,
// then merged pairwise. When no two keys tie that is the one order std::sort
// can give; when some do, std::sort decides, as on one thread.
bool sortTogether(std::vector<OrderKey>& keys, const Workers& workers) {
    const auto strictly = [](const OrderKey& a, const OrderKey& b) {
        return keyBefore(a, b) || (!keyBefore(b, a) && a.index < b.index);
    };
    const std::size_t n = keys.size();
    std::size_t width = std::max(sortGrain, (n + static_cast<std::size_t>(workers.count) - 1) /
                                                static_cast<std::size_t>(workers.count));
    forEachPiece(workers, pieceCount(n, width), 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t p = begin; p < end; ++p)
            std::sort(keys.begin() + static_cast<std::ptrdiff_t>(p * width),
                      keys.begin() + static_cast<std::ptrdiff_t>(std::min(n, (p + 1) * width)), strictly);
    });
    std::vector<OrderKey> merged(n);
    for (; width < n; width *= 2) {
        forEachPiece(workers, pieceCount(n, 2 * width), 1, [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t p = begin; p < end; ++p) {
                const std::size_t from = p * 2 * width, middle = std::min(n, from + width),
                                  to = std::min(n, from + 2 * width);
                std::merge(keys.begin() + static_cast<std::ptrdiff_t>(from),
                           keys.begin() + static_cast<std::ptrdiff_t>(middle),
                           keys.begin() + static_cast<std::ptrdiff_t>(middle),
                           keys.begin() + static_cast<std::ptrdiff_t>(to),
                           merged.begin() + static_cast<std::ptrdiff_t>(from), strictly);
            }
        });
        keys.swap(merged);
    }
    for (std::size_t i = 1; i < n; ++i)
        if (!keyBefore(keys[i - 1], keys[i])) return false;
    return true;
}

std::vector<OrderKey> sortedKeys(const std::vector<FileGene>& genes, const Workers& workers = {}) {
    std::vector<OrderKey> keys = keysInPlace(genes);
    if (workers.count > 1 && keys.size() > 2 * sortGrain) {
        if (sortTogether(keys, workers)) return keys;
        keys = keysInPlace(genes);
    }
    // Genes that tie in both ends keep the order std::sort has always left them in.
    std::sort(keys.begin(), keys.end(), keyBefore);
    return keys;
}

}  // namespace

std::vector<std::size_t> tableOrder(const std::vector<FileGene>& genes) {
    const std::vector<OrderKey> keys = sortedKeys(genes);
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
}

namespace {

// Room after a line for the whole-word writes of its last field.
constexpr std::size_t fieldSlack = 16;

// Writes `size` characters of `field` right-aligned in `width` columns. A
// field that fits writes 16 spaces and 16 characters of `field` (which has
// room for them) whole; the bytes past its width are written over by the
// next field, or left past the line's end.
char* putField(char* out, const char* field, std::size_t size, std::size_t width) {
    if (size <= width && width <= fieldSlack) {
        std::memset(out, ' ', fieldSlack);
        std::memcpy(out + (width - size), field, fieldSlack);
        return out + width;
    }
    for (std::size_t pad = size; pad < width; ++pad) *out++ = ' ';
    for (std::size_t c = 0; c < size; ++c) *out++ = field[c];
    return out;
}

char* putInteger(char* out, long long value, std::size_t width) {
    char field[integerSize] = {};
    return putField(out, field, formatInteger(value, field), width);
}

char* putReal(char* out, double value, std::size_t width) {
    char field[realSize] = {};
    return putField(out, field, formatReal(value, field), width);
}

}  // namespace

void appendGeneLine(std::string& out, const FileGene& record) {
    // Every field fits its buffer whole, so a line never exceeds this.
    char line[2 * integerSize + 2 + integerSize + 3 * realSize + 1 + fieldSlack];
    char* at = putInteger(line, record.left, 10);
    at = putInteger(at, record.right, 10);
    *at++ = ' ';
    *at++ = record.forward ? '+' : '-';
    at = putInteger(at, (static_cast<long long>(record.right) - record.left - 2) / 3, 15);
    at = putReal(at, record.posteriors.pUpstreamFalse, 15);
    at = putReal(at, record.posteriors.pTrue, 15);
    at = putReal(at, record.posteriors.pDownstreamFalse, 15);
    *at++ = '\n';
    out.append(line, static_cast<std::size_t>(at - line));
}

namespace {

// Lines in one piece of a table made side by side.
constexpr std::size_t tableGrain = 2048;

}  // namespace

void writeGeneTable(const std::vector<FileGene>& genes, const std::vector<std::string>& recordIds, TextSink& sink,
                    const Workers& workers) {
    const std::vector<OrderKey> order = sortedKeys(genes, workers);
    const bool blocks = recordIds.size() > 1;
    // Each record's block opens before its first line; the blocks of
    // records without lines stand where their turn comes.
    std::vector<std::size_t> firstLine(blocks ? recordIds.size() : 0);
    for (std::size_t record = 0, next = 0; record < firstLine.size(); ++record) {
        while (next < order.size() && order[next].record < static_cast<int>(record)) ++next;
        firstLine[record] = next;
    }
    writeInPieces(
        workers, order.size() + 1, tableGrain, 1,
        [&](std::size_t begin, std::size_t end, std::string* text) {
            // The record blocks opening at or after line `begin`.
            std::size_t record = static_cast<std::size_t>(
                std::lower_bound(firstLine.begin(), firstLine.end(), begin) - firstLine.begin());
            // The last item stands for the blocks of records after the last line.
            for (std::size_t i = begin; i < end; ++i) {
                for (; record < firstLine.size() && firstLine[record] == i; ++record)
                    *text += ">" + recordIds[record] + "\n";
                if (i < order.size()) appendGeneLine(*text, genes[order[i].index]);
            }
        },
        [&](std::size_t, const std::string& text) { put(sink, text); });
}

bool writeGeneTable(const std::vector<FileGene>& genes, const std::vector<std::string>& recordIds,
                    const std::string& path, const Workers& workers) {
    OutputFile file;
    if (!openOutput(file, path)) return false;
    TextSink sink{nullptr, &file};
    writeGeneTable(genes, recordIds, sink, workers);
    return closeOutput(file);
}

}  // namespace quillet
