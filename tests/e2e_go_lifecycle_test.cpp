// SPDX-License-Identifier: GPL-3.0-or-later
// When a "go" ends and what may happen around its end: commands that rebuild
// the table or the pool meet a search that is still running or has just
// answered, "stop" after a ponder search, and a search that only "stop" ends.
#include <gtest/gtest.h>

#include "test_data.h"
#include "uci_session.h"

namespace {

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;

class GoLifecycle : public UciEngineTest {};

// A GUI fault: the search is answered before the change is made.
TEST_F(GoLifecycle, OptionsAndNewGameDuringASearchAnswerItFirst) {
    start({"-p"});
    struct Case {
        std::string command, change;  // and the first line the change prints
    };
    const Case cases[] = {
        {"setoption name Hash value 32", "# Newly allocated node count: 4194304"},
        {"setoption name Threads value 2", "Thread 1 started"},
        {"ucinewgame", "# --- New game ---"},
        {"setoption name Threads value 1", "Thread 1 finished"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        engine->send("position startpos");
        engine->send("go infinite");
        ASSERT_TRUE(engine->wait_for("info depth 3", 20s));
        engine->send(c.command);
        std::vector<std::string> seen = lines_until_ready(*engine);
        const int answer = index_of(seen, "bestmove", true);
        ASSERT_GE(answer, 0) << ::testing::PrintToString(seen);
        expect_legal_bestmove(seen[answer], startpos_fen);
        EXPECT_LT(answer, index_of(seen, c.change)) << ::testing::PrintToString(seen);
    }
}

// The table and the pool are rebuilt the moment "bestmove" is read, while the
// go thread still finishes (statistics, game state) and, with Ponder on,
// starts its ponder search.
TEST_F(GoLifecycle, SetoptionTheMomentBestmoveIsReadConcurrent) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
        int first, second;
    };
    const Case cases[] = {
        {{"-p"}, "Hash", 16, 32},
        {{}, "Threads", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        start(c.args);
        for (int round = 0; round < 200; round++) {
            engine->send("position startpos");
            engine->send("go depth 1");
            const auto answer = engine->wait_for("bestmove", 20s);
            expect_legal_bestmove(answer, startpos_fen);
            if (::testing::Test::HasFailure()) break;
            engine->send("setoption name " + c.option + " value " +
                         std::to_string(round % 2 ? c.first : c.second));
        }
        engine->send("isready");
        EXPECT_TRUE(engine->wait_for("readyok", 20s));
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(), 0);
    }
}

// xboard through its adapter ends a game with "stop" alone.
TEST_F(GoLifecycle, StopEndsAPonderSearch) {
    start({"-p", "-r"});
    engine->send("position startpos");
    engine->send("go depth 3");
    ASSERT_TRUE(engine->wait_for("# ponder started", 20s));
    engine->send("stop");
    const std::vector<std::string> seen = lines_until_ready(*engine);
    EXPECT_GE(index_of(seen, "# stop ponder"), 0) << ::testing::PrintToString(seen);
    EXPECT_GE(index_of(seen, "# ponder stopped"), 0) << ::testing::PrintToString(seen);
    EXPECT_FALSE(has_prefix(seen, "bestmove"));
}

// "go infinite" and a go without any limit answer only after "stop" (or
// "quit"), even when the search has nothing left to do.
TEST_F(GoLifecycle, InfiniteSearchHoldsBestmoveUntilStop) {
    struct Case {
        std::vector<std::string> args;
        std::string fen, go, reached;  // a line the search prints before it has nothing left to do
    };
    const std::string one_legal_move = "7k/8/8/8/8/8/6q1/7K w - - 0 1";
    const std::string bare_kings = "8/8/8/4k3/8/8/8/4K3 w - - 0 1";
    const std::string table_hit = "8/8/8/8/8/2k5/8/KQ6 w - - 0 1";
    const Case cases[] = {
        {{}, one_legal_move, "go infinite", ""},
        {{}, one_legal_move, "go", ""},
        {{}, bare_kings, "go infinite", "info depth 127 "},  // the depth limit is reached
        {{}, bare_kings, "go", "info depth 127 "},
        {{}, startpos_fen, "go infinite depth 2", "info depth 2 "},
        {{"-s", test_syzygy_dir(), "-r"}, table_hit, "go infinite", "info depth "},  // the tables' line, after the hit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen + " " + c.go);
        start(c.args);
        engine->send("position fen " + c.fen);
        engine->send(c.go);
        std::vector<std::string> seen;
        if (!c.reached.empty()) {
            ASSERT_TRUE(engine->wait_for(c.reached, 20s, &seen)) << ::testing::PrintToString(seen);
        }
        const std::vector<std::string> rest = lines_until_ready(*engine);
        seen.insert(seen.end(), rest.begin(), rest.end());
        EXPECT_TRUE(engine->read_all(500ms).empty());
        EXPECT_FALSE(has_prefix(seen, "bestmove")) << ::testing::PrintToString(seen);
        engine->send("stop");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), c.fen);
        engine->send("go infinite");
        engine->send("quit");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), c.fen);
        EXPECT_EQ(engine->wait_exit(), 0);
    }
}

}  // namespace
