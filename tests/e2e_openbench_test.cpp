// SPDX-License-Identifier: GPL-3.0-or-later
// The engine as an OpenBench worker meets it: the bench signature read with
// the worker's parsing rule, copies run at once, networks set on the command
// line (vek "setoption name EvalFile value F" bench quit), and EvalFile under a
// GUI: the files it refuses, and the way back to the compiled-in network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "uci_session.h"

namespace {

constexpr size_t network_bytes = 197'440;
constexpr size_t output_weights_offset = 0x30100;
constexpr size_t them_weight_5_offset = 0x30200 + 2 * 5;
const std::string middlegame = "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10";

struct bench_figures {
    std::optional<uint64_t> nodes, nps;
};

// The patterns of an OpenBench client for the node count and the speed.
struct bench_rule {
    const char* name;
    std::regex nodes, nps;
};
// Newer clients: "N nodes", "nodes N" or "nodes searched N"; "N nps", "nps N" or "nodes second N".
const bench_rule newer_rule{"newer clients", std::regex("([0-9]+ NODES)|(NODES[ ]+[0-9]+)|(NODES[ ]+SEARCHED[ ]+[0-9]+)"),
                            std::regex("([0-9]+ NPS)|(NPS[ ]+[0-9]+)|(NODES[ ]+SECOND[ ]+[0-9]+)")};
// Older clients know only the first two forms of each.
const bench_rule older_rule{"older clients", std::regex("([0-9]+ NODES)|(NODES[ ]+[0-9]+)"),
                            std::regex("([0-9]+ NPS)|(NPS[ ]+[0-9]+)")};

// OpenBench's way of reading: from the last line up, every character that is
// not a letter, digit or blank read as a blank, the first match of the rule's
// patterns gives each figure (letters in any case).
bench_figures openbench_parse(const std::string& output, const bench_rule& rule = newer_rule) {
    static const std::regex number("[0-9]+");
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    bench_figures found;
    auto take = [&](const std::string& line, const std::regex& pattern, std::optional<uint64_t>& figure) {
        std::smatch m, digits;
        if (figure || !std::regex_search(line, m, pattern)) return;
        const std::string text = m.str();
        std::regex_search(text, digits, number);
        figure = std::stoull(digits.str());
    };
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string line = *it;
        for (char& c : line) c = std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(c)) : ' ';
        take(line, rule.nodes, found.nodes);
        take(line, rule.nps, found.nps);
    }
    return found;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line of `path` that is neither empty nor a '#' comment.
std::string first_record(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') return line;
    return "";
}

uint64_t recorded_bench() {
    return std::stoull(first_record(VEK_SOURCE_DIR "/bench.txt"));
}

struct network_bench {
    std::string path;  // networks/<file>
    uint64_t nodes;
};

// The records of networks/bench.txt: "<file> <nodes>" per line.
std::vector<network_bench> recorded_network_benches() {
    std::ifstream in(VEK_SOURCE_DIR "/networks/bench.txt");
    std::vector<network_bench> records;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file;
        uint64_t nodes = 0;
        if (fields >> file >> nodes)
            records.push_back({VEK_SOURCE_DIR "/networks/" + file, nodes});
        else
            ADD_FAILURE() << "networks/bench.txt: " << line;
    }
    if (records.empty()) ADD_FAILURE() << "networks/bench.txt records no network";
    return records;
}

// The output of the engine run with `args` to its end (exit status 0).
std::string bench_output(const std::vector<std::string>& args) {
    EngineProcess engine(args);
    const std::string out = engine.read_all_raw(300s);
    EXPECT_EQ(engine.wait_exit(), 0) << out;
    EXPECT_EQ(out.find_first_of("\x1b\r"), std::string::npos) << "terminal codes in a pipe";
    return out;
}

// The same, parsed as newer OpenBench clients do.
bench_figures bench_of(const std::vector<std::string>& args) {
    return openbench_parse(bench_output(args));
}

std::vector<std::string> with_eval_file(const std::string& network) {
    return {"setoption name EvalFile value " + network, "bench", "quit"};
}

