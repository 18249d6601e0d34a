// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The real relayctl against boards that fail, and the waits of the open: none after an open
// that cannot have restarted the board, the bootloader's after one that may have, and the
// port left so that the next call restarts nothing.

#include "link/link_timing.h"
#include "link/lock_file_names.h"
#include "link/serial_port.h"
#include "tests/relayctl/relayctl_rig.h"
#include "tests/support/raw_port.h"
#include "tests/support/sent_lines.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTest>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// What the board does wrong.
enum class Fault { Silent, Garbage, StatesAlone, NotStates, Stuck3, HeldByAnotherProgram };

// This process as the system names it (cut to 15 characters), as a lock file's holder.
QString ProcessName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestRelayctlWaits : public QObject
{
    Q_OBJECT

private slots:
    void failingBoards_data();
    void failingBoards();
    void signalWithTheBoardGone();
    void lockCaughtMidWay_data();
    void lockCaughtMidWay();
    void quickCallLocksAsQtDoes();
    void twoCallersOnOneBoard();
    void pulseWithoutConfirmation_data();
    void pulseWithoutConfirmation();
    void openWaitsOnlyAfterAPossibleRestart_data();
    void openWaitsOnlyAfterAPossibleRestart();
    void relaysSurviveFromOneCallToTheNext();
    void resetRestartsTheBoard();
    void aLateAnswerIsNotTakenForALaterReading();
};

void TestRelayctlWaits::failingBoards_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QStringList>("lines"); // "STATUS+": one or more
    const QString noAnswer = QStringLiteral("does not answer with its relays' states");
    // A port number is relayctl on Qt's to read; a device path is the quick path's, which
    // leaves every call that does not go as asked to relayctl on Qt.
    for (const char *name : {"4", "COM4"}) {
        const QString port = QString::fromLatin1(name);
        const auto row = [&](const char *text) -> QTestData & {
            return QTest::addRow("--port %s, %s", name, text) << port;
        };
        row("silent board, on 3") << Fault::Silent << QStringList{"on", "3"} << 5 << noAnswer
                                  << QStringList{"STATUS+"};
        row("board that sends garbage, status")
            << Fault::Garbage << QStringList{"status"} << 5 << noAnswer << QStringList{"STATUS+"};
        // Only the board's whole reply confirms: ten states without the marker and the line
        // end, or the marker and ten characters that are no states, are a board that does not
        // answer, and what it sent is shown.
        row("states without st= and line end, on 5")
            << Fault::StatesAlone << QStringList{"on", "5"} << 5
            << noAnswer + QStringLiteral(" (it sent \"1111111111\")") << QStringList{"STATUS+"};
        row("states without st= and line end, is-on 5: not on")
            << Fault::StatesAlone << QStringList{"is-on", "5"} << 5
            << noAnswer + QStringLiteral(" (it sent \"1111111111\")") << QStringList{"STATUS+"};
        row("st= and no states, status 1")
            << Fault::NotStates << QStringList{"status", "1"} << 5
            << noAnswer + QStringLiteral(" (it sent \"st=ABCDEFGHIJ\\r\\n\")")
            << QStringList{"STATUS+"};
        row("held by another program past --wait 0.3")
            << Fault::HeldByAnotherProgram << QStringList{"--wait", "0.3", "toggle", "3"} << 4
            << QStringLiteral(" is in use by another program: %1 (process %2).")
                   .arg(ProcessName())
                   .arg(QCoreApplication::applicationPid())
            << QStringList{};
        row("st= and no states, off 1")
            << Fault::NotStates << QStringList{"off", "1"} << 5
            << noAnswer + QStringLiteral(" (it sent \"st=ABCDEFGHIJ\\r\\n\")")
            << QStringList{"STATUS+"};
        // The quick path's read-back differs, and relayctl on Qt switches and asks again: the
        // same lines twice, each setting a relay to a state, before it says so.
        const QStringList stuck{"STATUS", "RELAY2ON", "RELAY3ON", "STATUS"};
        row("stuck relay 3, on 2 3")
            << Fault::Stuck3 << QStringList{"on", "2", "3"} << 1
            << "the board did not follow: relay 3 is off (it reports 0100000000)"
            << (port == QStringLiteral("4") ? stuck : stuck + stuck);
        row("held by another program")
            << Fault::HeldByAnotherProgram << QStringList{"on", "3"} << 4
            << QStringLiteral(" is in use by another program: %1 (process %2). End that "
                              "program, or name another port with --port.")
                   .arg(ProcessName())
                   .arg(QCoreApplication::applicationPid())
            << QStringList{};
    }
}

