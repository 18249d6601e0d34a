// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// relay-mqtt's own rules, in-process: which topic is which command, what a payload means, the
// broker's URL, the board's default id, and the command line with its credentials.

#include "mqtt/bridge_id.h"
#include "mqtt/broker_url.h"
#include "mqtt/topics.h"
#include "relay-mqtt/bridge_settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestMqttRules : public QObject
{
    Q_OBJECT

private slots:
    void commandTopics_data();
    void commandTopics();
    void setPayloads_data();
    void setPayloads();
    void brokerUrls_data();
    void brokerUrls();
    void defaultId();
    void commandLine_data();
    void commandLine();
    void credentials();
    void systemdUnit();
};

void TestMqttRules::commandTopics_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<int>("kind"); // -1: none
    QTest::addColumn<int>("relay");
    const QString b = QStringLiteral("relay-control/bench/");
    QTest::newRow("set 1") << b + "relay/1/set" << int(Topics::Kind::RelaySet) << 1;
    QTest::newRow("set 10") << b + "relay/10/set" << int(Topics::Kind::RelaySet) << 10;
    QTest::newRow("pulse 4") << b + "relay/4/pulse" << int(Topics::Kind::RelayPulse) << 4;
    QTest::newRow("all-off") << b + "all-off/set" << int(Topics::Kind::AllOff) << 0;
    QTest::newRow("refresh") << b + "refresh/set" << int(Topics::Kind::Refresh) << 0;
    QTest::newRow("relay 0") << b + "relay/0/set" << -1 << 0;
    QTest::newRow("relay 11") << b + "relay/11/set" << -1 << 0;
    QTest::newRow("leading zero") << b + "relay/03/set" << -1 << 0;
    QTest::newRow("sign") << b + "relay/+3/set" << -1 << 0;
    QTest::newRow("state topic") << b + "relay/3" << -1 << 0;
    QTest::newRow("name topic") << b + "relay/3/name" << -1 << 0;
    QTest::newRow("other board") << "relay-control/other/relay/3/set" << -1 << 0;
    QTest::newRow("deeper") << b + "relay/3/set/x" << -1 << 0;
}

void TestMqttRules::commandTopics()
{
    QFETCH(QString, topic);
    QFETCH(int, kind);
    QFETCH(int, relay);
    const Topics topics(QStringLiteral("relay-control"), QStringLiteral("bench"));
    const std::optional<Topics::Command> command = topics.commandFor(topic);
    QCOMPARE(command.has_value(), kind >= 0);
    if (command) {
        QCOMPARE(int(command->kind), kind);
        QCOMPARE(command->relay, relay);
    }
}

void TestMqttRules::setPayloads_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("meaning"); // -1: not a command
    QTest::newRow("ON") << QByteArray("ON") << int(SetPayload::On);
    QTest::newRow("on") << QByteArray("on") << int(SetPayload::On);
    QTest::newRow("Off with a line end") << QByteArray("Off\n") << int(SetPayload::Off);
    QTest::newRow("toggle") << QByteArray("toggle") << int(SetPayload::Toggle);
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("1") << QByteArray("1") << -1;
    QTest::newRow("true") << QByteArray("true") << -1;
    QTest::newRow("ONN") << QByteArray("ONN") << -1;
    QTest::newRow("JSON") << QByteArray("{\"state\":\"ON\"}") << -1;
}

void TestMqttRules::setPayloads()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, meaning);
    const std::optional<SetPayload> read = ParseSetPayload(payload);
    QCOMPARE(read ? int(*read) : -1, meaning);
}

void TestMqttRules::brokerUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("read"); // empty: refused
    QTest::newRow("plain") << "mqtt://localhost"
                           << "mqtt://localhost:1883";
    QTest::newRow("port") << "mqtt://10.0.0.2:1884"
                          << "mqtt://10.0.0.2:1884";
    QTest::newRow("tls") << "mqtts://broker.example"
                         << "mqtts://broker.example:8883";
    QTest::newRow("ipv6") << "mqtt://[::1]:1883"
                          << "mqtt://[::1]:1883";
    QTest::newRow("upper case") << "MQTT://host"
                                << "mqtt://host:1883";
    QTest::newRow("credentials") << "mqtt://user:secret@host"
                                 << "";
    QTest::newRow("http") << "http://host"
                          << "";
    QTest::newRow("no host") << "mqtt://"
                             << "";
    QTest::newRow("path") << "mqtt://host/topic"
                          << "";
    QTest::newRow("bare") << "localhost"
                          << "";
}

void TestMqttRules::brokerUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, read);
    QString why;
    const std::optional<BrokerUrl> broker = ParseBrokerUrl(url, &why);
    QCOMPARE(broker ? broker->text() : QString(), read);
    if (!broker) {
        QVERIFY(!why.isEmpty());
        QVERIFY2(!why.contains(u"secret"), "a password is never repeated");
    }
}

void TestMqttRules::defaultId()
{
    // A port with a /dev/serial/by-id name takes that name, whatever it was opened as; any
    // other its own name; both topic-safe.
    QTemporaryDir folder;
    const QString device = folder.filePath(QStringLiteral("ttyACM7"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("by-id")));
    const QString byId = folder.filePath(QStringLiteral("by-id"));
    const QString serial = QStringLiteral("usb-Arduino__www.arduino.cc__0043_7503+X#1-if00");
    QVERIFY(QFile::link(device, byId + u'/' + serial));
    QVERIFY(QFile::link(device, folder.filePath(QStringLiteral("relay-controller"))));
    const QString expected = QStringLiteral("usb-Arduino__www_arduino_cc__0043_7503_X_1-if00");
    QCOMPARE(DefaultBridgeId(device, byId), expected);
    QCOMPARE(DefaultBridgeId(folder.filePath(QStringLiteral("relay-controller")), byId), expected);
    QCOMPARE(DefaultBridgeId(byId + u'/' + serial, byId), expected);
    QCOMPARE(DefaultBridgeId(device, folder.filePath(QStringLiteral("none"))),
             QStringLiteral("ttyACM7"));
    QCOMPARE(DefaultBridgeId(QStringLiteral("/dev/no such port"), byId),
             QStringLiteral("no_such_port"));
}

