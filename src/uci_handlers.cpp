// SPDX-License-Identifier: GPL-3.0-or-later
#include "uci_handlers.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "console.h"
#include "debug_log.h"
#include "eval.h"
#include "eval_file.h"
#include "frontend.h"
#include "genfens.h"
#include "go.h"
#include "info_line.h"
#include "main.h"
#include "max-ascii.h"
#include "perft.h"
#include "search.h"
#include "strength.h"
#include "syzygy.h"
#include "tt.h"
#include "tui.h"

// Connects the UCI loop to the engine's global state: the search contexts in sp, the transposition
// table tti and the settings. register_uci hands the service the option objects, whose callbacks
// write that state, and the handlers, which work on the position held by the first context.
// stop_ponder comes before the work done here on the table, the threads or that position, because
// a background search would be using them at the same time. Bad arguments to the position, play,
// perft, bench and genfens commands are answered with a printed line, and the loop goes on.
constexpr int max_move_overhead = 5000;  // ms
// UCI_Chess960: positions are set up, and castling written, by the Chess960 rules.
static bool chess960 = false;

static const char* enabled_text(const bool on) {
    return on ? "enabled" : "disabled";
}

// Empties the transposition table and every thread's history.
static void clear_search_memory() {
    // A ponder search still running would write new entries into the history and the table while
    // they are being emptied.
    stop_ponder();
    for (search_pars_t* ctx : sp) memset(ctx->history, 0, history_malloc_size);
    tti.reset();
}

// Each callback receives the parsed value and writes it to a global. None of them captures
// anything, so they hold no reference to this object. The initialisers follow the declaration
// order in the struct, which is the order in which C++ constructs the members whatever is written
// here.
uci_options_t::uci_options_t()
    : thread_count_option("Threads", int(sp.size()), 1, max_threads,
                          [](const int& v) {
                              stop_ponder();
                              try {
                                  // Starting a thread can fail with std::system_error when the
                                  // system refuses one. The engine then carries on with the
                                  // contexts it has: if 64 were asked for and 40 exist, the line
                                  // below says "only 40 of 64".
                                  allocate_threads(v);
                              } catch (const std::system_error& e) {
                                  printf("info string only %zu of %d search threads: %s\n", sp.size(), v,
                                         e.what());
                              }
                          }),
      hash_size_option("Hash", tti.get_size(), 1, max_hash_mb,
                       [](const int& v) {
                           stop_ponder();
                           // The option counts in MB, set_size in bytes. The cast has to come
                           // before the multiplication: the largest value, 65536 MB, is 2^36 bytes
                           // and would overflow an int.
                           tti.set_size(uint64_t(v) * 1048576);
                           // A failed allocation shows only in the size the table reports
                           // afterwards, so that is compared with the request.
                           if (tti.get_size() != v)
                               printf("info string Hash: cannot allocate %d MB; the table has %d MB\n", v,
                                      tti.get_size());
                       }),
      move_overhead_option("Move Overhead", move_overhead, 0, max_move_overhead,
                           [](const int& v) { move_overhead = v; }),
      allow_ponder_option("Ponder", allow_ponder,
                          [](const bool& v) {
                              allow_ponder = v;
                              printf("# Ponder %s\n", enabled_text(v));
                          }),
      background_ponder_option("Background Ponder", background_ponder,
                               [](const bool& v) {
                                   background_ponder = v;
                                   // Switching the option off also ends a background search
                                   // already under way; switching it on starts none here.
                                   if (!v) stop_ponder();
                                   printf("# Background Ponder %s\n", enabled_text(v));
                               }),
      allow_tracing_option("Trace", trace_enabled,
                           [](const bool& v) {
                               trace_enabled = v;
                               printf("# Tracing %s\n", enabled_text(v));
                           }),
      chess960_option("UCI_Chess960", false, [](const bool& v) { chess960 = v; }),
      commercial_option("UCI_EngineAbout", "https://vek.example.org/", [](const std::string&) {}),
      opponent_option("UCI_Opponent", "",
                      [](const std::string& v) { my_trace("# Playing against %s\n", v.c_str()); }),
      multi_pv_option("MultiPV", 1, 1, max_multi_pv, [](const int& v) { go_settings.multi_pv = v; }),
      syzygy_path_option("SyzygyPath", syzygy_path,
                         [](const std::string& v) {
                             // A background search may be probing the tables that are about to be
                             // replaced.
                             stop_ponder();
                             set_syzygy_path(v);
                         }),
      syzygy_probe_depth_option("SyzygyProbeDepth", syzygy_probe_depth, 1, syzygy_max_probe_depth,
                                [](const int& v) { syzygy_probe_depth = v; }),
      syzygy_fifty_move_rule_option("Syzygy50MoveRule", syzygy_fifty_move_rule,
                                    [](const bool& v) { syzygy_fifty_move_rule = v; }),
      syzygy_probe_limit_option("SyzygyProbeLimit", syzygy_probe_limit, 0, syzygy_max_pieces,
                                [](const int& v) { syzygy_probe_limit = v; }),
      show_wdl_option("UCI_ShowWDL", false, [](const bool& v) { show_wdl = v; }),
      limit_strength_option("UCI_LimitStrength", false,
                            [](const bool& v) {
                                // A full-strength background search would lend the limited one its table.
                                if (v) stop_ponder();
                                go_settings.limit_strength = v;
                            }),
      elo_option(
          "UCI_Elo", default_elo, min_elo, max_elo, [](const int& v) { go_settings.elo = v; },
          [](const long long requested, const int used) {
              // The requested value comes as long long, so that a number beyond the range of int
              // can still be shown as it was typed. With limits of 1350 and 2400, a request for
              // 2401 is reported as "playing at 2400".
              printf("info string UCI_Elo %lld is outside %d ... %d: playing at %d\n", requested, min_elo,
                     max_elo, used);
          }),
      clear_hash_option("Clear Hash",
                        [] {
                            clear_search_memory();
                            printf("# Hash cleared\n");
                        }),
      eval_file_option("EvalFile", internal_network_name,
                       [](const std::string& v) {
                           // The network must not change under a search that is evaluating
                           // positions with it.
                           stop_ponder();
                           printf("%s\n", set_eval_file(v).c_str());
                       }),
      debug_log_option("Debug Log File", "", [](const std::string& v) {
          stop_ponder();  // its output is caught from now on
          // An empty string means the log file was accepted; otherwise the text is the reason to
          // print.
          const std::string refusal = set_debug_log(v);
          if (!refusal.empty()) printf("info string %s\n", refusal.c_str());
      }) {}