void TestRelayctlWaits::failingBoards()
{
    QFETCH(QString, port);
    QFETCH(Fault, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QStringList, lines);
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.silent = fault == Fault::Silent;
    if (fault == Fault::Garbage)
        options.floodBytesPerSecond = 2000;
    if (fault == Fault::StatesAlone)
        options.statusReply = "1111111111";
    if (fault == Fault::NotStates)
        options.statusReply = "st=ABCDEFGHIJ\r\n";
    if (fault == Fault::Stuck3)
        options.stuckRelays = {3};
    RelayctlRig rig(options);
    QVERIFY(rig.start());
    MSComm holder;
    if (fault == Fault::HeldByAnotherProgram) {
        holder.setCommPort(4);
        holder.setPortOpen(true);
        QVERIFY2(holder.PortOpen(), qPrintable(holder.LastError()));
    }

    const RelayctlResult result = rig.run(QStringList{"--port", port} + arguments);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    holder.setPortOpen(false);
    if (fault == Fault::Garbage)
        rig.board().setFlood(0);
    const QStringList received = rig.received();
    QVERIFY2(LinesMatch(lines, received), qPrintable(received.join(QLatin1Char('|'))));
}

// The OFF after the signal goes out but the board does not confirm it: that is said, and the
// status is the board's, not the signal's.
void TestRelayctlWaits::signalWithTheBoardGone()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    QProcess process;
    QVERIFY(rig.startLongPulse(process));
    rig.board().setSilent(true);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 5);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("relayctl: SIGTERM ended the pulse; relay 3 may still "
                                           "be on: relay 3 switched off was asked for, but the "
                                           "board on ")),
             qPrintable(err));
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY(LinesMatch(Lines({"STATUS", "RELAY3ON", "STATUS", "RELAY3OFF", "STATUS+"}),
                       rig.received()));
}

void TestRelayctlWaits::lockCaughtMidWay_data()
{
    QTest::addColumn<bool>("written"); // else removed
    QTest::addColumn<int>("exitCode");
    QTest::newRow("then written by its holder: in use") << true << 4;
    QTest::newRow("then removed: the port is free") << false << 0;
}

// Another program's lock file, found between its create and its write (empty), settles while
// relayctl tries again: once written, the port is in use by that program; once removed, it is
// free. Never a permission fault or a damaged lock.
void TestRelayctlWaits::lockCaughtMidWay()
{
    QFETCH(bool, written);
    QFETCH(int, exitCode);
    RelayctlRig rig;
    QVERIFY(rig.start());
    // The lock file Qt takes for this port, wherever it takes them here.
    QString lockPath;
    {
        MSComm probe;
        probe.setCommPort(4);
        probe.setPortOpen(true);
        QVERIFY2(probe.PortOpen(), qPrintable(probe.LastError()));
        QString name = QString::fromStdString(rig.device()).mid(5);
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
            const QString candidate = QLatin1String(folder) + QStringLiteral("/LCK..") + name;
            if (QFileInfo::exists(candidate) && lockPath.isEmpty())
                lockPath = QFileInfo(candidate).absoluteFilePath();
        }
    }
    QVERIFY2(!lockPath.isEmpty(), "no lock file while the port is open");
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly));

    QProcess process;
    process.setWorkingDirectory(rig.folder.path());
    process.start(RelayctlBinary(), {"--port", "4", "on", "3"});
    QVERIFY(process.waitForStarted());
    QTest::qSleep(200);
    if (written) {
        // As QLockFile writes it: the process, its program's file name, the host.
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit() +
                   '\n' + QSysInfo::machineHostName().toLocal8Bit() + '\n');
        lock.close();
    } else {
        lock.close();
        QVERIFY(QFile::remove(lockPath));
    }
    QVERIFY(process.waitForFinished(20000));
    QFile::remove(lockPath);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitCode(), exitCode);
    if (written)
        QVERIFY2(err.contains(QStringLiteral("is in use by another program: %1 (process %2)")
                                  .arg(ProcessName())
                                  .arg(QCoreApplication::applicationPid())),
                 qPrintable(err));
    else
        QCOMPARE(err, QString());
    QCOMPARE(rig.relays(), written ? QStringLiteral("0000000000") : QStringLiteral("0010000000"));
}

