// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relay-mqtt/bridge.h"

#include "console/printing.h"
#include "console/relays_report.h"
#include "link/protocol_qt.h"
#include "link/pulse_length.h"
#include "relay-mqtt/discovery.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Feeds broker messages, timer ticks and the stop signal into one job queue, which runQueue()
// drains from the event loop, one job at a time, against the board. execute() hands a job to
// readStatus(), switchRelays() or the pulse methods; what the board says is published from there,
// and answer() replies to whoever asked. A pulse is two jobs: an ON now, and an OFF that its timer
// queues later. openBoard() and boardLost() form the reconnect cycle through m_openTimer. Shutdown
// is a state, m_stopping, and finishes once the queue and m_pulses are both empty.
constexpr int FirstOpenRetryMs = 500;
constexpr int LongestOpenRetryMs = 10000;

QByteArray OnOff(bool on)
{
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

// Makes a payload fit for one log line. The cut is at 40 bytes, before decoding, so a multi-byte
// character across the cut comes out as a replacement character; a payload of 50 bytes shows its
// first 40 and then "...".
QString Printable(const QByteArray &payload)
{
    constexpr qsizetype Shown = 40;
    QString text = QString::fromUtf8(payload.left(Shown));
    if (payload.size() > Shown)
        text += QStringLiteral("...");
    return OneLine(text);
}

} // namespace

// Only wires things up; nothing is opened or connected before start(). m_settings is declared
// ahead of m_board and so is already built when the board's arguments are read from it.
Bridge::Bridge(const BridgeSettings &settings, Platform &platform)
    : m_settings(settings), m_topics(settings.prefix, settings.id),
      m_board(m_settings.board.device, m_settings.board.baud, m_settings.board.names, platform),
      m_client(settings.broker, QStringLiteral("relay-mqtt-") + settings.id)
{
    connect(&m_client, &MqttClient::connected, this, &Bridge::onConnected);
    connect(&m_client, &MqttClient::disconnected, this, [this](const QString &reason) {
        if (!reason.isEmpty())
            log(QStringLiteral("lost the broker %1 (%2); the relays stay as they are, "
                               "connecting again")
                    .arg(m_settings.broker.text(), reason));
    });
    // The same reason is logged once, however many attempts fail with it; onConnected() clears it,
    // so the next outage is logged again.
    connect(&m_client, &MqttClient::connectionFailed, this, [this](const QString &reason) {
        if (reason == m_lastBrokerProblem)
            return;
        m_lastBrokerProblem = reason;
        log(QStringLiteral("cannot reach the broker %1: %2; trying again")
                .arg(m_settings.broker.text(), reason));
    });
    connect(&m_client, &MqttClient::messageReceived, this, &Bridge::onMessage);
    m_pollTimer.setInterval(m_settings.pollMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &Bridge::poll);
    m_openTimer.setSingleShot(true);
    // The retry goes through the queue like any other job, so the port is not opened in the middle
    // of another job's exchange.
    connect(&m_openTimer, &QTimer::timeout, this, [this] { enqueue(Plain(JobKind::Open)); });
}

Bridge::~Bridge() = default;

// The request stays empty, which makes answer() return without a reply.
Bridge::Job Bridge::Plain(JobKind kind, int relay)
{
    Job job;
    job.kind = kind;
    job.relay = relay;
    return job;
}

// Credentials and will come before the client starts, because MQTT carries both in the CONNECT
// packet. The board is only queued for opening here: it is opened from the event loop, after this
// has returned, so a missing board does not make start() fail.
bool Bridge::start(QString *why)
{
    if (!m_settings.username.isEmpty())
        m_client.setCredentials(m_settings.username, m_settings.password);
    m_client.setWill({m_topics.availability(), QByteArrayLiteral("offline"), true});
    if (!m_client.configure()) {
        *why = m_client.error();
        return false;
    }
    m_openRetryMs = FirstOpenRetryMs;
    enqueue(Plain(JobKind::Open));
    m_client.start();
    return true;
}

// Jobs already queued still run, and the OFFs of running pulses line up behind them. Stopping each
// pulse timer first keeps it from queueing a second OFF. The entries stay in m_pulses until their
// OFF job has run, which is what holds finishIfDone() back.
void Bridge::stop(int signal)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_pollTimer.stop();
    m_openTimer.stop();
    log(QStringLiteral("stopping (signal %1)").arg(signal));
    for (auto &[relay, pulse] : m_pulses) {
        pulse.timer->stop();
        enqueue(Plain(JobKind::PulseOff, relay));
    }
    finishIfDone();
}

