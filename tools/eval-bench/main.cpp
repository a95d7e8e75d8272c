// Evaluation benchmark: every position of an EPD file and every position up to
// two plies from it, evaluated ROUNDS times with the plain C++ arithmetic and
// with the vector arithmetic of this build. Prints both speeds side by side
// and fails when the two disagree on any position.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "eval.h"

namespace {

void walk(libchess::Position& pos, int depth, std::vector<libchess::Position>& out) {
    out.push_back(pos);
    if (depth == 0) return;
    for (const libchess::Move m : pos.legal_move_list()) {
        pos.make_move(m);
        walk(pos, depth - 1, out);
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
    std::string line;
    int bad = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        try {
            libchess::Position pos(line.substr(0, line.find(';')));
            walk(pos, 2, positions);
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

    long long scalar_sum = 0, vector_sum = 0;
    const double scalar = evals_per_second<Arith::SCALAR>(positions, rounds, scalar_sum);
    const double vector = evals_per_second<Arith::VECTOR>(positions, rounds, vector_sum);
    std::printf("%zu positions (%s to two plies), %d rounds\n", positions.size(), file.c_str(), rounds);
    std::printf("%-8s %14s %10s\n", "arith", "evals/s", "ns/eval");
    std::printf("%-8s %14.0f %10.1f\n", "scalar", scalar, 1e9 / scalar);
    std::printf("%-8s %14.0f %10.1f\n", vector_arith_name(), vector, 1e9 / vector);
    std::printf("speed-up %.2fx; scores %s on every position\n", vector / scalar,
                disagree == 0 && scalar_sum == vector_sum ? "agree" : "DISAGREE");
    return disagree == 0 && scalar_sum == vector_sum ? 0 : 1;
}
