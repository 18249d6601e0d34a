// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

// The line protocol in the forms the link and the windows hold: QString and QByteArray.

#include "link/protocol.h"

#include <QByteArray>
#include <QChar>
#include <QString>

namespace protocol {

// A protocol text (plain ASCII) as a QString.
inline QString QText(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

inline QString QCommandText(int relay, bool on)
{
    return QText(CommandText(relay, on));
}

// The candidate of a reply as it came off the line, one character per byte.
inline QString StatusCandidate(const QByteArray &reply)
{
    return QText(StatusCandidate(std::string_view(reply.constData(), std::size_t(reply.size()))));
}

// The states of the board's whole reply in what came off the line, or nothing (ExactStatus).
inline QString ExactStatus(const QByteArray &reply)
{
    return QText(ExactStatus(std::string_view(reply.constData(), std::size_t(reply.size()))));
}

inline bool HasStatusLength(const QString &candidate)
{
    return candidate.size() == RelayCount;
}

inline bool IsOn(QChar state)
{
    return state == QLatin1Char(OnState);
}

} // namespace protocol
