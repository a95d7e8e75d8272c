// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the real engine binary: banner, command line, exit statuses,
// mode prompt, shutdown and the benchmark.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "scratch_dir.h"
#include "terminal_process.h"
#include "test_data.h"
#include "uci_session.h"

namespace {

// The expected end of the help output, compared line for line, so a changed help text must be
// changed here too. The last two literals have no comma between them and form one line. That last
// line also serves the exit status table as the mark that usage was printed.
const std::vector<std::string> usage = {
    "usage: vek [options] [bench [hash [threads [depth]]] | command ...]",
    "-t x  thread count",
    "-p    allow pondering (Ponder and Background Ponder on)",
    "-s x  set path to Syzygy",
    "-H x  set size of hashtable to x MB",
    "-R x  append trace messages to file x",
    "-r    enable tracing to screen",
    "-U    run unit tests",
    "-Q x:y:z run test type x against file y with search time z (ms), with x is \"matefinder\"",
    "-h    this help",
    "bench [hash [threads [depth]]]  fixed-position benchmark, by default depth 10 on 1 thread with the -H table",
    "command ...  UCI commands, one argument each, run without the prompt: vek \"setoption name Hash value 64\" "
    "bench quit",
};

// The first two mate positions of tests/data/mates.epd, in a file of their own.
std::string small_mate_file() {
    // The name is fixed, so each call overwrites the file of the one before.
    const std::string path = testing::TempDir() + "vek_two_mates.epd";
    const std::vector<std::string> mates = test_data_lines("mates.epd");
    // at() throws if the data file has fewer than two lines, instead of writing a broken test
    // file. The unnamed stream is destroyed at the end of the statement, which flushes and closes
    // the file before an engine is told to read it.
    std::ofstream(path) << mates.at(0) << "\n" << mates.at(1) << "\n";
    return path;
}

TEST(Cli, NoArgumentsPromptsAndQuitEndsWithStatusZero) {
    EngineProcess engine;
    std::vector<std::string> seen;
    wait_prompt(engine, &seen);
    // The banner is checked by position: an extra line of output before it shifts the indices 3, 5
    // and 7 and fails the test.
    EXPECT_EQ(seen[3], "# HELLO, THIS IS VEK");
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The rest of
    // the line, the time of compilation, differs from build to build.
    EXPECT_EQ(seen[5].rfind("# Version " VEK_VERSION ", compiled on ", 0), 0u) << seen[5];
    EXPECT_EQ(seen[7].rfind("# Vek is a chess program written by Ostrik <", 0), 0u) << seen[7];
    EXPECT_TRUE(has_line(seen, "Thread 0 started"));
    EXPECT_FALSE(has_line(seen, "Thread 1 started"));
    engine.send("quit");
    // Emptied so that the checks after it see shutdown output, not start-up lines.
    seen.clear();
    EXPECT_TRUE(engine.wait_for("TASK TERMINATED", 10s, &seen));
    EXPECT_TRUE(has_line(seen, "Thread 0 finished"));
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(Cli, HelpPrintsPictureAndUsageWithoutThreads) {
    EngineProcess engine({"-h"});
    const auto lines = engine.read_all(10s);
    EXPECT_EQ(engine.wait_exit(), 0);
    // Fatal, because the next check steps back usage.size() lines from the end, which would leave
    // the vector if the output were shorter.
    ASSERT_GE(lines.size(), usage.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - usage.size(), lines.end()), usage);
    EXPECT_TRUE(has_line(lines, "# HELLO, THIS IS VEK"));
    EXPECT_GT(lines.size(), usage.size() + 8) << "no picture";
    EXPECT_FALSE(has_prefix(lines, "Thread "));
}

TEST(Cli, ExitStatusOfEveryPath) {
    const std::string mates = small_mate_file();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;  // a line (prefix) the output must have
    };
    // Options take effect from left to right and the first one that ends the run decides the
    // status: "-h -x" gives 0, "-x -h" gives 1. The refused numbers sit at the edges of their
    // ranges where there is one: 65537 is one above the largest table size, 128 one above the
    // greatest depth. In the last case "quit" after three numbers is a command, not a fourth
    // number.
    const Case cases[] = {
        {{"-h"}, 0, usage.back()},
        {{"-Q", "matefinder:" + mates + ":50"}, 0, "Loaded 2 tests"},
        {{"-Q", "foo:bar:1"}, 1, "Test type foo not known"},
        {{"-U"}, 0, "Size of int must be 32 bit"},
        {{"-u", "/dev/null"}, 1, usage.back()},
        {{"-x"}, 1, usage.back()},
        {{"-t"}, 1, usage.back()},
        {{"-h", "-x"}, 0, usage.back()},
        {{"-x", "-h"}, 1, usage.back()},
        // numbers the engine cannot use
        {{"-t", "0"}, 1, "-t needs a thread count"},
        {{"-t", "four"}, 1, "-t needs a thread count"},
        {{"-t", "4x"}, 1, "-t needs a thread count"},
        {{"-H", "0"}, 1, "-H needs a table size"},
        {{"-H", "65537"}, 1, "-H needs a table size"},
        {{"-H", "big"}, 1, "-H needs a table size"},
        {{"-Q", "matefinder"}, 1, "-Q needs type:file:milliseconds"},
        {{"-Q", "matefinder:" + mates}, 1, "-Q needs type:file:milliseconds"},
        {{"-Q", "matefinder:" + mates + ":soon"}, 1, "-Q needs a search time"},
        {{"-Q", "matefinder:" + mates + ":0"}, 1, "-Q needs a search time"},  // 0 would never end
        {{"-Q", "matefinder:" + mates + ":-5"}, 1, "-Q needs a search time"},
        // bench [hash [threads [depth]]]
        {{"bench", "0"}, 1, "bench needs a hash size in MB from 1 to 65536, not \"0\""},
        {{"bench", "16", "many"}, 1, "bench needs a thread count from 1 to 65536, not \"many\""},
        {{"bench", "16", "1", "128"}, 1, "bench needs a depth from 1 to 127, not \"128\""},
        {{"bench", "16", "1", "3", "7"}, 1, "bench takes at most 3 numbers"},
        {{"bench", "16", "1", "2", "quit"}, 0, "# bench depth 2, 1 thread, hash 16 MB"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        EngineProcess engine(c.args);
        // The output is read to its end before the exit status is asked for, as a process blocked
        // on a full pipe would never exit. The long limit leaves room for the unit tests and the
        // mate searches.
        const auto lines = engine.read_all(120s);
        EXPECT_EQ(engine.wait_exit(), c.status);
        EXPECT_TRUE(has_prefix(lines, c.line));
        // No case may fall through to the interactive prompt, neither after an error nor after a
        // finished job.
        EXPECT_FALSE(has_line(lines, mode_prompt_last_line));
    }
}

TEST(Cli, HashIsSizedBeforeThreadsStart) {
    EngineProcess engine({"-H", "64"});
    std::vector<std::string> seen;
    wait_prompt(engine, &seen);
    // 64 MB are 67108864 bytes, which at 8 bytes a node make 8388608 nodes. A change of the node
    // size changes this number.
    const int sized = index_of(seen, "# Newly allocated node count: 8388608");
    ASSERT_GE(sized, 0);
    // A missing thread line fails here as well: its index is negative, while the assertion above
    // has made sure that sized is not.
    EXPECT_LT(sized, index_of(seen, "Thread 0 started"));
    seen.clear();
    send_uci(engine, &seen);
    EXPECT_TRUE(has_line(seen, "option name Hash type spin default 64 min 1 max 65536"));
}

TEST(Cli, ThreadsPonderAndTraceFromTheCommandLineAreOptionDefaults) {
    EngineProcess engine({"-t", "4", "-p", "-r"});
    std::vector<std::string> seen;
    wait_prompt(engine, &seen);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(has_line(seen, "Thread " + std::to_string(i) + " started"));
    seen.clear();
    send_uci(engine, &seen);
    EXPECT_TRUE(has_line(seen, "option name Threads type spin default 4 min 1 max 65536"));
    EXPECT_TRUE(has_line(seen, "option name Ponder type check default true"));
    // The single -p switches on both ponder options.
    EXPECT_TRUE(has_line(seen, "option name Background Ponder type check default true"));
    EXPECT_TRUE(has_line(seen, "option name Trace type check default true"));
}

TEST(Cli, TraceFileGetsPrefixedRecords) {
    const std::string path = testing::TempDir() + "vek_trace.txt";
    // The engine appends to its trace file, so a file left by an earlier run would supply the
    // first line read below.
    std::remove(path.c_str());
    EngineProcess engine({"-R", path});
    wait_prompt(engine);
    engine.send("quit");
    // Waiting for the exit makes sure that the engine has finished writing before the file is
    // opened.
    EXPECT_EQ(engine.wait_exit(), 0);
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.front(), '[');
    // The text is searched for anywhere in the line, since the prefix in brackets comes before it.
    EXPECT_NE(line.find("# tracing to file enabled"), std::string::npos) << line;
}

