// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/report.h"

#include "link/protocol_qt.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Builds the texts relayctl prints and writes them out. StatusText and StatusJson walk the relays
// from 1 to RelayCount, taking the state from the board's report and the name, trimmed, from the
// request. PrintFailure puts its text through OneLine and hands the finished line to Print, which
// does the encoding and the flush.
QString StatusText(const RelayStatus &status, const Request &request)
{
    QString text;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        const bool on = status.isOn(relay);
        const QString name = request.relayName(relay).trimmed();
        text += QStringLiteral("%1 %2").arg(relay, 2).arg(on ? QStringLiteral("on")
                                                             : QStringLiteral("off"));
        // One more space after on than after off starts the names in the same column: " 3 on
        // Pump", " 4 off  Fan".
        if (!name.isEmpty())
            text += (on ? QStringLiteral("   ") : QStringLiteral("  ")) + name;
        text += QLatin1Char('\n');
    }
    return text;
}

QString StatusJson(const RelayStatus &status, const Request &request)
{
    QJsonArray relays;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        QJsonObject entry{{QStringLiteral("relay"), relay},
                          {QStringLiteral("on"), status.isOn(relay)}};
        const QString name = request.relayName(relay).trimmed();
        if (!name.isEmpty())
            entry.insert(QStringLiteral("name"), name);
        relays.append(entry);
    }
    const QJsonObject all{{QStringLiteral("status"), status.text()},
                          {QStringLiteral("relays"), relays}};
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QString OneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The second range, 0x7f to 0x9f, is DEL and the C1 controls, some of which a terminal may
        // obey like escape sequences.
        const bool control = u < 0x20 || (u >= 0x7f && u < 0xa0);
        if (!control) {
            line += c;
            continue;
        }
        switch (u) {
        case u'\n':
            line += QLatin1String("\\n");
            break;
        case u'\r':
            line += QLatin1String("\\r");
            break;
        case u'\t':
            line += QLatin1String("\\t");
            break;
        default:
            // Two digits are enough, as no character above 0x9f gets here; 7 becomes \x07.
            line += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        }
    }
    return line;
}

void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Text without a line end, such as the pulse countdown, could otherwise stay in the buffer.
    std::fflush(stream);
}

void PrintFailure(const QString &text)
{
    Print(stderr,
          QCoreApplication::applicationName() + QStringLiteral(": ") + OneLine(text) + u'\n');
}
