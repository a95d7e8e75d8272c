// SPDX-License-Identifier: GPL-3.0-or-later
#include "max-ascii.h"

#include <cstdio>

// Holds the picture as one string and prints it in a single call; printf adds the final newline,
// which the last row lacks.
static const char picture[] =
    "            ,^.\n"
    "          _/ o \\__\n"
    "         /  __    `.\n"
    "         \\_/  )     \\\n"
    "             /      |\n"
    "            /       |\n"
    "           (________)\n"
    "           /________\\\n"
    "          (__________)\n"
    "\n"
    "            V  E  K";

void print_max_ascii() {
    printf("%s\n", picture);
}
