// SPDX-License-Identifier: GPL-3.0-or-later
// The engine started with "-s": root tablebase hits answered at once, and
// games that convert into the tables played to the right result.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>
#include <sstream>

#include "score.h"
#include "test_data.h"
#include "uci_session.h"

namespace {

class SyzygyE2E : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<EngineProcess>(std::vector<std::string>{"-s", test_syzygy_dir(), "-r"});
        ASSERT_TRUE(engine->wait_for("# " + std::to_string(test_syzygy_men()) + " men syzygy", 10s))
            << "tables not loaded";
        enter_uci(*engine);
    }

    // Plays the game from `fen` with the engine on both sides until it ends;
    // returns the final position. Every answer must be a legal move.
    libchess::Position play_out(const std::string& fen, int max_plies) {
        libchess::Position pos(fen);
        std::string moves;
        for (int ply = 0; ply < max_plies && pos.game_state() == libchess::GameState::IN_PROGRESS; ply++) {
            engine->send("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
            engine->send("go wtime 20000 btime 20000 winc 200 binc 200");
            const auto line = engine->wait_for("bestmove", 30s);
            expect_legal_bestmove(line, pos.fen());
            if (::testing::Test::HasFailure()) break;
            const std::string text = line->substr(9);
            pos.make_move(*libchess::Move::from(text));
            moves += " " + text;
        }
        return pos;
    }

    // The lines of a search of `fen` up to its legal bestmove (the last line).
    std::vector<std::string> answer(const std::string& fen, const std::string& go) {
        engine->send("position fen " + fen);
        engine->send(go);
        std::vector<std::string> seen;
        expect_legal_bestmove(engine->wait_for("bestmove", 30s, &seen), fen);
        return seen;
    }

    std::unique_ptr<EngineProcess> engine;
};

// The number after `name` in the last "info depth" line of `lines`.
long long last_info_field(const std::vector<std::string>& lines, const std::string& name) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->starts_with("info depth ")) continue;
        std::istringstream words(*it);
        for (std::string word; words >> word;)
            if (word == name && words >> word) return std::stoll(word);
    }
    ADD_FAILURE() << "no \"" << name << "\" in an info line";
    return 0;
}