TEST(Cli, PromptRepeatsForOtherLinesAndEndsAtEndOfInput) {
    EngineProcess engine;
    wait_prompt(engine);
    // The mode word is case-sensitive and stands alone: an empty line, capitals or a further word
    // each bring the prompt back.
    for (const std::string other : {"", "UCI", "uci now"}) {  // "uci " is "uci"
        engine.send(other);
        wait_prompt(engine);
    }
    engine.close_input();
    std::vector<std::string> seen;
    EXPECT_TRUE(engine.wait_for("TASK TERMINATED", 10s, &seen));
    // End of input must end the program directly; a prompt shown once more would mean that it was
    // taken for an empty line.
    EXPECT_FALSE(has_line(seen, mode_prompt_last_line));
    EXPECT_EQ(engine.wait_exit(5s), 0);
}

TEST(Cli, UciStillWorksAfterTheUnitTestsAtThePrompt) {
    EngineProcess engine({"-t", "2"});
    wait_prompt(engine);
    engine.send("test");
    std::vector<std::string> seen;
    // This list starts after "test" was sent, so the "Thread 1 started" found in it is a new
    // start: the threads come up again after the unit tests, and still two of them.
    wait_prompt(engine, &seen);
    EXPECT_TRUE(has_line(seen, "SAN parsing test"));
    EXPECT_TRUE(has_line(seen, "Thread 1 started"));
    seen.clear();
    send_uci(engine, &seen);
    EXPECT_TRUE(has_line(seen, "option name Threads type spin default 2 min 1 max 65536"));
    engine.send("go depth 3");
    expect_legal_bestmove(engine.wait_for("bestmove", 20s), libchess::constants::STARTPOS_FEN);
}

