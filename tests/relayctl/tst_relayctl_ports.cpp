// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The real relayctl choosing its port: list on a fixture tree of sysfs and /dev, the one
// Uno-like port taken when no port is named, the environment's defaults below the options,
// the setup file's names as relayctl reads them, and --wait for a port another program holds.

#include "link/serial_port.h"
#include "link/setup_file.h"
#include "tests/relayctl/relayctl_rig.h"
#include "tests/support/sent_lines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// A tree with sys/ and dev/ as relayctl reads them, in the rig's folder.
class PortTree
{
public:
    // Builds the skeleton in the rig's folder and then redirects the two roots through
    // rig.environment, so it must be constructed before the rig.run() calls that are meant to see
    // the tree.
    explicit PortTree(RelayctlRig &rig) : m_root(QDir(rig.folder.path()).filePath("tree"))
    {
        QDir().mkpath(m_root.filePath(QStringLiteral("sys/class/tty")));
        QDir().mkpath(m_root.filePath(QStringLiteral("dev/serial/by-id")));
        // A tty with no hardware, and a platform port with no USB ids: neither is listed.
        QDir().mkpath(m_root.filePath(QStringLiteral("sys/class/tty/tty0")));
        QDir().mkpath(m_root.filePath(QStringLiteral("sys/devices/platform/serial8250")));
        // ttyS0 does have a device link, unlike tty0, but the directory it leads to holds no
        // idVendor or idProduct. That covers the second way a tty can fail to be a USB port.
        link(QStringLiteral("sys/class/tty/ttyS0/device"),
             m_root.filePath(QStringLiteral("sys/devices/platform/serial8250")));
        rig.environment.insert(QStringLiteral("RELAYCTL_SYS_ROOT"), path(QStringLiteral("sys")));
        rig.environment.insert(QStringLiteral("RELAYCTL_DEV_ROOT"), path(QStringLiteral("dev")));
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // A USB serial device NAME with these ids; byId: its /dev/serial/by-id name; device: what
    // dev/NAME links to (none when empty).
    void addUsb(const QString &name, const QByteArray &vendor, const QByteArray &product,
                const QByteArray &serial, const QString &byId, const QString &device = {})
    {
        // The counter goes up here and is reused on the next line, so the first device gets
        // usb1/1-1 with the interface directory 1-1/1-1:1.0 inside it. The tty's device link names
        // the interface, while the id files lie one level above it, so a reader has to climb from
        // the link to find them.
        const QString usb = path(QStringLiteral("sys/devices/usb1/1-%1").arg(++m_count));
        const QString interface = usb + QStringLiteral("/1-%1:1.0").arg(m_count);
        QDir().mkpath(interface);
        write(usb + QStringLiteral("/idVendor"), vendor);
        write(usb + QStringLiteral("/idProduct"), product);
        write(usb + QStringLiteral("/manufacturer"), "Maker " + vendor);
        write(usb + QStringLiteral("/product"), "Board " + product);
        // An empty serial still makes a file, holding just a newline. The list test expects such a
        // port to show no serial in the text output and "" in the JSON.
        write(usb + QStringLiteral("/serial"), serial);
        link(QStringLiteral("sys/class/tty/%1/device").arg(name), interface);
        // The target is relative to the link's own directory: from dev/serial/by-id, ../../ttyACM0
        // is dev/ttyACM0 inside this tree, not the machine's real /dev.
        if (!byId.isEmpty())
            QFile::link(QStringLiteral("../../") + name,
                        path(QStringLiteral("dev/serial/by-id/")) + byId);
        // Without a device there is no dev/NAME at all, yet the port is still expected in the
        // listing and among the candidates, because its sysfs entry is there.
        if (!device.isEmpty())
            QFile::link(device, path(QStringLiteral("dev/")) + name);
    }

private:
    // Makes the parent directories first, since QFile::link does not create them. Note the order:
    // relative is where the link goes, target is what it points to.
    void link(const QString &relative, const QString &target)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile::link(target, path(relative));
    }
    // The newline is added because sysfs attributes end in one, so the expected output also shows
    // that relayctl strips it.
    static void write(const QString &file, const QByteArray &text)
    {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(text + '\n');
    }

