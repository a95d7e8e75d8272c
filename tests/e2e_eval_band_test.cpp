// SPDX-License-Identifier: GPL-3.0-or-later
// Evaluations beyond the score band, over pipes: lopsided positions (up to nine
// queens against a bare king, either side to move) with every committed
// network, and networks made to give extreme evaluations. Every "go depth",
// "go nodes" and "go mate" answers by itself, every mate score's PV mates, and
// every WDL agrees with its score. Stop and quit work whatever the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "eval_file.h"
#include "nnue.h"
#include "placement.h"
#include "score.h"
#include "scratch_dir.h"
#include "uci_session.h"

namespace {

// Far more than any of these searches takes, also under sanitizers.
constexpr std::chrono::seconds answer_bound = 30s;
constexpr int max_queens = 9;
constexpr int mate_moves = 5;  // two queens or more mate a bare king within it
constexpr int go_nodes = 3000;

// The army of one side on its first two ranks against a bare king, either way round.
const std::vector<std::string> full_army_positions = {
    "RNBQKBNR/PPPPPPPP/8/8/8/8/8/7k w - - 0 1",
    "RNBQKBNR/PPPPPPPP/8/8/8/8/8/7k b - - 0 1",
    "7K/8/8/8/8/8/pppppppp/rnbqkbnr b - - 0 1",
    "7K/8/8/8/8/8/pppppppp/rnbqkbnr w - - 0 1",
};

struct lopsided_position {
    std::string fen;
    bool strong_to_move;
    int queens;
};

// A legal position with a king and `queens` queens of one colour against a bare
// king, the side to move having a legal move; drawn from rng.
lopsided_position random_lopsided(std::mt19937& rng, const int queens, const bool strong_white,
                                  const bool strong_to_move) {
    const std::string pieces = "Kk" + std::string(queens, strong_white ? 'Q' : 'q');
    for (;;) {
        const std::string placement = random_placement(pieces, rng);
        const bool white_to_move = strong_white == strong_to_move;
        const std::string fen = placement + (white_to_move ? " w" : " b") + " - - 0 1";
        try {
            if (libchess::Position(fen).legal_move_list().empty()) continue;
        } catch (const libchess::fen_error&) {  // the side that has just moved stands in check
            continue;
        }
        return {fen, strong_to_move, queens};
    }
}

// The "score ..." of an info line: cp or mate, the value, and the WDL when shown.
const std::regex score_field(" score (cp|mate) (-?\\d+)(?: wdl (\\d+) (\\d+) (\\d+))? ");

// Scores within the evaluation band or mates, and WDL triples that sum to
// 1000 and lean the way the score does (certain for a mate).
void expect_score_in_band_with_its_wdl(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, score_field)) return;
    const int value = std::stoi(m[2]);
    if (m[1] == "cp") {
        EXPECT_LT(std::abs(value), tb_win_score) << line;
    }
    ASSERT_TRUE(m[3].matched) << "no wdl in " << line;
    const int win = std::stoi(m[3]), draw = std::stoi(m[4]), loss = std::stoi(m[5]);
    EXPECT_EQ(win + draw + loss, 1000) << line;
    if (m[1] == "mate") {
        EXPECT_EQ(value > 0 ? win : loss, 1000) << line;
    } else {
        EXPECT_EQ(value > 0 ? win >= loss : value < 0 ? loss >= win : win == loss, true) << line;
    }
}

// Sends `go` in `fen` and checks the answer: a legal bestmove within
// answer_bound, mates proven by their PVs, scores and WDL as above. The
// search is stopped when it does not answer, so the next one starts clean.
void expect_answered(EngineProcess& engine, const std::string& fen, const std::string& go) {
    SCOPED_TRACE(fen + ": " + go);
    engine.send("position fen " + fen);
    engine.send(go);
    std::vector<std::string> seen;
    const auto bestmove = engine.wait_for("bestmove", answer_bound, &seen);
    if (!bestmove) {
        engine.send("stop");
        engine.wait_for("bestmove", 10s);
    }
    ASSERT_TRUE(bestmove) << "no bestmove by itself";
    expect_legal_bestmove(bestmove, fen);
    for (const std::string& line : seen) {
        expect_pv_mates_in_its_distance(fen, line);
        expect_score_in_band_with_its_wdl(line);
    }
}

// "go depth 2", "go nodes" and, with at least two queens to move, "go mate".
void expect_every_go_answered(EngineProcess& engine, const lopsided_position& p) {
    expect_answered(engine, p.fen, "go depth 2");
    if (testing::Test::HasFatalFailure()) return;
    expect_answered(engine, p.fen, "go nodes " + std::to_string(go_nodes));
    if (testing::Test::HasFatalFailure()) return;
    if (p.strong_to_move && p.queens >= 2)
        expect_answered(engine, p.fen, "go mate " + std::to_string(mate_moves));
}

