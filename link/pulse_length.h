// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QStringView>

#include <optional>

// A pulse's length as the programs without windows take it, in seconds: relayctl's pulse
// argument and relay-mqtt's pulse payload read alike.
namespace pulse {

// The longest pulse: a day. Longer is almost surely a slip (milliseconds typed as seconds),
// and a day of milliseconds stays far inside the 32-bit millisecond timers (24.8 days).
constexpr int LongestSeconds = 24 * 60 * 60;

// "3", "-0.5", "2.", ".25" (an optional sign, digits, at most one point) as a number; nothing
// for anything else. relayctl's --wait reads its seconds so too.
std::optional<double> DecimalSeconds(QStringView seconds);

// "3", "0.5", "2.", ".25" (an optional sign, digits, at most one point), from 0.001 to
// LongestSeconds, in whole milliseconds; nothing for anything else.
std::optional<int> MsFromSeconds(QStringView seconds);

} // namespace pulse
