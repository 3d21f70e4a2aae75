#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillet {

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
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return ReadStatus::device;
    // Opening a named pipe waits for a writer, for ever if none comes; opened
    // without waiting and then read blocking, it yields what its writer sends
    // (a shell's process substitution) or nothing when there is none.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0) return ReadStatus::missing;
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(descriptor, "rb");
    if (stream == nullptr) {
        ::close(descriptor);
        return ReadStatus::missing;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) content.append(chunk, got);
    const bool bad = std::ferror(stream) != 0;
    std::fclose(stream);
    return bad ? ReadStatus::readError : ReadStatus::ok;
}

std::string unreadableReason(ReadStatus status, const std::string& kind) {
    switch (status) {
        case ReadStatus::directory: return "is a directory, not " + kind;
        case ReadStatus::device: return "is a device, not " + kind;
        case ReadStatus::readError: return "could not be read to its end";
        case ReadStatus::ok:
        case ReadStatus::missing: break;
    }
    return {};
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char* const partialSuffix = ".part";

bool openOutput(OutputFile& file, const std::string& path) {
    file.path = path;
    // Only a plain file (or none) is replaced whole; a link or a device that
    // the user put in its place is written through, as it was set up.
    // A path that is a part already (a set of results written together)
    // is written in place: its own rename puts it where it belongs.
    struct stat info {};
    const bool alreadyPart = path.size() > std::strlen(partialSuffix) &&
                             path.compare(path.size() - std::strlen(partialSuffix), std::string::npos, partialSuffix) == 0;
    const bool replaceable = !alreadyPart && (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode));
    file.partPath = replaceable ? path + partialSuffix : path;
    file.stream = std::fopen(file.partPath.c_str(), "wb");
    file.buffer.clear();
    file.failed = file.stream == nullptr;
    return file.stream != nullptr;
}

void writeOutput(OutputFile& file, const char* text, std::size_t size) {
    // A large piece goes out as it is: gathering it first would only copy it.
    if (size >= flushThreshold) {
        flushBuffer(file);
        if (!file.failed && std::fwrite(text, 1, size, file.stream) != size) file.failed = true;
        return;
    }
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
    if (file.partPath == file.path) return !file.failed;
    if (!file.failed && std::rename(file.partPath.c_str(), file.path.c_str()) != 0) file.failed = true;
    if (file.failed) std::remove(file.partPath.c_str());
    return !file.failed;
}

bool writeWholeFile(const std::string& path, const std::string& text) {
    OutputFile file;
    if (!openOutput(file, path)) return false;
    writeOutput(file, text);
    return closeOutput(file);
}

}  // namespace quillet
