// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the console modes: banner, usage, command line, benchmark and
// the mode prompt that hands the console to UCI, the text interface or the tests.
#pragma once

#include <string>
#include <vector>

// Three banner lines.
void hello();
// The picture and the nine usage lines.
void help();
// Searches the fixed benchmark positions to depth 10 on search thread 0, the
// only one, and prints the time, the node count and the speed; on a terminal
// also a progress line that each position overwrites.
void bench_positions();
// "vek bench": bench_positions on a pool of one thread made for it.
void run_bench();
// Builds the UCI service, runs the mode prompt until "quit", the end of UCI
// mode or the end of input, then ends the search threads and the service.
// With `commands` it runs those lines in UCI mode instead (without the prompt
// and without the answer to "uci"), up to "quit" or the last of them.
void main_task(const std::vector<std::string>& commands = {});
// The whole program: banner, command line, one-shot modes or the console
// modes, shutdown. Returns the exit status.
int vek_main(int argc, char* argv[]);
