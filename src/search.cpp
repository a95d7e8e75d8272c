// SPDX-License-Identifier: GPL-3.0-or-later
// Iterative deepening, principal-variation alpha-beta and quiescence search.
#include "search.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "console.h"
#include "info_line.h"
#include "score.h"
#include "strength.h"
#include "syzygy.h"
#include "tt.h"

using libchess::Bitboard;
using libchess::Color;
using libchess::Move;
using libchess::MoveList;
using libchess::PieceType;
using libchess::Position;

namespace {

// Quiescence evaluates without searching on from this many plies past the root.
constexpr int qs_ply_cap = 127;
constexpr int max_iteration_depth = 127;

// Quiescence: a mate score after this many moves ends the node; a later move
// could at best find a shorter mate, not worth the nodes.
constexpr int qs_mate_stop_moves = 3;
// A table miss costs one ply from this depth on: without a table move the
// ordering is weak, and the shallower search fills the table for the next visit.
constexpr int tt_miss_reduction_depth = 4;
// Reverse futility: a static evaluation this far above beta per ply of depth is
// taken to hold; beyond the depth limit the guess is too rough.
constexpr int rfp_max_depth = 7;
constexpr int rfp_margin_per_ply = 121;
// Null move: tried below depth null_move_min_depth never (it would only reach
// quiescence), nor with max_null_moves_on_path passes already made on the way
// here (passes in a row hide zugzwang); deeper nodes reduce more.
constexpr int null_move_min_depth = 2;
constexpr int max_null_moves_on_path = 2;
constexpr int null_move_reduction = 3;
constexpr int null_move_deep_depth = 7;
constexpr int null_move_deep_reduction = 4;
// Late move reductions: from the lmr_first_move-th move on (the ordering's best
// guesses are searched in full), not in check and not at depth 1. At PV nodes
// the reduction is fixed: one ply for the next lmr_pv_gentle_moves, about a
// third of the depth after them.
constexpr int lmr_min_depth = 2;
constexpr int lmr_first_move = 4;
constexpr int lmr_pv_gentle_moves = 2;
// The root's capture hint: the best move this many depths back, from depth
// root_hint_age + 1 on (the latest ones are already the table move).
constexpr int root_hint_age = 3;
// Nodes between two clock readings of a search that watches its own deadline.
constexpr uint32_t deadline_poll_interval = 1024;
constexpr int fifty_move_halfmoves = 100;
constexpr uint64_t progress_interval_us = 1'000'000;  // between "info currmove" lines
// Between two reports of a root search that failed its window (none before the first).
constexpr uint64_t bound_report_interval_us = 1'000'000;

// Whether the search must end now: its stop flag is up, and depth 1, which every
// search completes, is behind it.
bool must_stop(const search_pars_t& ctx) {
    return ctx.stop->flag && !ctx.completing_first_depth;
}

// The deadline has passed: the whole search ends, every search thread's and this one's.
// Thread 0's flag is raised first; once it is up, thread 0 ends (and stops the others)
// or another thread is at it already.
void stop_on_time(search_pars_t& ctx) {
    ctx.deadline_us = 0;
    set_flag(ctx.stop);
    if (sp.empty() || sp[0]->stop->flag) return;
    for (search_pars_t* other : sp) set_flag(other->stop);
}

bool is_capture(const Move m) {
    const Move::Type t = m.type();
    return t == Move::ENPASSANT || t == Move::CAPTURE || t == Move::CAPTURE_PROMOTION;
}

bool is_capture_or_promotion(const Move m) {
    return is_capture(m) || m.type() == Move::PROMOTION;
}

// search() for a child node: one at depth 0 goes straight to quiescence, without
// the frame of a full node (most children of depth-1 nodes).
inline int search_child(const int depth, const int16_t alpha, const int16_t beta, const int null_move_depth,
                        const int16_t max_depth, Move* m, search_pars_t& ctx) {
    if (depth == 0) return qs(alpha, beta, ctx.pos.ply() - ctx.root_ply, ctx);
    return search(depth, alpha, beta, null_move_depth, max_depth, m, ctx);
}

}  // namespace

