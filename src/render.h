// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal drawing for the text interface: the board with the moves played
// and a graph of the recorded scores beside it, and the engine's expected line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"

// The board block (rank 8 first, three characters per square; with colours an
// extra top line; every line 29 columns wide on screen), the last full moves of
// `moves` beside it in a column of at least 17 (as wide as its widest entry),
// the last 25 `scores` as an 8-row graph (lowest scores on the first row), then
// the status line "Game is finished" or the move number and side to move.
void display(const libchess::Position& p, bool colors,
             const std::optional<std::vector<libchess::Move>>& moves, const std::vector<int16_t>& scores);
// "PV:" and the moves of the table's line from `pos` starting with best_move;
// with colours, each move marked by how the evaluation moved, all from the
// view of the side to move in `pos`. No line end.
void emit_pv(const libchess::Position& pos, const libchess::Move& best_move, bool colors);
