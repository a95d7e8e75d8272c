// SPDX-License-Identifier: GPL-3.0-or-later
// UCI input that GUIs and people really send, through the real binary: move
// lists past the draw rules, go fields that are not numbers, clocks beyond 32
// bits, names with blanks, CRLF line ends; and what the answers must say.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "score.h"
#include "test_data.h"
#include "uci_session.h"

namespace {

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;

// Adds nothing to the base class, which brings the engine, start() and fen(); it only gives these
// tests a group of their own.
class UciInput : public UciEngineTest {};

// The score field ("cp 12", "mate 3") of an info line; empty when it has none.
std::string score_of(const std::string& info) {
    // The first group spans kind and number, so "cp 12" comes back whole; the inner one exists
    // only for the choice between the two words.
    std::smatch m;
    return std::regex_search(info, m, std::regex(" score ((cp|mate) -?[0-9]+)")) ? m[1].str() : "";
}

TEST_F(UciInput, DrawRulesNeitherCutAMoveListNorEmptyTheAnswer) {
    start();
    std::string dance;
    // Five rounds of four half moves: 20 on the clock, and move number 1 + 10 = 11 in the expected
    // FEN.
    for (int i = 0; i < 5; i++) dance += " g1f3 g8f6 f3g1 f6g8";  // the start position a fifth time
    // The clock starts at 149 and passes 150 with the first move. Three half moves later it is
    // 152, and Black's move has raised the move number from 90 to 91.
    const std::string rook_fen = "4k3/8/8/8/8/8/8/R3K3 w - - 149 90";
    struct Case {
        std::string position, fen_after;
    };
    const Case cases[] = {
        {"position startpos moves" + dance, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 20 11"},
        {"position fen " + rook_fen + " moves a1a2 e8d8 a2a3", "3k4/8/8/8/8/R7/8/4K3 b - - 152 91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        engine->send(c.position);
        // Nothing may be printed between the position and the ready answer.
        EXPECT_TRUE(lines_until_ready(*engine).empty()) << "a move was refused";
        EXPECT_EQ(fen(), c.fen_after);
        engine->send("go depth 3");
        // The search has to name a real move even though the game counts as drawn already.
        expect_legal_bestmove(engine->wait_for("bestmove", 20s), c.fen_after);
    }
}

TEST_F(UciInput, GoFieldsThatAreNotNumbersAreNamedAndLeftOut) {
    start();
    engine->send("position startpos");
    struct Case {
        std::string go, named;
        bool runs_until_stop;  // no limit left
    };
    const Case cases[] = {
        {"go nodes -5", "nodes \"-5\"", true},
        {"go movetime -1", "movetime \"-1\"", true},
        {"go depth 1x", "depth \"1x\"", true},
        {"go wtime 1e5 btime 1e5", "wtime \"1e5\", btime \"1e5\"", true},
        {"go depth x nodes 3000", "depth \"x\"", false},
        {"go depth 2 movetime", "movetime", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        engine->send(c.go);
        // The complaint must be the first line, before anything from the search.
        const auto first = engine->read_line(10s);
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, "info string go: ignoring " + c.named + " (not a valid number)");
        if (c.runs_until_stop) {
            std::vector<std::string> seen;
            // When the bad field was the only limit, the search may not end by itself. In the
            // other cases the remaining limit ends it and no "stop" is sent.
            EXPECT_FALSE(engine->wait_for("bestmove", 1500ms, &seen)) << "the search had a limit";
            engine->send("stop");
        }
        expect_legal_bestmove(engine->wait_for("bestmove", 20s), startpos_fen);
    }
    // A second bestmove or a late complaint would still be waiting here.
    EXPECT_TRUE(lines_until_ready(*engine).empty());
}

TEST_F(UciInput, WideClocksGiveTheFormulasBudget) {
    start({"-r"});
    engine->send("position startpos");
    // The first number is four times the share, the second three quarters of it. First case:
    // 2147507000 / 25 - 20 = 85900260, which gives 343601040 and 64425195. Third case: 3000000000
    // / 25 - 20 = 119999980, which gives 479999920 and 89999985.
    const std::pair<std::string, std::string> cases[] = {
        // share (2147483000 + 24 * 1000) / 25 - 20: the sum passes 2^31
        {"go wtime 2147483000 btime 2147483000 winc 1000 binc 1000",
         "info string had 343601040 ms (no new depth from 64425195 ms on)"},
        // 100000 + 24 * 60000000 passes 2^31; half the clock caps both limits
        {"go wtime 100000 btime 100000 winc 60000000 binc 60000000",
         "info string had 49975 ms (no new depth from 49975 ms on)"},
        // a clock beyond 32 bits is a long think, not no limit
        {"go wtime 3000000000 btime 3000000000", "info string had 479999920 ms (no new depth from 89999985 ms on)"},
    };
    for (const auto& [go, had] : cases) {
        SCOPED_TRACE(go);
        engine->send(go);
        // The first depth shows that the search is running; only then does half a second without a
        // move say anything about the budget.
        ASSERT_TRUE(engine->wait_for("info depth 1 ", 10s));
        EXPECT_FALSE(engine->wait_for("bestmove", 500ms)) << "the budget came out tiny";
        engine->send("stop");
        ASSERT_TRUE(engine->wait_for("bestmove", 10s));
        // The budget is reported after the move, when the search has been stopped.
        EXPECT_TRUE(engine->wait_for(had + ", used ", 5s));
    }
}

TEST_F(UciInput, MoveOverheadIsTakenOffEveryMove) {
    start({"-r"});
    engine->send("position startpos");
    struct Case {
        std::string overhead, had;
    };
    // The same engine serves all cases and keeps the option between them, so their order matters:
    // the refused 5001 has to leave the 30 from the line before. A share of 100 gives 400 and 75;
    // a share of 70 gives 280 and 52.5, cut to 52.
    const Case cases[] = {
        {"0", "info string had 400 ms (no new depth from 75 ms on)"},    // share 3000 / 25 - 20
        {"30", "info string had 280 ms (no new depth from 52 ms on)"},   // share 3000 / 25 - 20 - 30
        {"5001", "info string had 280 ms (no new depth from 52 ms on)"},  // out of range: refused, 30 kept
        {"5000", "info string had 1 ms (no new depth from 1 ms on)"},   // nothing left of the clock: the shortest search
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overhead);
        engine->send("setoption name Move Overhead value " + c.overhead);
        engine->send("go wtime 3000 btime 3000");
        ASSERT_TRUE(engine->wait_for("bestmove", 10s));
        EXPECT_TRUE(engine->wait_for(c.had + ", used ", 5s));
    }
}

TEST_F(UciInput, ScoresAndStatisticsPrintedWhenTimeRunsOut) {
    start({"-r"});
    // Mate in one: the last info line, printed as the time runs out, still says mate.
    engine->send("position fen r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4");
    engine->send("go movetime 300");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("bestmove", 10s, &seen));
    std::vector<std::string> scores;
    for (const auto& line : seen)
        if (line.rfind("info depth ", 0) == 0) scores.push_back(score_of(line));
    ASSERT_FALSE(scores.empty());
    // Not just the last line: no depth may report anything but the mate on f7.
    for (const auto& score : scores) EXPECT_EQ(score, "mate 1");
    // Nothing probed, nothing divided by zero.
    for (const auto& line : seen) {
        // A ratio over zero probes would print as "nan" or "inf". The second is looked for with
        // its percent sign, because "info" contains "inf" as well.
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("inf%"), std::string::npos) << line;
    }
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& l) {
        return l.rfind("# ", 0) == 0 && l.ends_with(", 0.00% syzygy hit");
    }));
}

