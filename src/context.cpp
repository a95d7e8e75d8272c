// SPDX-License-Identifier: GPL-3.0-or-later
// Search thread contexts: the list sp, stop signals and statistics totals.
#include "main.h"

std::vector<search_pars_t*> sp;

void set_flag(end_t* stop) {
    std::lock_guard<std::mutex> lck(stop->cv_lock);
    stop->flag = true;
    stop->cv.notify_all();
}

void clear_flag(end_t* stop) {
    std::lock_guard<std::mutex> lck(stop->cv_lock);
    stop->flag = false;
}

void reset_search_statistics() {
    for (search_pars_t* p : sp) p->cs.reset();
}

// Reads counters that running searches may still change; the totals are diagnostic.
chess_stats calculate_search_statistics() {
    chess_stats sum;
    for (const search_pars_t* p : sp) sum.add(p->cs);
    return sum;
}

std::pair<uint64_t, uint64_t> simple_search_statistics() {
    uint64_t nodes_visited = 0;
    uint64_t syzygy_query_hits = 0;
    for (const search_pars_t* p : sp) {
        const uint64_t thread_nodes = read_shared(p->cs.data.nodes) + read_shared(p->cs.data.qnodes);
        nodes_visited += thread_nodes;
        syzygy_query_hits += read_shared(p->cs.data.syzygy_query_hits);
    }
    return {nodes_visited, syzygy_query_hits};
}