TEST(Cli, TextInterfaceReturnsToThePromptAndUciStillWorks) {
    // HOME points to the temporary directory, so anything the text interface keeps there stays out
    // of the user's own.
    EngineProcess engine({}, {{"HOME", testing::TempDir()}});
    wait_prompt(engine);
    engine.send("tui");
    ASSERT_TRUE(engine.wait_for("Invoking TUI..."));
    engine.send("quit");
    ASSERT_TRUE(engine.wait_for("Waiting for \"tui\" or \"uci\"..."));
    enter_uci(engine);
    engine.send("tui");
    ASSERT_TRUE(engine.wait_for("Invoking TUI..."));
    // Here "quit" leaves only the text interface, and control goes back to where it was called
    // from: the first time to the mode prompt, this time to the UCI loop, which takes the "go"
    // without a new "uci".
    engine.send("quit");
    engine.send("go depth 2");
    expect_legal_bestmove(engine.wait_for("bestmove", 20s), libchess::constants::STARTPOS_FEN);
}

// Into a pipe, no progress line: no terminal codes, no carriage returns.
TEST(Cli, BenchPrintsFiveSummaryLinesOnOneThread) {
    // The bench keeps to its own default of one thread whatever -t says, hence the check that
    // thread 1 never starts. The output is read raw because splitting it into lines could hide the
    // control characters looked for.
    EngineProcess engine({"-t", "8", "bench"});
    const std::string out = engine.read_all_raw(300s);
    EXPECT_EQ(engine.wait_exit(), 0);
    EXPECT_EQ(out.find_first_of("\x1b\r"), std::string::npos);
    EXPECT_EQ(out.find("r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R"), std::string::npos);
    EXPECT_NE(out.find("Thread 0 started"), std::string::npos);
    EXPECT_EQ(out.find("Thread 1 started"), std::string::npos);
    const size_t summary = out.find("===========================\nTotal time (ms) : ");
    ASSERT_NE(summary, std::string::npos);
    std::istringstream tail(out.substr(summary));
    std::string line;
    // Skips the separator line, with which the tail begins.
    std::getline(tail, line);
    unsigned long long time_ms = 0, nodes = 0, nps = 0;
    std::getline(tail, line);
    EXPECT_EQ(sscanf(line.c_str(), "Total time (ms) : %llu", &time_ms), 1) << line;
    std::getline(tail, line);
    EXPECT_EQ(sscanf(line.c_str(), "Nodes searched  : %llu", &nodes), 1) << line;
    std::getline(tail, line);
    EXPECT_EQ(sscanf(line.c_str(), "Nodes/second    : %llu", &nps), 1) << line;
    EXPECT_GT(nodes, 87u * 10);
    EXPECT_GT(nps, 0u);
    std::getline(tail, line);
    // The closing line must repeat the two numbers just parsed, in exactly this form.
    EXPECT_EQ(line, std::to_string(nodes) + " nodes " + std::to_string(nps) + " nps");
    EXPECT_EQ(out.find("TASK TERMINATED"), std::string::npos);
}

