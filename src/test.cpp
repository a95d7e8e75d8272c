// SPDX-License-Identifier: GPL-3.0-or-later
#include "test.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "main.h"
#include "regular_file.h"
#include "san.h"
#include "score.h"
#include "search.h"
#include "selftest_cases.h"
#include "str.h"
#include "tt.h"

namespace {

// Runs a fixed series of engine checks and, separately, counts how many positions of an EPD file
// give a mate score when searched. Both jobs allocate one search thread, work in the context at
// sp.at(0) and delete the threads when done. The checks run in order and the first false one ends
// the process with status 1, so a later check runs only if those before it held. load_epd feeds
// only the mate counter.
[[noreturn]] void assert_failed(int line) {
    fprintf(stderr, "assert fail at line %d (%s) in %s\n", line, "tests", __FILE__);
    delete_threads();
    exit(1);
}

// A macro so that __LINE__ is the line of the failing check; the do/while (0) makes it one
// statement, usable under an unbraced if or for. NDEBUG does not switch it off.
#define my_assert(x)                       \
    do {                                   \
        if (!(x)) assert_failed(__LINE__); \
    } while (0)

// Defined only in the test build's vek_selftest_break (tests/tests.cmake): the
// first FEN check fails, to exercise the failure path.
#ifdef VEK_SELFTEST_BREAK
constexpr bool break_first_check = true;
#else
constexpr bool break_first_check = false;
#endif

// Position, stop flag and history start fresh for each case; the transposition table is not reset
// here.
void prepare_context(search_pars_t* ctx, const std::string& fen) {
    ctx->pos = libchess::Position(fen);
    clear_flag(ctx->stop);
    memset(ctx->history, 0, history_malloc_size);
}

void tests() {
    set_thread_name("TESTS");

    my_printf("Size of int must be 32 bit\n");
    my_assert(sizeof(int) * CHAR_BIT == 32);
    my_printf("Ok\n");

    allocate_threads(1);
    search_pars_t* ctx = sp.at(0);

    for (const auto& [fen, move] : selftest::mate_in_1) {
        my_printf("Testing \"%s\" for mate-in-1\n", fen.c_str());
        libchess::Position pos(fen);
        // The optional is dereferenced unchecked, so each move in the case table must parse.
        pos.make_move(*libchess::Move::from(move));
        my_assert(pos.game_state() == libchess::GameState::CHECKMATE);
    }
    my_printf("Ok\n");

    for (size_t k = 0; k < selftest::underpromotions.size(); k++) {
        const auto& [fen, move] = selftest::underpromotions[k];
        my_printf("Testing \"%s\" for underpromotions\n", fen.c_str());
        prepare_context(ctx, fen);
        // Only case 0 can be altered. The comparison also needs the table's FENs spelled exactly
        // as fen() writes them.
        const std::string expected_fen = k == 0 && break_first_check ? fen + " broken" : fen;
        my_assert(ctx->pos.fen() == expected_fen);
        const libchess::Move best_move = search_it(100, false, ctx, std::nullopt, {}, false).first;
        my_assert(best_move == *libchess::Move::from(move));
        my_printf("Ok\n");
    }

    my_printf("move sorting & generation test\n");
    prepare_context(ctx, "rnbqkbnr/2p1p1pp/1p3p2/p2p4/Q1P1P3/8/PP1P1PPP/RNB1KBNR b KQkq - 0 1");
    libchess::MoveList evasions = ctx->pos.pseudo_legal_move_list();
    // The queen on a4 checks the king on e8, leaving c7c6, Nc6, Nd7, Bd7, Qd7, Kf7 and Kd7. The
    // last stays on the queen's line, so it is pseudo-legal only.
    my_assert(evasions.size() == 7);
    sort_movelist_compare smc(*ctx);
    evasions.sort([&](const libchess::Move m) { return smc.move_evaluator(m); });
    // INT_MAX lets the first move pass; equal scores may follow each other.
    int prev_v = INT_MAX;
    for (const auto& m : evasions) {
        const int cur_v = smc.move_evaluator(m);
        my_assert(cur_v <= prev_v);
        prev_v = cur_v;
    }
    my_printf("Ok\n");

    my_printf("tt test\n");
    tti.reset();
    my_assert(!tti.lookup(1));
    my_assert(tti.lookup(0));  // an empty slot's key is 0
    const libchess::Move e2e4 = *libchess::Move::from("e2e4");
    // Small keys share slot 0: fastrange64 keeps the high 64 bits of key * n_entries, which are 0
    // for keys 0 to 3. This store therefore replaces the zero entry that key 0 matched, and only
    // key 2 matches afterwards.
    tti.store(2, EXACT, 3, 4, e2e4);
    my_assert(!tti.lookup(0));
    my_assert(!tti.lookup(1));
    my_assert(tti.lookup(2));
    my_assert(!tti.lookup(3));
    const tt_entry e = *tti.lookup(2);
    my_assert(libchess::Move(e.m) == e2e4);
    my_assert(e.depth == 3);
    my_assert(e.score == 4);
    my_assert(e.flags == EXACT);
    my_printf("Ok\n");

    my_printf("is_insufficient_material_draw test\n");
    for (const auto& [fen, draw] : selftest::insufficient_material)
        my_assert(is_insufficient_material_draw(libchess::Position(fen)) == draw);
    my_printf("Ok\n");

    my_printf("SAN parsing test\n");
    for (const auto& [before, move, after] : selftest::san) {
        libchess::Position pos(before);
        auto m = SAN_to_move(move, pos);
        my_assert(m.has_value());
        pos.make_move(*m);
        my_assert(pos.fen() == after);
    }
    my_printf("Ok\n");

    delete_threads();
}

// Lines "<board> <side> <castling> <en passant> bm <move>[;...]"; other lines
// are skipped. None when the file cannot be opened or read (said so).
std::optional<std::vector<std::pair<libchess::Position, std::string>>> load_epd(const std::string& filename) {
    std::vector<std::pair<libchess::Position, std::string>> positions;
    std::string error;
    const unique_file file = open_regular_file(filename, error);
    if (!file) {
        my_printf("Cannot open %s: %s\n", filename.c_str(), error.c_str());
        return std::nullopt;
    }
    FILE* const fh = file.get();

    char buffer[4096];
    while (fgets(buffer, sizeof buffer, fh)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::vector<std::string> parts = split(line, " ");
        // The size test comes first because it guards parts[4] and parts[5].
        if (parts.size() < 6 || parts[4] != "bm") continue;

        const std::string fen = parts[0] + " " + parts[1] + " " + parts[2] + " " + parts[3];
        try {
            // Text up to the first semicolon is kept, so "Qh7;" gives "Qh7"; without one, find
            // returns npos and the whole word stays.
            positions.emplace_back(libchess::Position(fen), parts[5].substr(0, parts[5].find(';')));
        } catch (const libchess::fen_error& e) {
            my_printf("Skipping invalid position \"%s\": %s\n", fen.c_str(), e.what());
        }
    }
    // fgets returns null at end of file and on an error alike; ferror tells them apart.
    const bool read_failed = ferror(fh);
    const int read_errno = errno;
    if (read_failed) {
        my_printf("Cannot read %s: %s\n", filename.c_str(), strerror(read_errno));
        return std::nullopt;
    }
    return positions;
}

}  // namespace

void run_tests() {
    run_on_own_thread(tests);
}

bool test_mate_finder(const std::string& filename, const int search_time) {
    // Loading comes before allocate_threads, so this early return leaves no threads to delete.
    const auto loaded = load_epd(filename);
    if (!loaded) return false;
    const auto& positions = *loaded;
    my_printf("Loaded %zu tests\n", positions.size());

    init_lmr();
    allocate_threads(1);
    search_pars_t* ctx = sp.at(0);

    int mates_found = 0;
    for (const auto& entry : positions) {
        // Unlike prepare_context, this leaves the history as the previous search left it.
        clear_flag(ctx->stop);
        ctx->pos = entry.first;
        // Only the score counts; the move loaded from the file is not compared.
        const int score = search_it(search_time, false, ctx, std::nullopt, {}, false).second;
        if (std::abs(score) >= mate_threshold) mates_found++;  // either side's mate band
    }
    const size_t n = positions.size();
    // Prints mates, percentage and total: 3 of 8 gives "3 37.50 8". An empty list prints 0.00
    // instead of dividing by zero.
    my_printf("%d %.2f %zu\n", mates_found, n ? mates_found * 100.0 / n : 0.0, n);

    delete_threads();
    return true;
}
