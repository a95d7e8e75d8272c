// SPDX-License-Identifier: GPL-3.0-or-later
// FEN text into libchess::Position, in standard chess and in Chess960: either
// fen_error or a position whose FEN reads back to itself and whose moves make
// and unmake cleanly.
#include "fuzz.h"
#include "libchess/position.h"

namespace {

void check(const std::string& text, bool chess960) {
    std::optional<libchess::Position> pos;
    try {
        pos.emplace(text, chess960);
    } catch (const libchess::fen_error& e) {
        FUZZ_CHECK(*e.what());
        return;
    }

    const std::string fen = pos->fen();
    const libchess::Position again(fen, chess960);
    FUZZ_CHECK(again.fen() == fen);
    FUZZ_CHECK(again.hash() == pos->hash());

    const libchess::MoveList moves = pos->legal_move_list();
    const libchess::MoveList pseudo = pos->pseudo_legal_move_list();
    for (const libchess::Move m : moves) {
        FUZZ_CHECK(pseudo.contains(m));
        FUZZ_CHECK(pos->is_legal_move(m));
        pos->make_move(m);
        FUZZ_CHECK(!pos->attackers_to(pos->king_square(!pos->side_to_move()), pos->side_to_move()));
        pos->legal_move_list();
        pos->unmake_move();
        FUZZ_CHECK(pos->fen() == fen);
    }
    if (pos->halfmoves() < 150)  // from there on the position has no moves at all
        for (const libchess::Move m : pseudo)
            FUZZ_CHECK(pos->is_legal_generated_move(m) == moves.contains(m));
    pos->game_state();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, false);
    check(text, true);
    return 0;
}
