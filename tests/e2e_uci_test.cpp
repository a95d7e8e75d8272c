// SPDX-License-Identifier: GPL-3.0-or-later
// UCI conversations with the real engine binary, as a GUI holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "uci_session.h"

namespace {

// Each test starts its own engine process, sends UCI or console commands and judges the lines that
// come back. Output is read as one ordered stream: wait_for consumes lines up to a prefix, while
// lines_until_ready drains what is left, so an empty result proves that a command stayed silent.
// An answer left unread by one step turns up in the next one, which makes the order of sends and
// waits part of each check. The FEN constants are the expected boards and the positions against
// which a bestmove is tested for legality.
const std::string startpos_fen = libchess::constants::STARTPOS_FEN;
// The engine's own FEN, as fen() returns it, names the square behind a double pawn push even if no
// pawn can capture there: e6 here, e3 in the next constant. ConsoleCommands shows that the board
// display writes "-" for the same position.
const std::string after_e4_e5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2";
const std::string after_e4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
// The king on b6 guards the queen on b7, so the black king on a8 is in check and cannot take her.
const std::string checkmated = "k7/1Q6/1K6/8/8/8/8/8 b - - 0 1";
// The queen on b6 covers a7, b7 and b8 but not a8, so Black has no move and is not in check.
const std::string stalemated = "k7/8/1QK5/8/8/8/8/8 b - - 0 1";

// Adds nothing to the base fixture; gtest takes the suite name from the class, so the tests are
// reported as Uci.*.
class Uci : public UciEngineTest {};

// Starts the process by hand instead of through start(), because the reply to "uci" is itself what
// is examined.
TEST_F(Uci, AnswersUciWithIdentityAndOptionsGroupedByType) {
    engine = std::make_unique<EngineProcess>();
    wait_prompt(*engine);
    std::vector<std::string> lines;
    send_uci(*engine, &lines);
    // Must be fatal: the iterator offsets and indexes below are only valid with this many lines.
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], "id name Vek v" VEK_VERSION);
    EXPECT_EQ(lines[1], "id author Ostrik");
    // The groups follow the two id lines: spin at indexes 2 to 8, string at 9 to 13, check at 14
    // to 20, then the button at 21. Sets leave the order inside a group free, yet an option in the
    // wrong group still fails.
    const std::set<std::string> spin(lines.begin() + 2, lines.begin() + 9),
        string(lines.begin() + 9, lines.begin() + 14), check(lines.begin() + 14, lines.begin() + 21);
    EXPECT_EQ(spin, (std::set<std::string>{"option name Threads type spin default 1 min 1 max 65536",
                                           "option name Hash type spin default 16 min 1 max 65536",
                                           "option name Move Overhead type spin default 0 min 0 max 5000",
                                           "option name MultiPV type spin default 1 min 1 max 256",
                                           "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
                                           "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
                                           "option name UCI_Elo type spin default 1650 min 1350 max 2400"}));
    EXPECT_TRUE(string.count("option name UCI_Opponent type string default <empty>"));
    EXPECT_TRUE(string.count("option name SyzygyPath type string default <empty>"));
    EXPECT_TRUE(string.count("option name Debug Log File type string default <empty>"));
    EXPECT_TRUE(string.count("option name EvalFile type string default <internal>"));
    // Only the start of this default is compared, so the string group is checked entry by entry
    // and not as a whole set.
    EXPECT_TRUE(
        has_prefix({string.begin(), string.end()}, "option name UCI_EngineAbout type string default http"));
    EXPECT_EQ(check, (std::set<std::string>{"option name Ponder type check default false",
                                            "option name Background Ponder type check default false",
                                            "option name Trace type check default false",
                                            "option name UCI_Chess960 type check default false",
                                            "option name UCI_ShowWDL type check default false",
                                            "option name UCI_LimitStrength type check default false",
                                            "option name Syzygy50MoveRule type check default true"}));
    EXPECT_EQ(lines[21], "option name Clear Hash type button");
    // A repeated "uci" must be answered too, not just the first one of a session.
    engine->send("uci");
    EXPECT_TRUE(engine->wait_for("uciok"));
}

