// SPDX-License-Identifier: GPL-3.0-or-later
// Search threads: each thread's context and stop signal (the list sp), and the
// request record `work` through which requesters hand a search to the pool.
//
// Locking: work.search_fen_lock guards every field of `work` but the result,
// and the start of a search; work.result_lock guards the result. Each end_t has
// its own cv_lock. Order: search_fen_lock, then result_lock or a cv_lock. A
// context is touched only by its own search, and by requesters while no search
// runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libchess/move.h"
#include "libchess/position.h"
#include "pv_table.h"
#include "score.h"
#include "search_eval.h"
#include "stats.h"

// One thread's stop signal, on cache lines of its own (the flag is read at every node).
struct alignas(64) end_t {
    std::atomic_bool flag{false};
    std::condition_variable cv;  // notified whenever flag is set
    std::mutex cv_lock;          // held while flag changes and while waiting on cv
};

constexpr size_t history_malloc_size = 768 * sizeof(int16_t);  // 1536 bytes

// The moves the root of a search may play: those of `only` (all when it is
// empty) that are not in `excluded` (the moves of the earlier lines of a
// multi-line search).
struct root_filter_t {
    std::vector<libchess::Move> only;
    std::vector<libchess::Move> excluded;

    bool active() const { return !only.empty() || !excluded.empty(); }
    bool allows(const libchess::Move m) const;
};

// Thread 0's "info currmove" lines of a search with output: each root move is
// named, at most once a second, from the first second on.
struct root_progress_t {
    bool enabled = false;
    uint64_t start_us = 0;
    uint64_t last_us = 0;

    void start(bool on);
    void root_move(const libchess::Move m, const int number);
};

// One search thread's context, on cache lines of its own.
struct alignas(64) search_pars_t {
    int16_t* history;  // 768 cells, calloc'ed, freed with free()
    end_t* stop;
    const int thread_nr;
    chess_stats cs;
    libchess::Position pos;
    libchess::Move best_moves[128];  // best move per completed depth
    std::thread* thread_handle;
    // The time limits of the running search (microseconds, esp_timer_get_time;
    // 0: none): the search ends at deadline_us (the thread that sees it pass
    // stops every search thread), and no depth starts from last_depth_us on.
    // Cleared when a worker picks a request up, set by search_it for a timed
    // search and by a ponderhit (set_ponder_time_limits) while it searches.
    std::atomic<uint64_t> deadline_us{0};
    std::atomic<uint64_t> last_depth_us{0};
    // Set while depth 1 runs: the search completes it whatever its stop flag says.
    bool completing_first_depth = false;
    bool retiring = false;  // guarded by work.search_fen_lock: the worker ends
    SearchEval eval_cache{};
    root_filter_t root_filter{};
    root_progress_t root_progress{};
    // Length of the position's history at the root (a node's ply, which mates
    // are scored by, counts from it) and the longest one reached in the
    // current iteration: their difference is the selective depth.
    int root_ply = 0;
    int max_ply = 0;
    pv_table_t pv{};
    // The line of the move search_it returned last, as its info line reported
    // it: that move first; empty when the root was not searched.
    std::vector<libchess::Move> best_line{};
};

extern std::vector<search_pars_t*> sp;  // index = thread_nr

void set_flag(end_t* stop);
void clear_flag(end_t* stop);
void reset_search_statistics();
chess_stats calculate_search_statistics();
// (nodes + qnodes summed over all threads, syzygy_query_hits summed)
std::pair<uint64_t, uint64_t> simple_search_statistics();

// A search's time limits, in ms from its start: no depth starts once soft_ms
// have passed, and the search stops at hard_ms when that is above 0.
struct time_limits_t {
    int soft_ms = 0;
    int hard_ms = 0;
};

// What a search request asks of the root beyond its limits.
struct root_options_t {
    std::vector<libchess::Move> searchmoves;  // legal moves; empty: every legal move
    int multi_pv = 1;                         // lines reported, each with its own best move
    std::optional<int> mate;                  // ends the search once a mate in this many moves is found
    std::optional<int> elo;                   // limited playing strength (strength.h)
};

