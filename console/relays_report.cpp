// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "console/relays_report.h"

#include "console/printing.h"
#include "console/relay_line.h"
#include "link/protocol_qt.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

} // namespace

// Turns a board's relay states and the setup's channel names into text or JSON. The status
// functions follow the caller's list of relays in its order, while the names functions go from 1
// to RelayCount. Names are trimmed first, and one that is then empty is left out. The JSON forms
// end in Compact, which adds the closing line feed.
QList<int> AllRelays()
{
    QList<int> all;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        all << relay;
    return all;
}

namespace {

// Shared by StatusJson and FailureJson, so a relay has the same shape in both. QJsonObject keeps
// its keys sorted, so the name comes out first although it is inserted last.
QJsonArray RelaysJson(const RelayStatus &status, const BoardChoice &board, const QList<int> &shown)
{
    QJsonArray relays;
    for (const int relay : shown) {
        QJsonObject entry{{QStringLiteral("relay"), relay},
                          {QStringLiteral("on"), status.isOn(relay)}};
        const QString name = board.relayName(relay).trimmed();
        if (!name.isEmpty())
            entry.insert(QStringLiteral("name"), name);
        relays.append(entry);
    }
    return relays;
}

QString Compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

} // namespace

QString StatusText(const RelayStatus &status, const BoardChoice &board, const QList<int> &shown)
{
    QString text;
    for (const int relay : shown) {
        const bool on = status.isOn(relay);
        const QString name = board.relayName(relay).trimmed();
        text += QString::fromStdString(RelayLine(relay, on));
        // The gap is one space wider after "on" than after "off", so names line up: " 3 on" plus
        // three and "10 off" plus two both make eight characters.
        if (!name.isEmpty())
            text += (on ? QStringLiteral("   ") : QStringLiteral("  ")) + name;
        text += QLatin1Char('\n');
    }
    return text;
}

QString StatusJson(const RelayStatus &status, const BoardChoice &board, const QList<int> &shown)
{
    return Compact({{QStringLiteral("status"), status.text()},
                    {QStringLiteral("relays"), RelaysJson(status, board, shown)}});
}

QString FailureJson(const Failure &failure, const RelayStatus &status, const BoardChoice &board)
{
    QJsonObject all{{QStringLiteral("error"), failure.text},
                    {QStringLiteral("exit"), int(failure.status)}};
    // Without a report both keys are left out together, so a script can tell an unknown state from
    // relays that are off.
    if (!status.text().isEmpty()) {
        all.insert(QStringLiteral("relays"), RelaysJson(status, board, AllRelays()));
        all.insert(QStringLiteral("status"), status.text());
    }
    return Compact(all);
}

QString NamesText(const BoardChoice &board)
{
    QString text;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        const QString name = board.relayName(relay).trimmed();
        // OneLine turns a tab or line feed inside a name into visible characters, so the first
        // real tab is the separator and each record stays on one line. The name is filled in last,
        // so a %1 within it is not taken for a place marker.
        if (!name.isEmpty())
            text += QStringLiteral("%1\t%2\n").arg(relay).arg(OneLine(name));
    }
    return text;
}

QString NamesJson(const BoardChoice &board)
{
    QJsonArray names;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        const QString name = board.relayName(relay).trimmed();
        // The name goes in without OneLine: JSON does its own escaping, and a script gets back the
        // exact trimmed name.
        if (!name.isEmpty())
            names.append(
                QJsonObject{{QStringLiteral("relay"), relay}, {QStringLiteral("name"), name}});
    }
    return Compact({{QStringLiteral("names"), names}});
}
