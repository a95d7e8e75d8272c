// SPDX-License-Identifier: GPL-3.0-or-later
// Differential move generation: plays random games (from the start position
// and from every position of an opening file, or with --chess960 from the 960
// Chess960 start positions), and for every distinct position reached compares
// our perft split by first move with an external UCI engine's "go perft", at
// every depth from 1 to DEPTH (default 3), over pipes kept open, one engine per
// worker thread. Prints each difference with the FEN and the split, and exits
// with 1 when there was one. With --ours VEK, our side is that binary's own
// "go perft" over a pipe instead of do_perft.
//   perft-diff [--chess960] [--depth D] [--plies P] [--ours VEK] [POSITIONS [SEED [WORKERS [ENGINE [OPENINGS]]]]]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine_process.h"
#include "libchess/chess960.h"
#include "libchess/position.h"
#include "perft.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* program = "perft-diff";

using split_t = std::map<std::string, uint64_t>;

struct Options {
    bool chess960 = false;
    int depth = 3;
    int max_plies = 300;
    size_t count = 100000;
    unsigned seed = 1;
    int workers = 4;
    std::string engine_path = VEK_BINARY;
    std::string openings_path = VEK_OPENINGS;
    std::string ours_path;  // empty: do_perft
};

Options parse_options(int argc, char* argv[]) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const auto value = [&](int low, int high) {
            if (i + 1 >= argc) vekcli::fail(program, arg + " needs a value");
            return int(vekcli::parse_number(program, arg, argv[++i], low, high));
        };
        if (arg == "--chess960")
            o.chess960 = true;
        else if (arg == "--depth")
            o.depth = value(1, 8);
        else if (arg == "--plies")
            o.max_plies = value(0, 10000);
        else if (arg == "--ours" && i + 1 < argc)
            o.ours_path = argv[++i];
        else if (arg.starts_with("--"))
            vekcli::fail(program, "unknown option " + arg);
        else
            positional.push_back(arg);
    }
    if (positional.size() > 5) vekcli::fail(program, "at most five arguments after the options");
    const auto at = [&](size_t k) { return positional.size() > k ? positional[k].c_str() : nullptr; };
    if (at(0)) o.count = size_t(vekcli::parse_number(program, "POSITIONS", at(0), 1, 1e9));
    if (at(1)) o.seed = unsigned(vekcli::parse_number(program, "SEED", at(1), 0, 4294967295.0));
    if (at(2)) o.workers = int(vekcli::parse_number(program, "WORKERS", at(2), 1, 256));
    if (at(3)) o.engine_path = at(3);
    if (at(4)) o.openings_path = at(4);
    return o;
}

// The first four fields of every position line (EPD or FEN) of the file.
std::vector<std::string> read_openings(const std::string& path) {
    std::vector<std::string> fens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string board, side, castling, enpassant;
        if (words >> board >> side >> castling >> enpassant)
            fens.push_back(board + " " + side + " " + castling + " " + enpassant);
    }
    return fens;
}

// Random games from each start FEN (start_fens cycled) until `count` distinct
// positions are collected; `games` counts the games played. A game ends with
// the game (mate, stalemate, repetition, fifty moves) or after max_plies.
std::vector<std::string> collect_positions(const std::vector<std::string>& start_fens, const Options& o,
                                           size_t& games) {
    std::mt19937 rng(o.seed);
    std::unordered_set<std::string> seen;
    std::vector<std::string> fens;
    for (games = 0; fens.size() < o.count; games++) {
        const size_t game = games;
        libchess::Position pos(start_fens[game % start_fens.size()], o.chess960);
        for (int ply = 0; fens.size() < o.count; ply++) {
            if (seen.insert(pos.fen()).second) fens.push_back(pos.fen());
            if (ply == o.max_plies || pos.game_state() != libchess::GameState::IN_PROGRESS) break;
            const libchess::MoveList moves = pos.legal_move_list();
            pos.make_move(moves[std::uniform_int_distribution<int>(0, moves.size() - 1)(rng)]);
        }
    }
    return fens;
}

std::pair<split_t, uint64_t> own_split(const std::string& fen, bool chess960, int depth) {
    libchess::Position pos(fen, chess960);
    split_t split;
    for (const libchess::Move m : pos.legal_move_list()) {
        pos.make_move(m);
        split[m.to_str()] = depth == 1 ? 1 : do_perft(pos, depth - 1);
        pos.unmake_move();
    }
    return {split, do_perft(pos, depth)};
}