TEST_F(Uci, IsreadyIsAnsweredDuringInfiniteSearchAndStopGivesBestmove) {
    start();
    engine->send("position startpos");
    engine->send("go infinite");
    // Reaching depth 2 shows that the search is really running before "isready" is sent.
    ASSERT_TRUE(engine->wait_for("info depth 2", 20s));
    engine->send("isready");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("readyok", 2s, &seen));
    // The list holds what was printed up to "readyok"; a bestmove in it would mean that "isready"
    // had ended the search.
    EXPECT_FALSE(has_prefix(seen, "bestmove"));
    engine->send("stop");
    expect_legal_bestmove(engine->wait_for("bestmove", 10s), startpos_fen);
    engine->send("stop");  // nothing to stop: no answer
    EXPECT_TRUE(lines_until_ready(*engine).empty());
}

// Sends "stop" with no wait after "go", so it can arrive before the search has got going. Each
// round must give exactly five bestmoves: one for each of the first three searches and two for the
// last pair.
TEST_F(Uci, StopRightAfterGoIsNeverLost) {
    start();
    engine->send("position startpos moves e2e4");
    for (int i = 0; i < 10; i++) {
        engine->send("position startpos moves e2e4");
        engine->send("go infinite");
        engine->send("stop");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), after_e4);
        // "go" after a finished "go" (no "position" between): the loop stops the
        // old go thread first; the "stop" after it is for the new one
        engine->send("go depth 1");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), after_e4);
        engine->send("go infinite");
        engine->send("stop");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), after_e4);
        // a "go" that replaces a running one, then "stop"
        engine->send("go infinite");
        // The search that is replaced still owes its bestmove, which is why a single "stop" is
        // followed by two waits.
        engine->send("go infinite");
        engine->send("stop");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), after_e4);
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), after_e4);
    }
    // With 50 bestmoves consumed in ten rounds, any surplus answer would show up here.
    EXPECT_TRUE(lines_until_ready(*engine).empty());
}

TEST_F(Uci, QuitDuringSearchAnswersBestmoveAndEndsTheProgram) {
    start();
    // No "position" was sent, so the search runs on the start position, and the bestmove is
    // checked against that.
    engine->send("go infinite");
    ASSERT_TRUE(engine->wait_for("info depth 1", 20s));
    engine->send("quit");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("TASK TERMINATED", 10s, &seen));
    // Guards the indexing below: index_of gives a negative number when no line matches. The third
    // argument asks for a prefix match, since the move after "bestmove" is not known.
    ASSERT_GE(index_of(seen, "bestmove", true), 0);
    expect_legal_bestmove(seen[index_of(seen, "bestmove", true)], startpos_fen);
    // The answer must be out before the search thread ends. As the left side is known to be 0 or
    // more, a missing "Thread 0 finished" fails as well.
    EXPECT_LT(index_of(seen, "bestmove", true), index_of(seen, "Thread 0 finished"));
    EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_F(Uci, EndOfInputShutsDownAsQuitDoes) {
    start();
    engine->send("go infinite");
    ASSERT_TRUE(engine->wait_for("info depth 1", 20s));
    // Closing the pipe without "quit" is what the engine sees when a GUI dies; it must not be left
    // searching for ever.
    engine->close_input();
    std::vector<std::string> seen;
    EXPECT_TRUE(engine->wait_for("TASK TERMINATED", 10s, &seen));
    EXPECT_TRUE(has_prefix(seen, "bestmove"));
    EXPECT_EQ(engine->wait_exit(5s), 0);
}

