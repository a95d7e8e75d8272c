// SPDX-License-Identifier: GPL-3.0-or-later
// datagen: self-play training data. A driver process forks one worker
// process per core (the engine's search state is process-wide); worker i
// appends whole games to OUT/worker-<i>.rec. A run resumes where the files
// end; `touch OUT/stop` makes every worker finish its game and exit.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search.h"
#include "selfplay.h"
#include "syzygy.h"
#include "tools/common/cli.h"
#include "tt.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sizes the counter arrays in Shared and caps --workers, so a worker number is a valid index into
// both.
constexpr int MAX_WORKERS = 256;

const char* USAGE =
    "usage: datagen --out DIR [options]\n"
    "  --out DIR        where the worker files go (DIR/worker-<i>.rec)\n"
    "  --seed N         seed of the random openings (required; a new one for every run)\n"
    "  --workers N      worker processes (default: hardware threads)\n"
    "  --nodes N        soft node budget per move (5000)\n"
    "  --max-move-ms T  hard time limit per move in milliseconds (1000)\n"
    "  --hash MIB       transposition table per worker (16)\n"
    "  --positions N    stop when the files hold N positions in all (0: no limit)\n"
    "  --hours X        stop after X hours (0: no limit)\n"
    "  --syzygy DIR     tablebases for the search and for adjudication\n"
    "  --progress S     seconds between progress lines (30)\n"
    "touch DIR/stop to end a run after the current games; run again to continue.\n";

struct Options {
    std::string out, syzygy;
    // An optional, because 0 is a legal seed and must be told apart from a missing --seed.
    std::optional<uint64_t> seed;
    int workers = std::max(1, int(std::thread::hardware_concurrency()));
    int hash_mib = 16;
    uint64_t positions = 0;
    double hours = 0.0;
    int progress_seconds = 30;
    vekdata::SelfPlayOptions play;
};

// Counters in memory shared by the driver and its workers.
struct Shared {
    std::atomic<uint64_t> games[MAX_WORKERS];
    std::atomic<uint64_t> positions[MAX_WORKERS];
};

[[noreturn]] void fail(const std::string& message) {
    vekcli::fail("datagen", message);
}

// Counts above a million must be whole numbers.
double parse_number(const std::string& option, const char* text, double low, double high) {
    const double v = vekcli::parse_number("datagen", option, text, low, high);
    // Only the upper bound decides: --hours tops out at 10000, so 1.5 passes, while --nodes 5000.5
    // is refused. The largest bound, 1e15, is below 2^53, so a double holds each whole number in
    // range exactly and the casts to uint64_t lose nothing.
    if (high > 1e6 && v != std::floor(v))
        fail(option + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", got \"" + text + "\"");
    return v;
}

// Reads the arguments in pairs, an option and its value, so each pass moves i by two. A repeated
// option overwrites the earlier value. Required options are checked only after the loop, so their
// order is free.
Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        // The last argument has no value after it: either an option missing its value or a stray
        // word. This check also keeps argv[++i] within the array.
        if (i + 1 >= argc)
            fail((a.rfind("--", 0) == 0 ? a + " needs a value\n" : "unexpected " + a + "\n") + USAGE);
        const char* v = argv[++i];
        if (a == "--out")
            o.out = v;
        else if (a == "--seed")
            o.seed = uint64_t(parse_number(a, v, 0, 1e15));
        else if (a == "--workers")
            o.workers = int(parse_number(a, v, 1, MAX_WORKERS));
        else if (a == "--nodes")
            o.play.nodes = uint64_t(parse_number(a, v, 1, 1e12));
        else if (a == "--max-move-ms")
            o.play.max_move_ms = int(parse_number(a, v, 1, 1e7));
        else if (a == "--hash")
            o.hash_mib = int(parse_number(a, v, 1, 65536));
        else if (a == "--positions")
            o.positions = uint64_t(parse_number(a, v, 0, 1e12));
        else if (a == "--hours")
            o.hours = parse_number(a, v, 0, 10000);
        else if (a == "--syzygy")
            o.syzygy = v;
        else if (a == "--progress")
            o.progress_seconds = int(parse_number(a, v, 1, 86400));
        else
            fail("unknown option " + a + "\n" + USAGE);
    }
    if (o.out.empty()) fail(std::string("--out is required\n") + USAGE);
    if (!o.seed) fail(std::string("--seed is required: runs with the same seed replay the same games\n") + USAGE);
    return o;
}

