// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/broker_run.h"

#include "relayctl/broker_module.h"

#include "console/printing.h"
#include "console/relays_report.h"
#include "mqtt/bridge_id.h"
#include "mqtt/remote_command.h"

#include <cstdio>

namespace {

// How long the bridge may take beyond a pulse's own length to answer: a board that has to be
// asked again, a queue of others' commands.
constexpr int AnswerMs = 10000;

// Reports a failure and returns its exit status, so callers can return the call itself. status
// holds the relays' last known states for the JSON; left out, it is a default RelayStatus.
int Fail(const Failure &failure, const Request &request, const RelayStatus &status = {})
{
    PrintFailure(failure.text);
    if (request.json)
        Print(stdout, FailureJson(failure, status, request));
    return int(failure.status);
}

} // namespace

// Turns the request into a list of steps, then sends them in order, each waiting for its outcome
// before the next. The list is complete before the first send, so a command refused in the switch
// sends nothing.
int RunThroughBroker(const Request &request)
{
    QString why;
    const std::optional<BrokerUrl> broker = ParseBrokerUrl(request.broker, &why);
    if (!broker)
        return Fail({ExitStatus::Usage, why + QStringLiteral(" (relayctl --help).")}, request);
    RemoteBoard board;
    board.broker = *broker;
    // Without an id given, it is derived from the device name.
    board.id = request.bridgeId.isEmpty() ? DefaultBridgeId(request.device) : request.bridgeId;
    board.username = qEnvironmentVariable("RELAY_MQTT_USERNAME");
    board.password = qEnvironmentVariable("RELAY_MQTT_PASSWORD");

    // Each step one command to the bridge; the last answer's relays are the output.
    struct Step {
        QString topic;
        QByteArray payload;
        int answerMs = AnswerMs;
    };
    QList<Step> steps;
    switch (request.command) {
    case Command::Status:
    case Command::IsOn:
        steps << Step{QStringLiteral("refresh/set"), {}};
        break;
    case Command::On:
    case Command::Off:
    case Command::Toggle: {
        const QByteArray word = request.command == Command::On    ? "ON"
                                : request.command == Command::Off ? "OFF"
                                                                  : "TOGGLE";
        // One step per relay: "on" for relays 1 and 3 sends ON to relay/1/set, then to
        // relay/3/set.
        for (const int relay : request.relays)
            steps << Step{QStringLiteral("relay/%1/set").arg(relay), word};
        break;
    }
    case Command::AllOff:
        steps << Step{QStringLiteral("all-off/set"), {}};
        break;
    case Command::Pulse:
        // The payload is in seconds, the wait in milliseconds: a pulse of 1500 ms sends "1.500"
        // and waits up to 11500 ms.
        steps << Step{QStringLiteral("relay/%1/pulse").arg(request.relays.front()),
                      QByteArray::number(request.pulseMs / 1000.0, 'f', 3),
                      request.pulseMs + AnswerMs};
        break;
    case Command::Reset:
    case Command::List:
    case Command::Names:
        return Fail({ExitStatus::Usage, QStringLiteral("not offered through the broker.")},
                    request);
    }

    RelayStatus status;
    for (const Step &step : steps) {
        const RemoteOutcome outcome =
            SendRemoteCommand(board, step.topic, step.payload, step.answerMs);
        // Taken before the failure checks, so a failure's JSON shows the newest states received,
        // be they from this step or an earlier one.
        if (outcome.relays)
            status = *outcome.relays;
        // No status means that no bridge's verdict came back, which is kept apart from a bridge
        // that answered with a failure, below. Either one ends the run: later steps are not sent,
        // and earlier ones are not undone.
        if (!outcome.status)
            return Fail({ExitStatus::NoBridge,
                         outcome.text + QStringLiteral(": is relay-mqtt running for the board, "
                                                       "and is --broker its broker?")},
                        request, status);
        if (*outcome.status != ExitStatus::Done)
            return Fail({*outcome.status, outcome.text}, request, status);
    }
    if (request.command == Command::IsOn) {
        if (request.json)
            Print(stdout, StatusJson(status, request, ShownRelays(request)));
        // The exit status is the answer: Done for on, NotFollowed for off. Without --json nothing
        // is printed.
        return status.isOn(request.relays.front()) ? int(ExitStatus::Done)
                                                   : int(ExitStatus::NotFollowed);
    }
    // On, off, toggle, all-off and pulse print nothing on success unless --json is given.
    if (request.json)
        Print(stdout, StatusJson(status, request, ShownRelays(request)));
    else if (request.command == Command::Status)
        Print(stdout, StatusText(status, request, ShownRelays(request)));
    return int(ExitStatus::Done);
}

extern "C" Q_DECL_EXPORT int relayctl_run_through_broker(const Request *request)
{
    return RunThroughBroker(*request);
}
