// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "mqtt/mqtt_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace {

// Runs a libmosquitto client on Qt's event loop. connectNow() opens the socket and watchSocket()
// puts notifiers on it; these and the m_misc timer call the library's loop functions, which in
// turn call the static callbacks that emit the signals. Lost and failed connections end in lost(),
// which drops the notifiers, reports, and starts m_retry. m_connected turns true when the broker
// accepts, not when the socket opens, and publish(), reply() and request() send nothing without
// it. Credentials and will must be set before configure(), and configure() must come before
// start().
constexpr int FirstRetryMs = 500;
constexpr int LongestRetryMs = 15000;

// libmosquitto is initialised once for the process, before the first client.
void InitLibrary()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    Q_UNUSED(done);
}

QString Words(int rc)
{
    return QString::fromUtf8(mosquitto_strerror(rc));
}

QByteArray Path(const QString &file)
{
    return file.isEmpty() ? QByteArray() : QFile::encodeName(file);
}

// The library takes null for an option that is not given. The pointer lies inside text, so the
// array must outlive its use.
const char *OrNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

} // namespace

MqttClient::MqttClient(const BrokerUrl &broker, const QString &clientId, QObject *parent)
    : QObject(parent), m_broker(broker), m_clientId(clientId)
{
    InitLibrary();
    // The callbacks get this back as self. The true asks for a clean session: the broker keeps no
    // subscriptions from an earlier connection, so they must be made again after connected().
    m_mosq = mosquitto_new(m_clientId.toUtf8().constData(), true, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Short messages that someone waits for: each goes out at once, not after the last one's
    // acknowledgement (Nagle's algorithm would hold it up to a delayed ACK, 40 ms here).
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_message_v5_callback_set(m_mosq, &MqttClient::onMessage);
    // The keep-alive's PINGREQ, due a keep-alive after the last packet either way: the timer
    // is started again at every packet, so that a bridge with nothing to do wakes only when
    // the broker must hear from it. Precise: a coarse one may come a little early, when no
    // ping is due yet, and the next would come too late.
    m_misc.setSingleShot(true);
    m_misc.setTimerType(Qt::PreciseTimer);
    m_misc.setInterval(m_keepAliveSeconds * 1000);
    connect(&m_misc, &QTimer::timeout, this, &MqttClient::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttClient::connectNow);
}

MqttClient::~MqttClient()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    mosquitto_destroy(m_mosq);
}

void MqttClient::setCredentials(const QString &username, const QString &password)
{
    m_username = username;
    m_password = password;
}

void MqttClient::setWill(const Will &will)
{
    m_will = will;
}

bool MqttClient::configure()
{
    int rc = MOSQ_ERR_SUCCESS;
    if (!m_username.isEmpty()) {
        rc = mosquitto_username_pw_set(m_mosq, m_username.toUtf8().constData(),
                                       m_password.isEmpty() ? nullptr
                                                            : m_password.toUtf8().constData());
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("the user name or password cannot be used: ") + Words(rc);
            return false;
        }
    }
    if (!m_will.topic.isEmpty()) {
        const QByteArray topic = m_will.topic.toUtf8();
        rc = mosquitto_will_set_v5(m_mosq, topic.constData(), int(m_will.payload.size()),
                                   m_will.payload.constData(), 1, m_will.retain, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("the last will cannot be set: ") + Words(rc);
            return false;
        }
    }
    if (m_broker.tls) {
        const QByteArray ca = Path(m_broker.caFile);
        const QByteArray cert = Path(m_broker.certFile);
        const QByteArray key = Path(m_broker.keyFile);
        // Without a CA file, the system's trusted certificates.
        const char *caPath = ca.isEmpty() ? "/etc/ssl/certs" : nullptr;
        rc = mosquitto_tls_set(m_mosq, OrNull(ca), caPath, OrNull(cert), OrNull(key), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_error = QStringLiteral("the TLS files cannot be used (--cafile, --cert, --key): ") +
                      Words(rc);
            return false;
        }
        // The broker's name is checked against its certificate.
        mosquitto_tls_insecure_set(m_mosq, false);
    }
    return true;
}

void MqttClient::start()
{
    // Cleared so that a client ended by disconnectFromBroker() can be started again.
    m_stopping = false;
    m_retryMs = FirstRetryMs;
    connectNow();
}

