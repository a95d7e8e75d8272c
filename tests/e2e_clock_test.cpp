// SPDX-License-Identifier: GPL-3.0-or-later
// The clock as GUIs send it: every form of "go" with clocks answers by itself,
// within what the clock allows, with or without a move overhead.
#include <gtest/gtest.h>

#include <cstdio>

#include "uci_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;

class ClockUse : public UciEngineTest {};

// Clocks at the ends of the 64-bit range: the allotment saturates instead of
// wrapping into a search without a limit.
TEST_F(ClockUse, ExtremeClocksAnswerByThemselves) {
    struct Case {
        int overhead;
        std::string go;
    };
    const std::string overdrawn = "go wtime -9223372036854775808 btime -9223372036854775808";
    const Case cases[] = {
        {0, overdrawn},
        {100, overdrawn},
        {5000, overdrawn},
        {100, overdrawn + " winc 9223372036854775807 binc 9223372036854775807"},
        {100, "go wtime 1 btime 1 winc 9223372036854775807 binc 9223372036854775807"},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.overhead) + " " + c.go);
        engine->send("setoption name Move Overhead value " + std::to_string(c.overhead));
        engine->send("position startpos");
        engine->send(c.go);
        expect_legal_bestmove(engine->wait_for("bestmove", 5s), startpos_fen);
        lines_until_ready(*engine);
    }
}

// The traced limits of the last go: hard, soft and the time used, in ms.
struct traced_use {
    int hard = -1, soft = -1;
    double used = -1;
};

traced_use read_traced_use(EngineProcess& engine) {
    traced_use use;
    const auto line = engine.wait_for("info string had ", 10s);
    if (line)
        std::sscanf(line->c_str(), "info string had %d ms (no new depth from %d ms on), used %lf ms", &use.hard,
                    &use.soft, &use.used);
    return use;
}

// Every clock form a GUI sends: the hard limit keeps the overhead and a
// reserve on the clock (the increment only comes after the move), the soft
// one spends what the form allows (the last move of a control most of the
// clock, sudden death and 40 moves to go a small part, an increment mostly),
// and the search keeps to them. The bounds are generous: no timing is close.
TEST_F(ClockUse, EveryClockFormAnswersWithinItsLimits) {
    struct Case {
        int overhead;
        std::string go;
        int min_soft, max_hard;  // ms
    };
    const Case cases[] = {
        {0, "go wtime 10000 btime 10000", 200, 2500},
        {0, "go wtime 10000 btime 10000 winc 100 binc 100", 250, 2500},
        {0, "go wtime 2000 btime 2000 movestogo 1", 1200, 1980},
        {100, "go wtime 2000 btime 2000 movestogo 1", 1200, 1880},
        {0, "go wtime 20000 btime 20000 movestogo 40", 250, 2500},
        {0, "go wtime 1000 btime 1000 winc 1000 binc 1000", 400, 500},
        {0, "go wtime 50 btime 50 winc 1000 binc 1000", 1, 30},
        {0, "go wtime 300 btime 300 winc 10 binc 10", 1, 280},
        {0, "go wtime 5 btime 5", 1, 1},
        {30, "go wtime 40 btime 40", 1, 1},
        {0, "go movetime 300", 300, 300},
    };
    start({"-r"});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.overhead) + " " + c.go);
        engine->send("setoption name Move Overhead value " + std::to_string(c.overhead));
        engine->send("position startpos");
        const auto go_time = Clock::now();
        engine->send(c.go);
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), startpos_fen);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - go_time);
        const traced_use use = read_traced_use(*engine);
        EXPECT_GE(use.soft, c.min_soft);
        EXPECT_LE(use.soft, use.hard);
        EXPECT_LE(use.hard, c.max_hard);
        EXPECT_LE(use.used, use.hard + 300.0);
        EXPECT_LE(elapsed.count(), use.hard + 1000);
        lines_until_ready(*engine);
    }
}

}  // namespace
