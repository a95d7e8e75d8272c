// SPDX-License-Identifier: GPL-3.0-or-later
#include "go.h"

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <tuple>

#include "console.h"
#include "info_line.h"
#include "main.h"
#include "perft.h"
#include "score.h"
#include "search.h"
#include "syzygy.h"
#include "tt.h"

// The UCI loop calls the stop handler exactly once for every go thread, just
// before it joins it, and that may be before the thread has even started. The
// state below, guarded by work.search_fen_lock, tells whose stop a call is.
enum class go_phase { idle, running, finished };
static go_phase phase = go_phase::idle;  // of the latest go handler; idle before the first
static bool stop_seen = false;           // the latest go handler has had its stop call
static bool stop_for_next = false;       // a stop for a go thread that has not started yet
static bool go_ponders = false;          // the latest go handler's "go" is a "go ponder"
static bool ponderhit_for_next = false;  // a ponderhit for a go thread that has not started yet
// Notified when stop_seen or work.ponderhit_pending is set.
static std::condition_variable stop_or_ponderhit_arrived;

std::atomic<int> move_overhead{0};

go_settings_t go_settings;

std::vector<libchess::Move> legal_searchmoves(const libchess::Position& pos,
                                              const std::vector<std::string>& words) {
    const libchess::MoveList legal = pos.legal_move_list();
    std::vector<libchess::Move> moves;
    for (const std::string& word : words) {
        const std::optional<libchess::Move> m = libchess::Move::from(word);
        if (!m || !legal.contains(*m)) {
            printf("info string searchmoves: %s move \"%s\" ignored\n", m ? "illegal" : "malformed",
                   word.c_str());
            continue;
        }
        if (std::find(moves.begin(), moves.end(), *m) == moves.end()) moves.push_back(*m);
    }
    return moves;
}

std::optional<int> mate_limit(const std::optional<int>& n) {
    if (n && *n < 1) {
        printf("info string mate %d: a mate needs at least one move; searching without it\n", *n);
        return std::nullopt;
    }
    return n;
}

constexpr double soft_share_of_share = 0.75;
constexpr double max_hard_shares = 4.0;
// The hard limit leaves on the clock clock_reserve_ms and a part of the rest:
// at the last move of a control a fifth, else half (a latency that swallows
// the increment then still leaves time for the moves to come). On a loaded
// machine the GUI counts 50-70 ms more than the search took.
constexpr double clock_reserve_ms = 50.0;
constexpr double last_move_clock_part = 0.8;
constexpr double clock_part = 0.5;
// Taken off every share besides the overhead: the clock keeps about h times as
// much, which only the latency of the moves to come spends, so that in a long
// game without increment the clock does not run down to nothing.
constexpr double latency_allowance_ms = 20.0;

int clock_horizon(const std::optional<int>& moves_to_go) {
    return moves_to_go && *moves_to_go >= 1 ? std::min(*moves_to_go, max_clock_horizon) : sudden_death_horizon;
}

// In whole ms, from 1 to the largest int.
static int limit_ms(const double ms) {
    return int(std::clamp(std::trunc(ms), 1.0, double(std::numeric_limits<int>::max())));
}

time_limits_t allot_time(const int64_t ms, const int64_t time_inc, const std::optional<int>& moves_to_go,
                         const int overhead) {
    const int h = clock_horizon(moves_to_go);
    // In double: exact for every clock below 2^53 ms, and nothing wraps.
    const double usable = double(ms) - overhead;
    const double share = (double(ms) + (h - 1) * double(time_inc)) / h - overhead - latency_allowance_ms;
    const double clock_cap = (usable - clock_reserve_ms) * (h == 1 ? last_move_clock_part : clock_part);
    const double hard = std::min(share * std::min(max_hard_shares, (h + 1) / 2.0), clock_cap);
    const double soft = std::min(share * soft_share_of_share, hard);
    return {limit_ms(soft), limit_ms(hard)};
}

static void ponderhit_ignored() {
    printf("info string ponderhit without a ponder search, ignored\n");
}