void update_history_at_cutoff(search_pars_t& ctx, const MoveList& move_list, const Move cutoff_move,
                              const int depth) {
    const int bonus = depth * depth;
    const Position& pos = ctx.pos;
    const Color side = pos.side_to_move();
    for (const Move& move : move_list) {
        if (pos.is_capture_move(move)) continue;
        const PieceType from_type = pos.piece_type_on(move.from_square()).value_or(PieceType::PAWN);
        const int index = history_index(side, from_type, move.to_square());
        if (move == cutoff_move) {
            update_history(ctx, index, bonus);
            return;
        }
        update_history(ctx, index, -bonus);
    }
}

bool is_insufficient_material_draw(const Position& pos) {
    if (pos.piece_type_bb(PieceType::PAWN) | pos.piece_type_bb(PieceType::ROOK) |
        pos.piece_type_bb(PieceType::QUEEN))
        return false;

    const Bitboard knights = pos.piece_type_bb(PieceType::KNIGHT);
    const Bitboard bishops = pos.piece_type_bb(PieceType::BISHOP);
    if (knights) return knights.popcount() == 1 && bishops.empty();

    constexpr Bitboard dark_squares(0xAA55AA55AA55AA55ull);  // a1 is dark
    constexpr Bitboard light_squares(0x55AA55AA55AA55AAull);
    return (bishops & dark_squares).empty() || (bishops & light_squares).empty();
}

bool is_fifty_move_draw(const Position& pos) {
    if (pos.halfmoves() < fifty_move_halfmoves) return false;
    return !pos.in_check() || !pos.legal_move_list().empty();  // a mate still counts
}

MoveList gen_qs_moves(Position& pos) {
    if (pos.in_check()) return pos.pseudo_legal_move_list();
    MoveList moves;
    pos.generate_promotions(moves);
    pos.generate_capture_moves(moves);
    return moves;
}

int qs(int alpha, const int beta, const int ply, search_pars_t& ctx) {
    ctx.pv.clear(ply);
    if (must_stop(ctx)) return 0;
    Position& pos = ctx.pos;
    if (ply >= qs_ply_cap) return ctx.eval_cache.evaluate(pos);

    count_shared(ctx.cs.data.qnodes);
    ctx.max_ply = std::max(ctx.max_ply, pos.ply());

    // Fifty-move rule, repetition, dead material.
    if (is_fifty_move_draw(pos) || pos.is_repeat(1) || is_insufficient_material_draw(pos)) return 0;

    const Color opponent = !pos.side_to_move();
    const bool in_check = pos.in_check();
    int best_score = -infinite_score;

    // Stand pat: outside check the side to move may decline every capture.
    if (!in_check) {
        best_score = ctx.eval_cache.evaluate(pos);
        if (best_score > alpha && best_score >= beta) {
            ctx.cs.data.n_standing_pat++;
            return best_score;
        }
        if (best_score > alpha) alpha = best_score;
    }

    MoveList move_list = gen_qs_moves(pos);
    sort_movelist_compare smc(ctx);

    int n_played = 0;
    for (const Move move : sorted_moves(move_list, smc)) {
        // Bad captures: a smaller victim on a defended square loses material; skipped
        // (before the legality test, which they would mostly pass).
        if (!in_check && is_capture(move)) {
            const int victim = move.type() == Move::ENPASSANT
                                   ? PieceType::PAWN
                                   : pos.piece_type_on(move.to_square()).value_or(PieceType::PAWN).value();
            const int attacker = pos.piece_type_on(move.from_square()).value_or(PieceType::PAWN).value();
            if (victim < attacker && !pos.attackers_to(move.to_square(), opponent).empty()) continue;
        }
        if (!pos.is_legal_generated_move(move)) continue;

        ctx.eval_cache.before_move(pos, move);
        pos.make_move(move);
        const int score = -qs(-beta, -alpha, ply + 1, ctx);
        pos.unmake_move();
        n_played++;

        if (score > best_score) {
            best_score = score;
            if (score > alpha) {
                alpha = score;
                ctx.pv.update(ply, move);
                if (score >= beta) {
                    ctx.cs.data.n_qmoves_cutoff += n_played;
                    ctx.cs.data.nmc_qnodes++;
                    return best_score;
                }
            }
        }

        // Mate found: no need to look further.
        if (n_played >= qs_mate_stop_moves && best_score >= mate_threshold) {
            ctx.cs.data.n_qs_early_stop++;
            return best_score;
        }
    }

    // Without check the stand-pat score stands, even in stalemate.
    if (n_played == 0 && in_check) return -mate_score + ply;
    return best_score;
}

