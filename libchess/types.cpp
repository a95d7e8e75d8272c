// SPDX-License-Identifier: GPL-3.0-or-later
#include "types.h"

namespace libchess {

// Converts squares and pieces to and from the letters of chess notation. Bad text gives no value
// instead of an error; "h8" becomes 7 + 8 * 7 = 63.
std::optional<Square> square_from_str(const std::string& text) {
    if (text.size() != 2 || text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8')
        return std::nullopt;
    return make_square(text[0] - 'a', text[1] - '1');
}

std::string square_to_str(Square sq) {
    // Expects 0..63 without checking; 64 would give rank character '9'.
    return std::string{char('a' + file_of(sq)), char('1' + rank_of(sq))};
}

std::optional<PieceType> PieceType::from(char c) {
    switch (c) {
        case 'P':
        case 'p':
            return PieceType(PAWN);
        case 'N':
        case 'n':
            return PieceType(KNIGHT);
        case 'B':
        case 'b':
            return PieceType(BISHOP);
        case 'R':
        case 'r':
            return PieceType(ROOK);
        case 'Q':
        case 'q':
            return PieceType(QUEEN);
        case 'K':
        case 'k':
            return PieceType(KING);
        default:
            return std::nullopt;
    }
}

char Piece::to_char() const {
    // Both letter strings are indexed by the PieceType value, so their order must follow the enum.
    return color_ == WHITE ? "PNBRQK"[type_.value()] : type_.to_char();
}

}  // namespace libchess
