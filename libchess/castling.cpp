// SPDX-License-Identifier: GPL-3.0-or-later
// Castling rights: the FEN castling field read and written, and the squares of
// each right's king and rook, in standard chess and in Chess960.
#include <algorithm>
#include <cctype>
#include <string>

#include "position.h"

namespace libchess {

namespace {

constexpr int RIGHT_OF[2][2] = {{castling::WHITE_KING_SIDE, castling::WHITE_QUEEN_SIDE},
                                {castling::BLACK_KING_SIDE, castling::BLACK_QUEEN_SIDE}};
constexpr int STANDARD_KING_FILE = 4;
constexpr int STANDARD_ROOK_FILE[2] = {7, 0};  // [side]
constexpr int KING_TARGET_FILE[2] = {6, 2};    // [side]
constexpr int ROOK_TARGET_FILE[2] = {5, 3};    // [side]
constexpr const char* SIDE_LETTERS = "KQ";     // [side], upper case
constexpr int ALL_RIGHTS = 15;

int back_rank(Color color) {
    return color == WHITE ? 0 : 7;
}

// The squares from a to b on one rank, both included.
uint64_t span(Square a, Square b) {
    uint64_t squares = 0;
    for (Square sq = std::min(a, b); sq <= std::max(a, b); sq++) squares |= uint64_t(1) << sq;
    return squares;
}

}  // namespace

// Finds the rook that an upper-case castling letter means for this colour, judged by the pieces
// now on the board. There is no value if the king is off its back rank or no fitting rook stands
// there.
std::optional<Square> Position::castling_rook(Color color, char letter) const {
    const int rank = back_rank(color);
    const Square king = king_square(color);
    const int king_file = file_of(king);
    const auto rook_at = [&](int file) {
        return piece_on(make_square(file, rank)) == Piece(PieceType::ROOK, color);
    };
    if (rank_of(king) != rank) return std::nullopt;
    if (letter == 'K' || letter == 'Q') {
        const int side = letter == 'K' ? castling::KING_SIDE : castling::QUEEN_SIDE;
        if (!chess960_) {
            if (king_file != STANDARD_KING_FILE || !rook_at(STANDARD_ROOK_FILE[side])) return std::nullopt;
            return make_square(STANDARD_ROOK_FILE[side], rank);
        }
        // The outermost rook on that side of the king.
        const int step = side == castling::KING_SIDE ? -1 : 1;
        // Walks from the board edge towards the king, so the first rook met is the outermost. With
        // the king on that edge file the loop does not run and no rook is found.
        for (int file = STANDARD_ROOK_FILE[side]; file != king_file; file += step)
            if (rook_at(file)) return make_square(file, rank);
        return std::nullopt;
    }
    // A file letter names the rook directly: 'C' gives file 2. The side follows later from
    // comparing the files of rook and king.
    const int file = letter - 'A';
    if (file == king_file || !rook_at(file)) return std::nullopt;
    return make_square(file, rank);
}

void Position::set_castling_rule(Color color, int side, Square king_from, Square rook_from, uint8_t right) {
    const int rank = back_rank(color);
    const Square king_to = make_square(KING_TARGET_FILE[side], rank);
    const Square rook_to = make_square(ROOK_TARGET_FILE[side], rank);
    // The king's own square is left out of its path. For White's standard queen side the path is
    // d1 and c1.
    const uint64_t king_path = span(king_from, king_to) & ~(uint64_t(1) << king_from);
    const uint64_t own = uint64_t(1) << king_from | uint64_t(1) << rook_from;
    CastlingRule& rule = castling_rules_[color][side];
    rule.right = right;
    rule.king_from = uint8_t(king_from);
    rule.king_to = uint8_t(king_to);
    rule.rook_from = uint8_t(rook_from);
    rule.rook_to = uint8_t(rook_to);
    // In Chess960 the move is written as the king going to its own rook's square, because the
    // king's real target may be one ordinary step away or the square it already stands on.
    rule.move_to = uint8_t(chess960_ ? rook_from : king_to);
    rule.king_and_rook = own;
    // Covers both the king's and the rook's way, without the two pieces themselves. On White's
    // standard queen side this is b1, c1 and d1, while only c1 and d1 must be free of attack.
    rule.empty = (king_path | span(rook_from, rook_to)) & ~own;
    // A king that stays put is still checked: the rook may have shielded it along the rank.
    rule.safe = king_from == king_to ? uint64_t(1) << king_to : king_path;
    // Each mask keeps the rights that do not depend on its square. The AND adds up over calls, so
    // a king's square loses both rights and a rook's square only its own.
    castling_keep_[king_from] &= uint8_t(~right);
    castling_keep_[rook_from] &= uint8_t(~right);
}

// Needs the pieces and the Chess960 flag in place first, as each letter is matched against the
// board. Bad letters and repeats throw, while a valid letter without a fitting king and rook is
// quietly dropped.
void Position::read_castling_field(const std::string& field) {
    const auto malformed = [&] { return fen_error("FEN castling field is malformed: " + field); };
    int rights = 0;
    Square rook_of_right[2][2] = {};
    std::string seen;
    if (field != "-") {
        for (const char c : field) {
            const char letter = char(std::toupper(static_cast<unsigned char>(c)));
            const bool file_letter = chess960_ && letter >= 'A' && letter <= 'H';
            // The repeat test is case-sensitive: "Kk" names two colours and passes, "KK" throws.
            if (!std::isalpha(static_cast<unsigned char>(c)) ||
                (!file_letter && letter != 'K' && letter != 'Q') || seen.find(c) != std::string::npos)
                throw malformed();
            seen += c;
            const Color color = c == letter ? WHITE : BLACK;
            const std::optional<Square> rook = castling_rook(color, letter);
            if (!rook) continue;
            const int side =
                file_of(*rook) > file_of(king_square(color)) ? castling::KING_SIDE : castling::QUEEN_SIDE;
            // In Chess960 two different letters can name one side: with a rook on h1 right of the
            // king, "KH" claims the same right twice and throws.
            if (rights & RIGHT_OF[color][side]) throw malformed();
            rights |= RIGHT_OF[color][side];
            rook_of_right[color][side] = *rook;
        }
    }
    st_.castling = uint8_t(rights);

    // Must come before the rules are set, since set_castling_rule only clears bits.
    std::fill(std::begin(castling_keep_), std::end(castling_keep_), uint8_t(ALL_RIGHTS));
    for (Color color : {WHITE, BLACK}) {
        for (int side : {castling::KING_SIDE, castling::QUEEN_SIDE}) {
            const uint8_t right = uint8_t(RIGHT_OF[color][side]);
            const int rank = back_rank(color);
            // In standard chess a rule is filled in even for a right not held, as its squares are
            // fixed; castling_allowed tests the held rights separately. In Chess960 there are no
            // such fixed squares, so the rule is blanked.
            if (rights & right)
                set_castling_rule(color, side, king_square(color), rook_of_right[color][side], right);
            else if (chess960_)
                castling_rules_[color][side] = CastlingRule{};
            else
                set_castling_rule(color, side, make_square(STANDARD_KING_FILE, rank),
                                  make_square(STANDARD_ROOK_FILE[side], rank), right);
        }
    }
}

// Builds the field in both notations and picks one at the end, White before Black and king side
// before queen side.
std::string Position::castling_field() const {
    if (!st_.castling) return "-";
    std::string letters, files;
    bool all_outermost = true;
    for (Color color : {WHITE, BLACK}) {
        for (int side : {castling::KING_SIDE, castling::QUEEN_SIDE}) {
            const CastlingRule& rule = castling_rules_[color][side];
            if (!(st_.castling & RIGHT_OF[color][side])) continue;
            const auto cased = [color](char upper) {
                return color == WHITE ? upper : char(std::tolower(static_cast<unsigned char>(upper)));
            };
            letters += cased(SIDE_LETTERS[side]);
            files += cased(char('A' + file_of(rule.rook_from)));
            // K and Q are clear only if reading them back would find the same rook. With the king
            // on e1, rooks on f1 and h1 and the right tied to f1, K would mean h1, so the whole
            // field switches to file letters.
            if (castling_rook(color, SIDE_LETTERS[side]) != Square(rule.rook_from)) all_outermost = false;
        }
    }
    return all_outermost ? letters : files;
}

// Gives only the encoding of the move for the side to move; whether it may be played now is tested
// by castling_allowed.
std::optional<Move> Position::castling_move(int side) const {
    const CastlingRule& rule = castling_rules_[side_][side];
    if (!rule.right) return std::nullopt;
    return Move(rule.king_from, rule.move_to, Move::CASTLING);
}

}  // namespace libchess
