// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/board_choice.h"
#include "console/failure.h"
#include "mqtt/broker_url.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one relay-mqtt runs with, read from its command line, its password file and the
// environment before anything is opened.
struct BridgeSettings {
    BoardChoice board; // the port, the rate and the channel names, as relayctl reads them
    BrokerUrl broker;
    QString id;
    QString prefix = QStringLiteral("relay-control");
    bool discovery = true;
    QString discoveryPrefix = QStringLiteral("homeassistant");
    int pollMs = 5000; // 0: never
    QString username;
    QString password; // never printed
};

constexpr int DefaultPollMs = 5000;

// The environment's credentials, when no --password-file is given.
inline constexpr char UsernameVariable[] = "RELAY_MQTT_USERNAME";
inline constexpr char PasswordVariable[] = "RELAY_MQTT_PASSWORD";

struct ParsedBridgeLine {
    std::optional<BridgeSettings> settings;
    QString output; // --help, --version
    Failure usage;
};

// arguments as main() has them, the program's name first; environment for the credentials.
ParsedBridgeLine ParseBridgeCommandLine(const QStringList &arguments);
