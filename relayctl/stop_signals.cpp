// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/stop_signals.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <climits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <ctime>
#include <pthread.h>

namespace {

// Blocks three signals for the calling thread and collects them synchronously, so no handler is
// involved. The constructor sets the mask, wait() and pending() take signals through TakeSignal(),
// and the destructor drains what is left before it unblocks. Held() is the one set they share. On
// other platforms TakeSignal() sleeps and reports no signal.
sigset_t Held()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits at most ms for one of the held signals; 0 when none came.
int TakeSignal(qint64 ms)
{
    const sigset_t set = Held();
    const timespec timeout{time_t(ms / 1000), long(ms % 1000) * 1'000'000L};
    for (;;) {
        const int signal = ::sigtimedwait(&set, nullptr, &timeout);
        if (signal > 0)
            return signal;
        if (errno != EINTR)
            return 0; // EAGAIN: the time is up
    }
}

} // namespace

StopSignals::StopSignals()
{
    // A blocked signal stays pending until sigtimedwait() takes it; unblocked, its default action
    // would end the process.
    const sigset_t set = Held();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::~StopSignals()
{
    // Must come before the unblocking, which would deliver whatever is still pending.
    while (TakeSignal(0) != 0) {
    }
    const sigset_t set = Held();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int StopSignals::pending()
{
    return TakeSignal(0);
}

#else

namespace {

int TakeSignal(qint64 ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
    return 0;
}

} // namespace

StopSignals::StopSignals() = default;
StopSignals::~StopSignals() = default;

int StopSignals::pending()
{
    return 0;
}

#endif

int StopSignals::wait(int ms, const std::function<void(int)> &secondsLeft)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    int shown = -1;
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return 0;
        // Rounds up: 2500 ms left shows 3, and the step is 2500 - 2000 = 500 ms, after which 2000
        // ms left shows 2.
        const int seconds = int((left + 999) / 1000);
        if (seconds != shown && secondsLeft) {
            shown = seconds;
            secondsLeft(seconds);
        }
        // Until the shown number changes, or the end.
        const qint64 step = left - qint64(seconds - 1) * 1000;
        if (const int signal = TakeSignal(qMax<qint64>(step, 1)); signal != 0)
            return signal;
    }
}
