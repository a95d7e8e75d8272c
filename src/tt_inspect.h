// SPDX-License-Identifier: GPL-3.0-or-later
// Shows what the transposition table holds for the current position.
#pragma once

// Prints the entry for search thread 0's position: "None" without one, else
// its score as stored, flag, depth and, when legal there, its move.
void tt_lookup();