int search(int depth, int16_t alpha, const int16_t beta, const int null_move_depth, const int16_t max_depth,
           Move* m, search_pars_t& ctx) {
    Position& pos = ctx.pos;
    // Moves played since the root (a null move counts): the distance of a mate
    // found here, whatever depth the reductions have consumed on the way.
    const int ply = pos.ply() - ctx.root_ply;
    if (depth == 0) return qs(alpha, beta, ply, ctx);
    ctx.pv.clear(ply);
    if (must_stop(ctx)) return 0;

    chess_stats& cs = ctx.cs;
    count_shared(cs.data.nodes);
    if (cs.data.nodes % deadline_poll_interval == 0) {
        const uint64_t deadline = ctx.deadline_us.load(std::memory_order_relaxed);
        if (deadline && esp_timer_get_time() >= deadline) stop_on_time(ctx);
    }
    ctx.max_ply = std::max(ctx.max_ply, pos.ply());
    const bool is_root_position = depth == max_depth;
    if (is_root_position) ctx.eval_cache.set_root(pos);

    // Draw by repetition, the fifty-move rule or dead material.
    if (!is_root_position &&
        (pos.is_repeat(1) || is_fifty_move_draw(pos) || is_insufficient_material_draw(pos))) {
        cs.data.n_draws++;
        return 0;
    }

    const int start_alpha = alpha;
    const bool is_pv = alpha != beta - 1;

    // Reverse futility pruning (below) may want the static evaluation; near the
    // leaves it is computed before the table is read, while the slot the parent
    // prefetched is still on its way from memory.
    const bool in_check = pos.in_check();
    const bool rfp_candidate = !is_root_position && beta <= mate_threshold && !in_check;
    const bool evaluated_early = rfp_candidate && depth <= rfp_max_depth;
    const int early_eval = evaluated_early ? ctx.eval_cache.evaluate(pos) : 0;

    // Transposition table: a deep enough bound decides a non-PV node at once;
    // a miss costs one ply of depth (tt_miss_reduction_depth).
    const uint64_t hash = pos.hash();
    const std::optional<tt_entry> te = tti.lookup(hash);
    cs.data.tt_query++;
    Move tt_move;
    int d = depth;
    if (te) {
        cs.data.tt_hit++;
        if (te->m) tt_move = Move(te->m);
        if (int(te->depth) >= depth && !is_pv) {
            const int work_score = eval_from_tt(te->score, ply);
            const tt_entry_flag flag = tt_entry_flag(te->flags);
            const bool usable = flag == EXACT || (flag == LOWERBOUND && work_score >= beta) ||
                                (flag == UPPERBOUND && work_score <= start_alpha);
            if (usable) {
                if (tt_move.value()) {
                    if (!is_root_position || (pos.is_legal_move(tt_move) && ctx.root_filter.allows(tt_move))) {
                        *m = tt_move;
                        return work_score;
                    }
                    cs.data.tt_invalid++;
                } else if (!is_root_position) {
                    return work_score;
                }
            }
        }
    } else if (depth >= tt_miss_reduction_depth) {
        d = depth - 1;
    }

    // Tablebases: an exact win, draw or loss below the root; stored like a search result.
    if (!is_root_position && with_syzygy && probed_in_search(pos, depth)) {
        cs.data.syzygy_queries++;
        if (const std::optional<int> s = probe_fathom_nonroot(pos)) {
            count_shared(cs.data.syzygy_query_hits);
            cs.data.tt_store++;
            tti.store(hash, EXACT, d, eval_to_tt(*s, ply), Move());
            return *s;
        }
    }

    const bool try_null_move = !is_root_position && null_move_depth < max_null_moves_on_path && !in_check &&
                               d >= null_move_min_depth;
    const int nm_depth =
        std::max(0, d - (d >= null_move_deep_depth ? null_move_deep_reduction : null_move_reduction));
    // The table entry after the pass starts loading before the reverse futility test.
    if (try_null_move && nm_depth > 0) tti.prefetch(pos.key_after_null_move());

    // Reverse futility pruning: near the leaves, a static evaluation far above
    // beta is unlikely to fall below it; not with a mate at stake nor in check.
    if (rfp_candidate && d <= rfp_max_depth) {
        cs.data.n_static_eval++;
        const int staticeval = evaluated_early ? early_eval : ctx.eval_cache.evaluate(pos);
        if (staticeval - rfp_margin_per_ply * d > beta) {
            cs.data.n_static_eval_hit++;
            return (beta + staticeval) / 2;
        }
    }

    // Null move: if passing still fails high, a real move will too. A reduced
    // search of the unchanged position confirms it (against zugzwang), and a
    // mate found after a pass is not trusted as a mate.
    if (try_null_move) {
        cs.data.n_null_move++;
        ctx.eval_cache.before_null_move(pos);
        pos.make_null_move();
        Move ignore;
        const int nmscore =
            -search_child(nm_depth, -beta, -beta + 1, null_move_depth + 1, max_depth, &ignore, ctx);
        pos.unmake_move();
        if (nmscore >= beta) {
            Move ignore2;
            const int verification =
                search_child(nm_depth, beta - 1, beta, null_move_depth, max_depth, &ignore2, ctx);
            if (verification >= beta) {
                cs.data.n_null_move_hit++;
                return std::abs(nmscore) < mate_threshold ? nmscore : beta;
            }
        }
    }

    // Move loop: table move and capture hint first, then captures, then quiet moves by history.
    ctx.pv.clear(ply);  // of the verification search, if any
    MoveList move_list;  // filled by the ordering: the table move may cut off before the rest is generated
    sort_movelist_compare smc(ctx);
    if (tt_move.value()) smc.add_first_move(tt_move);
    if (m->value() && pos.is_capture_move(*m)) smc.add_first_move(*m);

    const bool may_reduce = !in_check && d >= lmr_min_depth;
    Move new_move;  // shared by the children: each gets the best reply below its elder sibling as hint
    int best_score = -infinite_score;
    int n_played = 0;

    // At depth 1 every child is a quiescence search, which leaves the history alone.
    sorted_moves moves(move_list, smc, pos, d > 1);
    Move next;  // the move whose key next_key is, loading already
    uint64_t next_key = 0;
    for (const Move move : moves) {
        // The child's table entry starts loading while the move is checked and made,
        // and the next child's while this one is searched.
        const uint64_t child_key = move == next ? next_key : pos.key_after(move);
        if (d > 1) {
            tti.prefetch(child_key);
            if ((next = moves.next_after_latest()).value()) tti.prefetch(next_key = pos.key_after(next));
        }
        if (!pos.is_legal_generated_move(move)) continue;
        if (is_root_position) {
            if (!ctx.root_filter.allows(move)) continue;
            if (ctx.root_progress.enabled) ctx.root_progress.root_move(move, n_played + 1);
        }
        ctx.eval_cache.before_move(pos, move);
        pos.make_move(move, child_key);

        int score;
        bool is_lmr = false;
        if (n_played == 0) {
            score = -search_child(d - 1, -beta, -alpha, null_move_depth, max_depth, &new_move, ctx);
        } else {
            // Late move reductions: quiet moves the ordering ranks late rarely
            // matter, so they get a shallower search first.
            int child_depth = d - 1;
            if (may_reduce && n_played >= lmr_first_move && !is_capture_or_promotion(move)) {
                cs.data.n_lmr++;
                is_lmr = true;
                constexpr int last = lmr_table_size - 1;
                if (alpha == beta - 1)
                    child_depth = std::max(0, d - lmr_reductions[std::min(d, last)][std::min(n_played, last)]);
                else
                    child_depth = n_played < lmr_first_move + lmr_pv_gentle_moves ? d - 2 : (2 * d - 2) / 3;
            }

            // Principal-variation search: a null window proves the move no better;
            // a reduced move that beats alpha is searched again in full depth,
            // then with the full window when it lands inside it.
            score = -search_child(child_depth, -alpha - 1, -alpha, null_move_depth, max_depth, &new_move, ctx);
            if (is_lmr && score > alpha)
                score = -search_child(d - 1, -alpha - 1, -alpha, null_move_depth, max_depth, &new_move, ctx);
            if (score > alpha && score < beta)
                score = -search_child(d - 1, -beta, -alpha, null_move_depth, max_depth, &new_move, ctx);
        }

        pos.unmake_move();
        n_played++;

        if (score > best_score) {
            best_score = score;
            *m = move;
        }
        // Beta cutoff: the opponent avoids this node; a quiet cutoff move teaches the history.
        if (score > alpha) {
            ctx.pv.update(ply, move);
            if (score >= beta) {
                cs.data.n_lmr_hit += is_lmr;
                if (!is_capture(move)) {
                    update_history_at_cutoff(ctx, move_list, move, d);
                    cs.data.n_moves_cutoff += n_played;
                    cs.data.nmc_nodes++;
                }
                break;
            }
            alpha = int16_t(score);
        }
    }

    // No legal move: checkmate, scored by distance from the root, or stalemate.
    if (n_played == 0) best_score = in_check ? -mate_score + ply : 0;

    // Store the result, unless the search was stopped. A root that may not play
    // every move knows only part of its position, so it stores nothing.
    if (!must_stop(ctx) && !(is_root_position && ctx.root_filter.active())) {
        cs.data.tt_store++;
        const tt_entry_flag flag = best_score <= start_alpha ? UPPERBOUND
                                   : best_score >= beta      ? LOWERBOUND
                                                             : EXACT;
        const int tt_score = eval_to_tt(best_score, ply);
        if (best_score > start_alpha && m->value())
            tti.store(hash, flag, d, tt_score, *m);
        else if (tt_move.value())
            tti.store(hash, flag, d, tt_score, tt_move);
        else
            tti.store(hash, flag, d, tt_score);
    }

    return best_score;
}

