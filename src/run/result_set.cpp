/*
 * Keeps a run's output provisional until commit. partOf hands out the name to write and records
 * the final path in the ResultSet; commitResults later renames the recorded parts, while
 * abandonResults deletes them. A signal handler cannot safely walk the set's strings and vectors,
 * so guardAll mirrors their paths into static buffers that onStop reads. While the handlers are
 * installed, the functions that change the list of parts refresh that mirror themselves.
 * makeResultDirectory does not, so it belongs before guardInterrupts.
 */
#include "run/result_set.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quillet {

namespace {

// What a signal handler may read: fixed buffers, filled before the handler
// can need them and never reallocated.
constexpr int guardedMost = 32;
constexpr std::size_t guardedLength = 4096;
char guardedParts[guardedMost][guardedLength];
char guardedDirectories[guardedMost][guardedLength];
volatile std::sig_atomic_t partCount = 0;
volatile std::sig_atomic_t directoryCount = 0;
bool handlersSet = false;
struct sigaction previousInterrupt, previousTerminate;

void copyGuarded(char (&buffer)[guardedLength], const std::string& path) {
    const std::size_t length = std::min(path.size(), guardedLength - 1);
    std::memcpy(buffer, path.data(), length);
    buffer[length] = '\0';
}

// Uses only calls that are async-signal-safe, and leaves by _exit so that no destructors or exit
// handlers run. Directories go innermost first, and rmdir refuses one that still holds other
// files. SIGINT is 2, giving status 130.
void onStop(int signal) {
    for (int i = 0; i < partCount; ++i) unlink(guardedParts[i]);
    for (int i = directoryCount; i-- > 0;) rmdir(guardedDirectories[i]);
    _exit(128 + signal);
}

// partCount drops to 0 first and is set again last, so a signal during the copying finds no
// half-written part name. A path that does not fit is left out, since a shortened one would name
// another file: with ".part", 4090 characters still fit and 4091 do not.
void guardAll(const ResultSet& set) {
    partCount = 0;
    int parts = 0;
    for (const std::string& path : set.written)
        if (parts < guardedMost && path.size() + 5 < guardedLength) copyGuarded(guardedParts[parts++], path + ".part");
    int directories = 0;
    for (const std::string& path : set.madeDirectories)
        if (directories < guardedMost && path.size() < guardedLength) copyGuarded(guardedDirectories[directories++], path);
    directoryCount = directories;
    partCount = parts;
}

}  // namespace

std::string resultPathIn(const ResultSet& set, const std::string& name) {
    return set.directory.empty() ? name : set.directory + "/" + name;
}

std::string makeResultDirectory(ResultSet& set, const std::string& directory) {
    set.directory = directory;
    if (directory.empty()) return {};
    // The directories missing from the path, outermost first.
    std::vector<std::string> missing;
    std::error_code error;
    // Climbs towards the root until something exists: for "a/b/c" with only "a" present, missing
    // becomes "a/b", "a/b/c". A relative path ends at the empty parent, an absolute one at the
    // root, which is its own parent.
    for (std::filesystem::path at = directory; !at.empty() && !std::filesystem::exists(at, error);
         at = at.parent_path()) {
        missing.insert(missing.begin(), at.string());
        if (at == at.parent_path()) break;
    }
    std::filesystem::create_directories(directory, error);
    if (!std::filesystem::is_directory(directory))
        return "Cannot make the output directory " + directory + ": " +
               (error ? error.message() : std::string("a file of that name is in the way")) + ".";
    set.madeDirectories = missing;
    return {};
}

std::string partOf(ResultSet& set, const std::string& finalPath) {
    std::error_code error;
    // symlink_status does not follow a link, so even a link to a plain file is written through; a
    // rename would replace the link itself.
    const std::filesystem::file_status status = std::filesystem::symlink_status(finalPath, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        set.throughPaths.push_back(finalPath);
        return finalPath;
    }
    set.written.push_back(finalPath);
    // The handler must know the part before the caller can create it.
    if (handlersSet) guardAll(set);
    return finalPath + ".part";
}

std::string directoriesInTheWay(const ResultSet& set, const std::vector<std::string>& names) {
    std::error_code error;
    for (const std::string& name : names) {
        const std::string path = resultPathIn(set, name);
        if (std::filesystem::is_directory(path, error))
            return "Cannot write " + path + ": a directory of that name is in the way.";
    }
    return {};
}

std::string commitResults(ResultSet& set, const std::vector<std::string>& names) {
    for (const std::string& path : set.written)
        if (std::rename((path + ".part").c_str(), path.c_str()) != 0) {
            // Taken before the cleanup, whose own system calls may change errno.
            const std::string reason = std::strerror(errno);
            abandonResults(set);
            return "Cannot write " + path + ": " + reason + ".";
        }
    // Renamed: the results are the user's now, whatever happens next.
    const std::vector<std::string> written = std::move(set.written);
    set.written.clear();
    // Forgotten so that a later abandonResults leaves the directories of a committed run in place.
    set.madeDirectories.clear();
    if (handlersSet) guardAll(set);
    std::error_code error;
    for (const std::string& name : names) {
        const std::string path = resultPathIn(set, name);
        // Paths are compared as text, so partOf must have been given the same spelling that
        // resultPathIn builds.
        bool ours = false;
        for (const std::string& mine : written) ours = ours || mine == path;
        for (const std::string& mine : set.throughPaths) ours = ours || mine == path;
        if (!ours && std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
    }
    return {};
}

void abandonResults(ResultSet& set) {
    std::error_code error;
    for (const std::string& path : set.written) std::filesystem::remove(path + ".part", error);
    set.written.clear();
    // Innermost first, so that a parent is already empty when its turn comes.
    for (auto at = set.madeDirectories.rbegin(); at != set.madeDirectories.rend(); ++at)
        if (std::filesystem::is_empty(*at, error)) std::filesystem::remove(*at, error);
    set.madeDirectories.clear();
    if (handlersSet) guardAll(set);
}

void guardInterrupts(const ResultSet& set) {
    guardAll(set);
    // Installing twice would save onStop as the previous action, and releaseInterrupts would then
    // restore it.
    if (handlersSet) return;
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
    handlersSet = true;
}

void releaseInterrupts() {
    if (!handlersSet) return;
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    handlersSet = false;
    partCount = 0;
    directoryCount = 0;
}

}  // namespace quillet
