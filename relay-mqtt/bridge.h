// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "mqtt/mqtt_client.h"
#include "mqtt/topics.h"
#include "relay-mqtt/board_access.h"
#include "relay-mqtt/bridge_settings.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>

class Platform;

// One board on one broker. Commands are carried out one at a time, in the order they came,
// each ending with the board's STATUS; only what the board answered is published. At most
// QueueLimit commands wait: beyond that the bridge stops reading from the broker until half
// of them are done, so a flood costs the broker's queue, not this process's memory, and none
// is dropped here.
class Bridge : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t QueueLimit = 100;

    Bridge(const BridgeSettings &settings, Platform &platform);
    ~Bridge() override;

    // False with why when the broker's settings cannot be used (a TLS file, say).
    [[nodiscard]] bool start(QString *why);

    // Told to stop (a signal): no new command is taken, each running pulse's OFF goes out and
    // is confirmed, then availability goes offline and finished() follows.
    void stop(int signal);

signals:
    // The process's exit status.
    void finished(int status);

private:
    enum class JobKind { Open, Set, Toggle, Pulse, PulseOff, AllOff, Refresh, Poll };
    struct Job {
        JobKind kind = JobKind::Refresh;
        int relay = 0;
        bool on = false;
        int pulseMs = 0;
        std::optional<MqttClient::Message> request; // answered when it asked for a reply
    };
    // A job that answers no one.
    static Job Plain(JobKind kind, int relay = 0);
    struct PulseRun {
        std::unique_ptr<QTimer> timer;
        std::optional<MqttClient::Message> request;
    };

    void onConnected();
    void onMessage(const MqttClient::Message &message);
    void handleCommand(const Topics::Command &command, const MqttClient::Message &message);

    void enqueue(Job job);
    void scheduleRun();
    void runQueue();
    void execute(const Job &job);
    void openBoard();
    // The board's STATUS, or a switch and its read-back; what the board answered is
    // published, and a board that is gone is handled as gone.
    std::optional<Failure> readStatus();
    std::optional<Failure> switchRelays(const QList<int> &relays, bool on);
    void startPulse(const Job &job);
    void endPulse(int relay);
    void cancelPulse(int relay, const QString &why);
    void boardLost(const Failure &failure);
    void poll();
    void finishIfDone();

    void publishAvailability(bool again = false);
    void publishState(bool all);
    void publishStatic();
    void publishDiscovery();
    void answer(const std::optional<MqttClient::Message> &request,
                const std::optional<Failure> &failure);
    void report(const QString &text);
    void log(const QString &text);

    BridgeSettings m_settings;
    Topics m_topics;
    BoardAccess m_board;
    MqttClient m_client;
    std::deque<Job> m_queue;
    bool m_running = false;
    bool m_runScheduled = false;
    bool m_readingPaused = false;
    std::map<int, PulseRun> m_pulses;
    QTimer m_pollTimer;
    QTimer m_openTimer;
    int m_openRetryMs = 0;
    QString m_lastBoardProblem;
    QString m_lastBrokerProblem;
    // What was last published; nothing since the last connect.
    std::optional<RelayStatus> m_published;
    std::optional<bool> m_availability; // what availability says on the broker
    bool m_stopping = false;
    int m_exitStatus = 0;
};
