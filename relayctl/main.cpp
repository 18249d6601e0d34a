// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// relayctl: the relay controller from a shell or a script.

#include "relayctl/run.h"
#include "relayctl_version.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral(RELAYCTL_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAYCTL_VERSION));
    const int status = RunRelayctl(QCoreApplication::arguments());
    // Everything a caller can see is done by now (the port closed with its line settings put
    // back, its lock file gone, every line written): ending at once spares a script the wait
    // for Qt's teardown, which only hands back memory the kernel takes back anyway.
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check(); // what the skipped end would have looked for
#endif
    std::_Exit(status);
}
