// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/stop_signals.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <climits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>

namespace {

// The signals whose default action ends the process (Term and Core in signal(7)), but for
// SIGKILL and the synchronous faults.
constexpr int Ending[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGABRT, SIGUSR1,   SIGUSR2, SIGPIPE,
    SIGALRM,   SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

bool IgnoredAtStart(int signal)
{
    struct sigaction action {
    };
    return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Read once: from the first StopSignals on, every one is blocked, so that the disposition
// still reads as the caller left it.
const sigset_t &Held()
{
    static const sigset_t set = [] {
        sigset_t held;
        sigemptyset(&held);
        const auto hold = [&](int signal) {
            if (!IgnoredAtStart(signal))
                sigaddset(&held, signal);
        };
        for (const int signal : Ending)
            hold(signal);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            hold(signal);
        return held;
    }();
    return set;
}

// Waits at most ms for one of the held signals; 0 when none came, or when the wait was cut
// short (a stop and continue does that): the caller measures what is left.
int TakeSignal(qint64 ms)
{
    const timespec timeout{time_t(ms / 1000), long(ms % 1000) * 1'000'000L};
    const int signal = ::sigtimedwait(&Held(), nullptr, &timeout);
    return signal > 0 ? signal : 0;
}

} // namespace

StopSignals::StopSignals()
{
    ::pthread_sigmask(SIG_BLOCK, &Held(), nullptr);
}

StopSignals::~StopSignals()
{
    while (pending() != 0) {
    }
    ::pthread_sigmask(SIG_UNBLOCK, &Held(), nullptr);
}

int StopSignals::pending()
{
    for (;;) {
        const timespec now{0, 0};
        const int signal = ::sigtimedwait(&Held(), nullptr, &now);
        if (signal > 0)
            return signal;
        if (errno != EINTR)
            return 0;
    }
}

QString SignalName(int signal)
{
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return signal == SIGRTMIN ? QStringLiteral("SIGRTMIN")
                                  : QStringLiteral("SIGRTMIN+%1").arg(signal - SIGRTMIN);
    if (const char *name = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QLatin1String(name);
    return QStringLiteral("signal %1").arg(signal);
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

QString SignalName(int signal)
{
    return QStringLiteral("signal %1").arg(signal);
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
