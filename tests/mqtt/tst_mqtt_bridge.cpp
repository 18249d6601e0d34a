// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// relay-mqtt for real: Debian's mosquitto on a loopback port of its own, its clients, and the
// firmware on simulated Unos (the DTR reset modelled), checked at the pins and at the broker.

#include "mqtt/mqtt_client.h"
#include "mqtt/remote_command.h"
#include "tests/lab/lab_support.h"
#include "tests/mqtt/mqtt_support.h"
#include "tests/support/board_support.h"
#include "tests/support/relays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace mqtt;
using board::relayRow;

namespace {

QString firmwareFor(const QString &baud)
{
    return baud == u"115200" ? QStringLiteral("relay-controller-115200")
                             : QStringLiteral("relay-controller");
}

// One broker, one board on <folder>/<name>, one bridge with --id <name>, and a subscriber to
// everything under the bridge's prefix.
struct Rig {
    QTemporaryDir folder;
    Broker broker;
    std::unique_ptr<SimulatedUno> uno;
    BridgeRun bridge;
    std::unique_ptr<Subscriber> watch;
    QString link;
    QString name = QStringLiteral("board");

    QString topic(const QString &rest) const
    {
        return QStringLiteral("relay-control/") + name + u'/' + rest;
    }

    // Empty once the bridge has published the board online; else what went wrong.
    QString start(const QString &baud, const QStringList &extra = {}, const QString &firmware = {})
    {
        if (QString missing = broker.start(folder.path()); !missing.isEmpty())
            return missing;
        link = folder.filePath(name);
        QString error;
        uno = startBoard(firmware.isEmpty() ? firmwareFor(baud) : firmware, link, false, &error);
        if (!uno)
            return error;
        watch = std::make_unique<Subscriber>(broker, QStringLiteral("relay-control/#"));
        if (!watch->waitStarted())
            return QStringLiteral("mosquitto_sub did not start");
        if (!bridge.start(bridgeArguments(broker, link, baud, extra)))
            return QStringLiteral("relay-mqtt did not start");
        if (!watch->waitFor(topic(QStringLiteral("availability")), "online"))
            return QStringLiteral("the bridge never said online: ") +
                   QString::fromUtf8(bridge.output());
        if (!watch->waitFor(topic(QStringLiteral("relay/10")), "OFF"))
            return QStringLiteral("no state published: ") + QString::fromUtf8(bridge.output());
        return {};
    }

    int send(const QString &rest, const QByteArray &payload)
    {
        return publish(broker, topic(rest), payload);
    }
};

} // namespace

class TestMqttBridge : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (const QString missing = missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
    }

    void switching_data();
    void switching();
    void stateFromTheBoard();
    void stuckRelay();
    void requestReply();
    void retainedCommandIgnored();
    void badPayloads();
    void flood();
    void twoBoards();
    void brokerRestart();
    void boardReplug();
    void pulse();
    void pulseOnSignal_data();
    void pulseOnSignal();
    void tlsWithPassword();
    void discovery();
    void remoteCommand();
    void relayctlThroughBroker();
    void keepAliveWhenIdle();
};

void TestMqttBridge::switching_data()
{
    QTest::addColumn<QString>("baud");
    QTest::newRow("9600") << QStringLiteral("9600");
    QTest::newRow("115200") << QStringLiteral("115200");
}

void TestMqttBridge::switching()
{
    QFETCH(QString, baud);
    Rig rig;
    const QString error = rig.start(baud);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.watch->payloads(rig.topic(QStringLiteral("relay/3"))).constLast(), "OFF");

    struct Step {
        const char *topic;
        const char *payload;
        const char *pins;
    };
    const Step steps[] = {
        {"relay/3/set", "ON", "0010000000"},     {"relay/10/set", "on", "0010000001"},
        {"relay/3/set", "TOGGLE", "0000000001"}, {"relay/1/set", "Toggle", "1000000001"},
        {"relay/10/set", "OFF", "1000000000"},   {"relay/6/set", "ON", "1000010000"},
        {"all-off/set", "", "0000000000"},
    };
    for (const Step &step : steps) {
        rig.watch->clear();
        QCOMPARE(rig.send(QLatin1String(step.topic), step.payload), 0);
        const QString pins = QLatin1String(step.pins);
        QVERIFY2(QTest::qWaitFor([&] { return relayRow(rig.uno->relays()) == pins; }, 10000),
                 step.topic);
        // What the board answered, on the status topic and per relay.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QByteArray> status =
                    rig.watch->payloads(rig.topic(QStringLiteral("status")));
                return !status.isEmpty() &&
                       QJsonDocument::fromJson(status.constLast()).object().value(u"status") ==
                           pins;
            }(),
            10000);
        const QMap<QString, QByteArray> held =
            retainedMessages(rig.broker, rig.topic(QStringLiteral("relay/+")), 10);
        for (int relay = 1; relay <= 10; ++relay)
            QCOMPARE(held.value(rig.topic(QStringLiteral("relay/%1").arg(relay))),
                     pins[relay - 1] == u'1' ? QByteArray("ON") : QByteArray("OFF"));
    }
    // The board's edges are exactly what was asked, in order.
    QCOMPARE(lab::edgeSummary(rig.uno->edges()),
             QStringLiteral("1: on off, 3: on off, 6: on off, 10: on off"));
    // The bridge retains no command.
    const QMap<QString, QByteArray> held =
        retainedMessages(rig.broker, rig.topic(QStringLiteral("#")), 1000, 2);
    QVERIFY(held.contains(rig.topic(QStringLiteral("availability"))));
    for (const QString &topic : held.keys())
        QVERIFY2(!topic.endsWith(u"/set"), qPrintable(topic));
}

