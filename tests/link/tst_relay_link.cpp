// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/link_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// How a box's text must read: all of it, or a part of it.
enum class Match { Exactly, Containing };

// How the board answers a status request in time.
enum class Answer { After200ms, InThreePieces };

// What stands where a board should be.
enum class PortKind { Missing, Folder, File, HeldByAnother, BaudZero };

} // namespace

Q_DECLARE_METATYPE(Match)
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(PortKind)
Q_DECLARE_METATYPE(LinkError)
Q_DECLARE_METATYPE(ExitStatus)

// Port start-up, command lines and the status query, against the emulator on a real pty.
class TestRelayLink : public QObject
{
    Q_OBJECT

private slots:
    void replyTimeoutLetsA400msControllerAnswer()
    {
        const int at9600 = StatusReplyTimeoutMs(9600);
        // 400 ms for the board plus 20 bytes of line time (20.8 ms) must fit, with room.
        QVERIFY2(at9600 > 400 + 21 && at9600 < 600, qPrintable(QString::number(at9600)));
        QVERIFY(StatusReplyTimeoutMs(300) > 400 + 667);
        QVERIFY(StatusReplyTimeoutMs(115200) < at9600);
    }

    void unusableSetupFileEndsTheProcess_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<Match>("match");
        QTest::addColumn<QString>("text");
        QTest::newRow("no file") << QByteArray() << Match::Exactly
                                 << "BrenlowSetup.dat not found. Line 1 is commport, line 2 is "
                                    "baud rate, Line 3 is length in seconds to cycle power.";
        QTest::newRow("0 seconds")
            << QByteArray("4\r\n9600\r\n0\r\n") << Match::Containing << "line 3";
    }

    void unusableSetupFileEndsTheProcess()
    {
        QFETCH(QByteArray, file);
        QFETCH(Match, match);
        QFETCH(QString, text);
        LinkSession s(SetupVariant::Brenlow);
        if (!file.isEmpty())
            s.folder.writeFile(QStringLiteral("BrenlowSetup.dat"), file);
        QVERIFY(!s.link.OpenPort(s.variant));
        QVERIFY(s.platform.ended);
        QVERIFY(s.platform.exitCode != 0);
        if (match == Match::Exactly) {
            QCOMPARE(s.messages(), Messages(MessageKind::FileWarning, text));
        } else {
            QCOMPARE(s.platform.messages.size(), 1);
            QCOMPARE(s.platform.messages[0].title, QStringLiteral("FILE WARNING"));
            QVERIFY2(s.platform.messages[0].text.contains(text),
                     qPrintable(s.platform.messages[0].text));
        }
        QCOMPARE(s.port.OpenAttempts(), 0);
    }

    // Whatever the port line says, a port that does not open is told at once: no settle.
    void portThatDoesNotOpenWarnsWithoutWaiting_data()
    {
        QTest::addColumn<QByteArray>("line1");
        QTest::addColumn<QString>("port"); // as the warning names it
        QTest::addColumn<QString>("secondary");
        QTest::newRow("COM4 points at a device that is not there")
            << QByteArray("4") << "COM 4"
            << "The device /nonexistent/ttyACM0 that COM4 points at is not connected.";
        QTest::newRow("text reads as 0")
            << QByteArray("x") << "COM 0"
            << "Port numbers start at 1; the setup file's port number reads \"x\" as 0.";
        QTest::newRow("empty reads as 0")
            << QByteArray("") << "COM 0"
            << "Port numbers start at 1; the setup file's port number reads \"\" as 0.";
        QTest::newRow("0 itself") << QByteArray("0") << "COM 0"
                                  << "Port numbers start at 1; the setup file's port number is 0.";
        QTest::newRow("negative") << QByteArray(" -3") << "COM-3"
                                  << "Port numbers start at 1; the setup file's port number is -3.";
    }

    void portThatDoesNotOpenWarnsWithoutWaiting()
    {
        QFETCH(QByteArray, line1);
        QFETCH(QString, port);
        QFETCH(QString, secondary);
        LinkSession s(SetupVariant::Brenlow);
        s.platform.clock = {}; // the real clock
        s.folder.writeFile(QStringLiteral("BrenlowSetup.dat"), line1 + "\r\n9600\r\n5\r\n");
        QVERIFY(s.folder.linkAbsentDevice(4));
        QElapsedTimer t;
        t.start();
        QVERIFY(s.link.OpenPort(s.variant));
        // Far below the 3 s settle, however loaded the machine; the pump and tick counts
        // below are the exact proof that no settle ran.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!s.platform.ended);
        QCOMPARE(s.port.OpenAttempts(), 3);
        QVERIFY(!s.port.PortOpen());
        QCOMPARE(s.platform.pumps, 0);
        QVERIFY(s.platform.tickReadings.isEmpty());
        QCOMPARE(s.messages(),
                 Warnings(QStringLiteral("Serial Device on %1 Not Found!").arg(port)));
        QCOMPARE(s.platform.messages[0].secondary, secondary);
    }

    void settleEndsOnFirstReadingPast3000_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("step");
        QTest::newRow("steps of 1000 from 0") << quint32(0) << quint32(1000);
        QTest::newRow("steps of 1000 across the wrap") << quint32(0xFFFFF830u) << quint32(1000);
        QTest::newRow("steps of 7 across the wrap") << quint32(0xFFFFFFF0u) << quint32(7);
        QTest::newRow("one step of 3001") << quint32(123) << quint32(3001);
        QTest::newRow("steps of 3000 just below the wrap") << quint32(0xFFFFFFFFu) << quint32(3000);
    }

    void settleEndsOnFirstReadingPast3000()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, step);
        LinkSession s(SetupVariant::Brenlow);
        s.platform.clock = steppingClock(start, step);
        QVERIFY(s.open());
        QVERIFY(s.platform.messages.isEmpty());

        const QList<std::uint32_t> &r = s.platform.tickReadings;
        QVERIFY(r.size() >= 2);
        QCOMPARE(r.first(), start);
        QVERIFY(std::uint32_t(r.last() - start) > 3000);
        QVERIFY(std::uint32_t(r[r.size() - 2] - start) <= 3000);
        // One pump after every reading of the loop.
        QCOMPARE(s.platform.pumps, r.size() - 1);
    }

    // On a clock finer than the tick, the settle ends at the first reading more than
    // 3 000 000 µs after its start: 3000.001 ms, not the next whole millisecond.
    void settleEndsOnFirstFineReadingPast3000_data()
    {
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("step");
        const quint64 wrap = Platform::TickWrapMicroseconds;
        QTest::newRow("steps of 999 999 µs") << quint64(0) << quint64(999'999);
        QTest::newRow("3 000 000 µs is not past") << quint64(5) << quint64(1'500'000);
        QTest::newRow("one step of 3 000 001 µs") << quint64(77) << quint64(3'000'001);
        QTest::newRow("across the wrap") << wrap - 1'000 << quint64(250'001);
    }

    void settleEndsOnFirstFineReadingPast3000()
    {
        QFETCH(quint64, start);
        QFETCH(quint64, step);
        const quint64 wrap = Platform::TickWrapMicroseconds;
        LinkSession s(SetupVariant::Brenlow);
        s.platform.fineClock = [now = start, step, wrap]() mutable {
            const quint64 reading = now;
            now = (now + step) % wrap;
            return reading;
        };
        QVERIFY(s.open());
        const QList<std::uint64_t> &r = s.platform.fineReadings;
        QVERIFY(r.size() >= 2);
        const auto elapsed = [&](std::uint64_t reading) { return (reading + wrap - start) % wrap; };
        QVERIFY(elapsed(r.last()) > 3'000'000);
        QVERIFY(elapsed(r[r.size() - 2]) <= 3'000'000);
        QCOMPARE(s.platform.pumps, r.size() - 1);
    }

    void settleTakesThreeSecondsWithoutSpinning()
    {
        LinkSession s(SetupVariant::Brenlow);
        s.platform.clock = {}; // the real clock
        QVERIFY(s.prepare());
        const double cpuBefore = cpuSeconds();
        QElapsedTimer t;
        t.start();
        QVERIFY(s.link.OpenPort(s.variant));
        const qint64 took = t.elapsed();
        const double cpu = cpuSeconds() - cpuBefore;
        // Never early; the upper bound only says "not much past it" (the benchmark holds the
        // tight figure). A spinning settle would be on the CPU for most of its 3 s.
        QVERIFY2(took > 3000 && took < 3000 + 1500, qPrintable(QString::number(took)));
        QVERIFY2(cpu < 1.0, qPrintable(QString::number(cpu)));
        QVERIFY(s.board().opens() >= 1);
    }

    // A flood during the settle fills the receive buffer; that event runs the drain.
    void commEventDuringSettleDrainsInput()
    {
        LinkSession s(SetupVariant::Brenlow);
        s.platform.clock = steppingClock(0, 50);
        s.platform.maxRealWaitMs = 10;
        QList<CommEvent> seen;
        connect(&s.port, &MSComm::OnComm, this, [&] {
            seen.append(s.port.commEvent());
            s.link.DrainInput();
        });
        s.platform.onPump = [&] {
            if (s.platform.pumps == 3)
                s.board().send(std::string(3000, 'c'));
        };
        QVERIFY(s.open());
        QVERIFY(seen.contains(CommEvent::RxOver));
        QVERIFY2(s.port.InBufferCount() < MSComm::ReceiveBufferSize,
                 qPrintable(QString::number(s.port.InBufferCount())));
    }

    void sendLineIsTextAndOneLf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("Brenlow on") << "RELAY 01 ON" << QByteArray("RELAY 01 ON\n");
        QTest::newRow("Brenlow off") << "RELAY 01 OFF" << QByteArray("RELAY 01 OFF\n");
        QTest::newRow("relay 10 off") << "RELAY10OFF" << QByteArray("RELAY10OFF\n");
        QTest::newRow("status") << "STATUS" << QByteArray("STATUS\n");
    }

    void sendLineIsTextAndOneLf()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, wire);
        LinkSession s(SetupVariant::Quillet);
        QVERIFY(s.open());
        s.board().clearLog();
        QVERIFY(s.link.SendLine(text).ok());
        QVERIFY(s.board().waitForLines(1, 2000));
        QCOMPARE(QByteArray::fromStdString(s.board().rawInput()), wire);
    }

    void closedPortFailsAtOnce()
    {
        LinkSession s(SetupVariant::Quillet);
        s.platform.clock = {}; // the real clock
        s.writeSetup();
        QVERIFY(s.link.OpenPort(s.variant));
        QVERIFY(!s.port.PortOpen());
        QElapsedTimer t;
        t.start();
        const LinkResult sent = s.link.SendLine(QStringLiteral("RELAY1ON"));
        QCOMPARE(sent.error, LinkError::NotOpen);
        const StatusResult status = s.link.QueryStatus();
        QCOMPARE(status.error, LinkError::NotOpen);
        QVERIFY(!status.ok());
        QCOMPARE(status.attempts, 0);
        // Not one reply time-out waited out (attempts 0 is the exact check).
        QVERIFY2(t.elapsed() < StatusReplyTimeoutMs(9600),
                 qPrintable(QString::number(t.elapsed())));
    }

    void queryReadsTheRelays()
    {
        LinkSession s(SetupVariant::Quillet);
        QVERIFY(s.open());
        s.board().setRelay(2, true);
        s.board().setRelay(10, true);
        // Unsolicited text waiting before the query is flushed, not read as the reply.
        s.board().send("junk st=1111111111\r\n");
        QThread::msleep(50);
        const StatusResult status = s.link.QueryStatus();
        QVERIFY(status.ok());
        QCOMPARE(status.status->text(), QStringLiteral("0100000001"));
        QCOMPARE(status.attempts, 1);
    }

    // A reply that takes its time is waited for within the first attempt, and read as soon
    // as it is in, not at the end of the attempt's time-out.
    void lateReplyIsReadOnTheFirstAttempt_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("relay"); // on at the board
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("leastMs"); // the reply cannot be in before
        // 200 ms, then the reply's line time at 9600 baud.
        QTest::newRow("200 ms late at 9600 baud")
            << Answer::After200ms << 5 << "0000100000" << 200 + 20;
        // The 13 bytes a reading needs are in with the third piece, two gaps on.
        QTest::newRow("in three pieces 40 ms apart")
            << Answer::InThreePieces << 1 << "1000000000" << 2 * 40;
    }

    void lateReplyIsReadOnTheFirstAttempt()
    {
        QFETCH(Answer, answer);
        QFETCH(int, relay);
        QFETCH(QString, status);
        QFETCH(int, leastMs);
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        if (answer == Answer::After200ms) {
            options.baud = 9600;
            options.replyDelayMs = 200;
        } else {
            options.splitPieces = 3;
            options.splitGapMs = 40;
        }
        LinkSession s(SetupVariant::Quillet, options);
        QVERIFY(s.open());
        s.board().setRelay(relay, true);
        s.board().clearLog();
        QElapsedTimer t;
        t.start();
        const StatusResult read = s.link.QueryStatus();
        const qint64 took = t.elapsed();
        QVERIFY(read.ok());
        QCOMPARE(read.status->text(), status);
        QCOMPARE(read.attempts, 1);
        QCOMPARE(s.board().lineTexts(), std::vector<std::string>{"STATUS"});
        QVERIFY2(took >= leastMs && took < StatusReplyTimeoutMs(9600),
                 qPrintable(QString::number(took)));
    }

    void silentControllerGivesUpInAboutThreeSeconds_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<int>("attempts");
        QTest::newRow("9600 baud") << "9600" << 6;
        QTest::newRow("300 baud") << "300" << 1;
        QTest::newRow("157 baud, the slowest the setup file takes") << "157" << 1;
    }

    void silentControllerGivesUpInAboutThreeSeconds()
    {
        QFETCH(QString, baud);
        QFETCH(int, attempts);
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.silent = true;
        options.baud = baud.toInt();
        LinkSession s(SetupVariant::Quillet, options);
        s.baud = baud;
        QVERIFY(s.open());
        s.board().clearLog();
        QElapsedTimer t;
        t.start();
        const StatusResult status = s.link.QueryStatus();
        const qint64 took = t.elapsed();
        QVERIFY(!status.ok());
        QCOMPARE(status.error, LinkError::NoAnswer);
        QCOMPARE(status.attempts, attempts);
        // Each attempt waits its whole time; the promise is about 3 s in all.
        const qint64 least = qint64(attempts) * StatusReplyTimeoutMs(baud.toInt());
        QVERIFY2(took >= least && least <= 3000 && took < 3000 + 2000,
                 qPrintable(QString::number(took)));
        // Every attempt is a fresh request (at a slow rate the last may still be on its way).
        s.board().waitForLines(std::size_t(attempts), 3000);
        QCOMPARE(int(s.board().lineTexts().size()), status.attempts);
    }

    // The windows read a reply by the candidate rule; a confirming caller takes only the
    // board's whole reply, and keeps what came instead.
    void replyRules_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("candidate"); // what the windows read; empty: no answer
        QTest::addColumn<QString>("exact");     // what a confirming caller reads
        QTest::newRow("the board's reply") << QByteArray("st=0100000001\r\n") << "0100000001"
                                           << "0100000001";
        QTest::newRow("noise ahead of it") << QByteArray("junk st=0000000001\r\n") << "0000000001"
                                           << "0000000001";
        QTest::newRow("states alone, no marker, no line end")
            << QByteArray("1111111111") << "1111111111"
            << "";
        QTest::newRow("the marker and no states") << QByteArray("st=ABCDEFGHIJ\r\n") << "ABCDEFGHIJ"
                                                  << "";
        QTest::newRow("no line end") << QByteArray("st=0100000001") << "0100000001"
                                     << "";
        QTest::newRow("LF alone") << QByteArray("st=0100000001\n") << "0100000001"
                                  << "";
    }

    void replyRules()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, candidate);
        QFETCH(QString, exact);
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.statusReply = reply.toStdString();
        LinkSession s(SetupVariant::Quillet, options);
        QVERIFY(s.open());
        RelayLink confirming(s.port, s.platform, ReplyRule::Exact);
        for (const auto &[link, expected] :
             {std::pair<RelayLink *, QString>{&s.link, candidate}, {&confirming, exact}}) {
            const StatusResult read = link->QueryStatus();
            if (expected.isEmpty()) {
                QCOMPARE(read.error, LinkError::NoAnswer);
                QCOMPARE(read.exitStatus(), ExitStatus::NoAnswer);
                QVERIFY(!read.status);
                QCOMPARE(read.received, reply);
            } else {
                QVERIFY(read.ok());
                QCOMPARE(read.status->text(), expected);
                QCOMPARE(read.attempts, 1);
                QCOMPARE(read.received, QByteArray());
            }
        }
    }

    // A port that does not open says why, in words and as a kind of fault with its exit class;
    // nothing is waited for and nothing is shown.
    void openFailureIsNamed_data()
    {
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<bool>("characterDeviceOnly");
        QTest::addColumn<LinkError>("error");
        QTest::addColumn<ExitStatus>("exit");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("openAttempts");
        QTest::newRow("no such device")
            << PortKind::Missing << true << LinkError::NoDevice << ExitStatus::PortUnusable
            << "thing: No such file or directory" << 1;
        QTest::newRow("a folder, refused before any open")
            << PortKind::Folder << true << LinkError::NotASerialPort << ExitStatus::PortUnusable
            << "thing is a folder, not a serial port." << 0;
        QTest::newRow("a file, opened as the windows do")
            << PortKind::File << false << LinkError::NotASerialPort << ExitStatus::PortUnusable
            << "is not a serial port" << 1;
        QTest::newRow("held by another program")
            << PortKind::HeldByAnother << true << LinkError::InUse << ExitStatus::PortInUse
            << "is in use by another program" << 1;
        QTest::newRow("0 baud") << PortKind::BaudZero << true << LinkError::BadSettings
                                << ExitStatus::Usage << "" << 0;
    }

    void openFailureIsNamed()
    {
        QFETCH(PortKind, kind);
        QFETCH(bool, characterDeviceOnly);
        QFETCH(LinkError, error);
        QFETCH(ExitStatus, exit);
        QFETCH(QString, says);
        QFETCH(int, openAttempts);
        LinkSession s(SetupVariant::Quillet);
        QVERIFY(s.prepare());
        OpenOptions options{.device = QStringLiteral("thing"),
                            .characterDeviceOnly = characterDeviceOnly};
        MSComm holder;
        switch (kind) {
        case PortKind::Missing:
            break;
        case PortKind::Folder:
            QVERIFY(QDir(s.folder.path()).mkdir(QStringLiteral("thing")));
            break;
        case PortKind::File:
            s.folder.writeFile(QStringLiteral("thing"), "not a port\n");
            break;
        case PortKind::HeldByAnother:
        case PortKind::BaudZero:
            options.device = QString::fromStdString(s.board().devicePath());
            holder.setDevice(options.device);
            if (kind == PortKind::HeldByAnother) {
                holder.setPortOpen(true);
                QVERIFY2(holder.PortOpen(), qPrintable(holder.LastError()));
            } else {
                options.settings.baud = 0;
            }
            break;
        }
        const LinkResult opened = s.link.Open(options);
        QCOMPARE(opened.error, error);
        QCOMPARE(opened.exitStatus(), exit);
        QVERIFY2(opened.reason.contains(says), qPrintable(opened.reason));
        QCOMPARE(s.port.OpenAttempts(), openAttempts);
        QVERIFY(!s.port.PortOpen());
        QCOMPARE(s.platform.pumps, 0);
        QVERIFY(s.platform.messages.isEmpty());
        QVERIFY(!s.platform.ended);
    }

    void deviceGoneDuringSessionIsReported()
    {
        LinkSession s(SetupVariant::Quillet);
        QVERIFY(s.open());
        s.board().hangUp();
        QElapsedTimer t;
        t.start();
        const StatusResult status = s.link.QueryStatus();
        QCOMPARE(status.error, LinkError::DeviceLost);
        // Told at once, not after the 3 s of a board that does not answer.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(s.link.SendLine(QStringLiteral("RELAY1ON")).error, LinkError::DeviceLost);
        QCOMPARE(s.link.PortNotFoundText(), QStringLiteral("Serial Device on COM 4 Not Found!"));
    }
};

QTEST_GUILESS_MAIN(TestRelayLink)
#include "tst_relay_link.moc"
