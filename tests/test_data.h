// SPDX-License-Identifier: GPL-3.0-or-later
// The test data checked in under tests/data (VEK_TEST_DATA_DIR), and the
// Syzygy tables the tests probe: the 3-piece tables under tests/data/syzygy,
// or the larger set in VEK_SYZYGY_DIR (a CMake cache variable, by default
// ../shared/syzygy beside the repository) when that folder holds it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The lines of tests/data/<name>, without blank lines and '#' comment lines;
// none when the file cannot be read.
inline std::vector<std::string> test_data_lines(const std::string& name) {
    std::ifstream in(VEK_TEST_DATA_DIR "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

// A position of tests/data/mates.epd: its FEN (the four EPD fields, then
// "0 1") and the moves to mate of its "dm".
struct epd_mate {
    std::string fen;
    int moves;
};

inline std::vector<epd_mate> load_mates() {
    std::vector<epd_mate> out;
    for (const std::string& line : test_data_lines("mates.epd")) {
        std::istringstream fields(line);
        std::string board, side, castling, ep;
        fields >> board >> side >> castling >> ep;
        const size_t dm = line.find("dm ");
        out.push_back({board + " " + side + " " + castling + " " + ep + " 0 1", std::stoi(line.substr(dm + 3))});
    }
    return out;
}

// The tables of the larger set that the tests use (4 and 5 pieces).
inline const std::vector<std::string> larger_syzygy_tables = {"KQvKP", "KQvKR", "KPvKP", "KRvKR",
                                                              "KRRvKQ", "KBNvKN", "KRBvKR"};

// The first of those tables missing from VEK_SYZYGY_DIR; empty when all are there.
inline std::string missing_larger_syzygy_table() {
    for (const std::string& table : larger_syzygy_tables)
        for (const char* suffix : {".rtbw", ".rtbz"})
            if (!std::filesystem::exists(VEK_SYZYGY_DIR "/" + table + suffix)) return table + suffix;
    return "";
}

// The folder to load: the larger set when complete, else the 3-piece tables.
inline std::string test_syzygy_dir() {
    return missing_larger_syzygy_table().empty() ? VEK_SYZYGY_DIR : VEK_TEST_DATA_DIR "/syzygy";
}

// The most pieces of the WDL tables in test_syzygy_dir() (KRRvKQ.rtbw: 5), as
// the engine reports them on loading.
inline unsigned test_syzygy_men() {
    unsigned men = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test_syzygy_dir())) {
        const std::string name = entry.path().stem().string();
        if (entry.path().extension() == ".rtbw")
            men = std::max(men, unsigned(name.size() - std::count(name.begin(), name.end(), 'v')));
    }
    return men;
}

// Skips the test, in one line, when the larger set is incomplete.
#define SKIP_WITHOUT_LARGER_SYZYGY_TABLES()                                                          \
    do {                                                                                             \
        const std::string missing_ = missing_larger_syzygy_table();                                  \
        if (!missing_.empty())                                                                       \
            GTEST_SKIP() << "needs the 4- and 5-piece Syzygy tables: " << missing_ << " not in "     \
                         << VEK_SYZYGY_DIR << " (configure with -DVEK_SYZYGY_DIR=<folder>)";         \
    } while (0)
