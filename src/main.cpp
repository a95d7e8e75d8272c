// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend.h"

// Passes the command line on and returns vek_main's result as exit status.
int main(int argc, char* argv[]) {
    return vek_main(argc, argv);
}
