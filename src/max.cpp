// SPDX-License-Identifier: GPL-3.0-or-later
#include "max.h"

#include <cstdio>
#include <string>

// A knight on a patch of board: '#' the piece, 'o' its eye, '.' a board cell
// (light or dark by 4 x 4 blocks). Each cell is two blanks on a 256-colour background.
static const char* const rows[] = {
    "................", "......#.#.......", ".....######.....", "....##o#####....", "...##########...",
    "..####...#####..", "...##....#####..", "........######..", ".......######...", "......######....",
    ".....########...", "....##########..", "...############.", "................",
};

static const char* background(const char cell, const int row, const int column) {
    if (cell == '#') return "\x1b[48;5;255m";
    if (cell == 'o') return "\x1b[48;5;232m";
    return (row / 4 + column / 4) % 2 ? "\x1b[48;5;94m" : "\x1b[48;5;180m";
}

void print_max() {
    std::string text;
    int row = 0;
    for (const char* line : rows) {
        for (int column = 0; line[column]; column++)
            text += std::string(background(line[column], row, column)) + "  ";
        text += "\x1b[0m\n";
        row++;
    }
    text += "\x1b[1m             V  E  K\x1b[0m";
    printf("%s\n", text.c_str());
}
