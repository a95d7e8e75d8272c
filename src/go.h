// SPDX-License-Identifier: GPL-3.0-or-later
// The "go" command: time allocation, the tablebase root probe, the search
// request and the "bestmove" answer; and the "stop" command that ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libchess/position.h"
#include "libchess/uci.h"
#include "main.h"
#include "stats.h"
#include "strength.h"

// Set by the UCI options on the loop's thread, read by every "go" as it starts.
struct go_settings_t {
    std::atomic<int> multi_pv{1};
    std::atomic<bool> limit_strength{false};
    std::atomic<int> elo{default_elo};
};
extern go_settings_t go_settings;

// The moves the clock is shared over: those to the next time control
// ("movestogo", at most max_clock_horizon), or sudden_death_horizon without one.
constexpr int sudden_death_horizon = 25;
constexpr int max_clock_horizon = 50;
int clock_horizon(const std::optional<int>& moves_to_go);

// The time limits of a move with `ms` left on the clock, `time_inc` per move
// and `moves_to_go` (none: no control ahead). Over the horizon's h moves the
// clock earns h - 1 increments; the share of one move is a 1/h of clock and
// those increments, less `overhead` (the time a move's answer needs to reach
// the GUI, taken off every move) and a latency allowance. The soft limit (no
// new depth) is a part of the share; the hard one (stop) a few shares (fewer
// for a horizon of less than seven moves), always leaving this move's overhead
// and a reserve on the clock (most of it when more moves are to come before
// the control). Both are at least 1 ms and at most what an int holds.
time_limits_t allot_time(const int64_t ms, const int64_t time_inc, const std::optional<int>& moves_to_go,
                         const int overhead = 0);

// The legal moves among the "searchmoves" words, each once; every other word is
// named in an "info string" line.
std::vector<libchess::Move> legal_searchmoves(const libchess::Position& pos,
                                              const std::vector<std::string>& words);

// The mate limit of "go mate n": n from 1 on; any other n is refused with an
// "info string" line, and the search runs as without it.
std::optional<int> mate_limit(const std::optional<int>& n);

// The "Move Overhead" option, in ms; set by the UCI thread, read by the go thread.
extern std::atomic<int> move_overhead;

// Runs on the go thread; adds the search's statistics to global_cs. Every call
// answers "bestmove" ("0000" when it fails), with the ponder move when Ponder
// is on and the table holds one; "go infinite" and a go without a limit answer
// only after "stop", "go ponder" only after "stop" or "ponderhit". "go perft N"
// prints the move counts instead and answers no "bestmove".
void go_handler(const libchess::UCIGoParameters& p, chess_stats& global_cs);
// Raises the stop flags of the "go" in progress; a stop that arrives before the
// go thread has started is kept and ends its search at once.
void stop_handler();
// Called by the UCI loop while a go thread is present. A "go ponder" searches
// without its time limit and holds "bestmove" until "stop" or "ponderhit";
// ponderhit turns it into the timed search of its "go", the time since the go
// counted as spent. A ponderhit before the go thread has started is kept for
// it; any other ponderhit is answered with an "info string" only.
void ponderhit_handler();
