// SPDX-License-Identifier: GPL-3.0-or-later
// The perft suite of tests/data/perft.epd: FEN and leaf counts by depth, and
// what each position tests (tests/data/perft-labels.tsv).
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

struct PerftCase {
    int line;  // line number in perft.epd
    std::string fen;
    std::vector<uint64_t> counts;  // counts[d - 1] for depth d
};

// What each position of the suite tests, by its line number (tests/data/perft-labels.tsv).
inline std::string label_of(int line) {
    std::ifstream in(VEK_TEST_DATA_DIR "/perft-labels.tsv");
    const std::string key = std::to_string(line) + "\t";
    for (std::string text; std::getline(in, text);)
        if (text.starts_with(key)) return text.substr(key.size());
    return "unlabelled";
}

inline void PrintTo(const PerftCase& c, std::ostream* os) {
    *os << label_of(c.line) << ": " << c.fen;
}

inline std::vector<PerftCase> load_suite() {
    std::ifstream in(VEK_TEST_DATA_DIR "/perft.epd");
    std::vector<PerftCase> cases;
    std::string text;
    for (int line = 1; std::getline(in, text); line++) {
        if (text.empty() || text[0] == '#') continue;
        PerftCase c{line, text.substr(0, text.find(';')), {}};
        while (!c.fen.empty() && c.fen.back() == ' ') c.fen.pop_back();
        std::istringstream fields(text.substr(text.find(';')));
        for (std::string tag; fields >> tag;) {
            uint64_t n;
            fields >> n;
            c.counts.push_back(n);
        }
        cases.push_back(c);
    }
    return cases;
}