void aspiration_window::fail_low(const int score) {
    if (alpha_repeat < max_widenings) {
        beta = int16_t((alpha + beta) / 2);
        alpha = int16_t(std::max(score - add_alpha, -mate_score));
        add_alpha = int16_t(add_alpha + add_alpha / margin_growth_divisor + 1);
        alpha_repeat++;
    } else {
        alpha = -mate_score;
    }
}

void aspiration_window::fail_high(const int score) {
    if (beta_repeat < max_widenings) {
        alpha = int16_t((alpha + beta) / 2);
        beta = int16_t(std::min(score + add_beta, mate_score));
        add_beta = int16_t(add_beta + add_beta / margin_growth_divisor + 1);
        beta_repeat++;
    } else {
        beta = mate_score;
    }
}

void aspiration_window::centre(const int score) {
    alpha = int16_t(std::max(score - add_alpha, -mate_score));
    beta = int16_t(std::min(score + add_beta, mate_score));
}

void aspiration_window::next_depth() {
    alpha_repeat = beta_repeat = 0;
    add_alpha = add_beta = initial_margin;
}

std::optional<time_limits_t> think_time_limits(const std::optional<int> search_time, const bool is_absolute_time) {
    if (!search_time || *search_time < 0) return std::nullopt;
    // thought_ms >= search_time, or thought_ms > search_time / 2, in whole ms
    return time_limits_t{is_absolute_time ? *search_time : *search_time / 2 + 1, *search_time};
}

