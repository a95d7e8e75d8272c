// SPDX-License-Identifier: GPL-3.0-or-later
#include "san.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "selftest_cases.h"

using libchess::Move;
using libchess::Position;

namespace {

// Parses short move text against fixed positions and checks which move, if any, comes back. The
// tables of accepted and refused text go through parse(), which builds a fresh Position for each
// row and reduces the outcome to coordinate text or "none", so both kinds of row are compared the
// same way. Tests that need the move's type, the Chess960 flag or the list of candidates call
// SAN_to_move or SAN_matches directly. The last test also plays the parsed move and compares the
// whole FEN.
const std::string start = libchess::constants::STARTPOS_FEN;
const char* const castle_white = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const castle_black = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1";
// The e7 pawn has two ways to promote: straight to the empty e8, or by taking the rook on f8.
const char* const promote = "5r2/4P3/8/8/8/8/k7/4K3 w - - 0 1";
// Black pawns stand on both sides of the e5 pawn, but the en-passant field names d6 alone, so exd6
// is a move and exf6 is not.
const char* const pawn_takes = "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3";
const char* const knight_takes = "rnbqkbnr/pppp1ppp/8/4p3/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 0 2";
// The bishop on e6 and the pawn on b5 can both take the knight on c4, so the case of the letter b
// decides which of them is meant.
const char* const bishop_or_pawn = "4k3/8/4b3/1p6/2N5/8/8/4K3 b - - 0 1";

std::string parse(const std::string& fen, const std::string& san) {
    // An empty result becomes "none" whatever its cause: unreadable text, no matching legal move,
    // or more than one match.
    const auto m = SAN_to_move(san, Position(fen));
    return m ? m->to_str() : "none";
}

}  // namespace

TEST(San, AcceptedForms) {
    struct Case {
        std::string fen;
        const char* san;
        const char* move;
    };
    // Check and mate marks are accepted without being verified: Nf3# from the starting position
    // still gives g1f3. A piece capture may leave out the x, as in Ne5, and the promotion letter
    // may have either case.
    const Case cases[] = {
        {start, "e4", "e2e4"},
        {start, "Pe4", "e2e4"},
        {start, "e2e4", "e2e4"},
        {start, "e2-e4", "e2e4"},  // the long form's hyphen
        {start, "Ng1-f3", "g1f3"},
        {start, "Nf3", "g1f3"},
        {start, "N1f3", "g1f3"},
        {start, "Ng1f3", "g1f3"},
        {knight_takes, "Nf3xe5", "f3e5"},
        {knight_takes, "Nf3e5", "f3e5"},
        {start, "Nc3", "b1c3"},
        {start, "Nf3+", "g1f3"},
        {start, "Nf3+!?", "g1f3"},
        {start, "Nf3#", "g1f3"},
        {pawn_takes, "exd6", "e5d6"},  // en passant
        {pawn_takes, "eXd6", "e5d6"},
        {pawn_takes, "exf6", "none"},  // f6 is no en-passant square
        {knight_takes, "Nxe5", "f3e5"},
        {knight_takes, "NXe5", "f3e5"},
        {knight_takes, "Ne5", "f3e5"},
        {promote, "e8=Q", "e7e8q"},
        {promote, "e8=q", "e7e8q"},
        {promote, "e8=R", "e7e8r"},
        {promote, "e8=B", "e7e8b"},
        {promote, "e8=N+", "e7e8n"},
        {promote, "exf8=N", "e7f8n"},
        {promote, "Pxf8=Q", "e7f8q"},
        {castle_white, "Kg1", "e1g1"},  // the king's two-square move is castling
        {castle_white, "Kc1", "e1c1"},
        {castle_white, "Rxa8", "a1a8"},
        {"6k1/8/6K1/8/8/8/8/7Q w - - 0 1", "Qh7#", "h1h7"},
        {bishop_or_pawn, "Bxc4", "e6c4"},
        {bishop_or_pawn, "bxc4", "b5c4"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.fen, c.san), c.move) << c.san << " in " << c.fen;
}

TEST(San, RefusedForms) {
    struct Case {
        std::string fen;
        const char* san;
    };
    // Unreadable text and readable but impossible moves share this table. A promotion needs both
    // the equals sign and a piece letter, so e8, e8= and e8Q all fail, and castling may not mix
    // letters with zeros.
    const Case cases[] = {
        {castle_white, "O-0"}, {castle_white, "0-O-0"},
        {castle_white, "OO"},  {castle_white, "O-O-O-O"},
        {start, "nf3"},        {start, "Nf3!"},
        {start, ""},           {start, "+"},
        {start, "#"},          {start, "e"},
        {start, "N"},          {start, "Xe4"},
        {start, "e5"},         {start, "Ke2"},
        {start, "Nf4"},        {start, "e9"},
        {start, "Zf3"},        {start, "N3f3"},
        {start, "`e4"},        {promote, "e8Q"},
        {promote, "e7e8q"},    {promote, "e8"},
        {promote, "e8=K"},     {promote, "e8=P"},
        {promote, "e8="},      {promote, "e8=X"},
        {promote, "=Q"},       {promote, "exf8"},
        {promote, "Ke8=Q"},    {bishop_or_pawn, "Nxc4"},
        {pawn_takes, "dxe6"},
        // The origin is read, not skipped; a capture mark needs a capture and,
        // for a pawn, its file; the target is exactly one square.
        {start, "d2-e4"},      {start, "xe4"},
        {start, "e2xe4"},      {start, "Nxf3"},
        {start, "e2--e4"},     {start, "Ng1xf3-"},
        {start, "Nz1f3"},      {start, "e4xyz"},
        {start, "e45"},        {start, "Ng1xf3"},
        {promote, "e8=QQ"},    {promote, "e8=Q=Q"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.fen, c.san), "none") << '"' << c.san << "\" in " << c.fen;
}

