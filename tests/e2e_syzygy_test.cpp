// SPDX-License-Identifier: GPL-3.0-or-later
// The engine started with "-s": root tablebase hits answered at once, and
// games that convert into the tables played to the right result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>

#include "score.h"
#include "scratch_dir.h"
#include "test_data.h"
#include "uci_session.h"

namespace {

class SyzygyE2E : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<EngineProcess>(std::vector<std::string>{"-s", test_syzygy_dir(), "-r"});
        ASSERT_TRUE(engine->wait_for("# " + std::to_string(test_syzygy_men()) + " men syzygy", 10s))
            << "tables not loaded";
        enter_uci(*engine);
    }

    // Plays the game from `fen` with the engine on both sides until it ends;
    // returns the final position. Every answer must be a legal move.
    libchess::Position play_out(const std::string& fen, int max_plies) {
        libchess::Position pos(fen);
        std::string moves;
        for (int ply = 0; ply < max_plies && pos.game_state() == libchess::GameState::IN_PROGRESS; ply++) {
            engine->send("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
            engine->send("go wtime 20000 btime 20000 winc 200 binc 200");
            const auto line = engine->wait_for("bestmove", 30s);
            expect_legal_bestmove(line, pos.fen());
            if (::testing::Test::HasFailure()) break;
            const std::string text = line->substr(9);
            pos.make_move(*libchess::Move::from(text));
            moves += " " + text;
        }
        return pos;
    }

    // The lines of a search of `fen` up to its legal bestmove (the last line).
    std::vector<std::string> answer(const std::string& fen, const std::string& go) {
        engine->send("position fen " + fen);
        engine->send(go);
        std::vector<std::string> seen;
        expect_legal_bestmove(engine->wait_for("bestmove", 30s, &seen), fen);
        return seen;
    }

    std::unique_ptr<EngineProcess> engine;
};

// The number after `name` in the last "info depth" line of `lines`.
long long last_info_field(const std::vector<std::string>& lines, const std::string& name) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->starts_with("info depth ")) continue;
        std::istringstream words(*it);
        for (std::string word; words >> word;)
            if (word == name && words >> word) return std::stoll(word);
    }
    ADD_FAILURE() << "no \"" << name << "\" in an info line";
    return 0;
}

