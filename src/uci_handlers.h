// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the UCI loop: its options, the position handler and
// the extra console commands.
#pragma once

#include "libchess/uci.h"
#include "stats.h"

// The options, with defaults taken from the state at construction (thread
// count, table size, -p, -r, -s). They must outlive the service they are registered with.
// UCI_Chess960 takes effect with the next "position".
struct uci_options_t {
    libchess::UCISpinOption thread_count_option, hash_size_option, move_overhead_option;
    libchess::UCICheckOption allow_ponder_option, background_ponder_option, allow_tracing_option,
        chess960_option;
    libchess::UCIStringOption commercial_option, opponent_option;
    libchess::UCISpinOption multi_pv_option;
    libchess::UCIStringOption syzygy_path_option;
    libchess::UCISpinOption syzygy_probe_depth_option;
    libchess::UCICheckOption syzygy_fifty_move_rule_option;
    libchess::UCISpinOption syzygy_probe_limit_option;
    libchess::UCICheckOption show_wdl_option;
    libchess::UCICheckOption limit_strength_option;
    libchess::UCISpinOption elo_option;
    libchess::UCIButtonOption clear_hash_option;
    libchess::UCIStringOption eval_file_option;
    libchess::UCIStringOption debug_log_option;
    uci_options_t();
};

constexpr int max_hash_mb = 65536;
constexpr int max_threads = 65536;
constexpr int max_multi_pv = 256;

// Registers the options, the position, go, stop and ponderhit handlers and the fifteen
// extra commands, in that order ("stop" among them: after the loop's own
// stop it also ends a ponder search). global_cs is the game's statistics record.
void register_uci(libchess::UCIService& service, uci_options_t& options, chess_stats& global_cs);
