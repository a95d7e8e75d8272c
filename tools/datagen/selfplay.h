// SPDX-License-Identifier: GPL-3.0-or-later
// One self-play game with the engine's search, turned into training records.
//
// The engine's search keeps process-wide state (the context list sp, the
// transposition table tti, the tablebase flag), so a process plays one game at
// a time on its single context; datagen runs one such process per core.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "libchess/position.h"
#include "main.h"
#include "tools/datagen/record.h"

namespace vekdata {

struct SelfPlayOptions {
    uint64_t nodes = 5000;              // soft node budget per move
    int max_move_ms = 1000;             // hard time limit per move (the node budget is checked
                                        // only between iterations, and an iteration can run away)
};

// Creates the process's search context, as the worker pool does, and adds it to sp.
search_pars_t* create_search_context();

struct Game {
    std::vector<Record> records;  // with the final result from each side to move's view
    int plies = 0;
};

// Plays one game from a random opening of 8 or 9 random legal plies from the
// start position. Random plies are not recorded; neither are positions in
// check, positions with one legal move, positions whose best move is a capture
// or a promotion, nor mate or tablebase scores (|score| >= tb_win_score).
// The game ends by the rules, by a tablebase result once few enough pieces
// without castling rights are left (a cursed win or blessed loss is a draw), by resignation (|score| > 2000 for the same
// side on 4 successive plies), as a draw once |score| <= 10 on 12 successive
// plies from ply 80 on, or as a draw after 400 plies.
Game play_game(search_pars_t* ctx, std::mt19937_64& rng, const SelfPlayOptions& options);

}  // namespace vekdata
