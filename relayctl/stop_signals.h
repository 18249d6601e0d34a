// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <functional>

// After signal N ended a pulse, once the relay's OFF was sent and checked.
constexpr int SignalExitStatus(int signal)
{
    return 128 + signal;
}

// Every signal whose default would end the process, held back while a pulse runs, so that none
// of them can end it while a relay is on: each is taken by wait() instead, and the relay
// switched off. Not held: SIGKILL, which nothing can hold; the faults a program raises on
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), which cannot be handled safely;
// and any signal that was ignored when the process started (nohup, a shell's background job),
// which stays ignored. On a platform without POSIX signals nothing is held and wait() only
// waits.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals(); // lets go; a signal still held back is dropped, not delivered
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Waits ms, calling secondsLeft with the whole seconds still to go (rounded up) at the
    // start and whenever that number changes. The end is a point on the monotonic clock, which
    // runs on while the process is stopped: a process continued past it ends the wait at once.
    // Returns the signal that ended the wait, or 0.
    int wait(int ms, const std::function<void(int secondsLeft)> &secondsLeft);

    // A signal that came since, or 0; taken.
    int pending();
};

// "SIGQUIT", "SIGRTMIN+3"; "signal N" for a number the system does not name.
QString SignalName(int signal);
