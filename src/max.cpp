#include "max.h"

#include <cstdio>
#include <string>

// A knight on two squares of a board: '#' the piece, 'o' its eye, '.' and ':'
// the light and dark squares. Each cell is drawn as two blanks on a 256-colour background.
static const char* const rows[] = {
    "........::::::::", "......##::::::::", ".....####:::::::", "....##o###::::::", "...########:::::",
    "...###..###:::::", "....#...####::::", "::::::::####....", ":::::::#####....", "::::::######....",
    ":::::#######....", "::::#########...", "::::#########...", "::::::::........",
};

static const char* background(const char cell) {
    switch (cell) {
        case '#':
            return "\x1b[48;5;255m";
        case 'o':
            return "\x1b[48;5;232m";
        case '.':
            return "\x1b[48;5;180m";
        default:
            return "\x1b[48;5;94m";
    }
}

void print_max() {
    std::string text;
    for (const char* row : rows) {
        for (const char* cell = row; *cell; cell++) text += std::string(background(*cell)) + "  ";
        text += "\x1b[0m\n";
    }
    text += "\x1b[1m              V E K\x1b[0m";
    printf("%s\n", text.c_str());
}
