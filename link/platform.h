// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

class MSComm;

// What the relay link needs from the desktop: a wrapping millisecond tick, an event pump,
// a modal message box and ending the process. Programs hand in DesktopPlatform (desktop/,
// on Widgets); tests hand in one with a scripted clock that records the boxes instead of
// showing them. Nothing here needs more than Qt Core.

struct Message {
    QString title;     // "FILE WARNING", "WARNING"
    QString text;      // the exact message text
    QString secondary; // why, in the operating system's words; may be empty
};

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

    // A modal box with one OK button and no icon; returns once it is dismissed.
    virtual void showMessage(const Message &message) = 0;

    // Ends the process at once, closing the ports handed to releaseAtEnd first. A test double
    // may record the call and return instead.
    virtual void endProcess(int exitCode) = 0;

    // A port for the end to close: the process's way out skips the destructors, and the
    // port's lock file and line settings must not outlive it. A program hands in its window's
    // port; one destroyed before the end is left out.
    void releaseAtEnd(MSComm &port);

protected:
    // Closes the ports handed in: each lock file goes and the line settings are put back as
    // they were before the open. Nothing is sent. For endProcess, before the process ends.
    void releasePorts();

private:
    std::vector<QPointer<MSComm>> m_portsToRelease;
};

// A monotonic millisecond clock, truncated to 32 bits: what a Platform's tickCount gives.
std::uint32_t MonotonicTickCount();

// Processes every pending event of the calling thread and then, when maxWaitMs > 0, sleeps
// until the next event arrives or maxWaitMs passes, whichever comes first.
void PumpEvents(int maxWaitMs);
