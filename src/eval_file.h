// SPDX-License-Identifier: GPL-3.0-or-later
// The network the engine evaluates with: the compiled-in one (NNUE) or one read
// from a file (the UCI option EvalFile). It changes only while no search runs
// (the option's handler stops pondering first); searches pick it up when they
// start (SearchEval::follow_network).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nnue.h"

// The value of EvalFile that stands for the compiled-in network.
inline const std::string internal_network_name = "<internal>";

const Network& current_network();
// Changes whenever current_network() does (0: the compiled-in network).
uint64_t network_generation();

// Why the engine cannot evaluate with `net` (an output weight beyond
// +-max_output_weight would wrap in the output layer); no value when it can.
constexpr int max_output_weight = 128;
std::optional<std::string> unusable_network_reason(const Network& net);

// The EvalFile option: internal_network_name (or an empty value) selects the
// compiled-in network, anything else a network file of exactly sizeof(Network)
// bytes in the blob format of nnue.h. Returns the line to report ("info string
// ..."); a file that cannot be read or used leaves the network as it was.
std::string set_eval_file(const std::string& value);
