// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/run.h"

#include "relayctl/board.h"
#include "relayctl/console_platform.h"
#include "relayctl/report.h"
#include "relayctl/request.h"
#include "relayctl/stop_signals.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

int Fail(const Failure &failure)
{
    PrintFailure(failure.text);
    return int(failure.status);
}

bool OnTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDOUT_FILENO) == 1;
#else
    return false;
#endif
}

// On, wait, off. No signal that the terminal or a supervisor sends can end the process while
// the relay is on: each ends the wait instead, and the OFF is sent and checked first.
int Pulse(Board &board, const Request &request)
{
    const int relay = request.relays.front();
    StopSignals stops;
    const QString what = board.relayText(relay);
    if (std::optional<Failure> failure = board.switchRelays({relay}, true)) {
        // Unless the board said the relay is off, it may be on: switch it off all the same.
        if (failure->status != ExitStatus::NotFollowed) {
            const std::optional<Failure> off = board.switchRelays({relay}, false);
            failure->text +=
                !off ? QStringLiteral(" An OFF was sent, and the board reports %1 off.").arg(what)
                : off->status == ExitStatus::PortUnusable
                    ? QStringLiteral(" No OFF could be sent: %1 may still be on.").arg(what)
                    : QStringLiteral(" An OFF was sent, but not confirmed: %1 may still be on.")
                          .arg(what);
        }
        return Fail(*failure);
    }
    const bool terminal = OnTerminal();
    const int signal = stops.wait(request.pulseMs, [&](int seconds) {
        if (terminal)
            Print(stdout, QStringLiteral("\r%1 on, %2 s to go\033[K").arg(what).arg(seconds));
    });
    if (terminal)
        Print(stdout, QStringLiteral("\r\033[K"));
    if (std::optional<Failure> failure = board.switchRelays({relay}, false)) {
        failure->text = (signal != 0 ? QStringLiteral("%1 ended the pulse; %2 may still be on: %3")
                                           .arg(SignalName(signal), what, failure->text)
                                     : QStringLiteral("the pulse ended; %1 may still be on: %2")
                                           .arg(what, failure->text));
        return Fail(*failure);
    }
    if (request.json)
        Print(stdout, StatusJson(board.status(), request));
    if (signal != 0)
        return SignalExitStatus(signal);
    // One that came while the OFF went out: the relay is off, the caller still asked to stop.
    if (const int late = stops.pending(); late != 0)
        return SignalExitStatus(late);
    return int(ExitStatus::Done);
}

} // namespace

int RunRelayctl(const QStringList &arguments)
{
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.request) {
        if (parsed.usage.status != ExitStatus::Done)
            return Fail(parsed.usage);
        Print(stdout, parsed.output);
        return int(ExitStatus::Done);
    }
    const Request &request = *parsed.request;

    ConsolePlatform platform;
    Board board(request, platform);
    if (std::optional<Failure> failure = board.open())
        return Fail(*failure);
    if (qEnvironmentVariableIsSet("RELAYCTL_TIMING"))
        Print(stderr, QStringLiteral("relayctl: the board answered %1 ms after the open began\n")
                          .arg(board.openMs()));

    std::optional<Failure> failure;
    switch (request.command) {
    case Command::Status:
        break;
    case Command::On:
    case Command::Off:
        failure = board.switchRelays(request.relays, request.command == Command::On);
        break;
    case Command::AllOff: {
        QList<int> all;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            all << relay;
        failure = board.switchRelays(all, false);
        break;
    }
    case Command::Pulse:
        return Pulse(board, request);
    case Command::Reset:
        failure = board.restart();
        break;
    }
    if (failure)
        return Fail(*failure);
    if (request.json)
        Print(stdout, StatusJson(board.status(), request));
    else if (request.command == Command::Status)
        Print(stdout, StatusText(board.status(), request));
    return int(ExitStatus::Done);
}