TEST(OpenBench, ParsingRulesOfNewerAndOlderClientsFindTheBenchSignatureAndTheSpeed) {
    const std::string out = bench_output({"bench"});
    for (const bench_rule* rule : {&newer_rule, &older_rule}) {
        SCOPED_TRACE(rule->name);
        const bench_figures bench = openbench_parse(out, *rule);
        ASSERT_TRUE(bench.nodes) << "no node count";
        EXPECT_EQ(*bench.nodes, recorded_bench());
        ASSERT_TRUE(bench.nps) << "no speed";
        EXPECT_GT(*bench.nps, 0u);
    }

    // The rule itself, on the forms it knows and with later lines taking precedence.
    const bench_figures forms = openbench_parse("12 nodes 34 nps\nNodes searched: 56\nnps: 78\n");
    EXPECT_EQ(forms.nodes, 56u);
    EXPECT_EQ(forms.nps, 78u);
}

// The worker runs several copies at once; every copy, every run, must agree.
TEST(OpenBench, BenchIsTheSameInTwoRunsAndInConcurrentProcesses) {
    const uint64_t recorded = recorded_bench();
    EXPECT_EQ(bench_of({"bench"}).nodes, recorded);
    EXPECT_EQ(bench_of({"bench"}).nodes, recorded);

    constexpr int copies = 4;
    std::vector<std::unique_ptr<EngineProcess>> engines;
    for (int i = 0; i < copies; i++)
        engines.push_back(std::make_unique<EngineProcess>(std::vector<std::string>{"bench"}));
    for (auto& engine : engines) {
        const std::string out = engine->read_all_raw(600s);
        EXPECT_EQ(engine->wait_exit(), 0);
        EXPECT_EQ(openbench_parse(out).nodes, recorded) << out;
    }
}

// The compiled-in network's file gives bench.txt; each network of
// networks/bench.txt gives the count recorded there.
TEST(OpenBench, EvalFileOnTheCommandLineGivesEachNetworksBench) {
    EXPECT_EQ(bench_of(with_eval_file(VEK_NETWORK_FILE)).nodes, recorded_bench());

    for (const network_bench& network : recorded_network_benches())
        EXPECT_EQ(bench_of(with_eval_file(network.path)).nodes, network.nodes)
            << network.path << ": a change of play updates networks/bench.txt with bench.txt";
}

// In one process whose search threads were made before: a network set
// replaces the one the threads evaluate with, and <internal> brings it back.
TEST(OpenBench, EvalFileChangesTheNetworkOfExistingThreads) {
    const std::vector<network_bench> records = recorded_network_benches();
    ASSERT_FALSE(records.empty());
    EngineProcess engine({"-t", "2", "setoption name EvalFile value " + records[0].path, "bench",
                          "setoption name EvalFile value <internal>", "bench"});
    std::vector<uint64_t> counts;
    for (const std::string& line : engine.read_all(600s)) {
        unsigned long long nodes = 0;
        if (sscanf(line.c_str(), "Nodes searched  : %llu", &nodes) == 1) counts.push_back(nodes);
    }
    EXPECT_EQ(engine.wait_exit(), 0);
    EXPECT_EQ(counts, (std::vector<uint64_t>{records[0].nodes, recorded_bench()}));
}

// Arguments that are not "bench" are UCI commands, one line each; the
// program then ends without the mode prompt or the answer to "uci".
TEST(OpenBench, CommandLineCommandsRunInUciModeAndEnd) {
    EngineProcess engine({"position startpos moves e2e4", "fen", "go depth 1"});
    const std::vector<std::string> lines = engine.read_all(60s);
    EXPECT_EQ(engine.wait_exit(), 0);
    EXPECT_TRUE(has_line(lines, "# fen: rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"));
    EXPECT_TRUE(has_prefix(lines, "bestmove "));
    EXPECT_TRUE(has_line(lines, "TASK TERMINATED"));
    EXPECT_FALSE(has_line(lines, mode_prompt_last_line));
    EXPECT_FALSE(has_line(lines, "uciok"));
}

