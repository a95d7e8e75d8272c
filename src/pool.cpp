// SPDX-License-Identifier: GPL-3.0-or-later
// The pool of search workers: every worker runs the full iterative deepening on
// its own copy of thread 0's position; only thread 0's result counts, the
// others help through the shared transposition table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>

#include "console.h"
#include "main.h"
#include "search.h"

work_t work;
std::atomic_bool allow_ponder{false};
std::atomic_bool background_ponder{false};

void prepare_threads_state() {
    search_pars_t* const main_thread = sp.at(0);
    clear_flag(main_thread->stop);
    for (size_t i = 1; i < sp.size(); i++) {
        sp[i]->pos = main_thread->pos;
        clear_flag(sp[i]->stop);
    }
}

// The current request's result, unless it has one already.
static void publish_result(const libchess::Move move, const int score,
                           const std::vector<libchess::Move>& line) {
    std::lock_guard<std::mutex> lock(work.result_lock);
    if (work.search_published) return;
    work.search_best_move = move;
    work.search_best_score = score;
    work.search_best_line = line;
    work.search_published = true;
    work.search_published.notify_all();
}

// With search_fen_lock held: no worker may pick up the current request any
// more, and a requester still waiting for it gets the null move.
static void close_request() {
    work.search_open = false;
    publish_result(libchess::Move(), no_score, {});
}

void searcher(search_pars_t* const ctx) {
    const int i = ctx->thread_nr;
    printf("Thread %d started\n", i);
    int served_version = -1;
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    work.search_threads_started++;
    work.search_cv_finished.notify_all();

    for (;;) {
        // Thread 0 picks a request up first: with many more workers than cores, a
        // worker waits long for the lock, and thread 0 should not wait behind them all.
        work.search_cv.wait(lock, [&] {
            return ctx->retiring || (work.search_open && work.search_version != served_version &&
                                     (i == 0 || work.search_main_started));
        });
        if (ctx->retiring) {
            work.search_threads_started--;
            lock.unlock();
            printf("Thread %d finished\n", i);
            return;
        }
        const std::optional<time_limits_t> time_limits =
            work.search_pondering ? std::nullopt : work.search_time_limits;
        const std::optional<int> max_depth = work.search_max_depth;
        const std::optional<uint64_t> max_n_nodes = work.search_max_n_nodes;
        const uint64_t start_us = work.search_start_us;
        const bool output = work.search_output && i == 0;
        const root_options_t root = work.search_root;
        served_version = work.search_version;
        work.search_count_running++;
        clear_flag(ctx->stop);
        if (work.stop_pending || work.search_published) set_flag(ctx->stop);
        // A ponderhit sets the limits under this lock, also those of a worker that
        // has not picked up the request yet, or one whose search has just ended.
        clear_time_limits(*ctx);
        if (i == 0) {
            work.search_main_started = true;
            work.search_cv.notify_all();
        }
        lock.unlock();

        const auto [best_move, best_score] =
            search_it(time_limits, ctx, max_depth,
                      max_n_nodes ? std::optional<unsigned long long>(*max_n_nodes) : std::nullopt, output,
                      root, start_us);

        // Thread 0's result first, then the other workers' stop: one that picks the
        // request up meanwhile has cleared its flag before it checks for a result.
        if (i == 0) {
            publish_result(best_move, best_score, ctx->best_line);
            for (search_pars_t* other : sp) set_flag(other->stop);
        } else {
            work.search_published.wait(false);
        }
        lock.lock();
        if (i == 0) work.search_open = false;
        work.search_count_running--;
        if (work.search_count_running == 0) work.search_cv_finished.notify_all();
    }
}

void start_search(const search_request_t& request) {
    std::lock_guard<std::mutex> lock(work.search_fen_lock);
    prepare_threads_state();
    work.search_time_limits = request.time_limits;
    work.search_max_depth = request.max_depth;
    work.search_max_n_nodes = request.max_n_nodes;
    work.search_version++;
    work.search_output = request.output;
    work.search_root = request.root;
    work.search_start_us = esp_timer_get_time();
    work.search_main_started = false;
    work.search_published = false;
    work.search_pondering = request.ponder && !work.ponderhit_pending;
    work.search_open = true;
    if (work.stop_pending)
        for (search_pars_t* ctx : sp) set_flag(ctx->stop);
    work.search_cv.notify_all();
}

