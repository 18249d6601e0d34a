// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relayctl on Qt: the whole command line, every command and every failure.

#include "relayctl/qt_module.h"
#include "relayctl/run.h"
#include "relayctl_version.h"

#include <QCoreApplication>

extern "C" __attribute__((visibility("default"))) int relayctl_qt_main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(RELAYCTL_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAYCTL_VERSION));
    return RunRelayctl(QCoreApplication::arguments());
}
