// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "platform.h"

#include <QCoreApplication>
#include <QTimer>

void PumpEvents(int maxWaitMs)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxWaitMs <= 0)
        return;
    // The timer bounds the wait: WaitForMoreEvents returns after the first event, ours or any.
    QTimer wake;
    wake.setSingleShot(true);
    // A coarse timer may fire 5 % late, and the settle would run that much past its 3000 ms.
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(maxWaitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
