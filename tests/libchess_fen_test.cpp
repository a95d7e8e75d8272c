// SPDX-License-Identifier: GPL-3.0-or-later
// FEN reading and writing: round trips, the accepted variants, and every
// class of malformed text rejected with a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libchess/position.h"
#include "test_data.h"

namespace {

using libchess::Position;

// Checks Position's FEN text in both directions: data-file positions must come back unchanged,
// accepted variants must come back in normal form, and malformed text must throw fen_error with a
// fitting message. The round trip takes its FENs from the data files through first_fields, which
// cuts each line at its separator; the other tests carry their cases in tables.
std::vector<std::string> first_fields(const std::string& file, char separator) {
    std::vector<std::string> fens;
    for (const std::string& line : test_data_lines(file)) {
        // Without a separator find gives npos and substr keeps the whole line. Blanks left before
        // the separator are stripped next, because the FEN is later compared character by
        // character.
        std::string fen = line.substr(0, line.find(separator));
        while (fen.back() == ' ') fen.pop_back();
        fens.push_back(fen);
    }
    return fens;
}

TEST(Fen, RoundTripOnTheDataFiles) {
    auto fens = first_fields("perft.epd", ';');
    auto keyed = first_fields("polyglot-keys.tsv", '\t');
    fens.insert(fens.end(), keyed.begin(), keyed.end());
    // 49 lines from perft.epd and 36 from polyglot-keys.tsv. A file read only in part would
    // otherwise pass unnoticed; adding a line to either means changing its number here.
    ASSERT_EQ(fens.size(), 49u + 36u);
    for (const auto& fen : fens) {
        Position pos(fen);
        // The comparison is exact, so the data files have to hold FENs already in the form fen()
        // writes, with all six fields and single spaces.
        EXPECT_EQ(pos.fen(), fen);
        EXPECT_EQ(pos.start_fen(), fen);
    }
}

TEST(Fen, DefaultIsTheStartPosition) {
    Position pos;
    EXPECT_EQ(pos.fen(), libchess::constants::STARTPOS_FEN);
    EXPECT_EQ(pos.side_to_move(), libchess::WHITE);
    // 15 is all four castling bits set.
    EXPECT_EQ(pos.castling_rights(), 15);
    // Squares count from a1 = 0 along the ranks, so 4 is e1 and 28 = 3 * 8 + 4 is e4, which is
    // empty at the start.
    EXPECT_EQ(pos.piece_on(4), libchess::Piece(libchess::PieceType::KING, libchess::WHITE));
    EXPECT_FALSE(pos.piece_on(28));
}

TEST(Fen, AcceptedVariants) {
    // Parsing in has to write out. For example "qkQK" becomes "Kq" with rooks on h1 and a8 only:
    // the a1 and h8 rooks are absent, so Q and k go, and the rest is written in the order KQkq.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // EPD: four fields, clocks default to 0 and 1.
        {"4k3/8/8/8/8/8/8/4K3 b - -", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 7", "4k3/8/8/8/8/8/8/4K3 w - - 7 1"},
        {"  4k3/8/8/8/8/8/8/4K3   w  -  -  3  9 ", "4k3/8/8/8/8/8/8/4K3 w - - 3 9"},
        // Rights without king and rook at home are dropped; any letter order is read.
        {"r3k3/8/8/8/8/8/8/4K2R w qkQK - 0 1", "r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R4K1R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R4K1R w kq - 0 1"},
        // En-passant squares that cannot be real are ignored.
        {"4k3/8/8/8/4P3/8/8/4K3 b - e6 0 1", "4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"},      // wrong rank
        {"4k3/8/8/8/8/8/8/4K3 b - e3 0 1", "4k3/8/8/8/8/8/8/4K3 b - - 0 1"},          // no pawn
        {"4k3/8/8/8/4P3/4N3/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/4N3/8/4K3 b - - 0 1"},  // square taken
        {"4k3/8/8/8/4P3/8/4N3/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/4N3/4K3 b - - 0 1"},  // origin taken
        // A plausible one stays even without a capturing pawn.
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1", "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(Position(c.in).fen(), c.out) << c.in;
}

TEST(Fen, MalformedTextIsRejectedWithAMessage) {
    // An empty message marks a FEN that must be accepted. The material cases turn on promotions:
    // nine white pawns are too many, and fifteen black queens need fourteen promotions from eight
    // pawns, while three queens without pawns need only two. In the rank tests "54" adds up to
    // nine squares, whereas "9" already fails as a character.
    struct Case {
        const char* fen;
        const char* message;  // part of what()
    } cases[] = {
        {"", "fields"},
        {"4k3/8/8/8/8/8/8/4K3 w -", "fields"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1 x", "fields"},
        {"4k3/8/8/8/8/8/8/4X3 w - - 0 1", "bad character"},
        {"4k3/8/8/8/8/8/8/4K2 w - - 0 1", "8 squares"},
        {"4k3/8/8/8/8/8/8/4K4 w - - 0 1", "8 squares"},
        {"4k3/8/8/8/8/8/8/4K3p w - - 0 1", "8 squares"},
        {"4k3/9/8/8/8/8/8/4K3 w - - 0 1", "bad character"},
        {"4k3/54/8/8/8/8/8/4K3 w - - 0 1", "8 squares"},
        {"4k3/8/8/8/8/8/4K3 w - - 0 1", "8 ranks"},
        {"4k3/8/8/8/8/8/8/8/4K3 w - - 0 1", "8 ranks"},
        {"8/8/8/8/8/8/8/4K3 w - - 0 1", "black king"},
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "white king"},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "white king"},
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", "first or last rank"},
        {"p3k3/8/8/8/8/8/8/4K3 w - - 0 1", "first or last rank"},
        {"4k3/8/8/8/8/8/8/4K3 x - - 0 1", "side to move"},
        {"4k3/8/8/8/8/8/8/4K3 white - - 0 1", "side to move"},
        {"4k3/8/8/8/8/8/8/4K3 w KK - 0 1", "castling"},
        {"4k3/8/8/8/8/8/8/4K3 w A - 0 1", "castling"},
        {"4k3/8/8/8/8/8/8/4K3 w K- - 0 1", "castling"},
        {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "en-passant"},
        {"4k3/8/8/8/8/8/8/4K3 w - 3e 0 1", "en-passant"},
        {"4k3/8/8/8/8/8/8/4K3 w - e 0 1", "en-passant"},
        {"4k3/8/8/8/8/8/8/4K3 w - - x 1", "not a number"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1x", "not a number"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 99999999999 1", "not a number"},
        {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "negative"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 -3", "negative"},
        {"4k3/8/8/8/8/8/4r3/4K3 b - - 0 1", "not to move is in check"},
        {"8/8/8/8/8/8/3k4/4K3 w - - 0 1", "not to move is in check"},
        {"4k3/8/8/8/8/PPPPPPPP/P7/4K3 w - - 0 1", "impossible white material"},
        {
            "4k3/qqq5/8/8/8/8/8/4K3 w - - 0 1",
            "",
        },  // two promoted queens: possible
        {"qqqqkqqq/qqqqqqqq/8/8/8/8/8/4K3 w - - 0 1", "impossible black material"},
    };
    for (const auto& c : cases) {
        // Without this branch the accepted case would run into ADD_FAILURE below.
        if (!*c.message) {
            EXPECT_NO_THROW(Position{c.fen}) << c.fen;
            continue;
        }
        try {
            Position pos(c.fen);
            // Reached only when the constructor did not throw; printing the FEN shows how the bad
            // text was understood.
            ADD_FAILURE() << "accepted: '" << c.fen << "' as " << pos.fen();
        } catch (const libchess::fen_error& e) {
            // Searches for a part of the message, so its wording may change around the key phrase.
            // An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.fen << ": " << e.what();
        }
    }
}

// The temporary is built before the assignment starts, so its exception leaves pos alone. The
// clocks 5 and 9 differ from the defaults 0 and 1, which would make a reset visible.
TEST(Fen, RejectedTextLeavesTheTargetUnchanged) {
    Position pos("4k3/8/8/8/8/8/8/4K3 b - - 5 9");
    EXPECT_THROW(pos = Position("4k3/8/8 w - - 0 1"), libchess::fen_error);
    EXPECT_EQ(pos.fen(), "4k3/8/8/8/8/8/8/4K3 b - - 5 9");
}

}  // namespace
