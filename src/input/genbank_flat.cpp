#include "input/genbank_flat.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace quillet {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One line of the text: its bytes without the line end, and where the next
// line begins. A CR before the LF belongs to the line end, not the line.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

Line lineAt(const std::string& text, std::size_t begin) {
    Line line;
    line.begin = begin;
    const void* lf = std::memchr(text.data() + begin, '\n', text.size() - begin);
    if (lf == nullptr) {
        line.end = line.next = text.size();
    } else {
        line.end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
        line.next = line.end + 1;
    }
    if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
    return line;
}

bool startsWithWord(const std::string& text, const Line& line, const char* word) {
    const std::size_t size = std::strlen(word);
    if (line.end - line.begin < size || std::memcmp(text.data() + line.begin, word, size) != 0) return false;
    return line.begin + size == line.end || isBlank(text[line.begin + size]);
}

// The words of a line after its keyword, up to `count` of them.
std::vector<std::string> wordsAfterKeyword(const std::string& text, const Line& line, std::size_t count) {
    std::vector<std::string> words;
    std::size_t at = line.begin;
    while (at < line.end && !isBlank(text[at])) ++at;
    while (words.size() < count) {
        while (at < line.end && isBlank(text[at])) ++at;
        if (at == line.end) break;
        const std::size_t begin = at;
        while (at < line.end && !isBlank(text[at])) ++at;
        words.push_back(text.substr(begin, at - begin));
    }
    return words;
}