void TestMqttBridge::stateFromTheBoard()
{
    // A board that restarts behind the bridge's back: the next poll publishes its relays off.
    Rig rig;
    const QString error =
        rig.start(QStringLiteral("115200"), {QStringLiteral("--poll"), QStringLiteral("0.3")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.send(QStringLiteral("relay/4/set"), "ON"), 0);
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/4")), "ON"));
    rig.watch->clear();
    rig.uno->pressReset();
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/4")), "OFF", 10000));
    // Only the change is published, not the relays that stayed as they were.
    QTest::qWait(1000);
    for (const Seen &seen : rig.watch->seen())
        QVERIFY2(!seen.topic.contains(u"relay/") ||
                     seen.topic == rig.topic(QStringLiteral("relay/4")),
                 qPrintable(seen.topic));
}

void TestMqttBridge::stuckRelay()
{
    // The firmware build that ignores relay 10: the bridge says so and publishes it off.
    if (!QFileInfo::exists(board::firmwareFile(QStringLiteral("relay-controller-no-relay10"))))
        QSKIP("no relay-controller-no-relay10 firmware build");
    Rig rig;
    const QString error =
        rig.start(QStringLiteral("9600"), {}, QStringLiteral("relay-controller-no-relay10"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.send(QStringLiteral("relay/10/set"), "ON"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.watch->payloads(rig.topic(QStringLiteral("error"))).isEmpty(),
                             10000);
    const QByteArray said = rig.watch->payloads(rig.topic(QStringLiteral("error"))).constFirst();
    QVERIFY2(said.contains("relay 10 is off"), said.constData());
    QVERIFY(!rig.watch->payloads(rig.topic(QStringLiteral("relay/10"))).contains("ON"));
    QCOMPARE(retained(rig.broker, rig.topic(QStringLiteral("relay/10"))), QByteArray("OFF"));
    QVERIFY(!retained(rig.broker, rig.topic(QStringLiteral("error"))));
    QVERIFY(rig.bridge.waitLog(QStringLiteral("relay 10 is off")));
    QCOMPARE(relayRow(rig.uno->relays()), QStringLiteral("0000000000"));
}

void TestMqttBridge::requestReply()
{
    // MQTT 5 request and reply through Python's paho-mqtt: one reply each, with the request's
    // correlation data, the outcome in relayctl's exit codes and the relays as the board has
    // them.
    if (!QFileInfo::exists(board::firmwareFile(QStringLiteral("relay-controller-no-relay10"))))
        QSKIP("no relay-controller-no-relay10 firmware build");
    Rig rig;
    const QString error =
        rig.start(QStringLiteral("115200"), {}, QStringLiteral("relay-controller-no-relay10"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ScriptRun run = runPython(
        QStringLiteral("request_reply.py"),
        {QString::number(rig.broker.port()), rig.topic(QString()),
         // topic, payload, the exit code, the status
         QStringLiteral("relay/2/set=ON=0=0100000000"), QStringLiteral("relay/2/set=bogus=2="),
         QStringLiteral("relay/10/set=ON=1=0100000000"),
         QStringLiteral("relay/4/pulse=0.2=0=0100000000"), QStringLiteral("relay/4/pulse=-1=2="),
         QStringLiteral("refresh/set==0=0100000000"), QStringLiteral("all-off/set==0=0000000000")});
    QVERIFY2(run.exitCode == 0, run.output.constData());
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("2: on off, 4: on off"));
}

void TestMqttBridge::retainedCommandIgnored()
{
    // A client left "ON" retained on a command topic: the bridge's subscription gets it with
    // the retain flag at every start, and must not act on it.
    Rig rig;
    QVERIFY(rig.broker.start(rig.folder.path()).isEmpty());
    QCOMPARE(
        publish(rig.broker, rig.topic(QStringLiteral("relay/4/set")), "ON", {QStringLiteral("-r")}),
        0);
    rig.link = rig.folder.filePath(rig.name);
    QString error;
    rig.uno = startBoard(QStringLiteral("relay-controller"), rig.link, false, &error);
    QVERIFY2(rig.uno, qPrintable(error));
    QVERIFY(rig.bridge.start(bridgeArguments(rig.broker, rig.link, QStringLiteral("9600"))));
    QVERIFY(rig.bridge.waitLog(QStringLiteral("ignored the retained command \"ON\"")));
    QTest::qWait(500);
    QVERIFY(rig.uno->edges().empty());
    // A live command still works.
    QCOMPARE(rig.send(QStringLiteral("relay/5/set"), "ON"), 0);
    QVERIFY(rig.uno->waitForRelay(5, true, 10000));
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("5: on"));
}

void TestMqttBridge::badPayloads()
{
    // Each is logged and answered on the error topic; nothing reaches the board: the good
    // command after each is the only edge there is. One board and bridge for the whole table.
    struct Case {
        const char *topic;
        QByteArray payload;
        const char *logged;
    };
    const Case cases[] = {
        {"relay/3/set", "maybe", "give ON, OFF or TOGGLE"},
        {"relay/3/set", "", "give ON, OFF or TOGGLE"},
        {"relay/3/set", "1", "give ON, OFF or TOGGLE"},
        {"relay/3/set", "ON\x1b[2J", "ON\\x1b[2J"},
        {"relay/3/set", QByteArray(5000, 'x'), "xxx..."},
        {"relay/3/pulse", "soon", "not a number of seconds"},
        {"relay/3/pulse", "0", "not a number of seconds"},
        {"relay/3/pulse", "86401", "not a number of seconds"},
        {"relay/11/set", "ON", "no such command"},
        {"relay/03/set", "ON", "no such command"},
    };
    Rig rig;
    const QString error = rig.start(QStringLiteral("115200"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int errors = 0;
    for (const Case &c : cases) {
        const QString topic = QLatin1String(c.topic);
        QCOMPARE(rig.send(topic, c.payload), 0);
        QVERIFY2(rig.bridge.waitLog(QLatin1String(c.logged), 10000), c.topic);
        QCOMPARE(rig.send(QStringLiteral("relay/8/set"), "TOGGLE"), 0);
        QVERIFY(QTest::qWaitFor([&] { return !rig.uno->edges().empty(); }, 10000));
        QCOMPARE(rig.uno->edges().size(), std::size_t(1));
        QCOMPARE(rig.uno->edges().front().relay, 8);
        rig.uno->clearEdges();
        if (topic.startsWith(u"relay/3/")) {
            ++errors;
            QTRY_COMPARE_WITH_TIMEOUT(
                int(rig.watch->payloads(rig.topic(QStringLiteral("error"))).size()), errors, 10000);
        }
    }
}

void TestMqttBridge::flood()
{
    // 400 commands in one burst: carried out in order, each one confirmed, the memory bounded.
    Rig rig;
    const QString error = rig.start(QStringLiteral("115200"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const long before = rig.bridge.residentKiB();
    QByteArray lines;
    constexpr int Commands = 400;
    for (int i = 0; i < Commands; ++i)
        lines += i % 2 == 0 ? "ON\n" : "OFF\n";
    lines += "ON\n";
    QCOMPARE(publishLines(rig.broker, rig.topic(QStringLiteral("relay/2/set")), lines), 0);
    long most = before;
    QVERIFY(QTest::qWaitFor(
        [&] {
            most = qMax(most, rig.bridge.residentKiB());
            return rig.uno->edges().size() == std::size_t(Commands + 1);
        },
        60000));
    // Each command's state published, the first OFF and the last ON among them.
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.watch->payloads(rig.topic(QStringLiteral("relay/2"))).size()),
                              1 + Commands + 1, 20000);
    QCOMPARE(rig.watch->payloads(rig.topic(QStringLiteral("relay/2"))).constLast(), "ON");
    const auto edges = rig.uno->edges();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        QCOMPARE(edges[i].relay, 2);
        QCOMPARE(edges[i].on, i % 2 == 0);
    }
#ifndef __SANITIZE_ADDRESS__
    // The queue is bounded: the burst costs the bridge little beyond what it had.
    QVERIFY2(most - before < 4096,
             qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(most)));
#else
    // AddressSanitizer keeps freed memory in quarantine (up to 256 MiB): no bound to check.
    Q_UNUSED(before);
    Q_UNUSED(most);
#endif
}

void TestMqttBridge::twoBoards()
{
    // Two boards, two bridges, one broker: each board's edges are exactly what was asked of it.
    Rig a;
    a.name = QStringLiteral("board-a");
    QString error = a.start(QStringLiteral("9600"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString linkB = a.folder.filePath(QStringLiteral("board-b"));
    auto unoB = startBoard(QStringLiteral("relay-controller-115200"), linkB, false, &error);
    QVERIFY2(unoB, qPrintable(error));
    BridgeRun bridgeB;
    QVERIFY(bridgeB.start(bridgeArguments(a.broker, linkB, QStringLiteral("115200"))));
    QVERIFY(a.watch->waitFor(QStringLiteral("relay-control/board-b/availability"), "online"));

    const auto send = [&](const char *board, const char *rest, const char *payload) {
        return publish(
            a.broker,
            QStringLiteral("relay-control/%1/%2").arg(QLatin1String(board), QLatin1String(rest)),
            payload);
    };
    QCOMPARE(send("board-a", "relay/1/set", "ON"), 0);
    QCOMPARE(send("board-b", "relay/2/set", "ON"), 0);
    QCOMPARE(send("board-b", "relay/9/set", "ON"), 0);
    QCOMPARE(send("board-a", "relay/1/set", "OFF"), 0);
    QCOMPARE(send("board-a", "relay/7/set", "TOGGLE"), 0);
    QCOMPARE(send("board-b", "relay/2/set", "OFF"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(relayRow(a.uno->relays()), QStringLiteral("0000001000"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(relayRow(unoB->relays()), QStringLiteral("0000000010"), 10000);
    QTest::qWait(300);
    QCOMPARE(lab::edgeSummary(a.uno->edges()), QStringLiteral("1: on off, 7: on"));
    QCOMPARE(lab::edgeSummary(unoB->edges()), QStringLiteral("2: on off, 9: on"));
    QCOMPARE(retained(a.broker, QStringLiteral("relay-control/board-a/relay/7")), QByteArray("ON"));
    QCOMPARE(retained(a.broker, QStringLiteral("relay-control/board-b/relay/7")),
             QByteArray("OFF"));
    QCOMPARE(retained(a.broker, QStringLiteral("relay-control/board-b/relay/9")), QByteArray("ON"));
}

void TestMqttBridge::brokerRestart()
{
    // The broker killed mid-run: the relays stay as they are; once it is back, the bridge
    // connects again and publishes everything again (this broker kept nothing).
    Rig rig;
    const QString error =
        rig.start(QStringLiteral("9600"), {QStringLiteral("--poll"), QStringLiteral("0.5")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.send(QStringLiteral("relay/3/set"), "ON"), 0);
    QVERIFY(rig.uno->waitForRelay(3, true, 10000));
    rig.watch.reset();
    rig.broker.kill();
    QVERIFY(rig.bridge.waitLog(QStringLiteral("lost the broker")));
    QTest::qWait(1500); // polls go on without the broker
    QCOMPARE(relayRow(rig.uno->relays()), QStringLiteral("0010000000"));
    QCOMPARE(rig.broker.restart(), QString());
    rig.watch = std::make_unique<Subscriber>(rig.broker, QStringLiteral("relay-control/#"));
    QVERIFY(rig.watch->waitStarted());
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("availability")), "online", 30000));
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/3")), "ON"));
    QCOMPARE(retained(rig.broker, rig.topic(QStringLiteral("relay/3"))), QByteArray("ON"));
    QCOMPARE(rig.send(QStringLiteral("relay/3/set"), "OFF"), 0);
    QVERIFY(rig.uno->waitForRelay(3, false, 10000));
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("3: on off"));
}

void TestMqttBridge::boardReplug()
{
    // The board's port goes away and comes back as a new board (a replug restarts it): the
    // bridge says offline, opens it again, and publishes what the board says now, all off.
    Rig rig;
    const QString error =
        rig.start(QStringLiteral("115200"), {QStringLiteral("--poll"), QStringLiteral("0.3")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.send(QStringLiteral("relay/5/set"), "ON"), 0);
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/5")), "ON"));
    rig.watch->clear();
    rig.uno.reset();
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("availability")), "offline", 10000));
    // A command while it is away is refused, and says why.
    QCOMPARE(rig.send(QStringLiteral("relay/6/set"), "ON"), 0);
    QString startError;
    rig.uno = startBoard(QStringLiteral("relay-controller-115200"), rig.link, true, &startError);
    QVERIFY2(rig.uno, qPrintable(startError));
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("availability")), "online", 20000));
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/5")), "OFF"));
    QCOMPARE(retained(rig.broker, rig.topic(QStringLiteral("relay/5"))), QByteArray("OFF"));
    QCOMPARE(rig.uno->resets(), 1);
    QVERIFY(rig.uno->edges().empty());
    QCOMPARE(rig.send(QStringLiteral("relay/6/set"), "ON"), 0);
    QVERIFY(rig.uno->waitForRelay(6, true, 10000));
}

void TestMqttBridge::pulse()
{
    Rig rig;
    const QString error = rig.start(QStringLiteral("115200"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.send(QStringLiteral("relay/2/pulse"), "0.4"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(rig.uno->edges().size(), std::size_t(2), 10000);
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("2: on off"));
    const auto edges = rig.uno->edges();
    const double ms =
        std::chrono::duration<double, std::milli>(edges[1].wall - edges[0].wall).count();
    // At least the pulse (less the OFF's own line time), and generously bounded above.
    QVERIFY2(ms >= 395 && ms < 2400, qPrintable(QString::number(ms)));
    QTRY_COMPARE_WITH_TIMEOUT(rig.watch->payloads(rig.topic(QStringLiteral("relay/2"))),
                              (QList<QByteArray>{"OFF", "ON", "OFF"}), 10000);
}

void TestMqttBridge::pulseOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestMqttBridge::pulseOnSignal()
{
    // Told to stop while a pulse runs: the OFF goes out and is confirmed, then it ends.
    QFETCH(int, signal);
    Rig rig;
    const QString error = rig.start(QStringLiteral("9600"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rig.send(QStringLiteral("relay/7/pulse"), "60"), 0);
    QVERIFY(rig.uno->waitForRelay(7, true, 10000));
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/7")), "ON"));
    rig.bridge.signal(signal);
    QCOMPARE(rig.bridge.waitFinished(), 0);
    QCOMPARE(relayRow(rig.uno->relays()), QStringLiteral("0000000000"));
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("7: on off"));
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("relay/7")), "OFF"));
    QCOMPARE(retained(rig.broker, rig.topic(QStringLiteral("availability"))),
             QByteArray("offline"));
}

