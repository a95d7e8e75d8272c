// SPDX-License-Identifier: GPL-3.0-or-later
// What every "bestmove" must be, whatever came before the "go": legal in the
// position given last (no option changes it), the result of at least a
// completed depth 1, and on time with any number of threads.
#include <gtest/gtest.h>

#include "go.h"
#include "test_data.h"
#include "uci_session.h"

// Under ThreadSanitizer every lock and atomic operation takes many times as long:
// the race checks of the clock test run there, its times are not measured.
#if defined(__SANITIZE_THREAD__)
#define VEK_TIMES_MEASURED 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_TIMES_MEASURED 0
#endif
#endif
#ifndef VEK_TIMES_MEASURED
#define VEK_TIMES_MEASURED 1
#endif

namespace {

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;

class Answer : public UciEngineTest {};

TEST_F(Answer, NoOptionChangesThePositionThreadsIncluded) {
    start();
    const std::string given = "position fen 8/8/8/8/8/5k2/8/4K2R b K - 0 1 moves f3f4 e1g1";
    const std::string expected = "8/8/8/8/5k2/8/8/5RK1 b - - 2 2";
    // In this order: a resize with a ponder search running, the same size again, and
    // UCI_Chess960 last, as it changes how later positions are read.
    const std::string options[] = {
        "Threads value 2",
        "Ponder value true",
        "Threads value 3",
        "Threads value 3",
        "Threads value 1",
        "Hash value 32",
        "Clear Hash",
        "Ponder value false",
        "Move Overhead value 10",
        "MultiPV value 2",
        "Trace value false",
        "UCI_LimitStrength value true",
        "UCI_Elo value 1500",
        "UCI_Opponent value Bob",
        "UCI_EngineAbout value x",
        "SyzygyPath value " + test_syzygy_dir(),
        "UCI_Chess960 value true",
    };
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        engine->send(given);
        engine->send("setoption name " + option);
        EXPECT_EQ(fen(), expected);
        engine->send("go depth 4");
        expect_legal_bestmove(engine->wait_for("bestmove", 20s), expected);
    }
}

// Ra8 mates at once; the first generated move, the answer of an unsearched root, does not.
TEST_F(Answer, StopOrNoDepthRightAfterGoStillSearchesDepthOne) {
    const std::string fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    const std::vector<std::string> cases[] = {
        {"go", "stop"},
        {"go infinite", "stop"},
        {"go", "setoption name Hash value 16"},  // the loop stops the go first
        {"go depth 0"},
        {"go nodes 1"},
        {"go movetime 1"},
    };
    for (const char* threads : {"1", "4"}) {
        start();
        engine->send(std::string("setoption name Threads value ") + threads);
        for (const auto& commands : cases) {
            SCOPED_TRACE(commands[0] + " with " + threads + " threads");
            engine->send("position fen " + fen);
            for (const std::string& command : commands) engine->send(command);
            std::vector<std::string> seen;
            const auto answer = engine->wait_for("bestmove", 20s, &seen);
            EXPECT_EQ(answer, "bestmove a1a8") << ::testing::PrintToString(seen);
            EXPECT_GE(index_of(seen, "info depth 1 ", true), 0) << ::testing::PrintToString(seen);
        }
    }
}

// The clock starts when the go handler publishes the search, however late thread
// 0 gets a core, and whichever thread runs after the deadline ends the search:
// a depth begun before the soft limit may run on to the hard one.
TEST_F(Answer, ManyMoreThreadsThanCoresKeepTheClock) {
    start();
    engine->send("setoption name Threads value 256");
    lines_until_ready(*engine, 60s);
    const struct {
        std::string go;
        std::chrono::milliseconds allotment;
    } cases[] = {
        {"go movetime 1000", 1000ms},
        {"go wtime 10000 btime 10000", std::chrono::milliseconds(allot_time(10000, 0, std::nullopt).hard_ms)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        engine->send("position startpos");
        lines_until_ready(*engine);
        const auto sent = std::chrono::steady_clock::now();
        engine->send(c.go);
        const auto answer = engine->wait_for("bestmove", 60s);
        const auto took = std::chrono::steady_clock::now() - sent;
        expect_legal_bestmove(answer, startpos_fen);
        // The margin for a loaded machine with two cores: 128 threads a core.
        if (VEK_TIMES_MEASURED) {
            EXPECT_LE(took, c.allotment + 300ms);
        }
    }
}

}  // namespace
