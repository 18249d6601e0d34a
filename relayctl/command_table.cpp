// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/command_table.h"

#include <QStringList>

namespace {

// Turns the Commands table into text for people: Form writes a command's name with the argument
// form ArgumentsText picks for its Takes value, and CommandNames joins the names into a phrase.
QString ArgumentsText(Takes takes)
{
    switch (takes) {
    case Takes::Nothing:
        break;
    case Takes::Relays:
        return QStringLiteral("RELAY...");
    case Takes::RelaysOrNone:
        return QStringLiteral("[RELAY...]");
    case Takes::OneRelay:
        return QStringLiteral("RELAY");
    case Takes::RelayAndSeconds:
        return QStringLiteral("RELAY SECONDS");
    }
    return {};
}

} // namespace

QString Form(const CommandEntry &entry)
{
    const QString arguments = ArgumentsText(entry.takes);
    return QLatin1String(entry.name) + (arguments.isEmpty() ? QString() : u' ' + arguments);
}

QString CommandNames()
{
    QStringList names;
    for (const CommandEntry &entry : Commands)
        names << QLatin1String(entry.name);
    // takeLast needs a non-empty list, which the fixed Commands table gives; three names a, b and
    // c would come out as "a, b or c".
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}
