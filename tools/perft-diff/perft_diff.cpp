// Differential move generation: plays random games (from the start position
// and from every position of an opening file), and for every distinct position
// reached compares our perft(3) split by first move with an external UCI
// engine's "go perft 3" (default /usr/games/stockfish), over pipes kept open,
// one engine per worker thread. Prints each difference with the FEN and the
// split, and exits with 1 when there was one.
//   perft-diff [POSITIONS [SEED [WORKERS [ENGINE [OPENINGS]]]]]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine_process.h"
#include "libchess/position.h"
#include "perft.h"

namespace {

constexpr int depth = 3;
constexpr int max_plies = 300;

using split_t = std::map<std::string, uint64_t>;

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
// positions are collected. A game ends with the game (mate, stalemate,
// repetition, fifty moves) or after max_plies.
std::vector<std::string> collect_positions(const std::vector<std::string>& start_fens, size_t count,
                                           unsigned seed) {
    std::mt19937 rng(seed);
    std::unordered_set<std::string> seen;
    std::vector<std::string> fens;
    for (size_t game = 0; fens.size() < count; game++) {
        libchess::Position pos(start_fens[game % start_fens.size()]);
        for (int ply = 0; fens.size() < count; ply++) {
            if (seen.insert(pos.fen()).second) fens.push_back(pos.fen());
            if (ply == max_plies || pos.game_state() != libchess::GameState::IN_PROGRESS) break;
            const libchess::MoveList moves = pos.legal_move_list();
            pos.make_move(moves[std::uniform_int_distribution<int>(0, moves.size() - 1)(rng)]);
        }
    }
    return fens;
}

split_t own_split(const std::string& fen) {
    libchess::Position pos(fen);
    split_t split;
    for (const libchess::Move m : pos.legal_move_list()) {
        pos.make_move(m);
        split[m.to_str()] = do_perft(pos, depth - 1);
        pos.unmake_move();
    }
    return split;
}

uint64_t own_total(const std::string& fen) {
    libchess::Position pos(fen);
    return do_perft(pos, depth);
}

// The engine's "move: count" lines and its "Nodes searched: N" total; no value
// when the engine does not answer.
std::optional<std::pair<split_t, uint64_t>> engine_split(EngineProcess& engine, const std::string& fen) {
    engine.send("position fen " + fen);
    engine.send("go perft " + std::to_string(depth));
    split_t split;
    for (;;) {
        const std::optional<std::string> line = engine.read_line(std::chrono::seconds(30));
        if (!line) return std::nullopt;
        if (line->starts_with("Nodes searched: "))
            return std::make_pair(split, std::stoull(line->substr(16)));
        const size_t colon = line->find(": ");
        if (colon != std::string::npos && libchess::Move::from(line->substr(0, colon)))
            split[line->substr(0, colon)] = std::stoull(line->substr(colon + 2));
    }
}

std::string describe(const std::string& fen, const split_t& ours, uint64_t our_total, const split_t& theirs,
                     uint64_t their_total) {
    std::string text = "DIFFERENCE " + fen + "\n  total: ours " + std::to_string(our_total) + ", engine " +
                       std::to_string(their_total) + "\n";
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const auto& [move, n] : ours) rows[move].first = std::to_string(n);
    for (const auto& [move, n] : theirs) rows[move].second = std::to_string(n);
    for (const auto& [move, counts] : rows)
        if (counts.first != counts.second)
            text += "  " + move + ": ours " + (counts.first.empty() ? "-" : counts.first) + ", engine " +
                    (counts.second.empty() ? "-" : counts.second) + "\n";
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 100000;
    const unsigned seed = argc > 2 ? unsigned(std::stoul(argv[2])) : 1;
    const int workers = argc > 3 ? std::stoi(argv[3]) : 4;
    const std::string engine_path = argc > 4 ? argv[4] : VEK_BINARY;
    const std::string openings_path = argc > 5 ? argv[5] : VEK_OPENINGS;

    std::vector<std::string> start_fens = read_openings(openings_path);
    start_fens.insert(start_fens.begin(), libchess::constants::STARTPOS_FEN);
    printf("%zu start positions (%s and the start position)\n", start_fens.size(), openings_path.c_str());
    const std::vector<std::string> fens = collect_positions(start_fens, count, seed);
    printf("%zu distinct positions, perft %d, %d engines (%s)\n", fens.size(), depth, workers,
           engine_path.c_str());

    std::atomic<size_t> next{0};
    std::atomic<size_t> compared{0};
    std::atomic<size_t> differences{0};
    std::atomic<bool> engine_failed{false};
    std::mutex print_lock;
    auto work = [&] {
        EngineProcess engine({}, {}, false, engine_path);
        for (size_t i; !engine_failed && (i = next++) < fens.size();) {
            const std::string& fen = fens[i];
            const auto answer = engine_split(engine, fen);
            if (!answer) {
                engine_failed = true;
                break;
            }
            const uint64_t total = own_total(fen);
            const split_t ours = own_split(fen);
            if (total != answer->second || ours != answer->first) {
                differences++;
                std::lock_guard<std::mutex> lock(print_lock);
                printf("%s", describe(fen, ours, total, answer->first, answer->second).c_str());
            }
            if (const size_t done = ++compared; done % 10000 == 0) {
                std::lock_guard<std::mutex> lock(print_lock);
                printf("%zu compared, %zu differences\n", done, differences.load());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; w++) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();

    if (engine_failed) printf("the engine stopped answering\n");
    printf("positions compared: %zu, differences: %zu\n", compared.load(), differences.load());
    return differences || engine_failed ? 1 : 0;
}
