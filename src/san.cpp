#include "san.h"

#include <cctype>

using libchess::Move;
using libchess::PieceType;

namespace {

void cut_at_first(std::string& text, char c) {
    if (const size_t at = text.find(c); at != std::string::npos) text.erase(at);
}

bool is_upper(char c) {
    return std::isupper(static_cast<unsigned char>(c));
}
bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c));
}

}  // namespace

std::optional<Move> SAN_to_move(std::string san_move, const libchess::Position& pos) {
    cut_at_first(san_move, '+');
    cut_at_first(san_move, '#');

    if (san_move == "o-o-o") return pos.castling_move(libchess::castling::QUEEN_SIDE);
    if (san_move == "o-o") return pos.castling_move(libchess::castling::KING_SIDE);

    PieceType type = PieceType::PAWN;
    if (!san_move.empty() && is_upper(san_move[0])) {
        const auto letter = PieceType::from(san_move[0]);
        if (!letter) return std::nullopt;
        type = *letter;
        san_move.erase(0, 1);
    }

    std::optional<PieceType> promote_to;
    if (type == PieceType::PAWN) {
        if (const size_t eq = san_move.find('='); eq != std::string::npos) {
            if (eq + 1 >= san_move.size()) return std::nullopt;
            promote_to = PieceType::from(san_move[eq + 1]);
            if (!promote_to) return std::nullopt;
            san_move.erase(eq);
            if (san_move.empty()) return std::nullopt;
        }
    }

    std::string from;
    std::string to;
    size_t x = san_move.find('x');
    if (x == std::string::npos) x = san_move.find('X');
    if (x != std::string::npos) {
        from = san_move.substr(0, x);
        to = san_move.substr(x + 1);
    } else if (san_move.size() > 2) {
        from = san_move.substr(0, san_move.size() - 2);
        to = san_move.substr(san_move.size() - 2);
    } else {
        to = san_move;
    }
    if (to.size() < 2) return std::nullopt;

    // Origin file and rank filters; none means any.
    std::optional<int> fx;
    std::optional<int> fy;
    if (from.size() == 1) {
        if (is_digit(from[0]))
            fy = from[0] - '1';
        else
            fx = from[0] - 'a';
    } else if (from.size() == 2) {
        fx = from[0] - 'a';
        fy = from[1] - '1';
    }

    for (const Move m : pos.legal_move_list()) {
        const libchess::Square origin = m.from_square();
        const libchess::Square target = m.to_square();
        if ('a' + libchess::file_of(target) != to[0] || '1' + libchess::rank_of(target) != to[1]) continue;
        if (fx && *fx != libchess::file_of(origin)) continue;
        if (fy && *fy != libchess::rank_of(origin)) continue;
        if (pos.piece_on(origin)->type() != type) continue;
        if (m.promotion_piece_type() != promote_to) continue;
        return m;
    }
    return std::nullopt;
}
