// SPDX-License-Identifier: GPL-3.0-or-later
// What GUIs, analysis panes and older tools read from the engine: promotion
// letters in either case, option lines they can parse, whole lines after a
// stop, bounds while a depth takes long, a word for every command they get
// wrong, and the debug log a user sends with a problem.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "uci_session.h"

namespace {

// Drives the engine as a child process, sending it UCI text and checking the lines it prints
// against exact strings, parsed fields or the rules of chess. Tests on the fixture call start()
// first and then talk to the shared engine, while the plain tests build their own EngineProcess
// because they need a fresh prompt, another launch command or several sessions. After a command
// the tests mostly read up to the next ready answer and compare everything in between, so an
// unexpected line can fail a test just as a missing one does. Searches are instead read up to
// their bestmove, which must be legal in the position last set.
class GuiCompat : public UciEngineTest {};

// The value of an info line's integer field ("time", "depth", ...).
std::optional<long long> field_of(const std::string& line, const std::string& name) {
    // The line is compared word by word, so in "info depth 6 seldepth 9" the name "depth" finds 6
    // and cannot match inside "seldepth". The word after the name must be a number, since
    // std::stoll throws on anything else.
    std::istringstream words(line);
    for (std::string word; words >> word;)
        if (word == name && words >> word) return std::stoll(word);
    // Reached when the name is absent or is the last word. Callers also compare against this empty
    // result, to check that a field is not there.
    return std::nullopt;
}

// Sends "uci" itself and keeps the order of the answers, so two calls in one session can be
// compared with each other.
std::vector<std::string> option_lines(EngineProcess& engine) {
    engine.send("uci");
    std::vector<std::string> seen;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(engine.wait_for("uciok", 10s, &seen));
    std::vector<std::string> options;
    for (const std::string& line : seen)
        if (line.rfind("option name ", 0) == 0) options.push_back(line);
    return options;
}

TEST_F(GuiCompat, UpperCasePromotionLettersAreReadAsLowerCase) {
    start();
    const std::string before = "8/4P1k1/8/8/8/8/8/4K3 w - - 0 1";
    // Each result has Black to move, the halfmove clock at 0 after a pawn move and the move number
    // still 1, as only White has moved.
    const std::map<std::string, std::string> promotions = {
        {"e7e8Q", "4Q3/6k1/8/8/8/8/8/4K3 b - - 0 1"},
        {"e7e8R", "4R3/6k1/8/8/8/8/8/4K3 b - - 0 1"},
        {"e7e8B", "4B3/6k1/8/8/8/8/8/4K3 b - - 0 1"},
        {"e7e8N", "4N3/6k1/8/8/8/8/8/4K3 b - - 0 1"},
    };
    for (const auto& [move, after] : promotions) {
        SCOPED_TRACE(move);
        engine->send("position fen " + before + " moves " + move);
        // An accepted move is silent; any info string here would mean that it was refused.
        EXPECT_TRUE(lines_until_ready(*engine).empty());
        EXPECT_EQ(fen(), after);
    }
    // X names no piece. The bad move is the first in the list, so the position left is the
    // starting FEN itself.
    engine->send("position fen " + before + " moves e7e8X");
    EXPECT_EQ(lines_until_ready(*engine),
              std::vector<std::string>{
                  "info string malformed move \"e7e8X\", position taken up to the move before it"});
    EXPECT_EQ(fen(), before);
    // The search must start from the promoted position, so the reply is checked for legality on
    // the board with the new queen.
    engine->send("position fen " + before + " moves e7e8Q");
    engine->send("go depth 2");
    expect_legal_bestmove(engine->wait_for("bestmove", 20s), promotions.at("e7e8Q"));
}

// A parser that wants a word after "default" reads "<empty>", which is read
// back as the empty string; every default is the default, whatever was set.
TEST_F(GuiCompat, OptionLinesShowTheDefaultsWithEmptyStringsAsEmptyWord) {
    start({"-r"});
    std::vector<std::string> first = option_lines(*engine);
    for (const char* name : {"SyzygyPath", "UCI_Opponent", "Debug Log File"}) {
        EXPECT_TRUE(has_line(first, std::string("option name ") + name + " type string default <empty>")) << name;
    }
    for (const std::string& line : first) {
        SCOPED_TRACE(line);
        // " default" has 8 characters and a blank follows it, so a value starts at at + 9. A line
        // ending in "default " has exactly at + 9 characters and fails the check below; one ending
        // in "default <empty>" passes.
        const size_t at = line.find(" default");
        // Buttons carry no value and so are exempt from having a default.
        if (line.find(" type button") == std::string::npos) {
            ASSERT_NE(at, std::string::npos);
            EXPECT_GT(line.size(), at + 9) << "nothing after default";
        }
    }

    // The answer must end right after "against ", which shows that the word was turned into an
    // empty name and not kept as text.
    engine->send("setoption name UCI_Opponent value <empty>");
    EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{"# Playing against "});
    for (const char* setting :
         {"Move Overhead value 1800", "Hash value 32", "MultiPV value 3", "Ponder value true",
          "UCI_Opponent value Bob", "UCI_Elo value 2000", "UCI_ShowWDL value true"})
        engine->send(std::string("setoption name ") + setting);
    lines_until_ready(*engine);
    // Compares order as well as text, so a default that followed one of the settings above would
    // show up here.
    EXPECT_EQ(option_lines(*engine), first);
}

