// SPDX-License-Identifier: GPL-3.0-or-later
// Moves in coordinate notation, move equality, MoveList ordering, square and piece letters.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "libchess/move.h"

namespace {

using libchess::Move;
using libchess::PieceType;

TEST(Move, FromAndToText) {
    struct Case {
        const char* text;
        bool valid;
        int from, to;
        // Zero can mean none because it is the pawn's value, and a pawn is no piece to promote to.
        int promotion;  // 0 none
    } cases[] = {
        {"e2e4", true, 12, 28, 0},
        {"a1h8", true, 0, 63, 0},
        {"e7e8q", true, 52, 60, PieceType::QUEEN},
        {"b2a1n", true, 9, 0, PieceType::KNIGHT},
        {"c7c8r", true, 50, 58, PieceType::ROOK},
        {"c2c1b", true, 10, 2, PieceType::BISHOP},
        {"e7e8k", false, 0, 0, 0},
        {"e7e8Q", true, 52, 60, PieceType::QUEEN},  // as some GUIs write it; written back lower case
        {"b2a1N", true, 9, 0, PieceType::KNIGHT},
        {"e7e8K", false, 0, 0, 0},
        {"e7e8p", false, 0, 0, 0},
        {"e2e4 ", false, 0, 0, 0},
        {"e2e", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"i2e4", false, 0, 0, 0},
        {"e0e4", false, 0, 0, 0},
        {"e2e9", false, 0, 0, 0},
        {"E2E4", false, 0, 0, 0},
        {"e2e2", false, 0, 0, 0},
        {"0000", false, 0, 0, 0},
        {"e2e4qq", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto m = Move::from(c.text);
        ASSERT_EQ(m.has_value(), c.valid) << c.text;
        // Rows whose text is refused end here, so their zero squares are never compared and the
        // empty optional is never read.
        if (!m) continue;
        EXPECT_EQ(m->from_square(), c.from) << c.text;
        EXPECT_EQ(m->to_square(), c.to) << c.text;
        EXPECT_EQ(m->promotion_piece_type().has_value(), c.promotion != 0) << c.text;
        if (c.promotion) {
            EXPECT_EQ(m->promotion_piece_type()->value(), c.promotion) << c.text;
        }
        // Text carries no type, so the parsed move is left untyped; make_move finds the type from
        // the board.
        EXPECT_EQ(m->type(), Move::NONE) << c.text;
        std::string lower = c.text;
        // An upper-case promotion letter is accepted but written back in lower case, so e7e8Q must
        // give e7e8q. Other moves end in a rank digit, which tolower leaves alone. The cast is
        // needed because tolower is undefined for negative char values.
        lower.back() = char(std::tolower(static_cast<unsigned char>(lower.back())));
        EXPECT_EQ(m->to_str(), lower);
    }
    // Writing and reading are not symmetric for the empty move: it is written as 0000, but the
    // table above has that text refused.
    EXPECT_EQ(Move().to_str(), "0000");
}

TEST(Move, EqualityIgnoresTheTypeBits) {
    EXPECT_EQ(Move(12, 28, Move::DOUBLE_PUSH), Move(12, 28));
    EXPECT_EQ(Move(4, 6, Move::CASTLING), *Move::from("e1g1"));
    EXPECT_EQ(Move(52, 61, PieceType::QUEEN, Move::CAPTURE_PROMOTION), *Move::from("e7f8q"));
    EXPECT_FALSE(Move(52, 60, PieceType::QUEEN, Move::PROMOTION) ==
                 Move(52, 60, PieceType::KNIGHT, Move::PROMOTION));
    EXPECT_FALSE(Move(12, 28) == Move(28, 12));
    EXPECT_FALSE(Move(0, 8) == Move());
    // Equality would not notice a lost type, so the round trip through the raw value compares the
    // type directly.
    EXPECT_EQ(Move(Move(12, 28, Move::CAPTURE).value()).type(), Move::CAPTURE);
}

TEST(MoveList, SortIsDescendingAndStable) {
    libchess::MoveList list;
    // Scores by target file: ties must keep their insertion order.
    const int targets[] = {8, 17, 1, 9, 26, 2, 10, 24};
    for (int i = 0; i < 8; i++) list.add(Move(63 - i, targets[i]));
    // The score is the target's file: 26, 2 and 10 score 2, then 17, 1 and 9 score 1, then 8 and
    // 24 score 0, each group in the order it was added.
    list.sort([](Move m) { return m.to_square() & 7; });
    const int expected[] = {26, 2, 10, 17, 1, 9, 8, 24};
    int order[8];
    for (int i = 0; i < 8; i++) order[i] = list[i].to_square();
    EXPECT_EQ(std::vector<int>(order, order + 8), std::vector<int>(expected, expected + 8));
    EXPECT_TRUE(list.contains(Move(63, 8, Move::NORMAL)));
    // Origin 62 was added with target 17, so both squares occur in the list, but not in one move.
    EXPECT_FALSE(list.contains(Move(62, 8)));
}

TEST(SquareAndPieceText, Conversions) {
    EXPECT_EQ(libchess::square_from_str("a1"), 0);
    EXPECT_EQ(libchess::square_from_str("h8"), 63);
    EXPECT_EQ(libchess::square_from_str("e4"), 28);
    for (const char* bad : {"", "e", "e44", "i1", "a0", "A1", "a9"})
        EXPECT_FALSE(libchess::square_from_str(bad)) << bad;
    for (int sq = 0; sq < 64; sq++) EXPECT_EQ(libchess::square_from_str(libchess::square_to_str(sq)), sq);
    const char* letters = "PNBRQK";
    for (int t = 0; t < 6; t++) {
        // The index of a letter is its piece value, pawn 0 to king 5, and adding 32 turns an ASCII
        // capital into its small letter.
        EXPECT_EQ(PieceType::from(letters[t])->value(), t);
        EXPECT_EQ(PieceType::from(char(letters[t] + 32))->value(), t);
        EXPECT_EQ(PieceType(PieceType::Value(t)).to_char(), letters[t] + 32);
        EXPECT_EQ(libchess::Piece(PieceType::Value(t), libchess::WHITE).to_char(), letters[t]);
        EXPECT_EQ(libchess::Piece(PieceType::Value(t), libchess::BLACK).to_char(), letters[t] + 32);
    }
    for (char c : {'O', 'x', '1', ' ', 'a'}) EXPECT_FALSE(PieceType::from(c)) << c;
}

}  // namespace