TEST_F(SyzygyE2E, RootHitIsPlayedAtOnceWithTheTraceLine) {
    const std::string fen = "8/8/8/4k3/8/8/8/4K2Q w - - 0 1";  // KQvK
    engine->send("position fen " + fen);
    const auto start = std::chrono::steady_clock::now();
    engine->send("go wtime 60000 btime 60000");
    std::vector<std::string> seen;
    const auto line = engine->wait_for("bestmove", 5s, &seen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    expect_legal_bestmove(line, fen);
    const int hit = index_of(seen, "# Syzygy hit ", true);
    ASSERT_GE(hit, 0);
    EXPECT_EQ(seen[hit].substr(13, line->size() - 9), line->substr(9)) << seen[hit];
    // one line, the tables' own: no search
    const auto info = std::count_if(seen.begin(), seen.end(), [](const std::string& l) { return l.starts_with("info depth"); });
    EXPECT_EQ(info, 1) << "searched despite the hit";
}

// A root hit's one line, before bestmove: every field of a search's line in
// its order, the score a large centipawn value below the mate band for a win or
// a loss and 0 for a draw, wdl certain when asked for, and the tables' line as
// the PV (for the win: to the mate).
TEST_F(SyzygyE2E, RootHitPrintsTheTablesLineWithItsScore) {
    struct Case {
        std::string fen, go;
        int outcome;  // of the side to move
        bool wdl;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go movetime 1000", 1, false},
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go depth 5", 1, true},
        {"8/8/8/4k3/8/8/8/KQ6 b - - 0 1", "go wtime 1000 btime 1000", -1, true},
        {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", "go infinite", 0, true},  // KPvK, the king in front
        {"8/8/8/4k3/8/8/8/KB6 b - - 0 1", "go depth 3", 0, false},
    };
    const std::regex format(
        "info depth (\\d+) seldepth (\\d+) score cp (-?\\d+)(?: wdl (\\d+ \\d+ \\d+))? nodes 0 time \\d+ nps 0 "
        "tbhits (\\d+) hashfull \\d+ pv( [a-h][1-8][a-h][1-8][qrbn]?)+");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen + " " + c.go);
        engine->send(std::string("setoption name UCI_ShowWDL value ") + (c.wdl ? "true" : "false"));
        engine->send("position fen " + c.fen);
        engine->send(c.go);
        std::vector<std::string> seen;
        if (c.go == "go infinite") {
            ASSERT_TRUE(engine->wait_for("info depth ", 5s, &seen));
            EXPECT_FALSE(engine->wait_for("bestmove", 500ms, &seen)) << "infinite answered before stop";
            engine->send("stop");
        }
        const auto best = engine->wait_for("bestmove", 10s, &seen);
        expect_legal_bestmove(best, c.fen);
        std::vector<std::string> info;
        std::copy_if(seen.begin(), seen.end(), std::back_inserter(info),
                     [](const std::string& l) { return l.starts_with("info depth "); });
        ASSERT_EQ(info.size(), 1u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(info[0], m, format)) << info[0];
        const std::vector<std::string> pv = pv_of(info[0]);
        EXPECT_EQ(std::stoul(m[1]), pv.size());
        EXPECT_EQ(std::stoul(m[2]), pv.size());
        EXPECT_EQ(std::stoul(m[5]), pv.size());
        EXPECT_EQ("bestmove " + pv[0], *best);
        const int score = std::stoi(m[3]);
        const char* wdl = c.outcome > 0 ? "1000 0 0" : c.outcome < 0 ? "0 0 1000" : "0 1000 0";
        if (c.outcome == 0) {
            EXPECT_EQ(score, 0);
        } else {
            EXPECT_GT(score * c.outcome, 9000);
            EXPECT_LE(score * c.outcome, mate_threshold);
        }
        EXPECT_EQ(m[4].matched ? m[4].str() : "off", c.wdl ? wdl : "off");
        const libchess::Position end = expect_legal_line(c.fen, pv);
        if (c.outcome > 0) {
            EXPECT_EQ(end.game_state(), libchess::GameState::CHECKMATE) << end.fen();
        }
    }
}

TEST_F(SyzygyE2E, FivePieceGameConvertsIntoTheTablesAndIsWon) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    // KQ v KRP is not in the tables; once the queen wins the pawn or the rook,
    // every move comes from them. White must mate.
    const libchess::Position end = play_out("6kr/p7/8/8/8/8/8/3Q2K1 w - - 0 1", 200);
    EXPECT_EQ(end.game_state(), libchess::GameState::CHECKMATE) << end.fen();
    EXPECT_EQ(end.side_to_move(), libchess::BLACK) << end.fen();
}

TEST_F(SyzygyE2E, DrawnTableEndingStaysDrawn) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    // KR v KR: both sides play table moves (drawing: score 0); nobody may lose.
    const std::string fen = "4k3/8/8/8/8/8/r7/4K2R w - - 0 1";
    engine->send("position fen " + fen);
    engine->send("go wtime 20000 btime 20000");
    const auto hit = engine->wait_for("# Syzygy hit ", 5s);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->ends_with(" with score 0")) << *hit;
    ASSERT_TRUE(engine->wait_for("bestmove", 5s));
    const libchess::Position end = play_out(fen, 120);
    EXPECT_NE(end.game_state(), libchess::GameState::CHECKMATE) << end.fen();
}