// After "stop" the last depth's lines come again whole (pv, multipv), and
// bestmove is the first move of its line 1, however the stop falls.
TEST_F(GuiCompat, AfterStopTheLastCompletedLinesAreReportedWholeAndBestmoveIsLineOne) {
    start();
    // This string hides the fixture's fen() inside the test.
    const std::string fen = "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10";
    for (const int multi_pv : {1, 3}) {
        engine->send("setoption name MultiPV value " + std::to_string(multi_pv));
        for (int round = 0; round < 6; round++) {
            SCOPED_TRACE("MultiPV " + std::to_string(multi_pv) + ", round " + std::to_string(round));
            engine->send("position fen " + fen);
            engine->send("go infinite");
            // The blank after the 6 keeps depths such as 60 from matching.
            ASSERT_TRUE(engine->wait_for("info depth 6 ", 20s));
            // Waits 0, 37, 74 and so on up to 185 ms over the six rounds.
            usleep(useconds_t(37'000 * round));  // stops in different places of a depth
            engine->send("stop");
            std::vector<std::string> seen;
            const auto bestmove = engine->wait_for("bestmove", 20s, &seen);
            expect_legal_bestmove(bestmove, fen);
            // Drops the bestmove line, which wait_for stored as the last one seen.
            seen.pop_back();
            std::vector<std::string> scores;
            // Info lines without a score are not reports of a line and would upset the count from
            // the end.
            for (const std::string& line : seen)
                if (line.find(" score ") != std::string::npos) scores.push_back(line);
            // Fatal, because the range below would otherwise begin before the start of the vector.
            ASSERT_GE(int(scores.size()), multi_pv);
            const std::vector<std::string> last(scores.end() - multi_pv, scores.end());
            for (int k = 0; k < multi_pv; k++) {
                SCOPED_TRACE(last[k]);
                EXPECT_FALSE(pv_of(last[k]).empty()) << "no pv";
                // With a single line the multipv field must be missing altogether, not 1.
                EXPECT_EQ(field_of(last[k], "multipv"), multi_pv > 1 ? std::optional<long long>(k + 1) : std::nullopt);
                // Fails when the final group mixes lines of two depths.
                EXPECT_EQ(field_of(last[k], "depth"), field_of(last.front(), "depth"));
            }
            ASSERT_FALSE(pv_of(last.front()).empty());
            // The whole line is compared, so a ponder move after the best move would fail too.
            EXPECT_EQ(*bestmove, "bestmove " + pv_of(last.front()).front());
        }
    }
}

// A pawn ending whose score climbs for seconds: the root searches that fail
// their window are shown with the bound, from the first second on, at most once a second.
TEST_F(GuiCompat, FailedAspirationSearchesReportTheirBoundOnceASecond) {
    start();
    const std::string fen = "8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54";
    engine->send("position fen " + fen);
    engine->send("go infinite");
    std::vector<std::string> bounds;
    // One deadline for the whole loop: every line read uses up part of the same 180 s, so ordinary
    // info lines do not restart the wait.
    const auto give_up = std::chrono::steady_clock::now() + 180s;  // a sanitizer's build is slow
    while (bounds.size() < 2) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        // Once the deadline has passed the difference is negative, and max turns it into a wait of
        // 0 ms.
        const auto line = engine->read_line(std::max(left, 0ms));
        ASSERT_TRUE(line) << "no bound reported";
        // Matches both "lowerbound " and "upperbound "; which of them it is, and where it stands,
        // is checked after the search has ended.
        if (line->find("bound ") != std::string::npos) bounds.push_back(*line);
    }
    engine->send("stop");
    expect_legal_bestmove(engine->wait_for("bestmove", 20s), fen);
    // Lets the first line pass the interval check: a time of 1000 gives 1000 + 1000 = 2000, so
    // only the check against 1'000 binds it.
    long long previous_ms = -1'000;
    for (const std::string& line : bounds) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(line.find(" lowerbound nodes ") != std::string::npos ||
                    line.find(" upperbound nodes ") != std::string::npos);
        EXPECT_EQ(line.rfind("info depth ", 0), 0u);
        const auto time_ms = field_of(line, "time");
        ASSERT_TRUE(time_ms);
        EXPECT_GE(*time_ms, 1'000);
        EXPECT_GE(*time_ms - previous_ms, 999);  // whole milliseconds of a 1 s interval
        previous_ms = *time_ms;
        expect_legal_line(fen, pv_of(line));
    }
}

// "d" writes an en-passant square only where a capture there is legal; "fen"
// keeps the square the move gave, as the FEN standard records it.
TEST_F(GuiCompat, BoardShowsAnEnPassantSquareOnlyWhenItCanBeTaken) {
    start();
    struct Case {
        std::string position, board_fen, fen;
    };
    // After e2e4 no black pawn stands beside e4, so "d" writes "-" while "fen" keeps e3. After
    // d7d5 the pawn on e5 can take on d6, so both write the square.
    const Case cases[] = {
        {"startpos moves e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"},
        {"startpos moves e2e4 a7a6 e4e5 d7d5", "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3",
         "rnbqkbnr/1pp1pppp/p7/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
        // the capture would leave the black king on the queen's rank
        {"fen 8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", "8/8/8/8/k2Pp2Q/8/8/3K4 b - - 0 1",
         "8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        engine->send("position " + c.position);
        engine->send("d");
        EXPECT_TRUE(has_line(lines_until_ready(*engine), "FEN: " + c.board_fen));
        EXPECT_EQ(fen(), c.fen);
    }
}

TEST_F(GuiCompat, EvalSaysWhoseViewItsNumberIs) {
    start();
    for (const std::string side : {"white", "black"}) {
        // The side to move is Black after e2e4; only the wording is checked, not the number.
        engine->send(side == "white" ? "position startpos" : "position startpos moves e2e4");
        engine->send("eval");
        const auto line = engine->wait_for("# eval: ");
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->ends_with(" (for " + side + ", the side to move)")) << *line;
    }
}

TEST_F(GuiCompat, UnknownCommandsAndOptionsAreNamed) {
    start();
    // An empty list means that the command must be accepted without a word, which holds for a
    // blank line as well. "Skill Level" shows that an option's name may contain blanks and runs up
    // to "value".
    const std::map<std::string, std::vector<std::string>> answers = {
        {"flip", {"info string unknown command \"flip\", ignored"}},
        {"setoption name Skill Level value 5", {"info string unknown option \"Skill Level\", ignored"}},
        {"setoption value 5", {"info string setoption needs \"name\" and the option's name"}},
        {"debug on", {}},
        {"register later", {}},
        {"", {}},
    };
    for (const auto& [command, answer] : answers) {
        SCOPED_TRACE(command);
        engine->send(command);
        EXPECT_EQ(lines_until_ready(*engine), answer);
    }
}

TEST(GuiCompatPrompt, UciWithTrailingBlanksStartsUciMode) {
    for (const std::string line : {"uci ", "uci\t", " uci  "}) {
        SCOPED_TRACE("\"" + line + "\"");
        // A new process for each spelling, because the line has to be read at the start prompt,
        // before a mode is chosen.
        EngineProcess engine;
        wait_prompt(engine);
        engine.send(line);
        EXPECT_TRUE(engine.wait_for("uciok", 10s));
    }
}

// An address-space limit makes the allocation fail; the sanitizers' runtimes
// reserve more than the limit and cannot run under it.
TEST(GuiCompatHash, FailedAllocationIsAnInfoString) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtime cannot run under an address-space limit";
#endif
    const std::string prlimit = "/usr/bin/prlimit";
    if (access(prlimit.c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << prlimit;
    // prlimit is the program started and the engine its argument, so the engine inherits the
    // limit. 2ull << 30 is 2147483648 bytes, or 2 GiB; a table of 4096 MB is twice that and cannot
    // fit, however much memory the machine has.
    EngineProcess engine({"--as=" + std::to_string(2ull << 30), VEK_BINARY}, {}, false, prlimit);
    enter_uci(engine);
    engine.send("setoption name Hash value 4096");
    const std::vector<std::string> answer = lines_until_ready(engine);
    EXPECT_TRUE(has_line(answer, "info string Hash: cannot allocate 4096 MB; the table has 16 MB")) << answer.size();
    // The search shows that the engine still plays after the refusal. No position was sent, so the
    // start position is expected.
    engine.send("go depth 3");
    expect_legal_bestmove(engine.wait_for("bestmove", 20s), libchess::constants::STARTPOS_FEN);
}

// Every line each way, marked with its direction, appended session after
// session; an empty value ends the log.
TEST(GuiCompatDebugLog, EveryLineReceivedAndSentIsAppended) {
    scratch_dir dir("vek-debug-log");
    // One path for both sessions, so the second has to add to the first one's lines and not
    // overwrite them.
    const std::string log = dir.path() + "/vek.log";
    for (int session = 1; session <= 2; session++) {
        EngineProcess engine;
        enter_uci(engine);
        engine.send("setoption name Debug Log File value " + log);
        // The first line logged: the option that opens the log is handled before logging starts,
        // so it is not in the file itself.
        engine.send("isready");
        ASSERT_TRUE(engine.wait_for("readyok"));
        engine.send("flip");
        engine.send("go depth 1");
        ASSERT_TRUE(engine.wait_for("bestmove", 20s));
        engine.send("setoption name Debug Log File value <empty>");
        // Sent after the log was closed, so it must leave no trace. That is why ">> isready" is
        // counted twice over the two sessions and not four times.
        engine.send("isready");
        ASSERT_TRUE(engine.wait_for("readyok"));
        engine.send("quit");
        EXPECT_EQ(engine.wait_exit(), 0);
    }
    std::vector<std::string> lines;
    std::istringstream text(file_text(log));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.rfind(">> ", 0) == 0 || line.rfind("<< ", 0) == 0) << line;
    }
    const std::vector<std::string> expected_start = {
        ">> isready", "<< readyok", ">> flip", "<< info string unknown command \"flip\", ignored", ">> go depth 1"};
    const auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
    // Guards the begin() + 5 below against a shorter log.
    ASSERT_GE(lines.size(), expected_start.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected_start);
    // Two means once per session; a truncated log would give 1 and a line written twice would give
    // 4.
    for (const std::string& line : expected_start) EXPECT_EQ(count(line), 2) << line;
    EXPECT_EQ(count(">> setoption name Debug Log File value <empty>"), 2);
    // Counted by prefix, as the test does not fix which move is played.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("<< bestmove ", 0) == 0; }),
              2);
    // The command that ends the log is itself still written, as its last line.
    EXPECT_EQ(lines.back(), ">> setoption name Debug Log File value <empty>");
}

TEST(GuiCompatDebugLog, UnwritablePathIsNamedAndNothingIsLogged) {
    scratch_dir dir("vek-debug-log");
    // Two ways for opening to fail: the path is a folder, or its parent folder does not exist. The
    // reasons are the system's own error texts.
    const std::map<std::string, std::string> reasons = {
        {dir.path(), "Is a directory"},
        {dir.path() + "/no-such-folder/vek.log", "No such file or directory"},
    };
    for (const auto& [path, reason] : reasons) {
        SCOPED_TRACE(path);
        EngineProcess engine;
        enter_uci(engine);
        engine.send("setoption name Debug Log File value " + path);
        EXPECT_EQ(lines_until_ready(engine),
                  std::vector<std::string>{"info string Debug Log File: cannot log to " + path + " (" + reason +
                                           "), not logging"});
    }
    // The engine must not create missing folders on the way to a log file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/no-such-folder"));
}

}  // namespace