TEST_F(SyzygyE2E, RootHitIsPlayedAtOnceWithTheTraceLine) {
    const std::string fen = "8/8/8/4k3/8/8/8/4K2Q w - - 0 1";  // KQvK
    engine->send("position fen " + fen);
    const auto start = std::chrono::steady_clock::now();
    engine->send("go wtime 60000 btime 60000");
    std::vector<std::string> seen;
    const auto line = engine->wait_for("bestmove", 5s, &seen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    expect_legal_bestmove(line, fen);
    const int hit = index_of(seen, "# Syzygy hit ", true);
    ASSERT_GE(hit, 0);
    EXPECT_EQ(seen[hit].substr(13, line->size() - 9), line->substr(9)) << seen[hit];
    // one line, the tables' own: no search
    const auto info = std::count_if(seen.begin(), seen.end(), [](const std::string& l) { return l.starts_with("info depth"); });
    EXPECT_EQ(info, 1) << "searched despite the hit";
}

// A root hit's one line, before bestmove: every field of a search's line in
// its order, the score a large centipawn value below the mate band for a win or
// a loss and 0 for a draw, wdl certain when asked for, and the tables' line as
// the PV (for the win: to the mate).
TEST_F(SyzygyE2E, RootHitPrintsTheTablesLineWithItsScore) {
    struct Case {
        std::string fen, go;
        int outcome;  // of the side to move
        bool wdl;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go movetime 1000", 1, false},
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go depth 5", 1, true},
        {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", "go wtime 1000 btime 1000", -1, true},
        {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", "go infinite", 0, true},  // KPvK, the king in front
        {"8/8/8/4k3/8/8/8/KB6 b - - 0 1", "go depth 3", 0, false},
    };
    const std::regex format(
        "info depth (\\d+) seldepth (\\d+) score cp (-?\\d+)(?: wdl (\\d+ \\d+ \\d+))? nodes 0 time \\d+ nps 0 "
        "tbhits (\\d+) hashfull \\d+ pv( [a-h][1-8][a-h][1-8][qrbn]?)+");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen + " " + c.go);
        engine->send(std::string("setoption name UCI_ShowWDL value ") + (c.wdl ? "true" : "false"));
        engine->send("position fen " + c.fen);
        engine->send(c.go);
        std::vector<std::string> seen;
        if (c.go == "go infinite") {
            ASSERT_TRUE(engine->wait_for("info depth ", 5s, &seen));
            EXPECT_FALSE(engine->wait_for("bestmove", 500ms, &seen)) << "infinite answered before stop";
            engine->send("stop");
        }
        const auto best = engine->wait_for("bestmove", 10s, &seen);
        expect_legal_bestmove(best, c.fen);
        std::vector<std::string> info;
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(info),
                     [](const std::string& l) { return l.starts_with("info depth "); });
        ASSERT_EQ(info.size(), 1u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(info[0], m, format)) << info[0];
        const std::vector<std::string> pv = pv_of(info[0]);
        EXPECT_EQ(std::stoul(m[1]), pv.size());
        EXPECT_EQ(std::stoul(m[2]), pv.size());
        EXPECT_EQ(std::stoul(m[5]), pv.size());
        EXPECT_EQ("bestmove " + pv[0], *best);
        const int score = std::stoi(m[3]);
        const char* wdl = c.outcome > 0 ? "1000 0 0" : c.outcome < 0 ? "0 0 1000" : "0 1000 0";
        if (c.outcome == 0) {
            EXPECT_EQ(score, 0);
        } else {
            EXPECT_GT(score * c.outcome, 9000);
            EXPECT_LE(score * c.outcome, mate_threshold);
        }
        EXPECT_EQ(m[4].matched ? m[4].str() : "off", c.wdl ? wdl : "off");
        const libchess::Position end = expect_legal_line(c.fen, pv);
        if (c.outcome > 0) {
            EXPECT_EQ(end.game_state(), libchess::GameState::CHECKMATE) << end.fen();
        }
    }
}

TEST_F(SyzygyE2E, FivePieceGameConvertsIntoTheTablesAndIsWon) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    // KQ v KRP is not in the tables; once the queen wins the pawn or the rook,
    // every move comes from them. White must mate.
    const libchess::Position end = play_out("6kr/p7/8/8/8/8/8/3Q2K1 w - - 0 1", 200);
    EXPECT_EQ(end.game_state(), libchess::GameState::CHECKMATE) << end.fen();
    EXPECT_EQ(end.side_to_move(), libchess::BLACK) << end.fen();
}

TEST_F(SyzygyE2E, DrawnTableEndingStaysDrawn) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    // KR v KR: both sides play table moves (drawing: score 0); nobody may lose.
    const std::string fen = "4k3/8/8/8/8/8/r7/4K2R w - - 0 1";
    engine->send("position fen " + fen);
    engine->send("go wtime 20000 btime 20000");
    const auto hit = engine->wait_for("# Syzygy hit ", 5s);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->ends_with(" with score 0")) << *hit;
    ASSERT_TRUE(engine->wait_for("bestmove", 5s));
    const libchess::Position end = play_out(fen, 120);
    EXPECT_NE(end.game_state(), libchess::GameState::CHECKMATE) << end.fen();
}

