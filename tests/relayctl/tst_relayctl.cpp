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
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// What stands at --port for the rows about ports that are no serial port.
enum class PortKind { Board, Folder, File, Fifo, Socket, Missing };

// Row literals are ASCII, so each relay stays one character and index i is relay i + 1.
QString RowText(const char *relays)
{
    return QString::fromLatin1(relays);
}

} // namespace

// Lets a test table hold this type in a column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PortKind)

// What lies where a copy of relayctl looks for its --broker module.
enum class ModuleKind { Missing, NotALibrary, TheBuildsModule };
Q_DECLARE_METATYPE(ModuleKind)

class TestRelayctl : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test. One whose name ends in _data is run first and
    // fills the table, and the slot of the plain name is then called once for each row.
    void commands_data();
    void commands();
    void json_data();
    void json();
    void jsonLines_data();
    void jsonLines();
    void badInputTouchesNothing_data();
    void badInputTouchesNothing();
    void portAdviceStaysInTheWorkingFolder_data();
    void portAdviceStaysInTheWorkingFolder();
    void pulseEndsWithTheRelayOff();
    void signalDuringPulse_data();
    void signalDuringPulse();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();
    void pulseContinuedPastItsEndEndsAtOnce();
    void helpAndVersion_data();
    void helpAndVersion();
    void modulesBesideTheProgram_data();
    void modulesBesideTheProgram();
};

// Each row holds a whole call: the relays before it, then the exit status, output, lines on the
// wire and relays expected after it. Rows that switch relays expect a STATUS first and another
// last, the second being the check of what was switched; rows that only read expect a single
// STATUS.
void TestRelayctl::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("before"); // the board's relays, relay 1 first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QStringList>("lines"); // what the board took
    QTest::addColumn<QString>("after");

    // The setup file that start(before) writes in the working folder. It names COM4, so rows that
    // use it need no --port.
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
    // Names match whatever their case: "channel 2" finds Channel 2. The ON lines go out in the
    // order given, 10 before 2, not in relay order.
    QTest::newRow("on, by channel name")
        << setup + QStringList{"on", "Channel 10", "channel 2"} << RowText("0000000000") << 0
        << QString() << QStringList{"STATUS", "RELAY10ON", "RELAY2ON", "STATUS"}
        << RowText("0100000001");
    QTest::newRow("off 10") << QStringList{"--port=COM4", "off", "10"} << RowText("0000000001") << 0
                            << QString() << QStringList{"STATUS", "RELAY10OFF", "STATUS"}
                            << RowText("0000000000");
    // Twelve lines in all: STATUS, an OFF for each of the ten relays, STATUS. Relays that are off
    // already, such as relay 2 in these rows, get their OFF too.
    QStringList allOff{"STATUS"};
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        allOff << QStringLiteral("RELAY%1OFF").arg(relay);
    allOff << QStringLiteral("STATUS");
    QTest::newRow("all-off") << port4 + QStringList{"all-off"} << RowText("1010101011") << 0
                             << QString() << allOff << RowText("0000000000");
    QTest::newRow("off all") << port4 + QStringList{"off", "all"} << RowText("1010101011") << 0
                             << QString() << allOff << RowText("0000000000");

    // Reading without switching.
    const QString row = QStringLiteral("0110000001");
    // section() counts lines from 0, so relay r stands in section r - 1: relays 3, 2 and 10 are
    // sections 2, 1 and 9. The output keeps the order of the arguments, and one STATUS answers for
    // all three.
    QTest::newRow("status 3 2 10")
        << QStringList{"status", "3", "2", "10"} << row << 0
        << StatusLines(row).section(u'\n', 2, 2) + u'\n' + StatusLines(row).section(u'\n', 1, 1) +
               u'\n' + StatusLines(row).section(u'\n', 9, 9) + u'\n'
        << QStringList{"STATUS"} << row;
    // Sections 1 to 2 are the lines of relays 2 and 3 with the line feed between them. section()
    // leaves out the closing one, so it is added back.
    QTest::newRow("status 2-3, named")
        << setup + QStringList{"status", "2-3"} << row << 0
        << StatusLines(row, ChannelNames()).section(u'\n', 1, 2) + u'\n' << QStringList{"STATUS"}
        << row;
    QTest::newRow("is-on 2: on") << QStringList{"is-on", "2"} << row << 0 << QString()
                                 << QStringList{"STATUS"} << row;
    // Exit status 1 is the answer "off" here and not a failure: standard error has to stay empty,
    // as for the other rows.
    QTest::newRow("is-on 4: off") << QStringList{"is-on", "4"} << row << 1 << QString()
                                  << QStringList{"STATUS"} << row;
    QTest::newRow("is-on by channel name") << setup + QStringList{"is-on", "channel 10"} << row << 0
                                           << QString() << QStringList{"STATUS"} << row;

    // Ranges, all, and the same relay twice: each relay once, in the order given.
    QTest::newRow("on 1-4 7 3") << QStringList{"on", "1-4", "7", "3"} << RowText("0000000000") << 0
                                << QString()
                                << QStringList{"STATUS",   "RELAY1ON", "RELAY2ON", "RELAY3ON",
                                               "RELAY4ON", "RELAY7ON", "STATUS"}
                                << RowText("1111001000");
    // What is sent depends on the first STATUS: relay 1 was on and gets OFF, relay 2 was off and
    // gets ON, so 10 becomes 01 at the head of the row.
    QTest::newRow("toggle 1 2") << QStringList{"toggle", "1", "2"} << RowText("1000000000") << 0
                                << QString()
                                << QStringList{"STATUS", "RELAY1OFF", "RELAY2ON", "STATUS"}
                                << RowText("0100000000");
    QTest::newRow("short options: -p 4 -b 9600 on 6")
        << QStringList{"-p", "4", "-b", "9600", "on", "6"} << RowText("0000000000") << 0
        << QString() << QStringList{"STATUS", "RELAY6ON", "STATUS"} << RowText("0000010000");
    QTest::newRow("-s FILE toggle Channel 5")
        << QStringList{"-s", "QuilletSetup.dat", "toggle", "Channel 5"} << RowText("0000000000")
        << 0 << QString() << QStringList{"STATUS", "RELAY5ON", "STATUS"} << RowText("0000100000");
}