void TestMqttBridge::tlsWithPassword()
{
    // A broker that takes only TLS and a password: a CA and the broker's certificate made here
    // with openssl, the password file with mosquitto_passwd; the bridge's credentials from a
    // file, the broker checked against the CA.
    QTemporaryDir folder;
    const QString dir = folder.path();
    const auto run = [&](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(dir);
        process.start(program, arguments);
        const bool done = process.waitForFinished(30000) && process.exitCode() == 0;
        return done ? QString()
                    : program + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
    };
    QCOMPARE(run(QStringLiteral("openssl"),
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                  "/CN=Relay test CA", "-keyout", "ca.key", "-out", "ca.crt"}),
             QString());
    QCOMPARE(run(QStringLiteral("openssl"),
                 {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
                  "server.key", "-out", "server.csr"}),
             QString());
    QFile ext(folder.filePath(QStringLiteral("san.ext")));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();
    QCOMPARE(run(QStringLiteral("openssl"),
                 {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                  "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.crt"}),
             QString());
    QCOMPARE(
        run(QStringLiteral("mosquitto_passwd"), {"-b", "-c", "passwords", "bridge", "s3cret pass"}),
        QString());

    Broker broker;
    Broker::Options options;
    options.anonymous = false;
    options.listenerLines = {
        QStringLiteral("cafile ") + folder.filePath(QStringLiteral("ca.crt")),
        QStringLiteral("certfile ") + folder.filePath(QStringLiteral("server.crt")),
        QStringLiteral("keyfile ") + folder.filePath(QStringLiteral("server.key")),
        QStringLiteral("password_file ") + folder.filePath(QStringLiteral("passwords"))};
    QCOMPARE(broker.start(dir, options), QString());

    QString error;
    const QString link = folder.filePath(QStringLiteral("board"));
    auto uno = startBoard(QStringLiteral("relay-controller-115200"), link, false, &error);
    QVERIFY2(uno, qPrintable(error));
    QFile credentials(folder.filePath(QStringLiteral("credentials")));
    QVERIFY(credentials.open(QIODevice::WriteOnly));
    credentials.write("bridge\ns3cret pass\n");
    credentials.close();
    const QString url = QStringLiteral("mqtts://localhost:%1").arg(broker.port());
    const QStringList tls{QStringLiteral("--cafile"), folder.filePath(QStringLiteral("ca.crt"))};
    const QStringList client =
        tls + QStringList{"-u", "bridge", "-P", "s3cret pass", "-h", "localhost"};

    // The wrong password: refused, said, and nothing switched.
    QFile wrong(folder.filePath(QStringLiteral("wrong")));
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    wrong.write("bridge\nnot it\n");
    wrong.close();
    {
        BridgeRun refused;
        QVERIFY(refused.start({"--port", link, "--baud", "115200", "--broker", url, "--cafile",
                               folder.filePath("ca.crt"), "--password-file", wrong.fileName()}));
        QVERIFY(refused.waitLog(QStringLiteral("refused"), 15000));
        QVERIFY2(!refused.output().contains("not it"), "the password is never shown");
        refused.signal(SIGTERM);
        QCOMPARE(refused.waitFinished(), 0);
    }

    BridgeRun bridge;
    QVERIFY(bridge.start({"--port", link, "--baud", "115200", "--broker", url, "--cafile",
                          folder.filePath("ca.crt"), "--password-file", credentials.fileName()}));
    QVERIFY(bridge.waitLog(QStringLiteral("connected to mqtts://localhost"), 20000));
    Subscriber watch(broker, QStringLiteral("relay-control/board/relay/3"), client);
    QVERIFY(watch.waitStarted());
    QCOMPARE(publish(broker, QStringLiteral("relay-control/board/relay/3/set"), "ON", client), 0);
    QVERIFY(uno->waitForRelay(3, true, 10000));
    QVERIFY(watch.waitFor(QStringLiteral("relay-control/board/relay/3"), "ON"));
    QVERIFY2(!bridge.output().contains("s3cret"), "the password is never shown");
    // Without credentials the broker lets no one in, and so nothing switches.
    QVERIFY(publish(broker, QStringLiteral("relay-control/board/relay/3/set"), "OFF",
                    tls + QStringList{"-h", "localhost"}) != 0);
    QTest::qWait(300);
    QCOMPARE(lab::edgeSummary(uno->edges()), QStringLiteral("3: on"));
}

