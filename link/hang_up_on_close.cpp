// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/hang_up_on_close.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

bool readSettings(int fd, termios &settings)
{
    // A signal can interrupt the call, so EINTR alone is retried; any other error ends the read.
    while (::tcgetattr(fd, &settings) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

std::optional<bool> ReadHangUpOnClose(qintptr descriptor)
{
    termios settings{};
    if (descriptor < 0 || !readSettings(int(descriptor), settings))
        return std::nullopt;
    return (settings.c_cflag & HUPCL) != 0;
}

bool WriteHangUpOnClose(qintptr descriptor, bool on)
{
    termios settings{};
    // Starting from the port's current settings leaves everything but HUPCL as it was.
    if (descriptor < 0 || !readSettings(int(descriptor), settings))
        return false;
    if (on)
        settings.c_cflag |= HUPCL;
    else
        settings.c_cflag &= ~tcflag_t(HUPCL);
    while (::tcsetattr(int(descriptor), TCSANOW, &settings) != 0) {
        if (errno != EINTR)
            return false;
    }
    // tcsetattr succeeds when any one of the requested changes was made, so the flag is read back;
    // a failed read gives nullopt, which equals neither true nor false.
    return ReadHangUpOnClose(descriptor) == on;
}

qintptr HoldOpenAcrossClose(qintptr descriptor)
{
    if (descriptor < 0)
        return -1;
    // The duplicate shares the open file description, which lasts until both descriptors are
    // closed. A failed fcntl gives -1, which CloseHeld ignores.
    return ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

void CloseHeld(qintptr held, bool hangUpOnClose)
{
    if (held < 0)
        return;
    (void)WriteHangUpOnClose(held, hangUpOnClose);
    ::close(int(held));
}

#else

std::optional<bool> ReadHangUpOnClose(qintptr)
{
    return std::nullopt;
}

bool WriteHangUpOnClose(qintptr, bool)
{
    return false;
}

qintptr HoldOpenAcrossClose(qintptr)
{
    return -1;
}

void CloseHeld(qintptr, bool) {}

#endif
