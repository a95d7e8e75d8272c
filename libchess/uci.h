// SPDX-License-Identifier: GPL-3.0-or-later
// The UCI command loop: identification, option registry (spin, check, string, button),
// parsing of "setoption", "position" and "go", the go thread, and extra
// commands registered by the program. The loop knows nothing of the board:
// handlers get the parsed text.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace libchess {

class UCIOption {
public:
    explicit UCIOption(std::string name) : name_(std::move(name)) {}
    virtual ~UCIOption() = default;
    const std::string& name() const { return name_; }
    virtual std::string type() const = 0;  // "spin", "check", "string", "button"
    // The "option name ... type ..." line without its newline; its default is
    // the value the option was created with, whatever was set since.
    virtual std::string option_line() const = 0;
    // Applies a "setoption" value; returns false (and changes nothing) when refused.
    virtual bool set_value(const std::string& value) = 0;

private:
    std::string name_;
};

class UCISpinOption : public UCIOption {
public:
    // A number outside min..max is refused; with `clamped`, it is set to the
    // nearer bound instead and clamped(number, bound) is called first.
    UCISpinOption(std::string name, int value, int min, int max, std::function<void(const int&)> handler,
                  std::function<void(long long, int)> clamped = {});
    std::string type() const override { return "spin"; }
    std::string option_line() const override;
    bool set_value(const std::string& value) override;  // a decimal number
    int value() const { return value_; }

private:
    int value_, default_, min_, max_;
    std::function<void(const int&)> handler_;
    std::function<void(long long, int)> clamped_;
};

class UCICheckOption : public UCIOption {
public:
    UCICheckOption(std::string name, bool value, std::function<void(const bool&)> handler);
    std::string type() const override { return "check"; }
    std::string option_line() const override;
    bool set_value(const std::string& value) override;  // "true" or "1" is true, else false
    bool value() const { return value_; }

private:
    bool value_, default_;
    std::function<void(const bool&)> handler_;
};

class UCIStringOption : public UCIOption {
public:
    UCIStringOption(std::string name, std::string value, std::function<void(const std::string&)> handler);
    std::string type() const override { return "string"; }
    // An empty default is written "<empty>", as GUIs expect a word after "default".
    std::string option_line() const override;
    // The rest of the line, or a quoted string; "<empty>" is the empty string.
    bool set_value(const std::string& value) override;
    const std::string& value() const { return value_; }

private:
    std::string value_, default_;
    std::function<void(const std::string&)> handler_;
};

// An action without a value: "setoption name <name>" runs the handler.
class UCIButtonOption : public UCIOption {
public:
    UCIButtonOption(std::string name, std::function<void()> handler);
    std::string type() const override { return "button"; }
    std::string option_line() const override;
    bool set_value(const std::string& value) override;  // the value, if any, is ignored

private:
    std::function<void()> handler_;
};

class UCIPositionParameters {
public:
    UCIPositionParameters(std::string fen, std::optional<std::vector<std::string>> move_list)
        : fen_(std::move(fen)), move_list_(std::move(move_list)) {}
    // The FEN text; the start position's FEN for "startpos".
    const std::string& fen() const { return fen_; }
    // The words after "moves", if that word was given.
    const std::optional<std::vector<std::string>>& move_list() const { return move_list_; }

private:
    std::string fen_;
    std::optional<std::vector<std::string>> move_list_;
};

// Times in ms, 64 bits wide so that no clock a GUI sends wraps. Only the clocks
// wtime and btime may be negative (an overdrawn clock).
struct UCIGoParameters {
    std::optional<uint64_t> nodes;
    std::optional<int64_t> movetime, wtime, winc, btime, binc;
    std::optional<int> depth, movestogo, mate;
    bool infinite = false;
    bool ponder = false;
    std::optional<std::vector<std::string>> searchmoves;
    // "perft N": count the move tree instead of searching; 0 when N is not a
    // valid depth (1 or more), which `rejected` then names.
    std::optional<int> perft;
    // Fields given without a valid value, as "name \"value\"" ("name" alone when
    // the value is missing); they are left unset.
    std::vector<std::string> rejected;
    // Words that are neither a field nor a field's value, in the order given.
    std::vector<std::string> unknown;
};

class UCIService {
public:
    using PositionHandler = std::function<void(const UCIPositionParameters&)>;
    using GoHandler = std::function<void(const UCIGoParameters&)>;
    using StopHandler = std::function<void()>;
    using PonderhitHandler = std::function<void()>;
    using CommandHandler = std::function<void(std::istringstream&)>;

    UCIService(std::string name, std::string author, std::ostream& out, std::istream& in);
    ~UCIService();  // stops and joins a go thread still present

    // The option object must outlive the service.
    void register_option(UCIOption& option);
    void register_position_handler(PositionHandler handler);
    void register_go_handler(GoHandler handler);
    void register_stop_handler(StopHandler handler);
    // "ponderhit": called on the loop's thread while a go thread is present (it
    // may not have started yet); without one the line is answered with an
    // "info string" and nothing else happens.
    void register_ponderhit_handler(PonderhitHandler handler);
    // Looked up before the standard commands; gets the rest of the line. With
    // terminate_search_before, a go thread is stopped and joined first.
    void register_handler(const std::string& command, CommandHandler handler, bool terminate_search_before);

    // Answers "uci" once, then serves lines until "quit", "exit" or the end of input.
    // An unknown command or option name is answered with an "info string".
    // Throws std::invalid_argument "Must register a position, go and stop handler!".
    void run();
    // The same without the answer to "uci" (commands given on the command line).
    void serve();

    // "bestmove <move>[ ponder <move>]\n" as one write.
    static void bestmove(const std::string& move, const std::optional<std::string>& ponder_move,
                         std::ostream& out);

    // Parsers, exposed for tests. parse_position gives no value for a line it cannot read.
    static std::optional<UCIPositionParameters> parse_position(std::istringstream& rest);
    static UCIGoParameters parse_go(std::istringstream& rest);

private:
    struct Command {
        CommandHandler handler;
        bool terminate_search_before;
    };

    void check_handlers() const;
    void answer_uci();
    void setoption(std::istringstream& rest);
    // Runs the go handler on a new go thread; when the system gives no thread,
    // on the loop's own thread.
    void start_go(const UCIGoParameters& parameters);
    void run_go(const UCIGoParameters& parameters);
    // Calls the stop handler and joins the go thread, when one is present
    // (before "position", "go", "setoption", "stop" and "quit").
    void stop_go();
    void write(const std::string& text);

    std::string name_, author_;
    std::ostream& out_;
    std::istream& in_;
    std::vector<UCIOption*> options_;
    std::map<std::string, Command> commands_;
    PositionHandler position_handler_;
    GoHandler go_handler_;
    StopHandler stop_handler_;
    PonderhitHandler ponderhit_handler_;
    std::thread go_thread_;  // joinable while a go is present
};

}  // namespace libchess
