// The console input stream: a stream buffer over standard input that reads one
// character per refill (nothing is read ahead), keeps up to 4 characters for
// put-back, and can echo what it reads. Every console line is read through `is`.
// At the end of input it reports end of file, so line readers fail and stop.
#pragma once

#include <cstdio>
#include <istream>
#include <streambuf>

class inbuf : public std::streambuf {
public:
    inbuf();
    explicit inbuf(std::FILE* source);  // reads `source` instead of standard input
    ~inbuf() override;
    void set_local_echo(bool on);

protected:
    int_type underflow() override;

private:
    char buffer[10];  // 0-3 put-back zone, 4 the character most recently read
    bool local_echo;
    std::FILE* source;
    void echo(int c);
};

extern inbuf i;
extern std::istream is;