// Runs one row on a rig of its own, so no row sees the relays or the log of another. A row that
// names neither a port nor a setup file, in long or short form, gets --port COM4 put in front of
// its arguments.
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
        !arguments.contains(QStringLiteral("-p")) && !arguments.contains(QStringLiteral("-s")) &&
        arguments.filter(QStringLiteral("--port=")).isEmpty())
        arguments = QStringList{QStringLiteral("--port"), QStringLiteral("COM4")} + arguments;

    const RelayctlResult result = rig.run(arguments);
    // Compared first: QCOMPARE leaves the function at the first mismatch, so a call that failed
    // shows its message and not just an unexpected exit status.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    // Asked only after the call has ended, as received() opens the port itself and writes a line
    // of its own there.
    QCOMPARE(rig.received(), lines);
    QCOMPARE(rig.relays(), after);
}

void TestRelayctl::json_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The board starts from 1000000010 in every row, so this differs from the start only where the
    // call switches something.
    QTest::addColumn<QString>("relays"); // as reported
    QTest::addColumn<bool>("names");
    QTest::newRow("status") << QStringList{"--port", "4", "--json", "status"}
                            << RowText("1000000010") << false;
    QTest::newRow("status, named") << QStringList{"--json", "--setup", "QuilletSetup.dat", "status"}
                                   << RowText("1000000010") << true;
    // Here --json comes after the command, in the other rows before it. The start row 1000000010
    // with relay 4 on gives 1001000010, so the object has to show the relays as read after the
    // switch.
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
    // Exactly one line feed, and that at the end, means that the whole object is on one line and a
    // reader can take it line by line.
    QVERIFY2(result.out.endsWith(QLatin1Char('\n')) && result.out.count(QLatin1Char('\n')) == 1,
             qPrintable(result.out));
    QJsonParseError error;
    // A text that does not parse gives an empty object here, so the error is compared before any
    // value is looked at.
    const QJsonObject all = QJsonDocument::fromJson(result.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(all.value(QStringLiteral("status")).toString(), relays);
    const QJsonArray list = all.value(QStringLiteral("relays")).toArray();
    // Checked before the loop, which reads the list by index and relies on one entry for each
    // relay.
    QCOMPARE(list.size(), protocol::RelayCount);
    // The entries have to come in relay order, and each has to agree with the matching character
    // of the "status" row, so the two forms of the same reading cannot differ.
    for (int i = 0; i < protocol::RelayCount; ++i) {
        const QJsonObject relay = list[i].toObject();
        QCOMPARE(relay.value(QStringLiteral("relay")).toInt(), i + 1);
        QCOMPARE(relay.value(QStringLiteral("on")).toBool(), relays[i] == QLatin1Char('1'));
        // A key that is not there reads as an empty string, so without a setup file the entry may
        // leave out "name" altogether.
        QCOMPARE(relay.value(QStringLiteral("name")).toString(),
                 names ? ChannelNames()[i] : QString());
    }
}

// A row with empty "ends" gives the whole line in "starts". Otherwise the two give only the line's
// beginning and end, and what lies between is left open.
void TestRelayctl::jsonLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("stuck3");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("ends");
    // "relays" holds just the relays asked for, in the order asked, 3 before 1, while "status"
    // still covers all ten.
    QTest::newRow("status 3 1: those, keys in alphabetical order")
        << QStringList{"-p", "4", "-j", "status", "3", "1"} << false << 0
        << R"({"relays":[{"on":true,"relay":3},{"on":true,"relay":1}],"status":"1010000000"})"
        << QString();
    // The text in "error" has no "relayctl: " in front, unlike the message on standard error, and
    // "exit" repeats the exit status.
    QTest::newRow("a usage error: the error and the status, no relays")
        << QStringList{"-p", "4", "--json", "on", "11"} << false << 2
        << R"({"error":"there is no relay 11: give 1 to 10 (relayctl --help).","exit":2})"
        << QString();
    // The unknown option comes first, yet the failure is still told as JSON: --json counts
    // wherever it stands, even behind the word that is refused.
    QTest::newRow("an unknown option, --json after it")
        << QStringList{"--force", "--json", "status"} << false << 2
        << R"({"error":"there is no option --force (relayctl --help).","exit":2})" << QString();
    // Relay 3 is stuck and reads as off although the test asks for 1010000000 at the start, so the
    // board reports 1000000000 after the ON. The exit status is 1, and the object carries both the
    // error and the relays as they really are.
    QTest::newRow("the board did not follow: the relays it reported")
        << QStringList{"-p", "4", "-j", "on", "3"} << true << 1
        << R"({"error":"the board did not follow: relay 3 is off (it reports 1000000000). )"
        << R"(,{"on":false,"relay":10}],"status":"1000000000"})";
}

