// The pool of search workers: every worker runs the full iterative deepening on
// its own copy of thread 0's position; only thread 0's result counts, the
// others help through the shared transposition table.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "console.h"
#include "main.h"
#include "search.h"

work_t work;
bool allow_ponder = false;

void prepare_threads_state() {
    search_pars_t* const main_thread = sp.at(0);
    clear_flag(main_thread->stop);
    for (size_t i = 1; i < sp.size(); i++) {
        sp[i]->pos = main_thread->pos;
        clear_flag(sp[i]->stop);
    }
}

// With search_fen_lock held: no worker may pick up the current request any
// more, and a requester still waiting for it gets the null move.
static void close_request() {
    work.search_open = false;
    if (!work.search_published) {
        work.search_published = true;
        work.search_best_move = libchess::Move();
        work.search_best_score = -32768;
    }
    work.search_cv_finished.notify_all();
}

void searcher(const int i) {
    printf("Thread %d started\n", i);
    search_pars_t* const ctx = sp.at(i);  // sp is complete before any worker starts
    int served_version = -1;
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    work.search_threads_started++;
    work.search_cv_finished.notify_all();

    for (;;) {
        work.search_cv.wait(lock, [&] {
            return work.reconfigure_threads || (work.search_open && work.search_version != served_version);
        });
        if (work.reconfigure_threads) {
            lock.unlock();
            printf("Thread %d finished\n", i);
            return;
        }
        const int think_time = work.search_think_time;
        const bool is_abs_time = work.search_is_abs_time;
        const int max_depth = work.search_max_depth;
        const std::optional<uint64_t> max_n_nodes = work.search_max_n_nodes;
        const bool output = work.search_output && i == 0;
        const root_options_t root = work.search_root;
        served_version = work.search_version;
        work.search_count_running++;
        clear_flag(ctx->stop);
        if (work.stop_pending) set_flag(ctx->stop);
        lock.unlock();

        const auto [best_move, best_score] =
            search_it(think_time, is_abs_time, ctx, max_depth,
                      max_n_nodes ? std::optional<unsigned long long>(*max_n_nodes) : std::nullopt, output, root);

        lock.lock();
        if (i == 0) {
            work.search_best_move = best_move;
            work.search_best_score = best_score;
            work.search_published = true;
            work.search_open = false;
            for (search_pars_t* other : sp) set_flag(other->stop);
        }
        work.search_count_running--;
        work.search_cv_finished.notify_all();
    }
}

void start_search(const search_request_t& request) {
    std::lock_guard<std::mutex> lock(work.search_fen_lock);
    prepare_threads_state();
    work.search_think_time = request.think_time;
    work.search_is_abs_time = request.is_abs_time;
    work.search_max_depth = request.max_depth;
    work.search_max_n_nodes = request.max_n_nodes;
    work.search_version++;
    work.search_best_move = libchess::Move();
    work.search_best_score = -32768;
    work.search_output = request.output;
    work.search_root = request.root;
    work.search_published = false;
    work.search_open = true;
    if (work.stop_pending)
        for (search_pars_t* ctx : sp) set_flag(ctx->stop);
    work.search_cv.notify_all();
}

std::pair<libchess::Move, int> wait_search() {
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    work.search_cv_finished.wait(lock,
                                 [] { return work.search_published && work.search_count_running == 0; });
    return {work.search_best_move, work.search_best_score};
}

void start_ponder() {
    my_trace("# start ponder\n");
    start_search(search_request_t{});
    my_trace("# ponder started\n");
}

void stop_ponder() {
    my_trace("# stop ponder\n");
    {
        std::unique_lock<std::mutex> lock(work.search_fen_lock);
        for (search_pars_t* ctx : sp) set_flag(ctx->stop);
        close_request();
        work.search_cv.notify_all();
        work.search_cv_finished.wait(lock, [] { return work.search_count_running == 0; });
    }
    my_trace("# ponder stopped\n");

    const chess_stats sum = calculate_search_statistics();
    if (sum.data.nodes || sum.data.qnodes) emit_statistics(sum, "ponder statistics");
}

void allocate_threads(const int n) {
    delete_threads();
    for (int i = 0; i < n; i++) {
        auto* history = static_cast<int16_t*>(calloc(1, history_malloc_size));
        if (!history) throw std::bad_alloc();
        sp.push_back(
            new search_pars_t{history, new end_t, i, chess_stats(), libchess::Position(), {}, nullptr});
    }
    for (search_pars_t* ctx : sp) ctx->thread_handle = new std::thread(searcher, ctx->thread_nr);
    std::unique_lock<std::mutex> lock(work.search_fen_lock);
    work.search_cv_finished.wait(lock, [n] { return work.search_threads_started == n; });
}

void delete_threads() {
    {
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        work.reconfigure_threads = true;
        for (search_pars_t* ctx : sp) set_flag(ctx->stop);
        close_request();
        work.search_cv.notify_all();
    }
    // Every worker may read the other contexts (statistics, stop flags) until it
    // has ended, so all are joined before any context is freed.
    for (search_pars_t* ctx : sp) {
        if (ctx->thread_handle) {
            ctx->thread_handle->join();
            delete ctx->thread_handle;
        }
    }
    for (search_pars_t* ctx : sp) {
        delete ctx->stop;
        free(ctx->history);
        delete ctx;
    }
    sp.clear();
    std::lock_guard<std::mutex> lock(work.search_fen_lock);
    work.reconfigure_threads = false;
    work.search_threads_started = 0;
}
