// SPDX-License-Identifier: GPL-3.0-or-later
// The console input stream: a stream buffer over standard input that reads one
// character per refill (nothing is read ahead), keeps up to 4 characters for
// put-back, and can echo what it reads. Every console line is read through `is`.
// At the end of input it reports end of file, so line readers fail and stop.
// The source is unbuffered, so that input_waiting can see what is left of it.
#pragma once

#include <cstdio>
#include <istream>
#include <streambuf>

class inbuf : public std::streambuf {
public:
    inbuf();
    explicit inbuf(std::FILE* source);  // reads `source` instead of standard input
    ~inbuf() override;
    // Echo is wanted for input that nobody else shows (a pipe, a file); a
    // terminal echoes what is typed itself, so there it stays off.
    void set_local_echo(bool on);
    bool is_terminal() const { return terminal; }
    // Called with every character read, in order (null: none).
    void set_observer(void (*on_read)(char c)) { observer = on_read; }
    // True when a read would not wait: a character is in the get area, or the
    // source has one to give (end of a file or pipe counts as nothing waiting).
    bool input_waiting();

protected:
    int_type underflow() override;

private:
    char buffer[10];  // 0-3 put-back zone, 4 the character most recently read
    bool local_echo;
    std::FILE* source;
    bool terminal;
    void (*observer)(char c) = nullptr;
    void echo(int c);
};

extern inbuf i;
extern std::istream is;
