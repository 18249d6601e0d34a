// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relay-mqtt: one relay controller on an MQTT broker.

#include "console/console_platform.h"
#include "console/printing.h"
#include "link/stop_requests.h"
#include "relay-mqtt/bridge.h"
#include "relay-mqtt_version.h"

#include <QCoreApplication>

#include <cstdio>

// Runs the bridge from command line to exit status: the arguments become settings, the settings a
// Bridge, and the event loop then carries the work until the bridge reports that it has finished.
// A stop request goes to the bridge rather than ending the loop, so the bridge decides when to
// leave and with which status.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(RELAY_MQTT_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAY_MQTT_VERSION));
    const ParsedBridgeLine parsed = ParseBridgeCommandLine(QCoreApplication::arguments());
    // No settings means either a usage failure or text that was asked for, such as --help; the
    // status tells them apart.
    if (!parsed.settings) {
        if (parsed.usage.status != ExitStatus::Done) {
            PrintFailure(parsed.usage.text);
            return int(parsed.usage.status);
        }
        Print(stdout, parsed.output);
        return 0;
    }
    const BridgeSettings &settings = *parsed.settings;
    // The board's name on the network, first, for whoever reads the output or the journal.
    Print(stdout, QStringLiteral("relay-mqtt: board %1 as %2 on %3, topics under %4/%2/\n")
                      .arg(OneLine(settings.board.device), settings.id, settings.broker.text(),
                           settings.prefix));

    ConsolePlatform platform;
    StopRequests stops;
    // Declared last, so it is destroyed before the platform it was given.
    Bridge bridge(settings, platform);
    QObject::connect(&stops, &StopRequests::requested, &bridge, &Bridge::stop);
    QObject::connect(&bridge, &Bridge::finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    QString why;
    if (!bridge.start(&why)) {
        PrintFailure(why);
        return int(ExitStatus::Usage);
    }
    return QCoreApplication::exec();
}
