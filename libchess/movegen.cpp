// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation and legality tests.
#include "attacks.h"
#include "position.h"

namespace libchess {

namespace {

// Generates moves from bitboards and decides which of them leave the own king safe. One template,
// generate, serves two modes: LEGAL filters by pins and king safety while generating, PSEUDO
// leaves pins and, outside check, king steps to is_legal_generated_move. In both modes a check
// narrows the targets to capturing the checker or blocking its line. generated_move answers for a
// single move what the PSEUDO mode would produce, so a change to one must be matched in the other.
// The capture and promotion generators ignore checks and pins altogether. The functions read the
// board, side to move, checkers, castling rights and en-passant square, and change none of them.
constexpr uint64_t bit(Square sq) {
    return uint64_t(1) << sq;
}
// Squares count from a1 = 0 with eight to a rank, so rank n starts at bit 8 * (n - 1); rank 3
// holds bits 16 to 23.
constexpr uint64_t RANK_1 = 0xFFULL, RANK_3 = 0xFFULL << 16, RANK_6 = 0xFFULL << 40, RANK_8 = 0xFFULL << 56;
constexpr uint64_t FILE_A = 0x0101010101010101ULL, FILE_H = FILE_A << 7;

// A shift by a negative count is undefined in C++, so the sign picks the direction; this lets one
// expression serve both colours.
constexpr uint64_t shift(uint64_t b, int n) {
    return n > 0 ? b << n : b >> -n;
}

// Square offsets of a pawn's push and of its captures towards the a- and the h-file.
struct PawnSteps {
    int up, up_west, up_east;
};
// From e4 (28) a white pawn captures on d5 (35 = 28 + 7) or f5 (37 = 28 + 9). For Black west is -9
// and east -7, as "west" means the a-file for both sides.
constexpr PawnSteps pawn_steps(Color us) {
    return us == WHITE ? PawnSteps{8, 7, 9} : PawnSteps{-8, -9, -7};
}

void add_promotions(MoveList& out, Square from, Square to, Move::Type type) {
    for (auto p : {PieceType::QUEEN, PieceType::KNIGHT, PieceType::ROOK, PieceType::BISHOP})
        out.add(Move(from, to, PieceType(p), type));
}

}  // namespace

// Own pieces that stand alone between their king and an enemy slider. The rays from the king are
// traced through own pieces, as the occupancy passed holds the enemy's alone, so they end on the
// sliders that could pin.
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
        // b & (b - 1) drops the lowest bit, so a zero result means exactly one blocker. King e1,
        // own rook e2 and enemy rook e8 give b = e2, which is pinned; a second piece on e5 would
        // leave neither pinned.
        if (b && !(b & (b - 1))) pinned |= b & colors_[side_];
    }
    return pinned;
}

// Plays the capture on the occupancy alone and looks for attackers of the king. This catches the
// case a pin test misses, where two pawns leave one rank at once: king a5, pawn b5, enemy pawn c5
// and rook h5, then b5c6 opens the whole rank.
bool Position::enpassant_capture_legal(Square from, Square to) const {
    const Square victim = to + (side_ == WHITE ? -8 : 8);
    const uint64_t occ = ((colors_[WHITE] | colors_[BLACK]) ^ bit(from) ^ bit(victim)) | bit(to);
    // The captured pawn is still in pieces_, so it is masked out; otherwise a pawn that gave check
    // would seem to do so after its capture.
    return !(attacks::attackers(king_square(side_), pieces_[!side_], !side_, occ) & ~bit(victim));
}

// Tests the right, the empty squares and the attacks on the rule's safe squares. It does not look
// at st_.checkers; both callers do so first.
bool Position::castling_allowed(int side) const {
    const CastlingRule& rule = castling_rules_[side_][side];
    const uint64_t occ = colors_[WHITE] | colors_[BLACK];
    if (!(st_.castling & rule.right) || (occ & rule.empty)) return false;
    // Without king and rook: a rook that shields the king's path along the rank does so no more.
    const uint64_t after = occ ^ rule.king_and_rook;
    // Clears the lowest set bit each round, so the loop visits each safe square once and stops at
    // the first attacked one.
    for (uint64_t s = rule.safe; s; s &= s - 1)
        if (attacks::attackers(std::countr_zero(s), pieces_[!side_], !side_, after)) return false;
    return true;
}