namespace {

// Home Assistant's MQTT switch, as its documentation lists the configuration: the keys a
// switch's discovery configuration may hold (full names; the bridge uses no abbreviations),
// and those this bridge must give for an entity that shows the board's own state.
const QStringList SwitchKeys{"availability",
                             "availability_mode",
                             "availability_template",
                             "availability_topic",
                             "command_template",
                             "command_topic",
                             "device",
                             "device_class",
                             "enabled_by_default",
                             "encoding",
                             "entity_category",
                             "icon",
                             "json_attributes_template",
                             "json_attributes_topic",
                             "name",
                             "object_id",
                             "optimistic",
                             "payload_available",
                             "payload_not_available",
                             "payload_off",
                             "payload_on",
                             "platform",
                             "qos",
                             "retain",
                             "state_off",
                             "state_on",
                             "state_topic",
                             "unique_id",
                             "value_template",
                             "origin"};
const QStringList RequiredKeys{
    "command_topic", "state_topic", "availability_topic", "unique_id",
    "name",          "device",      "payload_on",         "payload_off",
    "state_on",      "state_off",   "payload_available",  "payload_not_available"};
const QStringList DeviceKeys{"configuration_url", "connections", "hw_version", "identifiers",
                             "manufacturer",      "model",       "name",       "suggested_area",
                             "sw_version",        "via_device"};

} // namespace

