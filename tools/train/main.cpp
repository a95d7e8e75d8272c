// SPDX-License-Identifier: GPL-3.0-or-later
// train: fits the evaluation network to datagen records and exports the
// engine's quantised blob. See tools/README.md for the options and a recipe.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output_rounding.h"
#include "quantise.h"
#include "split.h"
#include "tools/common/cli.h"
#include "trainer.h"

namespace {

using vekdata::Record;
using vektrain::TrainOptions;

// Turns command-line options and datagen records into a trained network, and on request writes
// that network as the engine's blob and checks it. Options are parsed first, then the record files
// are appended to one vector, which the game split and the ply filter shrink in place until it
// holds only training positions. The trainer is built on what is left, takes its starting weights
// before it runs, and keeps the float parameters that the export reads afterwards. Errors on the
// way end in fail(); a blob that strays from its float counterpart gives exit status 2.
const char* USAGE =
    "usage: train [options] FILE|DIR ...\n"
    "  FILE: a datagen record file; DIR: every *.rec file in it\n"
    "  --threads N      worker threads (default: hardware threads - 4, at least 1)\n"
    "  --batch N        positions per mini-batch (16384)\n"
    "  --epochs N       passes over the training set (30)\n"
    "  --lr X           Adam learning rate of the first epoch (0.005)\n"
    "  --lr-decay X     learning-rate factor per epoch (0.92)\n"
    "  --lambda X       weight of the search score in the target (1.0)\n"
    "  --k X            sigmoid scale in centipawns (400)\n"
    "  --validation X   share of games held out (0.02)\n"
    "  --min-ply N      train on positions from ply N of their game on; validation keeps all (0)\n"
    "  --seed N         split, shuffle and initialisation seed (1)\n"
    "  --checkpoint F   float checkpoint written after every epoch (train.ckpt)\n"
    "  --resume         continue from the checkpoint\n"
    "  --init F         start from the weights of network file F instead of random ones\n"
    "  --export F       write the quantised network to F and check it\n"
    "  --round-output M export's output weights: each to its nearest step (nearest) or to the least\n"
    "                   loss together (loss, the default)\n"
    "  --compare F      also report the validation loss of network file F (repeatable)\n";

[[noreturn]] void fail(const std::string& message) {
    vekcli::fail("train", message);
}

double parse_number(const std::string& option, const char* text, double low, double high) {
    return vekcli::parse_number("train", option, text, low, high);
}

// Parses through double, which holds every int exactly, so neither the bounds nor a large value
// such as 2147483647 is altered on the way. The cast back relies on parse_number having kept the
// value within low and high.
int parse_int(const std::string& option, const char* text, int low, int high) {
    const double v = parse_number(option, text, low, high);
    if (v != std::floor(v)) fail(option + ": expected a whole number, got \"" + std::string(text) + "\"");
    return int(v);
}

std::vector<std::string> input_files(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    for (const auto& a : args) {
        std::error_code ec;
        // With the error code overload a path that does not exist is simply not a directory, so it
        // is passed on as a file and left for the reading step to report.
        if (!std::filesystem::is_directory(a, ec)) {
            files.push_back(a);
            continue;
        }
        std::vector<std::string> in_dir;
        for (const auto& e : std::filesystem::directory_iterator(a, ec))
            if (e.is_regular_file() && e.path().extension() == ".rec") in_dir.push_back(e.path().string());
        // If the directory cannot be opened, the iterator equals the end and the loop above runs
        // zero times; ec is what tells this from a directory without record files.
        if (ec) fail(a + ": " + ec.message());
        // Directory order is unspecified, and the game split depends on the order of the records.
        // Sorting gives a resumed run the same split; files named on the command line keep the
        // order given there.
        std::sort(in_dir.begin(), in_dir.end());
        files.insert(files.end(), in_dir.begin(), in_dir.end());
    }
    return files;
}

// A network file of exactly BLOB_BYTES bytes; none when unreadable or of another size.
std::optional<std::vector<int16_t>> read_blob(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<int16_t> blob(vektrain::BLOB_VALUES);
    // A full read proves that the file is long enough, and the end of file right after it proves
    // that it is not longer: 197,440 bytes pass, 197,441 do not.
    const bool ok =
        std::fread(blob.data(), sizeof(int16_t), blob.size(), f) == blob.size() && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!ok) return std::nullopt;
    return blob;
}

