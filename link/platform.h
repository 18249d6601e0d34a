// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QPointer>
#include <cstdint>
#include <vector>

class MSComm;

// What every program on the relay link needs from around it: a wrapping millisecond tick, an
// event pump, and the ports released at the end. Programs hand in their own (DesktopPlatform
// in desktop/, ConsolePlatform in relayctl/); tests hand in one with a scripted clock. Nothing
// here needs more than Qt Core.

class Platform
{
public:
    virtual ~Platform() = default;

    // Milliseconds since some fixed moment, 32 bits, wrapping like GetTickCount.
    virtual std::uint32_t tickCount() = 0;

    // The same clock in microseconds, wrapping with it (every TickWrapMicroseconds), for a wait
    // that must not end early and should end as soon as it may. Where the platform has
    // nothing finer, the tick count's milliseconds.
    virtual std::uint64_t tickMicroseconds() { return std::uint64_t(tickCount()) * 1000; }
    static constexpr std::uint64_t TickWrapMicroseconds = (std::uint64_t(1) << 32) * 1000;

    // Process every pending window event; when none is pending, wait for one for at most
    // maxWaitMs, so that a caller looping until a deadline does not spin.
    virtual void processEvents(int maxWaitMs) = 0;
    // The same, the wait bounded in microseconds; by default rounded up to milliseconds.
    virtual void processEventsFor(std::uint64_t maxWaitUs)
    {
        processEvents(int((maxWaitUs + 999) / 1000));
    }

    // A port for the end to close: a way out of the process that skips the destructors
    // (std::exit) must not leave the port's lock file and line settings behind. A program
    // hands in its window's port; one destroyed before the end is left out.
    void releaseAtEnd(MSComm &port);

    // Closes the ports handed in: each lock file goes and the line settings are put back as
    // they were before the open. Nothing is sent. For a program's end, before the process
    // ends.
    void releasePorts();

private:
    std::vector<QPointer<MSComm>> m_portsToRelease;
};

// A monotonic millisecond clock, truncated to 32 bits: what a Platform's tickCount gives.
std::uint32_t MonotonicTickCount();

// Processes every pending event of the calling thread and then, when maxWaitMs > 0, sleeps
// until the next event arrives or maxWaitMs passes, whichever comes first.
void PumpEvents(int maxWaitMs);
