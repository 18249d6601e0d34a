// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/console_platform.h"

#include "relayctl/report.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

void ConsolePlatform::showMessage(const Message &message)
{
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << OneLine(message.text);
    if (!message.secondary.isEmpty())
        err << " (" << OneLine(message.secondary) << ")";
    err << Qt::endl;
}

void ConsolePlatform::endProcess(int exitCode)
{
    releasePorts();
    std::exit(exitCode);
}
