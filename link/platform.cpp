// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/platform.h"
#include "link/serial_port.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

std::uint32_t MonotonicTickCount()
{
    using namespace std::chrono;
    // Truncated to 32 bits on purpose: callers measure differences, which survive the wrap.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void PumpEvents(int maxWaitMs)
{
    if (maxWaitMs <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The timer bounds the wait: WaitForMoreEvents returns after the first event, ours or any.
    // It runs from the call, so that the pending events (the first paint's preparation takes
    // tens of milliseconds) come out of the wait, not on top of it.
    QTimer wake;
    wake.setSingleShot(true);
    // A coarse timer may fire 5 % late, and the settle would run that much past its 3000 ms.
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (wake.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Platform::releaseAtEnd(MSComm &port)
{
    m_portsToRelease.emplace_back(&port);
}

void Platform::releasePorts()
{
    for (const QPointer<MSComm> &port : m_portsToRelease) {
        if (port)
            port->setPortOpen(false);
    }
}
