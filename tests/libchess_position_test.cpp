// SPDX-License-Identifier: GPL-3.0-or-later
// Position behaviour: generator agreement at every node of perft walks, move
// orders, derived move types, game states and draw rules, null moves, drawing.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libchess/position.h"
#include "test_data.h"

namespace {

using libchess::GameState;
using libchess::Move;
using libchess::MoveList;
using libchess::Position;

// Joins the moves in list order, so comparing two results compares the order as well as the moves.
// Types do not show in the text and need checks of their own.
std::string texts(const MoveList& list) {
    std::string out;
    for (Move m : list) {
        if (!out.empty()) out += ' ';
        out += m.to_str();
    }
    return out;
}

// Plays space-separated coordinate moves; an empty string plays none. It returns void because
// ASSERT_TRUE needs that, and a failed assertion leaves only this function, with the moves before
// it already made on pos.
void play(Position& pos, const std::string& moves) {
    std::istringstream in(moves);
    for (std::string text; in >> text;) {
        auto m = Move::from(text);
        ASSERT_TRUE(m && pos.is_legal_move(*m)) << text << " in " << pos.fen();
        pos.make_move(*m);
    }
}

// generated_move against the pseudo-legal list: from every square of the side
// to move's pieces and one other, to every square, with every promotion code
// for pawns (two for the other pieces) and random type bits, which it ignores.
void check_generated_move(const Position& pos) {
    // The fixed seed makes runs repeatable, and being static the generator carries on from node to
    // node instead of trying the same random squares and bits each time.
    static std::mt19937 rng(7);
    constexpr uint32_t UNTYPED = 0x7FFF;
    // The added 1 keeps 0 free to mean that no generated move has these origin, target and
    // promotion bits.
    static std::vector<uint32_t> listed(UNTYPED + 1, 0);  // typed value + 1 by untyped value
    static MoveList previous;                             // the moves whose entries are set
    // Clears just the entries set by the last call, which is far cheaper than wiping all 32768 at
    // every node. It has to run before previous is overwritten, or stale moves would count as
    // listed here.
    for (Move m : previous) listed[m.value() & UNTYPED] = 0;
    previous = pos.pseudo_legal_move_list();
    for (Move m : previous) listed[m.value() & UNTYPED] = m.value() + 1;
    uint64_t origins = pos.color_bb(pos.side_to_move()).value() | uint64_t(1) << (rng() % 64);
    // Each round takes the lowest set bit as the origin, and origins & (origins - 1) then clears
    // that bit.
    for (; origins; origins &= origins - 1) {
        const uint32_t from = uint32_t(std::countr_zero(origins));
        const bool pawn = pos.piece_type_on(from) == libchess::PieceType::PAWN;
        for (uint32_t to = 0; to < 64; to++) {
            // Codes 1 to 7 include ones that name no promotion piece, such as 5, the king's value;
            // moves with those codes are never listed and must be refused.
            const uint32_t other_code = 1 + uint32_t(rng() % 7);
            for (uint32_t promotion = 0; promotion < 8; promotion++) {
                if (!pawn && promotion > 0 && promotion != other_code) continue;
                // Origin in bits 0 to 5, target in bits 6 to 11, promotion in bits 12 to 14. For
                // e2e4 this is 12 + 28 * 64 = 1804, which is also its index in listed.
                const uint32_t untyped = from | to << 6 | promotion << 12;
                const Move asked(untyped | uint32_t(rng() % 8) << 15);
                // A listed move must come back with the type the generator gave it, whatever type
                // bits were asked with. Any other must come back as value 0, which is 1 after the
                // addition on both sides.
                ASSERT_EQ(pos.generated_move(asked).value() + 1, listed[untyped] ? listed[untyped] : 1)
                    << Move(untyped).to_str() << " (promotion code " << promotion << ") in " << pos.fen();
            }
        }
    }
}

// Checks the generators against each other at one node.
void check_node(const Position& pos) {
    check_generated_move(pos);
    // A fatal assertion returns only from the function it stands in, so callers have to ask for it
    // before going on.
    if (::testing::Test::HasFatalFailure()) return;
    const MoveList legal = pos.legal_move_list();
    const MoveList pseudo = pos.pseudo_legal_move_list();
    MoveList filtered;
    for (Move m : pseudo)
        if (pos.is_legal_generated_move(m)) filtered.add(m);
    // The full legal list must be the pseudo-legal list with the illegal moves taken out, in the
    // same order.
    ASSERT_EQ(texts(filtered), texts(legal)) << pos.fen();
    // In check the pseudo-legal list holds nothing but the evasions.
    if (pos.in_check()) {
        ASSERT_EQ(texts(pos.check_evasion_move_list()), texts(pseudo)) << pos.fen();
    }
    ASSERT_EQ(pos.in_check(),
              !pos.attackers_to(pos.king_square(pos.side_to_move()), !pos.side_to_move()).empty());

    MoveList tactical;
    pos.generate_promotions(tactical);
    // Adds to the promotions already in the list, so the two calls together must give every
    // capture and promotion.
    pos.generate_capture_moves(tactical);
    int legal_tactical = 0;
    for (Move m : tactical) {
        ASSERT_TRUE(pos.is_capture_move(m) || pos.is_promotion_move(m)) << m.to_str() << " in " << pos.fen();
        // The two tactical generators take no account of check, so in check they may give moves
        // that the evasion list lacks; the legality test below drops those.
        ASSERT_TRUE(pseudo.contains(m) || pos.in_check()) << m.to_str() << " in " << pos.fen();
        if (pos.is_legal_generated_move(m)) {
            legal_tactical++;
            ASSERT_TRUE(legal.contains(m)) << m.to_str() << " in " << pos.fen();
        }
    }
    int expected = 0;
    for (Move m : legal) {
        // In Chess960 castling takes the own rook's square.
        const bool capture =
            (pos.piece_on(m.to_square()) && m.type() != Move::CASTLING) || m.type() == Move::ENPASSANT;
        ASSERT_EQ(pos.is_capture_move(m), capture) << m.to_str() << " in " << pos.fen();
        // A promotion that captures counts once, so it would break the total if both generators
        // gave it.
        expected += pos.is_capture_move(m) || pos.is_promotion_move(m);
    }
    ASSERT_EQ(legal_tactical, expected) << pos.fen();
}

// Checks the node before looking at depth, so a walk of depth 2 covers the root and the positions
// after one and after two moves.
void walk(Position& pos, int depth) {
    check_node(pos);
    if (depth == 0 || ::testing::Test::HasFatalFailure()) return;
    for (Move m : pos.legal_move_list()) {
        const std::string before = pos.fen();
        // The same move without its type must be played identically.
        Position untyped = pos;
        // The mask drops the type bits from 15 up and keeps squares and promotion, so make_move
        // has to find castling, en passant and double pushes from the board.
        untyped.make_move(Move(m.value() & 0x7FFF));
        pos.make_move(m);
        ASSERT_EQ(untyped.fen(), pos.fen()) << m.to_str() << " from " << before;
        ASSERT_EQ(untyped.hash(), pos.hash());
        walk(pos, depth - 1);
        pos.unmake_move();
        ASSERT_EQ(pos.fen(), before);
    }
}

TEST(PositionGenerators, AgreeAtEveryNodeOfTheSuite) {
    int positions = 0;
    for (const std::string& line : test_data_lines("perft.epd")) {
        // The FEN is the part of the line before the first semicolon.
        Position pos(line.substr(0, line.find(';')));
        walk(pos, 2);
        positions++;
        if (HasFatalFailure()) return;
    }
    // Without the count, a data file that came out short or empty would pass with few or no
    // positions walked.
    EXPECT_EQ(positions, 49);
}

// Chess960 castling (the king taking its rook, rooks inside, shielded and
// attacked paths) and standard castling with Chess960 rules.
TEST(PositionGenerators, AgreeAtEveryNodeOfChess960Walks) {
    for (const char* fen : {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9",
                            "1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 b BFbf - 0 1",
                            "r3k3/8/8/8/8/8/8/R2K1R1R w Fa - 0 1", "4k3/8/8/8/8/8/8/5KR1 w G - 0 1",
                            "4k3/8/8/8/8/8/8/qRK5 w B - 0 1", "4k3/8/8/8/8/8/3r4/1K4R1 w G - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"}) {
        // The flag is needed for castling fields with file letters, such as HFhf, which a standard
        // Position refuses with fen_error.
        Position pos(fen, true);
        walk(pos, 2);
        if (HasFatalFailure()) return;
    }
}

// The expected strings pin the exact order of the generators, so a change that merely reorders
// moves fails here.
TEST(PositionGenerators, DocumentedOrders) {
    Position start;
    EXPECT_EQ(texts(start.legal_move_list()),
              "a2a3 b2b3 c2c3 d2d3 e2e3 f2f3 g2g3 h2h3 a2a4 b2b4 c2c4 d2d4 e2e4 f2f4 g2g4 h2h4 "
              "b1a3 b1c3 g1f3 g1h3");
    // Pawn groups: pushes, double pushes, captures a-wards, h-wards, en passant, promotions.
    EXPECT_EQ(texts(Position("r1n1k3/1P6/8/3pP3/2p5/1P6/P7/4K3 w - d6 0 1").legal_move_list()),
              "a2a3 b3b4 e5e6 a2a4 b3c4 e5d6 b7a8q b7a8n b7a8r b7a8b b7c8q b7c8n b7c8r b7c8b "
              "b7b8q b7b8n b7b8r b7b8b e1d1 e1f1 e1d2 e1e2 e1f2");
    // Castling after the king's other moves, king side first.
    MoveList king;
    for (Move m : Position("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1").legal_move_list())
        if (m.from_square() == 4) king.add(m);
    EXPECT_EQ(texts(king), "e1d1 e1f1 e1d2 e1e2 e1f2 e1g1 e1c1");
    // Index 5 is e1g1, the first move after the king's five ordinary steps.
    EXPECT_EQ(king[5].type(), Move::CASTLING);

    Position promo("1n1qk3/P1P5/8/8/8/8/8/4K3 w - - 0 1");
    MoveList promotions;
    promo.generate_promotions(promotions);
    EXPECT_EQ(texts(promotions),
              "a7b8q a7b8n a7b8r a7b8b a7a8q a7a8n a7a8r a7a8b "
              "c7b8q c7b8n c7b8r c7b8b c7d8q c7d8n c7d8r c7d8b c7c8q c7c8n c7c8r c7c8b");
    // Each target gives four moves, queen, knight, rook and bishop: 0 to 3 are the captures on b8,
    // and 4 is the first push to a8.
    EXPECT_EQ(promotions[0].type(), Move::CAPTURE_PROMOTION);
    EXPECT_EQ(promotions[4].type(), Move::PROMOTION);

    // Pawn captures by origin, then target; none round the board's edge (a4h2, h5a5).
    const struct {
        const char* fen;
        const char* captures;
    } capture_cases[] = {
        {"4k3/1P6/8/n1n1pP2/1Q1P4/8/3b4/R3K3 w - e6 0 1", "d4c5 d4e5 f5e6 a1a5 b4d2 b4a5 b4c5 e1d2"},  // no b7 promotion
        {"4k3/8/8/R2p3p/p1N1P1B1/1N6/7P/4K3 b - - 0 1", "a4b3 d5c4 d5e4 h5g4"},
    };
    for (const auto& c : capture_cases) {
        MoveList caps;
        // The captures are not filtered for legality: in the first position the bishop on d2 gives
        // check, yet d4c5, which leaves it there, is listed.
        Position(c.fen).generate_capture_moves(caps);
        EXPECT_EQ(texts(caps), c.captures) << c.fen;
    }
    MoveList en_passant;
    Position(capture_cases[0].fen).generate_capture_moves(en_passant);
    // Index 2 is f5e6, whose target square is empty.
    EXPECT_EQ(en_passant[2].type(), Move::ENPASSANT);
}

// The expected FENs also cover the state around the move. Rook takes rook from a1 to a8 ends both
// sides' castling rights and resets the clock from 4 to 0, while the same move to an empty a8
// takes it to 5. The double push e2e4 records e3 although no black pawn could take there.
TEST(PositionMakeMove, DerivesTheTypeOfUntypedMoves) {
    struct Case {
        const char* fen;
        const char* move;
        const char* after;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ - 1 2"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "4k3/8/3P4/8/8/8/8/4K3 b - - 0 1"},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 3 1", "e2e4", "4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"},
        {"3rk3/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7d8n", "3Nk3/8/8/8/8/8/8/4K3 b - - 0 1"},
        {"2k5/4P3/8/8/8/8/8/K7 w - - 0 1", "e7e8r", "2k1R3/8/8/8/8/8/8/K7 b - - 0 1"},
        {"4k3/8/8/8/8/8/7r/R3K3 w Q - 4 1", "a1a8", "R3k3/8/8/8/8/8/7r/4K3 b - - 5 1"},
        {"4k3/8/8/8/8/8/7r/R3K3 w Q - 4 1", "e1d1", "4k3/8/8/8/8/8/7r/R2K4 b - - 5 1"},
        {"r3k3/8/8/8/8/8/8/R3K3 w Qq - 4 1", "a1a8", "R3k3/8/8/8/8/8/8/4K3 b - - 0 1"},
    };
    for (const auto& c : cases) {
        Position pos(c.fen);
        pos.make_move(*Move::from(c.move));
        EXPECT_EQ(pos.fen(), c.after) << c.fen << " " << c.move;
        // The key kept up to date by make_move must equal the one built from scratch from the
        // resulting FEN.
        EXPECT_EQ(pos.hash(), Position(c.after).hash()) << c.fen << " " << c.move;
        pos.unmake_move();
        EXPECT_EQ(pos.fen(), Position(c.fen).fen());
    }
}

