// SPDX-License-Identifier: GPL-3.0-or-later
#include "perft.h"

#include "console.h"

namespace {

// One count; once `stop` has said so the recursion unwinds and the count is void.
struct counter {
    const perft_stop& stop;
    // Latches the first true from `stop`, which is then not asked again; each level still open
    // adds zeros and returns.
    bool stopped = false;

    // `depth` must be at least 1: the recursion ends at exactly 1, so 0 would step past it to
    // negative depths.
    uint64_t count(libchess::Position& pos, const int depth) {
        const libchess::MoveList moves = pos.legal_move_list();
        // Each legal move here is one leaf, so the list's size is the count: 20 from the start
        // position, with no move made.
        if (depth == 1) return uint64_t(moves.size());
        if (stopped || (stopped = stop())) return 0;
        uint64_t total = 0;
        for (const libchess::Move m : moves) {
            pos.make_move(m);
            total += count(pos, depth - 1);
            // Runs even when the child was stopped, so `pos` is back as it was once the recursion
            // has unwound.
            pos.unmake_move();
        }
        return total;
    }
};

const perft_stop never = [] { return false; };

}  // namespace

uint64_t do_perft(libchess::Position& pos, const int depth) {
    return counter{never}.count(pos, depth);
}

void perft(libchess::Position& pos, const int depth) {
    my_printf("Perft for fen: %s\n", pos.fen().c_str());
    if (depth > max_perft_depth) {
        my_printf("perft: depth %d not counted, the deepest is %d\n", depth, max_perft_depth);
        return;
    }
    for (int d = 1; d <= depth; d++) {
        const uint64_t t0 = esp_timer_get_time();
        const uint64_t count = do_perft(pos, d);
        const uint64_t t1 = esp_timer_get_time();
        uint64_t elapsed = t1 - t0;
        // Keeps the rate's division from dividing by zero when a shallow count ends within one
        // clock tick.
        if (elapsed == 0) elapsed = 1;
        const double seconds = elapsed / 1000000.0;
        my_printf("%d: %llu (%.3f nps, %.2f seconds)\n", d, (unsigned long long)count, count / seconds,
                  seconds);
    }
}

void perft_divide(libchess::Position& pos, const int depth, const perft_stop& stopped) {
    counter leaves{stopped};
    const libchess::MoveList moves = pos.legal_move_list();
    uint64_t total = 0;
    int counted = 0;
    for (const libchess::Move m : moves) {
        pos.make_move(m);
        // At depth 1 the move itself is the leaf; count() must not be called with 0.
        const uint64_t count = depth == 1 ? 1 : leaves.count(pos, depth - 1);
        pos.unmake_move();
        // Comes after the unmake, so `pos` is restored, and before the sum, so the void partial
        // count is neither added nor printed.
        if (leaves.stopped) break;
        total += count;
        counted++;
        my_printf("%s: %llu\n", m.to_str().c_str(), (unsigned long long)count);
    }
    if (leaves.stopped)
        my_printf("info string perft stopped after %d of %d moves\n", counted, int(moves.size()));
    else
        my_printf("\nNodes searched: %llu\n", (unsigned long long)total);
}
