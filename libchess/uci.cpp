// SPDX-License-Identifier: GPL-3.0-or-later
#include "libchess/uci.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "libchess/position.h"

namespace libchess {

namespace {

// The whole of `text` as a decimal number, or nothing.
template <typename T>
std::optional<T> parse_number(const std::string& text) {
    // Accepts a minus sign only for signed types, and never a plus sign or leading blanks. "12x"
    // fails because parsing stops before the end, and a number too large for T fails with a range
    // error instead of wrapping.
    T value{};
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || text.empty()) return std::nullopt;
    return value;
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string_view trim_leading(std::string_view text) {
    // Text of blanks only finds no first character and gives an empty view. The result points into
    // the caller's string, which has to outlive it.
    const auto first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string first_word(std::string_view text) {
    // Expects leading blanks to be trimmed already, since a blank at the front would give an empty
    // word. Without any blank, find_first_of returns npos and substr takes the whole text.
    return std::string(text.substr(0, text.find_first_of(" \t")));
}

std::string_view trim_trailing(std::string_view text) {
    const auto last = text.find_last_not_of(" \t");
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// A string option's value: a double-quoted string (quotes dropped), or the rest
// of the line, blanks inside kept (GUIs do not quote names with blanks).
std::string string_value(std::string_view text) {
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        // Text after the closing quote is dropped: "My Book" x gives My Book. When the closing
        // quote is missing, find returns npos and the rest of the line is taken.
        return std::string(text.substr(0, text.find('"')));
    }
    return std::string(trim_trailing(text));
}

// The one line that names the fields of a "go" that were left out.
std::string rejected_fields_line(const std::vector<std::string>& rejected) {
    std::string names;
    // Two fields come out as: depth "x", nodes. The quoted text is already part of the entry that
    // parse_go recorded.
    for (const std::string& field : rejected) names += (names.empty() ? "" : ", ") + field;
    return "info string go: ignoring " + names + " (not a valid number)\n";
}

// The one line that names the words of a "go" that mean nothing to it.
std::string unknown_words_line(const std::vector<std::string>& unknown) {
    std::string names;
    for (const std::string& word : unknown) names += (names.empty() ? "\"" : " \"") + word + "\"";
    return std::string("info string go: ignoring unknown word") + (unknown.size() > 1 ? "s " : " ") + names +
           "\n";
}

// Option lines are grouped by type in this order; other types come last.
int type_rank(const std::string& type) {
    static const std::string order[] = {"spin", "combo", "string", "check", "button"};
    // A type not in the list is found at the end, so it gets rank 5 and sorts behind the buttons.
    return int(std::find(std::begin(order), std::end(order), type) - std::begin(order));
}

// Standard commands the loop accepts and has nothing to do for.
const std::set<std::string> QUIET_COMMANDS = {"debug", "register"};

// How an empty string option value is written, in "uci" and in "setoption".
const std::string EMPTY_STRING_VALUE = "<empty>";

// parse_go ends a searchmoves list and detects a missing number by this set, so each keyword it
// handles has to be here too. Otherwise "searchmoves e2e4 depth 5" would take a missing "depth"
// for a move.
const std::set<std::string> GO_KEYWORDS = {"searchmoves", "ponder", "wtime", "btime", "winc",     "binc",
                                           "movestogo",   "depth",  "nodes", "mate",  "movetime", "infinite",
                                           "perft"};

}  // namespace

// The starting value also becomes the default that option_line reports, whatever is set later. It
// is neither checked against min and max nor passed to the handler.
UCISpinOption::UCISpinOption(std::string name, int value, int min, int max,
                             std::function<void(const int&)> handler,
                             std::function<void(long long, int)> clamped)
    : UCIOption(std::move(name)),
      value_(value),
      default_(value),
      min_(min),
      max_(max),
      handler_(std::move(handler)),
      clamped_(std::move(clamped)) {}

std::string UCISpinOption::option_line() const {
    return "option name " + name() + " type spin default " + std::to_string(default_) + " min " +
           std::to_string(min_) + " max " + std::to_string(max_);
}

bool UCISpinOption::set_value(const std::string& value) {
    // Parsed wider than int so that a number beyond int can still be clamped instead of failing as
    // text. Only what exceeds long long is refused here.
    const auto number = parse_number<long long>(value);
    if (!number) return false;
    const int within = int(std::clamp<long long>(*number, min_, max_));
    // With a range of 1 to 1024, "5000" calls clamped_(5000, 1024) and then stores 1024. Without a
    // clamped_ callback the value is refused and the old one stays, with no call to the handler.
    if (within != *number) {
        if (!clamped_) return false;
        clamped_(*number, within);
    }
    value_ = within;
    if (handler_) handler_(value_);
    return true;
}

UCICheckOption::UCICheckOption(std::string name, bool value, std::function<void(const bool&)> handler)
    : UCIOption(std::move(name)), value_(value), default_(value), handler_(std::move(handler)) {}

std::string UCICheckOption::option_line() const {
    return "option name " + name() + " type check default " + (default_ ? "true" : "false");
}

bool UCICheckOption::set_value(const std::string& value) {
    // Nothing is refused: text other than exactly "true" or "1", the empty text included, sets
    // false.
    value_ = value == "true" || value == "1";
    if (handler_) handler_(value_);
    return true;
}

UCIStringOption::UCIStringOption(std::string name, std::string value,
                                 std::function<void(const std::string&)> handler)
    : UCIOption(std::move(name)), value_(value), default_(std::move(value)), handler_(std::move(handler)) {}

std::string UCIStringOption::option_line() const {
    return "option name " + name() + " type string default " + (default_.empty() ? EMPTY_STRING_VALUE : default_);
}

bool UCIStringOption::set_value(const std::string& value) {
    // The marker is turned back into an empty string, so a value copied from option_line's default
    // means the same when it is set.
    value_ = value == EMPTY_STRING_VALUE ? "" : value;
    if (handler_) handler_(value_);
    return true;
}

UCIButtonOption::UCIButtonOption(std::string name, std::function<void()> handler)
    : UCIOption(std::move(name)), handler_(std::move(handler)) {}

std::string UCIButtonOption::option_line() const {
    return "option name " + name() + " type button";
}

bool UCIButtonOption::set_value(const std::string&) {
    // A button holds no value, so whatever text was sent with it is ignored and the handler simply
    // runs.
    if (handler_) handler_();
    return true;
}

// The streams are not copied, so both have to outlive the service.
UCIService::UCIService(std::string name, std::string author, std::ostream& out, std::istream& in)
    : name_(std::move(name)), author_(std::move(author)), out_(out), in_(in) {}

UCIService::~UCIService() {
    // Destroying a std::thread that is still joinable ends the process, so a go thread is stopped
    // and joined first.
    stop_go();
}

void UCIService::register_option(UCIOption& option) {
    // Only the address is kept, so the option has to outlive its use by the service. Registration
    // order decides the order within a type in answer_uci.
    options_.push_back(&option);
}

void UCIService::register_position_handler(PositionHandler handler) {
    position_handler_ = std::move(handler);
}

void UCIService::register_go_handler(GoHandler handler) {
    go_handler_ = std::move(handler);
}

void UCIService::register_stop_handler(StopHandler handler) {
    stop_handler_ = std::move(handler);
}

void UCIService::register_ponderhit_handler(PonderhitHandler handler) {
    ponderhit_handler_ = std::move(handler);
}

void UCIService::register_handler(const std::string& command, CommandHandler handler,
                                  bool terminate_search_before) {
    // Registering a command again replaces its handler. serve looks here before its built-in
    // commands, so a handler registered as "isready" takes the place of the built-in answer.
    commands_[command] = Command{std::move(handler), terminate_search_before};
}

void UCIService::write(const std::string& text) {
    // Flushed at once because a GUI usually reads through a pipe, where buffered text would leave
    // it waiting.
    out_ << text << std::flush;
}

void UCIService::bestmove(const std::string& move, const std::optional<std::string>& ponder_move,
                          std::ostream& out) {
    // The line is joined first and inserted in one go, so that no other output of the program
    // lands between its parts.
    out << ("bestmove " + move + (ponder_move ? " ponder " + *ponder_move : "") + "\n") << std::flush;
}

void UCIService::answer_uci() {
    write("id name " + name_ + "\n");
    write("id author " + author_ + "\n");
    // Sorts a copy, which leaves options_ in registration order. The stable sort keeps that order
    // among options of one type.
    std::vector<UCIOption*> grouped = options_;
    std::stable_sort(grouped.begin(), grouped.end(), [](const UCIOption* a, const UCIOption* b) {
        return type_rank(a->type()) < type_rank(b->type());
    });
    for (const UCIOption* option : grouped) write(option->option_line() + "\n");
    write("uciok\n");
}

void UCIService::stop_go() {
    // A go thread that has finished by itself stays joinable until joined, so it too gets its one
    // stop call here. After the join a second call does nothing.
    if (!go_thread_.joinable()) return;
    if (stop_handler_) stop_handler_();
    // Blocks until the go handler returns, so the stop handler has to make it return. Calling this
    // from the go thread itself would make the thread wait for its own end.
    go_thread_.join();
}

void UCIService::run_go(const UCIGoParameters& parameters) {
    // An exception leaving a thread's function would end the process, so it is turned into an info
    // line here; serve's own catch cannot reach the go thread.
    try {
        go_handler_(parameters);
    } catch (const std::exception& e) {
        write(std::string("info string go failed: ") + e.what() + "\n");
    }
}

void UCIService::start_go(const UCIGoParameters& parameters) {
    // Needed before the assignment below: assigning to a std::thread that is still joinable ends
    // the process.
    stop_go();
    try {
        // The parameters are captured by copy because the caller's object may be gone while the go
        // still runs.
        go_thread_ = std::thread([this, parameters] { run_go(parameters); });
    } catch (const std::system_error& e) {
        // Here "stop" and "ponderhit" cannot be read while the go runs, so a
        // go that only they would end (a ponder search too) gets its stop call
        // before it starts, any other after it (each go gets one, as stop_go
        // gives a go thread).
        write(std::string("info string no thread for go (") + e.what() + "), it runs on the loop's thread\n");
        // These fields count by being present, not by value, so "depth 0" is a limit. "go depth 5"
        // runs first and is stopped afterwards; plain "go", "go mate 3" and "go infinite depth 5"
        // are stopped first.
        const bool has_limit = parameters.movetime || parameters.depth || parameters.nodes ||
                               parameters.wtime || parameters.btime || parameters.perft;
        const bool stop_first = parameters.infinite || parameters.ponder || !has_limit;
        if (stop_first) stop_handler_();
        run_go(parameters);
        if (!stop_first) stop_handler_();
    }
}

void UCIService::setoption(std::istringstream& rest) {
    std::string word, name;
    // Option names may have several words, so words are collected up to "value" and joined with
    // one blank each. A name containing the word "value" would be cut there.
    rest >> word;
    if (word != "name") {
        write("info string setoption needs \"name\" and the option's name\n");
        return;
    }
    while (rest >> word && word != "value") name += (name.empty() ? "" : " ") + word;

    std::string tail;
    // For "setoption name Clear Hash" the loop has already run into the end of the line, so
    // getline reads nothing and the value is empty. Otherwise this takes the rest of the line with
    // its inner blanks.
    std::getline(rest, tail);
    const std::string_view text = trim_leading(tail);

    // Option names are compared without regard to case, so "hash" finds "Hash".
    const std::string key = lower(name);
    const auto option = std::find_if(options_.begin(), options_.end(),
                                     [&](const UCIOption* o) { return lower(o->name()) == key; });
    if (option == options_.end()) {
        write("info string unknown option \"" + name + "\", ignored\n");
        return;
    }
    // Types other than string use just the first word, so "128 extra" sets 128.
    const std::string value = (*option)->type() == "string" ? string_value(text) : first_word(text);
    (*option)->set_value(value);
}

std::optional<UCIPositionParameters> UCIService::parse_position(std::istringstream& rest) {
    std::string word, fen;
    rest >> word;
    if (word == "startpos") {
        fen = constants::STARTPOS_FEN;
        // Reads the word that should be "moves". At the end of the line the read fails, which the
        // check on the stream below picks up.
        rest >> word;
    } else if (word == "fen") {
        while (rest >> word && word != "moves") fen += (fen.empty() ? "" : " ") + word;
        if (fen.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // A failed stream means the line ended without "moves", giving no move list. "position
    // startpos moves" with nothing behind it gives an empty list instead. Neither the FEN text nor
    // the moves are checked in this function.
    if (!rest || word != "moves") return UCIPositionParameters(fen, std::nullopt);
    std::vector<std::string> moves;
    while (rest >> word) moves.push_back(word);
    return UCIPositionParameters(fen, std::move(moves));
}

UCIGoParameters UCIService::parse_go(std::istringstream& rest) {
    std::vector<std::string> words;
    // All words are split off first because argument() and searchmoves have to look at the next
    // word before deciding to take it.
    for (std::string word; rest >> word;) words.push_back(word);

    UCIGoParameters go;
    constexpr int64_t any_clock = std::numeric_limits<int64_t>::min();  // an overdrawn clock is a clock
    for (size_t at = 0; at < words.size(); at++) {
        const std::string& word = words[at];
        // The value after a numeric keyword, unless another keyword follows.
        auto argument = [&]() -> std::optional<std::string> {
            // In "go depth infinite" the depth has no value and "infinite" stays unread, so the
            // main loop still handles it.
            if (at + 1 >= words.size() || GO_KEYWORDS.count(words[at + 1])) return std::nullopt;
            // Advances the main loop's index, so a value is not read again as a keyword, even if
            // it proves bad. The reference word was bound before and still names the keyword.
            return words[++at];
        };
        // Stores the keyword's value when it is a number of at least `min`; records it otherwise.
        auto number = [&]<typename T>(std::optional<T>& field, const T min) {
            const std::optional<std::string> text = argument();
            // The field is overwritten even by a bad value, so "depth 5 depth x" leaves no depth.
            // "-1" for an unsigned field fails in parse_number already.
            field = text ? parse_number<T>(*text) : std::nullopt;
            if (field && *field < min) field.reset();
            if (!field) go.rejected.push_back(text ? word + " \"" + *text + "\"" : word);
        };
        if (word == "infinite") {
            go.infinite = true;
        } else if (word == "ponder") {
            go.ponder = true;
        } else if (word == "nodes") {
            number(go.nodes, uint64_t(0));
        } else if (word == "mate") {
            number(go.mate, std::numeric_limits<int>::min());  // mate_limit names a bad count
        } else if (word == "searchmoves") {
            // Takes every word up to the next keyword, so a mistyped move or word lands in this
            // list and not among the unknown ones. A second searchmoves replaces the first.
            std::vector<std::string> moves;
            while (at + 1 < words.size() && !GO_KEYWORDS.count(words[at + 1])) moves.push_back(words[++at]);
            go.searchmoves = std::move(moves);
        } else if (word == "wtime") {
            number(go.wtime, any_clock);
        } else if (word == "btime") {
            number(go.btime, any_clock);
        } else if (word == "winc") {
            number(go.winc, int64_t(0));
        } else if (word == "binc") {
            number(go.binc, int64_t(0));
        } else if (word == "movetime") {
            number(go.movetime, int64_t(0));
        } else if (word == "depth") {
            number(go.depth, 0);
        } else if (word == "movestogo") {
            number(go.movestogo, 0);
        } else if (word == "perft") {
            number(go.perft, 1);
            // A bad or missing count is recorded as rejected but still leaves perft set, to 0, so
            // the go is not mistaken for a search without limits.
            if (!go.perft) go.perft = 0;
        } else {
            go.unknown.push_back(word);
        }
    }
    return go;
}

void UCIService::run() {
    check_handlers();
    // Sends the identification and options before any input is read. serve() alone gives them only
    // when "uci" arrives.
    answer_uci();
    serve();
}

void UCIService::check_handlers() const {
    // start_go and run_go call these handlers without testing them and rely on this check. The
    // ponderhit handler is optional and is tested where it is used.
    if (!position_handler_ || !go_handler_ || !stop_handler_)
        throw std::invalid_argument("Must register a position, go and stop handler!");
}

void UCIService::serve() {
    check_handlers();
    std::string line;
    while (std::getline(in_, line)) {
        // getline removes only the newline. Without this, a string option's value from a line with
        // a Windows ending would keep the carriage return, which trim_trailing does not strip.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream rest(line);
        std::string command;
        rest >> command;
        try {
            if (const auto extra = commands_.find(command); extra != commands_.end()) {
                if (extra->second.terminate_search_before) stop_go();
                extra->second.handler(rest);
            } else if (command == "quit" || command == "exit") {
                break;
            } else if (command == "uci") {
                answer_uci();
            } else if (command == "isready") {
                // Answered without stop_go, so a running search goes on.
                write("readyok\n");
            } else if (command == "setoption") {
                stop_go();  // options rebuild what a go thread still uses
                setoption(rest);
            } else if (command == "position") {
                // Parsed before stop_go, so a position command without startpos or fen leaves a
                // running search alone.
                const auto parameters = parse_position(rest);
                if (!parameters) {
                    write("info string position needs startpos or fen\n");
                    continue;
                }
                // The go thread is joined before the handler runs, so the handler can change the
                // position without a search of this service still using it.
                stop_go();
                position_handler_(*parameters);
            } else if (command == "go") {
                const UCIGoParameters parameters = parse_go(rest);
                // Both messages go out before start_go, ahead of anything this go writes.
                if (!parameters.rejected.empty()) write(rejected_fields_line(parameters.rejected));
                if (!parameters.unknown.empty()) write(unknown_words_line(parameters.unknown));
                start_go(parameters);
            } else if (command == "stop") {
                stop_go();
            } else if (command == "ponderhit") {
                // joinable() also holds for a go thread that has finished but is not yet joined,
                // so the handler can be called after the search has ended.
                if (go_thread_.joinable() && ponderhit_handler_)
                    ponderhit_handler_();
                else
                    write("info string ponderhit without a ponder search, ignored\n");
            } else if (!command.empty() && !QUIET_COMMANDS.count(command)) {
                write("info string unknown command \"" + command + "\", ignored\n");
            }
        } catch (const std::exception& e) {
            // A failing command is reported and the loop goes on with the next line. A fen_error
            // thrown by the position handler, for example, ends up here with its text.
            write("info string " + command + " failed: " + e.what() + "\n");
        }
    }
    // Reached both by "quit" and by the end of the input, so no go thread is left running when
    // serve returns.
    stop_go();
}

}  // namespace libchess