TEST(PositionMakeMove, LegalityOfTextMoves) {
    Position pos("r3k2r/8/8/8/8/8/8/R3K1qR w KQkq - 0 1");
    EXPECT_TRUE(pos.is_legal_move(*Move::from("e1g1")) == false);  // in check
    EXPECT_TRUE(pos.is_legal_move(*Move::from("h1g1")));
    EXPECT_TRUE(pos.is_legal_move(Move(7, 6, Move::NORMAL)));  // type bits ignored
    // The queen on g1 still attacks f1.
    EXPECT_FALSE(pos.is_legal_move(*Move::from("e1f1")));
    EXPECT_FALSE(pos.is_legal_move(Move()));
    Position promo("4k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    // A pawn move to the last rank is illegal without a promotion piece.
    EXPECT_FALSE(promo.is_legal_move(*Move::from("a7a8")));
    EXPECT_TRUE(promo.is_legal_move(*Move::from("a7a8n")));
}

TEST(PositionGameState, Table) {
    struct Case {
        const char* fen;
        const char* moves;
        GameState state;
        // Only mate and stalemate empty the list; the rows drawn by repetition or the clock still
        // have their moves.
        size_t legal_moves;  // size of legal_move_list()
    } cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", GameState::STALEMATE, 0},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "", GameState::CHECKMATE, 0},
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 120 100", "", GameState::CHECKMATE,
         0},  // mate beats the fifty-move rule
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 99 80", "", GameState::IN_PROGRESS, 1},
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 100 80", "", GameState::FIFTY_MOVES, 1},
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 149 80", "", GameState::FIFTY_MOVES, 1},
        {"7k/8/6K1/8/8/8/8/6Q1 b - - 150 80", "", GameState::FIFTY_MOVES, 1},  // draws leave moves legal
        {libchess::constants::STARTPOS_FEN.c_str(), "g1f3 g8f6 f3g1 f6g8", GameState::IN_PROGRESS, 20},
        {libchess::constants::STARTPOS_FEN.c_str(), "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
         GameState::THREEFOLD_REPETITION, 20},
        {libchess::constants::STARTPOS_FEN.c_str(),
         "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
         GameState::THREEFOLD_REPETITION, 20},
    };
    for (const auto& c : cases) {
        Position pos(c.fen);
        // Four knight moves bring the start position back. Played once, that is its second
        // occurrence and the game goes on; played twice, it is the third and a draw, and further
        // rounds stay one.
        play(pos, c.moves);
        EXPECT_EQ(pos.game_state(), c.state) << c.fen << " " << c.moves;
        EXPECT_EQ(size_t(pos.legal_move_list().size()), c.legal_moves) << c.fen << " " << c.moves;
    }
}

