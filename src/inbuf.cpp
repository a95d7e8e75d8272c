// SPDX-License-Identifier: GPL-3.0-or-later
#include "inbuf.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

inbuf i;
std::istream is(&i);

inbuf::inbuf() : inbuf(stdin) {}

inbuf::inbuf(std::FILE* in) : local_echo(false), source(in), terminal(isatty(fileno(in)) == 1) {
    setvbuf(source, nullptr, _IONBF, 0);
    setg(buffer + 4, buffer + 4, buffer + 4);
}

inbuf::~inbuf() = default;

void inbuf::set_local_echo(bool on) {
    local_echo = on && !terminal;
}

bool inbuf::input_waiting() {
    if (gptr() < egptr()) return true;
    const int fd = fileno(source);
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) return false;
    // A regular file always polls readable, also at its end.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return lseek(fd, 0, SEEK_CUR) < st.st_size;
    return true;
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
    if (observer) observer(char(c));

    const int n = int(std::min<std::ptrdiff_t>(gptr() - eback(), 4));
    std::memmove(buffer + 4 - n, gptr() - n, n);
    buffer[4] = char(c);
    setg(buffer + 4 - n, buffer + 4, buffer + 5);
    return traits_type::to_int_type(buffer[4]);
}
