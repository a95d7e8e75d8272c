// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval_cache.h"

#include <bit>
#include <cstring>

using libchess::Color;
using libchess::Move;
using libchess::PieceType;

namespace {

constexpr int PIECE_TYPES = 6;

int kind_of(int color, int type) {
    return PIECE_TYPES * color + type;
}

bool same_placement(const uint64_t* a, const uint64_t* b, int n) {
    return std::memcmp(a, b, size_t(n) * sizeof(uint64_t)) == 0;
}

}  // namespace

EvalCache::EvalCache(const Network& network) : net(network) {
    for (Entry& e : entries) {
        e.acc[libchess::WHITE] = e.acc[libchess::BLACK] = net.feature_bias;
        std::memset(e.pieces, 0, sizeof e.pieces);
        e.n_removed = e.n_added = UNKNOWN;
        e.up_to_date = true;
        e.placed = false;
        e.score = 0;
        e.score_side = -1;
    }
}

void EvalCache::placement(const libchess::Position& pos, uint64_t* out) {
    for (int c = 0; c < 2; c++)
        for (int t = 0; t < PIECE_TYPES; t++)
            out[kind_of(c, t)] = pos.piece_type_bb(PieceType(PieceType::Value(t)), Color(c)).value();
}

void EvalCache::set_root(const libchess::Position& pos) {
    Entry& e = entries[index(pos.ply())];
    uint64_t now[KINDS];
    placement(pos, now);
    if (e.up_to_date && same_placement(e.pieces, now, KINDS)) return;
    std::memcpy(e.pieces, now, sizeof now);
    e.n_removed = e.n_added = UNKNOWN;
    e.up_to_date = false;
    e.placed = true;
    e.score_side = -1;
}

EvalCache::Entry& EvalCache::next_entry(const libchess::Position& pos) {
    Entry& e = entries[index(pos.ply() + 1)];
    e.up_to_date = false;
    e.placed = false;
    e.score_side = -1;
    e.n_removed = e.n_added = 0;
    return e;
}

void EvalCache::before_null_move(const libchess::Position& pos) {
    next_entry(pos);
}

void EvalCache::before_move(const libchess::Position& pos, const Move m) {
    Entry& e = next_entry(pos);
    const int us = pos.side_to_move(), them = 1 - us;
    const int from = m.from_square(), to = m.to_square();
    const auto moving = pos.piece_type_on(from);
    const auto take = [&](int kind, int square) {
        e.removed[e.n_removed++] = {uint8_t(kind), uint8_t(square)};
    };
    const auto put = [&](int kind, int square) { e.added[e.n_added++] = {uint8_t(kind), uint8_t(square)}; };
    const auto take_victim = [&](int square) {
        const auto victim = pos.piece_type_on(square);
        if (victim) take(kind_of(them, victim->value()), square);
    };
    if (!moving) {
        e.n_removed = e.n_added = UNKNOWN;
        return;
    }
    const int mover = kind_of(us, moving->value());
    switch (m.type()) {
        case Move::NORMAL:
        case Move::DOUBLE_PUSH:
            take(mover, from);
            put(mover, to);
            break;
        case Move::CAPTURE:
            take(mover, from);
            take_victim(to);
            put(mover, to);
            break;
        case Move::ENPASSANT:
            take(mover, from);
            take_victim(us == libchess::WHITE ? to - 8 : to + 8);
            put(mover, to);
            break;
        case Move::PROMOTION:
        case Move::CAPTURE_PROMOTION:
            take(mover, from);
            if (m.type() == Move::CAPTURE_PROMOTION) take_victim(to);
            put(kind_of(us, m.promotion_piece_type().value_or(PieceType::QUEEN).value()), to);
            break;
        case Move::CASTLING: {
            // The king lands on the g- or c-file, the rook beside it; the move goes
            // to the king's square, in Chess960 to the rook's.
            const int rank = from & 56;
            const bool king_side = to > from;
            const int rook_from = pos.chess960() ? to : rank + (king_side ? 7 : 0);
            take(mover, from);
            take(kind_of(us, PieceType::ROOK), rook_from);
            put(mover, rank + (king_side ? 6 : 2));
            put(kind_of(us, PieceType::ROOK), rank + (king_side ? 5 : 3));
            break;
        }
        default:
            e.n_removed = e.n_added = UNKNOWN;
            break;
    }
}

void EvalCache::push_row(int (&rows)[2][64], int& n, const int kind, const int square) {
    const int color = kind / PIECE_TYPES, type = kind % PIECE_TYPES;
    for (int persp = 0; persp < 2; persp++)
        rows[persp][n] = feature_row(type, square, color == libchess::WHITE, persp == libchess::WHITE);
    n++;
}

template <Arith A>
bool EvalCache::follow_moves(const int at, const uint64_t* now) {
    int back = 0;
    for (; !entry_back(at, back).up_to_date; back++) {
        Entry& x = entry_back(at, back);
        if (x.n_removed == UNKNOWN) {
            if (!x.placed) return false;
            rebuild<A>(x, (at - back + PLIES) % PLIES);  // a root: its placement is known
            break;
        }
        if (back == MAX_STEPS) return false;
    }
    if (back == 0) return same_placement(entries[at].pieces, now, KINDS);

    // Replays the noted changes on the source's placement, then checks that they lead to `now`.
    const Entry& source = entry_back(at, back);
    uint64_t pieces[KINDS];
    std::memcpy(pieces, source.pieces, sizeof pieces);
    int n_added = 0, n_removed = 0;
    for (int b = back - 1; b >= 0; b--) {
        const Entry& x = entry_back(at, b);
        for (int k = 0; k < x.n_removed; k++) {
            const uint64_t bit = uint64_t(1) << x.removed[k].square;
            if (!(pieces[x.removed[k].kind] & bit)) return false;
            pieces[x.removed[k].kind] ^= bit;
            push_row(removed, n_removed, x.removed[k].kind, x.removed[k].square);
        }
        for (int k = 0; k < x.n_added; k++) {
            const uint64_t bit = uint64_t(1) << x.added[k].square;
            if (pieces[x.added[k].kind] & bit) return false;
            pieces[x.added[k].kind] ^= bit;
            push_row(added, n_added, x.added[k].kind, x.added[k].square);
        }
    }
    if (!same_placement(pieces, now, KINDS)) return false;

    Entry& e = entries[at];
    for (int persp = 0; persp < 2; persp++)
        net.update<A>(source.acc[persp], e.acc[persp], added[persp], n_added, removed[persp], n_removed);
    std::memcpy(e.pieces, pieces, sizeof pieces);
    e.up_to_date = true;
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

template <Arith A>
int EvalCache::evaluate(const libchess::Position& pos) {
    uint64_t now[KINDS];
    placement(pos, now);
    const int at = index(pos.ply());
    Entry& e = entries[at];
    const int side = pos.side_to_move();
    if (e.up_to_date && same_placement(e.pieces, now, KINDS)) {
        if (e.score_side == side) return e.score;
    } else if (e.up_to_date || !follow_moves<A>(at, now)) {
        std::memcpy(e.pieces, now, sizeof now);
        e.n_removed = e.n_added = UNKNOWN;
        e.up_to_date = false;
        rebuild<A>(e, at);
    }
    e.score = net.evaluate<A>(e.acc[side], e.acc[1 - side]);
    e.score_side = side;
    return e.score;
}

template int EvalCache::evaluate<Arith::SCALAR>(const libchess::Position&);
template int EvalCache::evaluate<Arith::VECTOR>(const libchess::Position&);
