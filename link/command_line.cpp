// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Gives programs without windows their standard options and the usage error, help and version
// texts, which are returned as strings for the caller to print; SetUpParser has to run before the
// parser parses.
StandardOptions SetUpParser(QCommandLineParser &parser, const QString &description)
{
    parser.setApplicationDescription(description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    StandardOptions options{
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                           QStringLiteral("Show this help and end.")),
        QCommandLineOption(QStringLiteral("version"), QStringLiteral("Show the version and end."))};
    parser.addOptions({options.help, options.version});
    return options;
}

QString ParserErrorText(const QCommandLineParser &parser, const QString &helpHint)
{
    QString text = parser.errorText();
    // Qt's message may end in a full stop; it comes off so that the hint, which brings its own
    // leading space, stands inside the sentence.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + helpHint + QLatin1Char('.');
}

QString ParserHelpText(const QCommandLineParser &parser)
{
    QString text = parser.helpText();
    // The program's name lies between the first two spaces: in "Usage: ./relayctl [options]" they
    // are at 6 and 17, so 10 characters are replaced. Without both spaces the text stays as Qt
    // made it.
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