// The argument is the number of earlier occurrences asked for, not counting the current one, so
// is_repeat(2) is a threefold repetition.
TEST(PositionRepetition, CountsEarlierOccurrences) {
    Position pos;
    EXPECT_FALSE(pos.is_repeat(1));
    play(pos, "g1f3 g8f6 f3g1 f6g8");
    EXPECT_TRUE(pos.is_repeat(1));
    EXPECT_FALSE(pos.is_repeat(2));
    play(pos, "e2e4 e7e5 g1f3 g8f6 f3g1 f6g8");  // the pawn moves reset the clock
    // The one earlier occurrence is the position after e7e5. It counts although its en passant
    // square has since gone, as no white pawn could take there.
    EXPECT_TRUE(pos.is_repeat(1));
    EXPECT_FALSE(pos.is_repeat(2));
    play(pos, "g1f3 g8f6 f3g1 f6g8");
    EXPECT_TRUE(pos.is_repeat(2));
    EXPECT_FALSE(pos.is_repeat(3));
    pos.make_null_move();  // a null move keeps the clock: the walk looks across it
    pos.make_null_move();
    // Two null moves give the turn back, so the position before them becomes the third earlier
    // occurrence.
    EXPECT_TRUE(pos.is_repeat(3));
}

TEST(PositionNullMove, PassesTheTurnAndComesBack) {
    Position pos("4k3/8/8/8/3pP3/8/8/4K3 b - e3 4 9");
    const uint64_t key = pos.hash();
    pos.make_null_move();
    // Passing clears the en passant square, although the pawn on d4 could have used it, and raises
    // the clock from 4 to 5. The move number goes from 9 to 10 because Black passed.
    EXPECT_EQ(pos.fen(), "4k3/8/8/8/3pP3/8/8/4K3 w - - 5 10");
    EXPECT_EQ(pos.hash(), Position(pos.fen()).hash());
    pos.unmake_move();
    EXPECT_EQ(pos.fen(), "4k3/8/8/8/3pP3/8/8/4K3 b - e3 4 9");
    EXPECT_EQ(pos.hash(), key);
    // With an empty history unmake_move must leave the position as it is.
    pos.unmake_move();  // nothing left to take back
    EXPECT_EQ(pos.fen(), "4k3/8/8/8/3pP3/8/8/4K3 b - e3 4 9");
}

