// SPDX-License-Identifier: GPL-3.0-or-later
// Move text on positions reached by random legal moves: the first byte gives the
// number of plies, one byte per ply picks the move, the rest is words of text
// read both as coordinate notation (Move::from) and as SAN (SAN_to_move).
#include <sstream>

#include "fuzz.h"
#include "libchess/position.h"
#include "san.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    libchess::Position pos;
    for (int plies = in.byte() % 64; plies > 0; plies--) {
        const libchess::MoveList moves = pos.legal_move_list();
        if (moves.empty()) break;
        pos.make_move(moves[in.byte() % moves.size()]);
    }
    const std::string fen = pos.fen();

    std::istringstream words(in.rest());
    std::string word;
    while (words >> word) {
        if (const std::optional<libchess::Move> m = libchess::Move::from(word)) {
            FUZZ_CHECK(m->to_str() == word);
            FUZZ_CHECK(libchess::Move::from(m->to_str()) == m);
            if (pos.is_legal_move(*m)) {
                pos.make_move(*m);
                pos.unmake_move();
            }
        }
        if (const std::optional<libchess::Move> m = SAN_to_move(word, pos)) {
            const std::string text = word.substr(0, word.find_first_of("+#"));
            const bool castling_text = castling_side(text).has_value();
            FUZZ_CHECK(castling_text || pos.is_legal_move(*m));
            if (!castling_text) {
                pos.make_move(*m);
                pos.unmake_move();
            }
        }
        FUZZ_CHECK(pos.fen() == fen);
    }
    return 0;
}
