// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960 over UCI with the real engine binary: castling moves read and sent
// in the notation of UCI_Chess960, FENs of both forms read and written, and
// standard chess untouched while the option is off.
#include <gtest/gtest.h>

#include "uci_session.h"

namespace {

const std::string italian = "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6";
const std::string italian_castled = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4";
const std::string italian_fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
// Black's king on a1: castling is the only mate in one (the rook on f1 checks
// along the rank the king leaves).
const std::string mate_by_castling = "8/8/4B3/8/3n4/3Np3/8/k3K2R w K - 0 1";
const std::string mate_by_chess960_castling = "8/8/4B3/8/3n4/3Np2p/8/k4KR1 w G - 0 1";

class Chess960Uci : public UciEngineTest {
protected:
    void SetUp() override { start(); }
    void set_chess960(bool on) {
        engine->send(std::string("setoption name UCI_Chess960 value ") + (on ? "true" : "false"));
    }
    // The "info string" lines a position command gives (none when it is taken whole).
    std::vector<std::string> position(const std::string& command) {
        engine->send(command);
        return lines_until_ready(*engine);
    }
};

TEST_F(Chess960Uci, CastlingMovesInTheNotationOfTheOption) {
    struct Case {
        bool chess960;
        std::string command;
        std::string fen_after;  // empty: the last move is refused and the position stays before it
    };
    const std::string chess960_start = "position fen 1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w BFbf - 0 1";
    const Case cases[] = {
        {false, italian + " e1g1", italian_castled},
        {false, italian + " e1h1", ""},
        {true, italian + " e1h1", italian_castled},
        {true, italian + " e1g1", ""},
        {true, chess960_start + " moves c1f1 c8b8", "2kr1r2/pppppppp/8/8/8/8/PPPPPPPP/1R3RK1 w - - 2 2"},
        {true, chess960_start + " moves c1b1 c8f8", "1r3rk1/pppppppp/8/8/8/8/PPPPPPPP/2KR1R2 w - - 2 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + (c.chess960 ? " (Chess960)" : ""));
        set_chess960(c.chess960);
        const auto info = position(c.command);
        if (c.fen_after.empty()) {
            ASSERT_EQ(info.size(), 1u);
            EXPECT_EQ(info[0].rfind("info string illegal move \"", 0), 0u) << info[0];
            EXPECT_EQ(fen(), italian_fen);
        } else {
            EXPECT_TRUE(info.empty());
            EXPECT_EQ(fen(), c.fen_after);
        }
    }

    // The engine's own castling, a mate in one, comes in the same notation.
    struct Played {
        bool chess960;
        std::string fen, bestmove;
    };
    const Played played[] = {
        {false, mate_by_castling, "bestmove e1g1"},
        {true, mate_by_castling, "bestmove e1h1"},
        {true, mate_by_chess960_castling, "bestmove f1g1"},
    };
    for (const auto& p : played) {
        SCOPED_TRACE(p.fen + (p.chess960 ? " (Chess960)" : ""));
        set_chess960(p.chess960);
        engine->send("position fen " + p.fen);
        engine->send("go depth 4");
        EXPECT_EQ(engine->wait_for("bestmove", 20s), p.bestmove);
    }
}

TEST_F(Chess960Uci, FenRoundTripInBothForms) {
    set_chess960(true);
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        // X-FEN, and Shredder-FEN where every rook is the outermost: written as X-FEN.
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9",
         "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9"},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
         "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9"},
        // An inner castling rook: written as Shredder-FEN, from either form.
        {"r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1", "r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1"},
        {"r3k3/8/8/8/8/8/8/R2K1R1R w Fq - 0 1", "r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_TRUE(position("position fen " + c.in).empty());
        EXPECT_EQ(fen(), c.out);
        engine->send("d");
        EXPECT_EQ(engine->wait_for("FEN: "), "FEN: " + c.out);
        EXPECT_TRUE(position("position fen " + c.out).empty());
        EXPECT_EQ(fen(), c.out);
    }
}

TEST_F(Chess960Uci, OptionOffLeavesStandardChessAsItWas) {
    // Off by default; switched on and off again, standard chess is back.
    for (bool toggled : {false, true}) {
        SCOPED_TRACE(toggled ? "after on and off" : "by default");
        if (toggled) {
            set_chess960(true);
            set_chess960(false);
        }
        EXPECT_TRUE(position(italian + " e1g1").empty());
        EXPECT_EQ(fen(), italian_castled);
        const auto refused = position("position fen r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].rfind("info string invalid FEN", 0), 0u) << refused[0];
        EXPECT_EQ(fen(), italian_castled);
        // A Chess960 placement in X-FEN keeps only the rights standard chess knows.
        EXPECT_TRUE(position("position fen 2r1kr2/8/8/8/8/8/8/2RK1R2 w KQkq - 0 1").empty());
        EXPECT_EQ(fen(), "2r1kr2/8/8/8/8/8/8/2RK1R2 w - - 0 1");
    }
}

}  // namespace
