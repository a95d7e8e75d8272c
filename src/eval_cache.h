// SPDX-License-Identifier: GPL-3.0-or-later
// The search's evaluator: one accumulator pair per ply of the position's
// history (a ring of PLIES entries, indexed by Position::ply()). Before each
// move the search makes, the cache notes what the move changes (two to four
// pieces; none for a null move) in the entry of the ply it leads to, together
// with the placement it leads to from the entry before (whose stamp it keeps:
// the link holds while that entry's placement stays). The accumulators follow
// lazily: a position evaluated starts from its nearest linked ancestor whose
// accumulators are up to date and adds and subtracts the rows of the changes
// on the way, in one pass. A position reached otherwise (a new root, a
// position set by hand) starts from the nearest entry that is up to date and
// the pieces that differ, or from the feature bias when that would take no
// fewer rows. An up-to-date entry's accumulators always equal the network's
// sum over the placement stored with them, and a result is used only when
// that placement is the position's, so every result equals nnue_evaluate bit
// for bit (the 16-bit additions wrap and commute).
//
// Entry (704 bytes, 64-byte aligned): both accumulators (512), the placement
// (12 bitboards, 96), the stamps of the entry and of its link (16), the rows
// of the noted changes per perspective (32), counts, flags and the cached score.
#pragma once

#include <cstdint>

#include "eval.h"

class EvalCache {
public:
    static constexpr int PLIES = 128;

    // Every entry starts as the empty board (the feature bias).
    explicit EvalCache(const Network& network = *NNUE);

    // pos is the root of a search.
    void set_root(const libchess::Position& pos);
    // The search is about to play m (legal, or pseudo-legal and checked) in pos.
    void before_move(const libchess::Position& pos, libchess::Move m);
    // The search is about to pass in pos.
    void before_null_move(const libchess::Position& pos);

    // nnue_evaluate<A>(net, pos).
    template <Arith A = Arith::VECTOR>
    int evaluate(const libchess::Position& pos);

private:
    static constexpr int KINDS = 12;  // colour * 6 + piece type
    static constexpr int8_t UNLINKED = -1;
    // Plies of noted moves one evaluation follows at most (at most 64 rows each way).
    static constexpr int MAX_STEPS = 16;

    struct alignas(64) Entry {
        Accumulator acc[2];      // white's and black's perspective, when up to date
        uint64_t pieces[KINDS];  // the placement, when `placed`
        uint64_t stamp;          // new whenever pieces changes
        uint64_t link_stamp;     // the entry before's stamp when the changes were noted
        // The move from the ply before: the rows of the pieces it puts down and
        // takes away; changes.n_removed UNLINKED: pieces is not that move's result
        // from the entry before.
        RowChanges changes;
        bool up_to_date, placed;
        int8_t score_side;  // -1: no score yet
        int score;          // of the placement with score_side to move
    };

    static int index(int ply) { return ply & (PLIES - 1); }
    Entry& entry_back(int at, int back) { return entries[index(at - back)]; }
    static bool same_placement(const uint64_t* pieces, const libchess::Position& pos);
    static void placement(const libchess::Position& pos, uint64_t* out);
    // e holds pos's placement with a new stamp, unlinked and not up to date.
    void place(Entry& e, const libchess::Position& pos);
    // The entry of the ply after pos with a new stamp; its placement follows
    // from pos's entry when that has one (linked, no changes yet), else none.
    Entry& next_entry(const libchess::Position& pos);
    // Takes the piece of `color` and `type` off `square` (put: puts it there) in
    // e's placement and notes its rows; unlinks e when the placement does not allow it.
    static void note(Entry& e, int color, int type, int square, bool put);
    // Notes in e, the entry after pos, what m changes.
    static void note_move(const libchess::Position& pos, libchess::Move m, Entry& e);
    // As note, for a piece that moves from `from` to `to` (another square), as
    // the first changes e notes.
    static void note_first_shift(Entry& e, int color, int type, int from, int to);
    // e's placement is not the one before with its changes noted.
    static void unlink(Entry& e);
    // Brings e up to date from `before`, the up-to-date entry it is linked to,
    // by e's own changes, and scores it with `side` to move.
    template <Arith A>
    int follow_link(Entry& e, const Entry& before, int side);
    // evaluate() for every case but a score there already and a single link to
    // follow; placed: e's placement is the position's.
    template <Arith A>
    [[gnu::noinline]] int evaluate_otherwise(const libchess::Position& pos, Entry& e, int at, int side, bool placed);
    // Brings the entry at index `at`, whose placement is the position's, up to
    // date by the changes linked since the nearest up-to-date entry (and may
    // score it with `side` to move); false when the links do not lead to one.
    template <Arith A>
    bool follow_links(int at, int side);
    // Brings e (index at), whose pieces hold its placement, up to date from the
    // nearest up-to-date entry before it by the pieces that differ.
    template <Arith A>
    void rebuild(Entry& e, int at);
    // The rows of a piece of `kind` on `square` (both perspectives) as the next to add or remove.
    static void push_row(int (&rows)[2][64], int& n, int kind, int square);
    // The same for the rows of one entry's changes.
    static void push_rows(int (&rows)[2][64], int& n, const int (&entry_rows)[2][RowChanges::MAX], int count);

    static_assert((PLIES & (PLIES - 1)) == 0, "index() masks the ply");
    static_assert(sizeof(Entry) == 704);

    const Network& net;
    uint64_t last_stamp = 0;
    Entry entries[PLIES];
    // Rows of the pieces to add and to remove, per perspective (scratch of evaluate).
    int added[2][64];
    int removed[2][64];
};