// Builds the new position in a local variable and stores it only at the end, so a FEN that cannot
// be parsed leaves the old position in place. A bad move does not discard the rest: "startpos
// moves e2e4 e7e5 e1e3 g1f3" gives the position after e7e5.
static void position_handler(const libchess::UCIPositionParameters& p) {
    stop_ponder();

    libchess::Position pos;
    try {
        pos = libchess::Position(p.fen(), chess960);
    } catch (const libchess::fen_error& e) {
        printf("info string invalid FEN \"%s\" (%s), position unchanged\n", p.fen().c_str(), e.what());
        return;
    }
    if (p.move_list()) {
        for (const std::string& text : *p.move_list()) {
            const std::optional<libchess::Move> m = libchess::Move::from(text);
            // The test for an empty m must come first, since the legality check dereferences it.
            // An m that is set but fails was well formed yet illegal, which is how the message
            // below picks its word.
            if (!m || !pos.is_legal_move(*m)) {
                printf("info string %s move \"%s\", position taken up to the move before it\n",
                       m ? "illegal" : "malformed", text.c_str());
                // The remaining moves were meant for a position that was not reached, so none of
                // them is tried.
                break;
            }
            pos.make_move(*m);
        }
    }
    // Only the first context is written here; the other handlers read the current position from it
    // too.
    sp.at(0)->pos = pos;
}

// `word` converted as std::stoi converts it.
static int to_int(const std::string& word, const std::string& what) {
    try {
        // std::stoi throws invalid_argument when there are no digits and out_of_range when the
        // number does not fit; both derive from std::logic_error and end in the same message. Text
        // after the number is ignored, so "500ms" gives 500.
        return std::stoi(word);
    } catch (const std::logic_error&) {
        throw std::invalid_argument(what + " expected, got \"" + word + "\"");
    }
}

// Takes the next word of the line. A missing word and an unreadable one both throw
// std::invalid_argument, with different texts, so callers need one catch for either.
static int read_int(std::istringstream& line, const std::string& what) {
    std::string word;
    if (!(line >> word)) throw std::invalid_argument(what + " missing");
    return to_int(word, what);
}

