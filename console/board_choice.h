// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/failure.h"
#include "link/link_timing.h"
#include "link/protocol.h"

#include <QCommandLineParser>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The board a program without windows talks to: its port, its rate and its channel names.
struct BoardChoice {
    QString device;     // the path to open
    QString deviceNote; // why a port number became this device, said when it cannot be opened
    qint32 baud = DefaultBaudRate;
    std::array<QString, protocol::RelayCount> names{}; // from the setup file; [0] is relay 1

    QString relayName(int relay) const { return names[std::size_t(relay - 1)]; }
};

// The port and rate without --port, --baud, a setup file or the environment's defaults.
inline const QString DefaultDevice = QStringLiteral("/dev/ttyACM0");
constexpr qint32 DefaultBaud = DefaultBaudRate;

// The values of --port, --baud and --setup as given; nothing for an option not given.
struct BoardOptions {
    std::optional<QString> port;
    std::optional<QString> baud;
    std::optional<QString> setup;
};

// The values of --port, --baud and --setup where the command line sets them, each passed
// through value when one is given (relayctl gives back the negative numbers it hid).
BoardOptions GivenBoardOptions(const QCommandLineParser &parser, const QCommandLineOption &port,
                               const QCommandLineOption &baud, const QCommandLineOption &setup,
                               const std::function<QString(const QString &)> &value = {});

// What the port is wanted for.
enum class PortUse {
    Open,     // to open it: with no port given, the one board there is
    NameOnly, // only as a --port gives it (a bridge holds the port)
    None,     // not at all (the channel names only)
};

// The choice, or why it cannot be made: a setup file that cannot be read ends it at once;
// a wrong port and a wrong rate are told apart, so that a caller can put its own checks
// between them.
struct BoardChoiceResult {
    BoardChoice board;
    std::optional<Failure> setupFailure;
    std::optional<Failure> portFailure;
    std::optional<Failure> baudFailure;

    std::optional<Failure> firstFailure() const
    {
        return setupFailure ? setupFailure : portFailure ? portFailure : baudFailure;
    }
};

// Each of port, rate and names from the first that gives it: the options, then the
// environment (RELAYCTL_PORT, RELAYCTL_BAUD, RELAYCTL_SETUP), then the defaults; a setup file
// from --setup wins over the environment, one from RELAYCTL_SETUP does not. program: the name
// the usage errors send to for help ("relayctl" gives " (relayctl --help)").
BoardChoiceResult ChooseBoard(const BoardOptions &options, PortUse use, const QString &program);

// " (PROGRAM --help)", the end of a usage error.
QString HelpHintFor(const QString &program);