TEST(PositionDisplay, DrawsTheBoardAndTheFen) {
    std::ostringstream out;
    Position("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1").display(out);
    const std::string text = out.str();
    EXPECT_NE(text.find(" 8 |   |   |   |   | k |"), std::string::npos) << text;
    EXPECT_NE(text.find(" 1 | R |   |   |   | K |"), std::string::npos) << text;
    // Rank 8 is drawn above rank 1.
    EXPECT_LT(text.find(" 8 "), text.find(" 1 "));
    EXPECT_NE(text.find("FEN: 4k3/8/8/8/8/8/8/R3K3 w Q - 0 1\n"), std::string::npos) << text;
}

TEST(PositionCopy, CopiesTheHistory) {
    Position pos;
    play(pos, "g1f3 g8f6 f3g1");
    Position copy = pos;
    play(copy, "f6g8");
    EXPECT_TRUE(copy.is_repeat(1));
    copy.unmake_move();
    // This takes back f3g1, which was played before the copy was made, so it works only if the
    // copy has its own full history.
    copy.unmake_move();
    EXPECT_EQ(copy.fen(), "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 2 2");
    EXPECT_EQ(pos.fen(), "rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 3 2");
}

// A serial names one placement: every move, null move and FEN read gives a
// new one, also on another thread and in a copy; taking a move back and
// copying keep it; the history keeps the serials and moves before.
TEST(PositionSerial, NewForEveryChangeAcrossThreads) {
    Position pos;
    std::set<uint64_t> seen = {pos.serial()};
    const uint64_t start = pos.serial();
    EXPECT_NE(Position().serial(), start) << "the same FEN read again";
    play(pos, "e2e4");
    // The second member of insert's result is false if the value was already there, so this fails
    // on a serial seen before.
    EXPECT_TRUE(seen.insert(pos.serial()).second);
    const uint64_t after_e4 = pos.serial();
    pos.make_null_move();
    EXPECT_TRUE(seen.insert(pos.serial()).second);
    // Index 0 is the latest move, here the null move, whose value is 0. Serials count back the
    // same way: one step gives the position after e2e4, two the start.
    EXPECT_EQ(pos.move_back(0).value(), 0u);
    EXPECT_EQ(pos.serial_back(1), after_e4);
    EXPECT_EQ(pos.serial_back(2), start);
    EXPECT_EQ(pos.move_back(1), *Move::from("e2e4"));
    EXPECT_EQ(pos.move_back(2).value(), 0u) << "the start of the history";
    pos.unmake_move();
    EXPECT_EQ(pos.serial(), after_e4);

    Position copy = pos;
    EXPECT_EQ(copy.serial(), after_e4);
    play(copy, "e7e5");
    play(pos, "e7e5");
    // Both objects held the same serial before the move, so a serial derived from the old one and
    // the move alone would collide here.
    EXPECT_NE(copy.serial(), pos.serial()) << "the same move in a copy";
    EXPECT_TRUE(seen.insert(copy.serial()).second);
    EXPECT_TRUE(seen.insert(pos.serial()).second);
    pos.unmake_move();
    pos.unmake_move();
    EXPECT_EQ(pos.serial(), start);

    uint64_t other_thread = 0;
    std::thread([&] {
        Position there = pos;
        play(there, "d2d4");
        other_thread = there.serial();
    }).join();
    play(pos, "d2d4");
    EXPECT_NE(other_thread, pos.serial());
    EXPECT_TRUE(seen.insert(other_thread).second);
}

}  // namespace