std::vector<std::string> committed_networks() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(VEK_SOURCE_DIR "/networks"))
        if (entry.path().extension() == ".nnue") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class EvalBand : public UciEngineTest {
protected:
    void start_with_threads(const int threads) {
        start();
        engine->send("setoption name Threads value " + std::to_string(threads));
        engine->send("setoption name UCI_ShowWDL value true");
        lines_until_ready(*engine);
    }
    void load(const std::string& network) {
        engine->send("setoption name EvalFile value " + network);
        const auto answer = engine->wait_for("info string EvalFile", 10s);
        ASSERT_EQ(answer, "info string EvalFile: network " + network + " loaded");
    }
};

class EvalBandThreads : public EvalBand, public testing::WithParamInterface<int> {};

// The compiled-in network with the full army against a bare king, then it and
// each committed network with one to nine queens; their colour and the side to
// move turn with the count and the network, so that every four networks meet
// each count in all four ways.
TEST_P(EvalBandThreads, LopsidedPositionsAnswerEveryGoWithEveryNetwork) {
    start_with_threads(GetParam());
    for (const std::string& fen : full_army_positions)
        for (const std::string go : {"go depth 2", "go depth 6", "go nodes 10000"}) {
            expect_answered(*engine, fen, go);
            if (HasFatalFailure()) return;
        }

    std::mt19937 rng(39);
    int network_index = 0;
    const auto expect_drawn_positions_answered = [&] {
        for (int queens = 1; queens <= max_queens; queens++) {
            const int way = (queens + network_index) % 4;
            expect_every_go_answered(*engine, random_lopsided(rng, queens, way % 2 == 0, way / 2 == 0));
            if (HasFatalFailure()) return;
        }
        network_index++;
    };
    expect_drawn_positions_answered();
    const std::vector<std::string> networks = committed_networks();
    ASSERT_FALSE(networks.empty());
    for (const std::string& network : networks) {
        SCOPED_TRACE(network);
        load(network);
        expect_drawn_positions_answered();
        if (HasFatalFailure()) return;
    }
}

// A network file in `dir` made by `fill` from a zeroed network.
template <typename Fill>
std::string network_file(const scratch_dir& dir, const std::string& name, Fill fill) {
    auto net = std::make_unique<Network>();
    fill(*net);
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(net.get()), sizeof(Network));
    return path;
}

// Networks that pass the load check with evaluations far beyond the band: one
// whose every hidden unit is at its clip with the largest "us" weight (the same
// evaluation, about 100,000 cp, everywhere), and random weights within the bound.
TEST_F(EvalBand, ExtremeNetworksAnswerEveryGoStopAndQuit) {
    scratch_dir dir("vek-evalband");
    const std::string saturated = network_file(dir, "saturated.nnue", [](Network& net) {
        std::fill(std::begin(net.feature_bias.vals), std::end(net.feature_bias.vals), QA);
        std::fill(std::begin(net.output_weights[0].vals), std::end(net.output_weights[0].vals),
                  int16_t(max_output_weight));
    });
    const std::string random = network_file(dir, "random.nnue", [](Network& net) {
        std::mt19937 rng(39);
        std::uniform_int_distribution<int> any(INT16_MIN, INT16_MAX),
            output(-max_output_weight, max_output_weight);
        for (Accumulator& row : net.feature_weights)
            for (int16_t& w : row.vals) w = int16_t(any(rng));
        for (int16_t& b : net.feature_bias.vals) b = int16_t(any(rng));
        for (Accumulator& side : net.output_weights)
            for (int16_t& w : side.vals) w = int16_t(output(rng));
        net.output_bias = int16_t(any(rng));
    });
    const std::string middlegame = "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10";
    const std::string queens = "7k/8/8/8/8/8/8/KQQQ4 w - - 0 1";

    start_with_threads(1);
    for (const std::string& network : {saturated, random}) {
        SCOPED_TRACE(network);
        load(network);
        for (const std::string& fen : {middlegame, queens, full_army_positions[0], full_army_positions[1]})
            for (const std::string go : {"go depth 1", "go depth 4", "go nodes 3000"}) {
                expect_answered(*engine, fen, go);
                if (HasFatalFailure()) return;
            }
        expect_answered(*engine, queens, "go mate " + std::to_string(mate_moves));

        engine->send("position fen " + middlegame);
        engine->send("go infinite");
        ASSERT_TRUE(engine->wait_for("info depth 2", answer_bound));
        engine->send("stop");
        expect_legal_bestmove(engine->wait_for("bestmove", answer_bound), middlegame);
    }
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(answer_bound), 0);
}

INSTANTIATE_TEST_SUITE_P(Search, EvalBandThreads, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& threads) {
                             return threads.param == 1 ? std::string("One") : "Four";
                         });

}  // namespace
