// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval_cache.h"

#include <bit>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

using libchess::Move;
using libchess::PieceType;

namespace {

constexpr int PIECE_TYPES = 6;

int kind_of(int color, int type) {
    return PIECE_TYPES * color + type;
}

// feature_row of a piece of `color` and `type` on `square` for white's and black's perspective.
void rows_of(const int color, const int type, const int square, int& white, int& black) {
    white = feature_row(type, square, color == libchess::WHITE, true);
    black = feature_row(type, square, color == libchess::WHITE, false);
}

}  // namespace

EvalCache::EvalCache(const Network& network) : net(network) {
    for (Entry& e : entries) {
        e.acc[libchess::WHITE] = e.acc[libchess::BLACK] = net.feature_bias;
        std::memset(e.pieces, 0, sizeof e.pieces);
        e.stamp = e.link_stamp = 0;
        e.changes.n_removed = UNLINKED;
        e.changes.n_added = 0;
        e.up_to_date = true;
        e.placed = true;
        e.score_side = -1;
        e.score = 0;
    }
}

// The position's bitboards in kind order, which is theirs: [colour][type].
static_assert(sizeof(libchess::Position().piece_bitboards()) == sizeof(uint64_t) * 2 * PIECE_TYPES);

void EvalCache::placement(const libchess::Position& pos, uint64_t* out) {
    std::memcpy(out, pos.piece_bitboards(), sizeof(uint64_t) * KINDS);
}

bool EvalCache::same_placement(const uint64_t* pieces, const libchess::Position& pos) {
    const uint64_t* bitboards = &pos.piece_bitboards()[0][0];
#if defined(__AVX2__)
    // The twelve words as three 256-bit blocks, compared at once.
    static_assert(KINDS * sizeof(uint64_t) == 3 * sizeof(__m256i));
    const auto differ = [&](int i) {
        return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pieces) + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bitboards) + i));
    };
    const __m256i any = _mm256_or_si256(_mm256_or_si256(differ(0), differ(1)), differ(2));
    return _mm256_testz_si256(any, any);
#else
    uint64_t differ = 0;
    for (int k = 0; k < KINDS; k++) differ |= pieces[k] ^ bitboards[k];
    return differ == 0;
#endif
}

void EvalCache::place(Entry& e, const libchess::Position& pos) {
    placement(pos, e.pieces);
    e.stamp = ++last_stamp;
    e.changes.n_removed = UNLINKED;
    e.up_to_date = false;
    e.placed = true;
    e.score_side = -1;
}

void EvalCache::set_root(const libchess::Position& pos) {
    Entry& e = entries[index(pos.ply())];
    if (!e.placed || !same_placement(e.pieces, pos)) place(e, pos);
}

EvalCache::Entry& EvalCache::next_entry(const libchess::Position& pos) {
    const Entry& before = entries[index(pos.ply())];
    Entry& e = entries[index(pos.ply() + 1)];
    e.stamp = ++last_stamp;
    e.up_to_date = false;
    e.score_side = -1;
    e.placed = before.placed;
    e.changes.n_removed = before.placed ? 0 : UNLINKED;
    e.changes.n_added = 0;
    if (!before.placed) return e;
    std::memcpy(e.pieces, before.pieces, sizeof e.pieces);
    e.link_stamp = before.stamp;
    return e;
}

void EvalCache::before_null_move(const libchess::Position& pos) {
    next_entry(pos);
}

void EvalCache::unlink(Entry& e) {
    e.changes.n_removed = UNLINKED;
    e.placed = false;
}

void EvalCache::note(Entry& e, const int color, const int type, const int square, const bool put) {
    if (e.changes.n_removed == UNLINKED) return;
    const int kind = kind_of(color, type);
    const uint64_t bit = uint64_t(1) << square;
    // A piece taken away must stand there, one put down must find the square free of its kind.
    if (bool(e.pieces[kind] & bit) == put) return unlink(e);
    e.pieces[kind] ^= bit;
    int(&rows)[2][RowChanges::MAX] = put ? e.changes.added : e.changes.removed;
    const int n = put ? e.changes.n_added++ : e.changes.n_removed++;
    rows_of(color, type, square, rows[libchess::WHITE][n], rows[libchess::BLACK][n]);
}

