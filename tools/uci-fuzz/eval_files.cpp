// SPDX-License-Identifier: GPL-3.0-or-later
#include "eval_files.h"

#include <algorithm>
#include <cstdlib>  // mkdtemp
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "nnue.h"

namespace ucifuzz {

namespace {

// The networks are read and written as raw images of the Network struct, so a full-size file here
// is exactly sizeof(Network) bytes.
constexpr size_t network_bytes = sizeof(Network);
constexpr size_t short_file_bytes = 1000;
constexpr double mutated_share = 0.01;  // of the feature weights given random values

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

EvalFiles::EvalFiles(const std::filesystem::path& networks, const unsigned seed) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop instead of an
    // exception, and the run goes on without networks from it.
    for (const auto& entry : std::filesystem::directory_iterator(networks, error))
        if (entry.path().extension() == ".nnue") found.push_back(entry.path().string());
    // Directory order is unspecified. Sorting fixes the order of the values and which network
    // found.front() picks below.
    std::sort(found.begin(), found.end());
    networks_ = found.size();
    values_ = found;
    values_.push_back("<internal>");

    std::string pattern = (std::filesystem::temp_directory_path() / "uci-fuzz-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so pattern names the new folder from
    // here on.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder " + pattern);
    scratch_ = pattern;

    std::mt19937_64 rng(seed);
    const auto random_bytes = [&rng](const size_t n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = char(rng());
        return bytes;
    };
    const std::string network = found.empty() ? random_bytes(network_bytes) : read_file(found.front());
    std::string mutated = network;
    // Draws byte offsets, not whole weights, and may hit one twice: 1,000,000 bytes of weights
    // would give 10,000 draws. Offsets start at 0, so feature_weights must be the first member of
    // Network.
    for (size_t i = 0; i < size_t(double(sizeof(Network::feature_weights)) * mutated_share); i++)
        mutated[rng() % sizeof(Network::feature_weights)] = char(rng());
    // Feature weights 0, every bias 255, the side to move's output weights 128.
    Network extreme;
    // Clears padding too, since the struct is written out below byte for byte.
    std::memset(&extreme, 0, sizeof extreme);
    for (int16_t& b : extreme.feature_bias.vals) b = 255;
    for (int16_t& w : extreme.output_weights[0].vals) w = 128;

    // random.nnue and extreme.nnue have the full size, so a check of the length alone lets them
    // through.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"empty.nnue", ""},
        {"short.nnue", random_bytes(short_file_bytes)},
        {"one-byte-short.nnue", network.substr(0, network_bytes - 1)},
        {"random.nnue", random_bytes(network_bytes)},
        {"mutated.nnue", mutated},
        {"extreme.nnue", std::string(reinterpret_cast<const char*>(&extreme), sizeof extreme)},
    };
    for (const auto& [name, bytes] : broken) {
        write_file(scratch_ / name, bytes);
        values_.push_back((scratch_ / name).string());
    }
    values_.push_back((scratch_ / "missing.nnue").string());
    values_.push_back(scratch_.string());
}

EvalFiles::~EvalFiles() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
}

}  // namespace ucifuzz