// Order as documented in position.h.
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
    // More than one checker leaves no target, since a single non-king move cannot answer two
    // checks. With one checker the targets are its own square and those between it and the king;
    // for a knight or pawn between gives nothing, so just the capture remains.
    if (checkers)
        target = checkers & (checkers - 1) ? 0 : attacks::between(ksq, std::countr_zero(checkers)) | checkers;
    const uint64_t pinned = G == Gen::LEGAL && target ? pinned_pieces() : 0;
    // A pinned piece may still move along the line through king and pinner, the capture of the
    // pinner included.
    auto allowed = [&](Square from) {
        return pinned & bit(from) ? target & attacks::line(ksq, from) : target;
    };

    if (target) {
        // Pawns set-wise: each group of targets with the same origin offset.
        const auto [up, up_west, up_east] = pawn_steps(us);
        const uint64_t last_rank = us == WHITE ? RANK_8 : RANK_1;
        const uint64_t third_rank = us == WHITE ? RANK_3 : RANK_6;
        const uint64_t pawns = mine[PieceType::PAWN];
        // The targets in one group share an offset, so the origin is to - delta: target e4 (28)
        // with a double push of 16 comes from e2 (12).
        auto emit = [&](uint64_t tos, int delta, Move::Type type) {
            for (; tos; tos &= tos - 1) {
                const Square to = std::countr_zero(tos), from = to - delta;
                if (G == Gen::LEGAL && (pinned & bit(from)) && !(attacks::line(ksq, from) & bit(to)))
                    continue;
                if (type == Move::PROMOTION || type == Move::CAPTURE_PROMOTION)
                    add_promotions(out, from, to, type);
                else
                    out.add(Move(from, to, type));
            }
        };
        // Kept apart from pushes because a double push may block a check where the single one does
        // not. With the king on a4 and a rook on h4, e2e4 blocks although e3 is no target.
        const uint64_t single = shift(pawns, up) & ~occ;
        const uint64_t pushes = single & target;
        // A single push that lands on the third rank started on the pawn's home rank, so this
        // needs no separate test of the origin.
        const uint64_t doubles = shift(single & third_rank, up) & ~occ & target;
        // The a-file is removed before the shift, as a pawn on a2 (8) plus 7 would land on h2
        // (15).
        const uint64_t west = shift(pawns & ~FILE_A, up_west) & opp & target;
        const uint64_t east = shift(pawns & ~FILE_H, up_east) & opp & target;
        emit(pushes & ~last_rank, up, Move::NORMAL);
        emit(doubles, 2 * up, Move::DOUBLE_PUSH);
        emit(west & ~last_rank, up_west, Move::CAPTURE);
        emit(east & ~last_rank, up_east, Move::CAPTURE);
        if (st_.enpassant >= 0) {
            const Square ep = st_.enpassant;
            // Evasions: only when the pushed pawn gives the check (no square between can be ep).
            if (G == Gen::LEGAL || !checkers || (checkers & bit(ep - up))) {
                // Pawn attacks are symmetric, so the squares an enemy pawn on ep would attack are
                // those from which an own pawn can capture there.
                for (uint64_t f = attacks::pawn(them, ep) & pawns; f; f &= f - 1) {
                    const Square from = std::countr_zero(f);
                    if (G == Gen::PSEUDO || enpassant_capture_legal(from, ep))
                        out.add(Move(from, ep, Move::ENPASSANT));
                }
            }
        }
        emit(west & last_rank, up_west, Move::CAPTURE_PROMOTION);
        emit(east & last_rank, up_east, Move::CAPTURE_PROMOTION);
        emit(pushes & last_rank, up, Move::PROMOTION);

        auto add_piece_moves = [&](int type, auto attacks_of) {
            for (uint64_t pieces = mine[type]; pieces; pieces &= pieces - 1) {
                const Square from = std::countr_zero(pieces);
                for (uint64_t t = attacks_of(from) & allowed(from); t; t &= t - 1) {
                    const Square to = std::countr_zero(t);
                    out.add(Move(from, to, opp & bit(to) ? Move::CAPTURE : Move::NORMAL));
                }
            }
        };
        // A knight's jump never stays on a rank, file or diagonal, so a pinned knight has no move.
        add_piece_moves(PieceType::KNIGHT,
                        [&](Square sq) { return pinned & bit(sq) ? 0 : attacks::knight(sq); });
        add_piece_moves(PieceType::BISHOP, [&](Square sq) { return attacks::bishop(sq, occ); });
        add_piece_moves(PieceType::ROOK, [&](Square sq) { return attacks::rook(sq, occ); });
        add_piece_moves(PieceType::QUEEN, [&](Square sq) { return attacks::queen(sq, occ); });
    }

    for (uint64_t t = attacks::king(ksq) & ~own; t; t &= t - 1) {
        const Square to = std::countr_zero(t);
        // The king is taken off the occupancy so that it does not shadow the square behind it:
        // with a rook on e8, a king on e2 is still in check after stepping to e1. In PSEUDO mode
        // outside check this test is left to is_legal_generated_move.
        if ((G == Gen::LEGAL || checkers) && attacks::attackers(to, pieces_[them], them, occ ^ bit(ksq)))
            continue;
        out.add(Move(ksq, to, opp & bit(to) ? Move::CAPTURE : Move::NORMAL));
    }
    // castling_allowed does the full test in both modes, which is why is_legal_generated_move
    // accepts castling without looking again.
    if (!checkers && st_.castling) {
        for (int side = 0; side < 2; side++)
            if (castling_allowed(side)) {
                const CastlingRule& rule = castling_rules_[us][side];
                out.add(Move(rule.king_from, rule.move_to, Move::CASTLING));
            }
    }
}