    QDir m_root;
    // Numbers the USB directories, so that two devices in one tree never share their id files.
    int m_count = 0;
};

} // namespace

// Each test builds its own RelayctlRig, so no port, folder or environment carries over between
// tests or data rows. Qt Test pairs a slot with the one of the same name ending in _data and runs
// it once for each row.
class TestRelayctlPorts : public QObject
{
    Q_OBJECT

private slots:
    void listShowsUsbPortsWithoutOpeningThem();
    void theOneUnoLikePortIsTaken_data();
    void theOneUnoLikePortIsTaken();
    void environmentDefaults_data();
    void environmentDefaults();
    void namesAsRelayctlReadsThem();
    void completionTakesNamesFromRelayctl_data();
    void completionTakesNamesFromRelayctl();
    void waitQueuesBehindAnotherProgram_data();
    void waitQueuesBehindAnotherProgram();
};

// dev/ttyACM0 links to the rig's own device, so if list opened the port, the emulator would count
// it. The test compares that count before and after both output formats.
void TestRelayctlPorts::listShowsUsbPortsWithoutOpeningThem()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    PortTree tree(rig);
    const QString byId = QStringLiteral("usb-Arduino__www.arduino.cc__0043_7573-if00");
    tree.addUsb(QStringLiteral("ttyACM0"), "2341", "0043", "7573", byId,
                QString::fromStdString(rig.device()));
    tree.addUsb(QStringLiteral("ttyUSB0"), "067b", "2303", "", QString());
    // The rig's own look at the port, once the emulator has counted it.
    QTRY_VERIFY(rig.board().opens() >= 1);
    // A pause for any further open to be counted, so that the baseline taken next does not move by
    // itself later.
    QTest::qWait(100);
    const int opens = rig.board().opens();

    const RelayctlResult text = rig.run({"list"});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.err, QString());
    const QString dev = tree.path(QStringLiteral("dev/"));
    // The by-id name goes on an indented line of its own under its port; ttyUSB0 has neither a
    // by-id link nor a serial, so it takes one line with no serial field.
    QCOMPARE(text.out, dev + "ttyACM0  2341:0043  uno-like  Maker 2341 Board 0043  serial 7573\n" +
                           "    " + dev + "serial/by-id/" + byId + "\n" + dev +
                           "ttyUSB0  067b:2303  other  Maker 067b Board 2303\n");

    const RelayctlResult json = rig.run({"list", "--json"});
    QCOMPARE(json.exitCode, 0);
    // %1 is the dev/ path and %2 the by-id name, both filled by one arg() call, so a percent sign
    // in the path cannot be taken for a placeholder. The closing newline is in an ordinary literal
    // because a raw string would keep the backslash.
    QCOMPARE(json.out,
             QStringLiteral(R"({"ports":[{"by_id":["%1serial/by-id/%2"],"device":"%1ttyACM0",)"
                            R"("manufacturer":"Maker 2341","product":"Board 0043",)"
                            R"("product_id":"0043","serial":"7573","uno_like":true,)"
                            R"("vendor_id":"2341"},{"by_id":[],"device":"%1ttyUSB0",)"
                            R"("manufacturer":"Maker 067b","product":"Board 2303",)"
                            R"("product_id":"2303","serial":"","uno_like":false,)"
                            R"("vendor_id":"067b"}]})"
                            "\n")
                 .arg(dev, byId));
    // Listing opens nothing: a Uno would restart.
    QCOMPARE(rig.board().opens(), opens);
    QCOMPARE(rig.received(), QStringList());
}

void TestRelayctlPorts::theOneUnoLikePortIsTaken_data()
{
    QTest::addColumn<bool>("second"); // a second Uno-like port
    QTest::newRow("one Uno-like port: taken") << false;
    QTest::newRow("two: an error that lists them") << true;
}

