// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine under test should hold after the commands sent so far: the
// position, the options that shape its replies, and the queue of "go"
// commands not yet answered (oldest first; the engine answers them in order,
// as every new go, position, setoption and ucinewgame answers the running one
// first; a go perft still counting then stops short). The command stream
// writes it as it sends; the reply checker reads it and pops a go when its
// answer arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libchess/position.h"

namespace ucifuzz {

using Clock = std::chrono::steady_clock;

// One "go" sent and not yet answered.
struct Job {
    enum class Kind { SEARCH, PERFT };
    Kind kind = Kind::SEARCH;
    int id = 0;
    std::string line;         // the go command as sent
    libchess::Position root;  // the position it searches or counts
    Clock::time_point sent;
    std::optional<Clock::time_point> deadline;  // its answer is due by then; none while it may run on

    // A search.
    bool ponder = false;                  // "go ponder": no bestmove before ponderhit or stop
    bool ponderhit = false;               // a ponderhit was sent for it
    bool stopped = false;  // stop (or a command that answers it first) was sent; a perft may end short
    bool ends_by_itself = false;          // has a depth, node, time or clock limit
    bool holds_until_stop = false;        // "go infinite" or a go without any limit: bestmove only after stop
    std::chrono::milliseconds budget{0};  // time its own limit may take
    std::vector<libchess::Move> searchmoves;  // the legal ones named; empty: every move
    int multi_pv = 1;
    bool show_wdl = false;
    bool ponder_option = false;
    std::vector<libchess::Move> last_pv;  // the latest pv of line 1

    // A perft.
    int perft_depth = 0;
    // Each legal move with its leaf count, in the order of the move list (the engine's order).
    std::vector<std::pair<std::string, uint64_t>> perft_expected;
    std::vector<std::pair<std::string, uint64_t>> perft_seen;  // the lines printed so far

    // A bestmove before this point would be early: it must wait for stop (or ponderhit).
    bool must_hold() const { return !stopped && ((ponder && !ponderhit) || holds_until_stop); }
};

struct EngineModel {
    libchess::Position position;
    int multi_pv = 1;
    bool show_wdl = false;
    bool ponder_option = false;
    std::string network = "<internal>";  // the EvalFile the engine said it loaded last

    std::deque<Job> jobs;                       // sent, not yet answered
    std::deque<std::string> fens;               // the FEN each "fen" command sent must print, in order
    std::deque<Clock::time_point> readyok_due;  // when each unanswered isready was sent
    int ponderhits_to_ignore = 0;               // ponderhits sent without a ponder search to act on
    int ponderhits_ignored = 0;                 // "ponderhit without a ponder search" lines seen
};

}  // namespace ucifuzz
