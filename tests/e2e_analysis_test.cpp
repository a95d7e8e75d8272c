// SPDX-License-Identifier: GPL-3.0-or-later
// What analysis GUIs ask of the engine, over pipes: several lines (MultiPV),
// "go searchmoves", "go mate", tablebases set by option, Clear Hash, the
// seldepth and currmove fields, and limited strength.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "test_data.h"
#include "uci_session.h"

namespace {

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;
// White's rook takes the black queen; everything else loses it or the rook.
const std::string free_queen = "4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1";
const std::string middlegame = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
const std::string mate_in_two = "rnb2k1r/1p3ppp/p1pP3n/3P4/7N/6P1/PPPPQ2P/RNB1KB1R w KQ - 0 1";  // e2e7
const std::string kqk = "8/8/8/4k3/8/8/8/4K2Q w - - 0 1";
const std::string syzygy_dir = test_syzygy_dir();
const std::string syzygy_men = "# " + std::to_string(test_syzygy_men()) + " men syzygy";

// The words of a line after `name`, as a number.
std::optional<int> int_field(const std::string& line, const std::string& name) {
    std::istringstream words(line);
    for (std::string word; words >> word;)
        if (word == name && words >> word) return std::stoi(word);
    return std::nullopt;
}

std::string first_pv_move(const std::string& line) {
    const size_t at = line.find(" pv ");
    if (at == std::string::npos) return "";
    std::istringstream words(line.substr(at + 4));
    std::string move;
    words >> move;
    return move;
}

// The search's result lines (with a score and a PV) among `lines`.
std::vector<std::string> pv_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("info depth ", 0) == 0 && l.find(" pv ") != std::string::npos) out.push_back(l);
    return out;
}

class Analysis : public UciEngineTest {
protected:
    // Sends the position and "go ...", returns every line up to and including "bestmove".
    std::vector<std::string> search(const std::string& fen, const std::string& go,
                                    std::chrono::milliseconds timeout = 30s) {
        engine->send("position fen " + fen);
        engine->send(go);
        std::vector<std::string> seen;
        EXPECT_TRUE(engine->wait_for("bestmove", timeout, &seen)) << go << ": no bestmove";
        return seen;
    }
};

// Per depth, `n` lines numbered 1 ... n with different first moves and scores
// best first; the bestmove is the first line's move of the last depth.
void expect_lines_per_depth(const std::vector<std::string>& seen, const size_t n, const int depth) {
    const auto lines = pv_lines(seen);
    ASSERT_EQ(lines.size(), n * size_t(depth));
    for (int d = 1; d <= depth; d++) {
        std::set<std::string> moves;
        std::optional<int> previous_score;
        for (size_t k = 0; k < n; k++) {
            const std::string& line = lines[(d - 1) * n + k];
            SCOPED_TRACE(line);
            EXPECT_EQ(int_field(line, "depth"), d);
            EXPECT_EQ(int_field(line, "multipv"), int(k + 1));
            moves.insert(first_pv_move(line));
            const std::optional<int> score = int_field(line, "cp");
            ASSERT_TRUE(score);
            if (previous_score) {
                EXPECT_LE(*score, *previous_score);
            }
            previous_score = score;
        }
        EXPECT_EQ(moves.size(), n) << "depth " << d;
    }
    EXPECT_EQ(seen.back(), "bestmove " + first_pv_move(lines[lines.size() - n]));
}

TEST_F(Analysis, MultiPvReportsThatManyLinesAndRefusesValuesOutOfRange) {
    start();
    engine->send("setoption name MultiPV value 3");
    expect_lines_per_depth(search(middlegame, "go depth 6"), 3, 6);

    for (const std::string bad : {"0", "257", "-1", "two"}) {
        engine->send("setoption name MultiPV value " + bad);
        EXPECT_TRUE(lines_until_ready(*engine).empty()) << bad;
    }
    expect_lines_per_depth(search(middlegame, "go depth 4"), 3, 4);

    // the clear winner heads the list, far ahead of the second line
    const auto queen = pv_lines(search(free_queen, "go depth 5"));
    ASSERT_EQ(queen.size(), 15u);
    EXPECT_EQ(first_pv_move(queen[12]), "d2d5");
    EXPECT_GT(*int_field(queen[12], "cp") - *int_field(queen[13], "cp"), 500) << queen[12] << "\n"
                                                                              << queen[13];

    engine->send("setoption name MultiPV value 1");
    const auto single = pv_lines(search(middlegame, "go depth 4"));
    ASSERT_EQ(single.size(), 4u);
    for (const auto& line : single) EXPECT_FALSE(int_field(line, "multipv")) << line;
}

