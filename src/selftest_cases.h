// SPDX-License-Identifier: GPL-3.0-or-later
// The position tables of the built-in self-test (test.cpp). The GoogleTest
// suites check the same rows, so each table lives here once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "libchess/position.h"

namespace selftest {

// Position and the move that mates at once.
inline const std::vector<std::pair<std::string, std::string>> mate_in_1{
    {"6k1/R7/6K1/8/8/8/8/8 w - - 0 1", "a7a8"},   {"8/8/8/8/8/6k1/r7/6K1 b - - 0 1", "a2a1"},
    {"6k1/4R3/6K1/q7/8/8/8/8 w - - 0 1", "e7e8"}, {"8/8/8/8/Q7/6k1/4r3/6K1 b - - 0 1", "e2e1"},
    {"6k1/8/6K1/q3R3/8/8/8/8 w - - 0 1", "e5e8"}, {"8/8/8/8/Q3r3/6k1/8/6K1 b - - 0 1", "e4e1"},
    {"k7/6R1/5R1P/8/8/8/8/K7 w - - 0 1", "f6f8"}, {"k7/8/8/8/8/5r1p/6r1/K7 b - - 0 1", "f3f1"},
};

// Position and the knight promotion a short search must find.
inline const std::vector<std::pair<std::string, std::string>> underpromotions{
    {"8/5P1k/8/4B1K1/8/1B6/2N5/8 w - - 0 1", "f7f8n"},
    {"8/2n5/1b6/8/4b1k1/8/5p1K/8 b - - 0 1", "f2f1n"},
};

// Position and whether is_insufficient_material_draw holds for it.
inline const std::vector<std::pair<std::string, bool>> insufficient_material{
    {libchess::constants::STARTPOS_FEN, false},
    {"8/8/8/2k5/8/5K2/8/8 w - - 0 1", true},
    {"8/8/5p2/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5R2/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5Q2/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5nb1/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5nn1/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5nR1/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5nB1/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5nN1/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/5nP1/2k5/8/5K2/8/8 w - - 0 1", false},
    {"8/8/2b5/2k5/5N2/5K2/8/8 w - - 0 1", false},
    {"8/8/2b5/2k5/5P2/5K2/8/8 w - - 0 1", false},
    {"8/4k3/8/8/8/8/8/2K5 w - - 0 1", true},
    {"8/4k3/8/8/8/8/5N2/2K5 w - - 0 1", true},
    {"8/8/8/6k1/8/2K5/5b2/6b1 w - - 0 1", true},
    {"8/8/3B4/7k/8/8/1K6/6b1 w - - 0 1", true},
    {"8/6B1/8/6k1/8/2K5/8/6b1 w - - 0 1", true},
    {"3b3B/2B5/1B1B4/B7/3b4/4b2k/5b2/1K6 w - - 0 1", true},
    {"3B3B/2B5/1B1B4/B6k/3B4/4B3/1K3B2/2B5 w - - 0 1", true},
    {"8/8/4k3/8/8/1K6/8/7R w - - 0 1", false},
    {"5r2/3R4/4k3/8/8/1K6/8/8 w - - 0 1", false},
    {"8/8/4k3/8/8/1K6/8/6BB w - - 0 1", false},
    {"8/8/4B3/8/8/7K/8/6bk w - - 0 1", false},
    {"3B3B/2B5/1B1B4/B6k/3B4/4B3/1K3B2/1B6 w - - 0 1", false},
    {"8/3k4/8/8/8/8/NNN5/1K6 w - - 0 1", false},
    {"6B1/8/8/6k1/8/2K5/8/6b1 w - - 0 1", false},
    {"8/8/4B3/8/8/7K/8/6bk b - - 0 1", false},
    {"8/8/4B3/7k/8/8/1K6/6b1 w - - 0 1", false},
    {"8/3k4/8/8/8/8/1NN5/1K6 w - - 0 1", false},
    {"8/2nk4/8/8/8/8/1NN5/1K6 w - - 0 1", false},
};

struct san_case {
    std::string before, san, after;
};

// A SAN move and the FEN after playing it.
inline const std::vector<san_case> san{
    // a lower-case b is the b-pawn
    {"7r/3r1p1p/6p1/1p6/2B5/5PP1/1Q5P/1K1k4 b - - 0 38", "bxc4",
     "7r/3r1p1p/6p1/8/2p5/5PP1/1Q5P/1K1k4 w - - 0 39"},
    // two knights reach e7: the origin file decides
    {"2n1r1n1/1p1k1p2/6pp/R2pP3/3P4/8/5PPP/2R3K1 b - - 0 30", "Nge7",
     "2n1r3/1p1knp2/6pp/R2pP3/3P4/8/5PPP/2R3K1 w - - 1 31"},
    {"8/5p2/1kn1r1n1/1p1pP3/6K1/8/4R3/5R2 b - - 9 60", "Ngxe5+",
     "8/5p2/1kn1r3/1p1pn3/6K1/8/4R3/5R2 w - - 0 61"},
    // the knight on e7 is pinned against its king
    {"r3k2r/pp1bnpbp/1q3np1/3p4/3N1P2/1PP1Q2P/P1B3P1/RNB1K2R b KQkq - 5 15", "Ng8",
     "r3k1nr/pp1bnpbp/1q4p1/3p4/3N1P2/1PP1Q2P/P1B3P1/RNB1K2R w KQkq - 6 16"},
};

}  // namespace selftest
