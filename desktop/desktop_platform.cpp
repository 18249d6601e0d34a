// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "desktop/desktop_platform.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTextStream>
#include <chrono>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono;

// The clock MonotonicTickCount counts, whole.
milliseconds Now()
{
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
}

#ifdef Q_OS_LINUX
// A poll's own time-out may end 0.1 % late (3 ms of the 3000 ms settle); a timer descriptor
// wakes on time, at the steady clock's moment until.
bool PumpEventsUntil(nanoseconds until)
{
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0)
        return false;
    itimerspec at{};
    at.it_value.tv_sec = time_t(duration_cast<seconds>(until).count());
    at.it_value.tv_nsec = long((until % seconds(1)).count());
    if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
        close(timer);
        return false;
    }
    {
        QSocketNotifier expired(timer, QSocketNotifier::Read);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::uint64_t expiries = 0;
        if (read(timer, &expiries, sizeof expiries) != sizeof expiries)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    close(timer);
    return true;
}
#endif

} // namespace

std::uint32_t DesktopPlatform::tickCount()
{
    return MonotonicTickCount();
}

std::uint64_t DesktopPlatform::tickMicroseconds()
{
    const auto now = duration_cast<microseconds>(steady_clock::now().time_since_epoch());
    return std::uint64_t(now.count()) % TickWrapMicroseconds;
}

void DesktopPlatform::processEvents(int maxWaitMs)
{
#ifdef Q_OS_LINUX
    // Ends when the tick has gone on by maxWaitMs, so that a caller counting ticks sees its
    // time up at the wake rather than a millisecond later.
    if (maxWaitMs > 0 && PumpEventsUntil(Now() + milliseconds(maxWaitMs)))
        return;
#endif
    PumpEvents(maxWaitMs);
}

void DesktopPlatform::processEventsFor(std::uint64_t maxWaitUs)
{
#ifdef Q_OS_LINUX
    const auto now = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
    if (maxWaitUs > 0 && PumpEventsUntil(now + microseconds(maxWaitUs)))
        return;
#endif
    WindowPlatform::processEventsFor(maxWaitUs);
}

void DesktopPlatform::showMessage(const Message &message)
{
    // Also on standard error, for whoever started the program from a terminal or a script.
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << message.title << ": " << message.text;
    if (!message.secondary.isEmpty())
        err << " (" << message.secondary << ")";
    err << Qt::endl;

    QMessageBox box(QMessageBox::NoIcon, message.title, message.text, QMessageBox::Ok);
    box.setInformativeText(message.secondary);
    box.exec();
}

void DesktopPlatform::endProcess(int exitCode)
{
    // std::exit skips the window and its component: the port it handed in is released here.
    releasePorts();
    std::exit(exitCode);
}
