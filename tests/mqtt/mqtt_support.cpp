// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "tests/mqtt/mqtt_support.h"

#include "tests/lab/lab_support.h"
#include "tests/support/board_support.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace mqtt {

namespace {

// Searches just the two listed folders instead of PATH, because /usr/sbin is often missing from an
// ordinary user's PATH. The result is empty when neither folder holds the program, which
// missingTools() relies on.
QString mosquittoProgram()
{
    return QStandardPaths::findExecutable(
        QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

// Listening on port 0 makes the kernel pick an unused port. The probe server closes when it goes
// out of scope, which leaves the number for mosquitto to bind. A return of 0 means that no port
// could be had, and Broker::start() stops on it.
int freeLocalPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// Shared by all the mosquitto_pub and mosquitto_sub calls here, so that they reach the same broker
// and speak the same protocol version. Callers append their own options after these.
QStringList brokerArguments(const Broker &broker)
{
    return {QStringLiteral("-h"),           QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
            QString::number(broker.port()), QStringLiteral("-V"),        QStringLiteral("mqttv5")};
}

} // namespace

QString bridgeProgram()
{
    return board::programFile(QStringLiteral("relay-mqtt"));
}

// Returns an empty string when everything is present, otherwise a message about the first thing
// found missing.
QString missingTools()
{
    if (mosquittoProgram().isEmpty())
        return QStringLiteral("no mosquitto (apt install mosquitto)");
    // The clients are later started by their bare names, so this lookup goes through PATH as well.
    for (const char *client : {"mosquitto_pub", "mosquitto_sub"}) {
        if (QStandardPaths::findExecutable(QLatin1String(client)).isEmpty())
            return QStringLiteral("no %1 (apt install mosquitto-clients)")
                .arg(QLatin1String(client));
    }
    if (!QFileInfo(bridgeProgram()).isExecutable())
        return QStringLiteral("no relay-mqtt in the build (libmosquitto-dev missing?)");
    if (!QFileInfo::exists(board::firmwareFile(QStringLiteral("relay-controller"))))
        return QStringLiteral("no firmware build (gcc-avr, avr-libc, arduino-core-avr)");
    return {};
}

// --- Broker ---

Broker::~Broker()
{
    kill();
}

// Returns an empty string on success and an error text otherwise. The folder must exist and be
// writable, since both the configuration and the log go there.
QString Broker::start(const QString &folder, const Options &options)
{
    m_folder = folder;
    m_port = freeLocalPort();
    if (m_port == 0)
        return QStringLiteral("no free local port");
    QStringList lines{
        QStringLiteral("per_listener_settings false"), QStringLiteral("persistence false"),
        QStringLiteral("set_tcp_nodelay true"),
        QStringLiteral("allow_anonymous %1")
            .arg(options.anonymous ? QStringLiteral("true") : QStringLiteral("false")),
        // Run as root, mosquitto would become the user "mosquitto", who may not
        // read the test's folder.
        QStringLiteral("user ") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name),
        QStringLiteral("log_dest stderr"), QStringLiteral("log_type all"),
        QStringLiteral("listener %1 127.0.0.1").arg(m_port)};
    // These lines have to follow the "listener" line, because mosquitto applies listener options
    // to the listener defined last before them.
    lines << options.listenerLines;
    m_config = folder + QStringLiteral("/mosquitto.conf");
    QFile file(m_config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + m_config;
    file.write(lines.join(u'\n').toUtf8() + '\n');
    file.close();
    return launch();
}

// Used by start() and restart() alike, so a restarted broker gets the same port and configuration.
QString Broker::launch()
{
    // The configuration logs to stderr, so the channels must be merged for the log to reach the
    // output file. Append mode keeps the lines from before a restart, and log() then returns those
    // of all runs.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_folder + QStringLiteral("/mosquitto.log"), QIODevice::Append);
    m_process.start(mosquittoProgram(), {QStringLiteral("-c"), m_config});
    if (!m_process.waitForStarted(10000))
        return QStringLiteral("mosquitto did not start: ") + m_process.errorString();
    if (lab::AwaitListening(m_process, m_port, 15000, 500) == lab::Listening::Yes)
        return {};
    return QStringLiteral("mosquitto does not listen on %1: %2")
        .arg(m_port)
        .arg(QString::fromUtf8(log()));
}

// Ends the broker at once, with no orderly shutdown towards its clients. With persistence off, its
// retained messages are gone after a restart. Waiting for the end frees the port before launch()
// needs it again.
void Broker::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString Broker::restart()
{
    kill();
    return launch();
}

QString Broker::url() const
{
    return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
}

QByteArray Broker::log() const
{
    QFile file(m_folder + QStringLiteral("/mosquitto.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- Subscriber ---

Subscriber::Subscriber(const Broker &broker, const QString &pattern, const QStringList &extra)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(); });
    // One line a message: the retain flag, the topic, the payload (which never holds a line
    // feed here).
    m_process.start(QStringLiteral("mosquitto_sub"),
                    brokerArguments(broker) + extra +
                        QStringList{QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-F"),
                                    QStringLiteral("%r %t %p"), QStringLiteral("-t"), pattern});
}

Subscriber::~Subscriber()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

// True means that the client is still running after the pause. One that has exited by then, for
// example because the broker refused it, gives false.
bool Subscriber::waitStarted()
{
    // mosquitto_sub says nothing when subscribed: give it the time a connect takes.
    if (!m_process.waitForStarted(10000))
        return false;
    QTest::qWait(300);
    return m_process.state() == QProcess::Running;
}

// Output can arrive in pieces that end in the middle of a line, so only whole lines are parsed and
// the rest waits in m_pending. For "1 a/b on", space1 is 1 and space2 is 5, which gives retained
// true, topic "a/b" and payload "on". Later spaces stay in the payload.
void Subscriber::take()
{
    m_pending += m_process.readAllStandardOutput();
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end);
        // The line is removed before it is checked, since the "continue" below would otherwise
        // find the same line again without end.
        m_pending.remove(0, end + 1);
        const qsizetype space1 = line.indexOf(' ');
        const qsizetype space2 = line.indexOf(' ', space1 + 1);
        if (space1 < 0)
            continue;
        Seen seen;
        seen.retained = line.left(space1) == "1";
        seen.topic = QString::fromUtf8(space2 < 0 ? line.mid(space1 + 1)
                                                  : line.mid(space1 + 1, space2 - space1 - 1));
        seen.payload = space2 < 0 ? QByteArray() : line.mid(space2 + 1);
        m_seen << seen;
    }
}

