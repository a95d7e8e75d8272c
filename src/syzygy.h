// SPDX-License-Identifier: GPL-3.0-or-later
// Adapter between the engine and the Fathom Syzygy prober.
//
// Lifecycle: fathom_init may be called again to switch to other tables;
// fathom_deinit is final (Fathom cannot be initialised again after tb_free,
// nor freed twice): a later fathom_init says so and loads nothing. Interior probes are re-entrant; the root
// probe is made by one thread at a time.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"

extern "C" unsigned TB_LARGEST;  // Fathom: largest piece count with tables, 0 for none

// The tablebase options, set from the UCI thread and read by every probe.
// SyzygyProbeDepth: the search probes only nodes of at least this depth (1: every node).
// SyzygyProbeLimit: positions of more pieces are not probed (7: every table).
// Syzygy50MoveRule: a cursed win or blessed loss is a draw, as the fifty-move
// rule makes it (score 0); off, a win or a loss.
constexpr int syzygy_max_pieces = 7;
constexpr int syzygy_max_probe_depth = 100;
extern std::atomic<int> syzygy_probe_depth;
extern std::atomic<int> syzygy_probe_limit;
extern std::atomic<bool> syzygy_fifty_move_rule;

void fathom_init(const std::string& path);
// Frees the tables, once, if any were ever initialised.
void fathom_deinit();
// The SyzygyPath option: fathom_init(path), then probes only when tables were
// found (a path without tables is named in an "info string" line); an empty
// path or "<empty>" ends the probes.
void set_syzygy_path(const std::string& path);
// Whether the search probes pos at a node of this depth: within the tables,
// SyzygyProbeLimit and SyzygyProbeDepth (whether tables are in use aside).
inline bool probed_in_search(const libchess::Position& lpos, const int depth) {
    const unsigned pieces = unsigned(lpos.occupancy_bb().popcount());
    return pieces <= TB_LARGEST && pieces <= unsigned(syzygy_probe_limit.load(std::memory_order_relaxed)) &&
           depth >= syzygy_probe_depth.load(std::memory_order_relaxed);
}
// Best move and score at the root (tb_root_win_score - DTZ, -DTZ, DTZ - tb_root_win_score;
// 0 for a cursed win or blessed loss under Syzygy50MoveRule). None, silently,
// for a position within the tables but above SyzygyProbeLimit.
std::optional<std::pair<libchess::Move, int>> probe_fathom_root(const libchess::Position& lpos);
// What a root hit reports for a root probe score: the outcome (1 win, 0 draw,
// -1 loss, as the probe scores cursed wins and blessed losses) and the score
// shown, tb_win_score - DTZ for a win, its negation for a loss and 0 for a
// draw: below the mate band, as the tables give no distance to mate.
struct tb_root_verdict_t {
    int outcome;
    int score;
};
tb_root_verdict_t tb_root_verdict(const int root_score);
// The line the tables play from lpos: `first`, then the root probe's move in
// each position after it, at most max_plies moves in all; it ends where the game
// ends, where the tables give no move, or at a repetition. Prints nothing.
std::vector<libchess::Move> tb_root_line(const libchess::Position& lpos, const libchess::Move first,
                                         const int max_plies);
// tb_win_score, 0 or -tb_win_score (score.h) from the WDL tables (a cursed win
// or blessed loss by Syzygy50MoveRule); none when not probed or failed.
std::optional<int> probe_fathom_nonroot(const libchess::Position& lpos);
// The outcome under the fifty-move rule from the side to move's view: 1 win, -1 loss, 0 draw
// (cursed wins and blessed losses are draws); none when not probed or failed.
std::optional<int> probe_fathom_outcome(const libchess::Position& lpos);
// Among Fathom's root result words (ended by TB_RESULT_FAILED), the move of
// outcome `wdl` with a DTZ below 1000, with that DTZ: the smallest DTZ for a
// win, cursed win or draw, the largest for a loss or blessed loss (the first
// of equals).
std::optional<std::pair<libchess::Move, int>> get_best_dtz_move(const unsigned* results, unsigned wdl);
