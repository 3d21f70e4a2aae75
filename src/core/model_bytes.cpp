/*
 * Turns a trained model into one byte string and back, with fields written raw in a fixed order
 * and no names or tags between them. Each put has a get that must read the same fields in the same
 * order and widths, since a mismatch shifts what comes after it. A Reader carries the position
 * through the nested get calls, which check sizes and shapes on the way and throw FormatError at
 * the first that does not fit.
 */
#include "core/model_bytes.h"

#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

namespace quillet {

namespace {

// Bumped whenever a field is added, removed or reordered: bytes of another
// layout are refused rather than misread.
constexpr std::uint32_t formatVersion = 1;
// An array rather than a pointer, so that sizeof counts the text and its closing zero: 13 + 1 = 14
// bytes, both written and compared.
const char magic[] = "QUILLET-MODEL";
// Written as a number and read back the same way: a machine of the other
// byte order reads it reversed and refuses the bytes.
constexpr std::uint32_t byteOrderMark = 0x01020304;

struct Writer {
    std::string out;

    template <typename T>
    void raw(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const char* bytes = reinterpret_cast<const char*>(&value);
        out.append(bytes, sizeof value);
    }
    // An int field or a count is widened to 8 bytes here, so it is read back with integer(),
    // number() or size(), not raw<int>().
    void number(std::int64_t value) { raw(value); }
    void real(double value) { raw(value); }
    void flag(bool value) { raw(static_cast<std::uint8_t>(value)); }
    void text(const std::string& value) {
        number(static_cast<std::int64_t>(value.size()));
        out += value;
    }
    template <typename T>
    void list(const std::vector<T>& values) {
        number(static_cast<std::int64_t>(values.size()));
        if (!values.empty()) out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
};

// Holds a reference, so the byte string must outlive the Reader. The position moves only after a
// length check, so it stays at or below in.size() and in.size() - at cannot wrap round.
struct Reader {
    const std::string& in;
    std::size_t at = 0;

    [[noreturn]] void fail() const { throw FormatError("the model data is cut short or damaged"); }

