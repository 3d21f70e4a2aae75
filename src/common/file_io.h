// Whole-file reading and checked, buffered writing: the readers need to tell a
// missing file from a directory or a read error, and every result file must
// either be written completely or be reported as lost.
#pragma once

#include <cstdio>
#include <string>

namespace quillet {

// `device`: a character or block device such as /dev/zero or a terminal, which
// may never end and is no input file.
enum class ReadStatus { ok, missing, directory, device, readError };

// Replaces `content` with the bytes of the file at `path`. A named pipe with no
// writer reads as empty instead of blocking.
ReadStatus readWholeFile(const std::string& path, std::string& content);

// Why a file that exists could not be read, in the words every reader
// puts after the file's name: "is a directory, not KIND", "is a device, not
// KIND", "could not be read to its end". Empty for ok and missing, whose
// lines each reader words itself.
std::string unreadableReason(ReadStatus status, const std::string& kind);

// True when `path` names a regular file (symbolic links followed). A file the
// run wrote itself and reads back must be one: a device such as /dev/full
// accepts an empty write and then reads without end.
bool isRegularFile(const std::string& path);

// A text file being written. Output is collected in `buffer` and handed to the
// C stream in large pieces; `failed` remembers any error until `closeOutput`.
// When the target is a plain file or absent, the bytes go to a ".part" file
// beside it, which replaces it only once all of them have arrived: a run that
// fails or dies while writing never leaves a truncated result under the real
// name.
struct OutputFile {
    std::FILE* stream = nullptr;
    std::string buffer;
    bool failed = false;
    std::string path;      // the name the finished file gets
    std::string partPath;  // where it is written until then
};

// Suffix of a file being written.
extern const char* const partialSuffix;

// Starts a new version of the file. Returns false when it cannot be created.
bool openOutput(OutputFile& file, const std::string& path);
void writeOutput(OutputFile& file, const std::string& text);
void writeOutput(OutputFile& file, const char* text, std::size_t size);
// Flushes, closes and puts the file in place of the old one; true only when
// every byte reached it. On failure the old file is left as it was.
bool closeOutput(OutputFile& file);

// Where a large text goes: appended to a string, or written to a result file
// piece by piece, so that a copy of a large input need not be held whole
// beside it. Exactly one of the two is set.
struct TextSink {
    std::string* text = nullptr;
    OutputFile* file = nullptr;
};

inline void put(TextSink& sink, const char* data, std::size_t size) {
    if (sink.text != nullptr)
        sink.text->append(data, size);
    else
        writeOutput(*sink.file, data, size);
}
inline void put(TextSink& sink, const std::string& piece) { put(sink, piece.data(), piece.size()); }

// Writes `text` as the whole content of `path`; true when it all arrived.
bool writeWholeFile(const std::string& path, const std::string& text);

}  // namespace quillet