// Each line's PV is the search's own line for its root move, legal and about as
// long as the depth, not the first move alone where another line's table
// entries replaced its continuation.
TEST_F(Analysis, MultiPvLinesAreWholeLines) {
    const std::string sicilian = "r1bqkb1r/pp3ppp/2nppn2/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6";
    constexpr int depth = 14;
    start();
    engine->send("setoption name MultiPV value 3");
    const auto seen = search(sicilian, "go depth " + std::to_string(depth), 300s);
    expect_lines_per_depth(seen, 3, depth);
    for (const std::string& line : pv_lines(seen)) {
        SCOPED_TRACE(line);
        const std::vector<std::string> pv = pv_of(line);
        EXPECT_GE(int(pv.size()), *int_field(line, "depth") / 2);
        expect_legal_line(sicilian, pv);
    }
}

// With UCI_ShowWDL every score, of a completed depth or of a search cut short,
// is followed by "wdl W D L" summing to 1000; a mate is certain either way.
TEST_F(Analysis, WdlFollowsEveryScoreWhenAsked) {
    start();
    const std::regex score_wdl(" score (cp|mate) (-?\\d+) wdl (\\d+) (\\d+) (\\d+) ");
    // (win, loss) of every line with a score; checks the field's presence and sum
    const auto wdl_of = [&](const std::vector<std::string>& seen, const bool on) {
        std::vector<std::pair<int, int>> found;
        for (const std::string& line : seen) {
            if (line.find(" score ") == std::string::npos) continue;
            SCOPED_TRACE(line);
            std::smatch m;
            EXPECT_EQ(std::regex_search(line, m, score_wdl), on);
            EXPECT_EQ(line.find(" wdl ") != std::string::npos, on);
            if (!on || m.empty()) continue;
            EXPECT_EQ(std::stoi(m[3]) + std::stoi(m[4]) + std::stoi(m[5]), 1000);
            if (m[1] == "mate") {
                EXPECT_EQ(m[3].str() + " " + m[5].str(), std::stoi(m[2]) > 0 ? "1000 0" : "0 1000");
            }
            found.emplace_back(std::stoi(m[3]), std::stoi(m[5]));
        }
        return found;
    };
    const std::pair<std::string, std::string> mates[] = {
        {mate_in_two, "mate 2 wdl 1000 0 0"},
        {"8/R5pk/7p/4pQ1n/4P3/2N2PP1/1PP4P/2B2K1R b - - 1 1", "mate -1 wdl 0 0 1000"},  // after Qf5+
    };
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        engine->send(std::string("setoption name UCI_ShowWDL value ") + (on ? "true" : "false"));
        EXPECT_EQ(wdl_of(search(middlegame, "go depth 6"), on).size(), 6u * on);
        const auto queen = wdl_of(search(free_queen, "go depth 5"), on);
        if (on) {
            ASSERT_FALSE(queen.empty());
            EXPECT_GT(queen.back().first, 500) << "a queen up";
            EXPECT_LT(queen.back().second, 100);
        }
        for (const auto& [fen, mate] : mates) {
            const auto seen = search(fen, "go depth 5");
            wdl_of(seen, on);
            EXPECT_EQ(std::any_of(seen.begin(), seen.end(),
                                  [&](const std::string& l) { return l.find(" score " + mate + " ") != std::string::npos; }),
                      on) << fen;
        }
        engine->send("position fen " + middlegame);
        engine->send("go infinite");
        std::vector<std::string> seen;
        ASSERT_TRUE(engine->wait_for("info depth 3 ", 20s, &seen));
        engine->send("stop");
        ASSERT_TRUE(engine->wait_for("bestmove", 20s, &seen));
        wdl_of(seen, on);
    }
}

