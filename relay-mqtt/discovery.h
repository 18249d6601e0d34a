// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "mqtt/topics.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// Home Assistant's MQTT discovery for one board: one retained configuration per relay on
// <discovery prefix>/switch/<id>/relay<n>/config, a switch entity each, all of one device.
struct DiscoveryConfig {
    QString topic;
    QByteArray payload; // the JSON configuration
};

struct DiscoveryDevice {
    QString id;                      // the bridge's --id: the device's identifier and the node id
    QString version;                 // the bridge's version
    std::array<QString, 10> names{}; // channel names, relay 1 first; empty: "Relay n"
};

QList<DiscoveryConfig> DiscoveryConfigs(const QString &discoveryPrefix, const Topics &topics,
                                        const DiscoveryDevice &device);

// Home Assistant says it has (re)started with this payload on <discovery prefix>/status.
QString DiscoveryStatusTopic(const QString &discoveryPrefix);
inline constexpr char HomeAssistantOnline[] = "online";
