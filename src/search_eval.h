// SPDX-License-Identifier: GPL-3.0-or-later
// A search thread's evaluator: the per-ply cache (eval_cache.h) over the
// network in use (eval_file.h), made afresh when a search starts after that
// network has changed, since the cached accumulators belong to the old one.
// Its evaluations are the network's held within the evaluation band (score.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "eval_cache.h"
#include "eval_file.h"
#include "score.h"

class SearchEval {
public:
    SearchEval() : cache(std::in_place, current_network()), generation(network_generation()) {}

    // At the start of a search, by the thread that searches.
    void follow_network() {
        if (generation == network_generation()) return;
        cache.emplace(current_network());
        generation = network_generation();
    }

    void set_root(const libchess::Position& pos) { cache->set_root(pos); }
    void before_move(const libchess::Position& pos, const libchess::Move m) { cache->before_move(pos, m); }
    void before_null_move(const libchess::Position& pos) { cache->before_null_move(pos); }
    int evaluate(const libchess::Position& pos) {
        return std::clamp(cache->evaluate(pos), -max_eval_score, max_eval_score);
    }

private:
    std::optional<EvalCache> cache;
    uint64_t generation;
};
