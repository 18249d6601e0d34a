// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// relayctl --help: the usage line, the commands from their table, the options, the exit
// statuses, wrapped to width columns.
QString HelpText(const QList<const QCommandLineOption *> &options, int width);
