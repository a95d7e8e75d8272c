// SPDX-License-Identifier: GPL-3.0-or-later
#include "san.h"

#include <cctype>
#include <utility>

using libchess::Move;
using libchess::PieceType;

namespace {

// Turns typed move text into legal moves by peeling it apart and then filtering. SAN_matches()
// strips check marks, tries castling, then takes off the piece letter and promotion; what remains
// splits into origin and target squares. Each step shortens the same string, so their order
// matters. Malformed text gives an empty result, and SAN_to_move() accepts a result only when it
// is unique.
void cut_at_first(std::string& text, char c) {
    if (const size_t at = text.find(c); at != std::string::npos) text.erase(at);
}

// The cast matters: passing a negative char to std::isupper is undefined behaviour.
bool is_upper(char c) {
    return std::isupper(static_cast<unsigned char>(c));
}
bool is_file(char c) {
    return c >= 'a' && c <= 'h';
}
bool is_rank(char c) {
    return c >= '1' && c <= '8';
}
bool is_square(const std::string& text) {
    return text.size() == 2 && is_file(text[0]) && is_rank(text[1]);
}

// Origin file and rank filters; none means any.
struct origin_filter {
    std::optional<int> file;
    std::optional<int> rank;
};

// The origin part: nothing, a file, a rank or a square; with `separated`, a
// square may carry the long form's '-' (e2-e4). No value when malformed.
std::optional<origin_filter> read_origin(std::string from, bool separated) {
    // The '-' is dropped only after two characters: "e2-" becomes "e2", while "e-" stays as it is
    // and is rejected below.
    if (separated && from.size() == 3 && from.back() == '-') from.pop_back();
    origin_filter f;
    if (from.size() == 1 && is_file(from[0]))
        f.file = from[0] - 'a';
    else if (from.size() == 1 && is_rank(from[0]))
        f.rank = from[0] - '1';
    else if (is_square(from)) {
        f.file = from[0] - 'a';
        f.rank = from[1] - '1';
    } else if (!from.empty())
        return std::nullopt;
    return f;
}

}  // namespace

std::optional<int> castling_side(const std::string& text) {
    for (const char* king_side : {"O-O", "0-0", "o-o"})
        if (text == king_side) return libchess::castling::KING_SIDE;
    for (const char* queen_side : {"O-O-O", "0-0-0", "o-o-o"})
        if (text == queen_side) return libchess::castling::QUEEN_SIDE;
    return std::nullopt;
}

std::vector<Move> SAN_matches(std::string san_move, const libchess::Position& pos) {
    cut_at_first(san_move, '+');
    cut_at_first(san_move, '#');

    // Tested before the piece letter, since the capital 'O' would otherwise be read as one.
    if (const auto side = castling_side(san_move)) {
        const auto castling = pos.castling_move(*side);
        return castling ? std::vector<Move>{*castling} : std::vector<Move>{};
    }

    PieceType type = PieceType::PAWN;
    // Case decides here: "Bxc3" starts with a piece letter, "bxc3" is a pawn from the b-file.
    const bool lettered = !san_move.empty() && is_upper(san_move[0]);
    if (lettered) {
        const auto letter = PieceType::from(san_move[0]);
        if (!letter) return {};
        type = *letter;
        san_move.erase(0, 1);
    }

    std::optional<PieceType> promote_to;
    // Other pieces keep their '=' text, which then fails as a target: "Nf8=Q" ends up with "=Q" as
    // its square.
    if (type == PieceType::PAWN) {
        if (const size_t eq = san_move.find('='); eq != std::string::npos) {
            if (eq + 2 != san_move.size()) return {};  // exactly one letter after '='
            promote_to = PieceType::from(san_move[eq + 1]);
            if (!promote_to) return {};
            san_move.erase(eq);
        }
    }

    std::string from;
    std::string to;
    size_t x = san_move.find('x');
    if (x == std::string::npos) x = san_move.find('X');
    const bool capture = x != std::string::npos;
    if (capture) {
        from = san_move.substr(0, x);
        to = san_move.substr(x + 1);
        if (!lettered && from.empty()) return {};  // a pawn capture names its file (or P)
    } else if (san_move.size() > 2) {
        // The last two characters are the target, the rest is the origin: "Nbd7" has become "bd7"
        // and gives "b" and "d7"; "e2-e4" gives "e2-" and "e4".
        from = san_move.substr(0, san_move.size() - 2);
        to = san_move.substr(san_move.size() - 2);
    } else {
        to = san_move;
    }
    // Also catches empty or too short text, so to[0] and to[1] exist in the loop below.
    if (!is_square(to)) return {};
    const auto origin = read_origin(from, !capture);
    if (!origin) return {};

    std::vector<Move> matches;
    for (const Move m : pos.legal_move_list()) {
        const libchess::Square source = m.from_square();
        const libchess::Square target = m.to_square();
        if ('a' + libchess::file_of(target) != to[0] || '1' + libchess::rank_of(target) != to[1]) continue;
        if (origin->file && *origin->file != libchess::file_of(source)) continue;
        if (origin->rank && *origin->rank != libchess::rank_of(source)) continue;
        if (pos.piece_on(source)->type() != type) continue;
        // Both sides must agree, including on having no promotion: a bare "e8" does not match a
        // pawn that promotes there.
        if (m.promotion_piece_type() != promote_to) continue;
        // En passant is exempt because its target square is empty. The test works one way only:
        // "Nd5" without the mark also matches a capture on d5.
        if (capture && !pos.piece_on(target) && m.type() != Move::ENPASSANT) continue;
        matches.push_back(m);
    }
    return matches;
}

std::optional<Move> SAN_to_move(std::string san_move, const libchess::Position& pos) {
    const std::vector<Move> matches = SAN_matches(std::move(san_move), pos);
    // Two knights that can both reach d2 make "Nd2" ambiguous, so the caller gets no value rather
    // than an arbitrary choice.
    if (matches.size() != 1) return std::nullopt;
    return matches.front();
}
