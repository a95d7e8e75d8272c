// SPDX-License-Identifier: GPL-3.0-or-later
#include "trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>

#include "quantise.h"

namespace vektrain {

namespace {

// Fits the network's flat parameter vector to the training records and keeps the work resumable.
// run() drives it: for each epoch it shuffles record indices, passes slices of them to
// train_batch(), measures mean_loss() on the validation set and saves a checkpoint. Work is
// divided by share(), so threads write disjoint elements and need no locks, and ThreadPool::run()
// returning is the barrier between steps. load_checkpoint() and start_from() replace the
// parameters, so they belong before run().
constexpr char CHECKPOINT_MAGIC[8] = {'V', 'E', 'K', 'T', 'R', 'N', '0', '1'};
constexpr float ADAM_BETA1 = 0.9f, ADAM_BETA2 = 0.999f, ADAM_EPS = 1e-8f;

// Checkpoint file: magic, N_PARAMS (uint32), next epoch (uint32), Adam step
// (uint64), then parameters, first and second Adam moments (N_PARAMS floats each).
struct CheckpointHeader {
    // The struct goes to disk as raw bytes, so the order and size of its fields are the file
    // format: 8 + 4 + 4 + 8 = 24 bytes without padding, in the machine's byte order.
    char magic[8];
    uint32_t n_params;
    uint32_t next_epoch;
    uint64_t adam_step;
};

// Thread t's share [begin, end) of n items.
std::pair<size_t, size_t> share(size_t n, int t, int threads) {
    // Each share ends where the next begins, so nothing is skipped or done twice: 10 items on 4
    // threads give 0-2, 2-5, 5-7 and 7-10. With fewer items than threads some shares are empty.
    return {n * t / threads, n * (t + 1) / threads};
}

}  // namespace

Trainer::Trainer(const TrainOptions& options, ThreadPool& pool, const std::vector<vekdata::Record>& train,
                 const std::vector<vekdata::Record>& validation)
    : opt_(options),
      pool_(pool),
      train_(train),
      validation_(validation),
      params_(N_PARAMS),
      adam_m_(N_PARAMS, 0.0f),
      adam_v_(N_PARAMS, 0.0f),
      grads_(pool.size(), std::vector<float>(N_PARAMS)) {
    // Equal weights would receive equal gradients and stay equal, so the two weight ranges start
    // random and the rest at zero. Both loops draw from one generator, so reordering them changes
    // the network a seed gives.
    std::mt19937_64 rng(opt_.seed);
    std::normal_distribution<float> hidden(0.0f, 0.1f), output(0.0f, 0.05f);
    for (int i = FW; i < FB; i++) params_[i] = std::clamp(hidden(rng), -FEATURE_CLIP, FEATURE_CLIP);
    for (int i = FB; i < OW; i++) params_[i] = 0.0f;
    for (int i = OW; i < OB; i++) params_[i] = output(rng);
    params_[OB] = 0.0f;
}

std::optional<std::string> Trainer::load_checkpoint(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return path + ": " + std::strerror(errno);
    CheckpointHeader h;
    // Everything is read into locals and moved into the members only after the whole file has
    // passed, which is what leaves the trainer untouched on failure.
    std::vector<float> p(N_PARAMS), m(N_PARAMS), v(N_PARAMS);
    // The chain stops at the first failure, so header fields are compared only once they have been
    // read. The closing fgetc() refuses a file with bytes left over.
    const bool ok = std::fread(&h, sizeof h, 1, f) == 1 && std::memcmp(h.magic, CHECKPOINT_MAGIC, 8) == 0 &&
                    h.n_params == N_PARAMS && std::fread(p.data(), sizeof(float), N_PARAMS, f) == N_PARAMS &&
                    std::fread(m.data(), sizeof(float), N_PARAMS, f) == N_PARAMS &&
                    std::fread(v.data(), sizeof(float), N_PARAMS, f) == N_PARAMS && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!ok) return path + ": not a checkpoint of this network";
    params_ = std::move(p);
    adam_m_ = std::move(m);
    adam_v_ = std::move(v);
    adam_step_ = h.adam_step;
    next_epoch_ = int(h.next_epoch);
    return std::nullopt;
}

void Trainer::start_from(const std::vector<float>& p) {
    // p must hold at least N_PARAMS values. Only the parameters change; the step count and next
    // epoch stay as they are.
    for (int i = 0; i < N_PARAMS; i++) {
        const float bound = clip_bound(i);
        params_[size_t(i)] = std::clamp(p[size_t(i)], -bound, bound);
    }
}

std::optional<std::string> Trainer::save_checkpoint(const std::string& path) const {
    // Writing beside the target and renaming at the end keeps the previous checkpoint whole if the
    // write fails midway.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return tmp + ": " + std::strerror(errno);
    CheckpointHeader h;
    std::memcpy(h.magic, CHECKPOINT_MAGIC, 8);
    h.n_params = N_PARAMS;
    h.next_epoch = uint32_t(next_epoch_);
    h.adam_step = adam_step_;
    bool ok = std::fwrite(&h, sizeof h, 1, f) == 1;
    for (const auto* vec : {&params_, &adam_m_, &adam_v_})
        ok = ok && std::fwrite(vec->data(), sizeof(float), N_PARAMS, f) == N_PARAMS;
    // Buffered data may fail to reach the disk only at fclose(), so its result counts too. It
    // stands before ok so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return path + ": cannot write the checkpoint";
    }
    return std::nullopt;
}

