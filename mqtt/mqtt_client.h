// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "mqtt/broker_url.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include <mosquitto.h>

class QSocketNotifier;

// One MQTT 5 connection to a broker on libmosquitto, driven from the Qt event loop of the
// calling thread: the library's socket under two QSocketNotifiers (mosquitto_socket,
// mosquitto_loop_read/write) and its keep-alive on a timer (mosquitto_loop_misc), so the
// program has one thread. A lost or refused connection is tried again with a back-off from
// 0.5 s, doubling up to 15 s, until the client is told to stop.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    // What a received PUBLISH carries that a handler looks at.
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;      // a stored message the broker handed a new subscription
        QString responseTopic;      // MQTT 5 request/response; empty when not asked for
        QByteArray correlationData; // given back with the reply
    };
    // The last will: published by the broker for this client when the connection drops
    // without a DISCONNECT.
    struct Will {
        QString topic;
        QByteArray payload;
        bool retain = true;
    };

    MqttClient(const BrokerUrl &broker, const QString &clientId, QObject *parent = nullptr);
    ~MqttClient() override;
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    void setCredentials(const QString &username, const QString &password);
    // How long the connection may be silent before a PINGREQ, in seconds (30 unless set).
    // Until the first connect.
    void setKeepAlive(int seconds);
    void setWill(const Will &will);
    // Until the first connect: false with error() set when the library refuses the settings
    // (a TLS file it cannot read, say).
    [[nodiscard]] bool configure();
    QString error() const { return m_error; }

    // Connects, and keeps connecting after every loss, until disconnectFromBroker().
    void start();
    bool isConnected() const { return m_connected; }

    // QoS 1. False when the library cannot queue it (not connected, too long).
    bool publish(const QString &topic, const QByteArray &payload, bool retain);
    // A reply to a request: to its response topic, with its correlation data.
    bool reply(const Message &request, const QByteArray &payload);
    // A request: to topic, asking for the reply on responseTopic with this correlation data.
    bool request(const QString &topic, const QByteArray &payload, const QString &responseTopic,
                 const QByteArray &correlationData);
    bool subscribe(const QString &pattern);
    // While paused, nothing more is read from the broker: what it sends waits in its queue
    // and the socket's.
    void pauseReading(bool paused);

    // Sends DISCONNECT (so the broker does not publish the will) once what is queued has gone,
    // and stops reconnecting; disconnected() follows. At most timeoutMs.
    void disconnectFromBroker(int timeoutMs = 2000);

signals:
    void connected();
    // reason: the library's words; empty for a disconnect of our own.
    void disconnected(const QString &reason);
    // A connect that did not come up (refused, no broker there); tried again after a while.
    void connectionFailed(const QString &reason);
    void messageReceived(const MqttClient::Message &message);

private:
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mosquitto_property *);
    static void onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message,
                          const mosquitto_property *properties);

    void connectNow();
    void watchSocket();
    void dropSocket();
    void updateWriteNotifier();
    void readReady();
    void writeReady();
    void housekeeping();
    void handleLoopResult(int rc);
    void lost(const QString &reason);

    BrokerUrl m_broker;
    QString m_clientId;
    QString m_username;
    QString m_password;
    Will m_will;
    mosquitto *m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    int m_keepAliveSeconds = 30;
    QTimer m_misc;
    QTimer m_retry;
    int m_retryMs = 0;
    bool m_connected = false;
    bool m_stopping = false;
    bool m_refused = false;
    bool m_readingPaused = false;
    QString m_error;
};
