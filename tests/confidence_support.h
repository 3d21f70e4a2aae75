// What every start confidence the run writes must be, whatever the input:
// a real number in [0, 1] on every re-predicted gene, and a runner-up that
// is another candidate, the two together at most the whole.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

inline void expectSoundConfidences(const std::string& gff3) {
    std::istringstream in(gff3);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream columns(line);
        std::string column[9];
        for (std::string& c : column) std::getline(columns, c, '\t');
        // Other features (a copy of the user's annotation holds tRNAs and
        // genes) carry no confidence; nor do CDS lines that were not re-predicted.
        if (column[2] != "CDS") continue;
        std::map<std::string, std::string> attributes;
        std::istringstream pairs(column[8]);
        for (std::string pair; std::getline(pairs, pair, ';');)
            attributes[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        if (attributes.count("partial_start")) {
            EXPECT_EQ(attributes.count("start_confidence"), 0u) << line;
            continue;
        }
        if (attributes.count("start_confidence") == 0 && attributes.count("annotated_start") == 0) continue;
        ASSERT_EQ(attributes.count("start_confidence"), 1u) << line;
        const double confidence = std::stod(attributes["start_confidence"]);
        EXPECT_TRUE(std::isfinite(confidence) && confidence >= 0.0 && confidence <= 1.0) << line;
        if (attributes.count("alternative_start") == 0) {
            EXPECT_EQ(attributes.count("alternative_confidence"), 0u) << line;
            EXPECT_NEAR(confidence, 1.0, 1e-6) << "a lone candidate is certain: " << line;
            continue;
        }
        const std::string start = column[6] == "+" ? column[3] : column[4];
        EXPECT_NE(attributes["alternative_start"], start) << "the runner-up is the chosen start: " << line;
        const double alternative = std::stod(attributes["alternative_confidence"]);
        EXPECT_TRUE(std::isfinite(alternative) && alternative >= 0.0 && alternative <= confidence + 1e-9) << line;
        EXPECT_LE(confidence + alternative, 1.0 + 1e-6) << line;
    }
}