// The fixed link from worker number to file is what lets a later run continue the same files. The
// number is padded to at least two digits: 7 gives worker-07.rec, 100 gives worker-100.rec.
std::string worker_file(const Options& o, int worker) {
    char name[32];
    std::snprintf(name, sizeof name, "worker-%02d.rec", worker);
    return (fs::path(o.out) / name).string();
}

// Positions in a worker file, after cutting off a record that an interrupted run left unfinished.
uint64_t trim_worker_file(const std::string& path) {
    std::error_code ec;
    // A file that does not exist yet counts as zero positions, the normal case on a first run.
    if (!fs::exists(path, ec)) return 0;
    const uint64_t size = fs::file_size(path, ec);
    if (ec) fail(path + ": " + ec.message());
    // Records have no header or separators, so appending after a partial one would shift every
    // later record. With 32-byte records, a 100-byte file is cut by 100 % 32 = 4 to 96 bytes, and
    // the division below gives 3.
    if (size % sizeof(vekdata::Record)) {
        fs::resize_file(path, size - size % sizeof(vekdata::Record), ec);
        if (ec) fail(path + ": " + ec.message());
        std::printf("%s: cut an unfinished record\n", path.c_str());
    }
    return size / sizeof(vekdata::Record);
}

std::string duration_text(double seconds) {
    // Negative durations become zero and fractions are dropped: 3725.9 gives 3725, printed as
    // 1:02:05.
    const long s = long(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

bool stop_requested(const Options& o) {
    // The error_code overload does not throw; if the lookup fails, the answer is that no stop was
    // requested.
    std::error_code ec;
    return fs::exists(fs::path(o.out) / "stop", ec);
}

// Loads the counters one after another, so workers may add to some of them meanwhile. The sum is
// good enough for progress and for the position limit, which are not exact.
uint64_t total(const std::atomic<uint64_t>* counters, int n) {
    uint64_t sum = 0;
    for (int i = 0; i < n; i++) sum += counters[i].load();
    return sum;
}

// One worker process: plays and appends games until a limit or the stop marker.
int run_worker(const Options& o, int worker, uint64_t existing, Clock::time_point deadline, Shared* shared) {
    const std::string path = worker_file(o, worker);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) fail(path + ": cannot be opened for appending");
    // Sized after the fork, so each worker has a table of its own. The shift turns MiB into bytes:
    // 16 becomes 16777216.
    tti.set_size(uint64_t(o.hash_mib) << 20);
    search_pars_t* ctx = vekdata::create_search_context();
    // The run's seed, the worker number and the file's current length: a resumed run plays new games.
    std::seed_seq seed{*o.seed, uint64_t(worker), uint64_t(trim_worker_file(path)), uint64_t(0x76656b)};
    std::mt19937_64 rng(seed);
    // The limits are tested only between games, so a game in progress is always finished and the
    // total can pass --positions by the games then under way. With --hours 0 the deadline equals
    // the start time, hence the test for 0 first. The position count adds what the files held at
    // the start to what all workers have made since.
    while (!stop_requested(o) && (o.hours == 0.0 || Clock::now() < deadline) &&
           (o.positions == 0 || existing + total(shared->positions, o.workers) < o.positions)) {
        const vekdata::Game game = vekdata::play_game(ctx, rng, o.play);
        // Writes and flushes the whole game before the counters move, so they count only positions
        // handed to the file successfully.
        if (!vekdata::append_records(f, game.records.data(), game.records.size()))
            fail(path + ": write error");
        shared->positions[worker] += game.records.size();
        shared->games[worker]++;
    }
    std::fclose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) fail(o.out + ": " + ec.message());
    // A marker left from the run before would make every worker quit before its first game, so it
    // is removed before any is forked.
    if (stop_requested(o)) {
        fs::remove(fs::path(o.out) / "stop", ec);
        std::printf("removed the stop marker of an earlier run; continuing\n");
    }
    uint64_t existing = 0;
    // Trimming happens here, before the workers open their files, and the sum becomes the baseline
    // for the position limit and the progress lines.
    for (int i = 0; i < o.workers; i++) existing += trim_worker_file(worker_file(o, i));
    std::printf("%s: %llu positions so far; %d workers, %llu nodes per move, seed %llu\n", o.out.c_str(),
                (unsigned long long)existing, o.workers, (unsigned long long)o.play.nodes,
                (unsigned long long)*o.seed);
    if (o.positions && existing >= o.positions) return 0;

    // The search tables and tablebases are set up once before the fork, and the workers inherit
    // them along with the with_syzygy flag.
    init_lmr();
    if (!o.syzygy.empty()) {
        fathom_init(o.syzygy);
        with_syzygy = true;
    }
    // Must be mapped before the fork, and as MAP_SHARED: with private memory each worker would
    // count in its own copy and the driver would see zeros.
    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (shared == MAP_FAILED) fail("cannot map the shared counters");
    new (shared) Shared();
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.hours * 3600.0));
    // Text still buffered at the fork would be copied into each child, and a worker leaving
    // through fail() would print it again, since std::exit flushes.
    std::fflush(stdout);

    std::vector<pid_t> children;
    for (int i = 0; i < o.workers; i++) {
        const pid_t pid = fork();
        if (pid < 0) fail("fork failed");
        // The child ends here with run_worker's value as its exit status and never reaches the
        // driver's code below. _exit skips the exit handlers and stdio buffers inherited from the
        // driver.
        if (pid == 0) _exit(run_worker(o, i, existing, deadline, shared));
        children.push_back(pid);
    }

    const auto report = [&] {
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const uint64_t games = total(shared->games, o.workers), made = total(shared->positions, o.workers);
        // Only positions from this run count towards the speed; the floor on elapsed avoids a
        // division by zero.
        const double rate = double(made) / std::max(elapsed, 1e-9);
        double left = -1.0;
        if (o.hours > 0.0) left = std::max(0.0, std::chrono::duration<double>(deadline - now).count());
        if (o.positions && rate > 0.0) {
            // The min keeps the unsigned subtraction from wrapping once the target is passed. With
            // a target of 1000000, 400000 existing and 100000 made in 50 s, the rate is 2000 per
            // second and 500000 / 2000 = 250 s remain.
            const double by_count = double(o.positions - std::min(o.positions, existing + made)) / rate;
            // A negative value means no time limit has set it yet; otherwise whichever limit comes
            // first wins.
            left = left < 0.0 ? by_count : std::min(left, by_count);
        }
        std::printf(
            "%s  games %llu  positions %llu (+%llu)  %.0f positions/s  %.1f positions/game  left %s\n",
            duration_text(elapsed).c_str(), (unsigned long long)games, (unsigned long long)(existing + made),
            (unsigned long long)made, rate, games ? double(made) / double(games) : 0.0,
            left < 0.0 ? "-" : duration_text(left).c_str());
        std::fflush(stdout);
    };

    int failures = 0;
    auto next_report = start + std::chrono::seconds(o.progress_seconds);
    for (size_t running = children.size(); running;) {
        int status;
        // WNOHANG returns at once when no child has ended, so progress lines keep coming. After a
        // reaped child the loop restarts without sleeping, which collects several finished workers
        // quickly.
        if (waitpid(-1, &status, WNOHANG) > 0) {
            running--;
            // Counts both a worker killed by a signal and one that left through fail() with status
            // 1. The others carry on, and the driver reports the failures at the end.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures++;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (Clock::now() < next_report) continue;
        // Advances from the planned time, not from now, so the 200 ms polling delay does not add
        // up.
        next_report += std::chrono::seconds(o.progress_seconds);
        report();
    }
    report();
    if (with_syzygy) fathom_deinit();
    if (failures) fail(std::to_string(failures) + " worker(s) failed");
    return 0;
}