// Called by stop() and after each drain of the queue, and does nothing until all four conditions
// hold. A pulse whose ON was under way when stop() came joins m_pulses afterwards; it then keeps
// the bridge alive until its own timer has run out.
void Bridge::finishIfDone()
{
    if (!m_stopping || m_running || !m_queue.empty() || !m_pulses.empty())
        return;
    // Said explicitly because a broker discards the will on an orderly disconnect.
    if (m_client.isConnected())
        m_client.publish(m_topics.availability(), QByteArrayLiteral("offline"), true);
    m_client.disconnectFromBroker();
    m_board.close();
    emit finished(m_exitStatus);
}

// --- the broker ---

void Bridge::onConnected()
{
    m_lastBrokerProblem.clear();
    log(QStringLiteral("connected to %1").arg(m_settings.broker.text()));
    for (const QString &pattern : m_topics.commandPatterns())
        m_client.subscribe(pattern);
    if (m_settings.discovery)
        m_client.subscribe(DiscoveryStatusTopic(m_settings.discoveryPrefix));
    // Everything again: the broker may have lost its retained messages.
    publishStatic();
    // The argument forces it out even if m_availability already says the same.
    publishAvailability(true);
    // Also brings the broker up to date with what changed while there was no connection, since
    // publishState() sends nothing then.
    publishState(true);
    publishDiscovery();
}

void Bridge::onMessage(const MqttClient::Message &message)
{
    // Home Assistant's status topic is dealt with before the command topics. When it says it is
    // online, the discovery configurations are sent again for it; its other payloads are dropped
    // without a word.
    if (m_settings.discovery && message.topic == DiscoveryStatusTopic(m_settings.discoveryPrefix)) {
        if (message.payload.trimmed() == HomeAssistantOnline)
            publishDiscovery();
        return;
    }
    const std::optional<Topics::Command> command = m_topics.commandFor(message.topic);
    if (!command) {
        log(QStringLiteral("ignored a message on %1: no such command").arg(OneLine(message.topic)));
        return;
    }
    // A new subscription is handed what a client left retained on the broker, with the
    // retain flag set; a live command never has it. Acting on it would repeat an old command
    // at every start of the bridge.
    if (message.retained) {
        report(QStringLiteral("ignored the retained command \"%1\" on %2: commands are acted on "
                              "only as they are published; publish them without the retain "
                              "flag, and clear this one (mosquitto_pub -r -n -t %2)")
                   .arg(Printable(message.payload), OneLine(message.topic)));
        return;
    }
    // Nothing new may enter the queue now, or shutdown could be put off for as long as commands
    // keep coming.
    if (m_stopping) {
        log(QStringLiteral("ignored \"%1\" on %2: stopping")
                .arg(Printable(message.payload), OneLine(message.topic)));
        return;
    }
    handleCommand(*command, message);
}

// Turns a command into a job. A payload that cannot be used is reported and answered right here,
// so it never takes a place in the queue or costs a board exchange.
void Bridge::handleCommand(const Topics::Command &command, const MqttClient::Message &message)
{
    Job job;
    job.relay = command.relay;
    job.request = message;
    switch (command.kind) {
    case Topics::Kind::RelaySet: {
        const std::optional<SetPayload> payload = ParseSetPayload(message.payload);
        if (!payload) {
            const Failure failure{ExitStatus::Usage,
                                  QStringLiteral("ignored \"%1\" on %2: give ON, OFF or TOGGLE; "
                                                 "nothing was sent to the board")
                                      .arg(Printable(message.payload), OneLine(message.topic))};
            report(failure.text);
            answer(job.request, failure);
            return;
        }
        // For TOGGLE the on flag stays false and is not read: execute() works out the new state
        // when the job's turn comes.
        job.kind = *payload == SetPayload::Toggle ? JobKind::Toggle : JobKind::Set;
        job.on = *payload == SetPayload::On;
        break;
    }
    case Topics::Kind::RelayPulse: {
        const std::optional<int> ms =
            pulse::MsFromSeconds(QString::fromUtf8(message.payload.trimmed()));
        if (!ms) {
            const Failure failure{
                ExitStatus::Usage,
                QStringLiteral("ignored \"%1\" on %2: the pulse length is not a number of "
                               "seconds from 0.001 to %3; nothing was sent to the board")
                    .arg(Printable(message.payload), OneLine(message.topic))
                    .arg(pulse::LongestSeconds)};
            report(failure.text);
            answer(job.request, failure);
            return;
        }
        job.kind = JobKind::Pulse;
        job.pulseMs = *ms;
        break;
    }
    // For all-off and refresh the payload is not looked at, so an empty one works too.
    case Topics::Kind::AllOff:
        job.kind = JobKind::AllOff;
        break;
    case Topics::Kind::Refresh:
        job.kind = JobKind::Refresh;
        break;
    }
    enqueue(job);
}

