// SPDX-License-Identifier: GPL-3.0-or-later
// The engine started with "-s": root tablebase hits answered at once, and
// games that convert into the tables played to the right result.
#include <gtest/gtest.h>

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
    EXPECT_FALSE(has_prefix(seen, "info depth")) << "searched despite the hit";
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
