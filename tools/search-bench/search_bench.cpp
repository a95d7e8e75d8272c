// Searches a fixed position list to a fixed depth on one thread from an empty
// transposition table and empty history, and prints the nodes per position,
// the node total and the speed. Usage: search-bench [depth] (default 13).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "main.h"
#include "search.h"
#include "tt.h"

namespace {

// Runs every position through one search context that is built once and registered in the global
// list sp. Before each search its history, counters and stop flag are cleared, while tti is reset
// just once before the loop. A position's node count can therefore depend on the ones ahead of it,
// so reordering or editing the list can change the total.
const std::vector<std::string> positions = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14",
    "4rrk1/2p1b1p1/p1p3q1/4p3/2P2n1p/1P1NR2P/PB3PP1/3R1QK1 b - - 2 24",
    "r3qbrk/6p1/2b2pPp/p3pP1Q/PpPpP2P/3P1B2/2PB3K/R5R1 w - - 16 42",
    "6k1/1R3p2/6p1/2Bp3p/3P2q1/P7/1P2rQ1K/5R2 b - - 4 44",
    "8/8/1p2k1p1/3p3p/1p1P1P1P/1P2PK2/8/8 w - - 3 54",
    "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10",
    "2r4r/1p4k1/1Pnp4/3Qb1pq/8/4BpPp/5P2/2RR1BK1 w - - 0 42",
    "r3kbbr/pp1n1p1P/3ppnp1/q5N1/1P1pP3/P1N1B3/2P1QP2/R3KB1R b KQkq b3 0 17",
    "8/p2B4/PkP5/4p1pK/4Pb1p/5P2/8/8 w - - 29 68",
    "r1bqk2r/pppp1ppp/5n2/4b3/4P3/P1N5/1PP2PPP/R1BQKB1R w KQkq - 0 5",
    "r7/6k1/1p6/2pp1p2/7Q/8/p1P2K1P/8 w - - 0 32",
    "8/8/1p4p1/p1p2k1p/P2n1P1P/4K1P1/1P6/6R1 b - - 6 59",
    "6k1/6p1/8/6KQ/1r6/q2b4/8/8 w - - 0 32",
};

}  // namespace

int main(int argc, char* argv[]) {
    // atoi turns text without a leading number into 0, which the range check below then rejects.
    const int depth = argc > 1 ? atoi(argv[1]) : 13;
    if (depth < 1 || depth > 127) {
        fprintf(stderr, "depth must be 1 ... 127\n");
        return 1;
    }

    init_lmr();
    tti.reset();
    // The context owns two raw allocations, the zeroed history and the stop flag, both released by
    // hand at the end.
    search_pars_t ctx{
        static_cast<int16_t*>(calloc(1, history_malloc_size)), new end_t, 0, {}, {}, {}, nullptr};
    sp.push_back(&ctx);

    const uint64_t start = esp_timer_get_time();
    uint64_t total = 0;
    for (size_t i = 0; i < positions.size(); i++) {
        ctx.pos = libchess::Position(positions[i]);
        memset(ctx.history, 0, history_malloc_size);
        ctx.cs.reset();
        clear_flag(ctx.stop);
        const auto [move, score] = search_it(0, false, &ctx, depth, std::nullopt, false);
        // The cast widens the first counter, so the sum is formed in 64 bits.
        const uint64_t nodes = uint64_t(ctx.cs.data.nodes) + ctx.cs.data.qnodes;
        total += nodes;
        printf("%2zu %-6s %6d %12llu  %s\n", i + 1, move.to_str().c_str(), score, (unsigned long long)nodes,
               positions[i].c_str());
    }
    // At least 1 us, so that the speed below never divides by zero.
    const uint64_t elapsed_us = std::max(esp_timer_get_time() - start, uint64_t(1));
    printf("depth %d, %zu positions, %llu ms\n", depth, positions.size(),
           (unsigned long long)(elapsed_us / 1000));
    // Multiplying before dividing keeps the precision: 3000000 nodes in 2000000 us give 1500000
    // nps.
    printf("Bench: %llu nodes %llu nps\n", (unsigned long long)total,
           (unsigned long long)(total * 1000000 / elapsed_us));

    // sp holds the address of a local, so it is emptied before the context's memory goes.
    sp.clear();
    delete ctx.stop;
    free(ctx.history);
    return 0;
}