// With --json every call prints one line of JSON on standard output, a failure too.
void TestRelayctl::jsonLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, stuck3);
    QFETCH(int, exitCode);
    QFETCH(QString, starts);
    QFETCH(QString, ends);
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    // Has to be set before the rig is built, as the options go to the emulator through the rig's
    // constructor.
    if (stuck3)
        options.stuckRelays = {3};
    RelayctlRig rig(options);
    QVERIFY(rig.start(QStringLiteral("1010000000")));
    const RelayctlResult result = rig.run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // Standard error is empty exactly when the call succeeded: the JSON object comes in addition
    // to the usual message and does not replace it.
    QCOMPARE(result.err.isEmpty(), exitCode == 0);
    QCOMPARE(result.out.count(u'\n'), 1);
    const QString line = result.out.trimmed();
    // With no "ends" the line has to be equal to "starts", so a key too many is noticed as well.
    QVERIFY2(ends.isEmpty() ? line == starts : line.startsWith(starts) && line.endsWith(ends),
             qPrintable(line));
    QJsonParseError error;
    QJsonDocument::fromJson(result.out.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

// The calls name relays or commands that would reach the board if the bad part were overlooked.
// Usage errors expect exit status 2, and ports that cannot be used expect 3.
void TestRelayctl::badInputTouchesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<PortKind>("port");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    // Puts --port 4 in front, where the emulated board really answers, so a line sent in spite of
    // the bad argument would show in its log.
    const auto usage = [](const char *name, const QStringList &arguments, const char *says) {
        QTest::newRow(name) << (QStringList{"--port", "4"} + arguments) << PortKind::Board << 2
                            << QString::fromLatin1(says);
    };
    usage("relay 11", {"on", "11"}, "there is no relay 11: give 1 to 10");
    usage("relay 0", {"off", "0"}, "there is no relay 0: give 1 to 10");
    // A minus sign before a digit is taken as a relay number here and reported as such, while -x
    // in a later row is reported as an unknown option.
    usage("relay -1", {"on", "-1"}, "there is no relay -1: give 1 to 10");
    // Relay 3 would be fine by itself. As nothing may reach the board, all the relays have to be
    // checked before the first one is switched.
    usage("a good relay, then a bad one", {"on", "3", "12"}, "there is no relay 12");
    usage("a name without a setup file", {"on", "Pump"},
          "there is no relay \"Pump\": give 1 to 10, or a channel name with --setup FILE");
    // The bounds are 0.001 and 86400 seconds. The rows below try values just outside them, such as
    // 0.0001 and 86401, and words that are no plain number.
    usage("pulse 0 s", {"pulse", "3", "0"},
          "the pulse length \"0\" is not a number of seconds from 0.001 to 86400");
    usage("pulse -1 s", {"pulse", "3", "-1"}, "the pulse length \"-1\" is not a number");
    usage("pulse 0.0001 s", {"pulse", "3", "0.0001"}, "the pulse length \"0.0001\" is not");
    // A day is 24 * 60 * 60 = 86400 seconds, so this is one second too long.
    usage("pulse longer than a day", {"pulse", "3", "86401"}, "the pulse length \"86401\" is not");
    usage("pulse 1e9 s", {"pulse", "3", "1e9"}, "the pulse length \"1e9\" is not");
    // Number parsers commonly accept "nan", and it compares false with both bounds, so a test for
    // "too small or too large" alone would let it through.
    usage("pulse nan s", {"pulse", "3", "nan"}, "the pulse length \"nan\" is not");
    usage("pulse of a bad relay", {"pulse", "0", "1"}, "there is no relay 0");
    usage("pulse without seconds", {"pulse", "3"}, "pulse takes: relayctl pulse RELAY SECONDS");
    usage("on without a relay", {"on"}, "on takes: relayctl on RELAY...");
    usage("all-off with an argument", {"all-off", "3"}, "all-off takes: relayctl all-off");
    usage("is-on of two relays", {"is-on", "3", "4"}, "is-on takes: relayctl is-on RELAY");
    // One argument, so the count of arguments is right, but it stands for two relays. The message
    // therefore differs from the row above, where there is an argument too many.
    usage("is-on of a range", {"is-on", "3-4"}, "is-on takes one relay, and 3-4 names 2 relays");
    usage("pulse of all", {"pulse", "all", "1"}, "pulse takes one relay, and all names 10 relays");
    // Relays 9 and 10 exist, but the range is refused as a whole and neither of them is switched.
    usage("a range past relay 10", {"on", "9-11"}, "there is no relay 11: give 1 to 10");
    usage("a range that runs backwards", {"off", "5-3"}, "the range 5-3 runs backwards: give 3-5");
    // The helper has already put --port 4 in front, so a complaint about port 0 shows that the
    // later --port is the one that counts.
    usage("port 0", {"--port", "0", "status"}, "there is no port 0: give a port number from 1");
    usage("port 99999", {"--port", "99999", "status"}, "there is no port 99999: give a port");
    usage("wait not a number", {"--wait", "soon", "status"}, "the wait \"soon\" is not a number");
    usage("unknown command", {"flip", "3"}, "there is no command \"flip\"");
    // A control character in a word is shown, not sent: the message stays one line and no
    // escape sequence reaches the terminal.
    usage("a line feed in a relay", {"on", "3\n4"}, "there is no relay \"3\\n4\": give 1 to 10");
    // The escape \x1b ends at the bracket, which is no hexadecimal digit. Sent raw to a terminal,
    // ESC [2J would clear the screen; the message has to spell it out as visible characters.
    usage("a terminal escape in a command", {"flip\x1b[2J"},
          "there is no command \"flip\\x1b[2J\"");
    usage("a tab and a carriage return in a pulse length", {"pulse", "3", "1\t\r"},
          "the pulse length \"1\\t\\r\" is not");
    // Only --port 4 is left on the command line, so an option alone is no request for anything.
    usage("no command", {},
          "say what to do: status, is-on, on, off, toggle, all-off, pulse, reset, list or names");
    usage("unknown option", {"--force", "status"}, "there is no option --force (relayctl --help).");
    usage("unknown short option", {"-x", "status"}, "there is no option -x (relayctl --help).");
    // One below the lowest rate accepted, 157.
    usage("baud too low", {"--baud", "156", "status"},
          "the baud rate \"156\" is not a whole number from 157 to 4000000");
    usage("baud not a number", {"--baud=fast", "status"}, "the baud rate \"fast\" is not");
    // Written out without the helper, as the port has to come from the setup file: that file is
    // what makes a name such as "Pump" something to look up.
    QTest::newRow("unknown channel name")
        << QStringList{"--setup", "QuilletSetup.dat", "on", "Pump"} << PortKind::Board << 2
        << "no relay is named \"Pump\" in the setup file";
    QTest::newRow("missing setup file")
        << QStringList{"--setup", "Missing.dat", "status"} << PortKind::Board << 2
        << "the setup file Missing.dat cannot be used";

    // "thing" is a relative path, looked up in the working folder, where the test puts an object
    // of the given kind. The command is "on 3", so going ahead by mistake would switch a relay.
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

// Sets up what the row wants at "thing", runs the call, and then checks both sides: one line of
// advice for the user, and a board that took no line, kept its relays and kept its port settings.
void TestRelayctl::badInputTouchesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(PortKind, port);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    RelayctlRig rig;
    // Relay 2 is on at the start, so a stray OFF would show in the relays as well as a stray ON.
    QVERIFY(rig.start(QStringLiteral("0100000000")));
    const QString thing = QDir(rig.folder.path()).filePath(QStringLiteral("thing"));
    switch (port) {
    // Nothing to make: either the port is the emulator's own, or "thing" has to be absent.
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
        // Nobody holds the other end of this FIFO. A plain open for reading or for writing alone
        // would wait for one without end, so the call has to find out what it is without getting
        // stuck.
        QCOMPARE(::mkfifo(QFile::encodeName(thing).constData(), 0600), 0);
        break;
    case PortKind::Socket: {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        // Zeroed, so the path copied in below is followed by a null byte.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(thing);
        // Strictly less, which leaves room for the closing null byte. A scratch folder with a very
        // long path fails here instead of writing past the array.
        QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        // bind() is what creates the socket file. The file stays in the folder when the descriptor
        // is closed, so relayctl finds a socket that nobody listens on.
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(listener);
        break;
    }
    }

    const RelayctlResult result = rig.run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QString());
    // The program's name comes first in the message, as is usual for command line tools.
    QVERIFY2(result.err.startsWith(QStringLiteral("relayctl: ")), qPrintable(result.err));
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    // One line, ending in what to do: a sentence, or a command to run.
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    // Accepts a message that ends in a full stop, or one whose last part is a colon and a command,
    // as in "instead: ln -sfn ...". A command gets no full stop, since that would be copied along
    // with it.
    static const QRegularExpression endsInAdvice(QStringLiteral("(\\.|: (cp|ln|rm|sudo) .+)$"));
    QVERIFY2(endsInAdvice.match(result.err.trimmed()).hasMatch(), qPrintable(result.err));
    // Not even a STATUS may have gone out, so the list has to be empty.
    QCOMPARE(rig.received(), QStringList());
    QCOMPARE(rig.relays(), QStringLiteral("0100000000"));
    // The port was never opened: HUPCL is as the test left it.
    QCOMPARE(PortHangsUpOnClose(rig.device()), std::optional<bool>(false));
}

