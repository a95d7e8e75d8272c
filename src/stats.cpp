// SPDX-License-Identifier: GPL-3.0-or-later
#include "stats.h"

// Clears a counter record or sums another into it; to total several records, reset the target once
// and then add each record once, since a repeated add counts twice.
void chess_stats::reset() {
    data = {};
}

// Field by field, so a counter added to the record needs a line here or sums will miss it, while
// reset covers it by itself. The other record is left unchanged.
void chess_stats::add(const chess_stats& other) {
    const auto& o = other.data;
    data.nodes += o.nodes;
    data.qnodes += o.qnodes;
    data.n_standing_pat += o.n_standing_pat;
    data.n_draws += o.n_draws;
    data.n_qs_early_stop += o.n_qs_early_stop;
    data.alpha_distance += o.alpha_distance;
    data.beta_distance += o.beta_distance;
    data.n_alpha_distances += o.n_alpha_distances;
    data.n_beta_distances += o.n_beta_distances;
    data.tt_query += o.tt_query;
    data.tt_hit += o.tt_hit;
    data.tt_store += o.tt_store;
    data.tt_invalid += o.tt_invalid;
    data.n_null_move += o.n_null_move;
    data.n_null_move_hit += o.n_null_move_hit;
    data.n_lmr += o.n_lmr;
    data.n_lmr_hit += o.n_lmr_hit;
    data.n_static_eval += o.n_static_eval;
    data.n_static_eval_hit += o.n_static_eval_hit;
    data.n_moves_cutoff += o.n_moves_cutoff;
    data.nmc_nodes += o.nmc_nodes;
    data.n_qmoves_cutoff += o.n_qmoves_cutoff;
    data.nmc_qnodes += o.nmc_qnodes;
    data.syzygy_queries += o.syzygy_queries;
    data.syzygy_query_hits += o.syzygy_query_hits;
}