static void start_go(const bool ponder) {
    std::lock_guard<std::mutex> lock(work.search_fen_lock);
    phase = go_phase::running;
    stop_seen = work.stop_pending = stop_for_next;
    go_ponders = ponder;
    work.ponderhit_pending = ponderhit_for_next;
    if (ponderhit_for_next && !ponder) ponderhit_ignored();
    stop_for_next = ponderhit_for_next = false;
}

static void finish_go() {
    std::lock_guard<std::mutex> lock(work.search_fen_lock);
    phase = go_phase::finished;
    work.stop_pending = work.ponderhit_pending = false;
}

void stop_handler() {
    {
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        if (phase == go_phase::running) {
            stop_seen = work.stop_pending = true;
            for (search_pars_t* ctx : sp) set_flag(ctx->stop);
            stop_or_ponderhit_arrived.notify_all();
        } else if (phase == go_phase::finished && !stop_seen) {
            stop_seen = true;  // the answered go's own call: nothing left to stop
        } else {
            stop_for_next = true;
        }
    }
    my_trace("# stop_handler invoked\n");
}

void ponderhit_handler() {
    {
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        if (phase == go_phase::running) {
            if (!go_ponders || work.ponderhit_pending) {
                ponderhit_ignored();
            } else {
                work.ponderhit_pending = true;
                set_ponder_time_limits();
                stop_or_ponderhit_arrived.notify_all();
            }
        } else if ((phase == go_phase::finished && !stop_seen) || ponderhit_for_next) {
            ponderhit_ignored();  // the go thread has answered already, or has one kept for it
        } else {
            ponderhit_for_next = true;
        }
    }
    my_trace("# ponderhit_handler invoked\n");
}

// A search that only "stop" ends holds its answer until then (UCI forbids an
// unasked bestmove in infinite mode), however early it found its move; a
// ponder search holds it until "stop" or "ponderhit".
static void wait_for_stop(const bool or_ponderhit) {
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    stop_or_ponderhit_arrived.wait(lock, [&] { return stop_seen || (or_ponderhit && work.ponderhit_pending); });
}

// The reply a GUI may ponder on: the second move of the line the search
// reported for best_move, else of the line the table holds after it (legal, as
// both lines are), if either has one.
static std::optional<std::string> ponder_move_after(const libchess::Position& pos,
                                                    const libchess::Move best_move,
                                                    const std::vector<libchess::Move>& reported_line) {
    if (reported_line.size() >= 2 && reported_line[0] == best_move) return reported_line[1].to_str();
    const std::vector<libchess::Move> pv = get_pv_from_tt(pos, best_move);
    if (pv.size() < 2) return std::nullopt;
    return pv[1].to_str();
}

// "go perft N" counts instead of searching and answers no "bestmove"; "stop"
// and "quit" end it. A depth below 1 has already been named by the UCI loop.
static void go_perft(const int depth) {
    start_go(false);
    try {
        stop_ponder();
        if (depth > max_perft_depth)
            printf("info string go: ignoring perft \"%d\" (the deepest is %d)\n", depth, max_perft_depth);
        else if (depth >= 1)
            perft_divide(sp.at(0)->pos, depth, [] {
                std::lock_guard<std::mutex> lock(work.search_fen_lock);
                return work.stop_pending;
            });
    } catch (const std::exception& e) {
        printf("# EXCEPTION in main: %s\n", e.what());
    }
    finish_go();
}

