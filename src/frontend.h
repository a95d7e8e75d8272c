// Start-up and the console modes: banner, usage, command line, benchmark and
// the mode prompt that hands the console to UCI, the text interface or the tests.
#pragma once

// Three banner lines.
void hello();
// The picture and the nine usage lines.
void help();
// Searches the fixed benchmark positions to depth 10 on one thread and prints
// the time, the node count and the speed.
void run_bench();
// Builds the UCI service, runs the mode prompt until "quit", the end of UCI
// mode or the end of input, then ends the search threads and the service.
void main_task();
// The whole program: banner, command line, one-shot modes or the console
// modes, shutdown. Returns the exit status.
int vek_main(int argc, char* argv[]);
