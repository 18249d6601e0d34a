// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

// The exit classes every program on the link reports with: relayctl's exit status, and the
// code a bridge replies with. relayctl's man page and --help list the same numbers.
enum class ExitStatus : int {
    Done = 0,         // done, and the board's read-back confirms it
    NotFollowed = 1,  // the board did not do what was asked: its read-back differs
    Usage = 2,        // the command line or the setup file is wrong; nothing was touched
    PortUnusable = 3, // no such port, not a serial port, no permission, or it went away
    PortInUse = 4,    // another program holds the port
    NoAnswer = 5,     // the board does not answer
};
