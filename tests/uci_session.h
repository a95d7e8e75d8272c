// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the end-to-end tests: reach the mode prompt, enter UCI mode,
// collect the answer to a command, check that a "bestmove" is a legal move.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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

// "bestmove m" with m a legal move of `fen`.
inline void expect_legal_bestmove(const std::optional<std::string>& line, const std::string& fen) {
    ASSERT_TRUE(line) << "no bestmove";
    ASSERT_EQ(line->rfind("bestmove ", 0), 0u) << *line;
    const std::string text = line->substr(9);
    EXPECT_EQ(text.find("ponder"), std::string::npos) << *line;
    const auto move = libchess::Move::from(text);
    ASSERT_TRUE(move) << *line;
    EXPECT_TRUE(libchess::Position(fen).is_legal_move(*move)) << *line << " in " << fen;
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