// No --port, --setup or environment, and no /dev/ttyACM0: the one port that looks like a
// board is the board.
void TestRelayctlPorts::theOneUnoLikePortIsTaken()
{
    QFETCH(bool, second);
    RelayctlRig rig;
    // One digit for each relay, relay 1 first: this starts the board with relay 3 on, which is
    // what status 3 must report below.
    QVERIFY(rig.start(QStringLiteral("0010000000")));
    PortTree tree(rig);
    // Named ttyACM3 so that the usual ttyACM0 does not exist and relayctl has to search for a
    // board.
    tree.addUsb(QStringLiteral("ttyACM3"), "2341", "0043", "1", QString(),
                QString::fromStdString(rig.device()));
    tree.addUsb(QStringLiteral("ttyUSB0"), "067b", "2303", "2", QString()); // not Uno-like
    if (second)
        tree.addUsb(QStringLiteral("ttyUSB1"), "1a86", "7523", "3", QString()); // a CH340
    // Any of these left in the rig's environment would settle the port before the search, and the
    // test would pass or fail for another reason.
    for (const char *variable : {"RELAYCTL_PORT", "RELAYCTL_BAUD", "RELAYCTL_SETUP"})
        rig.environment.remove(QLatin1String(variable));

    const RelayctlResult result = rig.run({"status", "3"});
    // ttyACM3 is the tree's only link to the emulator, so the right relay state proves that this
    // port was picked.
    if (!second) {
        QCOMPARE(result.err, QString());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral(" 3 on\n"));
        return;
    }
    QCOMPARE(result.exitCode, 2);
    const QString dev = tree.path(QStringLiteral("dev/"));
    // The message counts 2 ports, not 3: ttyUSB0 is in the tree but is not a candidate. Exit code
    // 2 comes with nothing sent to the board.
    QCOMPARE(result.err, QStringLiteral("relayctl: there is no %1ttyACM0, and 2 ports look like "
                                        "boards: %1ttyACM3, %1ttyUSB1. Name one with --port.\n")
                             .arg(dev));
    QCOMPARE(rig.received(), QStringList());
}

void TestRelayctlPorts::environmentDefaults_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // on standard output when 0, else on standard error
    // The two forms of the status line: the name column is expected just in the rows where a setup
    // file supplies the names.
    const QString status3 = QStringLiteral(" 3 on\n");
    const QString named3 = QStringLiteral(" 3 on   Channel 3\n");
    QTest::newRow("RELAYCTL_PORT")
        << QStringList{"RELAYCTL_PORT=4"} << QStringList{"status", "3"} << 0 << status3;
    // /nonexistent/tty acts as a trap in these rows: if the environment's port won, relayctl would
    // end with 3, as in the row where it does win, and not with 0.
    QTest::newRow("--port over RELAYCTL_PORT")
        << QStringList{"RELAYCTL_PORT=/nonexistent/tty"} << QStringList{"-p", "4", "status", "3"}
        << 0 << status3;
    QTest::newRow("RELAYCTL_SETUP: port and names")
        << QStringList{"RELAYCTL_SETUP=QuilletSetup.dat"} << QStringList{"status", "3"} << 0
        << named3;
    // A port that comes from a file named by an option still beats RELAYCTL_PORT. When the file
    // itself comes from the environment, as in the next row, RELAYCTL_PORT beats the file's port.
    QTest::newRow("--setup over RELAYCTL_PORT")
        << QStringList{"RELAYCTL_PORT=/nonexistent/tty"}
        << QStringList{"--setup", "QuilletSetup.dat", "status", "3"} << 0 << named3;
    QTest::newRow("RELAYCTL_PORT over RELAYCTL_SETUP's port")
        << QStringList{"RELAYCTL_SETUP=QuilletSetup.dat", "RELAYCTL_PORT=/nonexistent/tty"}
        << QStringList{"status"} << 3 << "/nonexistent/tty";
    QTest::newRow("RELAYCTL_BAUD that is no rate")
        << QStringList{"RELAYCTL_BAUD=fast"} << QStringList{"-p", "4", "status"} << 2
        << "the baud rate \"fast\" (RELAYCTL_BAUD) is not a whole number";
    // The same bad value as in the row above, but overridden: it must not even be complained
    // about, since a successful row also requires an empty standard error.
    QTest::newRow("--baud over RELAYCTL_BAUD")
        << QStringList{"RELAYCTL_BAUD=fast"} << QStringList{"-p", "4", "-b", "9600", "status", "3"}
        << 0 << status3;
    QTest::newRow("RELAYCTL_PORT that is port 0")
        << QStringList{"RELAYCTL_PORT=0"} << QStringList{"status"} << 2
        << "there is no port 0 (RELAYCTL_PORT)";
    QTest::newRow("RELAYCTL_SETUP that is missing")
        << QStringList{"RELAYCTL_SETUP=Missing.dat"} << QStringList{"status"} << 2
        << "the setup file Missing.dat (RELAYCTL_SETUP) cannot be used";
}

