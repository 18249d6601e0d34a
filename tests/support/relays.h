// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "link/protocol.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <initializer_list>
#include <string_view>

namespace board {

// A board's relays, relay 1 first, as the emulator and the simulated Uno report them.
using Relays = std::array<bool, protocol::RelayCount>;

// The relays written as the status reply has them, "1000000000" for relay 1 alone on.
QString relayRow(const Relays &relays);
Relays relaysFromRow(const QString &row);
// The relays given on, the others off.
Relays relaysOn(std::initializer_list<int> on);

// A protocol text as bytes; and as a line, the way the programs put it on the wire.
QByteArray bytes(std::string_view text);
QByteArray line(std::string_view text);
QByteArray commandLine(int relay, bool on);  // Quillet's form, RELAY7ON
QByteArray twoDigitLine(int relay, bool on); // the board's two-digit form, RELAY 07 ON
QByteArray statusRequestLine();
// The board's answer to it.
QByteArray statusReply(const Relays &relays);

} // namespace board