// --- the queue ---

void Bridge::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    // The job is already in the queue, so reaching the limit refuses nothing; it only stops
    // further reading. The 100th waiting job pauses the client, and runQueue() resumes it when 50
    // are left, so that it does not flip at every job around the limit.
    if (!m_readingPaused && m_queue.size() >= QueueLimit) {
        m_readingPaused = true;
        m_client.pauseReading(true);
    }
    scheduleRun();
}

void Bridge::scheduleRun()
{
    // Never from inside the broker's callbacks or a board exchange: from the event loop.
    if (m_runScheduled)
        return;
    // Several jobs queued in one turn of the event loop share a single run.
    m_runScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run, so that a job queued during it can schedule another. That later
        // call finds either a run in progress or whatever is left in the queue.
        m_runScheduled = false;
        runQueue();
    });
}

void Bridge::runQueue()
{
    // A board exchange processes events; what comes meanwhile waits its turn.
    if (m_running)
        return;
    m_running = true;
    // The queue is tested afresh each time round, so jobs that arrive during an exchange are
    // picked up by this same loop.
    while (!m_queue.empty()) {
        // Taken out of the queue before it runs, because execute() can process events that add to
        // the queue.
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        if (m_readingPaused && m_queue.size() <= QueueLimit / 2) {
            m_readingPaused = false;
            m_client.pauseReading(false);
        }
        execute(job);
    }
    m_running = false;
    finishIfDone();
}

void Bridge::execute(const Job &job)
{
    // Opening is the one job that makes sense without an open port, so it comes before the check
    // below.
    if (job.kind == JobKind::Open) {
        openBoard();
        return;
    }
    if (!m_board.isOpen()) {
        const Failure failure{ExitStatus::PortUnusable,
                              QStringLiteral("the board on %1 is not connected: %2")
                                  .arg(m_settings.board.device, m_lastBoardProblem)};
        if (job.kind == JobKind::PulseOff) {
            // The board went away with the relay on; it restarts with every relay off.
            PulseRun pulse = std::move(m_pulses[job.relay]);
            m_pulses.erase(job.relay);
            answer(pulse.request, failure);
            m_exitStatus = int(failure.status);
        } else if (job.kind != JobKind::Poll) {
            answer(job.request, failure);
        }
        return;
    }
    std::optional<Failure> failure;
    switch (job.kind) {
    case JobKind::Open:
        break;
    case JobKind::Set:
        // Dropping the pulse also destroys its timer, so one still running cannot switch this
        // relay off after the new command. This happens even when the command asks for the state
        // the relay is already in.
        cancelPulse(job.relay, QStringLiteral("a later command for it"));
        failure = switchRelays({job.relay}, job.on);
        break;
    case JobKind::Toggle: {
        cancelPulse(job.relay, QStringLiteral("a later command for it"));
        // Toggled from what the board says now, not from what was last published.
        failure = readStatus();
        if (!failure)
            failure = switchRelays({job.relay}, !m_board.status()->isOn(job.relay));
        break;
    }
    // Both pulse jobs return without reaching the common answer: the reply to a pulse is held back
    // until the pulse ends, is cancelled or fails.
    case JobKind::Pulse:
        startPulse(job);
        return;
    case JobKind::PulseOff:
        endPulse(job.relay);
        return;
    case JobKind::AllOff:
        // Each running pulse gets its own reply before the one switch that covers all relays.
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            cancelPulse(relay, QStringLiteral("all-off"));
        failure = switchRelays(AllRelays(), false);
        break;
    case JobKind::Refresh:
    case JobKind::Poll:
        failure = readStatus();
        break;
    }
    answer(job.request, failure);
}

// Any failure goes to boardLost(), which itself tells a closed port from a board that merely
// answered badly.
std::optional<Failure> Bridge::readStatus()
{
    std::optional<Failure> failure = m_board.readStatus();
    if (failure)
        boardLost(*failure);
    else
        publishState(false);
    return failure;
}

