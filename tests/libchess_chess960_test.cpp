// SPDX-License-Identifier: GPL-3.0-or-later
// Chess960: the start-position numbering, castling field reading and writing,
// castling by the Chess960 rules (perft against reference counts, the board
// and key after castling), and standard geometry giving standard results.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "libchess/chess960.h"
#include "libchess/position.h"
#include "perft.h"

namespace {

using libchess::Move;
using libchess::Position;

TEST(Chess960, StartPositionNumbering) {
    EXPECT_EQ(libchess::chess960_start_fen(518), libchess::constants::STARTPOS_FEN);
    EXPECT_EQ(libchess::chess960_start_fen(0), "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1");
    EXPECT_EQ(libchess::chess960_start_fen(959), "rkrnnqbb/pppppppp/8/8/8/8/PPPPPPPP/RKRNNQBB w KQkq - 0 1");
    EXPECT_THROW(libchess::chess960_start_fen(960), std::out_of_range);

    std::set<std::string> rows;
    for (int n = 0; n < libchess::CHESS960_POSITIONS; n++) {
        const std::string fen = libchess::chess960_start_fen(n);
        const std::string row = fen.substr(fen.rfind('/') + 1, 8);
        rows.insert(row);
        const size_t b1 = row.find('B'), b2 = row.rfind('B'), r1 = row.find('R'), r2 = row.rfind('R');
        EXPECT_EQ((b1 + b2) % 2, 1u) << fen;  // bishops on squares of both colours
        EXPECT_LT(r1, row.find('K')) << fen;
        EXPECT_GT(r2, row.find('K')) << fen;
        EXPECT_EQ(Position(fen, true).castling_rights(), 15) << fen;
    }
    EXPECT_EQ(rows.size(), 960u);
}

TEST(Chess960, CastlingFieldReadAndWritten) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // Shredder-FEN and X-FEN of the same rights; KQkq while every rook is the outermost.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"},
        {"2r1kr2/8/8/8/8/8/8/2RK1R2 w FCfc - 0 1", "2r1kr2/8/8/8/8/8/8/2RK1R2 w KQkq - 0 1"},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
         "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w KQkq - 2 9"},
        // An inner rook needs its file letter; then every right is written so.
        {"r3k3/8/8/8/8/8/8/R2K1R1R w Fq - 0 1", "r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1"},
        {"r3k3/8/8/8/8/8/8/R2K1R1R w Kq - 0 1", "r3k3/8/8/8/8/8/8/R2K1R1R w Kq - 0 1"},
        {"1r1rk3/8/8/8/8/8/8/4K3 b d - 0 1", "1r1rk3/8/8/8/8/8/8/4K3 b d - 0 1"},
        // Rights without their rook, or with the king off the back rank, are dropped.
        {"4k3/8/8/8/8/8/8/4KR2 w G - 0 1", "4k3/8/8/8/8/8/8/4KR2 w - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 w - - 0 1"},
        {"r7/4k3/8/8/8/8/8/R3K3 w Qq - 0 1", "r7/4k3/8/8/8/8/8/R3K3 w Q - 0 1"},
        {"4k3/8/8/8/8/8/8/3RK3 w D - 0 1", "4k3/8/8/8/8/8/8/3RK3 w Q - 0 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Position(c.in, true).fen(), c.out) << c.in;
        EXPECT_EQ(Position(c.out, true).fen(), c.out) << c.out;
    }

    for (const char* field : {"HH", "HK", "I", "K-", "Kh1"})
        EXPECT_THROW(Position(std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + field + " - 0 1", true),
                     libchess::fen_error)
            << field;
    // Standard chess keeps reading KQkq only.
    EXPECT_THROW(Position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"), libchess::fen_error);
}

TEST(Chess960, PerftMatchesReferenceCounts) {
    struct Case {
        const char* fen;
        std::vector<uint64_t> counts;  // depth 1, 2, ...
    } cases[] = {
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", {21, 528, 12189, 326672}},
        {"rk2r3/pppbnppp/3p2n1/P2Pp3/4P2q/R5NP/1PP2PP1/1KNQ1BR1 b kq - 0 10", {42, 1652, 67519}},
        {"1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 b BFbf - 0 1", {24, 576, 13494, 316086}},
        {"2r1kr2/8/8/8/8/8/8/2RK1R2 w FCfc - 0 1", {22, 386, 8151, 169651}},
        {"r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1", {32, 378, 10785, 149124}},  // inner rook castles
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", {12, 53, 948, 5571}},             // the king stays
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", {12, 53, 945, 5549}},             // long castling to the right
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", {13, 58, 1033, 5689}},           // king and rook swap
        {"4k3/8/8/8/8/8/8/qRK5 w B - 0 1", {4, 65, 876, 19079}},            // the rook shields the king
        {"4k3/8/8/8/8/8/8/qR1K4 w B - 0 1", {7, 126, 1558, 34815}},         // ... and its path
        {"4k3/8/8/8/8/8/3r4/1K4R1 w G - 0 1", {14, 230, 3186, 50246}},      // the path attacked
        // Standard geometry gives the standard counts.
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", {48, 2039, 97862}},
    };
    for (const auto& c : cases) {
        Position pos(c.fen, true);
        for (size_t d = 1; d <= c.counts.size(); d++)
            EXPECT_EQ(do_perft(pos, int(d)), c.counts[d - 1]) << c.fen << " depth " << d;
        EXPECT_EQ(pos.fen(), Position(c.fen, true).fen()) << "position not restored";
    }
}

TEST(Chess960, CastlingIsTheKingTakingItsRook) {
    struct Case {
        const char* fen;
        const char* move;
        const char* after;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},
        {"1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 b BFbf - 0 1", "c8b8",
         "2kr1r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w KQ - 1 2"},
        {"r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1", "d1f1", "r3k3/8/8/8/8/8/8/R4RKR b q - 1 1"},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQK2R w KQkq - 0 1", "e1h1",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1RK1 b kq - 1 1"},
    };
    for (const auto& c : cases) {
        Position pos(c.fen, true);
        const Move m = *Move::from(c.move);
        ASSERT_TRUE(pos.is_legal_move(m)) << c.fen << " " << c.move;
        const uint64_t key_before = pos.hash();
        pos.make_move(m);  // type NONE: found from the board
        EXPECT_EQ(pos.fen(), c.after) << c.fen << " " << c.move;
        EXPECT_EQ(pos.hash(), Position(c.after, true).hash()) << c.fen << " " << c.move;
        pos.unmake_move();
        EXPECT_EQ(pos.fen(), Position(c.fen, true).fen());
        EXPECT_EQ(pos.hash(), key_before);
    }
    // The king's two-square move is no castling move in Chess960.
    EXPECT_FALSE(Position("4k3/8/8/8/8/8/8/4K2R w K - 0 1", true).is_legal_move(*Move::from("e1g1")));
}

TEST(Chess960, StandardCastlingKeepsItsKeyAndBoard) {
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    for (const auto& [standard, chess960] :
         {std::pair<const char*, const char*>{"e1g1", "e1h1"}, {"e1c1", "e1a1"}}) {
        Position a(fen), b(fen, true);
        EXPECT_EQ(a.hash(), b.hash());
        EXPECT_TRUE(a.is_legal_move(*Move::from(standard)));
        EXPECT_FALSE(a.is_legal_move(*Move::from(chess960)));
        a.make_move(*Move::from(standard));
        b.make_move(*Move::from(chess960));
        EXPECT_EQ(a.fen(), b.fen());
        EXPECT_EQ(a.hash(), b.hash());
    }
}

}  // namespace
