// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <optional>

// Where the broker is and how to reach it: mqtt://host[:port] (1883 by default) or
// mqtts://host[:port] (TLS, 8883 by default). No user or password in the URL: they would show
// in the process list and in logs.
struct BrokerUrl {
    QString host = QStringLiteral("localhost");
    int port = 1883;
    bool tls = false;
    // TLS: the CA to check the broker with (empty: the system's), and a client certificate.
    QString caFile;
    QString certFile;
    QString keyFile;

    // mqtt://localhost:1883, as the user would write it again.
    QString text() const;
};

// The URL, or nothing with why set.
std::optional<BrokerUrl> ParseBrokerUrl(const QString &text, QString *why);