// The rows name a device file that is no serial port, directly or through a COM link, or a port
// that does not exist. They differ in which remedy may be offered.
void TestRelayctl::portAdviceStaysInTheWorkingFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says"); // %1: the working folder
    // This %1 is the device and is filled in for each row below. In the rows after those, %1 is
    // left for the test, which knows the working folder only once the rig has started.
    const QString notAPort = QStringLiteral("%1 is not a serial port. Name the board's port with "
                                            "--port.");
    for (const char *device : {"/dev/null", "/dev/zero", "/dev/full"})
        QTest::newRow(device) << QStringList{"--port", device, "status"}
                              << notAPort.arg(QLatin1String(device));
    // This path is a link to the standard input of whichever process looks at it, so its target
    // would mean nothing to the user. The message has to keep the name that was typed.
    QTest::newRow("/proc/self/fd/0, as typed")
        << QStringList{"--port", "/proc/self/fd/0", "status"} << "/proc/self/fd/0";
    // The folder's own COM link is the one thing advised to change.
    QTest::newRow("COM7 of the working folder, linked to /dev/null")
        << QStringList{"--port", "7", "status"}
        << "/dev/null, where COM7 points, is not a serial port. Link COM7 to the board's device "
           "instead: ln -sfn /dev/ttyACM0 %1/COM7";
    // This link lies in lab, the setup file's folder, and not directly in the working folder. So
    // no ln command is offered, only the advice to name a port.
    QTest::newRow("COM7 of a setup file's folder, linked to /dev/null")
        << QStringList{"--setup", "lab/QuilletSetup.dat", "status"}
        << "/dev/null, where %1/lab/COM7 points, is not a serial port. Name the board's port with "
           "--port.";
    // Without a COM200 link the number falls back to the system's serial ports, which count from
    // 0: port 200 is ttyS199. The message has to explain that step, as the user never typed that
    // name.
    QTest::newRow("no COM200 in a setup file's folder")
        << QStringList{"--setup", "lab/Port200.dat", "status"}
        << "/dev/ttyS199: No such file or directory. There is no COM200 in %1/lab, so port 200 is "
           "/dev/ttyS199. Is the board plugged in?";
}