MoveList Position::legal_move_list() const {
    MoveList out;
    generate<Gen::LEGAL>(out);
    return out;
}

MoveList Position::pseudo_legal_move_list() const {
    MoveList out;
    pseudo_legal_moves(out);
    return out;
}

void Position::pseudo_legal_moves(MoveList& out) const {
    // generate appends, so a reused list must be emptied first.
    out.clear();
    generate<Gen::PSEUDO>(out);
}

MoveList Position::check_evasion_move_list() const {
    // The pseudo-legal generator already restricts itself to evasions when st_.checkers is set, so
    // no separate code is needed.
    return pseudo_legal_move_list();
}

// Membership as generate<Gen::PSEUDO> decides it, kind by kind of piece.
Move Position::generated_move(const Move m) const {
    const Color us = side_, them = !us;
    const Square from = m.from_square(), to = m.to_square();
    const uint64_t own = colors_[us], opp = colors_[them], occ = own | opp, to_bit = bit(to);
    if (!(own & bit(from))) return Move();
    const int type = piece_type_on(from)->value();
    const uint32_t promotion = m.promotion_piece_type() ? m.promotion_piece_type()->value() : 0;
    const uint64_t checkers = st_.checkers;
    const Move::Type plain = opp & to_bit ? Move::CAPTURE : Move::NORMAL;

    if (type == PieceType::KING) {
        if (promotion) return Move();
        // Castling comes before the king's steps, since its target can be the own rook's square in
        // Chess960, which the test against own below would refuse.
        if (!checkers && st_.castling)
            for (int side = 0; side < 2; side++) {
                const CastlingRule& rule = castling_rules_[us][side];
                if (rule.king_from == from && rule.move_to == to && castling_allowed(side))
                    return Move(from, to, Move::CASTLING);
            }
        if (!(attacks::king(from) & ~own & to_bit)) return Move();
        if (checkers && attacks::attackers(to, pieces_[them], them, occ ^ bit(from))) return Move();
        return Move(from, to, plain);
    }

    uint64_t target = ~own;
    if (checkers)
        target = checkers & (checkers - 1) ? 0
                                           : attacks::between(king_square(us), std::countr_zero(checkers)) | checkers;
    if (!target) return Move();

    if (type != PieceType::PAWN) {
        if (promotion) return Move();
        const uint64_t reach = type == PieceType::KNIGHT ? attacks::knight(from)
                               : type == PieceType::BISHOP ? attacks::bishop(from, occ)
                               : type == PieceType::ROOK   ? attacks::rook(from, occ)
                                                           : attacks::queen(from, occ);
        return reach & target & to_bit ? Move(from, to, plain) : Move();
    }

    const int up = pawn_steps(us).up;
    const bool promoting = (us == WHITE ? RANK_8 : RANK_1) & to_bit;
    // On the last rank a promotion piece from knight to queen is required, elsewhere none may be
    // given; values 5 to 7, which fit the three bits, are refused too.
    if (promoting ? promotion < PieceType::KNIGHT || promotion > PieceType::QUEEN : promotion != 0) return Move();
    const auto pawn_move = [&](Move::Type unpromoted, Move::Type promoted) {
        return promoting ? Move(from, to, PieceType(PieceType::Value(promotion)), promoted)
                         : Move(from, to, unpromoted);
    };
    // A diagonal step must be a capture or en passant; an empty diagonal target ends here and
    // never reaches the push tests.
    if (attacks::pawn(us, from) & to_bit) {
        if (opp & target & to_bit) return pawn_move(Move::CAPTURE, Move::CAPTURE_PROMOTION);
        // En passant as the evasions allow it: only when the pushed pawn gives the check.
        if (to == st_.enpassant && (!checkers || (checkers & bit(to - up)))) return Move(from, to, Move::ENPASSANT);
        return Move();
    }
    // A push needs an empty target, and the target mask applies to the landing square alone, as in
    // generate.
    if ((occ & to_bit) || !(target & to_bit)) return Move();
    if (to == from + up) return pawn_move(Move::NORMAL, Move::PROMOTION);
    const uint64_t third_rank = us == WHITE ? RANK_3 : RANK_6;
    // The square passed over must lie on the third rank, which fixes the origin to the home rank,
    // and must be empty.
    if (to == from + 2 * up && (third_rank & bit(from + up)) && !(occ & bit(from + up)))
        return Move(from, to, Move::DOUBLE_PUSH);
    return Move();
}

