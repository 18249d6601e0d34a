// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// relayctl's exit status; the man page and --help list the same.
enum class ExitStatus : int {
    Done = 0,         // done, and the board's read-back confirms it
    NotFollowed = 1,  // the board did not do what was asked: its read-back differs
    Usage = 2,        // the command line or the setup file is wrong; nothing was touched
    PortUnusable = 3, // no such port, not a serial port, no permission, or it went away
    PortInUse = 4,    // another program holds the port
    NoAnswer = 5,     // the board does not answer
};

// After signal N ended a pulse, once the relay's OFF was sent and checked.
constexpr int SignalExitStatus(int signal)
{
    return 128 + signal;
}

// Why a command stopped: the status and one line for standard error that says what to do.
struct Failure {
    ExitStatus status = ExitStatus::Done;
    QString text;
};
