// SPDX-License-Identifier: GPL-3.0-or-later
// Pondering as GUIs do it: the ponder move of "bestmove", "go ponder" held
// until "stop" or "ponderhit", ponderhit on the clock of its "go", and the
// background search, which only "Background Ponder" (or -p) starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include "go.h"
#include "uci_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;
const std::string after_e4_e5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2";
// White mates with Ra8.
const std::string mate_in_one = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";

// A ponder search of the position after 1. e4 e5 on a 60 s clock, long enough to
// tell a held answer from one on that clock.
constexpr int64_t long_clock_ms = 60000;
const std::string go_ponder_long = "go ponder wtime 60000 btime 60000";
const std::string go_ponder_short = "go ponder wtime 3000 btime 3000";  // a 75 ms soft limit, 400 ms hard

// Longer than any answer the engine gives on its own in these positions.
constexpr auto held = 1500ms;
// Time for a loaded machine (or a sanitizer build) to react to a command.
constexpr auto reaction = 1000ms;

class GuiPonder : public UciEngineTest {
protected:
    // The "bestmove" lines among everything the engine prints up to "isready".
    int answers_until_ready() {
        int answers = 0;
        for (const std::string& line : lines_until_ready(*engine)) answers += line.rfind("bestmove", 0) == 0;
        return answers;
    }
    void expect_held(const std::string& what) {
        std::vector<std::string> seen;
        EXPECT_FALSE(engine->wait_for("bestmove", held, &seen)) << what << ": " << ::testing::PrintToString(seen);
    }
};

// Ponder on: no search after "bestmove" (the GUI decides when to ponder); -p
// also sets Background Ponder, whose search runs on until the next command.
TEST_F(GuiPonder, OnlyBackgroundPonderSearchesAfterBestmove) {
    struct Case {
        std::vector<std::string> args;
        std::string option;
        bool searches_on;
    };
    const Case cases[] = {
        {{}, "setoption name Ponder value true", false},
        {{"-p"}, "", true},
        {{}, "setoption name Background Ponder value true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.option);
        start(c.args);
        if (!c.option.empty()) engine->send(c.option);
        engine->send("position startpos");
        engine->send("go movetime 200");
        expect_legal_bestmove(engine->wait_for("bestmove", 20s), startpos_fen);
        const auto before = engine->cpu_time();
        if (c.searches_on) {
            // A loaded machine gives the search a fraction of a core: wait for its time to add up.
            const auto deadline = Clock::now() + 20s;
            while (engine->cpu_time() - before <= 300ms && Clock::now() < deadline)
                std::this_thread::sleep_for(50ms);
            EXPECT_GT(engine->cpu_time() - before, 300ms);
        } else {
            std::this_thread::sleep_for(held);
            EXPECT_LT(engine->cpu_time() - before, 100ms);
        }
        engine->send("quit");
        EXPECT_EQ(engine->wait_exit(), 0);
    }
}

// The ponder move is named only with Ponder on, and is a legal reply to the
// best move; a mating move leaves nothing to ponder on.
TEST_F(GuiPonder, PonderMoveIsALegalReplyWhenPonderIsOn) {
    struct Case {
        std::string fen, go;
        bool ponder_move;
    };
    const Case cases[] = {
        {startpos_fen, "go depth 6", true},
        {after_e4_e5, "go movetime 300", true},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "go depth 1", false},  // Qxf7#
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", "go nodes 2000", true},
    };
    for (const bool ponder_on : {false, true}) {
        start();
        engine->send(std::string("setoption name Ponder value ") + (ponder_on ? "true" : "false"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.fen + " " + c.go + (ponder_on ? " (Ponder on)" : ""));
            engine->send("position fen " + c.fen);
            engine->send(c.go);
            const auto answer = engine->wait_for("bestmove", 20s);
            expect_legal_bestmove(answer, c.fen);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->find(" ponder ") != std::string::npos, ponder_on && c.ponder_move) << *answer;
        }
    }
}

