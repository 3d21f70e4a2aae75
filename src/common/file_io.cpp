#include "common/file_io.h"

#include <sys/stat.h>

#include <cerrno>

namespace {
// Large enough that a result table of a whole genome goes out in few writes.
constexpr std::size_t flushThreshold = 1 << 16;

void flushBuffer(OutputFile& file) {
    if (file.buffer.empty()) return;
    if (!file.failed && std::fwrite(file.buffer.data(), 1, file.buffer.size(), file.stream) != file.buffer.size())
        file.failed = true;
    file.buffer.clear();
}
}  // namespace

ReadStatus readWholeFile(const std::string& path, std::string& content) {
    content.clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return ReadStatus::missing;
    if (S_ISDIR(info.st_mode)) return ReadStatus::directory;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) return ReadStatus::missing;
    if (S_ISREG(info.st_mode) && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) content.append(chunk, got);
    const bool bad = std::ferror(stream) != 0;
    std::fclose(stream);
    return bad ? ReadStatus::readError : ReadStatus::ok;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool openOutput(OutputFile& file, const std::string& path) {
    file.stream = std::fopen(path.c_str(), "wb");
    file.buffer.clear();
    file.failed = file.stream == nullptr;
    return file.stream != nullptr;
}

void writeOutput(OutputFile& file, const char* text, std::size_t size) {
    file.buffer.append(text, size);
    if (file.buffer.size() >= flushThreshold) flushBuffer(file);
}

void writeOutput(OutputFile& file, const std::string& text) { writeOutput(file, text.data(), text.size()); }

bool closeOutput(OutputFile& file) {
    if (file.stream == nullptr) return false;
    flushBuffer(file);
    if (std::fflush(file.stream) != 0) file.failed = true;
    if (std::fclose(file.stream) != 0) file.failed = true;
    file.stream = nullptr;
    return !file.failed;
}

bool writeWholeFile(const std::string& path, const std::string& text) {
    OutputFile file;
    if (!openOutput(file, path)) return false;
    writeOutput(file, text);
    return closeOutput(file);
}