// The request and result record of the pool; every field guarded by
// search_fen_lock, but those of the result by result_lock.
struct work_t {
    std::mutex search_fen_lock;
    std::condition_variable search_cv;
    int search_version = 0;
    std::optional<time_limits_t> search_time_limits;
    std::optional<int> search_max_depth;
    std::optional<uint64_t> search_max_n_nodes;
    // When the request was published (esp_timer_get_time): its time counts from
    // here, however late a worker picks it up.
    uint64_t search_start_us = 0;
    std::condition_variable search_cv_finished;  // notified when search_count_running drops to 0
    bool search_output = false;
    root_options_t search_root;
    int search_count_running = 0;
    // A request can be picked up while open; thread 0 closes it after it has
    // published its result, stop_ponder and delete_threads close it too, so no
    // worker starts on a request that nobody waits for any more.
    bool search_open = false;
    // Thread 0 has picked the request up; the other workers wait for that.
    bool search_main_started = false;
    // The result, written under result_lock; search_published is set (and its
    // waiters woken) under it too, and waited for with its wait(). The first
    // result of a request counts: thread 0's, or the null move of a request
    // closed before it. Thread 0 publishes without search_fen_lock, and the
    // other workers wait for the result before they take that lock: many
    // workers that end at once would otherwise queue for it ahead of thread 0,
    // and on few cores each turn in the queue waits for a core. A worker that
    // picks up a request that has its result raises its stop flag at once.
    std::mutex result_lock;
    libchess::Move search_best_move;
    int search_best_score = no_score;
    std::vector<libchess::Move> search_best_line;  // thread 0's best_line; empty with the null move
    std::atomic_bool search_published{false};
    // Set by the stop handler for the "go" being handled: a worker that picks the
    // request up later raises its stop flag at once, so such a stop is not lost.
    bool stop_pending = false;
    // Set by the ponderhit handler for the "go" being handled: a ponder request
    // published after it is searched as an ordinary one.
    bool ponderhit_pending = false;
    // Workers that have started and not ended; allocate_threads returns when
    // every worker it created has started.
    int search_threads_started = 0;
    // The request is a ponder search: its workers search without its time limit
    // until set_ponder_time_limits ends the pondering. Its time counts from
    // search_start_us, when the request was published.
    bool search_pondering = false;
};
extern work_t work;

void searcher(search_pars_t* const ctx);
void prepare_threads_state();  // call with work.search_fen_lock held
// Resizes the pool to n workers, each context back in its initial state but
// for the position of the kept ones (thread 0's is the position to search). The
// workers that already run are kept (thread 0 is never ended here); when the
// system cannot give a new thread, the pool keeps the workers it has and the
// thread library's std::system_error is thrown (sp.size() tells how many).
void allocate_threads(const int n);
void delete_threads();
void start_ponder();
void stop_ponder();

// The limits of one search request.
struct search_request_t {
    std::optional<time_limits_t> time_limits;
    std::optional<int> max_depth;
    std::optional<uint64_t> max_n_nodes;
    bool output = false;
    root_options_t root;
    bool ponder = false;  // searched without the time limit until set_ponder_time_limits
};
// Request protocol: start_search copies thread 0's position to the other
// threads and wakes the pool; wait_search sleeps until thread 0 has published
// its result (the null move when the position has no legal move) and every
// worker is idle again. It does so in two steps, which an answer that must not
// wait for many workers to end (they may wait long for a core) takes apart:
// wait_search_result returns at the publication, wait_search_idle when every
// worker is idle.
void start_search(const search_request_t& request);
std::pair<libchess::Move, int> wait_search();
struct search_result_t {
    libchess::Move move;
    int score;
    std::vector<libchess::Move> line;  // search_pars_t::best_line of thread 0
};
search_result_t wait_search_result();
void wait_search_idle();
// With work.search_fen_lock held: a ponder search goes on as the timed search
// of its request, its time counted from the request's start (a search that has
// already used that time stops at once). No effect on any other search.
void set_ponder_time_limits();

// Set from the command line (-p) before the threads start, and by their UCI
// options from the UCI thread. allow_ponder (Ponder): "bestmove" names a ponder
// move; background_ponder (Background Ponder): a search runs on after it.
extern std::atomic_bool allow_ponder;
extern std::atomic_bool background_ponder;
extern bool with_syzygy;
extern std::string syzygy_path;  // the -s folder; the default of the SyzygyPath option