// Three outcomes: the relays read as asked, the board answered but a relay is not as asked, or the
// exchange failed. In the first two there is a fresh status to publish; only the last can mean a
// lost board.
std::optional<Failure> Bridge::switchRelays(const QList<int> &relays, bool on)
{
    std::optional<Failure> failure = m_board.switchRelays(relays, on);
    if (failure && failure->status == ExitStatus::NotFollowed) {
        // Published as the board has it, and said.
        publishState(false);
        report(failure->text);
    } else if (failure) {
        boardLost(*failure);
    } else {
        publishState(false);
    }
    return failure;
}

void Bridge::startPulse(const Job &job)
{
    cancelPulse(job.relay, QStringLiteral("a later pulse"));
    if (std::optional<Failure> failure = switchRelays({job.relay}, true)) {
        // Unless the board said the relay is off, it may be on: switch it off all the same.
        if (failure->status == ExitStatus::NotFollowed)
            (void)switchRelays({job.relay}, false);
        answer(job.request, failure);
        return;
    }
    // A new entry, since cancelPulse() removed the old one. It is made only after the ON was
    // confirmed, so the pulse length counts from the confirmation, not from the command's arrival.
    PulseRun &pulse = m_pulses[job.relay];
    pulse.request = job.request;
    pulse.timer = std::make_unique<QTimer>();
    pulse.timer->setSingleShot(true);
    // Qt's default coarse timers may be off by 5 percent, which on a pulse of 60 seconds would be
    // up to 3 seconds.
    pulse.timer->setTimerType(Qt::PreciseTimer);
    const int relay = job.relay;
    // The timer only queues the OFF, which waits for the jobs ahead of it. The relay number is
    // captured by value because the job is gone by then.
    connect(pulse.timer.get(), &QTimer::timeout, this,
            [this, relay] { enqueue(Plain(JobKind::PulseOff, relay)); });
    pulse.timer->start(job.pulseMs);
}

void Bridge::endPulse(int relay)
{
    const auto found = m_pulses.find(relay);
    if (found == m_pulses.end())
        return; // ended already by a later command
    // Out of the map before the switch: if that loses the board, boardLost() answers each pulse
    // still in m_pulses, and this requester would get two replies.
    PulseRun pulse = std::move(found->second);
    m_pulses.erase(found);
    std::optional<Failure> failure = switchRelays({relay}, false);
    if (failure) {
        failure->text =
            QStringLiteral("%1 may still be on: %2").arg(m_board.relayText(relay), failure->text);
        report(failure->text);
        if (m_stopping)
            m_exitStatus = int(failure->status);
    }
    answer(pulse.request, failure);
}

// Sends nothing to the board: the caller's next command decides the relay's state. The requester
// is told at once, with the relays as last read, from before that command.
void Bridge::cancelPulse(int relay, const QString &why)
{
    const auto found = m_pulses.find(relay);
    if (found == m_pulses.end())
        return;
    PulseRun pulse = std::move(found->second);
    m_pulses.erase(found);
    answer(pulse.request,
           Failure{ExitStatus::NotFollowed, QStringLiteral("the pulse of %1 was ended by %2")
                                                .arg(m_board.relayText(relay), why)});
}

// --- the board ---

void Bridge::openBoard()
{
    // An open still queued when the stop came is dropped.
    if (m_stopping)
        return;
    std::optional<Failure> failure = m_board.open();
    if (failure) {
        if (failure->status == ExitStatus::Usage) {
            // The port takes no such rate: no retry helps.
            log(failure->text);
            m_exitStatus = int(failure->status);
            // No finishIfDone() is needed here: runQueue() calls it once the queue is empty.
            m_stopping = true;
            return;
        }
        if (failure->text != m_lastBoardProblem)
            log(failure->text);
        m_lastBoardProblem = failure->text;
        publishAvailability();
        // Started with the present delay, which is doubled afterwards: 500, 1000, 2000, 4000, 8000
        // and then 10000 ms, where 16000 is cut to the limit.
        m_openTimer.start(m_openRetryMs);
        m_openRetryMs = qMin(m_openRetryMs * 2, LongestOpenRetryMs);
        return;
    }
    m_lastBoardProblem.clear();
    m_openRetryMs = FirstOpenRetryMs;
    log(QStringLiteral("the board on %1 answers: %2")
            .arg(m_settings.board.device, m_board.status()->text()));
    publishAvailability();
    publishState(true);
    // A setting of 0 means no polling; a QTimer started with interval 0 would instead fire on
    // every turn of the event loop.
    if (m_settings.pollMs > 0)
        m_pollTimer.start();
}