// Lets the engine play both sides from the current position until the game is over. "play 500"
// gives each move 500 ms, "play depth 6" searches each move to depth 6. The arguments are checked
// before anything is stopped or changed, and the shared position is left at the end of the game.
static void play_handler(std::istringstream& line) {
    try {
        std::optional<int> think_time, max_depth;
        std::string word;
        if (!(line >> word)) throw std::invalid_argument("think time (ms) or \"depth\" missing");
        if (word == "depth") {
            max_depth = read_int(line, "depth");
            if (*max_depth == -1) throw std::invalid_argument("depth -1 would search without end");
        } else {
            // The message names both forms, because the word may have been a misspelt "depth" as
            // well as a bad number.
            think_time = to_int(word, "think time (ms) or \"depth\"");
            if (*think_time < 0)
                throw std::invalid_argument("a negative think time would search without end");
        }

        stop_ponder();
        chess_stats cs_sum;
        // This has to be a reference: make_move below advances the shared position, from which the
        // next search starts and on which the loop condition depends.
        libchess::Position& pos = sp.at(0)->pos;
        while (pos.game_state() == libchess::GameState::IN_PROGRESS) {
            // Cleared before each move, so that the statistics added to cs_sum below count every
            // search once.
            reset_search_statistics();
            search_request_t request;
            request.time_limits = think_time_limits(think_time, true);
            request.max_depth = max_depth;
            request.output = true;
            start_search(request);
            // Blocks until the search has delivered its move; only then may the position be
            // changed.
            const auto [best_move, best_score] = wait_search();
            cs_sum.add(calculate_search_statistics());
            // Printed before the move is made, so the FEN shows the position in which it was
            // chosen.
            printf("# %s %s [%d]\n", pos.fen().c_str(), best_move.to_str().c_str(), best_score);
            pos.make_move(best_move);
        }
        printf("\nFinished.\n");
        emit_statistics(cs_sum, "global statistics");
    } catch (const std::exception& e) {
        printf("# EXCEPTION in main: %s\n", e.what());
    }
}

static void eval_handler(std::istringstream&) {
    stop_ponder();
    const libchess::Position& pos = sp.at(0)->pos;
    printf("# eval: %d (for %s, the side to move)\n", nnue_evaluate(pos),
           pos.side_to_move() == libchess::WHITE ? "white" : "black");
}

static void fen_handler(std::istringstream&) {
    stop_ponder();
    printf("# fen: %s\n", sp.at(0)->pos.fen().c_str());
}

static void display_handler(std::istringstream&) {
    stop_ponder();
    sp.at(0)->pos.display(std::cout);
}

static void perft_handler(std::istringstream& line) {
    try {
        // Read before the ponder search is stopped, so a missing or malformed depth does not
        // interrupt it.
        const int depth = read_int(line, "depth");
        stop_ponder();
        perft(sp.at(0)->pos, depth);
    } catch (const std::exception& e) {
        printf("# EXCEPTION in main: %s\n", e.what());
    }
}

// Forgets what earlier searches learned and the statistics of the last game. The current position
// is not touched.
static void ucinewgame_handler(chess_stats& global_cs) {
    clear_search_memory();
    global_cs.reset();
    printf("# --- New game ---\n");
}

// After the go thread has been joined: a ponder search ends with the game too.
static void stop_command_handler(std::istringstream&) {
    stop_ponder();
}

static void tui_handler(std::istringstream&) {
    printf("Invoking TUI...\n");
    run_tui();
}

// Runs f on `threads` fresh search threads (every context afresh, as in "vek
// bench") with an emptied table of `hash_mb` MB (0: of the size set) and the
// options set so far; then the pool, the table size and the position are as before.
template <typename F>
static void on_fresh_threads(const int threads, const int hash_mb, F f) {
    stop_ponder();
    const int thread_count = int(sp.size());
    const int hash_mb_before = tti.get_size();
    // A copy, not a reference: the contexts are made afresh below, and the position in the first
    // one goes with them.
    const libchess::Position pos = sp.at(0)->pos;
    if (hash_mb) tti.set_size(uint64_t(hash_mb) * 1048576);
    tti.reset();
    // Used for both the change and the way back. If not all threads can be had, that is reported
    // and the work continues with fewer.
    const auto resize_pool = [](const int n) {
        try {
            allocate_threads(n);
        } catch (const std::system_error& e) {
            printf("info string only %zu of %d search threads: %s\n", sp.size(), n, e.what());
        }
    };
    resize_pool(threads);
    f();
    if (hash_mb) tti.set_size(uint64_t(hash_mb_before) * 1048576);
    resize_pool(thread_count);
    // Has to come after the pool is resized, which replaces the context that holds the position.
    sp.at(0)->pos = pos;
}

