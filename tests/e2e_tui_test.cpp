// SPDX-License-Identifier: GPL-3.0-or-later
// The text interface driven through the real binary: "tui" at the mode prompt,
// a script of typed lines, "quit" back to the mode prompt. HOME and the working
// directory are a fresh temporary folder, so no settings file or book exists
// unless a test puts one there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"
#include "scratch_dir.h"
#include "str.h"
#include "terminal_process.h"
#include "test_data.h"
#include "uci_session.h"

namespace {

namespace fs = std::filesystem;

// What the interface answers to a line that is neither a command nor a legal move. The line end is
// part of it, since run() works on raw output; a test that reads line by line has to cut it off
// first.
const std::string INVALID = "Not a valid move nor command (enter \"help\" for command list)\n";

// One finished run: everything the program printed, echoes of the typed lines included, and its
// exit status. The echoes are what reply() cuts the output by, so a test can type many lines and
// still judge the answer to a single one.
struct Session {
    std::string output;
    int status = -1;

    // What the interface printed after the n-th echo of `typed` up to the next prompt.
    std::string reply(const std::string& typed, int n = 0) const {
        // The match takes in the prompt, the whole line and its end, so "time" does not find ">
        // time 1 2", and blanks have to be given exactly as they were typed.
        const std::string echo = "> " + typed + "\n";
        size_t at = 0;
        // `n` counts from zero: n = 1 looks twice, the second time from one character past the
        // first hit. If there are too few echoes, the returned text says so and shows up in the
        // failure message.
        for (int k = 0; k <= n; k++) {
            at = output.find(echo, k ? at + 1 : 0);
            if (at == std::string::npos) return "<no echo of \"" + typed + "\">";
        }
        const size_t start = at + echo.size();
        // The reply keeps the line end before the next prompt. In "> a\nX\n> b\n" the reply to "a"
        // starts at 4 and the next prompt is found at 5, so 5 + 1 - 4 = 2 characters, "X\n", come
        // back. With no further prompt the rest of the output is returned.
        const size_t next = output.find("\n> ", start);
        return output.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start);
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// GoogleTest builds a new fixture object for each test, so tests do not see each other's settings
// or book. Within one test the folder stays, and a second run() finds what the first one stored.
class TuiE2E : public testing::Test {
protected:
    // Makes only the outer folder; the "Vek" folder below it is left to the program. A test that
    // writes the settings file itself has to create that one too.
    void make_config_dir() const { fs::create_directory(fs::path(dir) / ".config"); }
    fs::path settings_file() const { return fs::path(dir) / ".config/Vek/settings.dat"; }

    // The file holds four lines: colors, trace, think time in milliseconds, ponder.
    // "0\n0\n2500\n0\n" is everything off and 2.5 seconds to think.
    std::string settings() const { return file_text(settings_file()); }

    // Sends `before` (UCI commands, say), enters the interface, types `lines`,
    // leaves it and the program (started with `args`).
    Session run(const std::vector<std::string>& lines, const std::vector<std::string>& before = {},
                const std::vector<std::string>& args = {}) const {
        // The current directory belongs to the whole test process and a child inherits it when it
        // is started. It is therefore switched just around the constructor and put back before
        // anything else happens.
        const fs::path here = fs::current_path();
        fs::current_path(dir);  // the engine opens its book in its working directory
        EngineProcess engine(args, {{"HOME", dir}});
        fs::current_path(here);

        // All input is written at once, without waiting for prompts; the program takes the lines
        // in order as it gets to them. What is in `before` is handled outside the text interface,
        // which is how a test sets a UCI option or position first.
        for (const auto& line : before) engine.send(line);
        engine.send("tui");
        for (const auto& line : lines) engine.send(line);
        // The first "quit" only leads back to the mode prompt. The second one ends the program, so
        // that its output comes to an end and there is an exit status to collect.
        engine.send("quit");
        engine.send("quit");
        Session s;
        // Read to the end before waiting for the exit: a child that is stuck writing to a full
        // pipe would never get there.
        s.output = engine.read_all_raw(std::chrono::seconds(60));
        s.status = engine.wait_exit();
        return s;
    }

    // The engine in `dir` (as its working directory, for the book) for a test that talks to it line by line.
    std::unique_ptr<EngineProcess> start() const {
        const fs::path here = fs::current_path();
        fs::current_path(dir);
        // Nothing is sent here, neither "tui" nor "quit"; that is up to the test, which owns the
        // process. The argument types are spelled out because make_unique cannot deduce them from
        // braces.
        auto engine = std::make_unique<EngineProcess>(std::vector<std::string>{}, std::map<std::string, std::string>{{"HOME", dir}});
        fs::current_path(here);
        return engine;
    }

