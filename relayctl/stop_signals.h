// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <functional>

// SIGINT, SIGTERM and SIGHUP held back while a pulse runs, so that none of them can end the
// process while a relay is on: each is taken by wait() instead, and the relay switched off.
// On a platform without POSIX signals nothing is held and wait() only waits.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals(); // lets go; a signal still held back is dropped, not delivered
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Waits ms, calling secondsLeft with the whole seconds still to go (rounded up) at the
    // start and whenever that number changes. Returns the signal that ended the wait, or 0.
    int wait(int ms, const std::function<void(int secondsLeft)> &secondsLeft);

    // A signal that came since, or 0; taken.
    int pending();
};