    template <typename T>
    T raw() {
        static_assert(std::is_trivially_copyable_v<T>);
        if (in.size() - at < sizeof(T)) fail();
        T value;
        std::memcpy(&value, in.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::int64_t number() { return raw<std::int64_t>(); }
    int integer() {
        const std::int64_t value = number();
        if (value < INT32_MIN || value > INT32_MAX) fail();
        return static_cast<int>(value);
    }
    double real() { return raw<double>(); }
    bool flag() { return raw<std::uint8_t>() != 0; }
    // Reads a count and checks that so many items can still follow, before the caller allocates
    // for them. Dividing what is left avoids an overflow in count * width: with 20 bytes left and
    // width 8, 2 passes and 3 fails.
    std::size_t size(std::size_t width) {
        const std::int64_t count = number();
        if (count < 0 || static_cast<std::uint64_t>(count) > (in.size() - at) / width) fail();
        return static_cast<std::size_t>(count);
    }
    std::string text() {
        const std::size_t n = size(1);
        std::string value = in.substr(at, n);
        at += n;
        return value;
    }
    template <typename T>
    std::vector<T> list() {
        const std::size_t n = size(sizeof(T));
        std::vector<T> values(n);
        if (n > 0) std::memcpy(values.data(), in.data() + at, n * sizeof(T));
        at += n * sizeof(T);
        return values;
    }
};

// The fields cautious and minConfidence are not written here; modelBytes appends them at the very
// end.
void put(Writer& w, const Settings& s) {
    w.text(s.method);
    w.number(s.maxOrder);
    w.number(s.upstream);
    w.number(s.downstream);
    w.number(static_cast<std::int64_t>(s.starts.size()));
    for (const std::string& codon : s.starts) w.text(codon);
    w.number(static_cast<std::int64_t>(s.stops.size()));
    for (const std::string& codon : s.stops) w.text(codon);
    w.number(s.table);
    w.text(s.mode);
}

void get(Reader& r, Settings& s) {
    s.method = r.text();
    s.maxOrder = r.integer();
    s.upstream = r.integer();
    s.downstream = r.integer();
    // Even an empty string takes 8 bytes for its length, so 8 is the least width to hold the count
    // against.
    s.starts.resize(r.size(8));
    for (std::string& codon : s.starts) codon = r.text();
    s.stops.resize(r.size(8));
    for (std::string& codon : s.stops) codon = r.text();
    s.table = r.integer();
    s.mode = r.text();
}

// The workers member is not stored, so a loaded model has the one of a fresh SearchSettings.
void put(Writer& w, const SearchSettings& s) {
    w.number(s.upstream);
    w.number(s.downstream);
    w.number(s.maxOrder);
    w.raw(s.startCodons);
    w.raw(s.stopCodons);
}

void get(Reader& r, SearchSettings& s) {
    s.upstream = r.integer();
    s.downstream = r.integer();
    s.maxOrder = r.integer();
    s.startCodons = r.raw<CodonTable>();
    s.stopCodons = r.raw<CodonTable>();
    if (s.upstream < 0 || s.downstream < 0) r.fail();
}

void put(Writer& w, const ProbabilityMatrix& m) {
    w.number(m.rows);
    w.number(m.cols);
    w.list(m.data);
}

void get(Reader& r, ProbabilityMatrix& m) {
    m.rows = r.integer();
    m.cols = r.integer();
    m.data = r.list<double>();
    // The signs are tested first because a negative int cast to size_t turns huge. 64 rows and 33
    // columns need 2112 values.
    if (m.rows < 0 || m.cols < 0 ||
        m.data.size() != static_cast<std::size_t>(m.rows) * static_cast<std::size_t>(m.cols))
        r.fail();
}

void put(Writer& w, const TisModel& m) {
    w.number(m.order);
    put(w, m.upstreamFalse);
    put(w, m.trueTis);
    put(w, m.downstreamFalse);
    w.real(m.priorTrue);
    w.real(m.priorUpstreamFalse);
    w.real(m.priorDownstreamFalse);
    w.list(m.candidateCountDistribution);
    w.number(m.maxCandidates);
    w.list(m.scoringTerms);
    w.list(m.conditionalTerms);
}

void get(Reader& r, TisModel& m) {
    m.order = r.integer();
    get(r, m.upstreamFalse);
    get(r, m.trueTis);
    get(r, m.downstreamFalse);
    m.priorTrue = r.real();
    m.priorUpstreamFalse = r.real();
    m.priorDownstreamFalse = r.real();
    m.candidateCountDistribution = r.list<double>();
    m.maxCandidates = r.integer();
    m.scoringTerms = r.list<double>();
    m.conditionalTerms = r.list<double>();
    // The scoring reads the tables by the order's rows: a table of another
    // shape would be read past its end.
    const ProbabilityMatrix* tables[] = {&m.upstreamFalse, &m.trueTis, &m.downstreamFalse};
    for (const ProbabilityMatrix* table : tables)
        if (table->rows != m.trueTis.rows || table->cols != m.trueTis.cols) r.fail();
    // Rows must number 4^(order + 1): order 2 gives 1 << 6 = 64. The limit of 12 is tested first
    // and keeps the shift at 26 or less, within an int. A negative order or a table without rows
    // skips the row check.
    if (m.order > 12 || (m.trueTis.rows != 0 && m.order >= 0 && m.trueTis.rows != 1 << (2 * (m.order + 1))))
        r.fail();
    const std::size_t cells = m.trueTis.data.size();
    // Both term lists may be empty; otherwise they hold 5 and 4 values per table cell, so 2112
    // cells need 10560 and 8448.
    if ((!m.scoringTerms.empty() && m.scoringTerms.size() != cells * 5) ||
        (!m.conditionalTerms.empty() && m.conditionalTerms.size() != cells * 4) ||
        m.candidateCountDistribution.size() != static_cast<std::size_t>(std::max(m.maxCandidates, 0)))
        r.fail();
}

void put(Writer& w, const MotifModel& m) {
    w.number(m.width);
    w.number(m.minSpacer);
    w.number(m.maxSpacer);
    w.flag(m.seeded);
    w.text(m.seed);
    w.list(m.profile);
    w.list(m.spacer);
    w.real(m.share);
    w.raw(m.background);
    w.list(m.ratio);
    w.list(m.kmerRatio);
    w.real(m.presentAbove);
}

void get(Reader& r, MotifModel& m) {
    m.width = r.integer();
    m.minSpacer = r.integer();
    m.maxSpacer = r.integer();
    m.seeded = r.flag();
    m.seed = r.text();
    m.profile = r.list<std::array<double, 4>>();
    m.spacer = r.list<double>();
    m.share = r.real();
    m.background = r.raw<std::array<double, 4>>();
    m.ratio = r.list<std::array<double, 4>>();
    m.kmerRatio = r.list<float>();
    m.presentAbove = r.real();
    // The width is held to 1 to 8 before the shift uses it, so the order of these tests matters.
    // Width 6 asks for 1 << 12 = 4096 k-mer ratios unless that list is empty, and spacers from 4
    // to 12 ask for 9 entries.
    if (m.width < 1 || m.width > 8 || m.minSpacer < 0 || m.maxSpacer < m.minSpacer ||
        m.spacer.size() != static_cast<std::size_t>(m.maxSpacer - m.minSpacer + 1) ||
        (!m.kmerRatio.empty() && m.kmerRatio.size() != static_cast<std::size_t>(1) << (2 * m.width)))
        r.fail();
}

void put(Writer& w, const CategoryTerm& t) {
    w.list(t.chosen);
    w.list(t.other);
    w.list(t.logRatio);
}

void get(Reader& r, CategoryTerm& t, std::size_t least) {
    t.chosen = r.list<double>();
    t.other = r.list<double>();
    t.logRatio = r.list<double>();
    if (t.logRatio.size() < least) r.fail();
}

void put(Writer& w, const CombinedModel& m) {
    w.raw(m.weights);
    w.list(m.coding.codingCounts);
    w.list(m.coding.backgroundCounts);
    w.list(m.coding.logRatio);
    put(w, m.motif);
    put(w, m.farMotif);
    put(w, m.boxMotif);
    w.flag(m.boxCounts);
    put(w, m.codon);
    put(w, m.neighbour);
    put(w, m.orfDistance);
    put(w, m.length);
}

void get(Reader& r, CombinedModel& m) {
    m.weights = r.raw<CombinedWeights>();
    m.coding.codingCounts = r.list<double>();
    m.coding.backgroundCounts = r.list<double>();
    m.coding.logRatio = r.list<float>();
    if (m.coding.logRatio.size() != 3 * static_cast<std::size_t>(CodingModel::kmers)) r.fail();
    get(r, m.motif);
    get(r, m.farMotif);
    get(r, m.boxMotif);
    // Has to be read before the codon term, since it decides how many categories that term must
    // cover.
    m.boxCounts = r.flag();
    get(r, m.codon, m.boxCounts ? codonCategoriesWithBox : codonCategories);
    get(r, m.neighbour, neighbourCategories);
    get(r, m.orfDistance, orfDistanceCategories);
    get(r, m.length, geneLengthCategories);
}

}  // namespace

std::string modelBytes(const ModelState& state) {
    Writer w;
    w.out.append(magic, sizeof magic);
    w.raw(byteOrderMark);
    w.raw(formatVersion);
    put(w, state.settings);
    if (const auto* windows = std::get_if<WindowsRun>(&state.model)) {
        w.number(0);
        put(w, windows->search);
        put(w, windows->model);
    } else {
        // std::get throws if the model holds neither run, so a further kind needs its own number
        // here and in modelFromBytes.
        const CombinedRun& combined = std::get<CombinedRun>(state.model);
        w.number(1);
        put(w, combined.search);
        put(w, combined.combined);
        put(w, combined.model);
    }
    // Last, so that the bytes of a model saved before the policy existed
    // still read, with the policy's defaults.
    w.flag(state.settings.cautious);
    w.real(state.settings.minConfidence);
    return std::move(w.out);
}

ModelState modelFromBytes(const std::string& bytes) {
    if (bytes.size() < sizeof magic || bytes.compare(0, sizeof magic, magic, sizeof magic) != 0)
        throw FormatError("the data is no Quillet model");
    Reader r{bytes, sizeof magic};
    // Tested before the version, because reversed bytes would turn version 1 into 16777216 and
    // give a misleading message.
    if (r.raw<std::uint32_t>() != byteOrderMark)
        throw FormatError("the model was saved on a machine of the other byte order");
    const std::uint32_t version = r.raw<std::uint32_t>();
    if (version != formatVersion)
        throw FormatError("the model was saved in format " + std::to_string(version) + ", this version reads " +
                          std::to_string(formatVersion));
    ModelState state;
    get(r, state.settings);
    const std::int64_t kind = r.number();
    if (kind == 0) {
        WindowsRun windows;
        get(r, windows.search);
        get(r, windows.model);
        // Windows of 20 upstream and 10 downstream need 20 + 10 + 3 = 33 columns. One table is
        // enough to test, as get has already refused a model whose three tables differ in shape.
        if (windows.model.trueTis.cols != 0 &&
            windows.model.trueTis.cols != windows.search.upstream + windows.search.downstream + 3)
            r.fail();
        state.model = std::move(windows);
    } else if (kind == 1) {
        CombinedRun combined;
        get(r, combined.search);
        get(r, combined.combined);
        get(r, combined.model);
        if (combined.model.trueTis.cols != 0 &&
            combined.model.trueTis.cols != combined.search.upstream + combined.search.downstream + 3)
            r.fail();
        state.model = std::move(combined);
    } else {
        r.fail();
    }
    // Whatever follows the model must be the whole policy, 1 + 8 = 9 bytes.
    if (r.at != bytes.size()) {
        state.settings.cautious = r.flag();
        state.settings.minConfidence = r.real();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        if (!(state.settings.minConfidence >= 0.0 && state.settings.minConfidence <= 1.0)) r.fail();
    }
    // Leftover bytes are refused, so a field appended later needs its own test for bytes that end
    // before it.
    if (r.at != bytes.size()) r.fail();
    return state;
}

}  // namespace quillet
