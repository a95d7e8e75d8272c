// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval_file.h"

#include <bit>
#include <memory>

#include "regular_file.h"

// read_network copies the file's bytes straight into a Network without swapping them, so the
// host's byte order must match the file's.
static_assert(std::endian::native == std::endian::little, "network files are little-endian int16");

namespace {

// The last network read from a file (read in place while in use).
Network file_network;
// Points to NNUE or to file_network. A second file overwrites the same object, so the address does
// not show that the network changed; generation does.
const Network* in_use = NNUE;
std::string in_use_name = internal_network_name;
uint64_t generation = 0;
// Not reset on a return to the compiled-in network, so no two loads share a generation: load,
// return, load gives 1, 0, 2.
uint64_t files_loaded = 0;

// The network of `path`, or why it cannot be had.
std::unique_ptr<Network> read_network(const std::string& path, std::string& error) {
    uint64_t size = 0;
    const unique_file file = open_regular_file(path, error, &size);
    if (!file) return nullptr;
    // The size must match exactly, as the file has to fill the whole object and nothing more.
    if (size != sizeof(Network)) {
        error = std::to_string(size) + " bytes, a network has " + std::to_string(sizeof(Network));
        return nullptr;
    }
    auto net = std::make_unique<Network>();
    if (std::fread(net.get(), sizeof(Network), 1, file.get()) != 1) {
        error = "cannot be read";
        return nullptr;
    }
    return net;
}

}  // namespace

// The reference stays valid across set_eval_file, but a newly loaded file changes the weights
// behind it.
const Network& current_network() {
    return *in_use;
}

uint64_t network_generation() {
    return generation;
}

// Stops at the first weight outside the limits, our side's before the other's, and names it in the
// reason.
std::optional<std::string> unusable_network_reason(const Network& net) {
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < HIDDEN_SIZE; i++) {
            const int w = net.output_weights[side].vals[i];
            if (w < -max_output_weight || w > max_output_weight)
                return "output weight " + std::to_string(i) + (side == 0 ? " (us)" : " (them)") + " is " +
                       std::to_string(w) + ", beyond +-" + std::to_string(max_output_weight);
        }
    return std::nullopt;
}

std::string set_eval_file(const std::string& value) {
    if (value.empty() || value == internal_network_name) {
        if (in_use != NNUE) {
            in_use = NNUE;
            generation = 0;
        }
        in_use_name = internal_network_name;
        return "info string EvalFile: the compiled-in network";
    }
    std::string error;
    std::unique_ptr<Network> net = read_network(value, error);
    if (net)
        if (const std::optional<std::string> reason = unusable_network_reason(*net)) error = *reason;
    // Nothing has been changed up to here, so a refused file leaves the network, its name and its
    // generation as they were.
    if (!error.empty())
        return "info string EvalFile " + value + " refused (" + error + "), the network stays " + in_use_name;
    // This overwrites weights that may be in use, so no evaluation may run during the call.
    file_network = *net;
    in_use = &file_network;
    generation = ++files_loaded;
    in_use_name = value;
    return "info string EvalFile: network " + value + " loaded";
}
