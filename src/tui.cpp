// SPDX-License-Identifier: GPL-3.0-or-later
#include "tui.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "book.h"
#include "console.h"
#include "eval.h"
#include "inbuf.h"
#include "info_line.h"
#include "main.h"
#include "max-ascii.h"
#include "perft.h"
#include "render.h"
#include "san.h"
#include "search.h"
#include "settings.h"
#include "str.h"
#include "syzygy.h"
#include "tt.h"
#include "tt_inspect.h"

namespace {

constexpr const char* INVALID_INPUT = "Not a valid move nor command (enter \"help\" for command list)\n";

void help() {
    my_printf("quit    stop the tui\n");
    my_printf("new     restart game\n");
    my_printf("player  select player (\"white\" or \"black\")\n");
    my_printf("time    set think time, in seconds\n");
    my_printf("fen     show fen for current position\n");
    my_printf("setfen  set fen\n");
    my_printf("eval    show current evaluation score\n");
    my_printf("moves   show valid moves\n");
    my_printf("syzygy  probe the syzygy ETB\n");
    my_printf("tt      show TT entry for current position\n");
    my_printf("undo    take back last move\n");
    my_printf("auto    auto play until the end\n");
    my_printf("ponder  on/off\n");
    my_printf("trace   on/off\n");
    my_printf("colors  on/off\n");
    my_printf("perft   run \"perft\" for the given depth\n");
    my_printf("...or enter a move (SAN/LAN)\n");
}

const char* color_name(libchess::Color c) {
    return c == libchess::WHITE ? "white" : "black";
}
const char* enabled_word(bool on) {
    return on ? "" : "not ";
}

// Read as std::stoi / std::stod read; no value when the text does not start with a number.
std::optional<int> to_int(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::logic_error&) {
        return {};
    }
}

std::optional<double> to_double(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::logic_error&) {
        return {};
    }
}

// One run of the interface: the game on search thread 0's position.
struct game_t {
    explicit game_t(libchess::Position& position) : pos(position), player(position.side_to_move()) {}

    libchess::Position& pos;
    std::optional<libchess::Color> player;
    std::vector<libchess::Move> moves_played;
    std::vector<int16_t> scores;
    size_t undoable = 0;  // moves of moves_played still in pos's history
    std::unique_ptr<polyglot_book> pb;

    // `score` is the mover's view of the move (a search result); without one the
    // position after the move is evaluated. Recorded from White's view.
    void play(const libchess::Move& m, std::optional<int> score = {}) {
        const bool white_moves = pos.side_to_move() == libchess::WHITE;
        pos.make_move(m);
        moves_played.push_back(m);
        const int white_view = score ? (white_moves ? *score : -*score)
                                     : (white_moves ? -nnue_evaluate(pos) : nnue_evaluate(pos));
        scores.push_back(int16_t(white_view));
        undoable++;
    }
};

// "time": seconds typed, kept as whole milliseconds.
void set_think_time(const std::string& word) {
    auto seconds = to_double(word);
    if (!seconds || std::isnan(*seconds)) {
        my_printf("%s", INVALID_INPUT);
        return;
    }
    if (*seconds < 0 || *seconds * 1000 > INT_MAX) {
        my_printf("Think time must be between 0 and %d seconds\n", INT_MAX / 1000);
        return;
    }
    think_time = int(*seconds * 1000);
    write_settings();
}

void set_fen(game_t& g, const std::vector<std::string>& words) {
    if (words.size() != 7) {
        my_printf("Invalid FEN\n");
        return;
    }
    std::string fen = words[1];
    for (size_t k = 2; k < words.size(); k++) fen += " " + words[k];
    try {
        g.pos = libchess::Position(fen, g.pos.chess960());
        g.undoable = 0;
    } catch (const libchess::fen_error&) {
        my_printf("Invalid FEN\n");
    }
}

void new_game(game_t& g) {
    memset(sp.at(0)->history, 0, history_malloc_size);
    tti.reset();
    g.pos = libchess::Position(libchess::constants::STARTPOS_FEN, g.pos.chess960());
    g.moves_played.clear();
    g.scores.clear();
    g.undoable = 0;
}

void undo(game_t& g) {
    if (g.undoable == 0) {
        my_printf("Nothing to undo\n");
        return;
    }
    g.pos.unmake_move();
    g.player = g.pos.side_to_move();
    g.moves_played.pop_back();
    g.scores.pop_back();
    g.undoable--;
}

// With exactly two words the switch becomes (word 2 is "on"), else it flips.
bool switch_value(bool current, const std::vector<std::string>& words) {
    return words.size() == 2 ? words[1] == "on" : !current;
}

void play_typed_move(game_t& g, const std::string& word) {
    std::optional<libchess::Move> m = libchess::Move::from(word);
    if (!m) {
        const std::vector<libchess::Move> matches = SAN_matches(word, g.pos);
        if (matches.size() > 1) {
            my_printf("%s is ambiguous:", word.c_str());
            for (const auto& candidate : matches) my_printf(" %s", candidate.to_str().c_str());
            my_printf("\n");
            return;
        }
        if (!matches.empty()) m = matches.front();
    }
    if (m && g.pos.is_legal_move(*m))
        g.play(*m);
    else
        my_printf("%s", INVALID_INPUT);
}

