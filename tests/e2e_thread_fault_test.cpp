// SPDX-License-Identifier: GPL-3.0-or-later
// The engine on a system that runs out of threads: thread creation is made to
// fail by a preloaded library (thread_fault_shim.c) once a granted number of
// threads has been used up. No failure may abort the engine or lose an answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "scratch_dir.h"
#include "uci_session.h"

namespace {

const std::string startpos_fen = libchess::constants::STARTPOS_FEN;

class ThreadFault : public ::testing::Test {
protected:
    // Until grant() is called every thread is granted.
    void start(const std::vector<std::string>& args) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        engine = std::make_unique<EngineProcess>(
            args, std::map<std::string, std::string>{
                      {"LD_PRELOAD", VEK_THREAD_FAULT_SHIM},
                      {"VEK_THREAD_FAULT_FILE", fault_file},
                      // the preloaded library comes before a sanitizer's runtime
                      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    }
    // From now on `n` more threads are granted, then none.
    void grant(const int n) { std::ofstream(fault_file) << n << "\n"; }
    void grant_all() { std::filesystem::remove(fault_file); }

    scratch_dir dir{"vek-thread-fault"};
    const std::string fault_file = dir.path() + "/granted";
    std::unique_ptr<EngineProcess> engine;
};

TEST_F(ThreadFault, StartUpWithoutEnoughThreadsIsAMessageAndStatusOne) {
    grant(3);
    start({"-t", "8"});
    std::vector<std::string> lines = engine->read_all(20s);
    EXPECT_TRUE(has_prefix(lines, "Cannot start 8 search threads (3 started): ")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has_prefix(lines, "# ENTER"));
    EXPECT_EQ(engine->wait_exit(), 1);
}

// Every go is answered with a legal move whatever thread it could not get: the
// pool's new workers or the go thread itself; a timed search watches its own clock.
TEST_F(ThreadFault, EveryGoIsAnsweredAndTimedSearchesKeepTheirTime) {
    start({"-t", "2"});
    enter_uci(*engine);

    grant(2);  // workers 2 and 3 of 8
    engine->send("setoption name Threads value 8");
    std::vector<std::string> lines = lines_until_ready(*engine);
    EXPECT_TRUE(has_prefix(lines, "info string only 4 of 8 search threads: ")) << ::testing::PrintToString(lines);

    engine->send("setoption name Threads value 1");
    EXPECT_EQ(lines_until_ready(*engine).size(), 3u);  // "Thread 1 finished" to 3
    grant(0);  // none at all: thread 0 stays
    engine->send("setoption name Threads value 3");
    lines = lines_until_ready(*engine);
    EXPECT_TRUE(has_prefix(lines, "info string only 1 of 3 search threads: ")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has_line(lines, "Thread 0 finished"));

    struct Case {
        int granted;  // threads granted before the go
        std::string go;
        std::chrono::milliseconds at_least, at_most;  // from go to bestmove
        std::string info;  // a line the go must print first, if any
    };
    const Case cases[] = {
        {1, "go movetime 500", 450ms, 2500ms, ""},                 // the go thread only
        {1, "go wtime 6000 btime 6000", 50ms, 2500ms, ""},  // no new depth after 165 ms, stop at 880
        {0, "go movetime 500", 450ms, 2500ms, "info string no thread for go ("},  // both fail
        {0, "go depth 3", 0ms, 5000ms, "info string no thread for go ("},
        {0, "go infinite", 0ms, 2000ms, "info string no thread for go ("},  // stopped at once
        {0, "go", 0ms, 2000ms, "info string no thread for go ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.go + " with " + std::to_string(c.granted) + " granted");
        engine->send("position startpos");
        grant(c.granted);
        const auto sent = std::chrono::steady_clock::now();
        engine->send(c.go);
        std::vector<std::string> seen;
        const auto answer = engine->wait_for("bestmove", 10s, &seen);
        const auto took = std::chrono::steady_clock::now() - sent;
        expect_legal_bestmove(answer, startpos_fen);
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
        if (!c.info.empty()) {
            EXPECT_TRUE(has_prefix(seen, c.info)) << ::testing::PrintToString(seen);
        }
        grant_all();
        EXPECT_TRUE(lines_until_ready(*engine).empty());
    }

    // With threads again, everything works as before.
    engine->send("setoption name Threads value 2");
    EXPECT_EQ(lines_until_ready(*engine), std::vector<std::string>{"Thread 1 started"});
    engine->send("go depth 4");
    expect_legal_bestmove(engine->wait_for("bestmove", 10s), startpos_fen);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

TEST_F(ThreadFault, TextInterfaceRunsWithoutAThreadOfItsOwn) {
    start({});
    wait_prompt(*engine);
    grant(0);
    engine->send("tui");
    engine->send("quit");
    std::vector<std::string> seen;
    ASSERT_TRUE(engine->wait_for("Waiting for \"tui\" or \"uci\"...", 10s, &seen));
    EXPECT_TRUE(has_prefix(seen, "# no thread (")) << ::testing::PrintToString(seen);
    grant_all();
    send_uci(*engine);
    engine->send("go depth 2");
    expect_legal_bestmove(engine->wait_for("bestmove", 10s), startpos_fen);
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

}  // namespace
