// SPDX-License-Identifier: GPL-3.0-or-later
// Random piece placements for tablebase probing and its tests.
#pragma once

#include <random>
#include <string>

// The FEN board field of `pieces` (FEN letters: upper case White, lower case
// Black) on distinct squares drawn with rng, pawns off the first and last
// rank. Nothing else is checked: a king may stand in check.
std::string random_placement(const std::string& pieces, std::mt19937& rng);