// Acts on the words of one line of the human's turn (at least one); false for "quit".
bool command(game_t& g, const std::vector<std::string>& words) {
    const std::string& cmd = words.at(0);
    const size_t n = words.size();

    if (cmd == "help")
        help();
    else if (cmd == "quit")
        return false;
    else if (cmd == "auto")
        g.player.reset();
    else if (cmd == "fen")
        my_printf("FEN: %s\n", g.pos.fen().c_str());
    else if (cmd == "setfen")
        set_fen(g, words);
    else if (cmd == "hash")
        my_printf("Polyglot Zobrist hash: %llx\n", (unsigned long long)g.pos.hash());
    else if (cmd == "perft" && n == 2) {
        if (auto depth = to_int(words[1]))
            perft(g.pos, *depth);
        else
            my_printf("%s", INVALID_INPUT);
    } else if (cmd == "new")
        new_game(g);
    else if (cmd == "player" && n == 2)
        g.player = words[1] == "white" || words[1] == "w" ? libchess::WHITE : libchess::BLACK;
    else if (cmd == "time" && n == 2)
        set_think_time(words[1]);
    else if (cmd == "moves")
        show_movelist(g.pos);
    else if (cmd == "syzygy")
        do_syzygy(g.pos);
    else if (cmd == "trace") {
        trace_enabled = switch_value(trace_enabled, words);
        default_trace = trace_enabled;
        write_settings();
        my_printf("Tracing is now %senabled\n", enabled_word(trace_enabled));
    } else if (cmd == "colors") {
        colors = switch_value(colors, words);
        write_settings();
        my_printf("Colors are now %senabled\n", enabled_word(colors));
    } else if (cmd == "ponder") {
        do_ponder = switch_value(do_ponder, words);
        write_settings();
        my_printf("Pondering is now %senabled\n", enabled_word(do_ponder));
    } else if (cmd == "undo")
        undo(g);
    else if (cmd == "eval")
        my_printf("evaluation score: %.2f\n", nnue_evaluate(g.pos) / 100.0);
    else if (cmd == "tt")
        tt_lookup();
    else if (cmd == "vek")
        print_max_ascii();
    else
        play_typed_move(g, cmd);
    return true;
}

// A book move when the book has one, otherwise a timed search on this thread
// in search thread 0's context.
void engine_move(game_t& g) {
    my_printf("Color: %s\n", color_name(g.pos.side_to_move()));
    if (auto m = g.pb->query(g.pos)) {
        my_printf("Book move: %s\n", m->to_str().c_str());
        g.play(*m);
    } else {
        my_printf("Thinking... (%.3f seconds)\n", think_time / 1000.0);
        search_pars_t* ctx = sp.at(0);
        clear_flag(ctx->stop);
        reset_search_statistics();  // this move's nodes, time and speed alone
        auto [best_move, best_score] = search_it(think_time, true, ctx, std::nullopt, {}, true);
        if (!g.pos.is_legal_move(best_move)) {
            // Hand the turn to the human instead of searching again and again.
            my_printf("No move found\n");
            g.player = g.pos.side_to_move();
        } else {
            my_printf("Selected move: %s (score: %.2f)\n", best_move.to_str().c_str(), best_score / 100.0);
            emit_pv(g.pos, best_move, colors);
            g.play(best_move, best_score);
        }
    }
    my_printf("\n");
}

void tui() {
    set_thread_name("TUI");
    load_settings();
    stop_ponder();
    if (sp.empty()) {
        my_printf("No search thread to play with\n");
        return;
    }

    game_t g(sp[0]->pos);  // the human moves first
    const bool trace_outside = trace_enabled;  // the UCI Trace option's state
    trace_enabled = default_trace;
    i.set_local_echo(true);
    g.pb = std::make_unique<polyglot_book>("vek-book.bin");

    for (;;) {
        display(g.pos, colors, g.moves_played, g.scores);
        const bool finished = g.pos.game_state() != libchess::GameState::IN_PROGRESS;
        // In automatic play a line typed meanwhile is taken between two moves.
        const bool typed_ahead = !g.player && i.input_waiting();
        if (!finished && g.player != g.pos.side_to_move() && !typed_ahead) {
            engine_move(g);
            continue;
        }

        // The ponder search runs on thread 0's position, so it runs only while
        // the line is read: drawing the board reads that position too. Its
        // statistics, printed when it stops, are its own.
        reset_search_statistics();
        if (do_ponder) start_ponder();
        my_printf("> ");
        std::string line;
        const bool got_line = bool(std::getline(is, line));
        stop_ponder();
        if (!got_line) break;
        // The terminal showed the line where it was typed, amid the engine's output.
        if (typed_ahead && i.is_terminal()) my_printf("%s\n", line.c_str());
        const std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;  // draw again
        if (!command(g, words)) break;
    }

    g.pb.reset();
    i.set_local_echo(false);
    trace_enabled = trace_outside;
}

}  // namespace

void show_movelist(const libchess::Position& pos) {
    const libchess::MoveList moves = pos.legal_move_list();
    for (int k = 0; k < moves.size(); k++) my_printf(k ? " %s" : "%s", moves[k].to_str().c_str());
    my_printf("\n");
}

void do_syzygy(const libchess::Position& pos) {
    if (!with_syzygy) {
        my_printf("No syzygy available\n");
        return;
    }
    const uint64_t start_us = esp_timer_get_time();
    if (auto r = probe_fathom_root(pos)) {
        my_printf("Syzygy move + score for current position: %.2f for %s\n", r->second / 100.0,
                  r->first.to_str().c_str());
        print_tb_root_info(pos, *r, (esp_timer_get_time() - start_us) / 1000);
    } else
        my_printf("No Syzygy move + score for current position.\n");
    if (auto s = probe_fathom_nonroot(pos))
        my_printf("Syzygy score for current position: %.2f\n", *s / 100.0);
    else
        my_printf("No Syzygy score for current position.\n");
}

void run_tui() {
    run_on_own_thread(tui);
}
