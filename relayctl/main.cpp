// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relayctl: the relay controller from a shell or a script.

#include "relayctl/run.h"
#include "relayctl_version.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(RELAYCTL_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAYCTL_VERSION));
    return RunRelayctl(QCoreApplication::arguments());
}
