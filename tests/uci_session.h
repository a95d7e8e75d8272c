// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the end-to-end tests: reach the mode prompt, enter UCI mode,
// collect the answer to a command, check that a "bestmove" is a legal move.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "libchess/position.h"

using namespace std::chrono_literals;

inline const std::string mode_prompt_last_line =
    "# \"test\" will run the unit tests, \"quit\" terminate the application";

// Reads up to the second line of the mode prompt; the lines read go to `seen`.
inline void wait_prompt(EngineProcess& engine, std::vector<std::string>* seen = nullptr) {
    ASSERT_TRUE(engine.wait_for(mode_prompt_last_line, 10s, seen)) << "no mode prompt";
}

// Sends "uci" and reads up to "uciok"; the lines read go to `seen`.
inline void send_uci(EngineProcess& engine, std::vector<std::string>* seen = nullptr) {
    engine.send("uci");
    ASSERT_TRUE(engine.wait_for("uciok", 10s, seen)) << "no uciok";
}

// From the start of the engine up to "uciok".
inline void enter_uci(EngineProcess& engine) {
    wait_prompt(engine);
    send_uci(engine);
}

// The lines after the last command up to "readyok" (a fence: everything the
// commands before printed has arrived).
inline std::vector<std::string> lines_until_ready(EngineProcess& engine,
                                                  std::chrono::milliseconds timeout = 20s) {
    engine.send("isready");
    std::vector<std::string> seen;
    EXPECT_TRUE(engine.wait_for("readyok", timeout, &seen)) << "no readyok";
    if (!seen.empty()) seen.pop_back();
    return seen;
}

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

inline bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// Index of the first line equal to `line` (or starting with it when `prefix`), -1 if none.
inline int index_of(const std::vector<std::string>& lines, const std::string& line, bool prefix = false) {
    for (size_t i = 0; i < lines.size(); i++)
        if (prefix ? lines[i].rfind(line, 0) == 0 : lines[i] == line) return int(i);
    return -1;
}

// "bestmove m" or "bestmove m ponder p", with m a legal move of `fen` and p a
// legal reply to it.
inline void expect_legal_bestmove(const std::optional<std::string>& line, const std::string& fen) {
    ASSERT_TRUE(line) << "no bestmove";
    std::istringstream words(*line);
    std::string keyword, best, ponder_keyword, ponder, extra;
    words >> keyword >> best >> ponder_keyword >> ponder >> extra;
    ASSERT_EQ(keyword, "bestmove") << *line;
    const auto move = libchess::Move::from(best);
    ASSERT_TRUE(move) << *line;
    libchess::Position pos(fen);
    ASSERT_TRUE(pos.is_legal_move(*move)) << *line << " in " << fen;
    if (ponder_keyword.empty()) return;
    ASSERT_EQ(ponder_keyword, "ponder") << *line;
    EXPECT_EQ(extra, "") << *line;
    const auto reply = libchess::Move::from(ponder);
    ASSERT_TRUE(reply) << *line;
    pos.make_move(*move);
    EXPECT_TRUE(pos.is_legal_move(*reply)) << *line << " in " << fen;
}

// The moves of an info line's "pv" field (the rest of the line).
inline std::vector<std::string> pv_of(const std::string& info) {
    std::vector<std::string> moves;
    const size_t at = info.find(" pv ");
    if (at == std::string::npos) return moves;
    std::istringstream words(info.substr(at + 4));
    for (std::string move; words >> move;) moves.push_back(move);
    return moves;
}

// `fen` after the moves, each of which must be legal where it is played.
inline libchess::Position expect_legal_line(const std::string& fen, const std::vector<std::string>& moves) {
    libchess::Position pos(fen);
    for (const std::string& text : moves) {
        const auto move = libchess::Move::from(text);
        EXPECT_TRUE(move && pos.is_legal_move(*move)) << text << " in " << pos.fen();
        if (!move || !pos.is_legal_move(*move)) break;
        pos.make_move(*move);
    }
    return pos;
}

// An info line with a mate score and a PV: the distance and the moves.
inline const std::regex mate_line(".* score mate (-?\\d+) .* pv (.*)");

// A "score mate N" line's PV: 2N - 1 moves ending in checkmate for N > 0, 2N
// moves for N < 0 (the side to move is mated).
inline void expect_pv_mates_in_its_distance(const std::string& fen, const std::string& line) {
    std::smatch m;
    if (!std::regex_match(line, m, mate_line)) return;
    const int distance = std::stoi(m[1]);
    std::istringstream moves(m[2]);
    libchess::Position pos(fen);
    int plies = 0;
    for (std::string text; moves >> text; plies++) {
        const auto move = libchess::Move::from(text);
        ASSERT_TRUE(move && pos.is_legal_move(*move)) << text << " in " << line;
        pos.make_move(*move);
    }
    EXPECT_EQ(plies, distance > 0 ? 2 * distance - 1 : -2 * distance) << line;
    EXPECT_TRUE(pos.in_check() && pos.legal_move_list().empty()) << "no mate at the end of " << line;
}

// A test that talks to one engine in UCI mode, started by start().
class UciEngineTest : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& args = {}) {
        engine = std::make_unique<EngineProcess>(args);
        enter_uci(*engine);
    }
    // The current position's FEN, as the "fen" command gives it.
    std::string fen() {
        engine->send("fen");
        auto line = engine->wait_for("# fen: ");
        return line ? line->substr(7) : "";
    }
    std::unique_ptr<EngineProcess> engine;
};