TEST(San, AmbiguousTextNamesEveryCandidate) {
    const Position two_knights("4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1");  // b1 and f3 both reach d2
    struct Case {
        const char* san;
        std::vector<std::string> moves;
    };
    // Ne2 is well formed but neither knight reaches e2, so its list is empty, while Nd2 without an
    // origin must report both knights.
    const Case cases[] = {
        {"Nd2", {"b1d2", "f3d2"}}, {"Nbd2", {"b1d2"}}, {"N3d2", {"f3d2"}}, {"Nf3d2", {"f3d2"}}, {"Ne2", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const Move m : SAN_matches(c.san, two_knights)) found.push_back(m.to_str());
        // Sorting makes the comparison independent of the order in which the matches are
        // generated.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.moves) << c.san;
        const auto unique = SAN_to_move(c.san, two_knights);
        // SAN_to_move must agree with the list: a move for exactly one match, and nothing for zero
        // or two.
        EXPECT_EQ(unique ? unique->to_str() : "none", c.moves.size() == 1 ? c.moves[0] : "none") << c.san;
    }
}

TEST(San, CastlingWithoutLegalityCheck) {
    struct Case {
        std::string fen;
        const char* san;
        const char* move;
    };
    // The rows from the starting position show that castling text is turned into a move without
    // looking at the squares between king and rook; a caller must check legality itself.
    const Case cases[] = {
        {castle_white, "o-o", "e1g1"}, {castle_white, "o-o-o", "e1c1"}, {castle_white, "o-o+", "e1g1"},
        {castle_black, "o-o", "e8g8"}, {castle_black, "o-o-o", "e8c8"}, {castle_black, "o-o#", "e8g8"},
        {start, "o-o", "e1g1"},        {start, "o-o-o", "e1c1"},  // pieces in the way
        {castle_white, "O-O", "e1g1"}, {castle_white, "O-O-O", "e1c1"}, {castle_black, "O-O+", "e8g8"},
        {castle_white, "0-0", "e1g1"}, {castle_white, "0-0-0", "e1c1"}, {castle_black, "0-0-0#", "e8c8"},
    };
    for (const auto& c : cases) {
        const auto m = SAN_to_move(c.san, Position(c.fen));
        ASSERT_TRUE(m) << c.san << " in " << c.fen;
        EXPECT_EQ(m->to_str(), c.move) << c.san << " in " << c.fen;
        // The text e1g1 would look the same for an ordinary king move, so the type is checked as
        // well.
        EXPECT_EQ(m->type(), Move::CASTLING) << c.san << " in " << c.fen;
    }
}

TEST(San, Chess960CastlingIsTheKingTakingItsRook) {
    // The king starts on c1 with rooks on b1 and f1. Castling is written as king square to rook
    // square, so c1f1 is the king side although the king does not end on f1.
    const std::string fen = "1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w BFbf - 0 1";
    for (const char* king_side : {"o-o", "O-O", "0-0"})
        EXPECT_EQ(SAN_to_move(king_side, Position(fen, true))->to_str(), "c1f1") << king_side;
    for (const char* queen_side : {"o-o-o", "O-O-O", "0-0-0"})
        EXPECT_EQ(SAN_to_move(queen_side, Position(fen, true))->to_str(), "c1b1") << queen_side;
    // With no castling rights in the FEN there is no rook to name as the target, so the result is
    // empty even though a rook stands on h1.
    EXPECT_FALSE(SAN_to_move("o-o", Position("4k3/8/8/8/8/8/8/4K2R w - - 0 1", true)));
}

TEST(San, EndedPositionsGiveOnlyCastling) {
    const char* fens[] = {
        "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",  // checkmate
        "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",  // stalemate
    };
    for (const char* fen : fens) {
        // With no legal move on the board, all of these must fail, including the capture of the
        // guarded queen.
        for (const char* san : {"Kg1", "Kxg7", "Kg8", "Ra2", "h6", "Kh7"})
            EXPECT_EQ(parse(fen, san), "none") << san << " in " << fen;
        // Castling text skips the legality check, so it still yields a move here.
        EXPECT_NE(parse(fen, "o-o"), "none") << fen;
    }
}

TEST(San, DrawRulesLeaveMovesLegal) {
    // A half-move clock of 150 is far past the fifty-move limit, yet the parser must still find
    // the move, because such draws do not remove legal moves.
    EXPECT_EQ(parse("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 150 200", "Ra2"), "a1a2");
}

TEST(San, SelfTestRowsGiveTheFenAfter) {
    for (const auto& c : selftest::san) {
        Position pos(c.before);
        const auto m = SAN_to_move(c.san, pos);
        ASSERT_TRUE(m) << c.san;
        // The move is parsed against the position before it is played; comparing full FENs then
        // also covers castling rights, the en-passant field and both counters.
        pos.make_move(*m);
        EXPECT_EQ(pos.fen(), c.after) << c.san;
    }
}
