// SPDX-License-Identifier: GPL-3.0-or-later
// "go perft N" through the binary, as move-generator debugging tools send it:
// one "move: count" line per legal move, an empty line and the total, no
// "bestmove"; bad depths and unknown words of "go" are named.
#include <gtest/gtest.h>

#include "perft_suite.h"
#include "uci_session.h"

namespace {

constexpr int max_depth = 3;

class GoPerft : public UciEngineTest {};

TEST_F(GoPerft, CountsOfTheSuiteAtDepthsOneToThree) {
    start();
    for (const PerftCase& c : load_suite()) {
        const libchess::MoveList legal = libchess::Position(c.fen).legal_move_list();
        engine->send("position fen " + c.fen);
        for (int depth = 1; depth <= max_depth && depth <= int(c.counts.size()); depth++) {
            SCOPED_TRACE(label_of(c.line) + ": " + c.fen + " depth " + std::to_string(depth));
            engine->send("go perft " + std::to_string(depth));
            std::vector<std::string> seen;
            const auto total = engine->wait_for("Nodes searched: ", 60s, &seen);
            ASSERT_TRUE(total);
            EXPECT_EQ(*total, "Nodes searched: " + std::to_string(c.counts[depth - 1]));
            ASSERT_EQ(seen.size(), size_t(legal.size()) + 2);
            uint64_t sum = 0;
            for (int k = 0; k < legal.size(); k++) {
                const std::string prefix = legal[k].to_str() + ": ";
                ASSERT_TRUE(seen[k].starts_with(prefix)) << seen[k] << ", expected " << prefix;
                sum += std::stoull(seen[k].substr(prefix.size()));
                if (depth == 1) {
                    EXPECT_EQ(seen[k], prefix + "1");
                }
            }
            EXPECT_EQ(sum, c.counts[depth - 1]);
            EXPECT_EQ(seen[legal.size()], "");
        }
    }
    EXPECT_TRUE(lines_until_ready(*engine).empty()) << "a bestmove or more after a perft";
}

TEST_F(GoPerft, BadDepthsAndUnknownWordsAreNamed) {
    start();
    engine->send("position startpos");
    const std::pair<std::string, std::string> refused[] = {
        {"go perft 0", "info string go: ignoring perft \"0\" (not a valid number)"},
        {"go perft -2", "info string go: ignoring perft \"-2\" (not a valid number)"},
        {"go perft x", "info string go: ignoring perft \"x\" (not a valid number)"},
        {"go perft", "info string go: ignoring perft (not a valid number)"},
    };
    for (const auto& [go, named] : refused) {
        SCOPED_TRACE(go);
        engine->send(go);
        EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{named}) << "counted or searched";
    }

    // an unknown word is named, and the go runs with the fields it has
    engine->send("go depth 2 perfect 7");
    std::vector<std::string> seen;
    expect_legal_bestmove(engine->wait_for("bestmove", 20s, &seen), libchess::constants::STARTPOS_FEN);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "info string go: ignoring unknown words \"perfect\" \"7\"");

    // still usable
    engine->send("go perft 1");
    EXPECT_TRUE(engine->wait_for("Nodes searched: 20", 20s));
}

}  // namespace