// Appends the promotions, with and without capture, and does not clear the list. Checks and pins
// are ignored, so the results need is_legal_generated_move.
void Position::generate_promotions(MoveList& out) const {
    const Color us = side_;
    const uint64_t opp = colors_[!us], occ = colors_[WHITE] | colors_[BLACK];
    const int up = pawn_steps(us).up;
    // Pawns here are one step from the last rank, so from + up is always on the board.
    const uint64_t seventh = us == WHITE ? 0xFFULL << 48 : 0xFFULL << 8;
    for (uint64_t pawns = pieces_[us][PieceType::PAWN] & seventh; pawns; pawns &= pawns - 1) {
        const Square from = std::countr_zero(pawns);
        for (uint64_t t = attacks::pawn(us, from) & opp; t; t &= t - 1)
            add_promotions(out, from, std::countr_zero(t), Move::CAPTURE_PROMOTION);
        if (!(occ & bit(from + up))) add_promotions(out, from, from + up, Move::PROMOTION);
    }
}

// Appends captures and en passant without regard to checks, pins or attacked king targets, so the
// results need is_legal_generated_move. Pieces are taken from pawn to king.
void Position::generate_capture_moves(MoveList& out) const {
    const Color us = side_;
    const uint64_t opp = colors_[!us], occ = colors_[WHITE] | colors_[BLACK];
    const auto& mine = pieces_[us];
    const uint64_t ep_bb = st_.enpassant >= 0 ? bit(st_.enpassant) : 0;
    // The pawns that capture, found set-wise, by origin and then target (towards the a-file first).
    const PawnSteps steps = pawn_steps(us);
    // Victims on the outer ranks are left out because a pawn takes them by promoting, which
    // generate_promotions covers; together the two overlap in no move.
    const uint64_t victims = (opp | ep_bb) & ~(RANK_1 | RANK_8);
    // Shifts back from victim to origin. A victim on h4 (31) minus 7 gives a4 (24), a wrap round
    // the board edge, which the file mask removes.
    const uint64_t west = shift(victims, -steps.up_west) & mine[PieceType::PAWN] & ~FILE_A;
    const uint64_t east = shift(victims, -steps.up_east) & mine[PieceType::PAWN] & ~FILE_H;
    const auto add_pawn_capture = [&](const Square from, const Square to) {
        out.add(Move(from, to, bit(to) & ep_bb ? Move::ENPASSANT : Move::CAPTURE));
    };
    for (uint64_t pawns = west | east; pawns; pawns &= pawns - 1) {
        const Square from = std::countr_zero(pawns);
        if (west & bit(from)) add_pawn_capture(from, from + steps.up_west);
        if (east & bit(from)) add_pawn_capture(from, from + steps.up_east);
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
    // contains ignores the type bits, so an untyped move may be passed. It builds the whole legal
    // list for one answer.
    return legal_move_list().contains(m);
}

// Decides in place whether a generated move leaves the king safe. It relies on m being
// pseudo-legal here with its type set, and does not check that the piece can move that way.
bool Position::is_legal_generated_move(Move m) const {
    const Square from = m.from_square(), to = m.to_square();
    const Color them = !side_;
    const Square ksq = king_square(side_);
    const uint64_t occ = colors_[WHITE] | colors_[BLACK];
    if (from == ksq)
        return m.type() == Move::CASTLING || !attacks::attackers(to, pieces_[them], them, occ ^ bit(ksq));
    // Must precede the check tests: when the pushed pawn gives check, the target is neither its
    // square nor between it and the king, and the move would be refused.
    if (m.type() == Move::ENPASSANT) return enpassant_capture_legal(from, to);
    if (st_.checkers) {
        if (st_.checkers & (st_.checkers - 1)) return false;
        if (!((attacks::between(ksq, std::countr_zero(st_.checkers)) | st_.checkers) & bit(to))) return false;
    }
    // Only a piece alone between the king and a slider of the other side is pinned.
    // One branch for the three ways out, which the board decides about evenly.
    const uint64_t line = attacks::line(ksq, from);
    // Three cases cannot uncover the king: the origin is not aligned with it, the move stays on
    // that line, or another piece still stands between king and origin.
    if ((line == 0) | ((line & bit(to)) != 0) | ((attacks::between(ksq, from) & occ) != 0)) return true;
    const uint64_t after = (occ ^ bit(from)) | bit(to);
    const auto& p = pieces_[them];
    // Sliders are looked up from the king with the move played on the occupancy. The target is
    // masked out because a slider captured there is still in pieces_.
    return !(((attacks::rook(ksq, after) & (p[PieceType::ROOK] | p[PieceType::QUEEN])) |
              (attacks::bishop(ksq, after) & (p[PieceType::BISHOP] | p[PieceType::QUEEN]))) &
             ~bit(to));
}

bool Position::is_capture_move(Move m) const {
    // An untyped move is classified from the board, so this must be asked before the move is made.
    const Move::Type t = m.type() == Move::NONE ? move_type_of(m) : m.type();
    return t == Move::ENPASSANT || t == Move::CAPTURE || t == Move::CAPTURE_PROMOTION;
}

bool Position::is_promotion_move(Move m) const {
    const Move::Type t = m.type() == Move::NONE ? move_type_of(m) : m.type();
    return t == Move::PROMOTION || t == Move::CAPTURE_PROMOTION;
}

}  // namespace libchess