// Two scripts calling on one board at once: each call is done or finds the port in use.
void TestRelayctlWaits::twoCallersOnOneBoard()
{
    RelayctlRig rig;
    QVERIFY(rig.start());
    const QString folder = rig.folder.path();
    const auto loop = [&folder](const char *command, QList<int> &codes, QStringList &errors) {
        for (int i = 0; i < 100; ++i) {
            QProcess process;
            process.setWorkingDirectory(folder);
            process.start(RelayctlBinary(), {"--port", "4", command, "3"});
            codes << (process.waitForFinished(20000) ? process.exitCode() : -1);
            if (process.exitCode() != 0 && process.exitCode() != 4)
                errors << QString::fromLocal8Bit(process.readAllStandardError());
        }
    };
    QList<int> onCodes;
    QList<int> offCodes;
    QStringList onErrors;
    QStringList offErrors;
    std::thread other([&] { loop("off", offCodes, offErrors); });
    loop("on", onCodes, onErrors);
    other.join();
    QCOMPARE(onErrors + offErrors, QStringList());
    const QList<int> codes = onCodes + offCodes;
    qInfo("%lld done, %lld in use", qlonglong(codes.count(0)), qlonglong(codes.count(4)));
    QCOMPARE(codes.size(), 200);
    QVERIFY(codes.count(0) >= 2);
}

void TestRelayctlWaits::pulseWithoutConfirmation_data()
{
    QTest::addColumn<bool>("silentAfterOn"); // else once the pulse waits
    QTest::addColumn<QString>("says");
    QTest::newRow("the ON unconfirmed")
        << true
        << "did not answer the check: the relays' state is unknown. An OFF was sent, but not "
           "confirmed: relay 3 may still be on.";
    QTest::newRow("the OFF unconfirmed, no signal")
        << false
        << "relayctl: the pulse ended; relay 3 may still be on: relay 3 switched off was "
           "asked for, but the board on ";
}

// A board that stops answering during a pulse: the message says what was sent and that the
// relay may still be on; the status is the board's.
void TestRelayctlWaits::pulseWithoutConfirmation()
{
    QFETCH(bool, silentAfterOn);
    QFETCH(QString, says);
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    // Slow lines, so that the board falls silent between the ON and the STATUS after it.
    options.baud = 300;
    RelayctlRig rig(options);
    QVERIFY(rig.start());
    QProcess process;
    process.setWorkingDirectory(rig.folder.path());
    process.start(RelayctlBinary(), {"--port", "4", "--baud", "300", "pulse", "3", "0.5"});
    QVERIFY(rig.board().waitForLines(silentAfterOn ? 2 : 3, 20000));
    rig.board().setSilent(true);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 5);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(err.contains(says), qPrintable(err));
    QCOMPARE(err.count(QLatin1Char('\n')), 1);
    QVERIFY(LineTexts(rig.board()).contains(QStringLiteral("RELAY3OFF")));
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
}

void TestRelayctlWaits::openWaitsOnlyAfterAPossibleRestart_data()
{
    QTest::addColumn<bool>("hangUpOnClose");
    QTest::addColumn<QString>("port");
    // A port number is relayctl on Qt's to read; a device path is the quick path's, which
    // leaves a board that may have restarted to relayctl on Qt.
    for (const char *port : {"4", "COM4"}) {
        QTest::addRow("--port %s, HUPCL set at the last close: it may have restarted", port)
            << true << QString::fromLatin1(port);
        QTest::addRow("--port %s, HUPCL clear: it cannot have", port)
            << false << QString::fromLatin1(port);
    }
}

// After an open that may have restarted the board nothing goes out while its bootloader may
// listen; after one that cannot have, the first request goes out at once.
void TestRelayctlWaits::openWaitsOnlyAfterAPossibleRestart()
{
    QFETCH(bool, hangUpOnClose);
    QFETCH(QString, port);
    RelayctlRig rig;
    QVERIFY(rig.start(hangUpOnClose));
    const RelayctlResult result = rig.run({"--port", port, "status"});
    QCOMPARE(result.exitCode, 0);
    const auto lines = rig.board().lines();
    QVERIFY(!lines.empty());
    const qint64 firstLineMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(lines.front().at - result.started)
            .count();
    qInfo("first line %lld ms after the start, the call took %lld ms", firstLineMs, result.ms);
    if (hangUpOnClose)
        QVERIFY2(firstLineMs >= BootloaderListensMs, qPrintable(QString::number(firstLineMs)));
    else
        QVERIFY2(firstLineMs < BootloaderListensMs, qPrintable(QString::number(firstLineMs)));
    QCOMPARE(PortHangsUpOnClose(rig.device()), std::optional<bool>(false));
}

// The second call sees what the first left: its open restarts nothing, because the first left
// HUPCL clear.
void TestRelayctlWaits::relaysSurviveFromOneCallToTheNext()
{
    RelayctlRig rig;
    QVERIFY(rig.start(true));
    QCOMPARE(rig.run({"--port", "4", "on", "3"}).exitCode, 0);
    QCOMPARE(PortHangsUpOnClose(rig.device()), std::optional<bool>(false));
    const RelayctlResult second = rig.run({"--port", "4", "status"});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, StatusLines(QStringLiteral("0010000000")));
    QVERIFY2(second.ms < BootloaderListensMs, qPrintable(QString::number(second.ms)));
}

