// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// relayctl's options, in the order --help lists them.
struct Options {
    Options();

    QCommandLineOption port, baud, setup, json, wait, broker, id, help, version;

    QList<const QCommandLineOption *> list() const;
};

// QCommandLineParser reads "-1" as an option; a negative number is an argument here (a pulse
// length or a relay), so it is hidden from the parser (marked) and given back afterwards.
QStringList MaskedNegatives(const QStringList &arguments);
QString Unmasked(const QString &text);

// Qt's complaint about the options, in relayctl's words; arguments as the parser had them.
QString OptionError(const QCommandLineParser &parser, const QStringList &arguments);
