// SPDX-License-Identifier: GPL-3.0-or-later
// Measures perft speed (leaf nodes per second, bulk counting at the last ply)
// for the start position at depth 6 and Kiwipete at depth 5, and the same with
// an external UCI engine's "go perft" (default: the one set by the build), side by
// side. Each figure is the best of `runs` runs (default 3), alternating the two.
//   perft-bench [engine-path [runs]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine_process.h"
#include "libchess/position.h"
#include "perft.h"

namespace {

struct Result {
    uint64_t nodes;
    double seconds;
};

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Result run_own(const std::string& fen, int depth) {
    libchess::Position pos(fen);
    auto t0 = std::chrono::steady_clock::now();
    uint64_t nodes = do_perft(pos, depth);
    return {nodes, since(t0)};
}

std::optional<Result> run_engine(EngineProcess& engine, const std::string& fen, int depth) {
    engine.send("isready");
    if (!engine.wait_for("readyok")) return std::nullopt;
    auto t0 = std::chrono::steady_clock::now();
    engine.send("position fen " + fen);
    engine.send("go perft " + std::to_string(depth));
    auto line = engine.wait_for("Nodes searched", std::chrono::minutes(10));
    double seconds = since(t0);
    if (!line) return std::nullopt;
    return Result{std::strtoull(line->c_str() + line->find(':') + 1, nullptr, 10), seconds};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string engine_path = argc > 1 ? argv[1] : VEK_BINARY;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    struct Case {
        const char* name;
        const char* fen;
        int depth;
    };
    const Case cases[] = {
        {"startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6},
        {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5},
    };
    EngineProcess engine({}, {}, false, engine_path);
    engine.send("uci");
    const bool engine_ok = engine.wait_for("uciok").has_value();
    if (!engine_ok) fprintf(stderr, "%s does not answer uci\n", engine_path.c_str());
    printf("%-10s %5s %12s %14s %14s %14s\n", "position", "depth", "nodes", "libchess nps", "engine nodes",
           "engine nps");
    for (const Case& c : cases) {
        Result own{0, 1e30};
        std::optional<Result> other;
        for (int i = 0; i < runs; i++) {
            Result r = run_own(c.fen, c.depth);
            if (r.seconds < own.seconds) own = r;
            auto e = engine_ok ? run_engine(engine, c.fen, c.depth) : std::nullopt;
            if (e && (!other || e->seconds < other->seconds)) other = e;
        }
        printf("%-10s %5d %12llu %14.0f", c.name, c.depth, (unsigned long long)own.nodes,
               own.nodes / own.seconds);
        if (other)
            printf(" %14llu %14.0f\n", (unsigned long long)other->nodes, other->nodes / other->seconds);
        else
            printf(" %14s %14s\n", "-", "-");
    }
    return 0;
}