// The benchmark of "vek bench", with its arguments.
static void bench_handler(std::istringstream& line) {
    std::vector<std::string> words;
    for (std::string word; line >> word;) words.push_back(word);
    std::string error;
    const std::optional<bench_settings_t> settings = parse_bench_arguments(words, error);
    // On bad arguments the parser fills in error and returns nothing; the pool and the table have
    // not been touched yet.
    if (!settings) {
        printf("info string %s\n", error.c_str());
        return;
    }
    // Capturing by reference is enough, as the lambda is called before on_fresh_threads returns.
    on_fresh_threads(settings->threads, settings->hash_mb, [&] { bench_positions(settings->depth); });
}

// OpenBench's openings (genfens.h), judged by searches as the bench makes them.
static void genfens_handler(std::istringstream& line) {
    try {
        const genfens_request_t request = parse_genfens_request(line, chess960);
        // One thread, and 0 to keep the table at its present size. The request has been parsed by
        // now, so a malformed one costs no rebuilding of the pool.
        on_fresh_threads(1, 0, [&] { print_genfens(request); });
    } catch (const std::invalid_argument& e) {
        printf("info string bad genfens request: %s\n", e.what());
    }
}

static void status_handler(std::istringstream&) {
    printf("# Ponder %s\n", enabled_text(allow_ponder));
    printf("# Tracing %s\n", enabled_text(trace_enabled));
}

static void help_handler(std::istringstream&) {
    printf("Apart from the standard UCI commands, the following can be used:\n");
    printf(
        "play         play game up to the end. optional parameter is think time or depth if preceded with "
        "\"depth\"\n");
    printf("eval         show evaluation score, for the side to move\n");
    printf("fen          show fen of current position\n");
    printf("d / display  show current board layout\n");
    printf("perft        perft, parameter is depth\n");
    printf("tui          switch to text interface\n");
    printf("bench        fixed-position benchmark, as \"vek bench\"; optional hash (MB), threads, depth\n");
    printf("genfens      N seed S book <None|FILE>: N random openings for OpenBench\n");
    printf("status       show whether pondering and tracing are on\n");
    printf("vek / max    show a picture\n");
    printf("quit         end the program\n");
}

// The go and ucinewgame lambdas keep a reference to global_cs, so it must live as long as the
// service, just like the options.
void register_uci(libchess::UCIService& service, uci_options_t& options, chess_stats& global_cs) {
    service.register_option(options.thread_count_option);
    service.register_option(options.hash_size_option);
    service.register_option(options.move_overhead_option);
    service.register_option(options.allow_ponder_option);
    service.register_option(options.background_ponder_option);
    service.register_option(options.allow_tracing_option);
    service.register_option(options.chess960_option);
    service.register_option(options.commercial_option);
    service.register_option(options.opponent_option);
    service.register_option(options.multi_pv_option);
    service.register_option(options.syzygy_path_option);
    service.register_option(options.syzygy_probe_depth_option);
    service.register_option(options.syzygy_fifty_move_rule_option);
    service.register_option(options.syzygy_probe_limit_option);
    service.register_option(options.show_wdl_option);
    service.register_option(options.limit_strength_option);
    service.register_option(options.elo_option);
    service.register_option(options.clear_hash_option);
    service.register_option(options.eval_file_option);
    service.register_option(options.debug_log_option);

    service.register_position_handler(position_handler);
    service.register_go_handler(
        [&global_cs](const libchess::UCIGoParameters& p) { go_handler(p, global_cs); });
    service.register_stop_handler(stop_handler);
    service.register_ponderhit_handler(ponderhit_handler);

    const auto print_picture = [](std::istringstream&) { print_max_ascii(); };

    // The last argument is true for commands that work with the position or the search, which
    // count on the go thread having been joined. It is false for vek, max, status and help, which
    // only print.
    service.register_handler("play", play_handler, true);
    service.register_handler("eval", eval_handler, true);
    service.register_handler("fen", fen_handler, true);
    service.register_handler("d", display_handler, true);
    service.register_handler("display", display_handler, true);
    service.register_handler("vek", print_picture, false);
    service.register_handler("max", print_picture, false);
    service.register_handler("perft", perft_handler, true);
    service.register_handler(
        "ucinewgame", [&global_cs](std::istringstream&) { ucinewgame_handler(global_cs); }, true);
    service.register_handler("tui", tui_handler, true);
    service.register_handler("bench", bench_handler, true);
    service.register_handler("genfens", genfens_handler, true);
    service.register_handler("stop", stop_command_handler, true);
    service.register_handler("status", status_handler, false);
    service.register_handler("help", help_handler, false);
}