TEST_F(Uci, SearchLimitsEachEndWithALegalBestmove) {
    start();
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const struct {
        std::string limit;
        int last_depth;  // the deepest depth reported; 0: any
    } cases[] = {
        {"depth 5", 5},
        {"nodes 20000", 0},
        {"movetime 300", 0},
        {"wtime 2000 btime 2000", 0},
        {"movetime 0", 1},          // one depth, then the time is up
        {"depth 4 movetime 0", 4},  // beside a depth, a movetime of 0 is no time limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        engine->send("position fen " + fen);
        engine->send("go " + c.limit);
        std::vector<std::string> seen;
        expect_legal_bestmove(engine->wait_for("bestmove", 20s, &seen), fen);
        // The space after the number matters: without it "info depth 1" would also match depth 10
        // and above.
        EXPECT_TRUE(has_prefix(seen, "info depth 1 ")) << "no info lines";
        // Pins the depth from both sides. For "depth 5" a line for depth 5 must be there and none
        // for depth 6; "movetime 0" must report depth 1 and not depth 2.
        if (c.last_depth) {
            EXPECT_TRUE(has_prefix(seen, "info depth " + std::to_string(c.last_depth) + " "));
            EXPECT_FALSE(has_prefix(seen, "info depth " + std::to_string(c.last_depth + 1) + " "));
        }
    }
}

TEST_F(Uci, GoWithoutLegalMoveAnswersNullMoveAtOnceOrAtStopWhenInfinite) {
    start({"-p"});
    for (const auto& fen : {checkmated, stalemated}) {
        engine->send("position fen " + fen);
        for (const std::string go : {"go depth 4", "go infinite", "go wtime 1000 btime 1000"}) {
            engine->send(go);
            // UCI allows no bestmove for an infinite search before "stop", even if there is
            // nothing to search. The engine has to stay silent first and answer only afterwards.
            if (go == "go infinite") {
                EXPECT_TRUE(lines_until_ready(*engine, 5s).empty()) << fen;
                engine->send("stop");
            }
            // Compares the whole line, so a ponder move after "0000" would fail.
            EXPECT_EQ(engine->wait_for("bestmove", 5s), "bestmove 0000") << fen << " " << go;
        }
    }
    EXPECT_TRUE(lines_until_ready(*engine, 5s).empty());
    // The board is still the stalemate from the last round, so the game has to end without a move
    // being played.
    engine->send("play depth 2");
    EXPECT_TRUE(engine->wait_for("Finished.", 5s));
}

TEST_F(Uci, PositionWithMovesAndBadInput) {
    start();
    engine->send("position startpos moves e2e4 e7e5");
    EXPECT_EQ(fen(), after_e4_e5);

    // `named` is the move that the message must quote, and `expected_fen` the board after the
    // moves before it.
    struct Case {
        std::string command, named, expected_fen;
    };
    // Moves are applied up to the first bad one and the rest is dropped. In the first case e2e4 is
    // played, "zz" is reported and the valid e7e5 after it is not played, which leaves after_e4.
    // The others are well-formed but illegal: a move from an empty square, castling through pieces
    // and a pawn going backwards.
    const Case cases[] = {
        {"position startpos moves e2e4 zz e7e5", "zz", after_e4},
        {"position startpos moves e2e4 e2e4 e7e5", "e2e4", after_e4},
        {"position startpos moves e2e4 e7e5 e1g1", "e1g1", after_e4_e5},
        {"position startpos moves e2e4 e7e8q", "e7e8q", after_e4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        engine->send(c.command);
        const auto info = lines_until_ready(*engine);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].rfind("info string ", 0), 0u) << info[0];
        EXPECT_NE(info[0].find("\"" + c.named + "\""), std::string::npos) << info[0];
        EXPECT_EQ(fen(), c.expected_fen);
    }

    // Sets a board that differs from the start position, so a rejected FEN that reset the board
    // would be noticed.
    engine->send("position startpos moves e2e4");
    for (const std::string bad : {"position fen 8/8/8/8/8/8/8/8 w - - 0 1",
                                  "position fen rnbqkbnr/pppppppp w", "position fen garbage"}) {
        SCOPED_TRACE(bad);
        engine->send(bad);
        const auto info = lines_until_ready(*engine);
        // A bad FEN may be refused silently or with one info string; what counts is that the board
        // stays as it was.
        ASSERT_LE(info.size(), 1u);
        if (!info.empty()) {
            EXPECT_EQ(info[0].rfind("info string ", 0), 0u) << info[0];
        }
        EXPECT_EQ(fen(), after_e4);
    }
}

