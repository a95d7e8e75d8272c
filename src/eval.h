// Static evaluation: the NNUE network of nnue.h over a whole position.
#pragma once

#include "libchess/position.h"

// Centipawns from the side to move's point of view; stateless and re-entrant.
int nnue_evaluate(const libchess::Position& pos);
