// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI "info" lines that carry a score: those of every completed depth of a
// search, of a search cut short, and of a tablebase hit at the root.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"
#include "wdl.h"

// The UCI_ShowWDL option: every score is followed by "wdl W D L".
extern std::atomic<bool> show_wdl;

// "cp N", or "mate N" (in moves, negative when mated) in the mate band; with
// show_wdl followed by " wdl W D L".
std::string score_text(const int score, const wdl_t& wdl);

struct info_line_t {
    // A score of a search that failed its window is only a bound of the true one.
    enum bound_t { exact, lower, upper };

    int depth = 0;
    int seldepth = 0;
    int multipv = 0;  // 0: a single-line search, whose lines carry no multipv field
    int score = 0;
    bound_t bound = exact;  // written "lowerbound" or "upperbound" after the score
    wdl_t wdl{};
    uint64_t nodes = 0;
    uint64_t tbhits = 0;
    double ebf = -1;  // negative: none
    uint64_t time_ms = 0;
    std::vector<libchess::Move> pv;  // empty: no pv field
};

// "info depth D seldepth S [multipv k ]score ... [lowerbound|upperbound ]nodes N [ebf E ]time T nps R tbhits H
// hashfull F[ pv ...]"
void print_info_line(const info_line_t& info);

// The line of a tablebase hit at the root of `pos`: the hit's move (and score,
// as probe_fathom_root gives them) and the tables' line after it as the PV,
// the verdict's score and wdl, no nodes, one tablebase hit per PV move.
void print_tb_root_info(const libchess::Position& pos, const std::pair<libchess::Move, int>& hit,
                        const uint64_t time_ms);