void TestMqttBridge::discovery()
{
    // One device, ten switches, named by the setup file, each naming only topics the bridge
    // serves; sent again when Home Assistant says it is online.
    Rig rig;
    QVERIFY(rig.broker.start(rig.folder.path()).isEmpty());
    Subscriber configs(rig.broker, QStringLiteral("homeassistant/switch/#"));
    QVERIFY(configs.waitStarted());
    rig.name = QStringLiteral("bench-7");
    rig.link = rig.folder.filePath(rig.name);
    QString error;
    rig.uno = startBoard(QStringLiteral("relay-controller-115200"), rig.link, false, &error);
    QVERIFY2(rig.uno, qPrintable(error));
    rig.watch = std::make_unique<Subscriber>(rig.broker, QStringLiteral("relay-control/#"));
    QVERIFY(rig.watch->waitStarted());
    // A Quillet setup file names relays 1 and 2; --port and --baud win over its port and rate.
    QFile setup(rig.folder.filePath(QStringLiteral("QuilletSetup.dat")));
    QVERIFY(setup.open(QIODevice::WriteOnly));
    setup.write("4\r\n9600\r\nPump\r\nHall Light\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    setup.close();
    QVERIFY(rig.bridge.start(bridgeArguments(rig.broker, rig.link, QStringLiteral("115200"),
                                             {QStringLiteral("--setup"), setup.fileName()})));
    QVERIFY(rig.watch->waitFor(rig.topic(QStringLiteral("availability")), "online"));
    // A name for each named relay, none for the others.
    const QMap<QString, QByteArray> names =
        retainedMessages(rig.broker, rig.topic(QStringLiteral("relay/+/name")), 10, 1);
    QCOMPARE(names, (QMap<QString, QByteArray>{
                        {rig.topic(QStringLiteral("relay/1/name")), "Pump"},
                        {rig.topic(QStringLiteral("relay/2/name")), "Hall Light"}}));
    // The state comes before the configurations, and the status after every relay.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.watch->payloads(rig.topic(QStringLiteral("status"))).isEmpty(),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(int(configs.seen().size()), 10, 10000);

    // What the bridge serves: its state topics (published retained) and its command topics.
    QSet<QString> published;
    for (const Seen &seen : rig.watch->seen())
        published << seen.topic;
    QSet<QString> uniqueIds;
    QSet<QString> devices;
    for (int relay = 1; relay <= 10; ++relay) {
        const QString topic =
            QStringLiteral("homeassistant/switch/bench-7/relay%1/config").arg(relay);
        const QList<QByteArray> payloads = configs.payloads(topic);
        QCOMPARE(payloads.size(), 1);
        QJsonParseError parseError;
        const QJsonObject config = QJsonDocument::fromJson(payloads.front(), &parseError).object();
        QCOMPARE(parseError.error, QJsonParseError::NoError);
        for (const QString &key : config.keys())
            QVERIFY2(SwitchKeys.contains(key), qPrintable(key));
        for (const QString &key : RequiredKeys)
            QVERIFY2(config.contains(key), qPrintable(key));
        const QJsonObject device = config.value(u"device").toObject();
        for (const QString &key : device.keys())
            QVERIFY2(DeviceKeys.contains(key), qPrintable(key));
        QVERIFY(device.value(u"identifiers").isArray());
        devices << QString::fromUtf8(QJsonDocument(device).toJson());
        uniqueIds << config.value(u"unique_id").toString();
        QCOMPARE(config.value(u"command_topic").toString(),
                 rig.topic(QStringLiteral("relay/%1/set").arg(relay)));
        QVERIFY(published.contains(config.value(u"state_topic").toString()));
        QVERIFY(published.contains(config.value(u"availability_topic").toString()));
        const QString name = relay == 1   ? QStringLiteral("Pump")
                             : relay == 2 ? QStringLiteral("Hall Light")
                                          : QStringLiteral("Relay %1").arg(relay);
        QCOMPARE(config.value(u"name").toString(), name);
        // The payloads Home Assistant sends and reads are the bridge's own.
        QCOMPARE(config.value(u"payload_on").toString(), QStringLiteral("ON"));
        QCOMPARE(config.value(u"state_on").toString(), QStringLiteral("ON"));
        QCOMPARE(config.value(u"payload_available").toString(), QStringLiteral("online"));
        QCOMPARE(config.value(u"retain").toBool(true), false);
        QCOMPARE(config.value(u"optimistic").toBool(true), false);
        const std::optional<QByteArray> held = retained(rig.broker, topic);
        QVERIFY(held);
        QCOMPARE(*held, payloads.front());
    }
    QCOMPARE(uniqueIds.size(), 10);
    QCOMPARE(devices.size(), 1);

    // The command topic Home Assistant would use switches the relay.
    QCOMPARE(rig.send(QStringLiteral("relay/9/set"), "ON"), 0);
    QVERIFY(rig.uno->waitForRelay(9, true, 10000));

    // Home Assistant starts again: the configurations come again.
    configs.clear();
    QCOMPARE(publish(rig.broker, QStringLiteral("homeassistant/status"), "online"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(int(configs.seen().size()), 10, 10000);
    configs.clear();
    QCOMPARE(publish(rig.broker, QStringLiteral("homeassistant/status"), "offline"), 0);
    QTest::qWait(500);
    QCOMPARE(int(configs.seen().size()), 0);
}

void TestMqttBridge::remoteCommand()
{
    // The client side relayctl --broker takes: one command, the bridge's reply with relayctl's
    // exit classes; no reply, and says why, when there is no broker or no bridge.
    Rig rig;
    const QString error = rig.start(QStringLiteral("115200"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString why;
    RemoteBoard remote{
        *ParseBrokerUrl(rig.broker.url(), &why), QStringLiteral("relay-control"), rig.name, {}, {}};

    RemoteOutcome outcome = SendRemoteCommand(remote, QStringLiteral("relay/3/set"), "ON", 5000);
    QCOMPARE(outcome.status, std::optional(ExitStatus::Done));
    QVERIFY(outcome.relays && outcome.relays->isOn(3));
    QVERIFY(rig.uno->waitForRelay(3, true, 5000));
    outcome = SendRemoteCommand(remote, QStringLiteral("relay/3/pulse"), "0.3", 5000);
    QCOMPARE(outcome.status, std::optional(ExitStatus::Done));
    QVERIFY(outcome.relays && !outcome.relays->isOn(3));
    outcome = SendRemoteCommand(remote, QStringLiteral("relay/3/set"), "sideways", 5000);
    QCOMPARE(outcome.status, std::optional(ExitStatus::Usage));
    QVERIFY(outcome.text.contains(u"give ON, OFF or TOGGLE"));
    QVERIFY(!outcome.relays);

    RemoteBoard nobody = remote;
    nobody.id = QStringLiteral("no-such-board");
    outcome = SendRemoteCommand(nobody, QStringLiteral("relay/3/set"), "ON", 5000);
    QVERIFY(!outcome.status);
    QVERIFY2(outcome.text.contains(u"no relay-mqtt for no-such-board"), qPrintable(outcome.text));

    rig.bridge.signal(SIGTERM);
    QCOMPARE(rig.bridge.waitFinished(), 0);
    outcome = SendRemoteCommand(remote, QStringLiteral("relay/3/set"), "ON", 2000);
    QVERIFY(!outcome.status);
    QVERIFY2(outcome.text.contains(u"is not running (its availability is offline)"),
             qPrintable(outcome.text));

    rig.broker.kill();
    outcome = SendRemoteCommand(remote, QStringLiteral("relay/3/set"), "ON", 2000);
    QVERIFY(!outcome.status);
    QVERIFY2(outcome.text.contains(u"cannot reach the broker"), qPrintable(outcome.text));
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("3: on off"));
}

void TestMqttBridge::relayctlThroughBroker()
{
    // relayctl --broker: the same words, output and exit statuses through the bridge; its own
    // status (6) and line when there is no bridge or no broker; and on the port relay-mqtt
    // holds, an "in use" that points at the broker.
    Rig rig;
    const QString error = rig.start(QStringLiteral("115200"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const auto relayctl = [&](const QStringList &arguments, QByteArray *out = nullptr,
                              QByteArray *err = nullptr) {
        QProcess process;
        process.start(board::programFile(QStringLiteral("relayctl")), arguments);
        if (!process.waitForFinished(30000))
            return -1;
        if (out)
            *out = process.readAllStandardOutput();
        if (err)
            *err = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QStringList through{QStringLiteral("--broker"), rig.broker.url(), QStringLiteral("--id"),
                              rig.name};
    QByteArray out;
    QByteArray err;
    QCOMPARE(relayctl(through + QStringList{"on", "3", "5"}, &out, &err), 0);
    QVERIFY(out.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(relayRow(rig.uno->relays()), QStringLiteral("0010100000"), 5000);
    QCOMPARE(relayctl(through + QStringList{"--json", "status"}, &out), 0);
    QCOMPARE(QJsonDocument::fromJson(out).object().value(u"status").toString(),
             QStringLiteral("0010100000"));
    QCOMPARE(relayctl(through + QStringList{"status"}, &out), 0);
    QVERIFY2(out.contains(" 3 on\n") && out.contains(" 4 off\n"), out.constData());
    QCOMPARE(relayctl(through + QStringList{"is-on", "3"}), 0);
    QCOMPARE(relayctl(through + QStringList{"is-on", "4"}), 1);
    QCOMPARE(relayctl(through + QStringList{"pulse", "4", "0.3"}), 0);
    QCOMPARE(relayctl(through + QStringList{"toggle", "5"}), 0);
    QCOMPARE(relayctl(through + QStringList{"all-off"}), 0);
    QCOMPARE(relayctl(through + QStringList{"reset"}, nullptr, &err), 2);
    QCOMPARE(lab::edgeSummary(rig.uno->edges()), QStringLiteral("3: on off, 4: on off, 5: on off"));

    // The port itself is relay-mqtt's: the refusal says where to go instead.
    QCOMPARE(
        relayctl({QStringLiteral("--port"), rig.link, QStringLiteral("status")}, nullptr, &err), 4);
    QVERIFY2(err.contains("relay-mqtt") && err.contains("--broker"), err.constData());

    QCOMPARE(relayctl({"--broker", rig.broker.url(), "--id", "nobody", "on", "3"}, nullptr, &err),
             6);
    QVERIFY2(err.contains("no relay-mqtt for nobody"), err.constData());
    rig.broker.kill();
    QCOMPARE(relayctl(through + QStringList{"on", "3"}, nullptr, &err), 6);
    QVERIFY2(err.contains("cannot reach the broker"), err.constData());
    QCOMPARE(err.count('\n'), 1);
}

void TestMqttBridge::keepAliveWhenIdle()
{
    // Silent for a keep-alive (5 s, the least libmosquitto takes), a client owes the broker a
    // PINGREQ, and the broker drops one silent for one and a half: an idle connection pings
    // once a keep-alive, no sooner, and stays up.
    QTemporaryDir folder;
    Broker broker;
    QCOMPARE(broker.start(folder.path()), QString());
    QString why;
    MqttClient client(*ParseBrokerUrl(broker.url(), &why), QStringLiteral("keep-alive-probe"));
    client.setKeepAlive(5);
    QVERIFY(client.configure());
    QSignalSpy connected(&client, &MqttClient::connected);
    QSignalSpy disconnected(&client, &MqttClient::disconnected);
    client.start();
    QVERIFY2(connected.wait(5000), broker.log().constData());
    QTest::qWait(8500);
    QCOMPARE(disconnected.count(), 0);
    QVERIFY(client.isConnected());
    QCOMPARE(broker.log().count("Received PINGREQ from keep-alive-probe"), 1);
    client.disconnectFromBroker();
}

QTEST_GUILESS_MAIN(TestMqttBridge)
#include "tst_mqtt_bridge.moc"
