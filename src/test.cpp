#include "test.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "console.h"
#include "main.h"
#include "san.h"
#include "search.h"
#include "str.h"
#include "tt.h"

namespace {

[[noreturn]] void assert_failed(int line) {
    fprintf(stderr, "assert fail at line %d (%s) in %s\n", line, "tests", __FILE__);
    delete_threads();
    exit(1);
}

#define my_assert(x)                       \
    do {                                   \
        if (!(x)) assert_failed(__LINE__); \
    } while (0)

// Test-only: VEK_SELFTEST_BREAK=1 makes the first FEN check fail, to exercise
// the failure path.
bool break_first_check() {
    const char* v = getenv("VEK_SELFTEST_BREAK");
    return v && std::string(v) == "1";
}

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

    const std::vector<std::pair<std::string, std::string>> mate_in_1{
        {"6k1/R7/6K1/8/8/8/8/8 w - - 0 1", "a7a8"},   {"8/8/8/8/8/6k1/r7/6K1 b - - 0 1", "a2a1"},
        {"6k1/4R3/6K1/q7/8/8/8/8 w - - 0 1", "e7e8"}, {"8/8/8/8/Q7/6k1/4r3/6K1 b - - 0 1", "e2e1"},
        {"6k1/8/6K1/q3R3/8/8/8/8 w - - 0 1", "e5e8"}, {"8/8/8/8/Q3r3/6k1/8/6K1 b - - 0 1", "e4e1"},
        {"k7/6R1/5R1P/8/8/8/8/K7 w - - 0 1", "f6f8"}, {"k7/8/8/8/8/5r1p/6r1/K7 b - - 0 1", "f3f1"},
    };
    for (const auto& [fen, move] : mate_in_1) {
        my_printf("Testing \"%s\" for mate-in-1\n", fen.c_str());
        libchess::Position pos(fen);
        pos.make_move(*libchess::Move::from(move));
        my_assert(pos.game_state() == libchess::GameState::CHECKMATE);
    }
    my_printf("Ok\n");

    const std::vector<std::pair<std::string, std::string>> underpromotions{
        {"8/5P1k/8/4B1K1/8/1B6/2N5/8 w - - 0 1", "f7f8n"},
        {"8/2n5/1b6/8/4b1k1/8/5p1K/8 b - - 0 1", "f2f1n"},
    };
    for (size_t k = 0; k < underpromotions.size(); k++) {
        const auto& [fen, move] = underpromotions[k];
        my_printf("Testing \"%s\" for underpromotions\n", fen.c_str());
        prepare_context(ctx, fen);
        const std::string expected_fen = k == 0 && break_first_check() ? fen + " broken" : fen;
        my_assert(ctx->pos.fen() == expected_fen);
        const libchess::Move best_move = search_it(100, false, ctx, -1, {}, false).first;
        my_assert(best_move == *libchess::Move::from(move));
        my_printf("Ok\n");
    }

    my_printf("move sorting & generation test\n");
    prepare_context(ctx, "rnbqkbnr/2p1p1pp/1p3p2/p2p4/Q1P1P3/8/PP1P1PPP/RNB1KBNR b KQkq - 0 1");
    libchess::MoveList evasions = ctx->pos.pseudo_legal_move_list();
    my_assert(evasions.size() == 7);
    sort_movelist_compare smc(*ctx);
    evasions.sort([&](const libchess::Move m) { return smc.move_evaluater(m); });
    int prev_v = 32767;
    for (const auto& m : evasions) {
        const int cur_v = smc.move_evaluater(m);
        my_assert(cur_v <= prev_v);
        prev_v = cur_v;
    }
    my_printf("Ok\n");