TEST_F(Analysis, SearchmovesRestrictsTheRootAndNamesWhatItDrops) {
    start();
    struct Case {
        std::string go;
        std::vector<std::string> named;  // in "info string" lines
        std::set<std::string> allowed;   // first moves of every line; empty: the free queen is taken
        size_t lines_per_depth;
    };
    const Case cases[] = {
        {"go depth 5 searchmoves e1f1 zz e1e2 a1a8", {"\"zz\"", "\"a1a8\""}, {"e1f1", "e1e2"}, 1},
        {"go depth 5 searchmoves d2d3", {}, {"d2d3"}, 1},
        // none left: the whole root, as without the field
        {"go depth 5 searchmoves e7e8q a1a8", {"\"e7e8q\"", "\"a1a8\""}, {}, 1},
        // more lines asked than moves given (one twice): one line per move
        {"setoption name MultiPV value 3\ngo depth 5 searchmoves e1f1 e1f1 d2d4", {}, {"e1f1", "d2d4"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go);
        std::istringstream commands(c.go);
        std::string go;
        for (std::string line; std::getline(commands, line);)
            if (line.rfind("go ", 0) == 0)
                go = line;
            else
                engine->send(line);
        const auto seen = search(free_queen, go);
        for (const auto& word : c.named) {
            const int at = index_of(seen, "info string searchmoves: ", true);
            ASSERT_GE(at, 0);
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const std::string& l) {
                return l.rfind("info string ", 0) == 0 && l.find(word) != std::string::npos;
            })) << word;
        }
        if (c.named.empty()) {
            EXPECT_FALSE(has_prefix(seen, "info string"));
        }
        const auto lines = pv_lines(seen);
        ASSERT_EQ(lines.size(), 5 * c.lines_per_depth);
        for (const auto& line : lines) {
            if (!c.allowed.empty()) {
                EXPECT_TRUE(c.allowed.count(first_pv_move(line))) << line;
            }
        }
        const std::string best = seen.back().substr(9);
        if (c.allowed.empty())
            EXPECT_EQ(best, "d2d5");
        else
            EXPECT_TRUE(c.allowed.count(best)) << best;
    }
}

