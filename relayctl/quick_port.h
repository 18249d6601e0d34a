// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

// The board's port for relayctl's quick path, on the system's own calls: the lock file as Qt
// SerialPort takes it (the same folder, name and content, flock'd), the device opened for this
// process alone, the line set in one pass, HUPCL cleared so that the close resets nothing, as
// relayctl on Qt leaves it. Every step that does not go as a plain call expects gives up with
// the port left as it was found: locked by no one, its settings untouched.
class QuickPort
{
public:
    QuickPort() = default;
    QuickPort(const QuickPort &) = delete;
    QuickPort &operator=(const QuickPort &) = delete;
    // Leaves the port as it was found, unless it was closed.
    ~QuickPort();

    // Whether the quick path can set this rate (a rate the system names).
    static bool Takes(long baud);

    // Takes the port; false when it is locked, held, no terminal, or may have just reset the
    // board (HUPCL was set: the last close dropped DTR), which a plain call does not wait for.
    [[nodiscard]] bool open(const std::string &device, long baud);
    // Asks the board, once: its states, relay 1 first, when its whole reply came within one
    // attempt's time (as the link waits for it).
    [[nodiscard]] std::optional<std::string> status();
    // One command line, on the wire when this returns.
    [[nodiscard]] bool sendLine(std::string_view text);
    // The end of a call that went as asked: the settings as found, but HUPCL clear; the lock
    // gone.
    void close();

private:
    void release(bool hangUpCleared);
    bool dropInput();

    int m_port = -1;
    int m_lock = -1;
    long m_baud = 0;
    std::string m_lockPath;
    termios m_found{};
    bool m_settingsFound = false;
};