// Syzygy50MoveRule: a win the fifty-move rule turns into a draw (and the loss
// it saves) is a draw by default and a win (a loss) when it is off, at the
// root and in the search.
TEST_F(SyzygyE2E, FiftyMoveRuleScoresCursedWinsAsDrawsAndOffAsWins) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    struct Case {
        std::string fen;
        bool root_hit;
        int outcome_without_rule;  // for the side to move
    };
    const Case cases[] = {
        {"8/7k/3R4/2B4K/8/8/1r6/8 w - - 0 1", true, 1},      // KRB v KR: mate, but in over fifty moves
        {"8/3R3k/8/2B4K/8/8/1r6/8 b - - 1 1", true, -1},     // the same, Black to move after Rd7
        {"8/1kr5/3K4/1B6/1n4R1/8/8/8 w - - 0 1", false, 1},  // Rxb4 gives the tables' cursed win
    };
    for (const bool rule : {true, false}) {
        engine->send(std::string("setoption name Syzygy50MoveRule value ") + (rule ? "true" : "false"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.fen + (rule ? " with the rule" : " without it"));
            const std::vector<std::string> seen = answer(c.fen, "go depth 8");
            EXPECT_EQ(has_prefix(seen, "# Syzygy hit "), c.root_hit);
            EXPECT_GT(last_info_field(seen, "tbhits"), 0);
            const long long score = last_info_field(seen, "cp");
            if (rule && c.root_hit) {
                EXPECT_EQ(score, 0);
            } else if (rule) {
                EXPECT_LT(std::abs(score), 1000);
            } else {
                EXPECT_GT(score * c.outcome_without_rule, 9000);
                EXPECT_LE(score * c.outcome_without_rule, mate_threshold);
            }
        }
    }
}

// SyzygyProbeLimit below a position's table: no root hit (and nothing said
// about it), a search instead, which probes only the smaller tables; at the
// table's size, the root hit again.
TEST_F(SyzygyE2E, ProbeLimitBelowTheTablesSizeLeavesThemOut) {
    struct Case {
        std::string fen;
        int pieces;
        bool larger_tables;
        bool smaller_tables_reached;  // by the search below the limit
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", 3, false, false},    // KQ v K
        {"8/7k/3R4/2B4K/8/8/1r6/8 w - - 0 1", 5, true, true},  // KRB v KR: rook trades reach 3 and 4 pieces
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fen);
        if (c.larger_tables && !missing_larger_syzygy_table().empty()) continue;
        engine->send("setoption name SyzygyProbeLimit value " + std::to_string(c.pieces - 1));
        const std::vector<std::string> below = answer(c.fen, "go depth 8");
        EXPECT_FALSE(has_prefix(below, "# Syzygy hit "));
        EXPECT_FALSE(has_prefix(below, "# TB_RESULT_FAILED"));
        EXPECT_GT(last_info_field(below, "nodes"), 0) << "not searched";
        EXPECT_EQ(last_info_field(below, "tbhits") > 0, c.smaller_tables_reached);

        engine->send("setoption name SyzygyProbeLimit value " + std::to_string(c.pieces));
        EXPECT_TRUE(has_prefix(answer(c.fen, "go depth 8"), "# Syzygy hit "));
    }
}

