// SPDX-License-Identifier: GPL-3.0-or-later
#include "frontend.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "console.h"
#include "inbuf.h"
#include "libchess/uci.h"
#include "main.h"
#include "search.h"
#include "str.h"
#include "test.h"
#include "tui.h"
#include "uci_handlers.h"

// Until "quit", the end of UCI mode or the end of input.
static void mode_prompt(libchess::UCIService& uci_service, const int thread_count) {
    std::string text;
    for (;;) {
        my_printf("# ENTER \"uci\" FOR uci-MODE, OR \"tui\" FOR A TEXT INTERFACE\n");
        my_printf("# \"test\" will run the unit tests, \"quit\" terminate the application\n");
        if (!std::getline(is, text)) return;
        // One word, blanks and a CRLF line end around it dropped ("uci " is "uci").
        const std::vector<std::string> words = split_words(text);
        // A blank line or one of several words stays as typed, so "uci now" matches no command
        // below and the prompt comes round again.
        const std::string line = words.size() == 1 ? words[0] : text;
        if (line == "uci") {
            // Returning here skips the prompt for good: once UCI mode is over, main_task goes
            // straight on to its shutdown.
            uci_service.run();
            return;
        }
        if (line == "quit") return;
        if (line == "tui") {
            my_printf("Invoking TUI...\n");
            run_tui();
            my_printf("Waiting for \"tui\" or \"uci\"...\n");
        } else if (line == "test") {
            run_tests();
            try {
                allocate_threads(thread_count);  // the tests end with no search thread
            } catch (const std::system_error& e) {
                // A partial pool is reported but tolerated; the prompt carries on with the threads
                // that could be started.
                my_printf("# only %zu of %d search threads: %s\n", sp.size(), thread_count, e.what());
            }
        }
    }
}

void main_task(const std::vector<std::string>& commands) {
    // Taken before the prompt runs, because the tests leave the pool empty and its size would then
    // no longer tell how many threads to restore.
    const int thread_count = int(sp.size());
    std::istringstream command_lines;
    if (!commands.empty()) {
        std::string text;
        for (const std::string& command : commands) text += command + '\n';
        command_lines.str(text);
    }
    std::istream& input = commands.empty() ? static_cast<std::istream&>(is) : command_lines;
    auto uci_service =
        std::make_unique<libchess::UCIService>("Vek v" VEK_VERSION, "Ostrik", std::cout, input);
    std::ios::sync_with_stdio(true);
    // Flushes after every insertion, so a GUI reading through a pipe gets "bestmove" at once
    // rather than when a buffer fills.
    std::cout.setf(std::ios::unitbuf);
    init_lmr();
    chess_stats global_cs;
    uci_options_t options;
    register_uci(*uci_service, options, global_cs);

    if (commands.empty())
        mode_prompt(*uci_service, thread_count);
    else
        uci_service->serve();

    delete_threads();
    // Ended by hand while global_cs and options still exist; as later locals they would otherwise
    // be destroyed before the service they were registered with.
    uci_service.reset();
    printf("TASK TERMINATED\n");
}
