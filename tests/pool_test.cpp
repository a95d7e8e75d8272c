// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "console.h"
#include "main.h"
#include "search.h"

namespace {

// Drives the pool of search threads through its life: a test allocates threads, sets the position
// in sp[0], opens a request with start_search or start_ponder, ends it and then inspects the
// result. The threads share the work record, whose running count is read under search_fen_lock
// because workers change it meanwhile. The reduction table is filled once, before the first
// search.
class Pool : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_lmr(); }
    // Runs after a failed ASSERT as well, so no worker outlives its test. One test has already
    // deleted the pool by then, so a second call must work on an empty one.
    void TearDown() override { delete_threads(); }
    static int running() {
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        return work.search_count_running;
    }
};

TEST_F(Pool, FourThreadsSearchTogetherAndThreadZerosMoveIsPublished) {
    allocate_threads(4);
    ASSERT_EQ(sp.size(), 4u);
    const libchess::Position pos("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    // Only thread 0 gets the position; the loop at the end checks that it reached the others.
    sp[0]->pos = pos;

    // No limits: the request stays open until every worker has joined in and it is stopped.
    start_search(search_request_t{});
    // The deadline turns a worker that never joins into a failed test instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(running(), 4) << "not every worker picked up the request";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few depths for thread 0
    // Without limits the search ends only when stopped, so every context's flag has to be set
    // before wait_search.
    for (search_pars_t* ctx : sp) set_flag(ctx->stop);
    const auto [move, score] = wait_search();

    EXPECT_EQ(running(), 0);
    EXPECT_TRUE(pos.is_legal_move(move)) << move.to_str();
    // Finds the last depth before the first null entry: with moves stored for depths 1 to 6 and
    // none at 7, depth stays 6. The bound of 127 keeps the index depth + 1 at 127 or below.
    int depth = 1;
    while (depth < 127 && !(sp[0]->best_moves[depth + 1] == libchess::Move())) depth++;
    EXPECT_EQ(move, sp[0]->best_moves[depth]) << "not thread 0's move of its last completed depth";
    EXPECT_GT(score, no_score);
    for (const search_pars_t* ctx : sp) {
        EXPECT_EQ(ctx->pos.fen(), pos.fen());
        EXPECT_GT(ctx->cs.data.nodes, 0u) << "thread " << ctx->thread_nr << " did not search";
    }
}

TEST_F(Pool, PositionWithoutLegalMovePublishesTheNullMove) {
    allocate_threads(2);
    // The first position is checkmate, the second stalemate; Black has no legal move in either.
    for (const char* fen : {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", "k7/8/1QK5/8/8/8/8/8 b - - 0 1"}) {
        sp[0]->pos = libchess::Position(fen);
        start_search(search_request_t{});  // no limits: only the missing move ends it
        EXPECT_EQ(wait_search().first, libchess::Move()) << fen;
        EXPECT_EQ(running(), 0);
    }
}

TEST_F(Pool, PrepareThreadsStateCopiesThePositionAndClearsStopFlags) {
    allocate_threads(3);
    sp[0]->pos = libchess::Position("8/8/4k3/8/8/1K6/8/7R w - - 0 1");
    // The flags are raised first, so finding them lowered afterwards proves that
    // prepare_threads_state did it.
    for (search_pars_t* ctx : sp) set_flag(ctx->stop);
    {
        // prepare_threads_state is called with the lock held, as it works on state shared with the
        // workers.
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        prepare_threads_state();
    }
    for (const search_pars_t* ctx : sp) {
        EXPECT_EQ(ctx->pos.fen(), sp[0]->pos.fen());
        EXPECT_FALSE(ctx->stop->flag);
    }
}

TEST_F(Pool, PonderRunsUntilStoppedAndStoppingWhenIdleIsHarmless) {
    allocate_threads(2);
    testing::internal::CaptureStdout();
    trace_enabled = true;
    stop_ponder();  // nothing runs: returns at once, no statistics
    trace_enabled = false;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# stop ponder\n# ponder stopped\n");

    start_ponder();
    while (running() == 0) std::this_thread::yield();
    stop_ponder();
    EXPECT_EQ(running(), 0);
    {
        std::lock_guard<std::mutex> lock(work.search_fen_lock);
        // The request must be closed too, or an idle worker could still join it.
        EXPECT_FALSE(work.search_open);
    }
    // A request after pondering is served as usual.
    search_request_t request;
    // The depth limit lets this search end by itself, so no stop flag is set.
    request.max_depth = 2;
    start_search(request);
    EXPECT_TRUE(sp[0]->pos.is_legal_move(wait_search().first));
}

TEST_F(Pool, RebuildingThePoolEndsAPonderSearchAndKeepsThePosition) {
    const std::string fen = "8/8/4k3/8/8/1K6/8/7R w - - 0 1";
    allocate_threads(2);
    sp[0]->pos = libchess::Position(fen);
    start_ponder();
    // Called while the ponder search still runs: the old workers must finish before their contexts
    // are replaced, and the position has to be carried over to the new sp[0].
    allocate_threads(3);
    EXPECT_EQ(sp.size(), 3u);
    EXPECT_EQ(running(), 0);
    EXPECT_EQ(sp[0]->pos.fen(), fen);
    delete_threads();
    EXPECT_TRUE(sp.empty());
}

}  // namespace
