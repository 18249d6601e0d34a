// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QCommandLineOption>
#include <QString>

class QCommandLineParser;

// What the programs without windows (relayctl, relay-mqtt) say about their command lines, the
// same way: read after parser.parse().

// The parser as these programs set it up: the description, a long option written with one
// dash as well as two, and -h/--help and --version, added and returned.
struct StandardOptions {
    QCommandLineOption help;
    QCommandLineOption version;
};
StandardOptions SetUpParser(QCommandLineParser &parser, const QString &description);

// The usage error for a line the parser could not read, with the hint to the help:
// "Unknown option 'x' (relayctl --help)."
QString ParserErrorText(const QCommandLineParser &parser, const QString &helpHint);

// --help's text, the program named as the application is (Qt names it as it was started, path
// and all).
QString ParserHelpText(const QCommandLineParser &parser);

// --version's line: "relayctl 1.0.0.1".
QString VersionText();
