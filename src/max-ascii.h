// SPDX-License-Identifier: GPL-3.0-or-later
// The character picture of the "vek" and "max" console commands.
#pragma once

void print_max_ascii();
