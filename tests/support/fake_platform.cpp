// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/fake_platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>

// Stands in for the desktop under a program's window: time can follow a script, and what the
// program asks for is recorded for the test to read back.
std::uint32_t FakePlatform::tickCount()
{
    static QElapsedTimer real = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    const std::uint32_t now = clock ? clock() : static_cast<std::uint32_t>(real.elapsed());
    tickReadings.append(now);
    return now;
}

std::uint64_t FakePlatform::tickMicroseconds()
{
    if (!fineClock)
        return WindowPlatform::tickMicroseconds();
    const std::uint64_t now = fineClock();
    fineReadings.append(now);
    return now;
}

void FakePlatform::processEvents(int maxWaitMs)
{
    ++pumps;
    // A scripted clock without a limit gives a cap of 0, so a wait of 50 ms only pumps; with
    // maxRealWaitMs at 10 it waits up to 10.
    const int cap = maxRealWaitMs >= 0 ? maxRealWaitMs : (clock ? 0 : maxWaitMs);
    PumpEvents(qMin(maxWaitMs, cap));
    if (onPump)
        onPump();
}

void FakePlatform::showMessage(const Message &message)
{
    messages.append(message);
}

void FakePlatform::endProcess(int code)
{
    ended = true;
    exitCode = code;
}

std::function<std::uint32_t()> steppingClock(std::uint32_t start, std::uint32_t step)
{
    // The closure keeps its own count, so each clock made here advances independently.
    return [now = start, step]() mutable {
        const std::uint32_t reading = now;
        now += step;
        return reading;
    };
}
