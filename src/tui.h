// The text interface: a person plays the engine in the terminal.
#pragma once

// Runs the interface on a thread of its own ("TUI") and waits for it to end.
void run_tui();