// What is said about a port that is no board names it as it was given, and advises no change
// outside the working folder: run as root, `ln -sfn ... /dev/null` would replace /dev/null.
void TestRelayctl::portAdviceStaysInTheWorkingFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    RelayctlRig rig;
    QVERIFY(rig.start(QStringLiteral("0100000000")));
    const QDir folder(rig.folder.path());
    // QFile::link takes the target first and the new link second, so COM7 points to /dev/null.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("COM7"))));
    QVERIFY(folder.mkdir(QStringLiteral("lab")));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("lab/COM7"))));
    // Written in the working folder and then moved to lab. The move has to come before the second
    // writeQuilletSetup(), whose file takes the same name before it becomes Port200.dat.
    rig.folder.writeQuilletSetup(7);
    QVERIFY(QFile::rename(folder.filePath(QStringLiteral("QuilletSetup.dat")),
                          folder.filePath(QStringLiteral("lab/QuilletSetup.dat"))));
    // A condition on the machine and not on relayctl: the row for port 200 expects "No such file
    // or directory", which holds only where this device is absent.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/dev/ttyS199")));
    rig.folder.writeQuilletSetup(200);
    QVERIFY(QFile::rename(folder.filePath(QStringLiteral("QuilletSetup.dat")),
                          folder.filePath(QStringLiteral("lab/Port200.dat"))));

    const RelayctlResult result = rig.run(arguments);
    // 3 in every row: the command line is well formed, but the port cannot be used.
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    // The scratch folder may be reached through a symbolic link, so the message may give its path
    // resolved or as it was made. Either spelling is accepted.
    const QString canonical = QFileInfo(rig.folder.path()).canonicalFilePath();
    QVERIFY2(result.err.contains(says.arg(canonical)) ||
                 result.err.contains(says.arg(folder.path())),
             qPrintable(result.err));
    // A command, when one is advised, writes only in the working folder.
    const qsizetype ln = result.err.indexOf(QLatin1String(": ln "));
    if (ln >= 0) {
        // The last word of "ln -sfn DEVICE LINK" is the link that would be replaced. Quotes around
        // it, if there are any, are taken off next.
        QString target = result.err.trimmed().section(u' ', -1);
        target.remove(u'\'');
        // COM7 is itself a link to /dev/null, so resolving the whole path would lead to /dev. The
        // folder part is taken first and only that is resolved, which tells where ln would write.
        const QString in = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
        QCOMPARE(in, canonical);
    }
    QCOMPARE(rig.received(), QStringList());
}

