// SPDX-License-Identifier: GPL-3.0-or-later
// Built-in self-tests and the mate-finder test runner.
#pragma once

#include <string>

// Runs the unit tests on a thread of their own ("TESTS") and waits; a failed
// check ends the process with exit status 1.
void run_tests();
// Searches every "bm" position of an EPD file for search_time ms and reports
// how many searches ended with a mate score; false (said so) when the file
// cannot be opened or read.
bool test_mate_finder(const std::string& filename, const int search_time);