// The engine's "move: count" lines and its "Nodes searched: N" total; no value
// when the engine does not answer.
std::optional<std::pair<split_t, uint64_t>> engine_split(EngineProcess& engine, const std::string& fen,
                                                         int depth) {
    engine.send("position fen " + fen);
    engine.send("go perft " + std::to_string(depth));
    split_t split;
    for (;;) {
        const std::optional<std::string> line = engine.read_line(std::chrono::seconds(60));
        if (!line) return std::nullopt;
        if (line->starts_with("Nodes searched: "))
            return std::make_pair(split, std::stoull(line->substr(16)));
        const size_t colon = line->find(": ");
        if (colon != std::string::npos && libchess::Move::from(line->substr(0, colon)))
            split[line->substr(0, colon)] = std::stoull(line->substr(colon + 2));
    }
}

std::string describe(const std::string& fen, int depth, const std::pair<split_t, uint64_t>& ours,
                     const std::pair<split_t, uint64_t>& theirs) {
    std::string text = "DIFFERENCE " + fen + " depth " + std::to_string(depth) + "\n  total: ours " +
                       std::to_string(ours.second) + ", engine " + std::to_string(theirs.second) + "\n";
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const auto& [move, n] : ours.first) rows[move].first = std::to_string(n);
    for (const auto& [move, n] : theirs.first) rows[move].second = std::to_string(n);
    for (const auto& [move, counts] : rows)
        if (counts.first != counts.second)
            text += "  " + move + ": ours " + (counts.first.empty() ? "-" : counts.first) + ", engine " +
                    (counts.second.empty() ? "-" : counts.second) + "\n";
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    const Options o = parse_options(argc, argv);

    std::vector<std::string> start_fens;
    if (o.chess960) {
        for (int n = 0; n < libchess::CHESS960_POSITIONS; n++)
            start_fens.push_back(libchess::chess960_start_fen(n));
        // A fixed shuffle, so that a short run still samples all kinds of start positions.
        std::shuffle(start_fens.begin(), start_fens.end(), std::mt19937(o.seed));
        printf("%zu Chess960 start positions\n", start_fens.size());
    } else {
        start_fens = read_openings(o.openings_path);
        start_fens.insert(start_fens.begin(), libchess::constants::STARTPOS_FEN);
        printf("%zu start positions (%s and the start position)\n", start_fens.size(),
               o.openings_path.c_str());
    }
    size_t games = 0;
    const std::vector<std::string> fens = collect_positions(start_fens, o, games);
    printf("%zu distinct positions from %zu games, perft 1 to %d, %d engines (%s)\n", fens.size(), games,
           o.depth, o.workers, o.engine_path.c_str());

    std::atomic<size_t> next{0};
    std::atomic<size_t> compared{0};
    std::atomic<size_t> differences{0};
    std::atomic<size_t> castling_roots{0};  // positions where castling is legal
    std::atomic<bool> engine_failed{false};
    std::mutex print_lock;
    auto work = [&] {
        EngineProcess engine({}, {}, false, o.engine_path);
        if (o.chess960) engine.send("setoption name UCI_Chess960 value true");
        std::unique_ptr<EngineProcess> ours_engine;
        if (!o.ours_path.empty()) {
            ours_engine = std::make_unique<EngineProcess>(std::vector<std::string>{},
                                                          std::map<std::string, std::string>{}, false, o.ours_path);
            ours_engine->send("uci");  // also the answer to our mode prompt
            if (o.chess960) ours_engine->send("setoption name UCI_Chess960 value true");
        }
        for (size_t i; !engine_failed && (i = next++) < fens.size();) {
            const std::string& fen = fens[i];
            const libchess::MoveList moves = libchess::Position(fen, o.chess960).legal_move_list();
            if (std::any_of(moves.begin(), moves.end(),
                            [](libchess::Move m) { return m.type() == libchess::Move::CASTLING; }))
                castling_roots++;
            bool differs = false;
            for (int depth = 1; depth <= o.depth && !differs; depth++) {
                const auto answer = engine_split(engine, fen, depth);
                if (!answer) {
                    engine_failed = true;
                    return;
                }
                const auto own = ours_engine ? engine_split(*ours_engine, fen, depth)
                                             : std::optional(own_split(fen, o.chess960, depth));
                if (!own) {
                    engine_failed = true;
                    return;
                }
                const auto& ours = *own;
                if (ours != *answer) {
                    differs = true;
                    differences++;
                    std::lock_guard<std::mutex> lock(print_lock);
                    printf("%s", describe(fen, depth, ours, *answer).c_str());
                }
            }
            if (const size_t done = ++compared; done % 10000 == 0) {
                std::lock_guard<std::mutex> lock(print_lock);
                printf("%zu compared, %zu differences\n", done, differences.load());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < o.workers; w++) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    if (engine_failed) printf("the engine stopped answering\n");
    printf("positions compared: %zu (castling legal in %zu), differences: %zu\n", compared.load(),
           castling_roots.load(), differences.load());
    return differences || engine_failed ? 1 : 0;
}
