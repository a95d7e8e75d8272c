// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval_cache.h"

using libchess::Move;
using libchess::PieceType;

namespace {

// feature_row of a piece of `color` and `type` on `square` for white's and black's perspective.
void rows_of(const int color, const int type, const int square, int& white, int& black) {
    // A white pawn on e2 (square 12) gets row 12 for white and 384 + (12 ^ 56) = 436 for black.
    white = feature_row(type, square, color == libchess::WHITE, true);
    black = feature_row(type, square, color == libchess::WHITE, false);
}

}  // namespace

// No entry is up to date or linked at first, so neither holds nor leads_to accepts one, and the
// first evaluation builds its sums from the pieces.
EvalCache::EvalCache(const Network& network) : net(network) {
    for (Entry& e : entries) {
        e.acc[libchess::WHITE] = e.acc[libchess::BLACK] = net.feature_bias;
        e.serial = e.before_serial = NO_SERIAL;
        e.move = Move();
        e.changes.n_removed = UNLINKED;
        e.changes.n_added = 0;
        e.up_to_date = false;
        e.score_side = -1;
        e.score = 0;
    }
}

template <Arith A>
void EvalCache::set_root(const libchess::Position& pos) {
    Entry& e = entries[index(pos.ply())];
    // An entry that already carries this position's serial keeps its sums, and any cached score
    // with them.
    if (!holds(e, pos, 0)) rebuild<A>(e, pos);
}

// The ring reuses slots, so the entry may still hold sums of another position: ply 127 leads to
// slot 0. Those are invalidated here, while changes is left stale for the caller to fill.
EvalCache::Entry& EvalCache::next_entry(const libchess::Position& pos, const Move m) {
    Entry& e = entries[index(pos.ply() + 1)];
    e.up_to_date = false;
    e.score_side = -1;
    e.before_serial = pos.serial();
    e.move = m;
    return e;
}

void EvalCache::before_null_move(const libchess::Position& pos) {
    RowChanges& c = next_entry(pos, Move()).changes;
    // Zero counts are a valid link, unlike UNLINKED: the sums carry over unchanged and only the
    // side to move differs.
    c.n_added = c.n_removed = 0;
}

// Call this while pos is still the position before the move, since the moving piece and the victim
// are looked up on its board.
void EvalCache::before_move(const libchess::Position& pos, const Move m) {
    note_move(pos, m, next_entry(pos, m).changes);
}

void EvalCache::note_move(const libchess::Position& pos, const Move m, RowChanges& c) {
    c.n_added = c.n_removed = 0;
    const int us = pos.side_to_move(), them = 1 - us;
    const int from = m.from_square(), to = m.to_square();
    const auto moving = pos.piece_type_on(from);
    // Without a piece to move there are no rows to note. Breaking the link makes a later
    // evaluation rebuild instead of using wrong sums.
    if (!moving) {
        c.n_removed = UNLINKED;
        return;
    }
    // The count is also the next free slot. Both perspectives fill the same slot, so one count
    // serves the two lists.
    const auto take = [&](int color, int type, int square) {
        rows_of(color, type, square, c.removed[libchess::WHITE][c.n_removed],
                c.removed[libchess::BLACK][c.n_removed]);
        c.n_removed++;
    };
    const auto put = [&](int color, int type, int square) {
        rows_of(color, type, square, c.added[libchess::WHITE][c.n_added],
                c.added[libchess::BLACK][c.n_added]);
        c.n_added++;
    };
    const auto take_victim = [&](int square) {
        const auto victim = pos.piece_type_on(square);
        if (victim) take(them, victim->value(), square);
    };
    const int mover = moving->value();
    switch (m.type()) {
        case Move::NORMAL:
        case Move::DOUBLE_PUSH:
            take(us, mover, from);
            put(us, mover, to);
            break;
        case Move::CAPTURE:
            take(us, mover, from);
            put(us, mover, to);
            take_victim(to);
            break;
        case Move::ENPASSANT:
            take(us, mover, from);
            put(us, mover, to);
            // The captured pawn stands behind the target square: white's e5xd6 goes to 43 and
            // takes the pawn on 35.
            take_victim(us == libchess::WHITE ? to - 8 : to + 8);
            break;
        case Move::PROMOTION:
        case Move::CAPTURE_PROMOTION:
            take(us, mover, from);
            if (m.type() == Move::CAPTURE_PROMOTION) take_victim(to);
            // The pawn's row is removed at its origin and the new piece's row is added at the
            // target, with a queen assumed if the move names no piece.
            put(us, m.promotion_piece_type().value_or(PieceType::QUEEN).value(), to);
            break;
        case Move::CASTLING: {
            // The king lands on the g- or c-file, the rook beside it; the move goes
            // to the king's square, in Chess960 to the rook's.
            const int rank = from & 56;
            // rank is the a-file square of the king's rank, so files can be added to it. For e8g8,
            // from 60 and to 62 give rank 56: the rook goes from 63 to 61 and the king to 62.
            const bool king_side = to > from;
            const int rook_from = pos.chess960() ? to : rank + (king_side ? 7 : 0);
            take(us, mover, from);
            take(us, PieceType::ROOK, rook_from);
            put(us, mover, rank + (king_side ? 6 : 2));
            put(us, PieceType::ROOK, rank + (king_side ? 5 : 3));
            break;
        }
        default:
            c.n_removed = UNLINKED;
            break;
    }
}

