// SPDX-License-Identifier: GPL-3.0-or-later
// The engine started with "-s": root tablebase hits answered at once, and
// games that convert into the tables played to the right result.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <regex>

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

    std::unique_ptr<EngineProcess> engine;
};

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

}  // namespace
