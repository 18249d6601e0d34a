// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "mqtt/remote_command.h"

#include "mqtt/mqtt_client.h"
#include "mqtt/topics.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

namespace {

// How long the broker may take to let a client in, and the bridge's availability to come.
constexpr int ConnectMs = 5000;
// Counted from the moment the broker lets the client in, not from the start of the call:
// connected() restarts the timer with this value.
constexpr int AvailabilityMs = 2000;

} // namespace

// Turns one MQTT request and its reply into a blocking call. A client made for this call runs
// under a local event loop, and step moves from Connecting through Listening and Asked to Done as
// the signals come in. One single-shot timer is started anew for each phase, so an unreachable
// broker, a missing bridge and a bridge that stays silent each end in their own text. Only a
// matching reply sets the outcome's status.
RemoteOutcome SendRemoteCommand(const RemoteBoard &board, const QString &command,
                                const QByteArray &payload, int answerMs)
{
    // A fresh id for each call goes into the client id, the reply topic and the correlation data.
    // Two calls at once then do not push each other off the broker, which keeps one connection per
    // client id, or take each other's replies.
    const QString unique = QUuid::createUuid().toString(QUuid::Id128);
    const Topics topics(board.prefix, board.id);
    const QString replyTopic = topics.base() + QStringLiteral("reply/") + unique;
    MqttClient client(board.broker, QStringLiteral("relay-client-") + unique);
    if (!board.username.isEmpty())
        client.setCredentials(board.username, board.password);
    RemoteOutcome outcome;
    if (!client.configure()) {
        outcome.text = client.error();
        return outcome;
    }

    // The loop is the context object of the connections below and is destroyed before the client,
    // so nothing the client emits from its destructor can reach lambdas whose captured locals are
    // gone.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    enum class Step { Connecting, Listening, Asked, Done } step = Step::Connecting;
    QString availability;
    const QByteArray correlation = unique.toUtf8();
    MqttClient::Message request;
    request.topic = topics.base() + command;

    const auto finish = [&] {
        step = Step::Done;
        loop.quit();
    };
    const auto ask = [&] {
        // Leaving Listening before the send makes a further availability message fall through
        // below, so the command goes out once.
        step = Step::Asked;
        if (!client.request(request.topic, payload, replyTopic, correlation)) {
            outcome.text = QStringLiteral("the broker %1 took no command").arg(board.broker.text());
            finish();
            return;
        }
        deadline.start(answerMs);
    };
    QObject::connect(&client, &MqttClient::connected, &loop, [&] {
        step = Step::Listening;
        // The reply's subscription first: once the availability (retained) arrives, the broker
        // has taken both.
        client.subscribe(replyTopic);
        client.subscribe(topics.availability());
        // Replaces what was left of ConnectMs. With an answerMs of 3000 the loop runs for at most
        // about 5 + 2 + 3 = 10 s, and the disconnect may add 2 s.
        deadline.start(AvailabilityMs);
    });
    // The client would go on retrying by itself; here the first failed connect ends the call.
    QObject::connect(&client, &MqttClient::connectionFailed, &loop, [&](const QString &reason) {
        outcome.text =
            QStringLiteral("cannot reach the broker %1: %2").arg(board.broker.text(), reason);
        finish();
    });
    QObject::connect(&client, &MqttClient::disconnected, &loop, [&](const QString &reason) {
        // finish() has set Done before the disconnect at the end, so the disconnected() that
        // follows leaves the outcome as it is.
        if (step == Step::Done)
            return;
        outcome.text = QStringLiteral("lost the broker %1: %2").arg(board.broker.text(), reason);
        finish();
    });
    QObject::connect(
        &client, &MqttClient::messageReceived, &loop, [&](const MqttClient::Message &message) {
            if (message.topic == topics.availability() && step == Step::Listening) {
                // The value is not tested here: even "offline" lets the command go out, and it is
                // kept for the text if no reply comes.
                availability = QString::fromUtf8(message.payload);
                ask();
                return;
            }
            if (message.topic != replyTopic || message.correlationData != correlation)
                return;
            // A payload that is not a JSON object yields an empty one: exit falls back to -1, the
            // text is empty and relays stays unset.
            const QJsonObject reply = QJsonDocument::fromJson(message.payload).object();
            outcome.status = ExitStatus(reply.value(u"exit").toInt(-1));
            outcome.text = reply.value(u"error").toString();
            if (reply.contains(u"status"))
                outcome.relays = RelayStatus::FromStates(reply.value(u"status").toString());
            finish();
        });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        if (step == Step::Listening) {
            // No retained availability: no bridge for this id has ever been there.
            outcome.text = QStringLiteral("no relay-mqtt for %1 on the broker %2 (nothing on %3)")
                               .arg(board.id, board.broker.text(), topics.availability());
        } else if (step == Step::Connecting) {
            outcome.text = QStringLiteral("cannot reach the broker %1").arg(board.broker.text());
        } else {
            outcome.text = availability == u"online"
                               ? QStringLiteral("relay-mqtt for %1 did not answer").arg(board.id)
                               : QStringLiteral("relay-mqtt for %1 is not running (its "
                                                "availability is %2)")
                                     .arg(board.id, availability);
        }
        finish();
    });
    deadline.start(ConnectMs);
    client.start();
    loop.exec();
    client.disconnectFromBroker();
    return outcome;
}
