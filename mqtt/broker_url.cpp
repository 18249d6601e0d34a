// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "mqtt/broker_url.h"

#include <QUrl>

// Turns a broker's address into text and back. ParseBrokerUrl() checks the URL part by part, and
// at the first part that fails it sets why and returns nothing. text() writes the port even when
// it is the default one.
QString BrokerUrl::text() const
{
    // QUrl gives an IPv6 host without its brackets; they are put back to keep its colons apart
    // from the port's, so ::1 is written [::1]:1883.
    const QString host6 = host.contains(u':') ? u'[' + host + u']' : host;
    return (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + host6 + u':' +
           QString::number(port);
}

std::optional<BrokerUrl> ParseBrokerUrl(const QString &text, QString *why)
{
    const QUrl url(text, QUrl::StrictMode);
    BrokerUrl broker;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"mqtt" && scheme != u"mqtts")) {
        *why = QStringLiteral("the broker \"%1\" is not an mqtt://HOST[:PORT] or "
                              "mqtts://HOST[:PORT] URL")
                   .arg(text);
        return std::nullopt;
    }
    if (!url.userInfo().isEmpty()) {
        *why = QStringLiteral("the broker URL must not carry a user or a password: give them "
                              "with --password-file or in the environment");
        return std::nullopt;
    }
    // A lone slash after the host is let through, as it names no path.
    if (url.host().isEmpty() || !(url.path().isEmpty() || url.path() == u"/") || url.hasQuery() ||
        url.hasFragment()) {
        *why = QStringLiteral("the broker \"%1\" is not an mqtt://HOST[:PORT] or "
                              "mqtts://HOST[:PORT] URL")
                   .arg(text);
        return std::nullopt;
    }
    broker.tls = scheme == u"mqtts";
    broker.host = url.host();
    // The default stands in for a port left out; a port written as 0 stays 0 and is refused below.
    broker.port = url.port(broker.tls ? 8883 : 1883);
    if (broker.port < 1 || broker.port > 65535) {
        *why = QStringLiteral("the broker's port must be 1 to 65535");
        return std::nullopt;
    }
    return broker;
}
