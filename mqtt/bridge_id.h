// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

// The board's name on the network when --id is not given, stable across replugs: the name
// of its /dev/serial/by-id entry when the device is one of those (its USB serial number is
// in it), else the port's own name (ttyACM0, relay-controller); made topic-safe (TopicSafe).
// byIdFolder is /dev/serial/by-id outside the tests.
QString DefaultBridgeId(const QString &device,
                        const QString &byIdFolder = QStringLiteral("/dev/serial/by-id"));