// Runs a short pulse to its natural end and measures it on the board's side, by the times at which
// the ON and the OFF arrived.
void TestRelayctl::pulseEndsWithTheRelayOff()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    const RelayctlResult result = rig.run({"--port", "4", "pulse", "3", "0.3"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    // Not on a terminal: no countdown.
    QCOMPARE(result.out, QString());
    // Five lines: a first reading, the ON and its check, the OFF and its check. The indices used
    // below rely on this order.
    QCOMPARE(rig.received(), Lines({"STATUS", "RELAY3ON", "STATUS", "RELAY3OFF", "STATUS"}));
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
    const auto lines = rig.board().lines();
    const auto onFor =
        std::chrono::duration_cast<std::chrono::milliseconds>(lines[3].at - lines[1].at);
    // A pulse may run long but never short, so the lower bound is exact at 300 ms.
    QVERIFY2(onFor.count() >= 300, qPrintable(QString::number(onFor.count())));
    // Allows 2 seconds on top, so up to 2300 ms, for the check after the ON and for a slow
    // machine.
    QVERIFY2(onFor.count() < 300 + 2000, qPrintable(QString::number(onFor.count())));
}

void TestRelayctl::signalDuringPulse_data()
{
    QTest::addColumn<int>("signal");
    // Every signal whose default ends the process, but SIGKILL and the program's own faults.
    const std::pair<const char *, int> ending[] = {
        {"SIGINT", SIGINT},       {"SIGTERM", SIGTERM},   {"SIGHUP", SIGHUP},
        {"SIGQUIT", SIGQUIT},     {"SIGABRT", SIGABRT},   {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},     {"SIGPIPE", SIGPIPE},   {"SIGALRM", SIGALRM},
        {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},   {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},     {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},
        {"SIGSTKFLT", SIGSTKFLT}, {"SIGRTMIN", SIGRTMIN}, {"SIGRTMAX", SIGRTMAX},
    };
    // The number is both what is sent and what the exit status is worked out from, so a row needs
    // nothing else.
    for (const auto &[name, signal] : ending)
        QTest::newRow(name) << signal;
}

// A pulse of a minute, ended by a signal once the relay is on: OFF, checked, and 128+N.
void TestRelayctl::signalDuringPulse()
{
    QFETCH(int, signal);
    RelayctlRig rig;
    QVERIFY(rig.start());
    QProcess process;
    // As a caller that left the signal at its default (this test's Qt may ignore SIGPIPE).
    QVERIFY(rig.startLongPulse(process, [signal] {
        ::signal(signal, SIG_DFL);
        // Ignored signals and the mask of blocked ones both outlive exec. Setting the default
        // action is therefore not enough: a signal blocked in the parent would stay pending in
        // relayctl and never end the pulse. This runs in the child between fork and exec, where
        // only async-signal-safe calls such as these are allowed.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }));
    // startLongPulse() has returned, so the ON is sent and checked and the signal falls into the
    // wait.
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    // Ten seconds is far less than the pulse of 60, so a signal without effect fails here and is
    // not mistaken for the natural end.
    QVERIFY(process.waitForFinished(10000));
    // Had the signal's default action ended the process, this would be CrashExit, and no OFF would
    // have gone out.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The shell's way to report a signal: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()), QString());
    // The same five lines as for a pulse that ran its full time: the OFF and its check are not
    // skipped.
    QCOMPARE(rig.received(), Lines({"STATUS", "RELAY3ON", "STATUS", "RELAY3OFF", "STATUS"}));
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
}

void TestRelayctl::signalIgnoredAtStartStaysIgnored_data()
{
    // Signals that callers commonly set to be ignored before they start a program, which is then
    // meant to leave them so.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP, as under nohup") << int(SIGHUP);
    QTest::newRow("SIGINT, as in a shell's background job") << int(SIGINT);
    QTest::newRow("SIGQUIT, as in a shell's background job") << int(SIGQUIT);
}

// A signal the caller ignored does not end the pulse; one it did not still does.
void TestRelayctl::signalIgnoredAtStartStaysIgnored()
{
    QFETCH(int, signal);
    RelayctlRig rig;
    QVERIFY(rig.start());
    QProcess process;
    // An ignored signal stays ignored across exec, so relayctl starts just as it would under
    // nohup. A handler installed without looking at the inherited setting would undo that.
    QVERIFY(rig.startLongPulse(process, [signal] { ::signal(signal, SIG_IGN); }));
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    // Still running half a second later. The pulse has most of its minute left, so an early end
    // could only come from the signal.
    QVERIFY(!process.waitForFinished(500));
    QCOMPARE(rig.relays(), QStringLiteral("0010000000"));
    // SIGTERM was not ignored, so it has to end the pulse in the usual way. This also keeps the
    // test from waiting out the minute.
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(10000));
    // 128 + 15 = 143, the number of the signal that ended the pulse and not of the one ignored
    // before it.
    QCOMPARE(process.exitCode(), 128 + SIGTERM);
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
}

// Stopped during a pulse and continued after its end: the OFF goes out at once, not after a
// further step of the wait. The clock the wait measures runs on while the process is stopped.
void TestRelayctl::pulseContinuedPastItsEndEndsAtOnce()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    QProcess process;
    // Two seconds, so that the end falls within the stop below. The empty braces leave the child's
    // signals as they are.
    QVERIFY(rig.startLongPulse(process, {}, QStringLiteral("2")));
    const pid_t pid = pid_t(process.processId());
    // Once it waits: the pulse's time runs from the check of the ON.
    const auto on = rig.board().lines().at(1).at;
    std::this_thread::sleep_until(on + std::chrono::milliseconds(300));
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_until(on + std::chrono::milliseconds(3000));
    // Read before SIGCONT is sent, so the delay measured below includes the waking of the process
    // and cannot come out too small.
    const auto continued = std::chrono::steady_clock::now();
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY(process.waitForFinished(10000));
    // Being stopped and continued is not being ended by a signal: the pulse counts as complete and
    // the status is 0.
    QCOMPARE(process.exitCode(), 0);
    const auto lines = rig.board().lines();
    QCOMPARE(rig.received(), Lines({"STATUS", "RELAY3ON", "STATUS", "RELAY3OFF", "STATUS"}));
    // A step of the wait is up to a second: the OFF comes well before one would have passed.
    const auto late =
        std::chrono::duration_cast<std::chrono::milliseconds>(lines.at(3).at - continued).count();
    // 700 ms leaves room for a busy machine and still lies below the full second that one more
    // step could take.
    QVERIFY2(late < 700, qPrintable(QString::number(late)));
}

void TestRelayctl::helpAndVersion_data()
{
    QTest::addColumn<QString>("columns"); // COLUMNS; empty: not set
    QTest::addColumn<int>("width");
    // run() reads the output through a pipe, which has no width to ask for, so 80 is the width to
    // fall back on.
    QTest::newRow("not a terminal") << QString() << 80;
    QTest::newRow("COLUMNS=50") << QStringLiteral("50") << 50;
    QTest::newRow("COLUMNS=132") << QStringLiteral("132") << 132;
}

// --help lists every command and option, wrapped to the width (a word longer than a line
// stands alone).
void TestRelayctl::helpAndVersion()
{
    QFETCH(QString, columns);
    QFETCH(int, width);
    RelayctlRig rig;
    // Taken out first, so that a COLUMNS in the environment the tests are started from cannot
    // change the row that expects it unset.
    rig.environment.remove(QStringLiteral("COLUMNS"));
    if (!columns.isEmpty())
        rig.environment.insert(QStringLiteral("COLUMNS"), columns);
    const RelayctlResult help = rig.run({"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith(QStringLiteral("Usage: relayctl [options] COMMAND [ARG...]\n")));
    // A line passes if it fits, or if it holds a single word once its indentation is taken off:
    // such a word cannot be broken further. A line that is too long and still has a space inside
    // should have been wrapped there.
    for (const QString &line : help.out.split(u'\n')) {
        QVERIFY2(line.size() <= width || !line.trimmed().contains(u' '), qPrintable(line));
    }
    QString joined = help.out;
    // Puts wrapped text back together, since a phrase searched for below may be split at one width
    // and not at another. Only a line feed followed by spaces is folded, so lines that start at
    // the margin stay apart.
    joined.replace(QRegularExpression(QStringLiteral("\n +")), QStringLiteral(" "));
    for (const char *says : {"status [RELAY...]",
                             "is-on RELAY",
                             "on RELAY...",
                             "off RELAY...",
                             "toggle RELAY...",
                             "all-off",
                             "pulse RELAY SECONDS",
                             "reset",
                             "list",
                             "names",
                             "-p, --port DEVICE",
                             "-b, --baud N",
                             "-s, --setup FILE",
                             "-j, --json",
                             "-w, --wait SECONDS",
                             "--version",
                             "else /dev/ttyACM0,",
                             "else 9600.",
                             "RELAYCTL_SETUP",
                             "2 usage error",
                             "4 port in use",
                             "128+N signal N ended a pulse"}) {
        // escape() makes the brackets and dots literal and also puts a backslash before each
        // space. The next line turns every such pair into "one or more spaces", so "2 usage error"
        // is found even where columns are padded.
        QString pattern = QRegularExpression::escape(QLatin1String(says));
        pattern.replace(QStringLiteral("\\ "), QStringLiteral(" +"));
        QVERIFY2(joined.contains(QRegularExpression(pattern)), says);
    }
    // Run with the same COLUMNS as the help; the version line has to be the same at any width.
    const RelayctlResult version = rig.run({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("relayctl " RELAYCTL_VERSION "\n"));
}

void TestRelayctl::modulesBesideTheProgram_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<ModuleKind>("kind");
    // Two modules in three states give six rows. The name is the module's file name without its
    // extension, which the test compares with the files the build made.
    for (const char *module : {"relayctl-qt", "relayctl-broker"}) {
        QTest::addRow("%s missing", module) << QString::fromLatin1(module) << ModuleKind::Missing;
        QTest::addRow("%s not a library", module)
            << QString::fromLatin1(module) << ModuleKind::NotALibrary;
        QTest::addRow("%s the build's", module)
            << QString::fromLatin1(module) << ModuleKind::TheBuildsModule;
    }
}

// relayctl finds its modules by the same path from its own folder wherever it lies. Without
// relayctl-qt, a plain call on a named port is still carried out (the quick path needs no Qt),
// and any other is one line and exit 2, with --json the object too. Without relayctl-broker,
// --broker is the same, as a relayctl built without MQTT ends; loaded, the module's own exit for
// a broker that refuses: 6.
void TestRelayctl::modulesBesideTheProgram()
{
    QFETCH(QString, module);
    QFETCH(ModuleKind, kind);
    const bool broker = module == QStringLiteral("relayctl-broker");
#ifndef RELAYCTL_BROKER_MODULE
    // Without MQTT there is no module to copy, so the broker rows are skipped and not failed.
    if (broker)
        QSKIP("built without MQTT: no --broker module");
#endif
    RelayctlRig rig;
    // Relay 3 is on, so the toggles further down have something to switch off and on again.
    QVERIFY(rig.start(QStringLiteral("0010000000")));
    // Made before its path is resolved: canonicalFilePath() gives an empty string for a path that
    // does not exist.
    QVERIFY(QDir(rig.folder.path()).mkpath(QStringLiteral("bin")));
    const QString programs =
        QFileInfo(rig.folder.path() + QStringLiteral("/bin")).canonicalFilePath();
    // The folder for the modules, reached from the program's folder by the path the build lays
    // down. cleanPath() works on the text alone, so the folder need not exist until mkpath() makes
    // it below.
    const QString modules =
        QDir::cleanPath(programs + QStringLiteral("/" RELAYCTL_MODULES_FROM_PROGRAMS));
    const QString program = programs + QStringLiteral("/relayctl");
    QVERIFY(QDir().mkpath(modules));
    // QFile::copy carries the permissions over as well, so the copy can be run.
    QVERIFY(QFile::copy(RelayctlBinary(), program));
    QStringList built{QStringLiteral(RELAYCTL_QT_MODULE)};
#ifdef RELAYCTL_BROKER_MODULE
    built << QStringLiteral(RELAYCTL_BROKER_MODULE);
#endif
    QString modulePath;
    // Only the module under test is put in the state the row asks for. The other ones are copied
    // intact, so a failure can be traced to that one module.
    for (const QString &file : built) {
        const QString path = modules + u'/' + QFileInfo(file).fileName();
        if (QFileInfo(file).completeBaseName() != module) {
            QVERIFY(QFile::copy(file, path));
            continue;
        }
        // Kept for a missing module too, where nothing is placed: the message has to name the path
        // that was tried.
        modulePath = path;
        if (kind == ModuleKind::NotALibrary) {
            QFile placed(path);
            // The file is closed, and so written out, when placed goes out of scope, well before
            // relayctl looks at it.
            QVERIFY(placed.open(QIODevice::WriteOnly) && placed.write("not a library\n") > 0);
        } else if (kind == ModuleKind::TheBuildsModule) {
            QVERIFY(QFile::copy(file, path));
        }
    }
    // Makes sure that the row's name matched one of the built files. Every text contains the empty
    // string, so the check of the message for this path would otherwise pass without meaning.
    QVERIFY(!modulePath.isEmpty());

    // Starts the copy in the scratch folder, which looks for its modules there, and not the
    // program the build made.
    const auto run = [&](const QStringList &arguments) { return rig.run(program, arguments); };
    if (!broker) {
        // A lock file an earlier process on the same pty left is not the quick path's to
        // judge: relayctl on Qt takes a stale one over, and the build's relayctl has it.
        QCOMPARE(rig.run({"--port", "COM4", "status"}).exitCode, 0);
        // Has to succeed in all three states of relayctl-qt, also when it is missing or is no
        // library.
        const RelayctlResult plain = run({"--port", "COM4", "status"});
        QCOMPARE(plain.err, QString());
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.out, StatusLines(QStringLiteral("0010000000")));
    }
    // Each call is made twice, without and with --json, to compare both ways of reporting the same
    // failure.
    for (const bool json : {false, true}) {
        // The broker rows aim at a port of this machine where no broker is expected to answer. The
        // others use toggle, a command that does need relayctl-qt.
        QStringList arguments =
            broker ? QStringList{"--broker", "mqtt://127.0.0.1:1", "--id", "lab", "status"}
                   : QStringList{"--port", "COM4", "toggle", "3"};
        if (json)
            arguments.prepend(QStringLiteral("--json"));
        const RelayctlResult result = run(arguments);
        // With the module in place only the exit status counts: 6 comes from the module itself
        // once it is refused a connection, so it proves that the module was loaded.
        if (kind == ModuleKind::TheBuildsModule) {
            QCOMPARE(result.exitCode, broker ? 6 : 0);
            continue;
        }
        QCOMPARE(result.exitCode, 2);
        const QString lead = broker
                                 ? QStringLiteral("relayctl: --broker is not offered: its module "
                                                  "cannot be loaded (")
                                 : QStringLiteral("relayctl: its module cannot be loaded (");
        // The message has to give the full path that was tried, so the user can see where the
        // module belongs, and it has to stay on one line.
        QVERIFY2(result.err.startsWith(lead) && result.err.contains(modulePath) &&
                     result.err.count(u'\n') == 1 && result.err.endsWith(u'\n'),
                 qPrintable(result.err));
        if (json) {
            const QJsonObject object = QJsonDocument::fromJson(result.out.toUtf8()).object();
            QCOMPARE(object.value(QStringLiteral("exit")).toInt(), 2);
            // sizeof counts the closing null byte, so "relayctl: " gives 11, and less 1 that is
            // the 10 characters to skip. What is left of standard error has to be the object's
            // text and a line feed.
            QCOMPARE(object.value(QStringLiteral("error")).toString() + u'\n',
                     result.err.mid(int(sizeof "relayctl: ") - 1));
        } else {
            // Without --json the failure is told on standard error alone, so a script that reads
            // the output gets nothing it could take for an answer.
            QCOMPARE(result.out, QString());
        }
    }
    // A toggle that ran switched relay 3 off and on again; one that could not, left it.
    QCOMPARE(rig.relays(), QStringLiteral("0010000000"));
}

// Supplies main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestRelayctl)
#include "tst_relayctl.moc"
