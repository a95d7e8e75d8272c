// SPDX-License-Identifier: GPL-3.0-or-later
// Perft: counts the leaf positions of the legal move tree, for checking move
// generation and measuring its speed.
#pragma once

#include <cstdint>

#include "libchess/position.h"

// Leaf count at `depth` (at least 1); the last level is counted without being played.
// `pos` is restored before returning.
uint64_t do_perft(libchess::Position& pos, int depth);
// Prints the position's FEN and, per depth 1 ... depth, the count, the rate and the time.
void perft(libchess::Position& pos, int depth);
// "go perft": the leaf count at `depth` (at least 1) below each legal move, one
// "move: count" line each in move-list order, then an empty line and
// "Nodes searched: N".
void perft_divide(libchess::Position& pos, int depth);
