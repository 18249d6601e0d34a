// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/board_choice.h"
#include "console/failure.h"
#include "link/pulse_length.h"
#include "relayctl/commands.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What one relayctl call asks for, read from its command line (and setup file) before the
// port is touched.

// The board (port, rate, names) as ChooseBoard reads it, and what to do with it.
struct Request : BoardChoice {
    Command command = Command::Status;
    QList<int> relays; // as given, each once; all, ranges and names read as numbers
    int pulseMs = 0;
    bool json = false;
    qint64 waitMs = 0; // --wait: how long a port held by another program is waited for
    QString broker;    // --broker: through this MQTT broker's relay-mqtt instead of the port
    QString bridgeId;  // --id: that bridge's board
};

// The relays a report shows: for status and is-on those asked about, else all.
QList<int> ShownRelays(const Request &request);
// The longest pulse (a day), as relay-mqtt takes it too.
constexpr int LongestPulseSeconds = pulse::LongestSeconds;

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