// reset drops DTR at a close (HUPCL set) and opens again; the board restarts, and nothing goes
// out while its bootloader may listen.
void TestRelayctlWaits::resetRestartsTheBoard()
{
    RelayEmulator::Options options;
    options.bootDelayMs = 300;
    RelayctlRig rig(options);
    QVERIFY(rig.start());
    // The test's own look at the port may have restarted this emulator: let it come up.
    QTest::qWait(options.bootDelayMs + 50);
    rig.setRelays(QStringLiteral("0010000001"));
    const int opensBefore = rig.board().opens();
    const RelayctlResult result = rig.run({"--port", "4", "reset"});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString());
    QCOMPARE(rig.relays(), QStringLiteral("0000000000"));
    // Its own open, then the one after the close with HUPCL set.
    QCOMPARE(rig.board().opens() - opensBefore, 2);
    const auto lines = rig.board().lines();
    QVERIFY(lines.size() >= 2);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
        lines.back().at - lines[lines.size() - 2].at);
    QVERIFY2(gap.count() >= BootloaderListensMs, qPrintable(QString::number(gap.count())));
    QCOMPARE(PortHangsUpOnClose(rig.device()), std::optional<bool>(false));
}

// A board that answers later than one attempt waits (still starting, or slow): the first
// reading is the answer to its first request, and the answer to the second, still on its way,
// must not pass for the read-back after the switch.
void TestRelayctlWaits::aLateAnswerIsNotTakenForALaterReading()
{
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.replyDelayMs = StatusReplyTimeoutMs(9600) + 150;
    RelayctlRig rig(options);
    QVERIFY(rig.start());
    const RelayctlResult result = rig.run({"--port", "4", "on", "3"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(rig.relays(), QStringLiteral("0010000000"));
}

// While a call on the quick path holds the port, a Qt program finds its lock file live and
// whose it is, as QLockFile writes one, and the windows' serial component says the port is in
// use by relayctl; the lock is gone once the call has ended.
void TestRelayctlWaits::quickCallLocksAsQtDoes()
{
    // The board answers late, but within the quick path's one attempt at 1200 baud (784 ms):
    // the port is held that long, time enough to look at it on a loaded machine.
    constexpr int Baud = 1200;
    RelayEmulator::Options options = ScratchFolder::quickBoard();
    options.replyDelayMs = StatusReplyTimeoutMs(Baud) - 150;
    RelayctlRig rig(options);
    QVERIFY(rig.start());
    const QStringList arguments{"--port", "COM4", "--baud", QString::number(Baud), "status"};
    // A lock file an earlier process on the same pty left: relayctl on Qt takes it over.
    QCOMPARE(rig.run(arguments).exitCode, 0);
    const std::size_t before = rig.board().lineTexts().size();

    QProcess call;
    call.setWorkingDirectory(rig.folder.path());
    call.start(RelayctlBinary(), arguments);
    QVERIFY(call.waitForStarted());
    // The board has the request: the call holds the port until the answer.
    QVERIFY(rig.board().waitForLines(before + 1, 5000));
    QString lockPath;
    for (const char *folder : LockFolders) {
        const QString candidate =
            QLatin1String(folder) + u'/' + QString::fromStdString(LockFileName(rig.device()));
        if (lockPath.isEmpty() && QFileInfo::exists(candidate))
            lockPath = candidate;
    }
    QVERIFY2(!lockPath.isEmpty(), "no lock file while the call holds the port");
    QLockFile lock(lockPath);
    QVERIFY(!lock.tryLock(0));
    QCOMPARE(lock.error(), QLockFile::LockFailedError);
    qint64 pid = 0;
    QString host;
    QString program;
    QVERIFY(lock.getLockInfo(&pid, &host, &program));
    QCOMPARE(pid, call.processId());
    QCOMPARE(program, QStringLiteral("relayctl"));
    QCOMPARE(host, QSysInfo::machineHostName());

    MSComm window;
    window.setDevice(QString::fromStdString(rig.device()));
    window.setPortOpen(true);
    QVERIFY(!window.PortOpen());
    QVERIFY(window.PortInUse());
    QVERIFY2(
        window.LastError().contains(QStringLiteral("relayctl (process %1)").arg(call.processId())),
        qPrintable(window.LastError()));

    QVERIFY(call.waitForFinished(10000));
    QCOMPARE(call.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(call.readAllStandardOutput()),
             StatusLines(QStringLiteral("0000000000")));
    QVERIFY(!QFileInfo::exists(lockPath));
}

QTEST_GUILESS_MAIN(TestRelayctlWaits)
#include "tst_relayctl_waits.moc"
