// The colour ANSI picture shown with the usage text.
#pragma once

void print_max();
