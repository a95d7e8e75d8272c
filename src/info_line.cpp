// SPDX-License-Identifier: GPL-3.0-or-later
#include "info_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "score.h"
#include "syzygy.h"
#include "tt.h"

// Formats the scored "info" lines and prints them on standard output. print_info_line turns a
// filled info_line_t into one line and takes the score field from score_text; print_tb_root_info
// fills such a record from a tablebase hit and hands it on, so both kinds of line share one
// layout. show_wdl is read for each score, so a change shows from the next score on.
std::atomic<bool> show_wdl{false};

namespace {

// Enough for the mates of the 3- to 5-piece tables' usual endings, at one probe per move.
constexpr int tb_line_max_plies = 40;

}  // namespace

std::string score_text(const int score, const wdl_t& wdl) {
    // A score exactly at mate_threshold, of either sign, is still written as "cp"; only a larger
    // magnitude goes through mate_distance.
    std::string text = std::abs(score) <= mate_threshold ? "cp " + std::to_string(score)
                                                         : "mate " + std::to_string(mate_distance(score));
    if (show_wdl)
        text += " wdl " + std::to_string(wdl.win) + " " + std::to_string(wdl.draw) + " " +
                std::to_string(wdl.loss);
    return text;
}

void print_info_line(const info_line_t& info) {
    char multipv_text[24] = "";
    // The blank ends the field itself, so a line without it has no double blank.
    if (info.multipv > 0) snprintf(multipv_text, sizeof multipv_text, "multipv %d ", info.multipv);
    char ebf_text[48] = "";
    if (info.ebf >= 0) snprintf(ebf_text, sizeof ebf_text, "ebf %f ", info.ebf);
    // Indexed by bound_t, so the order has to stay exact, lower, upper.
    static const char* const bound_text[] = {"", " lowerbound", " upperbound"};
    std::string pv_text = info.pv.empty() ? "" : " pv";
    for (const libchess::Move& move : info.pv) {
        pv_text += ' ';
        pv_text += move.to_str();
    }

    // A time of 0 ms counts as 1 to avoid a division by zero: 500 nodes in 0 ms give 500000 nps.
    const unsigned long long nps = info.nodes * 1000 / std::max(info.time_ms, uint64_t(1));
    printf("info depth %d seldepth %d %sscore %s%s nodes %llu %stime %llu nps %llu tbhits %llu hashfull %d%s\n",
           info.depth, info.seldepth, multipv_text, score_text(info.score, info.wdl).c_str(), bound_text[info.bound],
           (unsigned long long)info.nodes, ebf_text, (unsigned long long)info.time_ms, nps,
           (unsigned long long)info.tbhits, tti.get_per_mille_filled(), pv_text.c_str());
}

void print_tb_root_info(const libchess::Position& pos, const std::pair<libchess::Move, int>& hit,
                        const uint64_t time_ms) {
    const tb_root_verdict_t verdict = tb_root_verdict(hit.second);
    info_line_t info;
    info.pv = tb_root_line(pos, hit.first, tb_line_max_plies);
    // No search ran, so the length of the line stands in for both depths.
    info.depth = info.seldepth = int(info.pv.size());
    info.score = verdict.score;
    info.wdl = wdl_of_outcome(verdict.outcome);
    info.tbhits = info.pv.size();
    info.time_ms = time_ms;
    print_info_line(info);
}
