// SPDX-License-Identifier: GPL-3.0-or-later
// Polyglot keys: the published and derived vectors, kept incrementally through
// make_move, make_null_move and unmake_move.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "libchess/polyglot.h"
#include "libchess/position.h"
#include "test_data.h"

namespace {

using libchess::Move;
using libchess::Position;

// Compares Position's hash with known keys, and the key updated move by move with one computed
// afresh from the FEN. load_keys turns each row of polyglot-keys.tsv into a KeyCase for the first
// two tests; walk makes the same comparison over small move trees, and the last test checks the
// random constants themselves.
struct KeyCase {
    std::string fen;
    uint64_t key;
    std::vector<std::string> moves;
    std::string note;
};

std::vector<KeyCase> load_keys() {
    std::vector<KeyCase> cases;
    for (const std::string& line : test_data_lines("polyglot-keys.tsv")) {
        // Four tab-separated columns: FEN, key in hexadecimal, moves, note. The note is read to
        // the end of the line, so it may contain tabs.
        std::istringstream row(line);
        std::string fen, key, moves, note;
        std::getline(row, fen, '\t');
        std::getline(row, key, '\t');
        std::getline(row, moves, '\t');
        std::getline(row, note);
        KeyCase c{fen, std::stoull(key, nullptr, 16), {}, note};
        std::istringstream words(moves);
        // A lone "-" stands for no moves and is left out, which gives an empty list.
        for (std::string m; words >> m;)
            if (m != "-") c.moves.push_back(m);
        cases.push_back(c);
    }
    return cases;
}

TEST(PolyglotKey, FromFenMatchesEveryVector) {
    const auto cases = load_keys();
    ASSERT_EQ(cases.size(), 36u);
    for (const auto& c : cases) EXPECT_EQ(Position(c.fen).hash(), c.key) << c.fen << " (" << c.note << ")";
}

TEST(PolyglotKey, IncrementalAlongTheGamesAndBackAgain) {
    for (const auto& c : load_keys()) {
        Position pos;
        // Every game starts from the default position, not from c.fen, which is the position after
        // the last move.
        const uint64_t start_key = pos.hash();
        for (const auto& text : c.moves) {
            auto m = Move::from(text);
            ASSERT_TRUE(m && pos.is_legal_move(*m)) << text << " in " << pos.fen();
            pos.make_move(*m);
            ASSERT_EQ(pos.hash(), Position(pos.fen()).hash()) << "after " << text << " (" << c.note << ")";
        }
        // A row without moves has nothing to replay: pos is still the start position, which need
        // not be the row's FEN.
        if (c.moves.empty()) continue;
        EXPECT_EQ(pos.hash(), c.key) << c.note;
        EXPECT_EQ(pos.fen(), c.fen) << c.note;
        for (size_t i = 0; i < c.moves.size(); i++) pos.unmake_move();
        EXPECT_EQ(pos.hash(), start_key) << c.note;
        EXPECT_EQ(pos.fen(), libchess::constants::STARTPOS_FEN);
    }
}

// At every node: the incremental key equals the key computed from scratch
// (through the FEN), also after a null move, and unmake restores it.
void walk(Position& pos, int depth) {
    // Checked before the depth test, so the leaves are covered too.
    ASSERT_EQ(pos.hash(), Position(pos.fen()).hash()) << pos.fen();
    if (depth == 0) return;
    const uint64_t key = pos.hash();
    // Passing while in check would leave the side not to move in check, and the Position built
    // from that FEN would throw fen_error.
    if (!pos.in_check()) {
        pos.make_null_move();
        ASSERT_EQ(pos.hash(), Position(pos.fen()).hash()) << "null move in " << pos.fen();
        pos.unmake_move();
        ASSERT_EQ(pos.hash(), key);
    }
    for (Move m : pos.legal_move_list()) {
        pos.make_move(m);
        walk(pos, depth - 1);
        pos.unmake_move();
        // Each move must be undone before the next is made, since the list belongs to the position
        // at this node. A failed ASSERT leaves only this call of walk, and the callers above carry
        // on.
        ASSERT_EQ(pos.hash(), key) << "after unmaking " << m.to_str() << " in " << pos.fen();
    }
}

TEST(PolyglotKey, IncrementalEqualsScratchOnPerftWalks) {
    const char* fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",  // castling, ep, captures
        "r3k2r/1P6/8/8/8/8/6p1/R3K2R w KQkq - 0 1",                              // promotions on rook squares
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",         // ep on both wings
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        Position pos(fen);
        // Depth 3 compares keys at the root and after one, two and three plies.
        walk(pos, 3);
    }
}

// The compiled-in table is the one tools/polyglot-random/polyglot-random.py
// writes from tests/data/polyglot-random.txt.
TEST(PolyglotKey, RandomTableMatchesTheDataFile) {
    const std::vector<std::string> values = test_data_lines("polyglot-random.txt");
    // Has to stop the test on a mismatch, as the loop below indexes random_u64 by the file's line
    // count.
    ASSERT_EQ(values.size(), size_t(libchess::polyglot::RANDOM_COUNT));
    for (size_t i = 0; i < values.size(); i++)
        ASSERT_EQ(std::stoull(values[i], nullptr, 16), libchess::polyglot::random_u64[i]) << "constant " << i;
}

}  // namespace
