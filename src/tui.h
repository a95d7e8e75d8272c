// SPDX-License-Identifier: GPL-3.0-or-later
// The text interface: a person plays the engine in the terminal.
#pragma once

#include "libchess/position.h"

// Runs the interface on a thread of its own ("TUI") and waits for it to end.
void run_tui();

// Commands of the interface: the legal moves in coordinate notation, one blank
// apart, on one line; the tablebase verdicts for the position.
void show_movelist(const libchess::Position& pos);
void do_syzygy(const libchess::Position& pos);
