// SPDX-License-Identifier: GPL-3.0-or-later
// The compiled-in network: weights.S includes the network file named by the
// build byte for byte into 64-byte aligned read-only data.
#pragma once

#include "nnue.h"

extern "C" const Network weights_data;