// The float parameters of a network file; fails when it is not one.
std::vector<float> network_params(const std::string& path) {
    const auto blob = read_blob(path);
    // fail() does not return, so the dereference below is reached only with a value.
    if (!blob) fail(path + ": not a network file of " + std::to_string(vektrain::BLOB_BYTES) + " bytes");
    return vektrain::dequantise(*blob);
}

bool write_blob(const std::string& path, const std::vector<int16_t>& blob) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(blob.data(), sizeof(int16_t), blob.size(), f) == blob.size();
    // fclose flushes the buffer, so a full disk may show up only here. It stands first in the
    // condition so that the file is closed after a short write too.
    return std::fclose(f) == 0 && ok;
}

// The engine's integer inference must match the float network of the quantised values
// up to the two truncating divisions (under 1 cp); the float network itself
// differs from it by the rounding of the weights, which is reported only.
constexpr double MAX_INTEGER_DIFF_CP = 1.5;

struct Differences {
    double mean = 0.0, max = 0.0;
};

// |a - b| in centipawns over the records; a and b evaluate Features.
template <typename A, typename B>
Differences differences(const std::vector<Record>& records, const A& a, const B& b) {
    Differences d;
    for (const Record& r : records) {
        // The features are extracted once per record and given to both evaluators, so a difference
        // can come only from the networks or their arithmetic.
        const vektrain::Features f = vektrain::features(r);
        const double diff = std::fabs(double(a(f)) - double(b(f)));
        // Until the division after the loop, mean holds the running sum. With no records both
        // fields stay 0.
        d.mean += diff;
        d.max = std::max(d.max, diff);
    }
    if (!records.empty()) d.mean /= double(records.size());
    return d;
}

// Reports the engine's inference against the float networks, and what rounding
// each layer alone to the nearest step would cost; true when it matches the
// quantised network within tolerance.
bool check_quantisation(const vektrain::Trainer& trainer, const std::vector<int16_t>& blob,
                        const std::vector<Record>& records) {
    const float* float_params = trainer.params();
    const std::vector<float> dequantised = vektrain::dequantise(blob);
    const auto net = vektrain::to_network(blob);
    const auto engine = [&](const vektrain::Features& f) { return vektrain::engine_evaluate(*net, f); };
    const auto float_net = [&](const float* p) {
        // p is captured by value because the returned lambda outlives this call's parameter. It
        // copies only the pointer, so the array behind it must live as long as the evaluator is
        // used.
        return [p](const vektrain::Features& f) { return vektrain::evaluate_cp(p, f); };
    };
    // Both sides use the blob's values here, so this isolates the integer arithmetic and is the
    // only figure that decides the result. The next one starts from the trainer's unrounded
    // parameters and so includes the rounding of the weights.
    const Differences exact = differences(records, float_net(dequantised.data()), engine);
    const Differences rounding = differences(records, float_net(float_params), engine);
    const bool ok = exact.max <= MAX_INTEGER_DIFF_CP;
    std::printf(
        "engine inference over %zu positions: vs the quantised float network mean |diff| %.3f cp, "
        "max %.3f cp (tolerance %.1f): %s\n",
        records.size(), exact.mean, exact.max, MAX_INTEGER_DIFF_CP, ok ? "ok" : "FAILED");
    std::printf("  vs the float network mean |diff| %.2f cp, max %.1f cp; loss float %.6f, quantised %.6f\n",
                rounding.mean, rounding.max, trainer.mean_loss(float_params, records),
                trainer.mean_loss(dequantised.data(), records));
    const char* layer_names[2] = {"feature layer", "output layer"};
    // Layer i covers [bounds[i], bounds[i + 1]), biases included: with 768 features and 128 hidden
    // units that is [0, 98432) for the feature layer and [98432, 98689) for the output layer.
    const int layer_bounds[3] = {vektrain::FW, vektrain::OW, vektrain::N_PARAMS};
    for (int layer = 0; layer < 2; layer++) {
        // with_rounded always goes to the nearest step, so the output layer's line shows that cost
        // even when the blob was rounded to the least loss.
        const std::vector<float> rounded =
            vektrain::with_rounded(float_params, layer_bounds[layer], layer_bounds[layer + 1]);
        const Differences d = differences(records, float_net(float_params), float_net(rounded.data()));
        std::printf(
            "  the %s alone rounded to the nearest steps: mean |diff| %.2f cp, max %.1f cp, loss %.6f\n",
            layer_names[layer], d.mean, d.max, trainer.mean_loss(rounded.data(), records));
    }
    return ok;
}

