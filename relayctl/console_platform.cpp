// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/console_platform.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

void ConsolePlatform::showMessage(const Message &message)
{
    QTextStream err(stderr);
    err << QCoreApplication::applicationName() << ": " << message.text;
    if (!message.secondary.isEmpty())
        err << " (" << message.secondary << ")";
    err << Qt::endl;
}

void ConsolePlatform::endProcess(int exitCode)
{
    releasePorts();
    std::exit(exitCode);
}