class EvalFile : public UciEngineTest {
protected:
    // "# eval: N" of the middlegame position.
    std::string eval() {
        engine->send("position fen " + middlegame);
        engine->send("eval");
        auto line = engine->wait_for("# eval: ");
        return line ? *line : "no eval";
    }
    // The "info string EvalFile" answer to setting `value`.
    std::string set(const std::string& value) {
        engine->send("setoption name EvalFile value " + value);
        auto line = engine->wait_for("info string EvalFile");
        return line ? *line : "no answer";
    }
};

TEST_F(EvalFile, RefusedFilesKeepTheNetworkAndTheEnginePlays) {
    scratch_dir dir("vek-evalfile");
    const std::string network = file_text(VEK_NETWORK_FILE);
    ASSERT_EQ(network.size(), network_bytes);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << bytes;
        return dir.path() + "/" + name;
    };
    // An output weight of 129 (little-endian int16 at the first output weight).
    std::string wide = network;
    wide[output_weights_offset] = char(129);
    wide[output_weights_offset + 1] = 0;
    std::string widest_usable = wide;
    widest_usable[output_weights_offset] = char(128);
    // -129 as the sixth "them" weight (after 128 "us" weights).
    std::string wide_them = network;
    wide_them[them_weight_5_offset] = char(0x7f);
    wide_them[them_weight_5_offset + 1] = char(0xff);

    const std::string fifo = dir.path() + "/fifo.nnue";  // nobody writes to it: reading would wait for ever
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path, reason;
    };
    const Case refused[] = {
        {write("truncated.nnue", network.substr(0, network_bytes - 1)), "197439 bytes, a network has 197440"},
        {write("longer.nnue", network + '\0'), "197441 bytes, a network has 197440"},
        {dir.path() + "/missing.nnue", "No such file or directory"},
        {dir.path(), "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {write("wide.nnue", wide), "output weight 0 (us) is 129, beyond +-128"},
        {write("wide-them.nnue", wide_them), "output weight 5 (them) is -129, beyond +-128"},
    };

    start();
    const std::string internal = eval();
    for (const Case& c : refused) {
        EXPECT_EQ(set(c.path), "info string EvalFile " + c.path + " refused (" + c.reason +
                                   "), the network stays <internal>");
        EXPECT_EQ(eval(), internal) << c.path;
    }
    engine->send("go depth 6");
    expect_legal_bestmove(engine->wait_for("bestmove", 60s), middlegame);

    // One that is refused after another network was loaded names that one.
    const std::string usable = write("widest-usable.nnue", widest_usable);
    EXPECT_EQ(set(usable), "info string EvalFile: network " + usable + " loaded");
    EXPECT_EQ(set(refused[0].path), "info string EvalFile " + refused[0].path + " refused (" +
                                        refused[0].reason + "), the network stays " + usable);
    engine->send("go depth 6");
    expect_legal_bestmove(engine->wait_for("bestmove", 60s), middlegame);
}

TEST_F(EvalFile, AnotherNetworkEvaluatesUntilInternalGoesBack) {
    const std::vector<network_bench> records = recorded_network_benches();
    ASSERT_FALSE(records.empty());
    const std::string other = records[0].path;

    start();
    const std::string internal = eval();
    EXPECT_EQ(set(VEK_NETWORK_FILE), "info string EvalFile: network " VEK_NETWORK_FILE " loaded");
    EXPECT_EQ(eval(), internal);
    EXPECT_EQ(set(other), "info string EvalFile: network " + other + " loaded");
    const std::string other_eval = eval();
    EXPECT_NE(other_eval, internal);
    engine->send("go depth 6");
    expect_legal_bestmove(engine->wait_for("bestmove", 60s), middlegame);
    EXPECT_EQ(set("<internal>"), "info string EvalFile: the compiled-in network");
    EXPECT_EQ(eval(), internal);
    EXPECT_EQ(set(other), "info string EvalFile: network " + other + " loaded");
    EXPECT_EQ(eval(), other_eval);
}

}  // namespace