// The training positions that the loss-aware rounding weighs (the training set is shuffled).
constexpr size_t ROUNDING_SAMPLE = size_t(1) << 22;

// p, whose feature layer is already on the blob's grid, with its output layer rounded
// to the least loss over a sample of the training positions.
std::vector<float> round_output_to_least_loss(const std::vector<float>& p,
                                              const std::vector<Record>& training, float k,
                                              vektrain::ThreadPool& pool) {
    // Because the set is shuffled, its first 4,194,304 positions serve as a random sample; a
    // smaller set is used whole.
    const std::vector<Record> sample(
        training.begin(), training.begin() + std::ptrdiff_t(std::min(training.size(), ROUNDING_SAMPLE)));
    // The activations come from p, so its feature layer must already be rounded: the output
    // weights are then fitted to the activations that the exported network will produce.
    const std::vector<double> hessian = vektrain::output_hessian(p.data(), sample, k, pool);
    vektrain::OutputRounding rounded = vektrain::round_output_layer(p.data(), hessian);
    std::printf("output rounding over %zu positions: cost to nearest %.3g, to least loss %.3g\n",
                sample.size(), rounded.nearest_cost, rounded.cost);
    // A member of a local is not moved implicitly on return, so without std::move the whole
    // parameter vector would be copied.
    return std::move(rounded.params);
}

}  // namespace

