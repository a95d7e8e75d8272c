// SPDX-License-Identifier: GPL-3.0-or-later
#include "tt_inspect.h"

#include "console.h"
#include "main.h"
#include "tt.h"

// Looks up the position's key in the shared table and prints the decoded entry; a 16-bit key match
// can be foreign, so the move must be legal to be shown.
void tt_lookup() {
    static const char* const flag_names[] = {"invalid", "exact", "lowerbound", "upperbound"};

    const libchess::Position& pos = sp.at(0)->pos;
    auto e = tti.lookup(pos.hash());
    if (!e) {
        my_printf("None\n");
        return;
    }
    my_printf("Score: %.2f (%s)\n", e->score / 100.0, flag_names[e->flags]);
    my_printf("Depth: %d\n", int(e->depth));
    libchess::Move m(e->m);
    if (e->m != 0 && pos.is_legal_move(m)) my_printf("Move: %s\n", m.to_str().c_str());
}
