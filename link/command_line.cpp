// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

QString ParserErrorText(const QCommandLineParser &parser, const QString &helpHint)
{
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + helpHint + QLatin1Char('.');
}

QString ParserHelpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    const qsizetype name = text.indexOf(QLatin1Char(' '));
    const qsizetype after = text.indexOf(QLatin1Char(' '), name + 1);
    if (name > 0 && after > name)
        text.replace(name + 1, after - name - 1, QCoreApplication::applicationName());
    return text;
}

QString VersionText()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') +
           QCoreApplication::applicationVersion() + QLatin1Char('\n');
}
