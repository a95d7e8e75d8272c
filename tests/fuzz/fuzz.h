// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz harness shares: the libFuzzer entry points and a reader that
// turns the input bytes into choices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A broken invariant: reported and turned into a crash, so the fuzzer keeps the input.
#define FUZZ_CHECK(x)                                                                  \
    do {                                                                               \
        if (!(x)) {                                                                    \
            fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #x); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

// Consumes the input front to back; past the end every choice is 0 and every text empty.
class fuzz_input {
public:
    fuzz_input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ == size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A value in 0 ... n-1 (n >= 1).
    unsigned below(unsigned n) {
        const unsigned v = unsigned(byte()) << 8 | byte();
        return v % n;
    }
    // Up to max_length bytes, ending early after a newline (which is dropped).
    std::string line(size_t max_length) {
        std::string text;
        while (at_ < size_ && text.size() < max_length) {
            const char c = char(data_[at_++]);
            if (c == '\n') break;
            text += c;
        }
        return text;
    }
    std::string rest() {
        std::string text(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A file of this process's own under the temporary directory, named after `what`.
std::string fuzz_temp_path(const std::string& what);
// Replaces the file's contents with the bytes.
void fuzz_write_file(const std::string& path, const uint8_t* data, size_t size);