TEST_F(Uci, OptionEdgeCases) {
    start();
    // These values lie just outside the announced ranges, 1 to 65536 for Hash and at least 1 for
    // Threads. A rebuilt table or a new thread would print a line, so silence shows that nothing
    // changed.
    engine->send("setoption name Hash value 0");
    engine->send("setoption name Hash value 65537");
    engine->send("setoption name Threads value 0");
    EXPECT_TRUE(lines_until_ready(*engine).empty());
    engine->send("setoption name NoSuchOption value 3");
    EXPECT_EQ(lines_until_ready(*engine),
              std::vector<std::string>{"info string unknown option \"NoSuchOption\", ignored"});

    // The count follows from 8 bytes per entry: 64 * 1048576 / 8 = 8388608. The other Hash sizes
    // in these tests give their counts the same way.
    engine->send("setoption name Hash value 64");
    EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{"# Newly allocated node count: 8388608"});

    // Thread 0 is kept (its context reset, not its position); the others start and end as the size changes.
    engine->send("position startpos moves e2e4");
    engine->send("setoption name Threads value 4");
    std::vector<std::string> restart = lines_until_ready(*engine);  // the workers print in any order
    std::sort(restart.begin(), restart.end());
    EXPECT_EQ(restart,
              (std::vector<std::string>{"Thread 1 started", "Thread 2 started", "Thread 3 started"}));
    EXPECT_EQ(fen(), after_e4);
    engine->send("setoption name Threads value 2");
    restart = lines_until_ready(*engine);
    std::sort(restart.begin(), restart.end());
    EXPECT_EQ(restart, (std::vector<std::string>{"Thread 2 finished", "Thread 3 finished"}));
    EXPECT_EQ(fen(), after_e4);

    // Silent at this point; the same command prints its line further down, once Ponder and Trace
    // are on.
    engine->send("setoption name UCI_Opponent value Bob");
    EXPECT_TRUE(lines_until_ready(*engine).empty());
    engine->send("setoption name Ponder value true");
    engine->send("setoption name Trace value true");
    engine->send("setoption name UCI_Opponent value Bob");
    EXPECT_EQ(lines_until_ready(*engine),
              (std::vector<std::string>{"# Ponder enabled", "# Tracing enabled", "# Playing against Bob"}));
    engine->send("status");
    EXPECT_EQ(lines_until_ready(*engine),
              (std::vector<std::string>{"# Ponder enabled", "# Tracing enabled"}));
    engine->send("setoption name Ponder value false");
    engine->send("setoption name Trace value false");
    engine->send("status");
    // Four lines from three commands: each setoption confirms its own change, then "status"
    // repeats both.
    EXPECT_EQ(lines_until_ready(*engine),
              (std::vector<std::string>{"# Ponder disabled", "# Tracing disabled", "# Ponder disabled",
                                        "# Tracing disabled"}));
}

// The hashfull of the last "info depth" line of a search to `depth` from the start position.
int hashfull_after(EngineProcess& engine, const int depth) {
    engine.send("position startpos");
    engine.send("go depth " + std::to_string(depth));
    std::vector<std::string> seen;
    expect_legal_bestmove(engine.wait_for("bestmove", 60s, &seen), startpos_fen);
    // Walks backwards, so the first match is the last one printed. Depth lines without a hashfull
    // field are passed over.
    for (auto line = seen.rbegin(); line != seen.rend(); ++line)
        if (const size_t at = line->find(" hashfull ");
            line->starts_with("info depth ") && at != std::string::npos)
            return std::stoi(line->substr(at + 10));
    ADD_FAILURE() << "no hashfull";
    // Fails the comparison in each caller too, as they ask for more than 0 or at least 0.
    return -1;
}