    // Has to stay above `dir`: members are initialised in the order they are declared, and `dir`
    // gets its value from a call on this one.
    const scratch_dir scratch{"vek-tui"};
    const std::string& dir = scratch.path();
};

// With the human on Black it is the engine's turn in the start position, so this one command is
// enough to get a search, a move and a redrawn board.
TEST_F(TuiE2E, FirstStartDefaultsAndTheEngineMovingForWhite) {
    const Session s = run({"player black"});
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(contains(s.output, "Invoking TUI...\n")) << s.output;
    EXPECT_TRUE(contains(s.output, "Failed to open book vek-book.bin: No such file or directory\n"));
    EXPECT_TRUE(contains(s.output, " 8 | r  n  b  q  k  b  n  r  \033[0m")) << "no colours by default";
    EXPECT_TRUE(contains(s.output, "Move number: 1, color: white\n> player black\n")) << s.output;

    const std::string r = s.reply("player black");
    const size_t color = r.find("Color: white\nThinking... (1.000 seconds)\n");
    const size_t selected = r.find("Selected move: ");
    const size_t pv = r.find("PV: ");
    // These have to stop the test: npos is the largest size_t, so with a missing text the order
    // checks below would compare meaningless positions.
    ASSERT_NE(color, std::string::npos) << r;
    ASSERT_NE(selected, std::string::npos) << r;
    ASSERT_NE(pv, std::string::npos) << r;
    EXPECT_LT(color, selected);
    EXPECT_LT(selected, pv);
    // The line of the principal variation is ended, then the board follows.
    const std::string pv_line = r.substr(pv, r.find('\n', pv) - pv);
    // The six characters after the line are its end and the start of the board's top row, which
    // rules out both a missing line end and an extra blank line.
    EXPECT_EQ(r.substr(pv + pv_line.size(), 6), "\n 8 | ") << r;
    EXPECT_TRUE(contains(r, "  1. ")) << "the engine's move beside the board: " << r;
    EXPECT_TRUE(contains(r, "Move number: 1, color: black\n")) << r;

    // Leaving goes back through the mode prompt.
    const std::string after_quit = s.output.substr(s.output.rfind("> quit\n"));
    EXPECT_TRUE(contains(after_quit, "Waiting for \"tui\" or \"uci\"...\n")) << after_quit;
    // Choosing a side is not a setting, so it must not create the file either.
    EXPECT_FALSE(fs::exists(settings_file())) << "nothing changed, nothing written";
}

TEST_F(TuiE2E, ThinkTimeIsStoredAndReadBack) {
    make_config_dir();
    // One good value, one number out of range, then four lines that are not a single number: a
    // word, nothing, two values, and "nan", which number parsers commonly accept.
    const Session s = run({"time 2.5", "time -1", "time abc", "time", "time 1 2", "time nan"});
    // rfind() with position 0 can match at the very start only, so a result of 0 means "begins
    // with". The tests here use this form throughout.
    EXPECT_EQ(s.reply("time 2.5").rfind(" 8 |", 0), 0u) << "prints nothing but the board";
    // Seconds are typed, milliseconds are stored: 2.5 becomes 2500. The program has ended by now,
    // so this is the file as all six lines left it.
    EXPECT_EQ(settings(), "0\n0\n2500\n0\n");
    EXPECT_TRUE(contains(s.reply("time -1"), "Think time must be between 0 and")) << s.reply("time -1");
    for (const char* bad : {"time abc", "time", "time 1 2", "time nan"})
        EXPECT_EQ(s.reply(bad).rfind(INVALID, 0), 0u) << bad << ": " << s.reply(bad);
    EXPECT_EQ(settings(), "0\n0\n2500\n0\n") << "refused values are not stored";

    // A later run starts with the stored value.
    std::ofstream(settings_file()) << "0\n0\n100\n0\n";
    // A new process, so the 100 in the file is its only source for the 0.100 seconds; the default
    // would show as 1.000.
    const Session next = run({"player black"});
    EXPECT_TRUE(contains(next.reply("player black"), "Thinking... (0.100 seconds)\n")) << next.output;
}

TEST_F(TuiE2E, TruncatedSettingsFileKeepsTheDefaultsAndSaysSoOnce) {
    make_config_dir();
    // An ofstream creates a file but no folders, and make_config_dir() stops one level above.
    fs::create_directory(settings_file().parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // engine is started.
    std::ofstream(settings_file()) << "1\n";
    const Session s = run({"player black"});
    const std::string message =
        "Settings file " + settings_file().string() + ": cannot read trace, think time, ponder; kept as before\n";
    // The second search starts one character past the first hit, so any further copy of the
    // message would be found.
    const size_t at = s.output.find(message);
    ASSERT_NE(at, std::string::npos) << s.output;
    EXPECT_EQ(s.output.find(message, at + 1), std::string::npos) << "said more than once";
    // The lines are taken one by one: the 1 that is there switches the colors on, although the
    // three values after it are missing and keep their defaults.
    EXPECT_TRUE(contains(s.output, "\033[43;30m 8 |")) << "colors, the one line there, is read";
    EXPECT_TRUE(contains(s.reply("player black"), "Thinking... (1.000 seconds)\n")) << s.reply("player black");
}

// Files the interface reads at its start that would hold it (a FIFO nobody
// writes to) or never end (/dev/zero, an overlong file): refused and named, the
// defaults kept.
TEST_F(TuiE2E, SettingsAndBookThatAreNoShortRegularFilesAreRefused) {
    const fs::path book = fs::path(dir) / "vek-book.bin";
    const std::string not_regular = ": not a regular file\n";
    // Each case is a way to put a bad file in place and the message it must lead to. The megabyte
    // is 1 << 20 = 1048576 characters against a limit of 4096 bytes.
    const struct {
        const char* name;
        // Returns void because ASSERT_* needs that. A failing one leaves the lambda but not the
        // test, so the case still runs and fails on its message as well.
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"settings FIFO", [&] { ASSERT_EQ(mkfifo(settings_file().c_str(), 0600), 0); },
         "Cannot read settings file " + settings_file().string() + not_regular},
        {"settings linked to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings_file()); },
         "Cannot read settings file " + settings_file().string() + not_regular},
        {"settings of a megabyte", [&] { std::ofstream(settings_file()) << std::string(1 << 20, '1'); },
         "Settings file " + settings_file().string() + " is longer than 4096 bytes; ignored\n"},
        {"book FIFO", [&] { ASSERT_EQ(mkfifo(book.c_str(), 0600), 0); },
         "Failed to open book vek-book.bin" + not_regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to start without the files of the one before, or two messages would mix.
        // remove_all() deletes a symbolic link itself and not what it points to, and remove() does
        // not mind a book that is not there.
        fs::remove_all(fs::path(dir) / ".config");
        fs::remove(book);
        fs::create_directories(settings_file().parent_path());
        c.make();
        const Session s = run({"player black"});
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(contains(s.output, c.message)) << s.output;
        EXPECT_TRUE(contains(s.reply("player black"), "Thinking... (1.000 seconds)\n"))
            << s.reply("player black");
    }
}

// A fresh account has no ~/.config: it is made with the settings folder.
TEST_F(TuiE2E, SettingsWithoutConfigDirectoryAreStored) {
    // make_config_dir() is not called, so both ".config" and the folder below it are missing when
    // the first setting is stored.
    const Session s = run({"time 0.1", "player black"});
    EXPECT_FALSE(contains(s.reply("time 0.1"), "Cannot write settings")) << s.reply("time 0.1");
    EXPECT_TRUE(contains(s.reply("player black"), "Thinking... (0.100 seconds)\n"));
    EXPECT_EQ(settings(), "0\n0\n100\n0\n");
}

TEST_F(TuiE2E, SettingsThatCannotBeWrittenStillApply) {
    // A regular file where a folder is needed makes every path below it fail with "Not a
    // directory". Unlike missing permissions, this also works when the tests run as root.
    std::ofstream(fs::path(dir) / ".config") << "not a folder\n";
    const Session s = run({"time 0.1", "player black"});
    // The message names the file it could not write.
    EXPECT_TRUE(
        contains(s.reply("time 0.1"), "Cannot write settings file " + settings_file().string() + ": Not a directory\n"))
        << s.reply("time 0.1");
    // The new think time holds for the running program even though it could not be stored.
    EXPECT_TRUE(contains(s.reply("player black"), "Thinking... (0.100 seconds)\n"));
}

TEST_F(TuiE2E, ColorsToggle) {
    make_config_dir();
    // Without a word the command flips the state: off by default, then on, then off. With a word
    // it sets the state, and "yes" does not count as "on".
    const Session s = run({"colors", "colors", "colors on", "colors yes"});
    // "colors" was typed twice, hence the index. The echo of "colors on" is a different line and
    // is not counted.
    const std::string on = s.reply("colors", 0);
    // The escape sequences are terminal colors: 0 resets, 43;30 is black on yellow for the frame,
    // 40;37 is white on black for a square.
    EXPECT_EQ(on.rfind("Colors are now enabled\n\033[0m\033[43;30m    ", 0), 0u) << on;
    EXPECT_TRUE(contains(on, "\033[43;30m 8 |\033[40;37m r \033[43;30m"));
    const std::string off = s.reply("colors", 1);
    EXPECT_EQ(off.rfind("Colors are now not enabled\n 8 | r  n", 0), 0u) << off;
    EXPECT_EQ(s.reply("colors on").rfind("Colors are now enabled\n", 0), 0u);
    EXPECT_EQ(s.reply("colors yes").rfind("Colors are now not enabled\n", 0), 0u);
    // The last command left the colors off. The file holds all four values, so the untouched think
    // time appears with its default of 1000.
    EXPECT_EQ(settings(), "0\n0\n1000\n0\n");
}

TEST_F(TuiE2E, UndoNewSetfenAndBadInput) {
    const std::string kqk_black = "8/8/8/8/8/2k5/8/KQ6 b - - 0 1";
    // One long game whose steps build on each other. The engine has answered Nf3, so "undo"
    // removes that answer alone and leaves Black to move, with the human on that side. This is why
    // "new", which puts White on the move, makes the engine start at once.
    const Session s = run({
        "time 0.1", "undo", "e2e5", "Nf3",  // the engine answers for Black
        "undo", "fen",                      // takes back the engine's move; the human now plays Black
        "setfen " + kqk_black, "fen", "setfen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1",
        "setfen 8/8/8 w", "fen", "undo", "new",  // Black again: the engine plays White at once
    });
    // "undo" and "fen" are each typed three times; the index picks the one that is meant.
    EXPECT_EQ(s.reply("undo", 0).rfind("Nothing to undo\n 8 |", 0), 0u) << s.reply("undo", 0);
    EXPECT_EQ(s.reply("e2e5").rfind(INVALID, 0), 0u);
    EXPECT_TRUE(contains(s.reply("Nf3"), "Color: black\nThinking... (0.100 seconds)\n")) << s.reply("Nf3");

    // The move was typed as Nf3 but is listed by its squares.
    EXPECT_TRUE(contains(s.reply("undo", 1), "  1. g1f3 ")) << "the human's move stays";
    EXPECT_TRUE(contains(s.reply("undo", 1), "Move number: 1, color: black\n"));
    // The clock stands at 1 because a knight move does not reset it, and the move number is still
    // 1 because Black has not moved.
    EXPECT_EQ(s.reply("fen", 0).rfind("FEN: rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1\n", 0),
              0u)
        << s.reply("fen", 0);

    EXPECT_EQ(s.reply("fen", 1).rfind("FEN: " + kqk_black + "\n", 0), 0u) << s.reply("fen", 1);
    EXPECT_TRUE(contains(s.reply("setfen " + kqk_black), "  1. g1f3 ")) << "the list stays until \"new\"";
    EXPECT_EQ(
        s.reply("setfen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w KQkq - 0 1").rfind("Invalid FEN\n", 0),
        0u);
    EXPECT_EQ(s.reply("setfen 8/8/8 w").rfind("Invalid FEN\n", 0), 0u);
    // Two refused positions came in between, one with an unknown piece letter and one cut short.
    // Both must leave the last good one in place.
    EXPECT_EQ(s.reply("fen", 2).rfind("FEN: " + kqk_black + "\n", 0), 0u) << "bad FENs change nothing";
    // Setting a position ends what can be undone, although the moves of the old game are still
    // listed beside the board.
    EXPECT_EQ(s.reply("undo", 2).rfind("Nothing to undo\n", 0), 0u)
        << "nothing of this position to take back";

    // "new" clears the list: after the top row come 17 blanks where the moves would be and 25
    // where the score graph would be.
    const std::string fresh = s.reply("new");
    EXPECT_EQ(fresh.rfind(" 8 | r  n  b  q  k  b  n  r  \033[0m" + std::string(17 + 25, ' ') + "\n", 0), 0u)
        << fresh;
    // No prompt in between: the engine's turn follows directly on the board.
    EXPECT_TRUE(contains(fresh, "Move number: 1, color: white\nColor: white\nThinking...")) << fresh;
}

TEST_F(TuiE2E, BookMove) {
    // One Polyglot entry: the start position's key, e2e4, weight 1.
    const unsigned char entry[16] = {0x46, 0x3b, 0x96, 0x18, 0x16, 0x91, 0xfc, 0x9c,
                                     0x03, 0x1c, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    // Binary mode, so that the 16 bytes reach the file unchanged. The temporary stream closes the
    // file before the engine opens it.
    std::ofstream(fs::path(dir) / "vek-book.bin", std::ios::binary).write((const char*)entry, sizeof entry);
    // A single letter is enough to choose the side.
    const Session s = run({"player b"});
    EXPECT_FALSE(contains(s.output, "Failed to open book"));
    const std::string r = s.reply("player b");
    EXPECT_TRUE(contains(r, "Color: white\n")) << r;
    // A book move replaces the search: no "Thinking" line, but the move is played and listed like
    // any other.
    EXPECT_TRUE(contains(r, "Book move: e2e4\n\n")) << r;
    EXPECT_FALSE(contains(r, "Thinking"));
    EXPECT_TRUE(contains(r, "  1. e2e4 ")) << r;
}

TEST_F(TuiE2E, AutoPlaysUntilTheGameIsOver) {
    auto engine = start();
    // White mates at once with a7a8, so automatic play has to stop by itself after a single move.
    for (const char* line : {"tui", "time 0.1", "setfen 6k1/R7/6K1/8/8/8/8/8 w - - 0 1", "auto"})
        engine->send(line);
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("Game is finished", 20s, &seen));
    EXPECT_GE(index_of(seen, "Selected move: a7a8", true), 0);
    // The program must still take input after the game has ended, and must find that this move,
    // now without a rook on a7, is not legal.
    engine->send("a7a8");
    ASSERT_TRUE(engine->wait_for("> a7a8", 10s));
    // read_line() gives the line without its end, so the end is taken off the expected text too.
    // It has to be the very next line after the echo.
    EXPECT_EQ(engine->read_line(), INVALID.substr(0, INVALID.size() - 1)) << "no legal move after mate";
}

// Automatic play from `fen` with 0.1 s per move; `line` is typed once the
// engine has made two moves. The lines up to the echo of `line`, which must come.
std::vector<std::string> auto_then(EngineProcess& engine, const std::string& fen, const std::string& line) {
    for (const std::string& typed : std::vector<std::string>{"tui", "time 0.1", "setfen " + fen, "auto"})
        engine.send(typed);
    std::vector<std::string> seen;
    // EXPECT and not ASSERT, because ASSERT_* cannot be used in a function that returns a value.
    // `seen` gathers the lines of all the waits.
    for (int k = 0; k < 2; k++) EXPECT_TRUE(engine.wait_for("Selected move: ", 20s, &seen));
    engine.send(line);
    // The echo appears when the program reads the line, so its place among the moves tells how
    // long the line had to wait.
    EXPECT_TRUE(engine.wait_for("> " + line, 20s, &seen)) << "not read while the engine plays";
    return seen;
}

size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST_F(TuiE2E, AutoStopsForALineTypedBetweenMoves) {
    auto engine = start();
    // A long win: the game is far from over when the line comes.
    const std::vector<std::string> seen = auto_then(*engine, "4k3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "player white");
    // Two moves were waited for before the line was typed; two more are allowed for what the
    // engine plays until it reads the line.
    EXPECT_LE(count_prefix(seen, "Selected move: "), 4u) << "read only after the game";
    EXPECT_EQ(count_prefix(seen, "Game is finished"), 0u);

    // Black's move, if it was Black's turn, then the prompt for White, the human.
    engine->send("fen");
    std::vector<std::string> after;
    ASSERT_TRUE(engine->wait_for("> fen", 20s, &after));
    // "player white" makes White the human, so the engine may play at most one more move, for
    // Black, before it asks for input.
    EXPECT_LE(count_prefix(after, "Selected move: "), 1u);
    // The last line is the echo of "fen" itself; the one before it has to be the line that names
    // the side to move.
    ASSERT_GE(after.size(), 2u);
    EXPECT_TRUE(after[after.size() - 2].ends_with(", color: white")) << after[after.size() - 2];
    const auto fen = engine->read_line();
    ASSERT_TRUE(fen);
    EXPECT_NE(fen->find(" w "), std::string::npos) << *fen;
}

// The graph beside the board: rows 0-7 of the last board before line `end` of `lines`.
std::vector<std::string> graph_before(const std::vector<std::string>& lines, size_t end) {
    std::vector<std::string> rows;
    // The rows are lines end - 11 to end - 4, with three more lines between the board and `end`.
    // For end = 30 that is 19 to 26. If there are too few lines, the unsigned index wraps around
    // and at() throws.
    for (size_t r = 0; r < 8; r++) {
        const std::string& line = lines.at(end - 11 + r);
        // The graph begins at character 50: 29 for the row of the board, 4 for the escape sequence
        // that ends it, 17 for the move list. This holds only while colors are off. A shorter line
        // has no graph part and counts as empty.
        rows.push_back(line.size() > 50 ? line.substr(50) : "");
    }
    return rows;
}

TEST_F(TuiE2E, ScoreGraphKeepsWhitesViewInAutomaticPlay) {
    auto engine = start();
    // "fen" ends the automatic play, so its echo is the last line in `seen` and the last board
    // before it shows all the scores collected here.
    const std::vector<std::string> seen = auto_then(*engine, "4k3/8/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1", "fen");
    // Every searched score is the mover's; the graph plots them all from White's view.
    std::vector<int> white_view;
    std::string mover;
    for (const auto& line : seen) {
        // This line is printed before the search, so `mover` is the side that the next "Selected
        // move" belongs to.
        if (line.rfind("Color: ", 0) == 0) mover = line.substr(7);
        double score = 0;
        // %*s skips the move without counting it, so a result of 1 means that the score was read.
        if (sscanf(line.c_str(), "Selected move: %*s (score: %lf)", &score) == 1)
            white_view.push_back(int(std::lround(score * 100)) * (mover == "white" ? 1 : -1));
    }
    ASSERT_GE(white_view.size(), 2u);
    // The graph is scaled to the scores themselves: the lowest goes to row 0, the top line, and
    // the highest to row 7. With 1400, 1450 and 1500 the middle one lands in row 50 * 7 / 100 = 3,
    // rounded down. Column k is the k-th move.
    const int max = *std::max_element(white_view.begin(), white_view.end());
    const int min = *std::min_element(white_view.begin(), white_view.end());
    std::vector<std::string> expected(8, max == min ? "" : std::string(25, ' '));
    // With equal scores there is nothing to scale by; the graph is expected to be absent and the
    // division must not be reached.
    if (max != min)
        for (size_t k = 0; k < white_view.size(); k++) expected[(white_view[k] - min) * 7 / (max - min)][k] = '+';
    // Black's own view of this position is negative, so a score that was not turned round would
    // pull the minimum below zero.
    EXPECT_GT(min, 0) << "White is a queen and two rooks up";
    EXPECT_EQ(graph_before(seen, seen.size() - 1), expected);
}

TEST_F(TuiE2E, BlanksAroundAndBetweenWordsAreIgnored) {
    make_config_dir();
    const std::string kqk = "8/8/8/8/8/2k5/8/KQ6 w - - 0 1";
    // The echo repeats the blanks as typed, which is why reply() is asked for "  fen" and "fen"
    // separately below.
    const Session s = run({"time 2 ", "  fen", "setfen  8/8/8/8/8/2k5/8/KQ6   w - - 0 1 ", "fen", "   "});
    EXPECT_EQ(s.reply("time 2 ").rfind(" 8 |", 0), 0u) << s.reply("time 2 ");
    EXPECT_EQ(settings(), "0\n0\n2000\n0\n");
    EXPECT_EQ(s.reply("  fen").rfind("FEN: rnbqkbnr/", 0), 0u) << s.reply("  fen");
    // The extra blanks inside the FEN are gone as well: it comes back with single ones.
    EXPECT_EQ(s.reply("fen").rfind("FEN: " + kqk + "\n", 0), 0u) << s.output;
    EXPECT_EQ(s.reply("   ").rfind(" 8 |", 0), 0u) << "a blank line draws the board again";
}

TEST_F(TuiE2E, EachSearchCountsItsOwnNodes) {
    // Tracing on, pondering off: the engine plays White twice.
    const Session s = run({"trace on", "time 0.2", "player black", "g8f6", "fen"});
    // Takes the node count of each info line with a centipawn score. Lines with a mate score do
    // not fit the pattern and are left out.
    auto info_nodes = [](const std::string& text) {
        std::vector<unsigned long long> nodes;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            unsigned long long n = 0;
            if (sscanf(line.c_str(), "info depth %*d seldepth %*d score cp %*d nodes %llu", &n) == 1) nodes.push_back(n);
        }
        return nodes;
    };
    const auto first = info_nodes(s.reply("player black"));
    const auto second = info_nodes(s.reply("g8f6"));
    ASSERT_GE(first.size(), 3u) << s.reply("player black");
    ASSERT_FALSE(second.empty()) << s.reply("g8f6");
    // A count that went on from the first search could only begin at or above its last value:
    // after 50000 nodes the second search would start beyond 50000 and not with a handful.
    EXPECT_LT(second.front(), first.back()) << "the second search starts counting from zero";
    EXPECT_FALSE(contains(s.reply("fen"), "ponder statistics")) << s.reply("fen");
    EXPECT_TRUE(contains(s.reply("fen"), "FEN: ")) << s.reply("fen");
}

TEST_F(TuiE2E, AmbiguousAndMalformedSanAreRefused) {
    // The knights on b1 and f3 can both go to d2, so "Nd2" needs the file to tell them apart.
    const std::string two_knights = "4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1";
    const Session s = run({"d2-e4", "xe4", "fen", "setfen " + two_knights, "Nd2", "fen", "Nbd2", "fen"});
    EXPECT_EQ(s.reply("d2-e4").rfind(INVALID, 0), 0u) << s.reply("d2-e4");
    EXPECT_EQ(s.reply("xe4").rfind(INVALID, 0), 0u) << s.reply("xe4");
    // Neither of the two bad moves may have been played.
    EXPECT_EQ(s.reply("fen", 0).rfind("FEN: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n", 0), 0u);
    const std::string nd2 = s.reply("Nd2");
    // Both candidates must be named, but their order is not fixed.
    EXPECT_TRUE(nd2.rfind("Nd2 is ambiguous: b1d2 f3d2\n", 0) == 0 || nd2.rfind("Nd2 is ambiguous: f3d2 b1d2\n", 0) == 0)
        << nd2;
    EXPECT_EQ(s.reply("fen", 1).rfind("FEN: " + two_knights + "\n", 0), 0u) << "nothing played";
    EXPECT_TRUE(contains(s.reply("Nbd2"), "  1. b1d2 ")) << s.reply("Nbd2");
}

TEST_F(TuiE2E, CastlingTypedInStandardNotationOrWithZeros) {
    const std::string chess = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    // The letters B and F name the files of the rooks. The king stands on c1, where long castling
    // leaves it, so a move given as the king's start and end square would say nothing; castling is
    // written as the king going to its own rook, c1b1 or c1f1.
    const std::string chess960 = "1rk2r2/pppppppp/8/8/8/8/PPPPPPPP/1RK2R2 w BFbf - 0 1";
    const struct {
        bool is_chess960;
        std::string typed, move;
    } cases[] = {
        {false, "O-O", "e1g1"}, {false, "O-O-O", "e1c1"}, {false, "0-0", "e1g1"}, {false, "0-0-0", "e1c1"},
        {true, "O-O", "c1f1"},  {true, "O-O-O", "c1b1"},  {true, "0-0", "c1f1"},  {true, "0-0-0", "c1b1"},
    };
    for (const auto& c : cases) {
        const std::string option = c.is_chess960 ? "true" : "false";
        // Variant and position are set in UCI mode, and the text interface then has to go on with
        // both. Only with the option on may the same "O-O" be listed as c1f1.
        const Session s = run({"time 0.05", c.typed}, {"uci", "setoption name UCI_Chess960 value " + option,
                                                       "position fen " + (c.is_chess960 ? chess960 : chess)});
        const std::string reply = s.reply(c.typed);
        EXPECT_TRUE(contains(reply, "  1. " + c.move + " ")) << c.typed << ": " << reply;
    }
}

// In a terminal the typed line is shown by the terminal itself, once.
TEST_F(TuiE2E, TerminalShowsATypedMoveOnce) {
    TerminalProcess term(dir, {{"HOME", dir}});
    // The third argument limits the wait. The result is the place just after the text found, so
    // passing it on to the next call makes sure that an older prompt is not taken for a new one.
    size_t at = term.wait_for("\"quit\" terminate the application", 0, 10s);
    ASSERT_NE(at, std::string::npos) << term.screen();
    term.type_line("tui");
    // A terminal turns each line end of the program into "\r\n".
    at = term.wait_for("color: white\r\n> ", at, 10s);
    ASSERT_NE(at, std::string::npos) << term.screen();
    term.type_line("time 0.1");
    at = term.wait_for("color: white\r\n> ", at, 10s);
    ASSERT_NE(at, std::string::npos) << term.screen();
    term.type_line("e2e4");
    const size_t board = term.wait_for("\r\n 8 |", at, 10s);
    ASSERT_NE(board, std::string::npos) << term.screen();
    // `at` is just after the prompt and `board` just after the start of the board, so this is all
    // that appeared between. An echo by the program on top of the terminal's would show the move
    // twice.
    EXPECT_EQ(term.screen().substr(at, board - at), "e2e4\r\n 8 |") << "the typed move once, then the board";
    // The engine's answer has to be over and White's prompt back before "quit" is typed.
    ASSERT_NE(term.wait_for("color: white\r\n> ", board, 20s), std::string::npos) << term.screen();
    term.type_line("quit");
    term.type_line("quit");
    EXPECT_EQ(term.wait_exit(10s), 0) << term.screen();
}

TEST_F(TuiE2E, InformationCommands) {
    const Session s =
        run({"help", "hash", "eval", "moves", "perft 2", "perft x", "tt", "trace", "trace off"});
    const std::string help = s.reply("help");
    EXPECT_EQ(help.rfind("quit    stop the tui\nnew     restart game\n", 0), 0u) << help;
    // The end of the list is checked together with the board, so nothing may come between them.
    EXPECT_TRUE(
        contains(help, "perft   run \"perft\" for the given depth\n...or enter a move (SAN/LAN)\n 8 |"));
    EXPECT_EQ(s.reply("hash").rfind("Polyglot Zobrist hash: 463b96181691fc9c\n", 0), 0u);
    EXPECT_EQ(s.reply("eval").rfind("evaluation score: ", 0), 0u);
    const std::string moves = s.reply("moves");
    // 16 pawn moves and 4 knight moves on the first line of the reply.
    EXPECT_EQ(split(moves.substr(0, moves.find('\n')), " ").size(), 20u) << moves;
    const std::string perft = s.reply("perft 2");
    // 20 positions after one move and 20 * 20 = 400 after two, because no first move changes what
    // Black can do.
    EXPECT_EQ(
        perft.rfind("Perft for fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n1: 20 (", 0),
        0u)
        << perft;
    EXPECT_TRUE(contains(perft, "\n2: 400 (")) << perft;
    EXPECT_EQ(s.reply("perft x").rfind(INVALID, 0), 0u);
    // Nothing has been searched in this run, so there is no entry to show.
    EXPECT_EQ(s.reply("tt").rfind("None\n", 0), 0u) << s.reply("tt");
    EXPECT_TRUE(contains(s.reply("trace"), "Tracing is now enabled\n"));
    EXPECT_TRUE(contains(s.reply("trace off"), "Tracing is now not enabled\n"));
}

// The tables' verdict, and the same info line as a root hit in UCI mode.
TEST_F(TuiE2E, SyzygyCommandPrintsTheTablesLine) {
    const std::string kqk = "8/8/8/4k3/8/8/8/KQ6 w - - 0 1";
    const Session s = run({"setfen " + kqk, "syzygy"}, {}, {"-s", test_syzygy_dir()});
    const std::string reply = s.reply("syzygy");
    const std::string verdict = "Syzygy move + score for current position: ";
    const size_t at = reply.find(verdict);
    ASSERT_NE(at, std::string::npos) << reply;
    // Skips the five characters of " for " and takes the four of the move. Without pawns there is
    // no promotion, which would need a fifth.
    const std::string move = reply.substr(reply.find(" for ", at + verdict.size()) + 5, 4);
    const size_t info = reply.find("\ninfo depth ", at);
    ASSERT_NE(info, std::string::npos) << reply;
    // Cuts out the info line alone: from after the line end before it up to its own line end.
    const std::string line = reply.substr(info + 1, reply.find('\n', info + 1) - info - 1);
    // The line comes from the tables, not from a search.
    EXPECT_TRUE(contains(line, " nodes 0 ")) << line;
    const std::vector<std::string> pv = pv_of(line);
    ASSERT_FALSE(pv.empty()) << line;
    EXPECT_EQ(pv[0], move);
    // The line has to be legal from start to end and lead to mate, so a win that is merely claimed
    // is not enough.
    EXPECT_EQ(expect_legal_line(kqk, pv).game_state(), libchess::GameState::CHECKMATE) << line;
    EXPECT_TRUE(contains(reply, "Syzygy score for current position: ")) << reply;
}

TEST_F(TuiE2E, PonderingStartsAndStops) {
    make_config_dir();
    // The five empty lines only redraw the board while the engine ponders. "e4" is then played in
    // the middle of it, before pondering is switched off.
    const Session s = run({"ponder", "", "", "", "", "", "e4", "ponder off"});
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(contains(s.reply("ponder"), "Pondering is now enabled\n"));
    // Redrawing reads the position: no ponder search may be changing it meanwhile.
    const std::string start_board = s.reply("ponder").substr(strlen("Pondering is now enabled\n"));
    for (int k = 0; k < 5; k++) EXPECT_EQ(s.reply("", k), start_board);
    EXPECT_TRUE(contains(s.reply("ponder off"), "Pondering is now not enabled\n"));
    EXPECT_TRUE(contains(s.reply("e4"), "  1. e2e4 ")) << "a move is taken while pondering";
    // Pondering was on in between; the file has to show the last state.
    EXPECT_EQ(settings(), "0\n0\n1000\n0\n");
}

}  // namespace