TEST_F(Analysis, GoMateStopsAtAFoundMateAndOtherwiseRunsUntilStop) {
    start();
    for (const std::string go : {"go mate 2", "go mate 5"}) {
        const auto seen = search(mate_in_two, go);
        const auto lines = pv_lines(seen);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(int_field(lines.back(), "mate"), 2) << lines.back();
        EXPECT_EQ(seen.back(), "bestmove e2e7");
    }

    // a mate in two is not one in one; no mate at all in the start position
    for (const auto& fen : {mate_in_two, startpos_fen}) {
        engine->send("position fen " + fen);
        engine->send(fen == startpos_fen ? "go mate 3" : "go mate 1");
        std::vector<std::string> seen;
        EXPECT_FALSE(engine->wait_for("bestmove", 1500ms, &seen)) << fen;
        engine->send("stop");
        expect_legal_bestmove(engine->wait_for("bestmove", 10s), fen);
    }

    // another limit still ends the search
    const auto start = std::chrono::steady_clock::now();
    expect_legal_bestmove(search(startpos_fen, "go mate 4 movetime 300").back(), startpos_fen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // no such mate distance: said so, and searched as without it
    for (const std::string n : {"0", "-3"}) {
        const auto seen = search(mate_in_two, "go mate " + n + " depth 3");
        EXPECT_TRUE(has_prefix(seen, "info string mate " + n + ": ")) << n;
        EXPECT_EQ(pv_lines(seen).size(), 3u);
        expect_legal_bestmove(seen.back(), mate_in_two);
    }
}

TEST_F(Analysis, SyzygyPathLoadsReplacesAndDropsTables) {
    start({"-r"});
    struct Step {
        std::string path;
        std::string loaded;  // the adapter's line
        bool no_tables_named, root_hit;
    };
    const Step steps[] = {
        {"/no/such/folder", "# 0 men syzygy", true, false},
        {syzygy_dir, syzygy_men, false, true},
        {"<empty>", "info string Syzygy tables not in use", false, false},
        {syzygy_dir, syzygy_men, false, true},  // the library may be initialised again
        {"/no/such/folder", "# 0 men syzygy", true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path);
        engine->send("setoption name SyzygyPath value " + step.path);
        const auto answer = lines_until_ready(*engine);
        EXPECT_TRUE(has_line(answer, step.loaded));
        EXPECT_EQ(has_prefix(answer, "info string no Syzygy tables in \"" + step.path + "\""),
                  step.no_tables_named);
        const auto seen = search(kqk, "go depth 3");
        expect_legal_bestmove(seen.back(), kqk);
        EXPECT_EQ(has_prefix(seen, "# Syzygy hit "), step.root_hit);
        // a hit: the one line of the tables; otherwise one line per depth
        const auto lines = pv_lines(seen);
        EXPECT_EQ(lines.size(), step.root_hit ? 1u : 3u);
        EXPECT_EQ(!lines.empty() && lines[0].find(" nodes 0 ") != std::string::npos, step.root_hit);
        EXPECT_FALSE(has_prefix(seen, "# TB_RESULT_FAILED"));
    }
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_F(Analysis, SyzygyPathDefaultsToTheCommandLineFolder) {
    engine = std::make_unique<EngineProcess>(std::vector<std::string>{"-s", syzygy_dir});
    std::vector<std::string> seen;
    wait_prompt(*engine, &seen);
    EXPECT_TRUE(has_line(seen, syzygy_men));
    seen.clear();
    send_uci(*engine, &seen);
    EXPECT_TRUE(has_line(seen, "option name SyzygyPath type string default " + syzygy_dir));
}

TEST_F(Analysis, ClearHashMakesTheNextSearchRepeatTheFirst) {
    start();
    const auto nodes_of = [&](const std::vector<std::string>& seen) {
        const auto lines = pv_lines(seen);
        return lines.empty() ? -1 : *int_field(lines.back(), "nodes");
    };
    const int first = nodes_of(search(middlegame, "go depth 8"));
    const int warm = nodes_of(search(middlegame, "go depth 8"));
    EXPECT_NE(first, warm) << "the table made no difference: the test shows nothing";
    engine->send("setoption name Clear Hash");
    EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{"# Hash cleared"});
    EXPECT_EQ(nodes_of(search(middlegame, "go depth 8")), first);
}

TEST_F(Analysis, HashAboveOneGigabyteIsAccepted) {
    start();
    engine->send("setoption name Hash value 1025");
    EXPECT_EQ(lines_until_ready(*engine),
              std::vector<std::string>{"# Newly allocated node count: 134348800"});
    engine->send("setoption name Hash value 65537");
    EXPECT_TRUE(lines_until_ready(*engine).empty());
    expect_legal_bestmove(search(middlegame, "go depth 4").back(), middlegame);
}

TEST_F(Analysis, SeldepthIsAtLeastTheDepthAndCurrmoveComesOnceASecondDuringLongSearches) {
    start();
    const auto quick = search(middlegame, "go depth 6");
    for (const auto& line : pv_lines(quick)) {
        ASSERT_TRUE(int_field(line, "seldepth")) << line;
        EXPECT_GE(*int_field(line, "seldepth"), *int_field(line, "depth")) << line;
    }
    EXPECT_FALSE(has_prefix(quick, "info currmove")) << "a short search names its root moves";

    engine->send("position fen " + middlegame);
    const auto started = std::chrono::steady_clock::now();
    engine->send("go infinite");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("info currmove ", 30s, &seen));
    engine->wait_for("no such line", 2500ms, &seen);
    engine->send("stop");
    ASSERT_TRUE(engine->wait_for("bestmove", 10s, &seen));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const libchess::Position pos(middlegame);
    int n_currmove = 0;
    for (const auto& line : seen) {
        if (line.rfind("info currmove ", 0) != 0) continue;
        n_currmove++;
        const auto move = libchess::Move::from(line.substr(14, line.find(' ', 14) - 14));
        ASSERT_TRUE(move) << line;
        EXPECT_TRUE(pos.is_legal_move(*move)) << line;
        const auto number = int_field(line, "currmovenumber");
        ASSERT_TRUE(number) << line;
        EXPECT_GE(*number, 1);
        EXPECT_LE(*number, int(pos.legal_move_list().size()));
    }
    EXPECT_LE(n_currmove, int(seconds));
}