void TestRelayctlPorts::environmentDefaults()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    RelayctlRig rig;
    QVERIFY(rig.start(QStringLiteral("0010000000")));
    // Splits at the first equals sign: "RELAYCTL_PORT=4" gives RELAYCTL_PORT and 4, and a value
    // with further equals signs would stay whole.
    for (const QString &setting : environment)
        rig.environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    const RelayctlResult result = rig.run(arguments);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(result.err, QString());
        QCOMPARE(result.out, says);
    } else {
        // Errors are matched by a part of their text, but must be exactly one line long.
        QVERIFY2(result.err.contains(says), qPrintable(result.err));
        QCOMPARE(result.err.count(u'\n'), 1);
    }
}

// names prints the names as relayctl matches them, so that the completion offers what the
// program takes: quoted names with commas, spaces, no name at all.
void TestRelayctlPorts::namesAsRelayctlReadsThem()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    // Port, baud rate, then ten name lines. Relay 1 is "Pump, main", 2 Lamp 2, 4 Fan, 5 Heater and
    // 10 Last; relays 3 and 6 to 9 are blank. The quotes keep the comma inside one name, and the
    // spaces around Fan must be trimmed.
    rig.folder.writeFile(QStringLiteral("Names.dat"),
                         "4\r\n9600\r\n\"Pump, main\"\r\nLamp 2\r\n\r\n  Fan  \r\nHeater\r\n"
                         "\r\n\r\n\r\n\r\nLast\r\n");
    // The expected text is built from what ReadSetupFile returns, not written out by hand, so the
    // program is held to the same reading of the file as the library.
    const SetupResult read = ReadSetupFile(SetupVariant::Quillet, QStringLiteral("Names.dat"));
    QVERIFY(read.ok());
    QString expected;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        // The array counts from 0 and relays from 1. Blank names are skipped but keep their
        // number, so Fan is printed as relay 4, not 3.
        const QString name = read.record->RelayNames[std::size_t(relay - 1)].trimmed();
        if (!name.isEmpty())
            expected += QStringLiteral("%1\t%2\n").arg(relay).arg(name);
    }
    // Guards against an empty comparison: if the reader found no names, the expected text would be
    // empty and could match a program that prints nothing.
    QVERIFY(expected.contains(QStringLiteral("Lamp 2")));
    const RelayctlResult result = rig.run({"--setup", "Names.dat", "names"});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, expected);
    // Each name it prints switches its relay.
    const QString first = expected.section(u'\n', 0, 0).section(u'\t', 1);
    // PUMP, MAIN goes in as one argument: it must match regardless of letter case, and its comma
    // must not split it into two relays.
    QCOMPARE(rig.run({"--setup", "Names.dat", "on", first.toUpper()}).exitCode, 0);
    QCOMPARE(rig.relays(), QStringLiteral("1000000000"));
    // With no setup file named there are no names, and the output is empty.
    QCOMPARE(rig.run({"names"}).out, QString());
}

void TestRelayctlPorts::completionTakesNamesFromRelayctl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("nothing yet: numbers, all and every name")
        << QString() << QStringList{"1",        "2",   "3",      "4",   "5",   "6",
                                    "7",        "8",   "9",      "10",  "all", "Pump\\,\\ main",
                                    "Lamp\\ 2", "Fan", "Heater", "Last"};
    QTest::newRow("a name in another letter case")
        << QStringLiteral("la") << QStringList{"Lamp\\ 2", "Last"};
    QTest::newRow("a name with a comma and a space, quoted")
        << QStringLiteral("PUMP") << QStringList{"Pump\\,\\ main"};
    QTest::newRow("a typed escape is part of the name")
        << QStringLiteral("Lamp\\ ") << QStringList{"Lamp\\ 2"};
}

