// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/stop_requests.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries POSIX signals to the event loop through a pipe, held in a global because a signal
// handler is given no object. A notifier on the read end calls take(), which emits requested()
// once for each byte. The pipe is opened before the handlers are installed, and the signals go
// back to their defaults before it is closed, so that Handler() has a descriptor to write to.
int g_pipe[2] = {-1, -1};

void Handler(int signal)
{
    const unsigned char number = static_cast<unsigned char>(signal);
    // write() may change errno under the code that the signal interrupted, so it is put back.
    const int saved = errno;
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

StopRequests::StopRequests()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopRequests::take);
    struct sigaction action {
    };
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

StopRequests::~StopRequests()
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
    m_notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopRequests::take()
{
    unsigned char number = 0;
    // The read end does not block, so the loop ends once the pipe is empty.
    while (::read(g_pipe[0], &number, 1) == 1)
        emit requested(number);
}

#else

StopRequests::StopRequests() = default;
StopRequests::~StopRequests() = default;
void StopRequests::take() {}

#endif
