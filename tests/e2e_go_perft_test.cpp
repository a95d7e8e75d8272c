// SPDX-License-Identifier: GPL-3.0-or-later
// "go perft N" through the binary, as move-generator debugging tools send it:
// one "move: count" line per legal move, an empty line and the total, no
// "bestmove"; bad depths and unknown words of "go" are named.
#include <gtest/gtest.h>

#include <thread>

#include "perft_suite.h"
#include "uci_session.h"

namespace {

constexpr int max_depth = 3;

class GoPerft : public UciEngineTest {};

TEST_F(GoPerft, CountsOfTheSuiteAtDepthsOneToThree) {
    start();
    for (const PerftCase& c : load_suite()) {
        const libchess::MoveList legal = libchess::Position(c.fen).legal_move_list();
        engine->send("position fen " + c.fen);
        for (int depth = 1; depth <= max_depth && depth <= int(c.counts.size()); depth++) {
            SCOPED_TRACE(label_of(c.line) + ": " + c.fen + " depth " + std::to_string(depth));
            engine->send("go perft " + std::to_string(depth));
            std::vector<std::string> seen;
            const auto total = engine->wait_for("Nodes searched: ", 60s, &seen);
            ASSERT_TRUE(total);
            EXPECT_EQ(*total, "Nodes searched: " + std::to_string(c.counts[depth - 1]));
            ASSERT_EQ(seen.size(), size_t(legal.size()) + 2);
            uint64_t sum = 0;
            for (int k = 0; k < legal.size(); k++) {
                const std::string prefix = legal[k].to_str() + ": ";
                ASSERT_TRUE(seen[k].starts_with(prefix)) << seen[k] << ", expected " << prefix;
                sum += std::stoull(seen[k].substr(prefix.size()));
                if (depth == 1) {
                    EXPECT_EQ(seen[k], prefix + "1");
                }
            }
            EXPECT_EQ(sum, c.counts[depth - 1]);
            EXPECT_EQ(seen[legal.size()], "");
        }
    }
    EXPECT_TRUE(lines_until_ready(*engine).empty()) << "a bestmove or more after a perft";
}

TEST_F(GoPerft, BadDepthsAndUnknownWordsAreNamed) {
    start();
    engine->send("position startpos");
    const std::pair<std::string, std::string> refused[] = {
        {"go perft 0", "info string go: ignoring perft \"0\" (not a valid number)"},
        {"go perft -2", "info string go: ignoring perft \"-2\" (not a valid number)"},
        {"go perft x", "info string go: ignoring perft \"x\" (not a valid number)"},
        {"go perft", "info string go: ignoring perft (not a valid number)"},
        // deeper than any count can go: once a stack overflow or a count for ever
        {"go perft 65", "info string go: ignoring perft \"65\" (the deepest is 64)"},
        {"go perft 20000", "info string go: ignoring perft \"20000\" (the deepest is 64)"},
        {"go perft 2147483647", "info string go: ignoring perft \"2147483647\" (the deepest is 64)"},
    };
    for (const auto& [go, named] : refused) {
        SCOPED_TRACE(go);
        engine->send(go);
        std::vector<std::string> seen;
        engine->wait_for(named, 10s, &seen);
        EXPECT_EQ(seen, std::vector<std::string>{named});
        EXPECT_TRUE(lines_until_ready(*engine).empty()) << "counted or searched";
    }

    // an unknown word is named, and the go runs with the fields it has
    engine->send("go depth 2 perfect 7");
    std::vector<std::string> seen;
    expect_legal_bestmove(engine->wait_for("bestmove", 20s, &seen), libchess::constants::STARTPOS_FEN);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "info string go: ignoring unknown words \"perfect\" \"7\"");

    // still usable
    engine->send("go perft 1");
    EXPECT_TRUE(engine->wait_for("Nodes searched: 20", 20s));
}

// A count of hours: the loop answers "isready" while it runs, and "stop" or
// "quit" ends it, its finished moves printed and the stop said.
TEST_F(GoPerft, StopOrQuitEndsARunningCount) {
    const libchess::MoveList legal = libchess::Position().legal_move_list();
    for (const std::string ender : {"stop", "quit"}) {
        SCOPED_TRACE(ender);
        start();
        engine->send("position startpos");
        engine->send("go perft 7");  // about 3.2e9 leaves: each move takes a second or so
        EXPECT_TRUE(lines_until_ready(*engine, 5s).size() <= size_t(legal.size())) << "the count ended";
        std::this_thread::sleep_for(1500ms);
        engine->send(ender);
        if (ender == "quit") {
            EXPECT_EQ(engine->wait_exit(10s), 0);
            continue;
        }
        std::vector<std::string> seen;
        const auto stopped = engine->wait_for("info string perft stopped after ", 10s, &seen);
        ASSERT_TRUE(stopped) << "not stopped";
        const size_t counted = seen.size() - 1;
        EXPECT_EQ(*stopped, "info string perft stopped after " + std::to_string(counted) + " of 20 moves");
        for (size_t k = 0; k < counted; k++)
            EXPECT_TRUE(seen[k].starts_with(legal[int(k)].to_str() + ": ")) << seen[k];
        EXPECT_TRUE(lines_until_ready(*engine).empty());
        engine->send("go perft 2");
        EXPECT_TRUE(engine->wait_for("Nodes searched: 400", 10s)) << "counts again";
    }
}

// The other ways to count (the UCI loop's "perft N", the text interface's) name
// a depth beyond the deepest instead of counting without end.
TEST_F(GoPerft, PerftCommandsRefuseDepthsBeyondTheDeepest) {
    const std::string refused = "perft: depth 20000 not counted, the deepest is 64";
    start();
    engine->send("perft 20000");
    EXPECT_TRUE(has_line(lines_until_ready(*engine), refused));
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(), 0);

    EngineProcess tui;
    for (const char* line : {"tui", "perft 20000", "quit", "quit"}) tui.send(line);
    EXPECT_TRUE(tui.wait_for(refused, 20s));
    EXPECT_EQ(tui.wait_exit(), 0);
}

}  // namespace