void set_time_limits(search_pars_t& ctx, const uint64_t start_us, const time_limits_t& limits) {
    ctx.last_depth_us = start_us + uint64_t(std::max(limits.soft_ms, 0)) * 1000;
    if (limits.hard_ms > 0) ctx.deadline_us = start_us + uint64_t(limits.hard_ms) * 1000;
}

void clear_time_limits(search_pars_t& ctx) {
    ctx.deadline_us = 0;
    ctx.last_depth_us = 0;
}

double calculate_EBF(const std::vector<unsigned long long>& node_counts) {
    const size_t n = node_counts.size();
    if (n > 2) return std::sqrt(double(node_counts[n - 1]) / double(node_counts[n - 3]));
    return -1.0;
}

bool root_filter_t::allows(const Move m) const {
    if (!only.empty() && std::find(only.begin(), only.end(), m) == only.end()) return false;
    return std::find(excluded.begin(), excluded.end(), m) == excluded.end();
}

void root_progress_t::start(const bool on) {
    enabled = on;
    start_us = last_us = esp_timer_get_time();
}

void root_progress_t::root_move(const Move m, const int number) {
    const uint64_t now = esp_timer_get_time();
    if (now - start_us < progress_interval_us || now - last_us < progress_interval_us) return;
    last_us = now;
    printf("info currmove %s currmovenumber %d\n", m.to_str().c_str(), number);
}