TEST_F(UciInput, FiftyMoveRuleHoldsInTheMainSearch) {
    start();
    struct Case {
        std::string fen;
        bool must_reset_clock;  // else: every move draws, and the score says so
    };
    // With the clock at 99, one more move without a capture or a pawn move makes it 100 and the
    // draw can be claimed. In the first position the winning side must avoid that; in the second
    // the side to move needs it.
    const Case cases[] = {
        // the "mate in 2" begins with a quiet move, after which the draw is claimed
        {"r4k1r/1pN1pPbp/p7/2PQ1B2/1P6/P4N2/5PPP/2R2RK1 w - - 99 60", true},
        // every king move draws; the pawn move loses
        {"8/8/6K1/2pk4/8/8/8/Q7 b - - 99 80", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        engine->send("position fen " + c.fen);
        engine->send("go depth 12");
        std::vector<std::string> seen;
        const auto best = engine->wait_for("bestmove", 60s, &seen);
        expect_legal_bestmove(best, c.fen);
        // Stops here if the move was missing or illegal, since `best` is dereferenced below.
        ASSERT_FALSE(::testing::Test::HasFailure());
        const int last = index_of(seen, "info depth 12 ", true);
        ASSERT_GE(last, 0);
        libchess::Position after(c.fen);
        // "bestmove " is nine characters long; the move follows.
        after.make_move(*libchess::Move::from(best->substr(9)));
        if (c.must_reset_clock) {
            // This score would mean that the search counted on a second move after the draw was
            // already there.
            EXPECT_NE(score_of(seen[last]), "mate 2") << seen[last];
            EXPECT_TRUE(after.halfmoves() == 0 || after.game_state() == libchess::GameState::CHECKMATE)
                << *best << " lets the draw be claimed";
        } else {
            EXPECT_EQ(score_of(seen[last]), "cp 0") << seen[last];
            // The king stands on d5, so a move from there is a king move and not the losing pawn
            // move.
            EXPECT_EQ(best->substr(9, 2), "d5") << *best;
        }
    }
}

TEST_F(UciInput, TablebaseWinIsNoMateAndStaysInsideTheMateBand) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    start({"-s", test_syzygy_dir()});
    // Rxd5 reaches a won table ending (KQRvK), not a mate.
    const std::string fen = "6k1/8/8/3r4/8/8/3R4/3QK3 w - - 0 1";
    engine->send("position fen " + fen);
    engine->send("go depth 14");
    std::vector<std::string> seen;
    expect_legal_bestmove(engine->wait_for("bestmove", 60s, &seen), fen);
    int infos = 0;
    for (const auto& line : seen) {
        // Only search lines carry a score to check; anything else the engine prints is passed
        // over.
        if (line.rfind("info depth ", 0) != 0) continue;
        infos++;
        const std::string score = score_of(line);
        ASSERT_FALSE(score.empty()) << line;
        if (score.rfind("mate ", 0) == 0) {
            // a real mate is far away and White's
            EXPECT_GT(std::stoi(score.substr(5)), 1) << line;
        } else {
            // Scores beyond this bound stand for mates, so a win known from the tables has to stay
            // within it when it is printed in centipawns.
            EXPECT_LE(std::abs(std::stoi(score.substr(3))), mate_threshold) << line;
        }
    }
    // Without any info line the loop above would have checked nothing.
    EXPECT_GT(infos, 0);
}

