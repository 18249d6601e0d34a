// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/link_timing.h"
#include "link/protocol.h"
#include "relayctl/exit_status.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// What one relayctl call asks for, read from its command line (and setup file) before the
// port is touched.
enum class Command { Status, On, Off, AllOff, Pulse, Reset };

struct Request {
    Command command = Command::Status;
    QList<int> relays; // on, off: as given; pulse: the one relay
    int pulseMs = 0;
    QString device; // the path to open
    qint32 baud = 0;
    std::array<QString, protocol::RelayCount> names{}; // from the setup file; [0] is relay 1
    bool json = false;

    QString relayName(int relay) const { return names[std::size_t(relay - 1)]; }
};

// The port and rate without --port, --baud or a setup file.
inline const QString DefaultDevice = QStringLiteral("/dev/ttyACM0");
constexpr qint32 DefaultBaud = DefaultBaudRate;
// The longest pulse: a day. Longer is almost surely a slip (milliseconds typed as seconds),
// and a day of milliseconds stays far inside the 32-bit millisecond timers (24.8 days).
constexpr int LongestPulseSeconds = 24 * 60 * 60;

// What the command line asks for: a request to carry out, or text to print and the status to
// end with at once (--help and --version on standard output, a usage error on standard error).
struct ParsedCommandLine {
    std::optional<Request> request;
    QString output;
    Failure usage;
};

// arguments as main() has them, the program's name first. Reads the setup file when one is
// named; touches no port.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);