    my_printf("tt test\n");
    tti.reset();
    my_assert(!tti.lookup(1));
    my_assert(tti.lookup(0));  // an empty slot's key is 0
    const libchess::Move e2e4 = *libchess::Move::from("e2e4");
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
    const std::vector<std::pair<std::string, bool>> material{
        {libchess::constants::STARTPOS_FEN, false},
        {"8/8/8/2k5/8/5K2/8/8 w - - 0 1", true},
        {"8/8/5p2/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5R2/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5Q2/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5nb1/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5nn1/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5nR1/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5nB1/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5nN1/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/5nP1/2k5/8/5K2/8/8 w - - 0 1", false},
        {"8/8/2b5/2k5/5N2/5K2/8/8 w - - 0 1", false},
        {"8/8/2b5/2k5/5P2/5K2/8/8 w - - 0 1", false},
        {"8/4k3/8/8/8/8/8/2K5 w - - 0 1", true},
        {"8/4k3/8/8/8/8/5N2/2K5 w - - 0 1", true},
        {"8/8/8/6k1/8/2K5/5b2/6b1 w - - 0 1", true},
        {"8/8/3B4/7k/8/8/1K6/6b1 w - - 0 1", true},
        {"8/6B1/8/6k1/8/2K5/8/6b1 w - - 0 1", true},
        {"3b3B/2B5/1B1B4/B7/3b4/4b2k/5b2/1K6 w - - 0 1", true},
        {"3B3B/2B5/1B1B4/B6k/3B4/4B3/1K3B2/2B5 w - - 0 1", true},
        {"8/8/4k3/8/8/1K6/8/7R w - - 0 1", false},
        {"5r2/3R4/4k3/8/8/1K6/8/8 w - - 0 1", false},
        {"8/8/4k3/8/8/1K6/8/6BB w - - 0 1", false},
        {"8/8/4B3/8/8/7K/8/6bk w - - 0 1", false},
        {"3B3B/2B5/1B1B4/B6k/3B4/4B3/1K3B2/1B6 w - - 0 1", false},
        {"8/3k4/8/8/8/8/NNN5/1K6 w - - 0 1", false},
        {"6B1/8/8/6k1/8/2K5/8/6b1 w - - 0 1", false},
        {"8/8/4B3/8/8/7K/8/6bk b - - 0 1", false},
        {"8/8/4B3/7k/8/8/1K6/6b1 w - - 0 1", false},
        {"8/3k4/8/8/8/8/1NN5/1K6 w - - 0 1", false},
        {"8/2nk4/8/8/8/8/1NN5/1K6 w - - 0 1", false},
    };
    for (const auto& [fen, draw] : material)
        my_assert(is_insufficient_material_draw(libchess::Position(fen)) == draw);
    my_printf("Ok\n");

    my_printf("SAN parsing test\n");
    const std::vector<std::tuple<std::string, std::string, std::string>> san{
        {"7r/3r1p1p/6p1/1p6/2B5/5PP1/1Q5P/1K1k4 b - - 0 38", "bxc4",
         "7r/3r1p1p/6p1/8/2p5/5PP1/1Q5P/1K1k4 w - - 0 39"},
        {"2n1r1n1/1p1k1p2/6pp/R2pP3/3P4/8/5PPP/2R3K1 b - - 0 30", "Nge7",
         "2n1r3/1p1knp2/6pp/R2pP3/3P4/8/5PPP/2R3K1 w - - 1 31"},
        {"8/5p2/1kn1r1n1/1p1pP3/6K1/8/4R3/5R2 b - - 9 60", "Ngxe5+",
         "8/5p2/1kn1r3/1p1pn3/6K1/8/4R3/5R2 w - - 0 61"},
        {"r3k2r/pp1bnpbp/1q3np1/3p4/3N1P2/1PP1Q2P/P1B3P1/RNB1K2R b KQkq - 5 15", "Ng8",
         "r3k1nr/pp1bnpbp/1q4p1/3p4/3N1P2/1PP1Q2P/P1B3P1/RNB1K2R w KQkq - 6 16"},
    };
    for (const auto& [before, move, after] : san) {
        libchess::Position pos(before);
        auto m = SAN_to_move(move, pos);
        my_assert(m.has_value());
        pos.make_move(*m);
        my_assert(pos.fen() == after);
    }
    my_printf("Ok\n");

    delete_threads();
}

// Lines "<board> <side> <castling> <en passant> bm <move>[;...]"; other lines are skipped.
std::vector<std::pair<libchess::Position, std::string>> load_epd(const std::string& filename) {
    std::vector<std::pair<libchess::Position, std::string>> positions;
    FILE* fh = fopen(filename.c_str(), "r");
    if (!fh) {
        my_printf("Cannot open %s: %s\n", filename.c_str(), strerror(errno));
        return positions;
    }

    char buffer[4096];
    while (fgets(buffer, sizeof buffer, fh)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::vector<std::string> parts = split(line, " ");
        if (parts.size() < 6 || parts[4] != "bm") continue;

        const std::string fen = parts[0] + " " + parts[1] + " " + parts[2] + " " + parts[3];
        try {
            positions.emplace_back(libchess::Position(fen), parts[5].substr(0, parts[5].find(';')));
        } catch (const libchess::fen_error& e) {
            my_printf("Skipping invalid position \"%s\": %s\n", fen.c_str(), e.what());
        }
    }
    fclose(fh);
    return positions;
}

}  // namespace

void run_tests() {
    std::thread t(tests);
    t.join();
}

void test_mate_finder(const std::string& filename, const int search_time) {
    init_lmr();
    allocate_threads(1);
    search_pars_t* ctx = sp.at(0);

    const auto positions = load_epd(filename);
    my_printf("Loaded %zu tests\n", positions.size());

    int mates_found = 0;
    for (const auto& entry : positions) {
        clear_flag(ctx->stop);
        ctx->pos = entry.first;
        const int score = search_it(search_time, false, ctx, -1, {}, false).second;
        if (std::abs(score) >= 9800) mates_found++;  // either side's mate band
    }
    const size_t n = positions.size();
    my_printf("%d %.2f %zu\n", mates_found, n ? mates_found * 100.0 / n : 0.0, n);

    delete_threads();
}