// Walks back to the nearest entry that holds its position, then replays the noted moves forward,
// oldest first, because each step reads the sums of the one before. If that entry is 3 plies back,
// the entries at 2 and 1 are updated, then e. The caller has already found that e does not hold
// pos, so back is at least 1 after the walk.
template <Arith A>
bool EvalCache::follow_links(const libchess::Position& pos, Entry& e, const int at, const int side) {
    int back = 0;
    // The sums are tested before the limit, so an ancestor exactly MAX_STEPS plies back can still
    // be used.
    for (; !holds(entry_back(at, back), pos, back); back++)
        if (back == MAX_STEPS || !leads_to(entry_back(at, back), pos, back)) return false;

    // The entries on the way too, for the other positions that follow them.
    for (int b = back - 1; b > 0; b--) {
        Entry& x = entry_back(at, b);
        const Entry& before = entry_back(at, b + 1);
        const RowChanges& c = x.changes;
        for (int persp = 0; persp < 2; persp++)
            net.update<A>(before.acc[persp], x.acc[persp], c.added[persp], c.n_added, c.removed[persp],
                          c.n_removed);
        // The serial must be replaced together with the sums, as holds accepts an entry by it. No
        // score is computed for these entries, so any old one is marked absent.
        x.serial = pos.serial_back(b);
        x.up_to_date = true;
        x.score_side = -1;
    }
    follow_link<A>(e, entry_back(at, 1), pos, side);
    return true;
}

// Starts from the bias and not from the entry's old sums, so it works whatever the entry held. The
// noted move and its changes stay as they are.
template <Arith A>
void EvalCache::rebuild(Entry& e, const libchess::Position& pos) {
    const int n = piece_rows(pos, pieces[libchess::WHITE], pieces[libchess::BLACK]);
    for (int persp = 0; persp < 2; persp++)
        net.update<A>(net.feature_bias, e.acc[persp], pieces[persp], n, nullptr, 0);
    e.serial = pos.serial();
    e.up_to_date = true;
    e.score_side = -1;
}

// The rows of e's own changes, and the score from the new sums at once.
template <Arith A>
int EvalCache::follow_link(Entry& e, const Entry& before, const libchess::Position& pos, const int side) {
    // e.changes must be a real link, since UNLINKED would be passed on as a count of -1; both
    // callers check leads_to first.
    e.score = net.update_and_evaluate<A>(before.acc, e.acc, e.changes, side);
    e.serial = pos.serial();
    e.up_to_date = true;
    e.score_side = int8_t(side);
    return e.score;
}

template <Arith A>
int EvalCache::evaluate_otherwise(const libchess::Position& pos, Entry& e, const int at, const int side) {
    // Tried from cheapest to dearest: sums already there, noted moves, then all pieces.
    if (!holds(e, pos, 0) && !follow_links<A>(pos, e, at, side)) rebuild<A>(e, pos);
    // Skipped after follow_links, which has scored e for this side. It runs after a rebuild, or
    // when the sums were there without a score for this side.
    if (e.score_side != side) {
        e.score = net.evaluate<A>(e.acc[side], e.acc[1 - side]);
        e.score_side = int8_t(side);
    }
    return e.score;
}

// The template bodies are visible only in this source file, so the versions other files call
// through the header must be instantiated here.
template void EvalCache::set_root<Arith::SCALAR>(const libchess::Position&);
template void EvalCache::set_root<Arith::VECTOR>(const libchess::Position&);
template int EvalCache::follow_link<Arith::SCALAR>(Entry&, const Entry&, const libchess::Position&, int);
template int EvalCache::follow_link<Arith::VECTOR>(Entry&, const Entry&, const libchess::Position&, int);
template int EvalCache::evaluate_otherwise<Arith::SCALAR>(const libchess::Position&, Entry&, int, int);
template int EvalCache::evaluate_otherwise<Arith::VECTOR>(const libchess::Position&, Entry&, int, int);
