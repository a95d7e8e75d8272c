#include "max-ascii.h"

#include <cstdio>

static const char picture[] =
    "           __\n"
    "        __/ o\\___\n"
    "       /  _      \\\n"
    "       \\_/ \\      |\n"
    "           /      |\n"
    "          /       |\n"
    "         |________|\n"
    "        /__________\\\n"
    "\n"
    "         V   E   K";

void print_max_ascii() {
    printf("%s\n", picture);
}