void EvalCache::note_first_shift(Entry& e, const int color, const int type, const int from, const int to) {
    const int kind = kind_of(color, type);
    const uint64_t from_bit = uint64_t(1) << from, both = from_bit | uint64_t(1) << to;
    if ((e.pieces[kind] & both) != from_bit) return unlink(e);
    e.pieces[kind] ^= both;
    e.changes.n_removed = e.changes.n_added = 1;
    RowChanges& rows = e.changes;
    rows_of(color, type, from, rows.removed[libchess::WHITE][0], rows.removed[libchess::BLACK][0]);
    rows_of(color, type, to, rows.added[libchess::WHITE][0], rows.added[libchess::BLACK][0]);
}

void EvalCache::before_move(const libchess::Position& pos, const Move m) {
    Entry& e = next_entry(pos);
    note_move(pos, m, e);
}

void EvalCache::note_move(const libchess::Position& pos, const Move m, Entry& e) {
    if (e.changes.n_removed == UNLINKED) return;
    const int us = pos.side_to_move(), them = 1 - us;
    const int from = m.from_square(), to = m.to_square();
    const auto moving = pos.piece_type_on(from);
    const auto take = [&](int color, int type, int square) { note(e, color, type, square, false); };
    const auto put = [&](int color, int type, int square) { note(e, color, type, square, true); };
    const auto take_victim = [&](int square) {
        const auto victim = pos.piece_type_on(square);
        if (victim) take(them, victim->value(), square);
    };
    if (!moving) return unlink(e);
    const int mover = moving->value();
    switch (m.type()) {
        case Move::NORMAL:
        case Move::DOUBLE_PUSH:
            note_first_shift(e, us, mover, from, to);
            break;
        case Move::CAPTURE:
            note_first_shift(e, us, mover, from, to);
            take_victim(to);
            break;
        case Move::ENPASSANT:
            note_first_shift(e, us, mover, from, to);
            take_victim(us == libchess::WHITE ? to - 8 : to + 8);
            break;
        case Move::PROMOTION:
        case Move::CAPTURE_PROMOTION:
            take(us, mover, from);
            if (m.type() == Move::CAPTURE_PROMOTION) take_victim(to);
            put(us, m.promotion_piece_type().value_or(PieceType::QUEEN).value(), to);
            break;
        case Move::CASTLING: {
            // The king lands on the g- or c-file, the rook beside it; the move goes
            // to the king's square, in Chess960 to the rook's.
            const int rank = from & 56;
            const bool king_side = to > from;
            const int rook_from = pos.chess960() ? to : rank + (king_side ? 7 : 0);
            take(us, mover, from);
            take(us, PieceType::ROOK, rook_from);
            put(us, mover, rank + (king_side ? 6 : 2));
            put(us, PieceType::ROOK, rank + (king_side ? 5 : 3));
            break;
        }
        default:
            unlink(e);
            break;
    }
}

void EvalCache::push_row(int (&rows)[2][64], int& n, const int kind, const int square) {
    rows_of(kind / PIECE_TYPES, kind % PIECE_TYPES, square, rows[libchess::WHITE][n], rows[libchess::BLACK][n]);
    n++;
}

void EvalCache::push_rows(int (&rows)[2][64], int& n, const int (&entry_rows)[2][RowChanges::MAX],
                          const int count) {
    for (int k = 0; k < count; k++, n++)
        for (int persp = 0; persp < 2; persp++) rows[persp][n] = entry_rows[persp][k];
}

