// SPDX-License-Identifier: GPL-3.0-or-later
// Per-thread search counters: `data` is one plain 200-byte record of twenty-five
// 64-bit counters (at 10^9 nodes a second none wraps for centuries), so reset
// and sums are whole-record operations. Each record is written only by its own
// search thread (plain increments; the node and tablebase-hit counters through
// count_shared below); sums read by other threads are diagnostic and may be
// slightly stale.
#pragma once

#include <atomic>
#include <cstdint>

class chess_stats {
public:
    struct {
        uint64_t nodes;
        uint64_t qnodes;
        uint64_t n_standing_pat;
        uint64_t n_draws;
        uint64_t n_qs_early_stop;
        uint64_t alpha_distance;
        uint64_t beta_distance;
        uint64_t n_alpha_distances;
        uint64_t n_beta_distances;
        uint64_t tt_query;
        uint64_t tt_hit;
        uint64_t tt_store;
        uint64_t tt_invalid;
        uint64_t n_null_move;
        uint64_t n_null_move_hit;
        uint64_t n_lmr;
        uint64_t n_lmr_hit;
        uint64_t n_static_eval;
        uint64_t n_static_eval_hit;
        uint64_t n_moves_cutoff;
        uint64_t nmc_nodes;
        uint64_t n_qmoves_cutoff;
        uint64_t nmc_qnodes;
        uint64_t syzygy_queries;
        uint64_t syzygy_query_hits;
    } data{};

    chess_stats() = default;
    virtual ~chess_stats() = default;

    void reset();
    void add(const chess_stats& other);
};

// The node and tablebase-hit counters are also read by other threads while a
// search runs (info lines, node limit). They change through relaxed atomic
// loads and stores, which are plain moves on common hardware (no locked
// read-modify-write), so those reads are well defined.
template <typename T>
inline void count_shared(T& counter) {
    std::atomic_ref<T> a(counter);
    a.store(a.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

template <typename T>
inline T read_shared(const T& counter) {
    return std::atomic_ref<T>(const_cast<T&>(counter)).load(std::memory_order_relaxed);
}