// The ponder move is the reply of the line 1 the last info lines reported, also
// on four threads, whose helpers overwrite the table's line meanwhile, and with
// three lines, of which a depth cut short has rewritten some; many short timed
// searches, each on a fresh table.
TEST_F(GuiPonder, PonderMoveIsTheLastPvsReplyOnOneAndFourThreadsAndThreeLines) {
    const std::string fens[] = {
        startpos_fen,
        "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    constexpr int searches = 32;
    constexpr int shortest_ms = 20, movetime_step_ms = 10, movetimes = 8;
    for (const auto& [threads, lines] : {std::pair{1, 1}, {4, 1}, {1, 3}, {4, 3}}) {
        start();
        engine->send("setoption name Ponder value true");
        engine->send("setoption name Threads value " + std::to_string(threads));
        engine->send("setoption name MultiPV value " + std::to_string(lines));
        for (int i = 0; i < searches; i++) {
            const std::string& fen = fens[i % std::size(fens)];
            const std::string go =
                "go movetime " + std::to_string(shortest_ms + movetime_step_ms * (i % movetimes));
            SCOPED_TRACE(fen + " " + go + " on " + std::to_string(threads) + " threads, MultiPV " +
                         std::to_string(lines));
            engine->send("ucinewgame");
            engine->send("position fen " + fen);
            engine->send(go);
            std::vector<std::string> seen;
            const auto answer = engine->wait_for("bestmove", 20s, &seen);
            expect_legal_bestmove(answer, fen);
            ASSERT_TRUE(answer);
            std::vector<std::string> pv;
            for (const std::string& line : seen)
                if (line.rfind("info depth", 0) == 0 && line.find(" pv ") != std::string::npos &&
                    (lines == 1 || line.find(" multipv 1 ") != std::string::npos))
                    pv = pv_of(line);
            ASSERT_FALSE(pv.empty()) << "no pv before " << *answer;
            if (pv.size() >= 2) {
                EXPECT_EQ(*answer, "bestmove " + pv[0] + " ponder " + pv[1]);
            }
        }
    }
}

// "go ponder" never answers on its own: not on a mate, nor when a depth, node
// or mate limit is met, nor on its clock; "stop" answers at once, once.
TEST_F(GuiPonder, GoPonderHoldsBestmoveUntilStop) {
    start();
    engine->send("setoption name Ponder value true");
    for (const std::string go : {"go ponder wtime 1000 btime 1000", "go ponder", "go ponder depth 2",
                                 "go ponder mate 1", "go ponder nodes 1000 wtime 1000 btime 1000"}) {
        SCOPED_TRACE(go);
        engine->send("position fen " + mate_in_one);
        engine->send(go);
        expect_held(go);
        engine->send("stop");
        const auto answer = engine->wait_for("bestmove", reaction);
        expect_legal_bestmove(answer, mate_in_one);
        EXPECT_EQ(answer, "bestmove a1a8");
        EXPECT_EQ(answers_until_ready(), 0);
    }
}

// After ponderhit the search runs on to its allotment counted from the "go",
// not from the ponderhit; one that has pondered longer answers at once.
TEST_F(GuiPonder, PonderhitAnswersOnTheClockOfItsGo) {
    start();
    const time_limits_t allotment = allot_time(long_clock_ms, 0, std::nullopt);
    struct Case {
        std::string go;
        std::chrono::milliseconds pondered;
        std::chrono::milliseconds earliest, latest;  // of the answer, from the go
    };
    const Case cases[] = {
        // past the soft limit no depth starts; at the hard one the search stops
        {go_ponder_long, 200ms, std::chrono::milliseconds(allotment.soft_ms),
         std::chrono::milliseconds(allotment.hard_ms) + reaction},
        {go_ponder_short, held, held, held + reaction},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        engine->send("position fen " + after_e4_e5);
        const auto go_time = Clock::now();
        engine->send(c.go);
        std::this_thread::sleep_for(c.pondered);
        engine->send("ponderhit");
        std::vector<std::string> seen;
        const auto answer = engine->wait_for("bestmove", 20s, &seen);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - go_time);
        expect_legal_bestmove(answer, after_e4_e5);
        EXPECT_GE(elapsed, c.earliest);
        EXPECT_LE(elapsed, c.latest);
        EXPECT_FALSE(has_prefix(seen, "info string ponderhit")) << ::testing::PrintToString(seen);
        EXPECT_EQ(answers_until_ready(), 0);
    }
}

