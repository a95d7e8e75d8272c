// SPDX-License-Identifier: GPL-3.0-or-later
// The seeded random stream of UCI commands: positions (random legal games, lopsided
// material, illegal and malformed moves, broken FENs), every form of "go" (depth,
// nodes, movetime, clocks, infinite, ponder, mate, searchmoves, perft), stop,
// ponderhit, isready, ucinewgame, option changes (MultiPV, UCI_ShowWDL, Threads,
// Hash, Ponder, EvalFile among networks and broken files) and garbage lines.
// Each command is written into the EngineModel as it is made. The stream's own
// choices depend only on what it has sent, never on the engine's replies, so a
// seed gives the same commands against the same engine.
#pragma once

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "engine_model.h"

namespace ucifuzz {

struct Command {
    std::string line;
    std::chrono::milliseconds read_for{0};  // how long to read replies before the next command
    bool wait_for_readyok = false;          // read until every isready so far is answered
};

class CommandStream {
public:
    // `eval_files`: the values EvalFile is set to (networks, broken files, "<internal>").
    // `answer_grace`: the time an answer may take beyond the limit of its go.
    CommandStream(unsigned seed, EngineModel& model, std::vector<std::string> eval_files,
                  std::chrono::milliseconds answer_grace);

    Command next();
    // "stop", ending whatever the stream left running (the last command before a drain).
    Command stop();
    // The engine was started afresh: it holds the start position and default options again.
    void restart();

private:
    Command position();
    Command go();
    Command search(std::string fields, bool ends_by_itself, bool holds_until_stop,
                   std::chrono::milliseconds budget, std::vector<libchess::Move> searchmoves = {});
    Command perft(int depth);
    Command ponderhit();
    Command setoption();
    Command garbage();

    // Marks the running search as answered by a command that ends it.
    void answer_running();
    libchess::Position random_position();
    std::vector<libchess::Move> random_moves(libchess::Position pos, int plies);
    std::string lopsided_fen(const libchess::Position& pos);
    std::string broken_fen(const std::string& fen);
    std::string broken_move(const libchess::Position& pos);
    std::string garbage_word();

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    std::chrono::milliseconds pause();

    std::mt19937_64 rng_;
    EngineModel& model_;
    std::vector<std::string> eval_files_;
    std::chrono::milliseconds answer_grace_;
    int next_id_ = 1;
    // The last go's search or perft, while nothing has answered it (its id, whether it ponders,
    // ponderhit sent).
    int running_id_ = 0;
    bool running_ponders_ = false;
    bool running_ponderhit_ = false;
};

}  // namespace ucifuzz
