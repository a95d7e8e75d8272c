// SPDX-License-Identifier: GPL-3.0-or-later
// Random openings: a few random legal plies from a given position, the walk
// that self-play data and OpenBench's openings (genfens) start from.
#pragma once

#include <optional>
#include <random>

#include "libchess/position.h"

// The walk from the start position: 8 or 9 plies, so that either side may be to move.
constexpr int start_walk_min_plies = 8;
constexpr int start_walk_max_plies = 9;

// `from` after min_plies ... max_plies random legal plies: the count is drawn
// first, then each ply uniformly among the legal moves. None when a side has
// no legal move on the way, or when the game is over at the end (checkmate,
// stalemate, repetition, fifty moves, insufficient material).
std::optional<libchess::Position> random_walk(const libchess::Position& from, int min_plies, int max_plies,
                                              std::mt19937_64& rng);
