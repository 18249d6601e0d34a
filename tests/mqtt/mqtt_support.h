// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "simulator/simulated_uno.h"
#include "tests/lab/lab_support.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What the MQTT tests run for real: Debian's mosquitto on a loopback port of its own, its
// command-line clients, the build's relay-mqtt, and the firmware on simulated Unos.
namespace mqtt {

// Empty when mosquitto, its clients and the build's relay-mqtt are there; else why not, to
// skip.
QString missingTools();
QString bridgeProgram();

// A private mosquitto: `mosquitto -c <its own file>`, persistence off, on 127.0.0.1 and a port
// free when it first starts; restarted on the same port.
class Broker
{
public:
    struct Options {
        // Extra lines for the listener's part of the configuration (TLS, passwords).
        QStringList listenerLines;
        bool anonymous = true;
    };
    ~Broker();
    // Empty once it listens; else what went wrong.
    QString start(const QString &folder, const Options &options);
    QString start(const QString &folder) { return start(folder, Options{}); }
    // Killed at once (SIGKILL): no goodbye to anyone.
    void kill();
    QString restart();
    int port() const { return m_port; }
    QString url() const;
    QByteArray log() const;

private:
    QString launch();

    QProcess m_process;
    QString m_folder;
    QString m_config;
    int m_port = 0;
};

// One message as a subscriber saw it.
struct Seen {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// mosquitto_sub on a topic pattern, every message it prints kept.
class Subscriber
{
public:
    Subscriber(const Broker &broker, const QString &pattern, const QStringList &extra = {});
    ~Subscriber();
    bool waitStarted();
    QList<Seen> seen();
    // The payloads on exactly this topic, in order.
    QList<QByteArray> payloads(const QString &topic);
    // Until a message on topic with this payload arrives (counting those seen before).
    bool waitFor(const QString &topic, const QByteArray &payload, int timeoutMs = 15000);
    void clear();

private:
    void take();

    QProcess m_process;
    QByteArray m_pending;
    QList<Seen> m_seen;
};

// mosquitto_pub, waited for; 0 on success.
int publish(const Broker &broker, const QString &topic, const QByteArray &payload,
            const QStringList &extra = {});
// Each line of lines one message to topic, in one connection (mosquitto_pub -l).
int publishLines(const Broker &broker, const QString &topic, const QByteArray &lines);
// What the broker holds retained on topic now (mosquitto_sub --retained-only), or nothing.
std::optional<QByteArray> retained(const Broker &broker, const QString &topic);
// Everything retained that matches pattern, by topic, once count have come or after
// waitSeconds.
QMap<QString, QByteArray> retainedMessages(const Broker &broker, const QString &pattern, int count,
                                           int waitSeconds = 5);

// The build's relay-mqtt on a board, its output kept.
class BridgeRun
{
public:
    ~BridgeRun();
    bool start(const QStringList &arguments, const QStringList &environment = {});
    // Until the board's state is published online, i.e. availability = online.
    qint64 pid() const { return m_process.processId(); }
    void signal(int number);
    // Its exit status, or -1 when it did not end within timeoutMs.
    int waitFinished(int timeoutMs = 15000);
    QByteArray output(); // stdout and stderr together
    // Until its log holds text.
    bool waitLog(const QString &text, int timeoutMs = 15000);
    // Private memory in KiB (VmRSS).
    long residentKiB() const;

private:
    QProcess m_process;
    QByteArray m_output;
};

// A simulated Uno on the firmware build, held to the wall clock, reached through a symlink at
// link (so the same name survives the board being made again). fresh: as just plugged in (the
// first open resets it); else booted already and left with HUPCL clear.
std::unique_ptr<SimulatedUno> startBoard(const QString &firmware, const QString &link, bool fresh,
                                         QString *error);

// The standard arguments of a bridge on board link at baud on broker.
QStringList bridgeArguments(const Broker &broker, const QString &link, const QString &baud,
                            const QStringList &extra = {});

// The Python of Debian (with paho-mqtt), running a script of tests/mqtt with arguments.
using lab::ScriptRun;
ScriptRun runPython(const QString &script, const QStringList &arguments, int timeoutMs = 30000);

} // namespace mqtt