std::pair<libchess::Move, int> wait_search() {
    const search_result_t result = wait_search_result();
    wait_search_idle();
    return {result.move, result.score};
}

search_result_t wait_search_result() {
    work.search_published.wait(false);
    std::lock_guard<std::mutex> lock(work.result_lock);
    return {work.search_best_move, work.search_best_score, work.search_best_line};
}

void wait_search_idle() {
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    work.search_cv_finished.wait(lock, [] { return work.search_count_running == 0; });
}

void set_ponder_time_limits() {
    if (!work.search_pondering) return;
    work.search_pondering = false;
    // A worker that picks the request up from now on reads its time limit; one
    // that already searches gets it here.
    if (!work.search_published && work.search_time_limits)
        for (search_pars_t* ctx : sp) set_time_limits(*ctx, work.search_start_us, *work.search_time_limits);
}

void start_ponder() {
    my_trace("# start ponder\n");
    start_search(search_request_t{});
    my_trace("# ponder started\n");
}

// With search_fen_lock held: ends any search, closes its request and waits
// until every worker is idle. A closed request wakes no idle worker, so none
// is woken: with many workers, each would take the lock in turn.
static void quiesce(std::unique_lock<std::mutex>& lock) {
    for (search_pars_t* ctx : sp) set_flag(ctx->stop);
    close_request();
    work.search_cv_finished.wait(lock, [] { return work.search_count_running == 0; });
}

void stop_ponder() {
    my_trace("# stop ponder\n");
    {
        std::unique_lock<std::mutex> lock(work.search_fen_lock);
        quiesce(lock);
    }
    my_trace("# ponder stopped\n");

    const chess_stats sum = calculate_search_statistics();
    if (sum.data.nodes || sum.data.qnodes) emit_statistics(sum, "ponder statistics");
}

static search_pars_t* new_context(const int i) {
    auto* history = static_cast<int16_t*>(calloc(1, history_malloc_size));
    if (!history) throw std::bad_alloc();
    return new search_pars_t{history, new end_t, i, chess_stats(), libchess::Position(), {}, nullptr};
}

static void free_context(search_pars_t* ctx) {
    delete ctx->stop;
    free(ctx->history);
    delete ctx;
}

// A kept worker's context, idle, back in the state a new one starts in, but for
// its position: thread 0's is the position the GUI gave last.
static void reset_context(search_pars_t* ctx) {
    memset(ctx->history, 0, history_malloc_size);
    ctx->cs.reset();
    std::fill(std::begin(ctx->best_moves), std::end(ctx->best_moves), libchess::Move());
    clear_flag(ctx->stop);
}

// Ends the workers from index `first` on and frees their contexts; the others
// are left idle.
static void end_workers(const size_t first) {
    {
        std::unique_lock<std::mutex> lock(work.search_fen_lock);
        quiesce(lock);
        for (size_t i = first; i < sp.size(); i++) sp[i]->retiring = true;
        work.search_cv.notify_all();
    }
    // A worker may read the other contexts (statistics, stop flags) until it
    // has ended, so all are joined before any context is freed.
    for (size_t i = first; i < sp.size(); i++) {
        sp[i]->thread_handle->join();
        delete sp[i]->thread_handle;
    }
    for (size_t i = first; i < sp.size(); i++) free_context(sp[i]);
    sp.resize(first);
}

static void wait_workers_started() {
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    work.search_cv_finished.wait(lock, [] { return work.search_threads_started == int(sp.size()); });
}

void allocate_threads(const int n) {
    const size_t wanted = size_t(n);
    end_workers(std::min(sp.size(), wanted));
    for (search_pars_t* ctx : sp) reset_context(ctx);
    // Every context is in sp before a new worker starts.
    size_t started = sp.size();
    while (sp.size() < wanted) sp.push_back(new_context(int(sp.size())));
    try {
        for (; started < wanted; started++) sp[started]->thread_handle = new std::thread(searcher, sp[started]);
    } catch (const std::system_error&) {
        for (size_t i = started; i < wanted; i++) free_context(sp[i]);
        sp.resize(started);
        wait_workers_started();
        throw;
    }
    wait_workers_started();
}

void delete_threads() {
    end_workers(0);
}