namespace {

bool time_is_up(const search_pars_t& ctx) {
    const uint64_t last_depth = ctx.last_depth_us.load(std::memory_order_relaxed);
    return last_depth && esp_timer_get_time() >= last_depth;
}

// One line of a multi-line root search: its own aspiration window and move slot,
// and the principal variation of its latest completed search.
struct root_line {
    aspiration_window window;
    Move cur_move;
    Move move;
    int score = 0;
    std::vector<Move> pv;
};

// The principal variation the root search just left in the table of lines,
// when it starts with `move`; else `move` alone.
std::vector<Move> root_pv(const search_pars_t& ctx, const Move move) {
    std::vector<Move> pv = ctx.pv.root_line();
    if (pv.empty() || pv.front() != move) pv = {move};
    return pv;
}

}  // namespace

std::pair<Move, int> search_it(const std::optional<int> search_time, const bool is_absolute_time,
                               search_pars_t* ctx, const std::optional<int> ultimate_max_depth,
                               std::optional<unsigned long long> max_n_nodes, const bool output) {
    return search_it(think_time_limits(search_time, is_absolute_time), ctx, ultimate_max_depth, max_n_nodes,
                     output, root_options_t{}, esp_timer_get_time());
}

std::pair<Move, int> search_it(const std::optional<time_limits_t>& limits, search_pars_t* ctx,
                               const std::optional<int> ultimate_max_depth,
                               std::optional<unsigned long long> max_n_nodes, const bool output,
                               const root_options_t& root, const uint64_t clock_start_us) {
    const bool is_main_thread = ctx->thread_nr == 0;
    ctx->eval_cache.follow_network();

    // Every thread of a timed search watches the clock (every deadline_poll_interval nodes):
    // however many threads share the cores, the first to run after the deadline ends the search.
    // An untimed search keeps the limits a ponderhit may already have set.
    if (limits) set_time_limits(*ctx, clock_start_us, *limits);

    Position& pos = ctx->pos;
    const MoveList move_list = pos.legal_move_list();
    Move best_move = move_list.empty() ? Move() : move_list[0];
    int16_t best_score = 0;
    ctx->best_line.clear();

    if (move_list.size() < 2) {
        if (output)
            my_trace("info string only 1 move possible (%s for %s)\n", best_move.to_str().c_str(),
                     pos.fen().c_str());
        best_score = int16_t(ctx->eval_cache.evaluate(pos));
    } else {
        root_filter_t& filter = ctx->root_filter;
        filter = root_filter_t{};
        for (const Move m : root.searchmoves)
            if (move_list.contains(m)) filter.only.push_back(m);
        if (!filter.only.empty()) best_move = filter.only.front();
        const int n_root_moves = filter.only.empty() ? move_list.size() : int(filter.only.size());

        std::optional<strength_t> strength;
        if (root.elo) {
            strength = strength_for(*root.elo);
            max_n_nodes =
                std::min<unsigned long long>(max_n_nodes.value_or(strength->nodes), strength->nodes);
        }
        const int n_shown = std::clamp(root.multi_pv, 1, n_root_moves);
        const int n_lines = std::max(n_shown, std::min(strength ? strength->lines : 1, n_root_moves));
        const bool numbered = root.multi_pv > 1;

        ctx->root_ply = pos.ply();
        const int material = wdl_material(pos);
        ctx->root_progress.start(is_main_thread && output);

        std::vector<root_line> lines(n_lines);
        std::vector<root_line> completed;  // the lines of the last completed depth, best first
        std::vector<info_line_t> reported;            // their info lines (thread 0 with output)
        // Depth 1 runs whatever the limits and the stop flag say: every answer is a searched move.
        const int deepest = std::max(1, ultimate_max_depth.value_or(max_iteration_depth));
        ctx->completing_first_depth = true;
        int max_depth = 1;
        uint64_t last_bound_report_us = 0;
        // A root search that failed its window, with its bound and the line it has
        // (a fail high its new line, a fail low the line of the last depth), so that
        // a pane sees the score move while a depth takes long.
        const auto report_bound = [&](const int k, const int score, const info_line_t::bound_t bound,
                                      const std::vector<Move>& pv, const std::pair<uint64_t, uint64_t>& counts) {
            const uint64_t now = esp_timer_get_time();
            if (!is_main_thread || !output || k >= n_shown || now - clock_start_us < bound_report_interval_us ||
                now - last_bound_report_us < bound_report_interval_us)
                return;
            last_bound_report_us = now;
            info_line_t info;
            info.depth = max_depth;
            info.seldepth = ctx->max_ply - ctx->root_ply;
            info.multipv = numbered ? k + 1 : 0;
            info.score = score;
            info.bound = bound;
            info.wdl = wdl_of_score(score, material);
            info.nodes = counts.first;
            info.tbhits = counts.second;
            info.time_ms = (now - clock_start_us) / 1000;
            info.pv = pv;
            print_info_line(info);
        };
        std::vector<unsigned long long> node_counts;
        uint64_t previous_node_count = simple_search_statistics().first;

        while (max_depth <= deepest) {
            ctx->max_ply = ctx->root_ply;
            filter.excluded.clear();
            std::pair<uint64_t, uint64_t> counts;
            unsigned long long depth_nodes = 0;
            bool stopped = false;
            for (int k = 0; k < n_lines && !stopped; k++) {
                root_line& line = lines[k];
                for (;;) {
                    // Capture hint for the root: the best move from root_hint_age depths back.
                    if (k == 0 && max_depth > root_hint_age)
                        line.cur_move = ctx->best_moves[max_depth - root_hint_age];

                    const int score = search(max_depth, line.window.alpha, line.window.beta, 0, max_depth,
                                             &line.cur_move, *ctx);
                    if (must_stop(*ctx)) {
                        stopped = true;
                        break;
                    }

                    // Nodes per root search; with several lines, per depth.
                    counts = simple_search_statistics();
                    if (n_lines == 1)
                        node_counts.push_back(counts.first - previous_node_count);
                    else
                        depth_nodes += counts.first - previous_node_count;
                    previous_node_count = counts.first;

                    // A bound at the mate score cannot widen: a score beyond it stands.
                    if (score <= line.window.alpha && line.window.alpha > -mate_score) {
                        const bool known = !line.pv.empty() && filter.allows(line.pv.front());
                        report_bound(k, score, info_line_t::upper, known ? line.pv : std::vector<Move>{}, counts);
                        line.window.fail_low(score);
                        continue;
                    }
                    if (score >= line.window.beta && line.window.beta < mate_score) {
                        report_bound(k, score, info_line_t::lower, root_pv(*ctx, line.cur_move), counts);
                        line.window.fail_high(score);
                        continue;
                    }

                    chess_stats& cs = ctx->cs;
                    if (line.window.alpha != -infinite_score) {
                        cs.data.alpha_distance += std::abs(score - line.window.alpha);
                        cs.data.n_alpha_distances++;
                    }
                    if (line.window.beta != infinite_score) {
                        cs.data.beta_distance += std::abs(line.window.beta - score);
                        cs.data.n_beta_distances++;
                    }
                    line.window.centre(score);
                    line.move = line.cur_move;
                    line.score = score;
                    line.pv = root_pv(*ctx, line.move);
                    break;
                }
                if (stopped) break;
                filter.excluded.push_back(line.move);
            }

            if (stopped) {
                if (is_main_thread && output) {
                    my_trace("info string stop flag set\n");
                    // The last completed depth's lines again, whole, with the work done since:
                    // "bestmove" is the first move of its line 1.
                    const std::pair<uint64_t, uint64_t> now_counts = simple_search_statistics();
                    for (info_line_t info : reported) {
                        info.nodes = now_counts.first;
                        info.tbhits = now_counts.second;
                        info.time_ms = (esp_timer_get_time() - clock_start_us) / 1000;
                        print_info_line(info);
                    }
                }
                break;
            }

            if (n_lines > 1) {
                node_counts.push_back(depth_nodes);
                std::stable_sort(lines.begin(), lines.end(),
                                 [](const root_line& a, const root_line& b) { return a.score > b.score; });
            }
            // A depth cut short later rewrites the lines it finished: the move and its line come from here.
            completed = lines;
            // Only a completed depth gives the move: that of its line 1, the line reported first.
            best_move = lines[0].move;
            best_score = int16_t(lines[0].score);
            ctx->completing_first_depth = false;
            const uint64_t thought_ms = (esp_timer_get_time() - clock_start_us) / 1000;

            if (is_main_thread && output) reported.clear();
            if (is_main_thread && output)
                for (int k = 0; k < n_shown; k++) {
                    info_line_t info;
                    info.depth = max_depth;
                    info.seldepth = ctx->max_ply - ctx->root_ply;
                    info.multipv = numbered ? k + 1 : 0;
                    info.score = lines[k].score;
                    info.wdl = wdl_of_score(info.score, material);
                    info.nodes = counts.first;
                    info.tbhits = counts.second;
                    info.ebf = calculate_EBF(node_counts);
                    info.time_ms = thought_ms;
                    info.pv = lines[k].pv;
                    print_info_line(info);
                    reported.push_back(info);
                }

            if (time_is_up(*ctx)) {
                if (output) my_trace("info string time is up after %llu ms\n", (unsigned long long)thought_ms);
                break;
            }
            if (max_depth == max_iteration_depth) break;
            if (max_n_nodes && counts.first >= *max_n_nodes) {
                if (output)
                    my_trace("info string node limit reached with %llu nodes\n", (unsigned long long)counts.first);
                break;
            }
            if (root.mate && mates_within(best_score, *root.mate)) {
                if (output) my_trace("info string mate in %d found\n", mate_distance(best_score));
                break;
            }

            ctx->best_moves[max_depth] = best_move;
            max_depth++;
            for (root_line& line : lines) line.window.next_depth();
        }

        if (is_main_thread && output) emit_statistics(calculate_search_statistics(), "move statistics");
        if (strength && is_main_thread && completed.size() > 1) {
            std::vector<std::pair<Move, int>> choices;
            for (const root_line& line : completed) choices.emplace_back(line.move, line.score);
            best_move = choose_move(choices, strength->margin, strength_rng());
        }
        for (const root_line& line : completed)
            if (line.move == best_move) {
                ctx->best_line = line.pv;
                break;
            }
        filter = root_filter_t{};
        ctx->root_progress.enabled = false;
    }

    if (is_main_thread) set_flag(ctx->stop);
    clear_time_limits(*ctx);

    return {best_move, best_score};
}

