// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/console_platform.h"

#include "relayctl/report.h"

#include <cstdlib>

// Prints a message as one failure line, its secondary text in brackets, and ends the process only
// after releasing the ports, since std::exit unwinds nothing.
void ConsolePlatform::showMessage(const Message &message)
{
    QString text = message.text;
    if (!message.secondary.isEmpty())
        text += QStringLiteral(" (") + message.secondary + u')';
    PrintFailure(text);
}

void ConsolePlatform::endProcess(int exitCode)
{
    releasePorts();
    std::exit(exitCode);
}