// Takes in what the process has delivered so far, so that the result does not depend on the signal
// having run first.
QList<Seen> Subscriber::seen()
{
    take();
    return m_seen;
}

// Keeps arrival order and repeats, so a test can count messages as well as look for one.
QList<QByteArray> Subscriber::payloads(const QString &topic)
{
    QList<QByteArray> found;
    for (const Seen &s : seen())
        if (s.topic == topic)
            found << s.payload;
    return found;
}

// The wait runs the event loop between checks, which lets new output come in. A matching message
// from before the call counts too, so use clear() first when only a new one will do.
bool Subscriber::waitFor(const QString &topic, const QByteArray &payload, int timeoutMs)
{
    return QTest::qWaitFor([&] { return payloads(topic).contains(payload); }, timeoutMs);
}

// Output already delivered is taken in first, or it would turn up as new in the next seen(). An
// unfinished line stays in m_pending and is recorded once its end arrives.
void Subscriber::clear()
{
    take();
    m_seen.clear();
}

// Returns the exit code of mosquitto_pub, or -1 if it did not finish in time or crashed. With QoS
// 1 the client waits for the broker's acknowledgement before it exits. The payload passes through
// a QString, so it has to be valid UTF-8 text.
int publish(const Broker &broker, const QString &topic, const QByteArray &payload,
            const QStringList &extra)
{
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"),
              brokerArguments(broker) + extra +
                  QStringList{QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                              topic, QStringLiteral("-m"), QString::fromUtf8(payload)});
    if (!pub.waitForFinished(15000))
        return -1;
    return pub.exitStatus() == QProcess::NormalExit ? pub.exitCode() : -1;
}

// Sends each line as a message of its own over a single connection, where publish() would connect
// anew for each one.
int publishLines(const Broker &broker, const QString &topic, const QByteArray &lines)
{
    QProcess pub;
    pub.start(QStringLiteral("mosquitto_pub"),
              brokerArguments(broker) + QStringList{QStringLiteral("-q"), QStringLiteral("1"),
                                                    QStringLiteral("-t"), topic,
                                                    QStringLiteral("-l")});
    pub.write(lines);
    // The end of input is what makes mosquitto_pub finish; without it the wait below would run
    // into its timeout.
    pub.closeWriteChannel();
    if (!pub.waitForFinished(30000))
        return -1;
    return pub.exitStatus() == QProcess::NormalExit ? pub.exitCode() : -1;
}