void emit_statistics(const chess_stats& counts, const std::string& header) {
    const auto& s = counts.data;
    // 0 when nothing was counted, rather than nan or inf.
    const auto ratio = [](const double count, const double base) { return base ? count / base : 0.0; };
    const auto percent = [&](const double count, const double base) { return ratio(count, base) * 100.0; };
    my_trace("# * %s *\n", header.c_str());
    my_trace("# %llu search %llu qs: qs/s=%.3f, draws: %.2f%%, standing pat: %.2f%%\n",
             (unsigned long long)s.nodes, (unsigned long long)s.qnodes,
             ratio(s.qnodes, s.nodes), percent(s.n_draws, s.nodes), percent(s.n_standing_pat, s.qnodes));
    my_trace("# %.2f%% tt hit, %.2f tt query/store, %.2f%% syzygy hit\n", percent(s.tt_hit, s.tt_query),
             ratio(s.tt_query, s.tt_store), percent(s.syzygy_query_hits, s.syzygy_queries));
    my_trace("# avg bco index: %.2f, qs bco index: %.2f, qsearlystop: %.2f%%\n",
             ratio(s.n_moves_cutoff, s.nmc_nodes), ratio(s.n_qmoves_cutoff, s.nmc_qnodes),
             percent(s.n_qs_early_stop, s.qnodes));
    my_trace("# null move co: %.2f%%, LMR co: %.2f%%, static eval co: %.2f%%\n",
             percent(s.n_null_move_hit, s.n_null_move), percent(s.n_lmr_hit, s.n_lmr),
             percent(s.n_static_eval_hit, s.n_static_eval));
    my_trace("# avg a/b distance: %.2f/%.2f\n", ratio(s.alpha_distance, s.n_alpha_distances),
             ratio(s.beta_distance, s.n_beta_distances));
}
