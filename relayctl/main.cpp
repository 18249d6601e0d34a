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
    // Everything a caller can see is done by now: the port is closed with its line settings put
    // back and its lock file gone, and every line has been written. Taking Qt and its libraries
    // down as well, destructor by destructor, would only hand back memory the kernel takes back
    // at once, and a script waits for it: 0.1 to 0.2 ms on every call here.
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check(); // what the skipped end would have looked for
#endif
    std::_Exit(status);
}
