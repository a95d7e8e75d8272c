// SPDX-License-Identifier: GPL-3.0-or-later
// The four user settings of the text interface, kept between runs in
// $HOME/.config/Vek/settings.dat: four lines, each one decimal integer, in the
// order colors, default_trace, think_time (ms), do_ponder; no header. On
// reading, any non-zero value of a switch counts as true.
#pragma once

#include <optional>
#include <string>

extern bool colors;         // ANSI colours on the board and in the principal variation
extern bool default_trace;  // trace_enabled at the start of the text interface
extern int think_time;      // engine think time per move, ms, never negative
extern bool do_ponder;      // ponder while the human thinks

// $HOME/.config/Vek; no value (and a message on standard error) without HOME.
std::optional<std::string> get_cfg_dir();
// Reads the settings file when there is one. A field whose line is missing or
// starts with no number, and a think time that is negative or beyond an int,
// keep their current values (the defaults at the first start), with a message
// on standard error: one line naming the file and every field it could not read.
// A file that exists but cannot be opened is named with the reason.
void load_settings();
// Creates the directory (with ~/.config) if needed and writes the four lines;
// failures are reported on standard error and the values stay in effect.
void write_settings();
