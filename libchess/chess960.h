// SPDX-License-Identifier: GPL-3.0-or-later
// The 960 start positions of Chess960 in their standard numbering (0 ... 959;
// 518 is the start position of standard chess).
#pragma once

#include <string>

namespace libchess {

constexpr int CHESS960_POSITIONS = 960;

// The FEN of start position `number` (0 ... 959), castling field KQkq. Throws
// std::out_of_range for another number.
std::string chess960_start_fen(int number);

}  // namespace libchess