void go_handler(const libchess::UCIGoParameters& p, chess_stats& global_cs) {
    if (p.perft) return go_perft(*p.perft);
    start_go(p.ponder);
    bool answered = false;
    try {
        const uint64_t start_ts = esp_timer_get_time();
        reset_search_statistics();
        stop_ponder();

        search_pars_t* const main_thread = sp.at(0);
        const libchess::Position& pos = main_thread->pos;
        my_trace("# position: %s\n", pos.fen().c_str());
        // A movetime of 0 beside a depth is no time limit; without the side to move's clock there is none.
        std::optional<time_limits_t> time_limits;
        if (p.movetime) {
            const int ms = int(std::min<int64_t>(*p.movetime, std::numeric_limits<int>::max()));
            if (!(p.depth && ms == 0)) time_limits = time_limits_t{ms, ms};
        } else {
            const bool white = pos.side_to_move() == libchess::WHITE;
            const std::optional<int64_t> clock = white ? p.wtime : p.btime;
            const int64_t ms = clock.value_or(0);
            const int64_t time_inc = white ? p.winc.value_or(0) : p.binc.value_or(0);
            const int64_t ms_opponent = white ? p.btime.value_or(0) : p.wtime.value_or(0);
            const int64_t time_inc_opp = white ? p.binc.value_or(0) : p.winc.value_or(0);
            if (clock) time_limits = allot_time(ms, time_inc, p.movestogo, move_overhead);
            my_trace(
                "# My time: %lld ms, inc: %lld ms, opponent time: %lld ms, inc: %lld ms, full: %d, half: %d, "
                "moves_to_go: %d, tt: %d\n",
                (long long)ms, (long long)time_inc, (long long)ms_opponent, (long long)time_inc_opp,
                pos.fullmoves(), pos.halfmoves(), clock_horizon(p.movestogo), tti.get_per_mille_filled());
        }

        // Held until "stop" unless it ends by a limit of its own, or (go mate) by the mate it was to find.
        const bool until_stop = p.infinite || (!p.movetime && !time_limits && !p.depth && !p.nodes);

        root_options_t root;
        if (p.searchmoves) root.searchmoves = legal_searchmoves(pos, *p.searchmoves);
        root.mate = mate_limit(p.mate);
        root.multi_pv = go_settings.multi_pv;
        if (go_settings.limit_strength) root.elo = go_settings.elo.load();

        libchess::Move best_move;
        std::vector<libchess::Move> best_line;  // as the search reported it
        bool mate_found = false;
        std::optional<std::pair<libchess::Move, int>> probe_result;
        if (pos.legal_move_list().empty()) {
            my_trace("# no legal move\n");
        } else {
            // The root probe gives one move of its own choice: not what a restricted or multi-line search
            // asks, and its distance to a zeroing move is no mate distance for go mate to stop at.
            if (with_syzygy && root.searchmoves.empty() && root.multi_pv == 1 && !root.mate) {
                main_thread->cs.data.syzygy_queries++;
                probe_result = probe_fathom_root(pos);
            }
            if (probe_result) {
                main_thread->cs.data.syzygy_query_hits++;
                best_move = probe_result->first;
                my_trace("# Syzygy hit %s with score %d\n", best_move.to_str().c_str(), probe_result->second);
                print_tb_root_info(pos, *probe_result, (esp_timer_get_time() - start_ts) / 1000);
            } else {
                search_request_t request;
                request.time_limits = time_limits;
                request.max_depth = p.depth;
                request.max_n_nodes = p.nodes;
                request.output = true;
                request.root = root;
                request.ponder = p.ponder;
                start_search(request);
                const search_result_t result = wait_search_result();
                best_move = result.move;
                best_line = result.line;
                mate_found = root.mate && mates_within(result.score, *root.mate);
            }
        }
        // After a ponderhit the search is the ordinary one of its "go".
        if (p.ponder) wait_for_stop(true);
        if (until_stop && !(mate_found && !p.infinite)) wait_for_stop(false);
        finish_go();

        const std::optional<std::string> ponder_move =
            allow_ponder && best_move.value() ? ponder_move_after(pos, best_move, best_line) : std::nullopt;
        libchess::UCIService::bestmove(best_move.to_str(), ponder_move, std::cout);
        answered = true;
        // The other workers end their searches before their statistics are summed and the next starts.
        wait_search_idle();
        if (time_limits)
            my_trace("info string had %d ms (no new depth from %d ms on), used %.3f ms (including overhead)\n",
                     time_limits->hard_ms, time_limits->soft_ms, (esp_timer_get_time() - start_ts) / 1000.0);

        if (pos.game_state() != libchess::GameState::IN_PROGRESS)
            emit_statistics(global_cs, "global statistics");
        global_cs.add(calculate_search_statistics());

        // A full-strength ponder search would lend a limited one its table.
        if (background_ponder && !root.elo) start_ponder();
    } catch (const std::exception& e) {
        finish_go();
        printf("# EXCEPTION in main: %s\n", e.what());
        if (!answered) libchess::UCIService::bestmove(libchess::Move().to_str(), std::nullopt, std::cout);
    }
}
