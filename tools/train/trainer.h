// SPDX-License-Identifier: GPL-3.0-or-later
// Mini-batch training of the float network with Adam on a thread pool.
// Each batch is split over the threads; every thread runs forward and backward
// passes over its share into a gradient buffer of its own, then the threads sum
// the buffers and step Adam over disjoint slices of the parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "network.h"
#include "thread_pool.h"
#include "tools/datagen/record.h"

namespace vektrain {

struct TrainOptions {
    int batch = 16384;
    int epochs = 30;
    float lr = 0.005f;
    float lr_decay = 0.92f;  // learning rate of epoch e: lr * lr_decay^e
    float lambda = 1.0f;
    float k = 400.0f;
    uint64_t seed = 1;
};

class Trainer {
public:
    // Runs on every thread of `pool`.
    Trainer(const TrainOptions& options, ThreadPool& pool, const std::vector<vekdata::Record>& train,
            const std::vector<vekdata::Record>& validation);

    // Checkpoint: parameters, Adam moments and the next epoch. A missing,
    // damaged or foreign file gives the reason and leaves the trainer as it was.
    std::optional<std::string> load_checkpoint(const std::string& path);
    std::optional<std::string> save_checkpoint(const std::string& path) const;

    // Starts from parameters p (a network to fine-tune) instead of the random
    // ones, each clipped to its bound; the Adam moments stay zero.
    void start_from(const std::vector<float>& p);

    // Trains epochs next_epoch() ... epochs - 1, printing one line per epoch and
    // saving the checkpoint after each one.
    std::optional<std::string> run(const std::string& checkpoint_path);

    // Mean loss of parameters p over a record set, computed on all threads.
    double mean_loss(const float* p, const std::vector<vekdata::Record>& records) const;

    const float* params() const { return params_.data(); }
    int next_epoch() const { return next_epoch_; }

private:
    double train_batch(const uint32_t* indices, int n, float lr);

    TrainOptions opt_;
    ThreadPool& pool_;
    const std::vector<vekdata::Record>& train_;
    const std::vector<vekdata::Record>& validation_;
    std::vector<float> params_, adam_m_, adam_v_;
    uint64_t adam_step_ = 0;
    int next_epoch_ = 0;
    std::vector<std::vector<float>> grads_;  // one buffer per thread
};

}  // namespace vektrain