// Setting the size the table has keeps it, entries included.
TEST_F(Uci, HashOfTheSameSizeKeepsTheTable) {
    start();
    ASSERT_GT(hashfull_after(*engine, 10), 0);
    // 16 MB is the default announced for Hash, so this asks for the size already in use.
    engine->send("setoption name Hash value 16");
    EXPECT_TRUE(lines_until_ready(*engine).empty()) << "reallocated";
    EXPECT_GT(hashfull_after(*engine, 1), 0) << "a depth-1 search in an empty table fills almost nothing";
}

// Under a 768 MB address-space limit: 300 MB to 450 MB fits only when the old
// table is freed first, and 1024 MB fails and leaves a usable table of 450 MB.
TEST_F(Uci, HashResizeFreesTheOldTableFirstAndSurvivesAFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    // With "sh -c", the argument after the script becomes $0, here the engine's path. ulimit
    // counts in KiB: 786432 / 1024 = 768 MB. exec puts the engine in the shell's place under the
    // same process id, so signals and the exit status are the engine's.
    engine = std::make_unique<EngineProcess>(
        std::vector<std::string>{"-c", "ulimit -v 786432 && exec \"$0\"", VEK_BINARY},
        std::map<std::string, std::string>{}, false, "/bin/sh");
    enter_uci(*engine);
    // The order matters, as each step starts from the table of the one before. Holding both 300
    // and 450 MB would take 750 of the 768 MB and leave too little for the program itself; 1024 MB
    // exceeds the limit on its own.
    const std::pair<int, std::vector<std::string>> steps[] = {
        {300, {"# Newly allocated node count: 39321600"}},
        {450, {"# Newly allocated node count: 58982400"}},
        {1024,
         {"# Cannot allocate 134217728 entries; keeping 58982400",
          "info string Hash: cannot allocate 1024 MB; the table has 450 MB"}},
    };
    for (const auto& [mb, answer] : steps) {
        SCOPED_TRACE(mb);
        engine->send("setoption name Hash value " + std::to_string(mb));
        EXPECT_EQ(lines_until_ready(*engine), answer);
    }
    // Zero is accepted because hashfull is in thousandths: one unit of this table is about 58982
    // entries, more than a short search need fill. Only the helper's -1 fails.
    EXPECT_GE(hashfull_after(*engine, 8), 0) << "no search with the table kept";
}

