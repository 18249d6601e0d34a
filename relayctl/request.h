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
enum class Command { Status, IsOn, On, Off, Toggle, AllOff, Pulse, Reset, List, Names };

struct Request {
    Command command = Command::Status;
    QList<int> relays; // as given, each once; all, ranges and names read as numbers
    int pulseMs = 0;
    QString device;     // the path to open
    QString deviceNote; // why a port number became this device, said when it cannot be opened
    qint32 baud = 0;
    std::array<QString, protocol::RelayCount> names{}; // from the setup file; [0] is relay 1
    bool json = false;
    qint64 waitMs = 0; // --wait: how long a port held by another program is waited for

    QString relayName(int relay) const { return names[std::size_t(relay - 1)]; }
};

// The port and rate without --port, --baud, a setup file or the environment's defaults.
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
    bool json = false; // --json was read: a usage error is printed as JSON as well
};

// arguments as main() has them, the program's name first. Reads the setup file when one is
// named (--setup, else RELAYCTL_SETUP), and the environment's defaults (RELAYCTL_PORT,
// RELAYCTL_BAUD); touches no port. helpWidth: the columns --help is wrapped to.
ParsedCommandLine ParseCommandLine(const QStringList &arguments, int helpWidth = 80);