// What ends a ponder search answers it once, as during "go infinite"; a
// ponderhit that meets no ponder search is named and changes nothing.
TEST_F(GuiPonder, CommandsDuringPonderingAnswerOnce) {
    struct Case {
        std::vector<std::string> commands;
        int answers;  // up to the next "isready"
        bool ignored_ponderhit;
        int held_answers;  // given to the "stop" after that
    };
    const Case cases[] = {
        {{go_ponder_long, "stop"}, 1, false, 0},
        {{go_ponder_long, "position startpos"}, 1, false, 0},
        {{go_ponder_long, "ucinewgame"}, 1, false, 0},
        {{go_ponder_long, "setoption name Hash value 32"}, 1, false, 0},
        // a second "go ponder" answers the first; the second holds its answer
        {{go_ponder_long, go_ponder_long}, 1, false, 1},
        // a limit met before the ponderhit: the answer comes with it
        {{"go ponder depth 1 wtime 60000 btime 60000", "ponderhit"}, 1, false, 0},
        {{go_ponder_short, "ponderhit", "ponderhit"}, 1, true, 0},
        {{"ponderhit"}, 0, true, 0},
        {{"go depth 20", "ponderhit", "stop"}, 1, true, 0},
    };
    start();
    engine->send("setoption name Ponder value true");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.commands));
        engine->send("position fen " + after_e4_e5);
        for (const std::string& command : c.commands) {
            engine->send(command);
            std::this_thread::sleep_for(200ms);
        }
        std::vector<std::string> seen = lines_until_ready(*engine);
        int answers = 0;
        for (const std::string& line : seen) answers += line.rfind("bestmove", 0) == 0;
        EXPECT_EQ(answers, c.answers) << ::testing::PrintToString(seen);
        EXPECT_EQ(has_line(seen, "info string ponderhit without a ponder search, ignored"), c.ignored_ponderhit)
            << ::testing::PrintToString(seen);
        engine->send("stop");
        EXPECT_EQ(answers_until_ready(), c.held_answers);
    }
    engine->send(go_ponder_long);
    engine->send("quit");
    std::vector<std::string> seen;
    EXPECT_TRUE(engine->wait_for("bestmove", 10s, &seen));
    EXPECT_EQ(engine->wait_exit(), 0);
}

// Switching the background search off, or limiting the strength, ends a
// background search that is running (a full-strength one would lend the
// limited search its table).
TEST_F(GuiPonder, OptionsThatRuleOutBackgroundPonderEndIt) {
    for (const std::string option :
         {"setoption name Background Ponder value false", "setoption name UCI_LimitStrength value true"}) {
        SCOPED_TRACE(option);
        start();
        engine->send("setoption name Background Ponder value true");
        engine->send("position startpos");
        engine->send("go movetime 100");
        expect_legal_bestmove(engine->wait_for("bestmove", 20s), startpos_fen);
        engine->send(option);
        lines_until_ready(*engine);
        const auto before = engine->cpu_time();
        std::this_thread::sleep_for(held);
        EXPECT_LT(engine->cpu_time() - before, 100ms);
    }
}

// Two ponderhits sent together: the first turns the ponder search into its
// timed search, the second is named as ignored, however the go thread's start
// falls between them.
TEST_F(GuiPonder, SecondPonderhitSentTogetherIsIgnored) {
    start();
    engine->send("setoption name Ponder value true");
    for (int i = 0; i < 20; i++) {
        SCOPED_TRACE(i);
        engine->send("position fen " + after_e4_e5);
        engine->send("go ponder wtime 1000 btime 1000");
        engine->send("ponderhit");
        engine->send("ponderhit");
        std::vector<std::string> seen;
        expect_legal_bestmove(engine->wait_for("bestmove", 10s, &seen), after_e4_e5);
        for (const std::string& line : lines_until_ready(*engine)) seen.push_back(line);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "info string ponderhit without a ponder search, ignored"), 1)
            << ::testing::PrintToString(seen);
    }
}

// A ponderhit read before the go thread has started is kept for it.
TEST_F(GuiPonder, PonderhitRightAfterGoPonderIsNeverLost) {
    start({"-t", "2"});
    for (int i = 0; i < 30; i++) {
        engine->send("position fen " + after_e4_e5);
        engine->send(go_ponder_short);
        engine->send("ponderhit");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), after_e4_e5);
    }
    EXPECT_EQ(answers_until_ready(), 0);
}

}  // namespace
