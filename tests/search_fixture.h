// SPDX-License-Identifier: GPL-3.0-or-later
// Search contexts built directly for tests, without the worker pool: a context
// in its initial state (zeroed history, clear stop flag, zeroed counters), and
// a guard that makes a set of contexts the global list `sp` for one test.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "libchess/position.h"
#include "main.h"

class test_context {
public:
    explicit test_context(const std::string& fen = libchess::constants::STARTPOS_FEN, const int thread_nr = 0)
        : ctx(new search_pars_t{static_cast<int16_t*>(calloc(1, history_malloc_size)),
                                new end_t,
                                thread_nr,
                                {},
                                libchess::Position(fen),
                                {},
                                nullptr}) {}
    ~test_context() {
        free(ctx->history);
        delete ctx->stop;
        delete ctx;
    }
    test_context(const test_context&) = delete;
    test_context& operator=(const test_context&) = delete;

    search_pars_t& operator*() { return *ctx; }
    search_pars_t* operator->() { return ctx; }
    search_pars_t* get() { return ctx; }

private:
    search_pars_t* ctx;
};

// Replaces the global context list for the guard's lifetime.
class registered_contexts {
public:
    explicit registered_contexts(const std::vector<search_pars_t*>& contexts) : saved(sp) { sp = contexts; }
    ~registered_contexts() { sp = saved; }
    registered_contexts(const registered_contexts&) = delete;
    registered_contexts& operator=(const registered_contexts&) = delete;

private:
    std::vector<search_pars_t*> saved;
};
