// Move generation and legality tests.
#include "attacks.h"
#include "position.h"

namespace libchess {

namespace {

constexpr uint64_t bit(Square sq) {
    return uint64_t(1) << sq;
}
constexpr uint64_t RANK_1 = 0xFFULL, RANK_8 = 0xFFULL << 56;

struct CastlingRule {
    int right;
    Square king_from, king_to;
    uint64_t empty;  // squares between king and rook
    uint64_t safe;   // squares the king crosses or lands on
};
constexpr CastlingRule CASTLING_RULES[2][2] = {
    {{castling::WHITE_KING_SIDE, 4, 6, bit(5) | bit(6), bit(5) | bit(6)},
     {castling::WHITE_QUEEN_SIDE, 4, 2, bit(1) | bit(2) | bit(3), bit(2) | bit(3)}},
    {{castling::BLACK_KING_SIDE, 60, 62, bit(61) | bit(62), bit(61) | bit(62)},
     {castling::BLACK_QUEEN_SIDE, 60, 58, bit(57) | bit(58) | bit(59), bit(58) | bit(59)}}};

void add_promotions(MoveList& out, Square from, Square to, Move::Type type) {
    for (auto p : {PieceType::QUEEN, PieceType::KNIGHT, PieceType::ROOK, PieceType::BISHOP})
        out.add(Move(from, to, PieceType(p), type));
}

}  // namespace

uint64_t Position::pinned_pieces() const {
    const Color them = !side_;
    const Square ksq = king_square(side_);
    const uint64_t occ = colors_[WHITE] | colors_[BLACK];
    const auto& p = pieces_[them];
    uint64_t snipers = (attacks::rook(ksq, colors_[them]) & (p[PieceType::ROOK] | p[PieceType::QUEEN])) |
                       (attacks::bishop(ksq, colors_[them]) & (p[PieceType::BISHOP] | p[PieceType::QUEEN]));
    uint64_t pinned = 0;
    while (snipers) {
        Square s = std::countr_zero(snipers);
        snipers &= snipers - 1;
        uint64_t b = attacks::between(ksq, s) & occ;
        if (b && !(b & (b - 1))) pinned |= b & colors_[side_];
    }
    return pinned;
}

bool Position::enpassant_capture_legal(Square from, Square to) const {
    const Square victim = to + (side_ == WHITE ? -8 : 8);
    const uint64_t occ = ((colors_[WHITE] | colors_[BLACK]) ^ bit(from) ^ bit(victim)) | bit(to);
    return !(attackers_with(king_square(side_), !side_, occ) & ~bit(victim));
}

bool Position::castling_allowed(int right) const {
    const CastlingRule& rule =
        CASTLING_RULES[side_][right & (castling::WHITE_QUEEN_SIDE | castling::BLACK_QUEEN_SIDE) ? 1 : 0];
    if (!(st_.castling & right) || st_.checkers || ((colors_[WHITE] | colors_[BLACK]) & rule.empty))
        return false;
    for (uint64_t s = rule.safe; s; s &= s - 1)
        if (attackers_to(std::countr_zero(s), !side_)) return false;
    return true;
}

// Order: pawns, knights, bishops, rooks, queens, king, each piece by origin
// square ascending and its targets ascending; promotions to queen, knight,
// rook, bishop; castling after the king's other moves, king side first.
// Check evasions hold only safe king moves, so only pinned pieces and en
// passant need is_legal_generated_move there.
template <Position::Gen G>
void Position::generate(MoveList& out) const {
    const Color us = side_, them = !us;
    const uint64_t own = colors_[us], opp = colors_[them], occ = own | opp;
    const Square ksq = king_square(us);
    const uint64_t checkers = st_.checkers;
    const auto& mine = pieces_[us];

    uint64_t target = ~own;
    if (checkers)
        target = checkers & (checkers - 1) ? 0 : attacks::between(ksq, std::countr_zero(checkers)) | checkers;
    const uint64_t pinned = G == Gen::LEGAL && target ? pinned_pieces() : 0;
    auto allowed = [&](Square from) {
        return pinned & bit(from) ? target & attacks::line(ksq, from) : target;
    };

    if (target) {
        const int up = us == WHITE ? 8 : -8;
        const uint64_t start_rank = us == WHITE ? 0xFFULL << 8 : 0xFFULL << 48;
        const uint64_t promo_rank = RANK_1 | RANK_8;
        uint64_t ep_bb = 0;
        if (st_.enpassant >= 0) {
            const Square victim = st_.enpassant - up;
            if (G == Gen::LEGAL || (target & bit(st_.enpassant)) || (checkers & bit(victim)))
                ep_bb = bit(st_.enpassant);
        }
        for (uint64_t pawns = mine[PieceType::PAWN]; pawns; pawns &= pawns - 1) {
            const Square from = std::countr_zero(pawns);
            uint64_t targets = attacks::pawn(us, from) & opp;
            const Square one = from + up;
            if (!(occ & bit(one))) {
                targets |= bit(one);
                if ((start_rank & bit(from)) && !(occ & bit(one + up))) targets |= bit(one + up);
            }
            targets &= allowed(from);
            if ((attacks::pawn(us, from) & ep_bb) &&
                (G == Gen::PSEUDO || enpassant_capture_legal(from, st_.enpassant)))
                targets |= ep_bb;
            for (; targets; targets &= targets - 1) {
                const Square to = std::countr_zero(targets);
                const bool capture = opp & bit(to);
                if (bit(to) & promo_rank)
                    add_promotions(out, from, to, capture ? Move::CAPTURE_PROMOTION : Move::PROMOTION);
                else if (capture)
                    out.add(Move(from, to, Move::CAPTURE));
                else if (to == st_.enpassant && file_of(to) != file_of(from))
                    out.add(Move(from, to, Move::ENPASSANT));
                else
                    out.add(Move(from, to, to - from == 2 * up ? Move::DOUBLE_PUSH : Move::NORMAL));
            }
        }

        auto add_piece_moves = [&](int type, auto attacks_of) {
            for (uint64_t pieces = mine[type]; pieces; pieces &= pieces - 1) {
                const Square from = std::countr_zero(pieces);
                for (uint64_t t = attacks_of(from) & allowed(from); t; t &= t - 1) {
                    const Square to = std::countr_zero(t);
                    out.add(Move(from, to, opp & bit(to) ? Move::CAPTURE : Move::NORMAL));
                }
            }
        };
        add_piece_moves(PieceType::KNIGHT,
                        [&](Square sq) { return pinned & bit(sq) ? 0 : attacks::knight(sq); });
        add_piece_moves(PieceType::BISHOP, [&](Square sq) { return attacks::bishop(sq, occ); });
        add_piece_moves(PieceType::ROOK, [&](Square sq) { return attacks::rook(sq, occ); });
        add_piece_moves(PieceType::QUEEN, [&](Square sq) { return attacks::queen(sq, occ); });
    }

    for (uint64_t t = attacks::king(ksq) & ~own; t; t &= t - 1) {
        const Square to = std::countr_zero(t);
        if ((G == Gen::LEGAL || checkers) && attackers_with(to, them, occ ^ bit(ksq))) continue;
        out.add(Move(ksq, to, opp & bit(to) ? Move::CAPTURE : Move::NORMAL));
    }
    if (!checkers && st_.castling) {
        for (const CastlingRule& rule : CASTLING_RULES[us])
            if (castling_allowed(rule.right)) out.add(Move(rule.king_from, rule.king_to, Move::CASTLING));
    }
}

MoveList Position::generate_legal() const {
    MoveList out;
    generate<Gen::LEGAL>(out);
    return out;
}

MoveList Position::legal_move_list() const {
    if (st_.halfmoves >= 150 || is_repeat(4)) return MoveList();
    return generate_legal();
}

MoveList Position::pseudo_legal_move_list() const {
    MoveList out;
    generate<Gen::PSEUDO>(out);
    return out;
}

MoveList Position::check_evasion_move_list() const {
    return pseudo_legal_move_list();
}

void Position::generate_promotions(MoveList& out) const {
    const Color us = side_;
    const uint64_t opp = colors_[!us], occ = colors_[WHITE] | colors_[BLACK];
    const int up = us == WHITE ? 8 : -8;
    const uint64_t seventh = us == WHITE ? 0xFFULL << 48 : 0xFFULL << 8;
    for (uint64_t pawns = pieces_[us][PieceType::PAWN] & seventh; pawns; pawns &= pawns - 1) {
        const Square from = std::countr_zero(pawns);
        for (uint64_t t = attacks::pawn(us, from) & opp; t; t &= t - 1)
            add_promotions(out, from, std::countr_zero(t), Move::CAPTURE_PROMOTION);
        if (!(occ & bit(from + up))) add_promotions(out, from, from + up, Move::PROMOTION);
    }
}

void Position::generate_capture_moves(MoveList& out) const {
    const Color us = side_;
    const uint64_t opp = colors_[!us], occ = colors_[WHITE] | colors_[BLACK];
    const auto& mine = pieces_[us];
    const uint64_t ep_bb = st_.enpassant >= 0 ? bit(st_.enpassant) : 0;
    for (uint64_t pawns = mine[PieceType::PAWN]; pawns; pawns &= pawns - 1) {
        const Square from = std::countr_zero(pawns);
        for (uint64_t t = attacks::pawn(us, from) & (opp | ep_bb) & ~(RANK_1 | RANK_8); t; t &= t - 1) {
            const Square to = std::countr_zero(t);
            out.add(Move(from, to, bit(to) & ep_bb ? Move::ENPASSANT : Move::CAPTURE));
        }
    }
    auto add_captures = [&](int type, auto attacks_of) {
        for (uint64_t pieces = mine[type]; pieces; pieces &= pieces - 1) {
            const Square from = std::countr_zero(pieces);
            for (uint64_t t = attacks_of(from) & opp; t; t &= t - 1)
                out.add(Move(from, std::countr_zero(t), Move::CAPTURE));
        }
    };
    add_captures(PieceType::KNIGHT, attacks::knight);
    add_captures(PieceType::BISHOP, [&](Square sq) { return attacks::bishop(sq, occ); });
    add_captures(PieceType::ROOK, [&](Square sq) { return attacks::rook(sq, occ); });
    add_captures(PieceType::QUEEN, [&](Square sq) { return attacks::queen(sq, occ); });
    add_captures(PieceType::KING, attacks::king);
}

bool Position::is_legal_move(Move m) const {
    return legal_move_list().contains(m);
}

bool Position::is_legal_generated_move(Move m) const {
    const Square from = m.from_square(), to = m.to_square();
    const Color them = !side_;
    const Square ksq = king_square(side_);
    const uint64_t occ = colors_[WHITE] | colors_[BLACK];
    if (from == ksq) return m.type() == Move::CASTLING || !attackers_with(to, them, occ ^ bit(ksq));
    if (m.type() == Move::ENPASSANT) return enpassant_capture_legal(from, to);
    if (st_.checkers) {
        if (st_.checkers & (st_.checkers - 1)) return false;
        if (!((attacks::between(ksq, std::countr_zero(st_.checkers)) | st_.checkers) & bit(to))) return false;
    }
    const uint64_t line = attacks::line(ksq, from);
    if (!line || (line & bit(to))) return true;
    const uint64_t after = (occ ^ bit(from)) | bit(to);
    const auto& p = pieces_[them];
    return !(((attacks::rook(ksq, after) & (p[PieceType::ROOK] | p[PieceType::QUEEN])) |
              (attacks::bishop(ksq, after) & (p[PieceType::BISHOP] | p[PieceType::QUEEN]))) &
             ~bit(to));
}

bool Position::is_capture_move(Move m) const {
    const Move::Type t = m.type() == Move::NONE ? move_type_of(m) : m.type();
    return t == Move::ENPASSANT || t == Move::CAPTURE || t == Move::CAPTURE_PROMOTION;
}

bool Position::is_promotion_move(Move m) const {
    const Move::Type t = m.type() == Move::NONE ? move_type_of(m) : m.type();
    return t == Move::PROMOTION || t == Move::CAPTURE_PROMOTION;
}

}  // namespace libchess
