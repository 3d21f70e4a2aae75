/*
 * Writes a trained model as plain text: a title line, one table block per class, the candidate
 * count distribution, the candidate limit, the priors and then the caller's appendix. The overload
 * taking a path opens the file, wraps it in a sink and hands over to the overload taking a sink,
 * which alone fixes the order of the sections. Tables go from logarithms to probabilities value by
 * value while they are written.
 */
#include "report/parameter_report.h"

#include <cmath>
#include <utility>

#include "common/number_format.h"

namespace quillet {

namespace {

// An entry of a log table as a probability, by expTransform's rule (a log
// entry of exactly 0 is taken as an entry never filled).
double probability(double logEntry) { return logEntry == 0.0 ? 0.0 : std::exp(logEntry); }

}  // namespace

void writeTableBlock(TextSink& file, const ProbabilityMatrix& table, bool logForm) {
    std::string line;
    appendPadded(line, table.rows, 15);
    appendPadded(line, table.cols, 15);
    line += '\n';
    put(file, line);
    for (int j = 0; j < table.cols; ++j) {
        line.clear();
        for (int r = 0; r < table.rows; ++r) {
            const double value = entry(table, r, j);
            // Converting the value just read leaves the table itself in log form. An entry of
            // -0.693 comes out as about 0.5, an entry of exactly 0 as 0 and not as 1.
            appendReal(line, logForm ? probability(value) : value);
            line += ' ';
        }
        line += '\n';
        put(file, line);
    }
}

bool writeParameterReport(const TisModel& model, int maxOrder, const std::string& path,
                          const std::string& appendix) {
    OutputFile file;
    if (!openOutput(file, path)) return false;
    TextSink sink{nullptr, &file};
    writeParameterReport(model, maxOrder, sink, appendix);
    // The result of the close is the result of the report; nothing before it checks whether the
    // text was written.
    return closeOutput(file);
}

void writeParameterReport(const TisModel& model, int maxOrder, TextSink& file, const std::string& appendix) {
    std::string text = std::to_string(maxOrder) + "-TH MARKOV MODEL FOR\n";
    put(file, text);
    const std::pair<const char*, const ProbabilityMatrix*> classes[3] = {{"UPSTREAM FALSE TIS\n", &model.upstreamFalse},
                                                                   {"TRUE TIS\n", &model.trueTis},
                                                                   {"DOWNSTREAM FALSE TIS\n", &model.downstreamFalse}};
    for (const auto& [heading, table] : classes) {
        put(file, heading);
        writeTableBlock(file, *table, true);
    }
    text = "PROBABILITIES FOR A TOTAL OF I CANDIDATES UPSTREAM TO TRUE:\n";
    for (std::size_t n = 0; n < model.candidateCountDistribution.size(); ++n) {
        text += std::to_string(n);
        text += ' ';
        appendReal(text, model.candidateCountDistribution[n]);
        text += '\n';
    }
    // Spelt as the file has always had it: readers of the file match these lines.
    text += "THE FOLLOWING PARAMTERS ARE CALCUALTED BASED ON THE ABOVE FIGURES.\n";
    text += "MAXIMAL NUMBER OF CANDIDATES CONSIDERED: \n";
    text += std::to_string(model.maxCandidates) + "\n";
    text += "PRIOR PROBABILITIES FOR UPSTREAM FALSE, TRUE, AND DOWNSTREAM FALSE TISS:\n";
    const double u = model.priorUpstreamFalse, d = model.priorDownstreamFalse;
    // The two false classes carry weights relative to a weight of 1 for the true start, so
    // dividing by the sum makes the three add up to 1: u = 3 and d = 1 give 0.6, 0.2 and 0.2.
    const double sum = d + u + 1;
    appendReal(text, u / sum);
    text += ' ';
    appendReal(text, 1 / sum);
    text += ' ';
    appendReal(text, d / sum);
    text += '\n';
    put(file, text);
    put(file, appendix);
}

}  // namespace quillet
