// SPDX-License-Identifier: GPL-3.0-or-later
#include "move.h"

#include <cctype>

namespace libchess {

// Converts between coordinate text and Move values: two squares, then an optional promotion
// letter. Text carries no move type, so a move read back has type NONE and the position must work
// it out.
std::optional<Move> Move::from(const std::string& text) {
    if (text.size() != 4 && text.size() != 5) return std::nullopt;
    auto from = square_from_str(text.substr(0, 2));
    auto to = square_from_str(text.substr(2, 2));
    // Without the test for equal squares "a1a1" would encode as value 0, which is the null move.
    if (!from || !to || *from == *to) return std::nullopt;
    if (text.size() == 4) return Move(*from, *to);
    switch (std::tolower(static_cast<unsigned char>(text[4]))) {  // GUIs also send e7e8Q
        case 'n':
            return Move(*from, *to, PieceType::KNIGHT, NONE);
        case 'b':
            return Move(*from, *to, PieceType::BISHOP, NONE);
        case 'r':
            return Move(*from, *to, PieceType::ROOK, NONE);
        case 'q':
            return Move(*from, *to, PieceType::QUEEN, NONE);
        default:
            return std::nullopt;
    }
}

std::string Move::to_str() const {
    // Tested first, since value 0 would otherwise print as "a1a1".
    if (value_ == 0) return "0000";
    std::string text = square_to_str(from_square()) + square_to_str(to_square());
    if (auto p = promotion_piece_type()) text += p->to_char();
    return text;
}

}  // namespace libchess
