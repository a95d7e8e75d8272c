// SPDX-License-Identifier: GPL-3.0-or-later
// Perft: counts the leaf positions of the legal move tree, for checking move
// generation and measuring its speed.
#pragma once

#include <cstdint>
#include <functional>

#include "libchess/position.h"

// The deepest count asked for: beyond it a 64-bit count overflows in any
// position with two or more moves a ply on average (and none deep enough to
// get near it ends in a lifetime); a count recurses one ply a call.
constexpr int max_perft_depth = 64;

// Asked before each subtree of two or more plies; true ends the count.
using perft_stop = std::function<bool()>;

// Leaf count at `depth` (1 ... max_perft_depth); the last level is counted
// without being played. `pos` is restored before returning.
uint64_t do_perft(libchess::Position& pos, int depth);
// Prints the position's FEN and, per depth 1 ... depth, the count, the rate and
// the time; a depth beyond max_perft_depth is named and not counted.
void perft(libchess::Position& pos, int depth);
// "go perft": the leaf count at `depth` (1 ... max_perft_depth) below each
// legal move, one "move: count" line each in move-list order, then an empty
// line and "Nodes searched: N". When `stopped` ends it, the moves counted so
// far have their lines and "info string perft stopped after K of N moves"
// takes the place of the total.
void perft_divide(libchess::Position& pos, int depth, const perft_stop& stopped);
