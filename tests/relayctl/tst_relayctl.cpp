// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The real relayctl against the emulator over its pty: each command's output and exit status,
// bad input that touches nothing, and pulses, ended in time or by a signal.

#include "relayctl_version.h"
#include "tests/relayctl/relayctl_rig.h"
#include "tests/support/raw_port.h"
#include "tests/support/sent_lines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What stands at --port for the rows about ports that are no serial port.
enum class PortKind { Board, Folder, File, Fifo, Socket, Missing };

QString RowText(const char *relays)
{
    return QString::fromLatin1(relays);
}

} // namespace

Q_DECLARE_METATYPE(PortKind)

class TestRelayctl : public QObject
{
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void json_data();
    void json();
    void badInputTouchesNothing_data();
    void badInputTouchesNothing();
    void pulseEndsWithTheRelayOff();
    void signalDuringPulse_data();
    void signalDuringPulse();
    void helpAndVersion();
};

void TestRelayctl::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("before"); // the board's relays, relay 1 first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("lines"); // what the board took
    QTest::addColumn<QString>("after");

    const QStringList setup{QStringLiteral("--setup"), QStringLiteral("QuilletSetup.dat")};
    const QStringList port4{QStringLiteral("--port"), QStringLiteral("4")};
    QTest::newRow("status") << QStringList{"status"} << RowText("0100000001") << 0
                            << StatusLines(QStringLiteral("0100000001")) << QStringList{"STATUS"}
                            << RowText("0100000001");
    QTest::newRow("status with names")
        << setup + QStringList{"status"} << RowText("0010000000") << 0
        << StatusLines(QStringLiteral("0010000000"), ChannelNames()) << QStringList{"STATUS"}
        << RowText("0010000000");
    QTest::newRow("on 3 5") << port4 + QStringList{"on", "3", "5"} << RowText("0000000000") << 0
                            << QString() << QStringList{"STATUS", "RELAY3ON", "RELAY5ON", "STATUS"}
                            << RowText("0010100000");
    QTest::newRow("on, by channel name")
        << setup + QStringList{"on", "Channel 10", "channel 2"} << RowText("0000000000") << 0
        << QString() << QStringList{"STATUS", "RELAY10ON", "RELAY2ON", "STATUS"}
        << RowText("0100000001");
    QTest::newRow("off 10") << QStringList{"--port=COM4", "off", "10"} << RowText("0000000001") << 0
                            << QString() << QStringList{"STATUS", "RELAY10OFF", "STATUS"}
                            << RowText("0000000000");
    QStringList allOff{"STATUS"};
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        allOff << QStringLiteral("RELAY%1OFF").arg(relay);
    allOff << QStringLiteral("STATUS");
    QTest::newRow("all-off") << port4 + QStringList{"all-off"} << RowText("1010101011") << 0
                             << QString() << allOff << RowText("0000000000");
}

void TestRelayctl::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, before);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QStringList, lines);
    QFETCH(QString, after);
    RelayctlRig rig;
    QVERIFY(rig.start(before));
    // Without --port or --setup, the default port: the board is linked there.
    if (!arguments.contains(QStringLiteral("--port")) &&
        !arguments.contains(QStringLiteral("--setup")) &&
        arguments.filter(QStringLiteral("--port=")).isEmpty())
        arguments = QStringList{QStringLiteral("--port"), QStringLiteral("COM4")} + arguments;

    const RelayctlResult result = rig.run(arguments);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    QCOMPARE(rig.received(), lines);
    QCOMPARE(rig.relays(), after);
}

void TestRelayctl::json_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("relays"); // as reported
    QTest::addColumn<bool>("names");
    QTest::newRow("status") << QStringList{"--port", "4", "--json", "status"}
                            << RowText("1000000010") << false;
    QTest::newRow("status, named") << QStringList{"--json", "--setup", "QuilletSetup.dat", "status"}
                                   << RowText("1000000010") << true;
    QTest::newRow("on 4, the read-back")
        << QStringList{"--port", "4", "on", "4", "--json"} << RowText("1001000010") << false;
}

