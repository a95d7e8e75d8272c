#include "inbuf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

inbuf i;
std::istream is(&i);

inbuf::inbuf() : inbuf(stdin) {}

inbuf::inbuf(std::FILE* in) : local_echo(false), source(in) {
    setg(buffer + 4, buffer + 4, buffer + 4);
}

inbuf::~inbuf() = default;

void inbuf::set_local_echo(bool on) {
    local_echo = on;
}

void inbuf::echo(int c) {
    if (local_echo) printf("%c", c);
}

inbuf::int_type inbuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());

    int c;
    for (;;) {
        c = getc(source);
        if (c != EOF) break;
        // Only an interrupted read is worth repeating; at the end of input (or on
        // a hard error) every further read would fail the same way.
        if (!ferror(source) || errno != EINTR) return traits_type::eof();
        clearerr(source);
    }
    echo(c);

    const int n = int(std::min<std::ptrdiff_t>(gptr() - eback(), 4));
    std::memmove(buffer + 4 - n, gptr() - n, n);
    buffer[4] = char(c);
    setg(buffer + 4 - n, buffer + 4, buffer + 5);
    return traits_type::to_int_type(buffer[4]);
}