TEST_F(Uci, ClockBudgetIsTracedAndUsed) {
    start({"-r"});
    // `my_time` is the start of the trace line printed before the bestmove, `had` the start of the
    // line that sums up the time used.
    struct Case {
        std::string fen, go, my_time, had;
    };
    // In the first case the share is 51000 / 25 - 20 = 2020 ms, above half the clock, so both
    // limits become 1475, which is 25 under 1500. In the second only the hard limit meets that
    // cap, 2325 being 25 under half of 4700, while the limit for new depths stays lower. "full"
    // and "half" are the last two FEN fields in reverse order.
    const Case cases[] = {
        // 3000 ms + 2000 ms: share (3000 + 24 * 2000) / 25 - 20, both capped to half the clock
        {startpos_fen, "go wtime 3000 winc 2000 btime 5000 binc 1000",
         "# My time: 3000 ms, inc: 2000 ms, opponent time: 5000 ms, inc: 1000 ms, full: 1, half: 0, "
         "moves_to_go: 25",
         "info string had 1475 ms (no new depth from 1475 ms on)"},
        // black to move, 4700 ms for the 3 moves to the control
        {"8/5k2/8/8/8/3K4/4P3/8 b - - 3 50", "go wtime 9000 btime 4700 movestogo 3",
         "# My time: 4700 ms, inc: 0 ms, opponent time: 9000 ms, inc: 0 ms, full: 50, half: 3, moves_to_go: 3",
         "info string had 2325 ms (no new depth from 1160 ms on)"},
        // a clock nearly or wholly used up still limits the search (not "no limit")
        {startpos_fen, "go wtime 14 btime 60000",
         "# My time: 14 ms, inc: 0 ms, opponent time: 60000 ms, inc: 0 ms, full: 1, half: 0, moves_to_go: 25",
         "info string had 1 ms (no new depth from 1 ms on)"},
        {startpos_fen, "go wtime -30 btime 60000",
         "# My time: -30 ms, inc: 0 ms, opponent time: 60000 ms, inc: 0 ms, full: 1, half: 0, moves_to_go: "
         "25",
         "info string had 1 ms (no new depth from 1 ms on)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        engine->send("position fen " + c.fen);
        engine->send(c.go);
        std::vector<std::string> seen;
        expect_legal_bestmove(engine->wait_for("bestmove", 10s, &seen), c.fen);
        EXPECT_TRUE(has_prefix(seen, c.my_time + ", tt: "));
        // This line comes after the bestmove, so it needs a wait of its own. The time really used
        // varies and is left out of the match.
        EXPECT_TRUE(engine->wait_for(c.had + ", used ", 5s));
    }
}

TEST_F(Uci, PonderTraceAndOptionsStopPonderingFirst) {
    start({"-p", "-r"});
    engine->send("position startpos");
    engine->send("go depth 3");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("# ponder started", 20s, &seen));
    // The move has to reach the GUI before the engine begins to think on the opponent's time.
    EXPECT_LT(index_of(seen, "bestmove", true), index_of(seen, "# start ponder"));

    engine->send("position startpos moves e2e4");
    seen = lines_until_ready(*engine);
    ASSERT_GE(index_of(seen, "# stop ponder"), 0);
    EXPECT_LT(index_of(seen, "# stop ponder"), index_of(seen, "# ponder stopped"));

    // Both options replace something a running search uses, the table or the threads, so pondering
    // must have ended before the change is made.
    for (const std::string& option : {std::string("Hash value 32"), std::string("Threads value 2")}) {
        SCOPED_TRACE(option);
        engine->send("go depth 3");
        ASSERT_TRUE(engine->wait_for("# ponder started", 20s));
        engine->send("setoption name " + option);
        seen = lines_until_ready(*engine);
        const int stopped = index_of(seen, "# ponder stopped");
        ASSERT_GE(stopped, 0);
        // Picks the line that marks the rebuild: 32 MB gives 4194304 entries, and going from one
        // thread to two starts Thread 1. `stopped` is at least 0, so a missing line fails the
        // comparison below.
        const int rebuilt = option[0] == 'H' ? index_of(seen, "# Newly allocated node count: 4194304")
                                             : index_of(seen, "Thread 1 started");
        EXPECT_LT(stopped, rebuilt);
    }
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_F(Uci, PlayFinishesTheGameFromANearMatePosition) {
    start();
    // Black's own pawns shut in the king on g8, so Ra1-a8 is mate in one, within reach of depth 2.
    const std::string start_fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    engine->send("position fen " + start_fen);
    engine->send("play depth 2");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("Finished.", 30s, &seen));
    const int first = index_of(seen, "# " + start_fen + " ", true);
    ASSERT_GE(first, 0);
    EXPECT_NE(seen[first].find(" a1a8 ["), std::string::npos) << seen[first];
    // "Finished." is the last line collected, so this is the line just before it.
    EXPECT_EQ(seen[seen.size() - 2], "");
    // Black never replied: the halfmove clock went to 1 for the rook move, and the move number is
    // still 1.
    EXPECT_EQ(fen(), "R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1");
}