void TestRelayctl::json()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, relays);
    QFETCH(bool, names);
    RelayctlRig rig;
    QVERIFY(rig.start(QStringLiteral("1000000010")));
    const RelayctlResult result = rig.run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QVERIFY2(result.out.endsWith(QLatin1Char('\n')) && result.out.count(QLatin1Char('\n')) == 1,
             qPrintable(result.out));
    QJsonParseError error;
    const QJsonObject all = QJsonDocument::fromJson(result.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(all.value(QStringLiteral("status")).toString(), relays);
    const QJsonArray list = all.value(QStringLiteral("relays")).toArray();
    QCOMPARE(list.size(), protocol::RelayCount);
    for (int i = 0; i < protocol::RelayCount; ++i) {
        const QJsonObject relay = list[i].toObject();
        QCOMPARE(relay.value(QStringLiteral("relay")).toInt(), i + 1);
        QCOMPARE(relay.value(QStringLiteral("on")).toBool(), relays[i] == QLatin1Char('1'));
        QCOMPARE(relay.value(QStringLiteral("name")).toString(),
                 names ? ChannelNames()[i] : QString());
    }
}

void TestRelayctl::badInputTouchesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<PortKind>("port");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    const auto usage = [](const char *name, const QStringList &arguments, const char *says) {
        QTest::newRow(name) << (QStringList{"--port", "4"} + arguments) << PortKind::Board << 2
                            << QString::fromLatin1(says);
    };
    usage("relay 11", {"on", "11"}, "there is no relay 11: give 1 to 10");
    usage("relay 0", {"off", "0"}, "there is no relay 0: give 1 to 10");
    usage("relay -1", {"on", "-1"}, "there is no relay -1: give 1 to 10");
    usage("a good relay, then a bad one", {"on", "3", "12"}, "there is no relay 12");
    usage("a name without a setup file", {"on", "Pump"},
          "there is no relay \"Pump\": give 1 to 10, or a channel name with --setup FILE");
    usage("pulse 0 s", {"pulse", "3", "0"},
          "the pulse length \"0\" is not a number of seconds from 0.001 to 86400");
    usage("pulse -1 s", {"pulse", "3", "-1"}, "the pulse length \"-1\" is not a number");
    usage("pulse 0.0001 s", {"pulse", "3", "0.0001"}, "the pulse length \"0.0001\" is not");
    usage("pulse longer than a day", {"pulse", "3", "86401"}, "the pulse length \"86401\" is not");
    usage("pulse 1e9 s", {"pulse", "3", "1e9"}, "the pulse length \"1e9\" is not");
    usage("pulse nan s", {"pulse", "3", "nan"}, "the pulse length \"nan\" is not");
    usage("pulse of a bad relay", {"pulse", "0", "1"}, "there is no relay 0");
    usage("pulse without seconds", {"pulse", "3"}, "pulse takes: relayctl pulse RELAY SECONDS");
    usage("on without a relay", {"on"}, "on takes: relayctl on RELAY...");
    usage("status with an argument", {"status", "3"}, "status takes: relayctl status");
    usage("unknown command", {"toggle", "3"}, "there is no command \"toggle\"");
    // A control character in a word is shown, not sent: the message stays one line and no
    // escape sequence reaches the terminal.
    usage("a line feed in a relay", {"on", "3\n4"}, "there is no relay \"3\\n4\": give 1 to 10");
    usage("a terminal escape in a command", {"toggle\x1b[2J"},
          "there is no command \"toggle\\x1b[2J\"");
    usage("a tab and a carriage return in a pulse length", {"pulse", "3", "1\t\r"},
          "the pulse length \"1\\t\\r\" is not");
    usage("no command", {}, "say what to do: status, on, off, all-off, pulse or reset");
    usage("unknown option", {"--force", "status"}, "Unknown option 'force'");
    usage("baud too low", {"--baud", "156", "status"},
          "the baud rate \"156\" is not a whole number from 157 to 4000000");
    usage("baud not a number", {"--baud=fast", "status"}, "the baud rate \"fast\" is not");
    QTest::newRow("unknown channel name")
        << QStringList{"--setup", "QuilletSetup.dat", "on", "Pump"} << PortKind::Board << 2
        << "no relay is named \"Pump\" in the setup file";
    QTest::newRow("missing setup file")
        << QStringList{"--setup", "Missing.dat", "status"} << PortKind::Board << 2
        << "the setup file Missing.dat cannot be used";

    const auto port = [](const char *name, PortKind kind, int code, const char *says) {
        QTest::newRow(name) << QStringList{"--port", "thing", "on", "3"} << kind << code
                            << QString::fromLatin1(says);
    };
    port("port is a folder", PortKind::Folder, 3, "thing is a folder, not a serial port");
    port("port is a file", PortKind::File, 3, "thing is a file, not a serial port");
    port("port is a FIFO", PortKind::Fifo, 3, "thing is a named pipe (FIFO), not a serial port");
    port("port is a socket", PortKind::Socket, 3, "thing is a socket, not a serial port");
    port("port is missing", PortKind::Missing, 3,
         "thing: No such file or directory. Is the board plugged in?");
}

