// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP turned into a Qt signal on the event loop (the handler only
// writes the signal's number to a pipe), so that a stop is handled like any other event: the
// bridge finishes what it is doing with the board, switches off what it pulsed, and ends; a
// window ends as EXIT does. One at a time in a process; without POSIX signals, never emitted.
class StopRequests : public QObject
{
    Q_OBJECT

public:
    StopRequests();
    ~StopRequests() override;
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

signals:
    void requested(int signal);

private:
    void take();

    std::unique_ptr<QSocketNotifier> m_notifier;
};
