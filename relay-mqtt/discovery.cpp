// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relay-mqtt/discovery.h"

#include "link/protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Builds the retained messages through which Home Assistant learns of the board's relays. Each
// pass of the loop pairs a topic with its JSON, taking the command, state and availability topics
// from the shared Topics object. Nothing is published here: the caller gets the finished list. The
// check below ties the size of the names array to the relay count, since the loop indexes one by
// the other.
static_assert(std::tuple_size_v<decltype(DiscoveryDevice::names)> == protocol::RelayCount);

QList<DiscoveryConfig> DiscoveryConfigs(const QString &discoveryPrefix, const Topics &topics,
                                        const DiscoveryDevice &device)
{
    // Prefixes every relay's unique_id as well as naming the device, so another id makes new
    // entities: id "abc", relay 3 gives relay-control_abc_relay3.
    const QString unique = QStringLiteral("relay-control_") + device.id;
    // The same object goes into each configuration; the equal identifiers are what join the
    // switches into one device.
    const QJsonObject deviceObject{
        {QStringLiteral("identifiers"), QJsonArray{unique}},
        {QStringLiteral("name"), QStringLiteral("Relay controller ") + device.id},
        {QStringLiteral("manufacturer"), QStringLiteral("Relay Control")},
        {QStringLiteral("model"), QStringLiteral("Arduino Uno relay controller")},
        {QStringLiteral("sw_version"), device.version},
    };
    QList<DiscoveryConfig> configs;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        // Relays count from 1, the array from 0. Trimming makes a name of blanks count as empty.
        const QString name = device.names[std::size_t(relay - 1)].trimmed();
        const QString object = QStringLiteral("relay%1").arg(relay);
        const QJsonObject config{
            {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Relay %1").arg(relay) : name},
            {QStringLiteral("unique_id"), unique + u'_' + object},
            {QStringLiteral("command_topic"), topics.relaySet(relay)},
            {QStringLiteral("state_topic"), topics.relay(relay)},
            {QStringLiteral("payload_on"), QStringLiteral("ON")},
            {QStringLiteral("payload_off"), QStringLiteral("OFF")},
            {QStringLiteral("state_on"), QStringLiteral("ON")},
            {QStringLiteral("state_off"), QStringLiteral("OFF")},
            {QStringLiteral("availability_topic"), topics.availability()},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
            // The state is the board's answer: never assumed from the command.
            {QStringLiteral("optimistic"), false},
            {QStringLiteral("qos"), 1},
            // Commands are not to be kept by the broker (a retained one is ignored anyway).
            {QStringLiteral("retain"), false},
            {QStringLiteral("device"), deviceObject},
        };
        // The topic takes the bare id, without the relay-control_ prefix:
        // homeassistant/switch/abc/relay3/config.
        configs.append({discoveryPrefix + QStringLiteral("/switch/") + device.id + u'/' + object +
                            QStringLiteral("/config"),
                        QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return configs;
}

QString DiscoveryStatusTopic(const QString &discoveryPrefix)
{
    return discoveryPrefix + QStringLiteral("/status");
}