void TestRelayctl::badInputTouchesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(PortKind, port);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    RelayctlRig rig;
    QVERIFY(rig.start(QStringLiteral("0100000000")));
    const QString thing = QDir(rig.folder.path()).filePath(QStringLiteral("thing"));
    switch (port) {
    case PortKind::Board:
    case PortKind::Missing:
        break;
    case PortKind::Folder:
        QVERIFY(QDir().mkdir(thing));
        break;
    case PortKind::File:
        rig.folder.writeFile(QStringLiteral("thing"), "not a port\n");
        break;
    case PortKind::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(thing).constData(), 0600), 0);
        break;
    case PortKind::Socket: {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(thing);
        QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(listener);
        break;
    }
    }

    const RelayctlResult result = rig.run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith(QStringLiteral("relayctl: ")), qPrintable(result.err));
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    // One line, ending in what to do: a sentence, or a command to run.
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    static const QRegularExpression endsInAdvice(QStringLiteral("(\\.|: (cp|ln|rm|sudo) .+)$"));
    QVERIFY2(endsInAdvice.match(result.err.trimmed()).hasMatch(), qPrintable(result.err));
    QCOMPARE(rig.received(), QStringList());
    QCOMPARE(rig.relays(), QStringLiteral("0100000000"));
    // The port was never opened: HUPCL is as the test left it.
    QCOMPARE(PortHangsUpOnClose(rig.device()), std::optional<bool>(false));
}

void TestRelayctl::pulseEndsWithTheRelayOff()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    const RelayctlResult result = rig.run({"--port", "4", "pulse", "3", "0.3"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    // Not on a terminal: no countdown.
    QCOMPARE(result.out, QString());
    QCOMPARE(rig.received(), Lines({"STATUS", "RELAY3ON", "STATUS", "RELAY3OFF", "STATUS"}));
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
    const auto lines = rig.board().lines();
    const auto onFor =
        std::chrono::duration_cast<std::chrono::milliseconds>(lines[3].at - lines[1].at);
    QVERIFY2(onFor.count() >= 300, qPrintable(QString::number(onFor.count())));
    QVERIFY2(onFor.count() < 300 + 2000, qPrintable(QString::number(onFor.count())));
}

void TestRelayctl::signalDuringPulse_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A pulse of a minute, ended by a signal once the relay is on: OFF, checked, and 128+N.
void TestRelayctl::signalDuringPulse()
{
    QFETCH(int, signal);
    RelayctlRig rig;
    QVERIFY(rig.start());
    QProcess process;
    QVERIFY(rig.startLongPulse(process));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QString());
    QCOMPARE(rig.received(), Lines({"STATUS", "RELAY3ON", "STATUS", "RELAY3OFF", "STATUS"}));
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
}

void TestRelayctl::helpAndVersion()
{
    RelayctlRig rig;
    const RelayctlResult help = rig.run({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith(QStringLiteral("Usage: relayctl [options] COMMAND [ARG...]\n")));
    for (const char *says : {"else /dev/ttyACM0.", "else 9600.", "pulse RELAY SECONDS",
                             "2 usage error", "4 port in use", "128+N"})
        QVERIFY2(help.out.contains(QLatin1String(says)), says);
    const RelayctlResult version = rig.run({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("relayctl " RELAYCTL_VERSION "\n"));
}

QTEST_GUILESS_MAIN(TestRelayctl)
#include "tst_relayctl.moc"