// The client exits after count messages or after waitSeconds, whichever comes first. The exit code
// is not looked at, so fewer messages than asked for are still returned, after the full wait. Keep
// waitSeconds below the 15 seconds allowed here, or the map comes back empty.
QMap<QString, QByteArray> retainedMessages(const Broker &broker, const QString &pattern, int count,
                                           int waitSeconds)
{
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              brokerArguments(broker) +
                  QStringList{QStringLiteral("-t"), pattern, QStringLiteral("--retained-only"),
                              QStringLiteral("-F"), QStringLiteral("%t %p"), QStringLiteral("-C"),
                              QString::number(count), QStringLiteral("-W"),
                              QString::number(waitSeconds)});
    QMap<QString, QByteArray> found;
    if (!sub.waitForFinished(15000))
        return found;
    for (const QByteArray &line : sub.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // The last line feed leaves an empty piece after the split, which has no space and is
        // skipped here.
        if (space > 0)
            found.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1));
    }
    return found;
}

// Needs a plain topic, not a wildcard pattern, because the result is looked up by that exact name.
// A topic without a retained message costs the whole 5 seconds and gives nullopt.
std::optional<QByteArray> retained(const Broker &broker, const QString &topic)
{
    const QMap<QString, QByteArray> found = retainedMessages(broker, topic, 1, 5);
    if (!found.contains(topic))
        return std::nullopt;
    return found.value(topic);
}

// --- BridgeRun ---

BridgeRun::~BridgeRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool BridgeRun::start(const QStringList &arguments, const QStringList &environment)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Entries have the form NAME=value and add to or replace the inherited environment. Only the
    // first equals sign separates, so "A=b=c" sets A to "b=c".
    for (const QString &entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    m_process.setProcessEnvironment(env);
    m_process.start(bridgeProgram(), arguments);
    return m_process.waitForStarted(10000);
}

// Returns without waiting for any effect; waitFinished() collects the exit code if the signal ends
// the bridge.
void BridgeRun::signal(int number)
{
    ::kill(pid_t(m_process.processId()), number);
}

// A bridge ended by a signal it does not handle gives -1, as does a wait that runs out, so neither
// can pass for a normal exit code.
int BridgeRun::waitFinished(int timeoutMs)
{
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// Reading empties the process's buffer, so the text is collected in m_output and each call returns
// everything since the start.
QByteArray BridgeRun::output()
{
    m_output += m_process.readAll();
    return m_output;
}

// Searches the whole output so far, so text logged before the call is found at once.
bool BridgeRun::waitLog(const QString &text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return QString::fromUtf8(output()).contains(text); }, timeoutMs);
}

// Reads the resident memory from a line such as "VmRSS:     1234 kB": the label's 6 characters are
// cut off, the padding is trimmed and the first word gives 1234. Without a readable status file or
// such a line the result is -1.
long BridgeRun::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// --- boards ---

std::unique_ptr<SimulatedUno> startBoard(const QString &firmware, const QString &link, bool fresh,
                                         QString *error)
{
    std::unique_ptr<SimulatedUno> uno;
    // A fresh board is built and started right here, while the other kind comes from the lab
    // helper. Either way a failure gives a null pointer, so callers must check the result.
    if (fresh) {
        SimulatedUno::Options options;
        options.firmware = board::firmwareFile(firmware).toStdString();
        options.realtime = true;
        uno = std::make_unique<SimulatedUno>(options);
        if (!uno->start()) {
            *error = QString::fromStdString(uno->error());
            return nullptr;
        }
    } else {
        uno = lab::startBoard(firmware, error);
        if (!uno)
            return nullptr;
    }
    // Both kinds of board get their link here. If that fails, the board already started is
    // destroyed with the local pointer.
    if (!uno->link(link.toStdString())) {
        *error = QString::fromStdString(uno->error());
        return nullptr;
    }
    return uno;
}

QStringList bridgeArguments(const Broker &broker, const QString &link, const QString &baud,
                            const QStringList &extra)
{
    return QStringList{QStringLiteral("--port"),   link,        QStringLiteral("--baud"), baud,
                       QStringLiteral("--broker"), broker.url()} +
           extra;
}

// The script name is relative to the folder that RELAY_MQTT_TESTS names at compile time. The
// interpreter's full path keeps another python3 on PATH from being picked up.
ScriptRun runPython(const QString &script, const QStringList &arguments, int timeoutMs)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(RELAY_MQTT_TESTS "/") + script} + arguments);
    return lab::FinishScript(python, timeoutMs);
}

} // namespace mqtt