// Coordinates are counted in long long; a run of digits that does not fit,
// or a zero (positions are 1-based), makes the location unreadable rather
// than wrapping round.
bool digitsValue(const std::string& s, std::size_t& at, long long& value) {
    const std::size_t begin = at;
    value = 0;
    while (at < s.size() && isDigit(s[at])) {
        const int digit = s[at] - '0';
        if (value > (LLONG_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++at;
    }
    return at > begin && value >= 1;
}

// A recursive reading of the INSDC location grammar on the location text
// with its blanks removed: complement(), join(), order(), ranges a..b, a^b,
// single bases, the old (a.b), partial marks and remote "ACC.1:" ranges. It
// only answers whether the text is a location at all, and how far its local
// positions reach; simple locations are recognised apart from it.
struct LocationReader {
    explicit LocationReader(const std::string& location) : s(location) {}
    const std::string& s;
    std::size_t at = 0;
    int depth = 0;
    long long reach = 0;

    bool eat(const char* word) {
        const std::size_t size = std::strlen(word);
        if (s.compare(at, size, word) != 0) return false;
        at += size;
        return true;
    }

    bool point(bool remote) {
        long long value = 0;
        if (at < s.size() && s[at] == '(') {
            ++at;
            long long second = 0;
            if (!digitsValue(s, at, value) || !eat(".") || !digitsValue(s, at, second) || !eat(")")) return false;
            if (!remote && second > reach) reach = second;
        } else {
            if (at < s.size() && (s[at] == '<' || s[at] == '>')) ++at;
            if (!digitsValue(s, at, value)) return false;
        }
        if (!remote && value > reach) reach = value;
        return true;
    }

    bool range() {
        // An accession names another record; its positions are not this one's.
        std::size_t name = at;
        while (name < s.size() && (std::isalnum(static_cast<unsigned char>(s[name])) || s[name] == '_' || s[name] == '.'))
            ++name;
        const bool remote = name < s.size() && s[name] == ':' && name > at;
        if (remote) at = name + 1;
        if (!point(remote)) return false;
        if (eat("..") || eat("^") || eat(".")) return point(remote);
        return true;
    }

    bool location() {
        // Deep nesting is no real location; the bound keeps hostile input
        // from exhausting the stack.
        if (++depth > 64) return false;
        bool ok = false;
        if (eat("complement(")) {
            ok = location() && eat(")");
        } else if (eat("join(") || eat("order(") || eat("bond(")) {
            ok = location();
            while (ok && eat(",")) ok = location();
            ok = ok && eat(")");
        } else {
            ok = range();
        }
        --depth;
        return ok;
    }
};

// a..b or complement(a..b), '<' allowed only before a and '>' only before
// b: the one shape whose 5' end is a single position that can be moved.
bool readSimple(const std::string& s, GbffFeature& feature) {
    std::size_t at = 0;
    std::size_t end = s.size();
    feature.forward = true;
    if (s.compare(0, 11, "complement(") == 0) {
        if (s.empty() || s.back() != ')') return false;
        at = 11;
        --end;
        feature.forward = false;
    }
    const std::string inner = s.substr(at, end - at);
    std::size_t i = 0;
    feature.partialLeft = i < inner.size() && inner[i] == '<';
    if (feature.partialLeft) ++i;
    if (!digitsValue(inner, i, feature.left)) return false;
    if (inner.compare(i, 2, "..") != 0) return false;
    i += 2;
    feature.partialRight = i < inner.size() && inner[i] == '>';
    if (feature.partialRight) ++i;
    if (!digitsValue(inner, i, feature.right)) return false;
    return i == inner.size() && feature.left <= feature.right;
}

// The value as it reads once unquoted: outer quotes gone, "" read as ".
std::string unquote(const std::string& raw) {
    if (raw.empty() || raw[0] != '"') return raw;
    std::string value;
    std::size_t end = raw.size();
    if (end >= 2 && raw[end - 1] == '"') --end;
    for (std::size_t i = 1; i < end; ++i) {
        value += raw[i];
        if (raw[i] == '"' && i + 1 < end && raw[i + 1] == '"') ++i;
    }
    return value;
}

enum class Section { Outside, Header, Features, Origin };
enum class Tracked { None, LocusTag, ProteinId, CodonStart, Translation, Note };

// The feature being read: its lines are gathered until a line shows that it
// has ended.
struct OpenFeature {
    bool open = false;
    bool kept = false;             // a CDS or gene, reported
    GbffFeature feature;
    std::string location;          // the location text without blanks
    bool inQualifiers = false;     // a qualifier line was seen: no more location lines
    bool excluded = false;         // a qualifier rules out one movable start
    long long reach = 0;
    bool inQuote = false;
    Tracked tracked = Tracked::None;
    std::string value;             // raw text of a tracked qualifier's value
};

struct Reader {
    explicit Reader(const std::string& input) : text(input) {}
    const std::string& text;
    GbffFile file;
    Section section = Section::Outside;
    OpenFeature open;
    std::size_t recordFeatures = 0;   // index of the current record's first feature
    // Per feature, the largest position of its location on its own record:
    // whether it lies in the sequence is known only once ORIGIN is read.
    std::vector<long long> reaches;
    bool versionSeen = false;

    void endQualifier() {
        switch (open.tracked) {
            case Tracked::LocusTag: open.feature.locusTag = unquote(open.value); break;
            case Tracked::ProteinId: open.feature.proteinId = unquote(open.value); break;
            case Tracked::Note: {
                // A copy that a run wrote: "start moved by Quillet; annotated start N; ...".
                const std::string value = unquote(open.value);
                const std::string mark = "start moved by Quillet; annotated start ";
                const std::size_t at = value.find(mark);
                if (at != std::string::npos) {
                    long long start = 0;
                    std::size_t digit = at + mark.size();
                    for (; digit < value.size() && value[digit] >= '0' && value[digit] <= '9' && start < INT_MAX; ++digit)
                        start = start * 10 + (value[digit] - '0');
                    if (digit > at + mark.size() && start <= INT_MAX) open.feature.earlierStart = static_cast<int>(start);
                }
                break;
            }
            case Tracked::CodonStart: {
                std::string value = unquote(open.value);
                while (!value.empty() && isBlank(value.back())) value.pop_back();
                if (value == "1" || value == "2" || value == "3") open.feature.codonStart = value[0] - '0';
                break;
            }
            default: break;
        }
        open.tracked = Tracked::None;
        open.value.clear();
    }

    void endFeature() {
        if (!open.open) return;
        endQualifier();
        if (open.kept) {
            GbffFeature& feature = open.feature;
            LocationReader reader(open.location);
            feature.locationParsed = !open.location.empty() && reader.location() && reader.at == open.location.size();
            if (feature.locationParsed) {
                open.reach = reader.reach;
                feature.simple = readSimple(open.location, feature) && !(feature.key == "CDS" && open.excluded);
            } else {
                ++file.unparsedLocations;
            }
            // Ends of a shape that is not simple are no ends of the feature.
            if (!feature.simple) {
                feature.left = feature.right = 0;
                feature.forward = true;
                feature.partialLeft = feature.partialRight = false;
            }
            file.features.push_back(feature);
            reaches.push_back(open.reach);
        }
        open = OpenFeature();
    }

    void endRecord() {
        endFeature();
        if (section == Section::Outside) return;
        section = Section::Outside;
        GbffRecord& record = file.records.back();
        record.sequenceLength = static_cast<long long>(record.sequence.size());
        const long long length = featureBound(record);
        for (std::size_t i = recordFeatures; i < file.features.size(); ++i) {
            GbffFeature& feature = file.features[i];
            if (!feature.locationParsed || reaches[i] <= length) continue;
            feature.beyondRecord = true;
            feature.simple = false;
            feature.left = feature.right = 0;
            ++file.beyondRecordLocations;
        }
        if (!file.error.empty()) return;
        const std::string name = record.name.empty() ? "#" + std::to_string(file.records.size()) : record.name;
        if (!record.hasOrigin)
            file.error = "record " + name +
                         " has no sequence (no ORIGIN section): give a GenBank file that carries its sequence";
        else if (record.sequence.empty())
            file.error = "record " + name + " has an empty ORIGIN section: give a GenBank file that carries its sequence";
    }

    void beginRecord(const Line& line) {
        endRecord();
        section = Section::Header;
        versionSeen = false;
        recordFeatures = file.features.size();
        GbffRecord record;
        const std::vector<std::string> words = wordsAfterKeyword(text, line, 2);
        if (!words.empty()) record.name = words[0];
        if (words.size() > 1) {
            std::size_t at = 0;
            long long length = 0;
            if (digitsValue(words[1], at, length) && at == words[1].size()) record.declaredLength = length;
        }
        record.id = record.name;
        // The sequence cannot hold more letters than the text has bytes.
        if (record.declaredLength > 0)
            record.sequence.reserve(static_cast<std::size_t>(
                std::min<long long>(record.declaredLength, static_cast<long long>(text.size()))));
        file.records.push_back(std::move(record));
    }

    // A line that begins with a keyword in column 1 inside a record.
    void keywordLine(const Line& line) {
        endFeature();
        if (startsWithWord(text, line, "FEATURES")) {
            section = Section::Features;
        } else if (startsWithWord(text, line, "ORIGIN")) {
            section = Section::Origin;
            file.records.back().hasOrigin = true;
        } else {
            section = Section::Header;
            if (startsWithWord(text, line, "VERSION") && !versionSeen) {
                versionSeen = true;
                const std::vector<std::string> words = wordsAfterKeyword(text, line, 1);
                if (!words.empty()) file.records.back().id = words[0];
            }
        }
    }

    void sequenceLine(const Line& line) {
        GbffRecord& record = file.records.back();
        std::string& sequence = record.sequence;
        // Sequence lines are most of a file: one growth to the declared length.
        if (sequence.empty() && record.declaredLength > 0)
            sequence.reserve(static_cast<std::size_t>(
                std::min<long long>(record.declaredLength, static_cast<long long>(text.size()))));
        const char* const data = text.data();
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const char c = data[i];
            if (!isDigit(c) && !isBlank(c)) sequence.push_back(c);
        }
    }

    // Quotes open and close a value; "" inside one is a quote of the value.
    void scanQuotes(std::size_t from, std::size_t to) {
        const char* const data = text.data();
        for (std::size_t i = from; i < to; ++i) {
            // Quotes are rare within a line (a translation line holds none).
            const void* quote = std::memchr(data + i, '"', to - i);
            if (quote == nullptr) return;
            i = static_cast<std::size_t>(static_cast<const char*>(quote) - data);
            if (!open.inQuote) {
                open.inQuote = true;
            } else if (i + 1 < to && text[i + 1] == '"') {
                ++i;
            } else {
                open.inQuote = false;
            }
        }
    }

    void addLocationPiece(std::size_t from, std::size_t to) {
        while (to > from && isBlank(text[to - 1])) --to;
        if (to == from) return;
        if (open.location.empty()) open.feature.locationBegin = from;
        open.feature.locationEnd = to;
        // The text is read without its blanks; a long hostile location is
        // cut off well past any real one, so that it cannot parse.
        for (std::size_t i = from; i < to && open.location.size() < 100000; ++i)
            if (!isBlank(text[i])) open.location += text[i];
    }

    void keyLine(const Line& line) {
        endFeature();
        open.open = true;
        std::size_t at = line.begin + 5;
        while (at < line.end && !isBlank(text[at])) ++at;
        const std::string key = text.substr(line.begin + 5, at - line.begin - 5);
        open.kept = key == "CDS" || key == "gene";
        open.feature.key = key;
        open.feature.record = file.records.size() - 1;
        open.feature.locationBegin = open.feature.locationEnd = line.end;
        open.feature.featureEnd = line.next;
        while (at < line.end && isBlank(text[at])) ++at;
        if (open.kept) addLocationPiece(at, line.end);
    }

    void qualifierLine(const Line& line, std::size_t at) {
        endQualifier();
        open.inQualifiers = true;
        std::size_t nameEnd = at + 1;
        while (nameEnd < line.end && text[nameEnd] != '=' && !isBlank(text[nameEnd])) ++nameEnd;
        const std::string name = text.substr(at + 1, nameEnd - at - 1);
        std::size_t valueBegin = nameEnd;
        if (valueBegin < line.end && text[valueBegin] == '=') ++valueBegin;
        if (name == "pseudo" || name == "pseudogene" || name == "ribosomal_slippage" || name == "exception")
            open.excluded = true;
        else if (name == "locus_tag")
            open.tracked = Tracked::LocusTag;
        else if (name == "protein_id")
            open.tracked = Tracked::ProteinId;
        else if (name == "note")
            open.tracked = Tracked::Note;
        else if (name == "codon_start" && open.feature.codonStartBegin == std::string::npos) {
            open.tracked = Tracked::CodonStart;
            std::size_t end = line.end;
            while (end > valueBegin && isBlank(text[end - 1])) --end;
            open.feature.codonStartBegin = valueBegin;
            open.feature.codonStartEnd = end;
        }
        else if (name == "translation" && open.feature.translationBegin == std::string::npos) {
            open.tracked = Tracked::Translation;
            open.feature.translationBegin = line.begin;
            open.feature.translationEnd = line.next;
        }
        if (open.tracked != Tracked::None && open.tracked != Tracked::Translation)
            open.value.assign(text, valueBegin, line.end - valueBegin);
        scanQuotes(valueBegin, line.end);
    }

    void continuationLine(const Line& line, std::size_t at) {
        if (open.tracked == Tracked::Translation) open.feature.translationEnd = line.next;
        if (open.tracked != Tracked::None && open.tracked != Tracked::Translation) {
            open.value += ' ';
            open.value.append(text, at, line.end - at);
        }
        scanQuotes(at, line.end);
    }

    // A line of the feature table that begins with a blank.
    void featureTableLine(const Line& line) {
        const bool keyAt6 = line.end - line.begin > 5 && std::memcmp(text.data() + line.begin, "     ", 5) == 0 &&
                            !isBlank(text[line.begin + 5]);
        // A key in column 6 starts a feature even inside an open quote: a
        // value is never indented less than 21 blanks, so that quote was
        // never closed.
        if (keyAt6) {
            keyLine(line);
            return;
        }
        std::size_t at = line.begin;
        while (at < line.end && isBlank(text[at])) ++at;
        if (at == line.end || !open.open) return;
        open.feature.featureEnd = line.next;
        if (open.inQuote) {
            continuationLine(line, at);
        } else if (text[at] == '/') {
            qualifierLine(line, at);
        } else if (!open.inQualifiers) {
            if (open.kept) addLocationPiece(at, line.end);
        } else {
            continuationLine(line, at);
        }
    }

    void readLine(const Line& line) {
        if (line.begin == line.end) return;
        const char first = text[line.begin];
        if (first == 'L' && startsWithWord(text, line, "LOCUS")) {
            beginRecord(line);
            return;
        }
        if (section == Section::Outside) return;
        if (first == '/' && line.end - line.begin >= 2 && text[line.begin + 1] == '/') {
            endRecord();
            return;
        }
        if (section == Section::Origin) {
            sequenceLine(line);
        } else if (!isBlank(text[line.begin])) {
            keywordLine(line);
        } else if (section == Section::Features) {
            featureTableLine(line);
        }
    }
};

}  // namespace

bool looksLikeGenbankFlat(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    // Back to the start of that line: LOCUS must open it, not follow blanks.
    while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
    return text.compare(at, 5, "LOCUS") == 0;
}

GbffFile parseGenbankFlat(const std::string& text) {
    Reader reader(text);
    for (std::size_t at = 0; at < text.size();) {
        const Line line = lineAt(text, at);
        reader.readLine(line);
        at = line.next;
    }
    reader.endRecord();
    if (reader.file.records.empty() && reader.file.error.empty())
        reader.file.error = "no LOCUS line: the text is not a GenBank flat file";
    return std::move(reader.file);
}

}  // namespace quillet
