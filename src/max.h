// SPDX-License-Identifier: GPL-3.0-or-later
// The colour ANSI picture shown with the usage text.
#pragma once

void print_max();