// Runs after a failed exchange. If the port is closed it ends the pulses, announces the board as
// offline and starts the retry cycle from the shortest delay.
void Bridge::boardLost(const Failure &failure)
{
    if (m_board.isOpen())
        return; // still there: the board answered, only not as asked
    m_pollTimer.stop();
    // Kept for the replies to commands that come while the board is away; openBoard() also
    // compares with it, so a retry failing for the same reason is not logged again.
    m_lastBoardProblem = failure.text;
    log(failure.text);
    // Every pulse ends here: the board that comes back has restarted with its relays off.
    for (auto &[relay, pulse] : m_pulses) {
        pulse.timer->stop();
        answer(pulse.request,
               Failure{failure.status, QStringLiteral("%1 may still be on: %2")
                                           .arg(m_board.relayText(relay), failure.text)});
        if (m_stopping)
            m_exitStatus = int(failure.status);
    }
    m_pulses.clear();
    publishAvailability();
    if (!m_stopping) {
        m_openRetryMs = FirstOpenRetryMs;
        m_openTimer.start(m_openRetryMs);
    }
}

// Skipped while there is other work, so polls cannot pile up behind a slow board.
void Bridge::poll()
{
    if (m_queue.empty() && !m_running)
        enqueue(Plain(JobKind::Poll));
}

// --- what is published ---

void Bridge::publishAvailability(bool again)
{
    // Once for each change (and again after each connect), not at every retry of the open.
    const bool online = m_board.isOpen();
    // Before the first publish m_availability is empty and equals neither value, so that one goes
    // out.
    if (!again && m_availability == online)
        return;
    // Remembered only if the client took it; otherwise the next call tries again.
    if (m_client.publish(m_topics.availability(),
                         online ? QByteArrayLiteral("online") : QByteArrayLiteral("offline"), true))
        m_availability = online;
}

void Bridge::publishStatic()
{
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        const QString name = m_settings.board.relayName(relay).trimmed();
        if (!name.isEmpty())
            m_client.publish(m_topics.relayName(relay), name.toUtf8(), true);
    }
}

// Sends what differs from m_published. If only relay 3 changed, that is relay 3's topic and the
// full JSON status; with all set, each relay's topic goes out. Without a connection m_published
// stays as it was.
void Bridge::publishState(bool all)
{
    const std::optional<RelayStatus> status = m_board.status();
    if (!status || !m_client.isConnected())
        return;
    if (all)
        m_published.reset();
    if (status == m_published)
        return;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        if (m_published && m_published->isOn(relay) == status->isOn(relay))
            continue;
        m_client.publish(m_topics.relay(relay), OnOff(status->isOn(relay)), true);
    }
    m_client.publish(m_topics.status(), StatusJson(*status, m_settings.board).trimmed().toUtf8(),
                     true);
    m_published = status;
}

void Bridge::publishDiscovery()
{
    if (!m_settings.discovery || !m_client.isConnected())
        return;
    DiscoveryDevice device{m_settings.id, QCoreApplication::applicationVersion(),
                           m_settings.board.names};
    for (const DiscoveryConfig &config :
         DiscoveryConfigs(m_settings.discoveryPrefix, m_topics, device))
        m_client.publish(config.topic, config.payload, true);
}

// Replies only to a request that named a response topic. The reply holds the exit status, an error
// text on failure, and the relays when the board's answer is known.
void Bridge::answer(const std::optional<MqttClient::Message> &request,
                    const std::optional<Failure> &failure)
{
    if (!request || request->responseTopic.isEmpty())
        return;
    QJsonObject reply;
    // The relays as the board answered this command; none when it was not asked (a payload
    // that is no command) or is lost with the port.
    const std::optional<RelayStatus> status = m_board.status();
    // NotFollowed still counts as known, because there the board did answer and its status is
    // worth sending.
    const bool known = !failure || failure->status == ExitStatus::NotFollowed;
    if (known && m_board.isOpen() && status)
        reply = QJsonDocument::fromJson(StatusJson(*status, m_settings.board).toUtf8()).object();
    // Inserted after the status object, which replaces the whole reply.
    reply.insert(QStringLiteral("exit"), failure ? int(failure->status) : 0);
    if (failure)
        reply.insert(QStringLiteral("error"), failure->text);
    m_client.reply(*request, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

void Bridge::report(const QString &text)
{
    log(text);
    // Not retained, so a client that subscribes later is not shown an old error.
    m_client.publish(m_topics.error(), text.toUtf8(), false);
}

void Bridge::log(const QString &text)
{
    PrintFailure(text);
}