// Returns the sum of the record losses, not their mean; run() divides by the size of the epoch.
double Trainer::train_batch(const uint32_t* indices, int n, float lr) {
    const int threads = pool_.size();
    const float* p = params_.data();
    std::vector<double> losses(threads, 0.0);
    pool_.run([&](int t) {
        float* grad = grads_[t].data();
        // The buffers still hold the last batch's gradients, and buffer 0 the sum of them all, so
        // each must be cleared first.
        std::fill(grad, grad + N_PARAMS, 0.0f);
        const auto [begin, end] = share(n, t, threads);
        double sum = 0.0;
        for (size_t j = begin; j < end; j++) {
            const vekdata::Record& r = train_[indices[j]];
            const Features f = features(r);
            Hidden h;
            const float raw = forward(p, f, h);
            float d_raw;
            sum += loss(raw, target(r, opt_.lambda, opt_.k), opt_.k, &d_raw);
            // Dividing by the whole batch's n, not the thread's share, makes the buffers add up to
            // the gradient of the batch mean, also for a short last batch.
            backward(p, f, h, d_raw / float(n), grad);
        }
        losses[t] = sum;
    });
    // Counted before the corrections, which would be zero divisors at step 0. At step 1 the first
    // moment is 0.1 g and correction1 is 0.1, so the quotient is g again.
    adam_step_++;
    const float correction1 = 1.0f - std::pow(ADAM_BETA1, float(adam_step_));
    const float correction2 = 1.0f - std::pow(ADAM_BETA2, float(adam_step_));
    pool_.run([&](int t) {
        const auto [begin, end] = share(N_PARAMS, t, threads);
        float* sum = grads_[0].data();  // each thread sums into its own slice of buffer 0
        for (int u = 1; u < threads; u++)
            for (size_t i = begin; i < end; i++) sum[i] += grads_[u][i];
        for (size_t i = begin; i < end; i++) {
            const float g = sum[i];
            adam_m_[i] = ADAM_BETA1 * adam_m_[i] + (1.0f - ADAM_BETA1) * g;
            adam_v_[i] = ADAM_BETA2 * adam_v_[i] + (1.0f - ADAM_BETA2) * g * g;
            const float step =
                lr * (adam_m_[i] / correction1) / (std::sqrt(adam_v_[i] / correction2) + ADAM_EPS);
            const float bound = clip_bound(int(i));
            params_[i] = std::clamp(params_[i] - step, -bound, bound);
        }
    });
    return std::accumulate(losses.begin(), losses.end(), 0.0);
}

double Trainer::mean_loss(const float* p, const std::vector<vekdata::Record>& records) const {
    // Avoids dividing zero by zero below.
    if (records.empty()) return 0.0;
    const int threads = pool_.size();
    std::vector<double> losses(threads, 0.0);
    pool_.run([&](int t) {
        const auto [begin, end] = share(records.size(), t, threads);
        double sum = 0.0;
        for (size_t j = begin; j < end; j++) {
            Hidden h;
            const float raw = forward(p, features(records[j]), h);
            // loss() also delivers the derivative, which is not needed here.
            float d_raw;
            sum += loss(raw, target(records[j], opt_.lambda, opt_.k), opt_.k, &d_raw);
        }
        losses[t] = sum;
    });
    return std::accumulate(losses.begin(), losses.end(), 0.0) / double(records.size());
}

std::optional<std::string> Trainer::run(const std::string& checkpoint_path) {
    std::vector<uint32_t> order(train_.size());
    while (next_epoch_ < opt_.epochs) {
        const auto start = std::chrono::steady_clock::now();
        const float lr = opt_.lr * std::pow(opt_.lr_decay, float(next_epoch_));
        // Resetting to 0, 1, 2, ... and seeding the shuffle from the seed and epoch alone gives a
        // resumed run the same order as an uninterrupted one.
        std::iota(order.begin(), order.end(), 0u);
        std::shuffle(order.begin(), order.end(),
                     std::mt19937_64(opt_.seed * 1000003u + uint64_t(next_epoch_)));
        double total = 0.0;
        for (size_t b = 0; b < order.size(); b += size_t(opt_.batch)) {
            // The last batch takes what is left: 40000 records in batches of 16384 give 16384,
            // 16384 and 7232.
            const int n = int(std::min(order.size() - b, size_t(opt_.batch)));
            total += train_batch(order.data() + b, n, lr);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double validation = mean_loss(params(), validation_);
        std::printf("epoch %3d  lr %.6f  train loss %.6f  validation loss %.6f  %.0f positions/s  %.1f s\n",
                    next_epoch_ + 1, lr, total / double(std::max<size_t>(order.size(), 1)), validation,
                    double(order.size()) / std::max(seconds, 1e-9), seconds);
        std::fflush(stdout);
        // Advanced before saving, so that the checkpoint names the epoch still to run; otherwise a
        // resumed run would repeat this one.
        next_epoch_++;
        if (auto failed = save_checkpoint(checkpoint_path)) return failed;
    }
    return std::nullopt;
}

}  // namespace vektrain
