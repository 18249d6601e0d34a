// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QStringView>

#include <optional>

// The longest pulse: a day. Longer is almost surely a slip (milliseconds typed as seconds),
// and a day of milliseconds stays far inside the 32-bit millisecond timers (24.8 days).
constexpr int LongestPulseSeconds = 24 * 60 * 60;

// A pulse's length given in seconds ("3", "0.5", "2.", ".25", an optional sign), in whole
// milliseconds: from 1 ms to LongestPulseSeconds; nothing for anything else. relayctl's pulse
// argument and the MQTT bridge's pulse payload read alike.
std::optional<int> PulseMsFromSeconds(QStringView seconds);