int main(int argc, char** argv) {
    TrainOptions opt;
    // hardware_concurrency may return 0 when the count is unknown. The cast to int comes before
    // the subtraction so that 0 gives -4 and then 1, where unsigned arithmetic would wrap; 16
    // gives 12.
    int threads = std::max(1, int(std::thread::hardware_concurrency()) - 4);
    double validation_share = 0.02;
    int min_ply = 0;
    bool loss_rounding = true;
    std::string checkpoint = "train.ckpt", export_path;
    std::vector<std::string> compared;
    std::string initial_network;
    bool resume = false;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // The one option without a value, so it is handled before the code below takes the next
        // argument.
        if (a == "--resume") {
            resume = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            inputs.push_back(a);
            continue;
        }
        if (i + 1 >= argc) fail(a + " needs a value\n" + USAGE);
        const char* v = argv[++i];
        if (a == "--threads")
            threads = parse_int(a, v, 1, 1024);
        else if (a == "--batch")
            opt.batch = parse_int(a, v, 1, 1 << 24);
        else if (a == "--epochs")
            opt.epochs = parse_int(a, v, 0, 100000);
        else if (a == "--lr")
            opt.lr = float(parse_number(a, v, 0.0, 1.0));
        else if (a == "--lr-decay")
            opt.lr_decay = float(parse_number(a, v, 0.0, 1.0));
        else if (a == "--lambda")
            opt.lambda = float(parse_number(a, v, 0.0, 1.0));
        else if (a == "--k")
            opt.k = float(parse_number(a, v, 1.0, 100000.0));
        else if (a == "--validation")
            validation_share = parse_number(a, v, 0.0, 0.5);
        else if (a == "--min-ply")
            min_ply = parse_int(a, v, 0, 1 << 16);
        else if (a == "--seed")
            opt.seed = uint64_t(parse_int(a, v, 0, 2147483647));
        else if (a == "--checkpoint")
            checkpoint = v;
        else if (a == "--export")
            export_path = v;
        else if (a == "--round-output") {
            if (std::string(v) != "nearest" && std::string(v) != "loss")
                fail(a + ": expected nearest or loss, got \"" + v + "\"");
            loss_rounding = std::string(v) == "loss";
        } else if (a == "--compare")
            compared.push_back(v);
        else if (a == "--init")
            initial_network = v;
        else
            fail("unknown option " + a + "\n" + USAGE);
    }
    if (resume && !initial_network.empty()) fail("--init and --resume exclude each other");
    const std::vector<std::string> files = input_files(inputs);
    if (files.empty()) fail(std::string("no input files\n") + USAGE);

    std::vector<Record> records;
    std::vector<size_t> file_starts;
    for (const auto& file : files) {
        // Noted before the file is read, so it is the index of the file's first record. It forces
        // a game boundary there: a file ending at ply 40 and a next one starting at ply 50 would
        // otherwise look like one game.
        file_starts.push_back(records.size());
        if (auto failed = vekdata::read_records(file, records)) fail(*failed);
    }
    if (records.empty()) fail("the input files hold no positions");

    // The split depends only on the seed and the input, so a resumed run sees the same one.
    const vektrain::Split split = vektrain::split_by_game(records, file_starts, validation_share, opt.seed);
    const std::vector<Record>& validation = split.validation;
    std::printf("%zu files; training: %zu games, %zu positions; validation: %zu games, %zu positions\n",
                files.size(), split.training_games, records.size(), split.validation_games,
                validation.size());
    // Runs after the split so that validation keeps its openings and the choice of held-out games
    // does not depend on min_ply.
    if (const size_t dropped = vektrain::drop_opening_plies(records, min_ply)) {
        std::printf("dropped %zu training positions before ply %d, %zu left\n", dropped, min_ply,
                    records.size());
        if (records.empty()) fail("--min-ply left no training positions");
    }

    // Held by pointer so that it can be built inside the try block and still outlive it. It is
    // declared before the trainer, which uses it, and is therefore destroyed after it.
    std::unique_ptr<vektrain::ThreadPool> pool;
    try {
        pool = std::make_unique<vektrain::ThreadPool>(threads);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
    std::printf("%d threads, batch %d\n", pool->size(), opt.batch);

    // Loaded before training, so an unreadable network file ends the program at once and not after
    // the last epoch.
    std::vector<std::pair<std::string, std::vector<float>>> others;
    for (const auto& path : compared) others.emplace_back(path, network_params(path));

    vektrain::Trainer trainer(opt, *pool, records, validation);
    if (!initial_network.empty()) {
        trainer.start_from(network_params(initial_network));
        std::printf("starting from %s\n", initial_network.c_str());
    }
    if (resume) {
        if (auto failed = trainer.load_checkpoint(checkpoint)) fail(*failed);
        std::printf("resuming at epoch %d from %s\n", trainer.next_epoch() + 1, checkpoint.c_str());
    }
    if (auto failed = trainer.run(checkpoint)) fail(*failed);
    for (const auto& [path, params] : others)
        std::printf("%s: validation loss %.6f\n", path.c_str(), trainer.mean_loss(params.data(), validation));
    if (export_path.empty()) return 0;

    // The feature layer is rounded first and the output layer stays in float, since the least-loss
    // rounding needs the final features. Without that rounding, quantise() takes the output
    // weights to their nearest steps.
    std::vector<float> exported = vektrain::with_rounded(trainer.params(), vektrain::FW, vektrain::OW);
    if (loss_rounding) exported = round_output_to_least_loss(exported, records, opt.k, *pool);
    // Values already on the grid keep their step: an output weight of 19/64 becomes 19 again. The
    // output bias, which the least-loss rounding leaves continuous, gets its step only here.
    const std::vector<int16_t> blob = vektrain::quantise(exported.data());
    if (!write_blob(export_path, blob)) fail(export_path + ": cannot write the network");
    std::printf("wrote %s (%d bytes)\n", export_path.c_str(), vektrain::BLOB_BYTES);
    // The blob is already on disk, so it remains there when the check fails. With no validation
    // games the training positions stand in, so the check does not pass merely for lack of
    // positions.
    return check_quantisation(trainer, blob, validation.empty() ? records : validation) ? 0 : 2;
}
