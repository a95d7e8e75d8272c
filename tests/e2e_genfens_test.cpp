// SPDX-License-Identifier: GPL-3.0-or-later
// "genfens" as OpenBench's worker sends it (vek "genfens N seed S book B" quit)
// and as a command of the UCI loop: seeded openings, every one a legal,
// unfinished, playable position a few random plies from the start position or
// from a book position, and bad requests named.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "search.h"
#include "test_data.h"
#include "uci_session.h"

namespace {

const std::string fen_prefix = "info string genfens ";
const std::string error_prefix = "info string bad genfens request: ";
// Black without its queen: lost for Black after any two or three plies.
const std::string queen_odds = "rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string checkmated = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3";
const std::string bare_kings = "8/8/8/4k3/8/8/8/4K3 w - - 0 1";  // a draw after any plies
const std::string italian = "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3";

struct genfens_run {
    std::vector<std::string> fens;   // after the prefix, in order
    std::vector<std::string> lines;  // every line
};

// The engine started with these command-line words, to its end (exit status 0).
genfens_run run_engine(const std::vector<std::string>& args) {
    EngineProcess engine(args);
    genfens_run run;
    run.lines = engine.read_all(120s);
    EXPECT_EQ(engine.wait_exit(), 0);
    for (const std::string& line : run.lines)
        if (line.starts_with(fen_prefix)) run.fens.push_back(line.substr(fen_prefix.size()));
    return run;
}

genfens_run genfens(const std::string& request) {
    return run_engine({request, "quit"});
}

// The FENs of every position 2 or 3 plies from `fen` (the book walk's plies).
std::set<std::string> walk_ends(const std::string& fen) {
    std::set<std::string> ends;
    std::vector<libchess::Position> level{libchess::Position(fen)};
    for (int ply = 1; ply <= 3; ply++) {
        std::vector<libchess::Position> next;
        for (const libchess::Position& pos : level)
            for (const libchess::Move move : pos.legal_move_list()) {
                libchess::Position after = pos;
                after.make_move(move);
                if (ply >= 2) ends.insert(after.fen());
                next.push_back(after);
            }
        level = std::move(next);
    }
    return ends;
}

// Legal (read back by libchess to the same FEN), the game not over, a side to move with moves.
void expect_playable_position(const std::string& fen) {
    SCOPED_TRACE(fen);
    std::optional<libchess::Position> pos;
    try {
        pos.emplace(fen);
    } catch (const libchess::fen_error& e) {
        FAIL() << "invalid FEN: " << e.what();
    }
    EXPECT_EQ(pos->fen(), fen);
    EXPECT_EQ(pos->game_state(), libchess::GameState::IN_PROGRESS);
    EXPECT_FALSE(pos->legal_move_list().empty());
    EXPECT_FALSE(is_insufficient_material_draw(*pos));
}

TEST(Genfens, TheSameSeedGivesTheSameOpeningsAnotherSeedOthers) {
    const genfens_run first = genfens("genfens 40 seed 12345 book None");
    ASSERT_EQ(first.fens.size(), 40u);
    EXPECT_EQ(genfens("genfens 40 seed 12345 book None").fens, first.fens);
    // A shorter request is the start of a longer one with the same seed.
    const std::vector<std::string> shorter = genfens("genfens 5 seed 12345 book None").fens;
    EXPECT_EQ(shorter, std::vector<std::string>(first.fens.begin(), first.fens.begin() + 5));

    const genfens_run other = genfens("genfens 40 seed 12346 book None");
    ASSERT_EQ(other.fens.size(), 40u);
    std::set<std::string> both(first.fens.begin(), first.fens.end());
    both.insert(other.fens.begin(), other.fens.end());
    EXPECT_EQ(both.size(), 80u) << "openings repeated within or across the seeds";
}

// From the start position: 8 or 9 plies, so full move 5 with either side to move.
TEST(Genfens, WithoutBookEveryOpeningIsALegalPlayablePositionAfterEightOrNinePlies) {
    const genfens_run run = genfens("genfens 100 seed 1 book None");
    ASSERT_EQ(run.fens.size(), 100u);
    std::set<libchess::Color> sides;
    for (const std::string& fen : run.fens) {
        expect_playable_position(fen);
        const libchess::Position pos(fen);
        EXPECT_EQ(pos.fullmoves(), 5) << fen;
        sides.insert(pos.side_to_move());
    }
    EXPECT_EQ(sides.size(), 2u);
}

// A book of FEN and EPD lines, comments and blank lines, with a finished game
// and a lost position beside two playable ones: every opening is two or three
// plies from a playable one, and both appear.
TEST(Genfens, FromABookEveryOpeningIsAFewPliesFromAPlayableBookPosition) {
    const scratch_dir dir("vek-genfens");
    const std::string book = dir.path() + "/book.epd";
    std::ofstream(book)
        << "# openings\n\n"
        << libchess::constants::STARTPOS_FEN << "\n"
        << "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - bm Nf6; id \"it\";\r\n"
        << checkmated << "\n"
        << queen_odds << "\n";
    const genfens_run run = genfens("genfens 60 seed 9 book " + book + " extra words");
    ASSERT_EQ(run.fens.size(), 60u);
    const std::set<std::string> from_start = walk_ends(libchess::constants::STARTPOS_FEN);
    // The EPD line has no clocks: 0 and 1.
    const std::set<std::string> from_italian = walk_ends(italian.substr(0, italian.size() - 3) + "0 1");
    int starts = 0, italians = 0;
    for (const std::string& fen : run.fens) {
        expect_playable_position(fen);
        starts += from_start.contains(fen);
        italians += from_italian.contains(fen);
    }
    EXPECT_EQ(starts + italians, 60) << "openings from the finished or the lost position";
    EXPECT_GT(starts, 0);
    EXPECT_GT(italians, 0);
}

TEST(Genfens, ABookOfFinishedGamesEndsWithTheReason) {
    const scratch_dir dir("vek-genfens");
    const std::string book = dir.path() + "/finished.epd";
    std::ofstream(book) << checkmated << "\n" << bare_kings << "\n";
    const genfens_run run = genfens("genfens 3 seed 1 book " + book);
    EXPECT_TRUE(run.fens.empty());
    EXPECT_TRUE(
        has_line(run.lines, "info string only 0 of 3 openings: no playable position in 1000 random walks"));
}

TEST(Genfens, BadRequestsAreNamedAndGiveNoOpenings) {
    const scratch_dir dir("vek-genfens");
    const std::string empty = dir.path() + "/empty.epd";
    std::ofstream(empty) << "# nothing but a comment\n\n";
    const std::string invalid = dir.path() + "/invalid.epd";
    std::ofstream(invalid) << libchess::constants::STARTPOS_FEN << "\nrnbqkbnr/pppppppp w KQkq -\n";
    const std::string missing = dir.path() + "/missing.epd";
    struct Case {
        std::string request, message;
    };
    const Case cases[] = {
        {"genfens", "count missing (genfens N seed S book <None|FILE>)"},
        {"genfens -5 seed 1 book None", "count \"-5\" is not a whole number from 0 to 2147483647"},
        {"genfens ten seed 1 book None", "count \"ten\" is not a whole number from 0 to 2147483647"},
        {"genfens 5 seed -1 book None", "seed \"-1\" is not a whole number from 0 to 18446744073709551615"},
        {"genfens 5 seed 1x book None", "seed \"1x\" is not a whole number from 0 to 18446744073709551615"},
        {"genfens 5 book None", "\"seed\" expected, got \"book\" (genfens N seed S book <None|FILE>)"},
        {"genfens 5 seed 1", "\"book\" missing (genfens N seed S book <None|FILE>)"},
        {"genfens 5 seed 1 book", "book missing (genfens N seed S book <None|FILE>)"},
        {"genfens 5 seed 1 book " + missing,
         "book \"" + missing + "\" cannot be read: No such file or directory"},
        {"genfens 5 seed 1 book " + dir.path(),
         "book \"" + dir.path() + "\" cannot be read: it is a directory"},
        {"genfens 5 seed 1 book " + empty, "book \"" + empty + "\" holds no position"},
        {"genfens 5 seed 1 book " + invalid,
         "book \"" + invalid + "\" line 2: invalid position \"rnbqkbnr/pppppppp w KQkq -\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const genfens_run run = genfens(c.request);
        EXPECT_TRUE(run.fens.empty());
        const int error = index_of(run.lines, error_prefix, true);
        ASSERT_GE(error, 0);
        EXPECT_TRUE(run.lines[error].starts_with(error_prefix + c.message)) << run.lines[error];
    }
}

// In a session: the same openings as on the command line whatever the thread
// count, and the position and the answers as before.
TEST(Genfens, InTheUciLoopWithThreadsTheOpeningsAreTheSameAndTheStateKept) {
    const std::vector<std::string> expected = genfens("genfens 10 seed 77 book None").fens;
    ASSERT_EQ(expected.size(), 10u);

    EngineProcess engine;
    enter_uci(engine);
    engine.send("setoption name Threads value 3");
    engine.send("position fen " + italian);
    engine.send("genfens 2 seed x book None");
    const std::vector<std::string> refused = lines_until_ready(engine);
    EXPECT_TRUE(has_prefix(refused, error_prefix + "seed \"x\"")) << ::testing::PrintToString(refused);
    engine.send("genfens 10 seed 77 book None");
    std::vector<std::string> fens;
    for (const std::string& line : lines_until_ready(engine, 60s))
        if (line.starts_with(fen_prefix)) fens.push_back(line.substr(fen_prefix.size()));
    EXPECT_EQ(fens, expected);

    engine.send("fen");
    EXPECT_TRUE(has_line(lines_until_ready(engine), "# fen: " + italian));
    engine.send("go depth 6");
    std::vector<std::string> seen;
    expect_legal_bestmove(engine.wait_for("bestmove", 20s, &seen), italian);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(), 0);
}

}  // namespace
