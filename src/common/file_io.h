// Whole-file reading and checked, buffered writing: the readers need to tell a
// missing file from a directory or a read error, and every result file must
// either be written completely or be reported as lost.
#pragma once

#include <cstdio>
#include <string>

enum class ReadStatus { ok, missing, directory, readError };

// Replaces `content` with the bytes of the file at `path`.
ReadStatus readWholeFile(const std::string& path, std::string& content);

// True when `path` names a regular file (symbolic links followed). A file the
// run wrote itself and reads back must be one: a device such as /dev/full
// accepts an empty write and then reads without end.
bool isRegularFile(const std::string& path);

// A text file being written. Output is collected in `buffer` and handed to the
// C stream in large pieces; `failed` remembers any error until `closeOutput`.
struct OutputFile {
    std::FILE* stream = nullptr;
    std::string buffer;
    bool failed = false;
};

// Creates or truncates the file. Returns false when it cannot be created.
bool openOutput(OutputFile& file, const std::string& path);
void writeOutput(OutputFile& file, const std::string& text);
void writeOutput(OutputFile& file, const char* text, std::size_t size);
// Flushes and closes; true only when every byte reached the file.
bool closeOutput(OutputFile& file);

// Writes `text` as the whole content of `path`; true when it all arrived.
bool writeWholeFile(const std::string& path, const std::string& text);
