// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "emulator/relay_emulator.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The line's floor as this rig reaches it: a client with no window that writes the lines
// itself and waits in poll(), against an emulator of its own at the same baud rate. What it
// takes is the pty's, the emulator's and the line's share of every figure, never a program's.
class IdealClient
{
public:
    explicit IdealClient(int baud);
    ~IdealClient();
    IdealClient(const IdealClient &) = delete;
    IdealClient &operator=(const IdealClient &) = delete;

    bool start();
    std::string error() const { return m_error; }

    // A command line: from the write to its last byte at the emulator, in ms.
    std::optional<double> line(const std::string &text);

    // Command lines, then a status query: from the first write until "st=" and the ten
    // characters after it have been read, as a program reading the reply must see them; in
    // ms. Text before "st=" (the CR LF of an earlier reply, late) is passed over, not counted.
    // The reply's own CR LF is read before returning and not timed.
    std::optional<double> exchange(const std::vector<std::string> &before);

private:
    bool writeAll(const std::string &bytes);
    // Reads what has arrived into m_received; false on a read error.
    bool readAvailable();
    void readUntil(const std::function<bool()> &done, int timeoutMs);

    RelayEmulator m_emulator;
    int m_fd = -1;
    std::string m_received;
    std::string m_error;
};
