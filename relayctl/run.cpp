// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/run.h"

#include "link/protocol_qt.h"
#include "relayctl/board.h"
#ifdef RELAYCTL_BROKER_MODULE
#include "relayctl/broker_module.h"
#endif
#include "console/console_platform.h"
#include "console/port_list.h"
#include "console/printing.h"
#include "console/relays_report.h"
#include "relayctl/request.h"
#include "relayctl/stop_signals.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Every failure: one line on standard error, and with --json one object on standard output
// with the relays the board last reported.
int Fail(const Failure &failure, bool json, const RelayStatus &status = {},
         const Request &request = {})
{
    PrintFailure(failure.text);
    if (json)
        Print(stdout, FailureJson(failure, status, request));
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

// The columns --help is wrapped to: COLUMNS, else the terminal's, else 80.
int HelpWidth()
{
    constexpr int Narrowest = 40;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    // COLUMNS=20 gives 40. Zero, a negative number or no number at all is passed over, and the
    // terminal is asked instead.
    if (ok && columns > 0)
        return qMax(columns, Narrowest);
#ifdef Q_OS_UNIX
    winsize size{};
    // A terminal that does not know its size may report 0 columns; that, like redirected output,
    // ends at 80.
    if (OnTerminal() && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return qMax(int(size.ws_col), Narrowest);
#endif
    return 80;
}

// On, wait, off. No signal that would end the process can do so while the relay is on: each
// ends the wait instead, and the OFF is sent and checked first.
int Pulse(Board &board, const Request &request)
{
    // Reads board.status() when it is called, so the JSON holds the state after the latest
    // exchange, not the one at the start.
    const auto fail = [&](const Failure &failure) {
        return Fail(failure, request.json, board.status(), request);
    };
    const int relay = request.relays.front();
    // Made before the ON is sent and kept until the function returns, so it also spans the OFF and
    // its check.
    StopSignals stops;
    const QString what = board.relayText(relay);
    if (std::optional<Failure> failure = board.switchRelays({relay}, true)) {
        // Unless the board said the relay is off, it may be on: switch it off all the same.
        if (failure->status != ExitStatus::NotFollowed) {
            // The result of this OFF only adds a sentence to the text: the exit status stays that
            // of the failed ON, even when the OFF is confirmed.
            const std::optional<Failure> off = board.switchRelays({relay}, false);
            failure->text +=
                !off ? QStringLiteral(" An OFF was sent, and the board reports %1 off.").arg(what)
                : off->status == ExitStatus::PortUnusable
                    ? QStringLiteral(" No OFF could be sent: %1 may still be on.").arg(what)
                    : QStringLiteral(" An OFF was sent, but not confirmed: %1 may still be on.")
                          .arg(what);
        }
        return fail(*failure);
    }
    const bool terminal = OnTerminal();
    // Gives 0 when the whole time has passed, else the number of the signal that cut it short.
    const int signal = stops.wait(request.pulseMs, [&](int seconds) {
        // The carriage return rewrites the same line and \033[K clears its rest, so "9 s" leaves
        // nothing of "10 s" behind. Output to a file gets none of this.
        if (terminal)
            Print(stdout, QStringLiteral("\r%1 on, %2 s to go\033[K").arg(what).arg(seconds));
    });
    if (terminal)
        Print(stdout, QStringLiteral("\r\033[K"));
    // Reached whether the time ran out or a signal came. A failed OFF outranks the signal: its
    // status is returned, and the signal is only named in the text.
    if (std::optional<Failure> failure = board.switchRelays({relay}, false)) {
        failure->text = (signal != 0 ? QStringLiteral("%1 ended the pulse; %2 may still be on: %3")
                                           .arg(SignalName(signal), what, failure->text)
                                     : QStringLiteral("the pulse ended; %1 may still be on: %2")
                                           .arg(what, failure->text));
        return fail(*failure);
    }
    // Printed before the signal is looked at, so a script gets its report even from a pulse cut
    // short.
    if (request.json)
        Print(stdout, StatusJson(board.status(), request, ShownRelays(request)));
    if (signal != 0)
        return SignalExitStatus(signal);
    // One that came while the OFF went out: the relay is off, the caller still asked to stop.
    if (const int late = stops.pending(); late != 0)
        return SignalExitStatus(late);
    return int(ExitStatus::Done);
}

} // namespace

// Goes from what needs least to what needs most: texts and usage errors, then list and names, then
// the broker, and only then the port. Every way out returns the process's exit status.
int RunRelayctl(const QStringList &arguments)
{
    const ParsedCommandLine parsed = ParseCommandLine(arguments, HelpWidth());
    if (!parsed.request) {
        // Without a request there is either an error or a text to print; a usage status still at
        // Done marks the text of --help or --version.
        if (parsed.usage.status != ExitStatus::Done)
            return Fail(parsed.usage, parsed.json);
        Print(stdout, parsed.output);
        return int(ExitStatus::Done);
    }
    const Request &request = *parsed.request;
    switch (request.command) {
    case Command::List: {
        const QList<SerialPortEntry> ports = ListSerialPorts();
        Print(stdout, request.json ? PortListJson(ports) : PortListText(ports));
        return int(ExitStatus::Done);
    }
    case Command::Names:
        Print(stdout, request.json ? NamesJson(request) : NamesText(request));
        return int(ExitStatus::Done);
    default:
        break;
    }

    // Decided before a Board exists, so a call through the broker never opens the port here. A
    // build without the module fails instead of falling back to the local port.
    if (!request.broker.isEmpty()) {
#ifdef RELAYCTL_BROKER_MODULE
        return RunBrokerModule(request);
#else
        return Fail({ExitStatus::Usage, QStringLiteral("this relayctl was built without MQTT "
                                                       "(libmosquitto): --broker is not "
                                                       "offered.")},
                    request.json);
#endif
    }

    // Declared before the board that is given it, so it is destroyed after the board.
    ConsolePlatform platform;
    Board board(request, platform);
    const auto fail = [&](const Failure &failure) {
        return Fail(failure, request.json, board.status(), request);
    };
    if (std::optional<Failure> failure = board.open())
        return fail(*failure);
    // Any value switches this on, even an empty one. It goes to standard error to keep standard
    // output clean for scripts.
    if (qEnvironmentVariableIsSet("RELAYCTL_TIMING"))
        Print(stderr, QStringLiteral("relayctl: the board answered %1 ms after the open began\n")
                          .arg(board.openMs()));

    std::optional<Failure> failure;
    switch (request.command) {
    // Status has no step of its own: it shows what the board reported during open(). List and
    // names have already returned above.
    case Command::Status:
    case Command::List:
    case Command::Names:
        break;
    // Returns from here because the exit status is the answer; without --json nothing is printed.
    case Command::IsOn:
        // 0 on, 1 off, as a shell condition reads `test` or `systemctl is-active`.
        if (request.json)
            Print(stdout, StatusJson(board.status(), request, ShownRelays(request)));
        return board.status().isOn(request.relays.front()) ? int(ExitStatus::Done)
                                                           : int(ExitStatus::NotFollowed);
    case Command::On:
    case Command::Off:
        failure = board.switchRelays(request.relays, request.command == Command::On);
        break;
    case Command::Toggle: {
        QList<std::pair<int, bool>> flipped;
        // All targets are worked out from one report before anything is switched: with 2 on and 5
        // off, the list is {2, false}, {5, true}.
        for (const int relay : request.relays)
            flipped.append({relay, !board.status().isOn(relay)});
        failure = board.setRelays(flipped);
        break;
    }
    case Command::AllOff: {
        QList<int> all;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            all << relay;
        failure = board.switchRelays(all, false);
        break;
    }
    // Returns its own status, which may stand for a signal, and prints its own JSON, so it skips
    // the common end below.
    case Command::Pulse:
        return Pulse(board, request);
    case Command::Reset:
        failure = board.restart();
        break;
    }
    if (failure)
        return fail(*failure);
    // With --json a switch, toggle or reset reports the relays as well; without it, success is
    // silent except for status.
    if (request.json)
        Print(stdout, StatusJson(board.status(), request, ShownRelays(request)));
    else if (request.command == Command::Status)
        Print(stdout, StatusText(board.status(), request, ShownRelays(request)));
    return int(ExitStatus::Done);
}