TEST_F(Analysis, LimitedStrengthVariesItsMovesButKeepsAFreeQueenAtTheTop) {
    start();
    engine->send("setoption name UCI_LimitStrength value true");
    engine->send("setoption name UCI_Elo value x");
    EXPECT_TRUE(lines_until_ready(*engine).empty());
    // out of range: said and clamped
    for (const auto& [value, used] :
         {std::pair{"1349", "1350"}, {"2401", "2400"}, {"-99999999999", "1350"}}) {
        engine->send(std::string("setoption name UCI_Elo value ") + value);
        EXPECT_EQ(lines_until_ready(*engine),
                  std::vector<std::string>{std::string("info string UCI_Elo ") + value +
                                           " is outside 1350 ... 2400: playing at " + used});
    }

    // the weakest setting: small searches and different moves from one position
    engine->send("setoption name UCI_Elo value 1350");
    std::set<std::string> moves;
    for (int i = 0; i < 12; i++) {
        const auto seen = search(startpos_fen, "go wtime 60000 btime 60000");
        expect_legal_bestmove(seen.back(), startpos_fen);
        moves.insert(seen.back());
        const auto lines = pv_lines(seen);
        ASSERT_FALSE(lines.empty());
        EXPECT_LT(*int_field(lines.back(), "nodes"), 100000) << lines.back();
    }
    EXPECT_GE(moves.size(), 2u);

    // a strong setting never leaves a free queen
    engine->send("setoption name UCI_Elo value 1900");
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(search(free_queen, "go wtime 60000 btime 60000").back(), "bestmove d2d5");

    // off again: the full search, the same move every time
    engine->send("setoption name UCI_LimitStrength value false");
    engine->send("ucinewgame");
    const std::string full = search(middlegame, "go depth 6").back();
    engine->send("ucinewgame");
    EXPECT_EQ(search(middlegame, "go depth 6").back(), full);
}

TEST_F(Analysis, LimitedStrengthDoesNotPonder) {
    start({"-p", "-r"});
    engine->send("setoption name UCI_LimitStrength value true");
    search(startpos_fen, "go wtime 10000 btime 10000");
    EXPECT_FALSE(has_line(lines_until_ready(*engine), "# start ponder"));
    engine->send("setoption name UCI_LimitStrength value false");
    search(startpos_fen, "go depth 3");
    EXPECT_TRUE(engine->wait_for("# ponder started", 10s));
}

}  // namespace

namespace {

// xboard's analysis mode through Debian's polyglot adapter: "depth score time
// nodes pv" lines (moves in SAN), several per depth with MultiPV, and an
// excluded move, which the adapter turns into "go infinite searchmoves" with
// every other move, never heads a line.
TEST(Polyglot, SeveralLinesAndAnExcludedMoveDuringAnalysis) {
    const std::string polyglot = "/usr/games/polyglot";
    if (access(polyglot.c_str(), X_OK) != 0) GTEST_SKIP() << "needs Debian's polyglot";
    EngineProcess adapter({"-noini", "-ec", VEK_BINARY}, {}, false, polyglot);
    adapter.send("xboard");
    adapter.send("protover 2");
    ASSERT_TRUE(adapter.wait_for("feature done=1", 20s));
    for (const std::string command : {"option MultiPV=2", "new", "force", "post", "analyze"})
        adapter.send(command);

    // First moves of the analysis lines per depth, from the next depth-1 line
    // on, until `depth` is complete.
    const auto first_moves = [&](const int depth) {
        std::map<int, std::set<std::string>> moves;
        const std::regex line("(\\d+) [+-]?\\d+ \\d+ \\d+ (\\S+).*");
        for (;;) {
            const auto text = adapter.read_line(20s);
            if (!text) {
                ADD_FAILURE() << "analysis ended";
                break;
            }
            std::smatch m;
            if (!std::regex_match(*text, m, line)) continue;
            const int d = std::stoi(m[1]);
            if (moves.empty() && d != 1) continue;
            if (d > depth) break;
            moves[d].insert(m[2]);
        }
        return moves;
    };
    const auto before = first_moves(6);
    ASSERT_EQ(before.size(), 6u);
    for (const auto& [depth, moves] : before) EXPECT_EQ(moves.size(), 2u) << "depth " << depth;

    adapter.send("exclude e2e4");
    const auto after = first_moves(6);
    ASSERT_EQ(after.size(), 6u);
    for (const auto& [depth, moves] : after) {
        EXPECT_EQ(moves.size(), 2u) << "depth " << depth;
        EXPECT_FALSE(moves.count("e4")) << "depth " << depth;
    }
    adapter.send("exit");
    adapter.send("quit");
    EXPECT_EQ(adapter.wait_exit(), 0);
}

}  // namespace