void MqttClient::connectNow()
{
    // lost() starts the retry timer after emitting its signals, so a slot that stopped the client
    // in between is caught here.
    if (m_stopping)
        return;
    dropSocket();
    // Success here does not mean that the broker has accepted; onConnect() brings that answer once
    // the notifiers have moved the packets.
    const int rc = mosquitto_connect_async(m_mosq, m_broker.host.toUtf8().constData(),
                                           m_broker.port, m_keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        const QString reason =
            rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : Words(rc);
        lost(reason);
        return;
    }
    watchSocket();
}

void MqttClient::setKeepAlive(int seconds)
{
    // The broker learns of a new value with the next connection, since it is sent in the CONNECT
    // packet.
    m_keepAliveSeconds = seconds;
    m_misc.setInterval(seconds * 1000);
}

void MqttClient::watchSocket()
{
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0)
        return;
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::readReady);
    // A pause asked for earlier also holds for a new socket.
    m_readNotifier->setEnabled(!m_readingPaused);
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &MqttClient::writeReady);
    updateWriteNotifier();
    m_misc.start();
}

void MqttClient::dropSocket()
{
    // Possibly from inside one of the notifiers' own signals: deleted once it has returned.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            notifier->release()->deleteLater();
        }
    }
    m_misc.stop();
}

void MqttClient::updateWriteNotifier()
{
    if (!m_writeNotifier)
        return;
    // A socket is writable nearly all the time, so a write notifier left on would fire without
    // end; it is on only while the library has something to send.
    m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
    // Called after everything that reads or writes a packet.
    m_misc.start();
}

void MqttClient::readReady()
{
    handleLoopResult(mosquitto_loop_read(m_mosq, 1));
}

void MqttClient::writeReady()
{
    handleLoopResult(mosquitto_loop_write(m_mosq, 1));
}

void MqttClient::housekeeping()
{
    // The timer fires once; after a good result handleLoopResult() starts it again through
    // updateWriteNotifier().
    handleLoopResult(mosquitto_loop_misc(m_mosq));
}

void MqttClient::handleLoopResult(int rc)
{
    if (rc == MOSQ_ERR_SUCCESS) {
        updateWriteNotifier();
        return;
    }
    // The library has closed the socket and called onDisconnect, unless the connection never
    // came up.
    if (mosquitto_socket(m_mosq) < 0 && (m_readNotifier || m_writeNotifier)) {
        // Notifiers still in place show that lost() has not run for this socket, as it drops them.
        // The test keeps one failure from being reported and retried twice.
        const QString reason =
            rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : Words(rc);
        lost(reason);
    }
}

void MqttClient::lost(const QString &reason)
{
    dropSocket();
    const bool wasConnected = m_connected;
    // Cleared before the signals go out, so that a slot that tries to publish is turned away.
    m_connected = false;
    if (m_stopping) {
        emit disconnected(QString());
        return;
    }
    if (wasConnected) {
        emit disconnected(reason);
    } else {
        // After a refusal m_error already holds the broker's own reason from onConnect(), which
        // the library's general words would overwrite.
        if (!m_refused)
            m_error = reason;
        emit connectionFailed(m_error);
    }
    m_refused = false;
    m_retry.start(m_retryMs);
    // The waits run 500, 1000, 2000, 4000, 8000 and then 15000 ms, as 16000 is cut to the limit;
    // start() and an accepted connection set them back to 500.
    m_retryMs = qMin(m_retryMs * 2, LongestRetryMs);
}

// True means that the library took the message, not that the broker has it. It is sent with QoS 1.
bool MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    if (!m_connected)
        return false;
    const int rc =
        mosquitto_publish_v5(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retain, nullptr);
    updateWriteNotifier();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::reply(const Message &request, const QByteArray &payload)
{
    if (!m_connected || request.responseTopic.isEmpty())
        return false;
    mosquitto_property *properties = nullptr;
    if (!request.correlationData.isEmpty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                      request.correlationData.constData(),
                                      std::uint16_t(request.correlationData.size()));
    const int rc =
        mosquitto_publish_v5(m_mosq, nullptr, request.responseTopic.toUtf8().constData(),
                             int(payload.size()), payload.constData(), 1, false, properties);
    // The list stays this method's to free, whether the publish worked or not.
    mosquitto_property_free_all(&properties);
    updateWriteNotifier();
    return rc == MOSQ_ERR_SUCCESS;
}

