/*
 * Runs shell command lines in a chosen directory, capturing exit status and output, and handles
 * the files around such runs. runOrnifexIn and haveCommand both go through runIn, and shellQuote
 * keeps paths with blanks or quotes in one piece on the way. A directory that cannot be made or a
 * shell that cannot be started throws, while readFile and writeFile report nothing, so tests have
 * to check the content.
 */
#include "test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the string holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A directory without write permission for its owner could not be emptied, so the permissions
    // are given back first. Both calls take an error code because a destructor must not throw.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added, and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

RunResult runIn(const std::string& directory, const std::string& command) {
    RunResult result;
    // If cd fails the command is not run, and the failure shows as the exit status.
    const std::string line = "cd " + shellQuote(directory) + " && " + command + " 2>&1";
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot start: " + line);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    // A process ended by a signal has no exit status, so it gets 128 plus the signal number, as in
    // shells: signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult runOrnifexIn(const std::string& directory, const std::string& arguments) {
    return runIn(directory, shellQuote(ORNIFEX_PATH) + (arguments.empty() ? "" : " " + arguments));
}

std::string sharedData() {
    const std::string path = SHARED_DATA_DIR;
    // Empty: the build was told not to look (the "/README.md" below would
    // otherwise be looked for at the root of the file system).
    if (path.empty()) return {};
    // The folder counts as present only when its README.md is there.
    return fileExists(path + "/README.md") ? path : std::string();
}

std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool haveCommand(const std::string& name) {
    TempDir dir;
    // The shell's own lookup decides, and only its exit status is used.
    return runIn(dir.path, "command -v " + shellQuote(name) + " >/dev/null").status == 0;
}

bool toolsRequired() {
    const char* ci = std::getenv("CI");
    // Only the exact value true counts; CI=1 is treated as not under CI.
    return ci != nullptr && std::string(ci) == "true";
}

std::string usualSettingsFile(const std::string& input) {
    return "MAXORDER=2\nUPSTREAM=20\nDOWNSTREAM=20\nSTART=ATG\nSTART=GTG\nSTART=TTG\n"
           "STOP=TAA\nSTOP=TAG\nSTOP=TGA\nINPUT=" + input + "\n";
}

std::string exampleGenesAsGff3() {
    std::string gff3 = "##gff-version 3\n";
    std::istringstream genes(readFile(std::string(EXAMPLE_DIR) + "/genes.txt"));
    long left = 0, right = 0;
    std::string strand;
    for (int n = 1; genes >> left >> right >> strand; ++n)
        gff3 += "synthetic\tmade\tCDS\t" + std::to_string(left) + "\t" + std::to_string(right) + "\t.\t" + strand +
                "\t0\tID=cds" + std::to_string(n) + "\n";
    return gff3;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line feed adds no empty last line, but empty lines in between are kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
