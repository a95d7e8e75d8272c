// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "console.h"
#include "frontend.h"
#include "main.h"
#include "max.h"
#include "str.h"
#include "syzygy.h"
#include "test.h"
#include "tt.h"
#include "uci_handlers.h"

// Called first by vek_main, before the options are read, so the banner also precedes the help text
// and the messages about bad options. VEK_VERSION is joined to the format by literal
// concatenation: it has to be a string literal, and a percent sign in it would be read as a
// conversion.
void hello() {
    my_printf("\n\n\n# HELLO, THIS IS VEK\n\n");
    my_printf("# Version " VEK_VERSION ", compiled on %s %s\n\n", __DATE__, __TIME__);
    my_printf("# Vek is a chess program written by Ostrik <ostrik@vek.example.org>.\n");
}

// Only prints; the caller picks the exit status: 0 for -h, 1 after an option that getopt did not
// accept.
void help() {
    print_max();
    printf("usage: vek [options] [bench [hash [threads [depth]]] | command ...]\n");
    printf("-t x  thread count\n");
    printf("-p    allow pondering (Ponder and Background Ponder on)\n");
    printf("-s x  set path to Syzygy\n");
    printf("-H x  set size of hashtable to x MB\n");
    printf("-R x  append trace messages to file x\n");
    printf("-r    enable tracing to screen\n");
    printf("-U    run unit tests\n");
    printf("-Q x:y:z run test type x against file y with search time z (ms), with x is \"matefinder\"\n");
    printf("-h    this help\n");
    printf("bench [hash [threads [depth]]]  fixed-position benchmark, by default depth 10 on 1 thread with the -H "
           "table\n");
    printf("command ...  UCI commands, one argument each, run without the prompt: vek \"setoption name Hash value "
           "64\" bench quit\n");
}

// A whole decimal number within min..max.
static std::optional<int> parse_number(const char* text, const long min, const long max) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = strtol(text, &end, 10);
    // An empty text leaves end at its start, and "64x" leaves it at the x; both give no value. The
    // ERANGE test matters where long has 32 bits: 2147483648 would be saturated to 2147483647
    // there and pass as in range.
    if (end == text || *end != '\0' || errno == ERANGE || v < min || v > max) return std::nullopt;
    return int(v);
}

// -Q type:file:milliseconds; returns the exit status.
static int run_test_type(const std::string& argument) {
    const std::vector<std::string> parts = split(argument, ":");
    // Parts after the third are ignored.
    if (parts.size() < 3) {
        printf("-Q needs type:file:milliseconds, not \"%s\"\n", argument.c_str());
        return 1;
    }
    if (parts[0] != "matefinder") {
        printf("Test type %s not known\n", parts[0].c_str());
        return 1;
    }
    // 0 would mean no time limit: the first position would be searched for ever.
    const std::optional<int> search_time = parse_number(parts[2].c_str(), 1, 2147483647);
    if (!search_time) {
        printf("-Q needs a search time from 1 to 2147483647 ms, not \"%s\"\n", parts[2].c_str());
        return 1;
    }
    return test_mate_finder(parts[1], *search_time) ? 0 : 1;
}

int vek_main(int argc, char* argv[]) {
    setvbuf(stdout, nullptr, _IONBF, 0);  // every line reaches the GUI at once, whole
    hello();

    int thread_count = 1;
    int c;
    // Options act in the order given, and -U, -Q and -h return at once: "-H 64 -Q ..." sizes the
    // table before the test, while an -H after the -Q is not read. When the loop ends, optind is
    // the index of the first argument that is no option.
    while ((c = getopt(argc, argv, "t:ps:u:UR:rH:Q:h")) != -1) {
        switch (c) {
            case 't': {
                const std::optional<int> n = parse_number(optarg, 1, max_threads);
                if (!n) {
                    printf("-t needs a thread count from 1 to %d, not \"%s\"\n", max_threads, optarg);
                    return 1;
                }
                // Only stored here; the threads start after the loop, so the last -t counts.
                thread_count = *n;
                break;
            }
            case 'p':
                allow_ponder = background_ponder = true;
                break;
            case 's':
                fathom_init(optarg);
                with_syzygy = true;
                syzygy_path = optarg;
                break;
            case 'U':
                run_tests();  // a failed check exits with status 1
                return 0;
            case 'R':
                my_trace_file = optarg;
                break;
            case 'r':
                trace_enabled = true;
                break;
            case 'H': {
                const std::optional<int> mb = parse_number(optarg, 1, max_hash_mb);
                if (!mb) {
                    printf("-H needs a table size from 1 to %d MB, not \"%s\"\n", max_hash_mb, optarg);
                    return 1;
                }
                // Widened before multiplying: 2048 * 1048576 is 2^31, one more than a 32-bit int
                // holds.
                tti.set_size(uint64_t(*mb) * 1048576);
                break;
            }
            case 'Q':
                return run_test_type(optarg);
            case 'h':
                help();
                return 0;
            default:  // -u (no such device here), an unknown letter or a missing argument
                help();
                return 1;
        }
    }

    // Returns before allocate_threads, so the -t count does not reach the benchmark, which gets
    // just the arguments after the word bench.
    if (optind < argc && std::string(argv[optind]) == "bench") {
        std::vector<std::string> arguments(argv + optind + 1, argv + argc);
        if (!arguments.empty() && arguments.back() == "quit") arguments.pop_back();  // what follows anyway
        return run_bench(arguments);
    }
    // Any other arguments are UCI commands, one line each (OpenBench sends
    // "setoption name EvalFile value net.nnue" bench quit).
    const std::vector<std::string> commands(argv + optind, argv + argc);
    if (!my_trace_file.empty()) my_trace("# tracing to file enabled\n");

    try {
        // A thread that cannot be started throws std::system_error, possibly after others have
        // started; the handler reports sp's size first and then calls delete_threads.
        allocate_threads(thread_count);
    } catch (const std::system_error& e) {
        printf("Cannot start %d search threads (%zu started): %s\n", thread_count, sp.size(), e.what());
        delete_threads();
        return 1;
    }
    main_task(commands);
    // Comes after main_task has returned, since its commands may still use the tables; it runs
    // without -s too.
    fathom_deinit();
    return 0;
}
