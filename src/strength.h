// SPDX-License-Identifier: GPL-3.0-or-later
// Limited playing strength (UCI_LimitStrength, UCI_Elo): a node budget per
// move and a random choice among the best root lines, the weaker the wider.
// Both grow smoothly with the Elo setting; the table in README.md gives the
// strength measured against a reference engine at the same settings.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "libchess/move.h"

constexpr int min_elo = 1350;
constexpr int max_elo = 2400;
constexpr int default_elo = 1650;

struct strength_t {
    uint64_t nodes;  // node budget of a move (the search completes the depth it is in)
    int lines;       // root lines searched to choose among
    int margin;      // centipawns: the random bonus of each line lies in 0 ... margin
};

// For an Elo setting, clamped to min_elo ... max_elo.
strength_t strength_for(int elo);

// The generator of the choice, seeded once per process from the system; used
// by search thread 0 only.
std::mt19937_64& strength_rng();

// The line with the highest score plus its random bonus; the best line
// itself when it mates. `lines` holds (move, score) pairs, not empty.
libchess::Move choose_move(const std::vector<std::pair<libchess::Move, int>>& lines, int margin,
                           std::mt19937_64& rng);
