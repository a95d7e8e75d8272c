// SPDX-License-Identifier: GPL-3.0-or-later
#include "chess960.h"

#include <cctype>
#include <stdexcept>

namespace libchess {

std::string chess960_start_fen(int number) {
    if (number < 0 || number >= CHESS960_POSITIONS)
        throw std::out_of_range("Chess960 start positions are numbered 0 to 959, not " +
                                std::to_string(number));
    // The knights' places among the five squares left after bishops and queen.
    constexpr int KNIGHT_PLACES[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                          {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    std::string row(8, ' ');
    // Places the piece on the index-th still empty square, counted from the a-file.
    const auto place_on_empty = [&row](int index, char piece) {
        for (char& square : row)
            if (square == ' ' && index-- == 0) {
                square = piece;
                return;
            }
    };
    int n = number;
    row[2 * (n % 4) + 1] = 'B';  // light-squared bishop: b, d, f or h
    n /= 4;
    row[2 * (n % 4)] = 'B';  // dark-squared bishop: a, c, e or g
    n /= 4;
    place_on_empty(n % 6, 'Q');
    n /= 6;
    // The second knight's index counts the squares left after the first.
    place_on_empty(KNIGHT_PLACES[n][0], 'N');
    place_on_empty(KNIGHT_PLACES[n][1] - 1, 'N');
    // Rook, king, rook on the three squares left.
    place_on_empty(0, 'R');
    place_on_empty(0, 'K');
    place_on_empty(0, 'R');

    std::string black = row;
    for (char& c : black) c = char(std::tolower(static_cast<unsigned char>(c)));
    return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + row + " w KQkq - 0 1";
}

}  // namespace libchess