// SyzygyProbeDepth deeper than the search leaves out every probe inside it;
// the root is probed whatever it says.
TEST_F(SyzygyE2E, ProbeDepthAboveTheSearchLeavesInteriorProbesOut) {
    SKIP_WITHOUT_LARGER_SYZYGY_TABLES();
    const std::string six_pieces = "8/1kr5/3K4/1B6/1n4R1/8/8/8 w - - 0 1";  // KRB v KRN, out of the tables
    const auto tbhits_at = [&](const int probe_depth) {
        engine->send("setoption name SyzygyProbeDepth value " + std::to_string(probe_depth));
        engine->send("ucinewgame");
        return last_info_field(answer(six_pieces, "go depth 8"), "tbhits");
    };
    const long long every_node = tbhits_at(1);
    EXPECT_GT(every_node, 0);
    EXPECT_LT(tbhits_at(4), every_node);
    EXPECT_EQ(tbhits_at(9), 0);
    EXPECT_TRUE(has_prefix(answer("8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "go depth 8"), "# Syzygy hit "));
}

// A folder with one damaged table: the folder is set (by option or -s) without
// a crash, the file is named and refused, the engine searches its material
// without it and the other tables still answer. Damage in the header is what is
// caught; the index and data sections are not read.
TEST(SyzygyDamaged, DamagedTableIsRefusedAndTheOthersServe) {
    namespace fs = std::filesystem;
    const std::string bishop_knight = VEK_SYZYGY_DIR "/KBNvK.rtbw";
    // Bytes `from` to `to` (or the end) replaced by what `fill` gives.
    using damage = std::function<void(std::string&)>;
    const auto replaced_from = [](size_t from, size_t to, const std::function<char()>& fill) -> damage {
        return [=](std::string& bytes) {
            for (size_t i = from; i < std::min(to, bytes.size()); i++) bytes[i] = fill();
        };
    };
    std::mt19937 rng(7);
    const struct {
        std::string table, what;
        damage change;    // none: a FIFO in its place
        std::string fen;  // of its material
    } cases[] = {
        {"KBNvK.rtbw", "bytes 381-4476 zeroed", replaced_from(381, 4477, [] { return '\0'; }),
         "8/8/8/4k3/8/8/8/KBN5 w - - 0 1"},
        {"KBNvK.rtbw", "random after 16 bytes", replaced_from(16, SIZE_MAX, [&] { return char(rng()); }),
         "8/8/8/4k3/8/8/8/KBN5 w - - 0 1"},
        {"KQvK.rtbz", "random after 64 bytes", replaced_from(64, SIZE_MAX, [&] { return char(rng()); }),
         "8/8/8/4k3/8/8/8/KQ6 w - - 0 1"},
        {"KQvK.rtbw", "cut in half", [](std::string& bytes) { bytes.resize(bytes.size() / 2); },
         "8/8/8/4k3/8/8/8/KQ6 w - - 0 1"},
        {"KRvK.rtbw", "a FIFO", nullptr, "8/8/8/4k3/8/8/8/KR6 w - - 0 1"},
    };
    const std::string intact = "8/8/8/8/8/4k3/4P3/4K3 w - - 0 1";  // KPvK: a root hit searches no node
    for (const auto& c : cases) {
        for (const bool by_option : {true, false}) {
            SCOPED_TRACE(c.table + ", " + c.what + (by_option ? ", by option" : ", by -s"));
            const scratch_dir dir("vek-syzygy-damaged");
            fs::copy(VEK_TEST_DATA_DIR "/syzygy", dir.path());
            if (c.table.starts_with("KBN")) {
                if (!fs::exists(bishop_knight)) continue;  // the larger set is optional
                fs::copy(bishop_knight, dir.path());
            }
            const std::string damaged = dir.path() + "/" + c.table;
            if (c.change) {
                std::string bytes = file_text(damaged);
                c.change(bytes);
                fs::permissions(damaged, fs::perms::owner_write, fs::perm_options::add);
                std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
            } else {
                fs::remove(damaged);
                ASSERT_EQ(mkfifo(damaged.c_str(), 0600), 0);
            }

            std::unique_ptr<EngineProcess> engine;
            std::vector<std::string> seen;
            if (by_option) {
                engine = std::make_unique<EngineProcess>();
                enter_uci(*engine);
                engine->send("setoption name SyzygyPath value " + dir.path());
                seen = lines_until_ready(*engine);
            } else {
                engine = std::make_unique<EngineProcess>(std::vector<std::string>{"-s", dir.path()});
                wait_prompt(*engine, &seen);
                send_uci(*engine);
            }
            EXPECT_TRUE(has_prefix(seen, "info string Syzygy table " + damaged + " refused ("))
                << ::testing::PrintToString(seen);
            for (const std::string& fen : {c.fen, intact}) {
                engine->send("position fen " + fen);
                engine->send("go depth 4");
                std::vector<std::string> searched;
                expect_legal_bestmove(engine->wait_for("bestmove", 30s, &searched), fen);
                if (fen == intact) {
                    EXPECT_TRUE(has_prefix(searched, "info depth")) << ::testing::PrintToString(searched);
                    for (const auto& line : searched)
                        if (line.starts_with("info depth")) {
                            EXPECT_NE(line.find(" nodes 0 "), std::string::npos) << line;
                        }
                }
            }
            engine->send("quit");
            EXPECT_EQ(engine->wait_exit(), 0);
        }
    }
}

}  // namespace