// Sends a message that the other side can answer with reply(), which needs the response topic and
// hands the correlation data back. The answer arrives through messageReceived() like any other
// message, so the caller must have subscribed to responseTopic and match the answer by its
// correlationData.
bool MqttClient::request(const QString &topic, const QByteArray &payload,
                         const QString &responseTopic, const QByteArray &correlationData)
{
    if (!m_connected)
        return false;
    mosquitto_property *properties = nullptr;
    mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC,
                                  responseTopic.toUtf8().constData());
    mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                  correlationData.constData(),
                                  std::uint16_t(correlationData.size()));
    const int rc =
        mosquitto_publish_v5(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, false, properties);
    mosquitto_property_free_all(&properties);
    updateWriteNotifier();
    return rc == MOSQ_ERR_SUCCESS;
}

// True means that the library took the request; whether the broker granted it is not known here.
bool MqttClient::subscribe(const QString &pattern)
{
    const int rc =
        mosquitto_subscribe_v5(m_mosq, nullptr, pattern.toUtf8().constData(), 1, 0, nullptr);
    updateWriteNotifier();
    return rc == MOSQ_ERR_SUCCESS;
}

// Packets left unread pile up in the socket until TCP holds the broker back, while sending goes
// on. Once the notifier is enabled again, it fires for the data that waited.
void MqttClient::pauseReading(bool paused)
{
    m_readingPaused = paused;
    if (m_readNotifier)
        m_readNotifier->setEnabled(!paused);
}

void MqttClient::disconnectFromBroker(int timeoutMs)
{
    // Set first: if the library calls onDisconnect() during the loops below, lost() then reports
    // an empty reason and starts no retry.
    m_stopping = true;
    m_retry.stop();
    if (!m_connected) {
        dropSocket();
        return;
    }
    // What is queued goes first (a last state, an offline), then the DISCONNECT.
    QElapsedTimer waited;
    waited.start();
    while (mosquitto_want_write(m_mosq) && waited.elapsed() < timeoutMs) {
        if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    mosquitto_disconnect_v5(m_mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    // The clock is not started again, so both loops together get timeoutMs.
    while (mosquitto_want_write(m_mosq) && waited.elapsed() < timeoutMs) {
        if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    m_connected = false;
    dropSocket();
}

void MqttClient::onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc != 0) {
        // Refused (a wrong password, not authorised): the library closes the connection, and
        // onDisconnect follows.
        const QString reason = QString::fromUtf8(mosquitto_reason_string(rc));
        client->m_error = QStringLiteral("the broker refused the connection: ") + reason;
        client->m_refused = true;
        return;
    }
    client->m_connected = true;
    client->m_error.clear();
    // The wait goes back to its shortest once the broker accepts, not when the socket opens, so a
    // broker that keeps refusing is asked less and less often.
    client->m_retryMs = FirstRetryMs;
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc, const mosquitto_property *)
{
    auto *client = static_cast<MqttClient *>(self);
    // A close with code 0 on a live connection is reported as a lost one; with m_connected already
    // false there is nothing left to report.
    if (client->m_connected || rc != 0)
        client->lost(Words(rc == 0 ? MOSQ_ERR_CONN_LOST : rc));
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                           const mosquitto_property *properties)
{
    auto *client = static_cast<MqttClient *>(self);
    Message received;
    received.topic = QString::fromUtf8(message->topic);
    // Copied, since the library frees the message after the callback.
    received.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    received.retained = message->retain;
    char *responseTopic = nullptr;
    // Reading a property allocates a copy, hence the std::free() below. Without a response topic
    // the field stays empty, and reply() then returns false.
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic,
                                       false)) {
        received.responseTopic = QString::fromUtf8(responseTopic);
        std::free(responseTopic);
    }
    void *correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation,
                                       &length, false)) {
        received.correlationData = QByteArray(static_cast<const char *>(correlation), length);
        std::free(correlation);
    }
    emit client->messageReceived(received);
}