// "bench hash threads depth" runs that bench and says so; the defaults give the signature's count.
TEST(Cli, BenchArgumentsSetTableThreadsAndDepth) {
    struct Case {
        std::vector<std::string> args;
        std::string announced;
        bool second_thread;
    };
    const Case cases[] = {
        {{"bench", "16", "1", "3"}, "# bench depth 3, 1 thread, hash 16 MB", false},
        {{"-H", "64", "bench", "16", "1", "3", "quit"}, "# bench depth 3, 1 thread, hash 16 MB", false},
        {{"bench", "2", "1", "4"}, "# bench depth 4, 1 thread, hash 2 MB", false},
        {{"bench", "16", "2", "3"}, "# bench depth 3, 2 threads, hash 16 MB", true},
    };
    // Filled in the order of the cases. The node counts of the first three are compared below, all
    // from one thread; the count with two threads is left out, as a parallel search need not visit
    // the same number of nodes each time.
    std::vector<unsigned long long> nodes;
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        EngineProcess engine(c.args);
        const auto lines = engine.read_all(300s);
        EXPECT_EQ(engine.wait_exit(), 0);
        EXPECT_TRUE(has_line(lines, c.announced));
        EXPECT_EQ(has_line(lines, "Thread 1 started"), c.second_thread);
        const int at = index_of(lines, "Nodes searched  : ", true);
        ASSERT_GE(at, 0);
        // 18 is the length of the label "Nodes searched  : ", so the number starts there.
        nodes.push_back(std::stoull(lines[at].substr(18)));
    }
    EXPECT_EQ(nodes[0], nodes[1]) << "the bench's table size overrides -H";
    EXPECT_LT(nodes[0], nodes[2]) << "depth 4 searches more than depth 3";
}

// On a terminal, each position overwrites the progress line.
TEST(Cli, BenchShowsItsProgressOnATerminal) {
    // Declared before the terminal process, so that it is destroyed after it.
    scratch_dir dir("vek-bench-tty");
    TerminalProcess term(dir.path(), {}, {"bench"});
    ASSERT_NE(term.wait_for("Nodes/second", 0, 300s), std::string::npos);
    EXPECT_EQ(term.wait_exit(30s), 0);
    // Each step erases the line, returns to its start, writes the position and returns again,
    // leaving the cursor where the next output overwrites it.
    EXPECT_NE(term.screen().find("\x1b[2K\r"
                                 "r3k2r/2pb1ppp/2pp1q2/p7/1nP1B3/1P2P3/P2N1PPP/R2QK2R w KQkq a6 0 14\r"),
              std::string::npos);
    // After the last position the separator follows the carriage return directly, so the summary
    // starts on the progress line itself.
    EXPECT_NE(term.screen().find("\x1b[2K\r"
                                 "r3k2r/ppp2ppp/n7/1N1p4/Bb6/8/PPPP1PPP/RNBQ1RK1 w - - 2 1\r"
                                 "==========================="),
              std::string::npos);
}

}  // namespace