template <Arith A>
bool EvalCache::follow_links(const int at, const int side) {
    int back = 0;
    for (; !entry_back(at, back).up_to_date; back++) {
        Entry& x = entry_back(at, back);
        if (x.changes.n_removed == UNLINKED || x.link_stamp != entry_back(at, back + 1).stamp) {
            if (back == 0) return false;
            rebuild<A>(x, index(at - back));  // linked to by the entry after it, so placed
            break;
        }
        if (back == MAX_STEPS) return false;
    }

    const Entry& source = entry_back(at, back);
    Entry& e = entries[at];
    e.up_to_date = true;
    if (back == 1) {
        follow_link<A>(e, source, side);
        return true;
    }
    int n_added = 0, n_removed = 0;
    for (int b = back - 1; b >= 0; b--) {
        const Entry& x = entry_back(at, b);
        push_rows(removed, n_removed, x.changes.removed, x.changes.n_removed);
        push_rows(added, n_added, x.changes.added, x.changes.n_added);
    }
    for (int persp = 0; persp < 2; persp++)
        net.update<A>(source.acc[persp], e.acc[persp], added[persp], n_added, removed[persp], n_removed);
    e.score_side = -1;
    return true;
}

template <Arith A>
void EvalCache::rebuild(Entry& e, const int at) {
    const Entry* source = nullptr;  // the empty board
    for (int back = 1; back < PLIES && !source; back++)
        if (entry_back(at, back).up_to_date) source = &entry_back(at, back);

    int differing = 0, pieces = 0;
    for (int k = 0; k < KINDS; k++) {
        differing += std::popcount((source ? source->pieces[k] : 0) ^ e.pieces[k]);
        pieces += std::popcount(e.pieces[k]);
    }
    if (differing >= pieces) source = nullptr;  // a rebuild takes no more rows

    int n_added = 0, n_removed = 0;
    for (int k = 0; k < KINDS; k++) {
        const uint64_t before = source ? source->pieces[k] : 0, after = e.pieces[k];
        for (uint64_t b = before & ~after; b; b &= b - 1)
            push_row(removed, n_removed, k, std::countr_zero(b));
        for (uint64_t b = after & ~before; b; b &= b - 1) push_row(added, n_added, k, std::countr_zero(b));
    }
    for (int persp = 0; persp < 2; persp++)
        net.update<A>(source ? source->acc[persp] : net.feature_bias, e.acc[persp], added[persp], n_added,
                      removed[persp], n_removed);
    e.up_to_date = true;
    e.score_side = -1;
}

// The rows of e's own changes, and the score from the new sums at once.
template <Arith A>
int EvalCache::follow_link(Entry& e, const Entry& before, const int side) {
    e.up_to_date = true;
    e.score = net.update_and_evaluate<A>(before.acc, e.acc, e.changes, side);
    e.score_side = int8_t(side);
    return e.score;
}

// The usual cases stay here, the rest goes out of line.
template <Arith A>
int EvalCache::evaluate(const libchess::Position& pos) {
    const int at = index(pos.ply());
    Entry& e = entries[at];
    const int side = pos.side_to_move();
    const bool placed = e.placed && same_placement(e.pieces, pos);
    if (placed) {
        if (e.up_to_date && e.score_side == side) return e.score;
        const Entry& before = entry_back(at, 1);
        if (!e.up_to_date && e.changes.n_removed != UNLINKED && e.link_stamp == before.stamp &&
            before.up_to_date)
            return follow_link<A>(e, before, side);
    }
    return evaluate_otherwise<A>(pos, e, at, side, placed);
}

template <Arith A>
int EvalCache::evaluate_otherwise(const libchess::Position& pos, Entry& e, const int at, const int side,
                                  const bool placed) {
    if (!placed) {
        place(e, pos);
        rebuild<A>(e, at);
    } else if (!e.up_to_date && !follow_links<A>(at, side)) {
        rebuild<A>(e, at);
    }
    if (e.score_side != side) {
        e.score = net.evaluate<A>(e.acc[side], e.acc[1 - side]);
        e.score_side = int8_t(side);
    }
    return e.score;
}

template int EvalCache::evaluate<Arith::SCALAR>(const libchess::Position&);
template int EvalCache::evaluate<Arith::VECTOR>(const libchess::Position&);
