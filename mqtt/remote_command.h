// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/exit_status.h"
#include "link/relay_status.h"
#include "mqtt/broker_url.h"

#include <QByteArray>
#include <QString>

#include <optional>

// One command to a board through its relay-mqtt, as a script's client sends it: MQTT 5 request
// and reply, the reply carrying relayctl's exit class, its message and the relays as the board
// answered. What relayctl --broker is to be built on.
struct RemoteBoard {
    BrokerUrl broker;
    QString prefix = QStringLiteral("relay-control");
    QString id;
    QString username;
    QString password; // never shown
};

struct RemoteOutcome {
    // The bridge's exit class; unset when no reply came (see text).
    std::optional<ExitStatus> status;
    QString text; // the failure's one line; empty when done
    std::optional<RelayStatus> relays;
};

// Sends payload to <prefix>/<id>/<command> (e.g. "relay/3/set") and waits for the bridge's
// reply: at most answerMs after the bridge has the command (a pulse's length more). No reply
// when the broker cannot be reached, or no bridge for id is online there: the text then says
// which.
RemoteOutcome SendRemoteCommand(const RemoteBoard &board, const QString &command,
                                const QByteArray &payload, int answerMs);