void TestMqttRules::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal"); // empty: taken
    QTest::newRow("defaults") << QStringList{} << "";
    QTest::newRow("all") << QStringList{"--port",   "/dev/ttyACM1",   "--baud",
                                        "115200",   "--id",           "bench-1",
                                        "--broker", "mqtts://h:8884", "--cafile",
                                        "ca.crt",   "--poll",         "0",
                                        "--prefix", "lab/relays",     "--no-discovery"}
                         << "";
    QTest::newRow("bad id") << QStringList{"--id", "a/b"} << "may hold only letters";
    QTest::newRow("wildcard prefix") << QStringList{"--prefix", "lab/#"} << "must be topic levels";
    QTest::newRow("empty level") << QStringList{"--prefix", "lab//x"} << "must be topic levels";
    QTest::newRow("tls options without tls")
        << QStringList{"--cafile", "ca.crt"} << "are for an mqtts://";
    QTest::newRow("cert without key")
        << QStringList{"--broker", "mqtts://h", "--cert", "c.pem"} << "go together";
    QTest::newRow("bad poll") << QStringList{"--poll", "-1"} << "--poll takes seconds";
    QTest::newRow("bad baud") << QStringList{"--baud", "12"} << "(relay-mqtt --help)";
    QTest::newRow("a command") << QStringList{"on"} << "takes no command";
    QTest::newRow("a password option") << QStringList{"--password", "x"} << "Unknown option";
    QTest::newRow("missing password file")
        << QStringList{"--password-file", "/nonexistent"} << "cannot be read";
}

void TestMqttRules::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);
    const ParsedBridgeLine parsed = ParseBridgeCommandLine(QStringList{"relay-mqtt"} + arguments);
    if (refusal.isEmpty()) {
        QVERIFY2(parsed.settings, qPrintable(parsed.usage.text));
        return;
    }
    QVERIFY(!parsed.settings);
    QCOMPARE(parsed.usage.status, ExitStatus::Usage);
    QVERIFY2(parsed.usage.text.contains(refusal), qPrintable(parsed.usage.text));
}

void TestMqttRules::credentials()
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("password")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("bench-bridge\r\n pass: with spaces \n");
    file.close();
    qputenv(UsernameVariable, "from-env");
    qputenv(PasswordVariable, "env-secret");
    ParsedBridgeLine parsed =
        ParseBridgeCommandLine({"relay-mqtt", "--password-file", file.fileName()});
    QVERIFY(parsed.settings);
    QCOMPARE(parsed.settings->username, QStringLiteral("bench-bridge"));
    QCOMPARE(parsed.settings->password, QStringLiteral(" pass: with spaces "));
    parsed = ParseBridgeCommandLine({"relay-mqtt"});
    QVERIFY(parsed.settings);
    QCOMPARE(parsed.settings->username, QStringLiteral("from-env"));
    QCOMPARE(parsed.settings->password, QStringLiteral("env-secret"));
    qunsetenv(UsernameVariable);
    qunsetenv(PasswordVariable);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("\nsecret\n");
    file.close();
    parsed = ParseBridgeCommandLine({"relay-mqtt", "--password-file", file.fileName()});
    QVERIFY(!parsed.settings);
    QVERIFY(parsed.usage.text.contains(u"no user name"));
    QVERIFY(!parsed.usage.text.contains(u"secret"));
    // An empty file: no credentials (a broker that asks for none).
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    parsed = ParseBridgeCommandLine({"relay-mqtt", "--password-file", file.fileName()});
    QVERIFY(parsed.settings);
    QVERIFY(parsed.settings->username.isEmpty());
}

void TestMqttRules::systemdUnit()
{
    // The shipped template unit, as systemd reads it: an instance for a port, the program
    // pointed at the build's. Its hardening is all there.
    const QString analyse = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyse.isEmpty())
        QSKIP("no systemd-analyze");
    QFile unit(QStringLiteral(RELAY_MQTT_UNIT));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(unit.readAll());
    for (const char *line :
         {"DynamicUser=yes", "SupplementaryGroups=dialout", "NoNewPrivileges=yes",
          "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "ReadWritePaths=/run/lock",
          "CapabilityBoundingSet=\n", "ExecStart=/usr/bin/relay-mqtt --port %f "})
        QVERIFY2(text.contains(QString::fromUtf8(line)), line);
    QVERIFY2(!text.contains(u"--password "), "no password on a command line");
    text.replace(QStringLiteral("/usr/bin/relay-mqtt"), QStringLiteral(RELAY_MQTT_PROGRAM));
    QTemporaryDir folder;
    QFile copy(folder.filePath(QStringLiteral("relay-mqtt@.service")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(text.toUtf8());
    copy.close();
    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.setWorkingDirectory(folder.path());
    verify.start(analyse, {QStringLiteral("verify"), QStringLiteral("--man=no"),
                           QStringLiteral("./relay-mqtt@dev-ttyACM0.service")});
    QVERIFY(verify.waitForFinished(60000));
    const QByteArray said = verify.readAll();
    QVERIFY2(verify.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

QTEST_GUILESS_MAIN(TestMqttRules)
#include "tst_mqtt_rules.moc"