// The bash completion asks relayctl for the names (relayctl names), so that it offers what
// the program takes.
void TestRelayctlPorts::completionTakesNamesFromRelayctl()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, offered);
    RelayctlRig rig;
    QVERIFY(rig.start());
    rig.folder.writeFile(QStringLiteral("Names.dat"),
                         "4\r\n9600\r\n\"Pump, main\"\r\nLamp 2\r\n\r\nFan\r\nHeater\r\n"
                         "\r\n\r\n\r\n\r\nLast\r\n");
    // Checks the command by itself first, so that a failure further down points to the completion
    // script or the shell around it.
    QCOMPARE(rig.run({"--setup", "Names.dat", "names"}).out.section(u'\n', 0, 0),
             QStringLiteral("1\tPump, main"));
    QProcess bash;
    bash.setWorkingDirectory(rig.folder.path());
    QProcessEnvironment environment = rig.environment;
    // The built program's folder goes first in PATH, so that a relayctl run by name from the
    // completion is the one under test and not an installed copy.
    environment.insert(QStringLiteral("PATH"), QFileInfo(RelayctlBinary()).path() + u':' +
                                                   environment.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(environment);
    // After -c, bash takes the next arguments as $0 and $1: the completion script and the typed
    // text, which therefore needs no quoting here. The words are relayctl, --setup, Names.dat, on
    // and the typed one, so the word being completed has index 4. _relayctl is called directly, as
    // bash would do on Tab, and leaves its offers in COMPREPLY.
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QStringLiteral("source \"$0\"; COMP_WORDS=(relayctl --setup Names.dat on \"$1\"); "
                               "COMP_CWORD=4; _relayctl; printf '%s\\n' \"${COMPREPLY[@]}\""),
                QStringLiteral(RELAYCTL_COMPLETION), typed});
    QVERIFY(bash.waitForFinished(20000));
    QCOMPARE(QString::fromLocal8Bit(bash.readAllStandardError()), QString());
    // printf prints one blank line when COMPREPLY is empty; skipping empty parts turns that into
    // an empty list and also drops the piece after the last newline.
    QCOMPARE(QString::fromLocal8Bit(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
             offered);
}

void TestRelayctlPorts::waitQueuesBehindAnotherProgram_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<bool>("released"); // the other program lets go after 300 ms
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--wait 10, the port let go") << QStringLiteral("10") << true << 0;
    // Half a second shows that fractions are accepted, and 4 is the exit code when the port is
    // still held at the end of the wait.
    QTest::newRow("-w 0.5, the port held") << QStringLiteral("0.5") << false << 4;
}

void TestRelayctlPorts::waitQueuesBehindAnotherProgram()
{
    QFETCH(QString, wait);
    QFETCH(bool, released);
    QFETCH(int, exitCode);
    RelayctlRig rig;
    QVERIFY(rig.start());
    // The test itself plays the other program. It must have port 4 open before relayctl starts, or
    // there would be nothing to wait for.
    MSComm holder;
    holder.setCommPort(4);
    holder.setPortOpen(true);
    QVERIFY2(holder.PortOpen(), qPrintable(holder.LastError()));
    QProcess process;
    process.setWorkingDirectory(rig.folder.path());
    // Started before the process, so the time measured includes relayctl's whole run and the lower
    // bound below holds.
    QElapsedTimer took;
    took.start();
    process.start(RelayctlBinary(), {"-p", "4", released ? "--wait" : "-w", wait, "on", "3"});
    QVERIFY(process.waitForStarted());
    if (released) {
        QTest::qSleep(300);
        QCOMPARE(rig.received(), QStringList()); // still waiting
        holder.setPortOpen(false);
    }
    // The limit is well above the longest wait in the rows, 10 seconds, so relayctl reaches its
    // own end first.
    QVERIFY(process.waitForFinished(30000));
    // Lets go in the row that held the port throughout; in the other row it is already closed.
    holder.setPortOpen(false);
    QCOMPARE(process.exitCode(), exitCode);
    // The lower bound tells waiting from giving up or barging in: at least 300 ms when the port is
    // let go, or the full 500 ms of -w 0.5 when it is not.
    QVERIFY2(took.elapsed() >= (released ? 300 : 500), qPrintable(QString::number(took.elapsed())));
    QCOMPARE(rig.relays(), released ? QStringLiteral("0010000000") : QStringLiteral("0000000000"));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRelayctlPorts)
#include "tst_relayctl_ports.moc"