// Syzygy50MoveRule: a win the fifty-move rule turns into a draw (and the loss
// it saves) is a draw by default and a win (a loss) when it is off, at the
// root and in the search.
TEST_F(SyzygyE2E, FiftyMoveRuleScoresCursedWinsAsDrawsAndOffAsWins) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    struct Case {
        std::string fen;
        bool root_hit;
        int outcome_without_rule;  // for the side to move
    };
    const Case cases[] = {
        {"8/7k/3R4/2B4K/8/8/1r6/8 w - - 0 1", true, 1},      // KRB v KR: mate, but in over fifty moves
        {"8/3R3k/8/2B4K/8/8/1r6/8 b - - 1 1", true, -1},     // the same, Black to move after Rd7
        {"8/1kr5/3K4/1B6/1n4R1/8/8/8 w - - 0 1", false, 1},  // Rxb4 gives the tables' cursed win
    };
    for (const bool rule : {true, false}) {
        engine->send(std::string("setoption name Syzygy50MoveRule value ") + (rule ? "true" : "false"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fen + (rule ? " with the rule" : " without it"));
            const std::vector<std::string> seen = answer(c.fen, "go depth 8");
            EXPECT_EQ(has_prefix(seen, "# Syzygy hit "), c.root_hit);
            EXPECT_GT(last_info_field(seen, "tbhits"), 0);
            const long long score = last_info_field(seen, "cp");
            if (rule && c.root_hit) {
                EXPECT_EQ(score, 0);
            } else if (rule) {
                EXPECT_LT(std::abs(score), 1000);
            } else {
                EXPECT_GT(score * c.outcome_without_rule, 9000);
                EXPECT_LE(score * c.outcome_without_rule, mate_threshold);
            }
        }
    }
}

// SyzygyProbeLimit below a position's table: no root hit (and nothing said
// about it), a search instead, which probes only the smaller tables; at the
// table's size, the root hit again.
TEST_F(SyzygyE2E, ProbeLimitBelowTheTablesSizeLeavesThemOut) {
    struct Case {
        std::string fen;
        int pieces;
        bool larger_tables;
        bool smaller_tables_reached;  // by the search below the limit
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", 3, false, false},    // KQ v K
        {"8/7k/3R4/2B4K/8/8/1r6/8 w - - 0 1", 5, true, true},  // KRB v KR: rook trades reach 3 and 4 pieces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        if (c.larger_tables && !missing_larger_syzygy_table().empty()) continue;
        engine->send("setoption name SyzygyProbeLimit value " + std::to_string(c.pieces - 1));
        const std::vector<std::string> below = answer(c.fen, "go depth 8");
        EXPECT_FALSE(has_prefix(below, "# Syzygy hit "));
        EXPECT_FALSE(has_prefix(below, "# TB_RESULT_FAILED"));
        EXPECT_GT(last_info_field(below, "nodes"), 0) << "not searched";
        EXPECT_EQ(last_info_field(below, "tbhits") > 0, c.smaller_tables_reached);

        engine->send("setoption name SyzygyProbeLimit value " + std::to_string(c.pieces));
        EXPECT_TRUE(has_prefix(answer(c.fen, "go depth 8"), "# Syzygy hit "));
    }
}

// SyzygyProbeDepth deeper than the search leaves out every probe inside it;
// the root is probed whatever it says.
TEST_F(SyzygyE2E, ProbeDepthAboveTheSearchLeavesInteriorProbesOut) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    const std::string six_pieces = "8/1kr5/3K4/1B6/1n4R1/8/8/8 w - - 0 1";  // KRB v KRN, out of the tables
    const auto tbhits_at = [&](const int probe_depth) {
        engine->send("setoption name SyzygyProbeDepth value " + std::to_string(probe_depth));
        engine->send("ucinewgame");
        return last_info_field(answer(six_pieces, "go depth 8"), "tbhits");
    };
    const long long every_node = tbhits_at(1);
    EXPECT_GT(every_node, 0);
    EXPECT_LT(tbhits_at(4), every_node);
    EXPECT_EQ(tbhits_at(9), 0);
    EXPECT_TRUE(has_prefix(answer("8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go depth 8"), "# Syzygy hit "));
}

}  // namespace
