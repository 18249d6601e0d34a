// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "desktop/end_signals.h"

#include "desktop/window_platform.h"

#include "link/stop_requests.h"

#include <QCoreApplication>

#include <utility>

// Only the first call takes the signals; later ones return at once. The request object belongs to
// the application, and its single-shot connection passes on one signal: SIGTERM, number 15, ends
// with code 143.
void EndProcessOnSignals(WindowPlatform &platform)
{
    static bool taken = false;
    if (std::exchange(taken, true))
        return;
    auto *requests = new StopRequests;
    requests->setParent(QCoreApplication::instance());
    QObject::connect(
        requests, &StopRequests::requested, requests,
        [&platform](int number) { platform.endProcess(128 + number); }, Qt::SingleShotConnection);
}
