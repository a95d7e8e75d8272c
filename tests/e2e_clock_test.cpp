// SPDX-License-Identifier: GPL-3.0-or-later
// The clock as GUIs send it: every form of "go" with clocks answers by itself,
// within what the clock allows, with or without a move overhead.
#include <gtest/gtest.h>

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

}  // namespace
