// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Faults of the controller and the line, end to end: each program against the emulator over
// a real pty, with the fault switched on in the board, checked at the board and on screen.

#include "desktop/colour_button.h"
#include "desktop/fonts.h"
#include "quillet/frm_relay_switcher.h"
#include "tests/reliability/process_memory.h"
#include "tests/support/program_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <random>
#include <unistd.h>

namespace {

enum class Fault {
    Silent,        // answers no STATUS from the first click on
    Noise,         // text in front of every status reply, longer than a reply, at 9600 baud
    SplitReply,    // every status reply in five pieces, 40 ms apart
    StuckRelay,    // relay 1 stays off whatever it is told
    Chatter,       // unsolicited lines every 5 ms
    HangUpAfterOn, // the device hangs up right after it took the ON command
};

// How a talkative board talks once the program has started.
enum class Talk {
    AsStarted, // as its options say
    ByteGap,   // every reply byte by byte, 47 ms apart
    Ack,       // and "Relay 1 ON" CR LF after every command
};

const QString NotFound = QStringLiteral("Serial Device on COM 4 Not Found!");
const QString NotResponding = QStringLiteral("Relay Controller on COM 4 Not Responding!");

// 64 KiB of a flood that cannot hold "st=", different on every call.
std::string FloodPiece(std::mt19937 &rng)
{
    std::string piece(64 * 1024, '\0');
    for (char &byte : piece) {
        byte = static_cast<char>(rng() & 0xFF);
        if (byte == 's')
            byte = 'S';
    }
    return piece;
}

// Pumps events until no new byte has come in for quietMs, or timeoutMs passes. Quillet's
// unread answers may keep waiting at the port: only the next request flushes them.
bool WaitUntilQuiet(MSComm &port, int quietMs, int timeoutMs)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    int last = -1;
    while (total.elapsed() < timeoutMs) {
        QTest::qWait(10);
        const int waiting = port.InBufferCount();
        if (waiting != last)
            quiet.restart();
        else if (quiet.elapsed() >= quietMs)
            return true;
        last = waiting;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(SetupVariant)
Q_DECLARE_METATYPE(RelayEmulator::Options)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Talk)

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InstallFontFallbacks(); }

    void switchOnThenOffUnderAFault_data()
    {
        QTest::addColumn<SetupVariant>("program");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("onLines");  // the board's lines for the ON click
        QTest::addColumn<QStringList>("offLines"); // and for the OFF click after it
        QTest::addColumn<bool>("onAfterOn");       // what relay 1 shows, and is, after each
        QTest::addColumn<bool>("onAfterOff");
        QTest::addColumn<QStringList>("warnings");
        // Longest a click may keep the window: generous, so that only a real freeze (the 3 s
        // of a board that never answers, or more) fails it on a loaded machine.
        QTest::addColumn<int>("clickBudgetMs");

        const auto B = SetupVariant::Brenlow;
        const auto Q = SetupVariant::Quillet;
        const QStringList none;
        const QStringList bOn{"RELAY 01 ON"}, bOff{"RELAY 01 OFF"};

        // Brenlow never asks, so silence or chatter change nothing for it.
        QTest::newRow("Brenlow, controller silent")
            << B << Fault::Silent << bOn << bOff << true << false << none << 1500;
        QTest::newRow("Brenlow, chatter")
            << B << Fault::Chatter << bOn << bOff << true << false << none << 1500;
        QTest::newRow("Brenlow, hang-up after ON") << B << Fault::HangUpAfterOn << bOn << none
                                                   << true << true << Warnings(NotFound, 1) << 1500;

        QTest::newRow("Quillet, controller silent")
            << Q << Fault::Silent << QStringList{"RELAY1ON", "STATUS+"}
            << QStringList{"RELAY1OFF", "STATUS+"} << true << false << Warnings(NotResponding, 2)
            << 3000 + 2000;
        QTest::newRow("Quillet, text ahead of every reply")
            << Q << Fault::Noise << QStringList{"RELAY1ON", "STATUS"}
            << QStringList{"RELAY1OFF", "STATUS"} << true << false << none << 1500;
        QTest::newRow("Quillet, reply in five pieces")
            << Q << Fault::SplitReply << QStringList{"RELAY1ON", "STATUS"}
            << QStringList{"RELAY1OFF", "STATUS"} << true << false << none << 1500;
        // The OFF click finds the channel shown off: no command, only the query.
        QTest::newRow("Quillet, relay will not switch")
            << Q << Fault::StuckRelay << QStringList{"RELAY1ON", "STATUS"} << QStringList{"STATUS"}
            << false << false << none << 1500;
        // Chatter that lands in a poll ahead of the reply spoils that reading.
        QTest::newRow("Quillet, chatter")
            << Q << Fault::Chatter << QStringList{"RELAY1ON", "STATUS+"}
            << QStringList{"RELAY1OFF", "STATUS+"} << true << false << none << 1500;
        // The ON went out before the line dropped: relay 1 is on, and stays shown on.
        QTest::newRow("Quillet, hang-up after ON")
            << Q << Fault::HangUpAfterOn << QStringList{"RELAY1ON"} << none << true << true
            << Warnings(NotFound, 2) << 1500;
    }

    void switchOnThenOffUnderAFault()
    {
        QFETCH(SetupVariant, program);
        QFETCH(Fault, fault);
        QFETCH(QStringList, onLines);
        QFETCH(QStringList, offLines);
        QFETCH(bool, onAfterOn);
        QFETCH(bool, onAfterOff);
        QFETCH(QStringList, warnings);
        QFETCH(int, clickBudgetMs);

        RelayEmulator::Options options = ScratchFolder::quickBoard();
        switch (fault) {
        case Fault::Noise:
            // On a paced line the first 13 bytes to come are all noise.
            options.baud = 9600;
            options.noise = "OK\r\n\xff\xfe\x01 RELAY1ON st\r\n";
            break;
        case Fault::SplitReply:
            options.splitPieces = 5;
            options.splitGapMs = 40;
            break;
        case Fault::StuckRelay:
            options.stuckRelays = {1};
            break;
        case Fault::Chatter:
            options.chatterIntervalMs = 5;
            break;
        case Fault::HangUpAfterOn:
            // Quillet's start-up STATUS is the first line.
            options.hangUpAfterLines = program == SetupVariant::Quillet ? 2 : 1;
            break;
        default:
            break;
        }
        ProgramRun run(program, options);
        QVERIFY(run.start());
        QVERIFY(run.platform.messages.isEmpty());
        run.board().clearLog();
        if (fault == Fault::Silent)
            run.board().setSilent(true);

        const qint64 onMs = run.click(run.onButton());
        const QStringList sentForOn = run.takeReceived();
        QVERIFY2(LinesMatch(onLines, sentForOn), qPrintable(sentForOn.join(QLatin1Char('|'))));
        QVERIFY2(run.shownOn() == onAfterOn, qPrintable(run.messages().join(QLatin1Char('|'))));
        QCOMPARE(run.boardOn(), onAfterOn);

        // The board hangs up on its own thread once it has the line; the OFF comes after.
        if (fault == Fault::HangUpAfterOn)
            QTRY_VERIFY(run.board().hungUp());

        const qint64 offMs = run.click(run.offButton());
        const QStringList sentForOff = run.takeReceived();
        QVERIFY2(LinesMatch(offLines, sentForOff), qPrintable(sentForOff.join(QLatin1Char('|'))));
        QVERIFY2(run.shownOn() == onAfterOff, qPrintable(run.messages().join(QLatin1Char('|'))));
        QCOMPARE(run.boardOn(), onAfterOff);

        QCOMPARE(run.messages(), warnings);
        if (fault == Fault::HangUpAfterOn) {
            // Not the stale reason Qt had at hand: the device, named, is gone.
            const QString gone = QStringLiteral("The device %1 was disconnected.")
                                     .arg(QString::fromStdString(run.board().devicePath()));
            for (const Message &message : run.platform.messages)
                QCOMPARE(message.secondary, gone);
        }
        QVERIFY2(onMs < clickBudgetMs && offMs < clickBudgetMs,
                 qPrintable(QStringLiteral("%1 ms, %2 ms").arg(onMs).arg(offMs)));
        if (program == SetupVariant::Quillet && warnings.isEmpty()) {
            QCOMPARE(run.statusText(), run.boardRelays());
            QCOMPARE(run.shown(), run.boardRelays());
        }
    }

    // A board that answers in 400 ms is answered on the first request. Were it asked again,
    // its answer to that would come 400 ms later still, and a click soon after would take
    // that leftover for its own reading.
    void slowAnswer()
    {
        ProgramRun run(SetupVariant::Quillet, ScratchFolder::quickBoard());
        QVERIFY(run.start());
        run.board().setReplyDelayMs(400);
        run.board().clearLog();

        const qint64 took = run.click(run.button(QStringLiteral("cmdON(1)")));

        QCOMPARE(run.takeReceived(),
                 QStringList({QStringLiteral("RELAY1ON"), QStringLiteral("STATUS")}));
        // One request (the lines above); a second would have added a whole reply time-out.
        QVERIFY2(took >= 400 && took < 400 + StatusReplyTimeoutMs(9600),
                 qPrintable(QString::number(took)));
        QCOMPARE(run.statusText(), QStringLiteral("1000000000"));
        QCOMPARE(run.shown(), QStringLiteral("1000000000"));

        QTest::qWait(50);
        run.click(run.button(QStringLiteral("cmdON(2)")));

        QCOMPARE(run.takeReceived(),
                 QStringList({QStringLiteral("RELAY2ON"), QStringLiteral("STATUS")}));
        QCOMPARE(run.boardRelays(), QStringLiteral("1100000000"));
        QCOMPARE(run.shown(), run.boardRelays());
        QVERIFY(run.platform.messages.isEmpty());
    }

    void floodOfUnsolicitedBytes_data()
    {
        QTest::addColumn<SetupVariant>("program");
        QTest::newRow("Brenlow") << SetupVariant::Brenlow;
        QTest::newRow("Quillet") << SetupVariant::Quillet;
    }

    // A MiB the board was never asked for: the port's buffer is capped, so memory stays
    // flat; commands keep going out in order; afterwards the status reads right at once.
    void floodOfUnsolicitedBytes()
    {
        QFETCH(SetupVariant, program);
        ProgramRun run(program, ScratchFolder::quickBoard());
        QVERIFY(run.start());
        run.board().clearLog();
        int drains = 0;
        QObject::connect(&run.port(), &MSComm::OnComm, run.window(), [&drains] { ++drains; });
        std::mt19937 rng(20240611);

        const ProcessMemory before = ProcessMemory::now();
        QElapsedTimer took;
        took.start();
        QStringList commands;
        for (int piece = 1; piece <= 16; ++piece) {
            run.board().send(FloodPiece(rng));
            QTest::qWait(1);
            if (piece % 4 == 0) {
                const bool on = !run.shownOn();
                run.click(on ? run.onButton() : run.offButton());
                commands << run.command(on);
            }
        }
        QVERIFY(WaitUntilQuiet(run.port(), 300, 20000));
        const ProcessMemory after = ProcessMemory::now();
        qInfo("flood of 1 MiB: %lld ms, %d drains, VmRSS %lld -> %lld KiB, VmHWM %lld -> %lld KiB",
              took.elapsed(), drains, before.rssKiB, after.rssKiB, before.hwmKiB, after.hwmKiB);

        QStringList sent = run.takeReceived();
        sent.removeAll(QStringLiteral("STATUS"));
        QCOMPARE(sent, commands);
        QVERIFY(drains > 0);
        if (ProcessMemory::meaningful) {
            // Holding on to the flood would take a MiB; the peak also counts the board's queue.
            QVERIFY2(after.rssKiB - before.rssKiB < 1024,
                     qPrintable(QString::number(after.rssKiB - before.rssKiB)));
            QVERIFY2(after.hwmKiB - before.hwmKiB < 2048,
                     qPrintable(QString::number(after.hwmKiB - before.hwmKiB)));
        }
        // The board follows the commands in order. Which command came last depends on what
        // the window showed at each click: a reading during the flood may be an answer to a
        // request that drowned in it, from before the click before.
        const bool lastOn = commands.last() == run.command(true);
        QCOMPARE(run.boardOn(), lastOn);

        if (program == SetupVariant::Brenlow) {
            QCOMPARE(run.shownOn(), lastOn);
        } else {
            // Readings taken while the flood ran may have failed, or have been answered by
            // requests that drowned in it; once it is over, the first request reads the board.
            run.platform.messages.clear();
            run.board().setRelay(2, true);
            run.board().setRelay(9, true);
            run.click(run.button(QStringLiteral("cmdRefresh")));
            QCOMPARE(run.takeReceived(), QStringList{QStringLiteral("STATUS")});
            QVERIFY(run.platform.messages.isEmpty());
            const QString board =
                (lastOn ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("100000010");
            QCOMPARE(run.statusText(), board);
            QCOMPARE(run.shown(), board);
        }
    }

    void talkativeBoardIsNeverReadAsAStatus_data()
    {
        QTest::addColumn<RelayEmulator::Options>("options");
        QTest::addColumn<Talk>("talk");     // switched on after the start
        QTest::addColumn<QString>("click"); // the button clicked then
        QTest::addColumn<bool>("readable"); // whether a board this way can be read at all

        // Prints "Ready v1" CR LF as it comes out of a boot that swallowed the first STATUS:
        // ten characters, of which the eighth is "1".
        RelayEmulator::Options banner = ScratchFolder::quickBoard();
        banner.bootDelayMs = 250;
        banner.banner = "Ready v1\r\n";
        QTest::newRow("banner after the boot")
            << banner << Talk::AsStarted << QStringLiteral("cmdON(8)") << true;
        // A byte every 47 ms: a reply takes longer than a request waits, and the first ten
        // bytes a request sees are "st=1000000" (relays 1 and 10 are on).
        QTest::newRow("reply byte by byte") << ScratchFolder::quickBoard() << Talk::ByteGap
                                            << QStringLiteral("cmdRefresh") << false;
        // "Relay 1 ON" CR LF after every command, byte by byte, arriving after the flush.
        QTest::newRow("acknowledgement byte by byte")
            << ScratchFolder::quickBoard() << Talk::Ack << QStringLiteral("cmdON(1)") << false;
    }

    // Text the board sends of its own is never shown as relay states: either the reading is
    // the board's, or the window says the controller is not responding and keeps its buttons.
    void talkativeBoardIsNeverReadAsAStatus()
    {
        QFETCH(RelayEmulator::Options, options);
        QFETCH(Talk, talk);
        QFETCH(QString, click);
        QFETCH(bool, readable);

        ProgramRun run(SetupVariant::Quillet, options);
        QVERIFY(run.start());
        RelayEmulator &board = run.board();
        QCOMPARE(run.messages(), QStringList());
        QCOMPARE(run.statusText(), run.boardRelays());
        QCOMPARE(run.shown(), run.boardRelays());

        board.setRelay(1, talk == Talk::ByteGap);
        board.setRelay(10, true);
        if (talk != Talk::AsStarted)
            board.setByteGapMs(47);
        if (talk == Talk::Ack)
            board.setAck(true);
        const QString shownBefore = run.shown();
        const QString labelBefore = run.statusText();
        run.click(run.button(click));

        if (run.messages().isEmpty()) {
            QCOMPARE(run.statusText(), run.boardRelays());
            QCOMPARE(run.shown(), run.boardRelays());
        } else {
            QVERIFY(!readable);
            QCOMPARE(run.messages(), Warnings(NotResponding, 1));
            if (click == QLatin1String("cmdON(1)")) {
                QCOMPARE(run.statusText(), QStringLiteral("RELAY1ON"));
                QCOMPARE(run.shown(), QStringLiteral("1") + shownBefore.mid(1));
            } else {
                QCOMPARE(run.statusText(), labelBefore);
                QCOMPARE(run.shown(), shownBefore);
            }
        }
        if (readable) {
            // The channel was shown off, so the click went out.
            QVERIFY(board.relays()[7]);
            QCOMPARE(run.shown(), QStringLiteral("0000000101"));
        }
    }

    // A board streaming 200 KB/s and answering no STATUS is busy, not gone: every click
    // reaches it or says it is not responding, and once the stream stops the next REFRESH
    // reads it right.
    void floodingBoardIsNotTakenForGone()
    {
        ProgramRun run(SetupVariant::Quillet, ScratchFolder::quickBoard());
        QVERIFY(run.start());
        RelayEmulator &board = run.board();
        // After the window's own drain, something else on the thread leaves errno at EAGAIN,
        // as the desktop's non-blocking wake-up reads do; Qt reads errno when its read of
        // the port finds nothing.
        int pipeFds[2];
        QVERIFY(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0);
        QObject::connect(&run.port(), &MSComm::OnComm, run.window(), [&pipeFds] {
            char byte;
            // Nothing to read, every time: only the errno it leaves behind matters here.
            if (::read(pipeFds[0], &byte, 1) > 0)
                QFAIL("the pipe has nothing in it");
        });
        board.setFlood(200'000);
        QTRY_VERIFY(board.floodBytesSent() > 50'000);
        board.clearLog();

        // Clicks in between the port's notifications, with the stream coming in meanwhile.
        const QStringList clicks{"cmdRefresh", "cmdON(3)", "cmdRefresh", "cmdOFF(3)", "cmdON(5)"};
        QStringList took;
        const std::uint64_t floodedBefore = board.floodBytesSent();
        for (const QString &name : clicks) {
            QTest::qWait(50);
            QElapsedTimer click;
            click.start();
            run.clickFromEventLoop(run.button(name));
            took << QString::number(click.elapsed());
            QVERIFY2(run.messages().count(QStringLiteral("WARNING: ") + NotFound) == 0,
                     qPrintable(run.messages().join('|')));
        }
        QTest::qWait(50);
        qInfo("flood: %llu bytes during the clicks; clicks took %s ms",
              static_cast<unsigned long long>(board.floodBytesSent() - floodedBefore),
              qPrintable(took.join(", ")));
        QVERIFY(run.port().PortOpen());
        QCOMPARE(run.messages(), Warnings(NotResponding, clicks.size()));
        const QStringList sent = run.takeReceived();
        QVERIFY2(LinesMatch({"STATUS+", "RELAY3ON", "STATUS+", "RELAY3OFF", "STATUS+", "RELAY5ON",
                             "STATUS+"},
                            sent),
                 qPrintable(sent.join('|')));
        QCOMPARE(run.boardRelays(), QStringLiteral("0000100000"));

        board.setFlood(0);
        QVERIFY(WaitUntilQuiet(run.port(), 200, 5000));
        board.setRelay(7, true);
        run.click(run.button(QStringLiteral("cmdRefresh")));
        QCOMPARE(run.messages(), Warnings(NotResponding, clicks.size()));
        QCOMPARE(run.takeReceived(), QStringList{QStringLiteral("STATUS")});
        QCOMPARE(run.statusText(), QStringLiteral("0000101000"));
        QCOMPARE(run.shown(), QStringLiteral("0000101000"));
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    // A second Quillet on the board the first one holds: the box says the port is in use, and
    // by whom, rather than sending the operator off to fix permissions.
    void secondProgramOnTheSamePortIsToldItIsInUse()
    {
        ProgramRun first(SetupVariant::Quillet, ScratchFolder::quickBoard());
        QVERIFY(first.start());
        FakePlatform platform;
        platform.clock = steppingClock(0, 1000);
        frmRelaySwitcher second(platform);
        QVERIFY(second.Load());

        QCOMPARE(platform.messages.size(), 1);
        QCOMPARE(platform.messages[0].text, NotFound);
        QFile comm(QStringLiteral("/proc/self/comm"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        QCOMPARE(platform.messages[0].secondary,
                 QStringLiteral("%1 is in use by another program: %2 (process %3).")
                     .arg(QString::fromStdString(first.board().devicePath()),
                          QString::fromLocal8Bit(comm.readAll()).trimmed())
                     .arg(QCoreApplication::applicationPid()));
        QVERIFY(first.port().PortOpen());
        QVERIFY(!second.MSComm1.PortOpen());
    }

    // The board resets when the port opens and ignores the line for 2 s; the settle, on the
    // real clock, outlasts that, so the first request is heard and answered at once.
    void resetOnOpenIsCoveredByTheSettle()
    {
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.bootDelayMs = 2000;
        ProgramRun run(SetupVariant::Quillet, options);
        run.platform.clock = {}; // the real clock
        run.folder.writeQuilletSetup(4);
        QVERIFY(run.folder.startEmulator(4));
        // Left on from before: the reset must switch it off, and the reading must say so.
        run.board().setRelay(6, true);
        const auto loading = std::chrono::steady_clock::now();

        QVERIFY(run.load(false));

        QVERIFY(run.platform.messages.isEmpty());
        const std::vector<RelayEmulator::ReceivedLine> lines = run.board().lines();
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines[0].text, std::string("STATUS"));
        QVERIFY(lines[0].at - loading >= std::chrono::milliseconds(3000));
        QCOMPARE(run.board().rawInput(), std::string("STATUS\n"));
        QCOMPARE(run.statusText(), QStringLiteral("0000000000"));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