TEST_F(UciInput, StringOptionTakesTheRestOfTheLine) {
    start({"-r"});
    // Blanks belong to the value. Quotes around it are dropped, and the two blanks inside them
    // stay two.
    const std::pair<std::string, std::string> cases[] = {
        {"setoption name UCI_Opponent value GM 2800 human Foo Bar", "# Playing against GM 2800 human Foo Bar"},
        {"setoption name UCI_Opponent value \"Foo  Bar\"", "# Playing against Foo  Bar"},
    };
    for (const auto& [command, traced] : cases) {
        engine->send(command);
        // Exactly one line: the value as it was understood, and no complaint about the words after
        // the first.
        EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{traced}) << command;
    }
}

TEST(ModePrompt, CrlfLineEndsAreUnderstood) {
    EngineProcess engine;
    wait_prompt(engine);
    // send() ends the line itself, so the program sees "\r\n". The first engine has to cope with
    // that at the mode prompt and again in UCI mode, the second one when it is told to quit right
    // away.
    engine.send("uci\r");
    EXPECT_TRUE(engine.wait_for("uciok", 10s)) << "the prompt did not take \"uci\\r\"";
    engine.send("quit\r");
    EXPECT_EQ(engine.wait_exit(), 0);

    EngineProcess quitting;
    wait_prompt(quitting);
    quitting.send("quit\r");
    EXPECT_TRUE(quitting.wait_for("TASK TERMINATED", 10s));
    EXPECT_EQ(quitting.wait_exit(), 0);
}

TEST(ModePrompt, LeavingTheTextInterfaceRestoresTracing) {
    // With a home folder that does not exist there are no stored settings that could switch
    // tracing on.
    EngineProcess engine({}, {{"HOME", "/nonexistent"}});  // no settings file
    wait_prompt(engine);
    engine.send("tui");
    engine.send("quit");
    // One "quit" leaves only the text interface; the same process then goes on in UCI mode, so a
    // trace state left over from the interface would show there.
    ASSERT_TRUE(engine.wait_for("Waiting for \"tui\" or \"uci\"...", 20s));
    wait_prompt(engine);
    send_uci(engine);
    engine.send("position startpos");
    engine.send("go depth 3");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine.wait_for("bestmove", 20s, &seen));
    // Trace lines begin with "# ". The search must not print any, and "status" has to agree that
    // tracing is off.
    EXPECT_FALSE(has_prefix(seen, "# ")) << "trace lines while Trace is false";
    engine.send("status");
    EXPECT_TRUE(engine.wait_for("# Tracing disabled", 5s));
}

}  // namespace