TEST_F(Uci, BadArgumentsGiveOneExceptionLineAndNothingElse) {
    start({"-p"});
    engine->send("position startpos moves e2e4");
    // Covers a missing, a negative and a non-numeric argument. The error must be caught inside the
    // command loop, or the engine would not answer the next round.
    for (const std::string command : {"play", "play -5", "play fast", "play depth", "play depth -1",
                                      "play depth x", "perft", "perft x"}) {
        SCOPED_TRACE(command);
        engine->send(command);
        const auto lines = lines_until_ready(*engine);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("# EXCEPTION in main: ", 0), 0u) << lines[0];
    }
    // None of the refused "play" commands may have made a move before failing.
    EXPECT_EQ(fen(), after_e4);
}

TEST_F(Uci, ConsoleCommands) {
    start();
    engine->send("position startpos moves e2e4 e7e5");

    engine->send("eval");
    EXPECT_TRUE(engine->wait_for("# eval: "));
    engine->send("d");
    const auto board = lines_until_ready(*engine);
    engine->send("display");
    // `board` would also hold anything that "eval" printed after its "# eval: " line, so equality
    // shows that this line was its last.
    EXPECT_EQ(lines_until_ready(*engine), board);
    // No white pawn can take on e6: the board's FEN writes no en-passant square.
    EXPECT_TRUE(has_line(board, "FEN: rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"));

    engine->send("vek");
    const auto picture = lines_until_ready(*engine);
    EXPECT_GE(picture.size(), 3u);
    engine->send("max");
    EXPECT_EQ(lines_until_ready(*engine), picture);

    engine->send("help");
    const auto help = lines_until_ready(*engine);
    ASSERT_EQ(help.size(), 12u);
    EXPECT_EQ(help[0], "Apart from the standard UCI commands, the following can be used:");
    EXPECT_EQ(help[1],
              "play         play game up to the end. optional parameter is think time or depth if preceded with "
              "\"depth\"");
    EXPECT_EQ(help[8], "genfens      N seed S book <None|FILE>: N random openings for OpenBench");
    EXPECT_EQ(help[11], "quit         end the program");

    engine->send("ucinewgame");
    EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{"# --- New game ---"});
    // "ucinewgame" announces a new game but leaves the board alone; only "position" sets it.
    EXPECT_EQ(fen(), after_e4_e5);

    engine->send("perft 2");
    const auto perft = lines_until_ready(*engine);
    EXPECT_FALSE(perft.empty());

    // Commands are case-sensitive, so "EVAL" is unknown although "eval" works. The message quotes
    // just the first word: "nonsense words" is reported as "nonsense".
    for (const std::string unknown : {"EVAL", "nonsense words"}) {
        engine->send(unknown);
        EXPECT_EQ(lines_until_ready(*engine),
                  std::vector<std::string>{"info string unknown command \"" + unknown.substr(0, unknown.find(' ')) +
                                           "\", ignored"});
    }
    engine->send("ponderhit");  // without a search
    EXPECT_EQ(lines_until_ready(*engine),
              std::vector<std::string>{"info string ponderhit without a ponder search, ignored"});
    EXPECT_EQ(fen(), after_e4_e5);
}

TEST_F(Uci, StatusDuringSearchAnswersAtOnceWhileEvalStopsItFirst) {
    start();
    engine->send("go infinite");
    ASSERT_TRUE(engine->wait_for("info depth 1", 20s));
    engine->send("status");
    std::vector<std::string> seen;
    // This is the last of the two lines "status" prints, so the whole reply has been read when the
    // wait ends.
    ASSERT_TRUE(engine->wait_for("# Tracing disabled", 2s, &seen));
    EXPECT_FALSE(has_prefix(seen, "bestmove"));
    engine->send("eval");
    // wait_for appends to the list, so it is emptied to leave only what follows "eval".
    seen.clear();
    ASSERT_TRUE(engine->wait_for("# eval: ", 10s, &seen));
    // The bestmove stands before the eval line, which shows that the search was ended first.
    EXPECT_TRUE(has_prefix(seen, "bestmove"));
}

}  // namespace
