// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the console modes: banner, usage, command line, benchmark and
// the mode prompt that hands the console to UCI, the text interface or the tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Three banner lines.
void hello();
// The picture and the usage lines.
void help();
// What "bench [hash [threads [depth]]]" runs: the defaults are the signature's.
struct bench_settings_t {
    int depth = 10;
    int threads = 1;
    int hash_mb = 0;  // 0: the table as it is
};
constexpr int bench_max_depth = 127;  // the search's deepest iteration
// The settings of bench's arguments (each a decimal number in its range, at
// most three), announced in one "# bench ..." line when any is given; without
// a value, `error` says what is wrong.
std::optional<bench_settings_t> parse_bench_arguments(const std::vector<std::string>& words, std::string& error);
// Searches the fixed benchmark positions to `depth` on the search threads
// there are and prints the time, the node count of all threads and the speed,
// twice (the second time as "N nodes N nps"); on a terminal also a progress
// line that each position overwrites.
void bench_positions(int depth);
// "vek bench ...": bench_positions on a pool made for it; returns the exit
// status (1 for arguments it refuses, with a message).
int run_bench(const std::vector<std::string>& arguments);
// Builds the UCI service, runs the mode prompt until "quit", the end of UCI
// mode or the end of input, then ends the search threads and the service.
// With `commands` it runs those lines in UCI mode instead (without the prompt
// and without the answer to "uci"), up to "quit" or the last of them.
void main_task(const std::vector<std::string>& commands = {});
// The whole program: banner, command line, one-shot modes or the console
// modes, shutdown. Returns the exit status.
int vek_main(int argc, char* argv[]);
