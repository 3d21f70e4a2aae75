#include "run/invocation.h"

#include <filesystem>
#include <ostream>

#include "common/file_io.h"
#include "run/options.h"
#include "run/pipeline.h"
#include "run/result_set.h"

namespace quillet {

namespace {

int badUsage(std::ostream& out, std::ostream& errors, const std::string& problem) {
    out.flush();
    errors << "ornifex: " << problem << '\n' << usageLine << '\n';
    errors.flush();
    return 2;
}

int runSettingsFileForm(const std::vector<std::string>& arguments, std::ostream& console, std::ostream& errors) {
    writeWelcome(console);
    if (arguments.size() != 2) {
        console.flush();
        errors << settingsFormUsage << '\n';
        return -1;
    }
    RunSettings settings;
    if (const std::string problem = loadSettings(settingsFileName, console, settings); !problem.empty())
        return reportFailure(console, &errors, problem);
    return runPipeline({settings, arguments[0], arguments[1], std::string(), &errors, {}}, console);
}

// The settings file of the option form: only the one --settings names, which
// must exist. A ./settings left in the working directory is the two-argument
// form's; read here it would silently change a run given by options.
// Returns "" or why the run cannot go on.
std::string readSettingsLayer(const OptionValues& options, RunSettings& settings, std::string& methodReason,
                              std::ostream& console) {
    if (!options.settingsPath) {
        console << "  SETTINGS FILE: NONE, DEFAULTS AND OPTIONS ONLY\n";
        methodReason = "the default";
        return {};
    }
    const std::string& path = *options.settingsPath;
    std::string content;
    switch (readWholeFile(path, content)) {
        case ReadStatus::ok: break;
        case ReadStatus::missing: return "Settings file " + path + " not found: check the path given to --settings.";
        case ReadStatus::directory: return path + " " + unreadableReason(ReadStatus::directory, "a settings file") + ".";
        case ReadStatus::device:
            return path + " " + unreadableReason(ReadStatus::device, "a settings file") + ": make it a plain text file.";
        case ReadStatus::readError: return path + " " + unreadableReason(ReadStatus::readError, "a settings file") + ".";
    }
    console << "  SETTINGS FILE: " << path << '\n';
    methodReason = setsMethod(content) ? "the METHOD line of " + path
                                       : path + " has no METHOD line, which has always meant WINDOWS";
    return parseSettings(content, console, settings, SettingsUse::underOptions);
}

void echoSettings(const RunSettings& settings, std::ostream& console) {
    console << "  MAX ORDER OF MARKOV MODEL: " << settings.maxOrder << '\n'
            << "  UPSTREAM WINDOW LENGTH: " << settings.upstream << '\n'
            << "  DOWNSTREAM WINDOW LENGTH: " << settings.downstream << '\n';
    for (int code : settings.startCodons) console << "  START CODON: " << codonName(code) << '\n';
    for (int code : settings.stopCodons) console << "  STOP CODON: " << codonName(code) << '\n';
}

// "results/" and "results" are one directory; the file names are joined to it with "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}


int runOptionForm(const CommandLine& line, std::ostream& console, std::ostream& errors) {
    const OptionValues& options = line.options;
    writeWelcome(console);
    console << "SETTINGS ...\n";
    RunSettings settings = defaultSettings();
    std::string methodReason;
    if (const std::string problem = readSettingsLayer(options, settings, methodReason, console); !problem.empty())
        return reportFailure(console, &errors, problem);
    applyOptions(options, settings);
    if (options.method) methodReason = "--method";
    // MAXORDER against the windows, once the options have had their say: a
    // file's high order that -k lowers is no reason to stop.
    if (const std::string problem = checkSettingNumbers(settings); !problem.empty()) {
        if (options.maxOrder || options.upstream || options.downstream) return badUsage(console, errors, problem);
        return reportFailure(console, &errors, problem);
    }
    echoSettings(settings, console);
    const std::string directory = withoutTrailingSlashes(options.outputDirectory.value_or(std::string()));
    // The format comes last: when it is to be recognised, the line that says
    // what it is follows it once the annotation is read.
    console << "  START MODEL: " << methodKeyword(settings.method) << " (" << methodReason << ")\n"
            << "  MODE: " << modeKeyword(settings.mode) << '\n';
    // One thread is the usual run, and its report stays as it was.
    if (settings.threads > 1) console << "  THREADS: " << settings.threads << '\n';
    console
            << "  OUTPUT DIRECTORY: " << (directory.empty() ? "." : directory) << '\n'
            << "  INPUT FORMAT: " << settings.inputFormat << '\n';
    ResultSet made;
    if (const std::string problem = makeResultDirectory(made, directory); !problem.empty())
        return reportFailure(console, &errors, problem);
    return runPipeline({settings, line.inputs[0], line.inputs[1], directory, &errors, made.madeDirectories}, console);
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    // Two arguments beside a ./settings are the settings-file form, as they
    // have always been; without one, or with one argument (a GenBank file,
    // or GFF3 with its sequence), they are what people type for the defaults.
    if (!usesOptions(arguments) && (arguments.size() != 1 || arguments[0].empty()) &&
        (arguments.size() != 2 || std::filesystem::exists(settingsFileName)))
        return runSettingsFileForm(arguments, out, errors);
    const CommandLine line = parseCommandLine(arguments);
    if (!line.error.empty()) return badUsage(out, errors, line.error);
    if (line.action == CommandAction::help) {
        out << helpText();
        return 0;
    }
    if (line.action == CommandAction::version) {
        out << versionLine() << '\n';
        return 0;
    }
    // A stream without a buffer takes the report and drops it.
    std::ostream silent(nullptr);
    return runOptionForm(line, line.options.quiet ? silent : out, errors);
}

}  // namespace quillet
