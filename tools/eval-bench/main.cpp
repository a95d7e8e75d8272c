// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluation benchmark: every position of an EPD file and every position up to
// two plies from it, evaluated ROUNDS times with the plain C++ arithmetic and
// with the vector arithmetic of this build (each a full rebuild), and through
// the search's per-ply cache in the order a search visits them (each position
// after its parent). Prints the speeds side by side and
// fails when any two disagree on any position.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eval.h"
#include "eval_cache.h"

namespace {

// Depth-first, parents before children, each with the move that led to it
// (none for the EPD position itself).
void walk(libchess::Position& pos, int depth, std::vector<libchess::Position>& out,
          std::vector<std::optional<libchess::Move>>& moves,
          std::optional<libchess::Move> move = std::nullopt) {
    out.push_back(pos);
    moves.push_back(move);
    if (depth == 0) return;
    for (const libchess::Move m : pos.legal_move_list()) {
        pos.make_move(m);
        walk(pos, depth - 1, out, moves, m);
        pos.unmake_move();
    }
}

template <Arith A>
double evals_per_second(const std::vector<libchess::Position>& positions, int rounds, long long& checksum) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++)
        for (const libchess::Position& pos : positions) checksum += nnue_evaluate<A>(*NNUE, pos);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return double(positions.size()) * rounds / took.count();
}

// The cache hears of each move before the position it leads to, as in a search;
// the parent to tell it is the last position before of one ply less.
double cached_evals_per_second(const std::vector<libchess::Position>& positions,
                               const std::vector<std::optional<libchess::Move>>& moves, int rounds,
                               long long& checksum) {
    const auto cache = std::make_unique<EvalCache>();
    std::vector<const libchess::Position*> parent(positions.size(), nullptr), last_at_ply(4, nullptr);
    for (size_t i = 0; i < positions.size(); i++) {
        const int ply = positions[i].ply();
        if (moves[i]) parent[i] = last_at_ply[size_t(ply - 1)];
        last_at_ply[size_t(ply)] = &positions[i];
    }
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; r++) {
        for (size_t i = 0; i < positions.size(); i++) {
            if (parent[i])
                cache->before_move(*parent[i], *moves[i]);
            else
                cache->set_root(positions[i]);
            checksum += cache->evaluate(positions[i]);
        }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return double(positions.size()) * rounds / took.count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : VEK_DEFAULT_EPD;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (rounds < 1) {
        std::fprintf(stderr, "ROUNDS must be a positive number\n");
        return 2;
    }
    std::ifstream in(file);
    if (!in) {
        std::perror(file.c_str());
        return 1;
    }
    std::vector<libchess::Position> positions;
    std::vector<std::optional<libchess::Move>> moves;
    std::string line;
    int bad = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        try {
            libchess::Position pos(line.substr(0, line.find(';')));
            walk(pos, 2, positions, moves);
        } catch (const libchess::fen_error&) {
            bad++;
        }
    }
    if (bad) std::printf("# %d lines of %s are not positions; skipped\n", bad, file.c_str());
    if (positions.empty()) {
        std::fprintf(stderr, "%s holds no positions\n", file.c_str());
        return 1;
    }

    int disagree = 0;
    for (const libchess::Position& pos : positions)
        if (nnue_evaluate<Arith::SCALAR>(*NNUE, pos) != nnue_evaluate<Arith::VECTOR>(*NNUE, pos)) {
            if (disagree++ < 5) std::printf("# disagreement at %s\n", pos.fen().c_str());
        }

    long long scalar_sum = 0, vector_sum = 0, cached_sum = 0;
    const double scalar = evals_per_second<Arith::SCALAR>(positions, rounds, scalar_sum);
    const double vector = evals_per_second<Arith::VECTOR>(positions, rounds, vector_sum);
    const double cached = cached_evals_per_second(positions, moves, rounds, cached_sum);
    const bool agree = disagree == 0 && scalar_sum == vector_sum && scalar_sum == cached_sum;
    std::printf("%zu positions (%s to two plies), %d rounds\n", positions.size(), file.c_str(), rounds);
    std::printf("%-22s %14s %10s\n", "arith", "evals/s", "ns/eval");
    std::printf("%-22s %14.0f %10.1f\n", "scalar", scalar, 1e9 / scalar);
    std::printf("%-22s %14.0f %10.1f\n", vector_arith_name(), vector, 1e9 / vector);
    std::printf("%-22s %14.0f %10.1f\n", (std::string(vector_arith_name()) + " per-ply cache").c_str(), cached,
                1e9 / cached);
    std::printf("speed-up %.2fx, with the cache %.2fx; scores %s on every position\n", vector / scalar,
                cached / scalar, agree ? "agree" : "DISAGREE");
    return agree ? 0 : 1;
}
