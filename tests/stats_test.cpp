// SPDX-License-Identifier: GPL-3.0-or-later
#include "stats.h"

#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "main.h"
#include "search.h"
#include "search_fixture.h"

namespace {

// Calls f(a.counter, b.counter) for every counter, in declaration order.
template <typename F>
void visit_counters(chess_stats& a, const chess_stats& b, F f) {
    // A counter added to chess_stats must be added here as well, or the tests for reset and add
    // will not look at it. The order matters to fill, which numbers the counters by their place in
    // this list.
    f(a.data.nodes, b.data.nodes);
    f(a.data.qnodes, b.data.qnodes);
    f(a.data.n_standing_pat, b.data.n_standing_pat);
    f(a.data.n_draws, b.data.n_draws);
    f(a.data.n_qs_early_stop, b.data.n_qs_early_stop);
    f(a.data.alpha_distance, b.data.alpha_distance);
    f(a.data.beta_distance, b.data.beta_distance);
    f(a.data.n_alpha_distances, b.data.n_alpha_distances);
    f(a.data.n_beta_distances, b.data.n_beta_distances);
    f(a.data.tt_query, b.data.tt_query);
    f(a.data.tt_hit, b.data.tt_hit);
    f(a.data.tt_store, b.data.tt_store);
    f(a.data.tt_invalid, b.data.tt_invalid);
    f(a.data.n_null_move, b.data.n_null_move);
    f(a.data.n_null_move_hit, b.data.n_null_move_hit);
    f(a.data.n_lmr, b.data.n_lmr);
    f(a.data.n_lmr_hit, b.data.n_lmr_hit);
    f(a.data.n_static_eval, b.data.n_static_eval);
    f(a.data.n_static_eval_hit, b.data.n_static_eval_hit);
    f(a.data.n_moves_cutoff, b.data.n_moves_cutoff);
    f(a.data.nmc_nodes, b.data.nmc_nodes);
    f(a.data.n_qmoves_cutoff, b.data.n_qmoves_cutoff);
    f(a.data.nmc_qnodes, b.data.nmc_qnodes);
    f(a.data.syzygy_queries, b.data.syzygy_queries);
    f(a.data.syzygy_query_hits, b.data.syzygy_query_hits);
}

// Counter i gets base + step * i.
void fill(chess_stats& s, const uint64_t base, const uint64_t step = 1) {
    // The record is passed as both arguments and the second is ignored. With a nonzero step
    // neighbouring counters get different values, so code that mixes up two of them is caught:
    // base 7 gives nodes 7, qnodes 8 and so on.
    uint64_t v = base;
    visit_counters(s, s, [&](auto& x, const auto&) {
        x = v;
        v += step;
    });
}

// The first record is taken by value because visit_counters needs one it may change. The casts let
// counters of different integer types be compared without a sign warning.
bool same_counters(chess_stats a, const chess_stats& b) {
    bool same = true;
    visit_counters(a, b, [&](const auto& x, const auto& y) { same = same && uint64_t(x) == uint64_t(y); });
    return same;
}

bool all_zero(const chess_stats& s) {
    // Zero here means equal to a newly built record, so the constructor sets the standard.
    return same_counters(s, chess_stats());
}

std::string emitted(const chess_stats& s, const std::string& header) {
    const bool saved = trace_enabled;
    // emit_statistics prints nothing while tracing is off. The old value is put back before
    // returning, because the flag is shared by the whole process.
    trace_enabled = true;
    testing::internal::CaptureStdout();
    emit_statistics(s, header);
    // The capture works on the file descriptor, so text still held in the stdio buffer has to be
    // pushed out first.
    fflush(stdout);
    trace_enabled = saved;
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(ChessStats, FreshAndResetRecordsAreZero) {
    chess_stats s;
    EXPECT_TRUE(all_zero(s));
    // Starting at 7 leaves no counter at zero, so a counter that reset forgets would show.
    fill(s, 7);
    EXPECT_FALSE(all_zero(s));
    s.reset();
    EXPECT_TRUE(all_zero(s));
}

TEST(ChessStats, AddSumsEveryCounter) {
    chess_stats a, b, expected;
    fill(a, 1);
    fill(b, 100);
    a.add(b);
    // Counter i holds 1 + i in one record and 100 + i in the other, so the sum is 101 + 2i: 101
    // for nodes, 103 for qnodes. Hence the step of 2.
    fill(expected, 101, 2);
    EXPECT_TRUE(same_counters(a, expected));

    chess_stats before = a;
    a.add(chess_stats());
    EXPECT_TRUE(same_counters(a, before));

    // Every counter holds 64 bits: sums carry past 2^32.
    chess_stats wide, twice;
    fill(wide, 0xFFFFFFFFu);
    // The record is added to itself, so source and target are the same object and each counter
    // must simply double.
    wide.add(wide);
    // The cast is needed: with a 32-bit unsigned int, 2 * 0xFFFFFFFF would wrap to 4294967294
    // instead of giving 8589934590.
    fill(twice, 2 * uint64_t(0xFFFFFFFFu), 2);
    EXPECT_TRUE(same_counters(wide, twice));
}

TEST(ChessStats, EmitStatisticsWritesSixTraceLines) {
    // Values chosen for round results: 100 / 200 gives qs/s 0.500, 2 draws in 200 nodes 1.00%, 25
    // standing pats in 100 qnodes 25.00%, 10 hits in 50 queries 20.00%, 50 queries to 20 stores
    // 2.50, and 30 / 20 the index 1.50.
    chess_stats s;
    s.data.nodes = 200;
    s.data.qnodes = 100;
    s.data.n_draws = 2;
    s.data.n_standing_pat = 25;
    s.data.tt_query = 50;
    s.data.tt_hit = 10;
    s.data.tt_store = 20;
    s.data.n_moves_cutoff = 30;
    s.data.nmc_nodes = 20;
    const std::string out = emitted(s, "move statistics");
    EXPECT_EQ(0u, out.find("# * move statistics *\n"
                           "# 200 search 100 qs: qs/s=0.500, draws: 1.00%, standing pat: 25.00%\n"
                           "# 20.00% tt hit, 2.50 tt query/store, "))
        << out;
    // No tablebase probes (nor any other count with nothing to divide by): 0, not nan or inf.
    EXPECT_NE(std::string::npos, out.find(", 0.00% syzygy hit\n")) << out;
    EXPECT_NE(std::string::npos, out.find("# avg bco index: 1.50, qs bco index: ")) << out;
    int lines = 0;
    for (char c : out) lines += c == '\n';
    // The header line is one of the six, and the last line has to end in a newline to be counted.
    EXPECT_EQ(6, lines);
    chess_stats many;
    // Both counts lie above 2^32, so printing or dividing them as 32-bit numbers would give other
    // digits. 6 / 5 is the 1.200 expected.
    many.data.nodes = 5'000'000'000u;
    many.data.qnodes = 6'000'000'000u;
    EXPECT_EQ(0u, emitted(many, "many").find("# * many *\n# 5000000000 search 6000000000 qs: qs/s=1.200,"));
    // In the empty record every divisor is zero; in the first one only some are.
    for (const std::string& text : {out, emitted(chess_stats(), "empty")}) {
        EXPECT_EQ(std::string::npos, text.find("nan")) << text;
        EXPECT_EQ(std::string::npos, text.find("inf")) << text;
    }
}

TEST(ChessStats, EmitStatisticsIsSilentWithoutTracing) {
    const bool saved = trace_enabled;
    trace_enabled = false;
    testing::internal::CaptureStdout();
    emit_statistics(chess_stats(), "ponder statistics");
    fflush(stdout);
    trace_enabled = saved;
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(SearchContext, SetAndClearFlag) {
    end_t stop;
    set_flag(&stop);
    EXPECT_TRUE(stop.flag);
    // Setting twice and clearing twice must change nothing further: the flag is a state, not a
    // counter or a toggle.
    set_flag(&stop);
    EXPECT_TRUE(stop.flag);
    clear_flag(&stop);
    EXPECT_FALSE(stop.flag);
    clear_flag(&stop);
    EXPECT_FALSE(stop.flag);
}

TEST(SearchContext, ThreadTotals) {
    test_context a, b(libchess::constants::STARTPOS_FEN, 1);
    // The totals take no arguments and reach these two contexts through the registration, so the
    // guard has to live as long as the calls below.
    registered_contexts guard({a.get(), b.get()});
    for (search_pars_t* p : {a.get(), b.get()}) {
        p->cs.data.nodes = 10;
        p->cs.data.qnodes = 5;
        p->cs.data.syzygy_query_hits = 3;
        p->cs.data.tt_store = 4;
    }
    // The first number joins nodes and qnodes of both contexts, 2 * (10 + 5) = 30; the second is
    // the tablebase hits, 3 + 3 = 6.
    EXPECT_EQ((std::pair<uint64_t, uint64_t>(30, 6)), simple_search_statistics());
    EXPECT_EQ(8u, calculate_search_statistics().data.tt_store);

    // 64 bits everywhere: a thread's count past 2^32, and a sum past it.
    a->cs.data.nodes = 0xFFFFFFFFu;
    a->cs.data.qnodes = 2;
    // 0xFFFFFFFF + 2 is 0x100000001 for the first context, and the second still adds its 10 + 5.
    EXPECT_EQ(0x100000001u + 15u, simple_search_statistics().first);
    b->cs.data.nodes = 5'000'000'000u;
    EXPECT_EQ(0x100000001u + 5'000'000'005u, simple_search_statistics().first);

    reset_search_statistics();
    // The reset must reach the contexts' own records, not just the sum made from them.
    EXPECT_TRUE(all_zero(a->cs));
    EXPECT_TRUE(all_zero(b->cs));
    EXPECT_TRUE(all_zero(calculate_search_statistics()));
}
