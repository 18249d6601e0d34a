// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "tests/support/relays.h"

namespace board {

// Converts relay states between arrays and text and builds the wire bytes tests send or expect,
// taking the wording from the protocol helpers so that both sides share one definition.
QString relayRow(const Relays &relays)
{
    QString row;
    for (bool on : relays)
        row += QLatin1Char(on ? protocol::OnState : protocol::OffState);
    return row;
}

Relays relaysFromRow(const QString &row)
{
    Relays relays{};
    // Relays beyond a short row stay off and extra characters are ignored: "101" turns on relays 1
    // and 3.
    for (int i = 0; i < protocol::RelayCount && i < row.size(); ++i)
        relays[std::size_t(i)] = row[i] == QLatin1Char(protocol::OnState);
    return relays;
}

Relays relaysOn(std::initializer_list<int> on)
{
    Relays relays{};
    // Relays are numbered from 1, so relay 1 is index 0. at() throws for a number outside the
    // range, 0 included.
    for (const int relay : on)
        relays.at(std::size_t(relay - 1)) = true;
    return relays;
}

QByteArray bytes(std::string_view text)
{
    // The length is passed explicitly because a string_view need not end in a null.
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray line(std::string_view text)
{
    return bytes(text) + protocol::LineEnd;
}

QByteArray commandLine(int relay, bool on)
{
    return line(protocol::CommandText(relay, on));
}

QByteArray twoDigitLine(int relay, bool on)
{
    return line(protocol::TwoDigitCommandText(relay, on));
}

QByteArray statusRequestLine()
{
    return line(protocol::StatusRequest);
}

QByteArray statusReply(const Relays &relays)
{
    return QByteArray::fromStdString(protocol::StatusReply(relays));
}

} // namespace board
