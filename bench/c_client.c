// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay_c_client: the least a command-line client of the board can be, the reference for
// relayctl's whole process: C and libc only, the port opened once, locked with flock, set raw
// with one tcsetattr, the exchanges made with write, poll and read, the states printed.
//   relay_c_client PORT BAUD REQUEST MARKER COUNT END [LINE]
// REQUEST is the status request; a reply is MARKER, COUNT states and END, read to its END as
// relayctl reads the board's whole reply before it believes it (the benchmark passes them
// from the programs' own protocol). With LINE, the status is asked, LINE written and the
// status asked again, as `relayctl on 3` reads back. Exits 0 once the replies were read, 1 on
// any fault.

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

static int Fail(const char *what)
{
    perror(what);
    return 1;
}

static speed_t Speed(long baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 9600:
        return B9600;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

// The text and its LF in one write, as a program that builds its line first makes it.
static int WriteLine(int port, const char *text)
{
    char end[] = "\n";
    struct iovec parts[] = {{(void *)text, strlen(text)}, {end, 1}};
    return writev(port, parts, 2) == (ssize_t)(strlen(text) + 1);
}

// What a reply looks like.
struct Reply {
    const char *marker;
    size_t count;
    const char *end;
};

// Asks for the status and reads until MARKER, COUNT characters and END have come; the states
// into states (COUNT + 1 bytes).
static int Exchange(int port, const char *request, const struct Reply *shape, char *states)
{
    if (!WriteLine(port, request))
        return 0;
    char reply[512];
    size_t have = 0;
    struct pollfd readable = {port, POLLIN, 0};
    while (have < sizeof reply - 1 && poll(&readable, 1, 3000) > 0) {
        const ssize_t n = read(port, reply + have, sizeof reply - 1 - have);
        if (n <= 0)
            return 0;
        have += (size_t)n;
        reply[have] = '\0';
        const char *at = strstr(reply, shape->marker);
        if (!at)
            continue;
        at += strlen(shape->marker);
        if (strlen(at) >= shape->count + strlen(shape->end) &&
            strncmp(at + shape->count, shape->end, strlen(shape->end)) == 0) {
            for (size_t i = 0; i < shape->count; ++i)
                states[i] = at[i];
            states[shape->count] = '\0';
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 7 && argc != 8) {
        fprintf(stderr, "usage: relay_c_client PORT BAUD REQUEST MARKER COUNT END [LINE]\n");
        return 2;
    }
    const speed_t speed = Speed(strtol(argv[2], NULL, 10));
    const struct Reply shape = {argv[4], (size_t)strtoul(argv[5], NULL, 10), argv[6]};
    if (speed == B0 || shape.count == 0 || shape.count > 64) {
        fprintf(stderr, "relay_c_client: no such rate or count\n");
        return 2;
    }
    const int port = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port < 0)
        return Fail(argv[1]);
    if (flock(port, LOCK_EX | LOCK_NB) != 0)
        return Fail("flock");
    struct termios line;
    if (tcgetattr(port, &line) != 0)
        return Fail("tcgetattr");
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~(tcflag_t)HUPCL; // the board is not reset at the next open
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    if (tcsetattr(port, TCSANOW, &line) != 0)
        return Fail("tcsetattr");
    char states[65];
    if (!Exchange(port, argv[3], &shape, states))
        return Fail("status");
    if (argc == 8 && (!WriteLine(port, argv[7]) || !Exchange(port, argv[3], &shape, states)))
        return Fail("read back");
    printf("%s\n", states);
    close(port);
    return 0;
}
