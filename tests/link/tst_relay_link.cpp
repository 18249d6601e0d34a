// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "fake_platform.h"
#include "number_text.h"
#include "relay_link.h"
#include "scratch_folder.h"
#include "serial_port.h"

#include <QElapsedTimer>
#include <QFile>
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

} // namespace

// A Quillet link opened on the emulator as COM4, the settle passed by a scripted clock.
struct QuilletSession {
    explicit QuilletSession(RelayEmulator::Options options = ScratchFolder::quickBoard())
        : bench(options)
    {
        platform.clock = steppingClock(0, 1000);
    }

    bool open()
    {
        if (!bench.startEmulator(4))
            return false;
        bench.writeQuilletSetup(4, baud);
        return link.OpenPort(SetupVariant::Quillet) && port.PortOpen();
    }

    QString baud = QStringLiteral("9600");

    ScratchFolder bench;
    MSComm port;
    FakePlatform platform;
    RelayLink link{port, platform};
};

// Port start-up, command lines and the status query, against the emulator on a real pty.
class TestRelayLink : public QObject
{
    Q_OBJECT

private slots:
    void numberText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << " 0";
        QTest::newRow("5") << 5 << " 5";
        QTest::newRow("10") << 10 << " 10";
        QTest::newRow("-3") << -3 << "-3";
        QTest::newRow("32767") << 32767 << " 32767";
        QTest::newRow("-32768") << -32768 << "-32768";
    }

    void numberText()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(std::int16_t(value)), text);
    }

    void statusCandidate_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("candidate");
        QTest::newRow("relay 2 on, CR LF behind")
            << QByteArray("st=0100000000\r\n") << "0100000000";
        QTest::newRow("noise before st=")
            << QByteArray("RELAY OK\r\nst=1000000001\r\n") << "1000000001";
        QTest::newRow("first st= counts") << QByteArray("st=11st=0000000000") << "11st=00000";
        QTest::newRow("ten state characters, returned as is")
            << QByteArray("0100000001") << "0100000001";
        // Ten characters that are not all states are a line of text, not a reading.
        QTest::newRow("ten letters") << QByteArray("abcdefghij") << "";
        QTest::newRow("a banner, Ready v1 CR LF") << QByteArray("Ready v1\r\n") << "";
        QTest::newRow("an acknowledgement, cut") << QByteArray("Relay 1 ON") << "";
        QTest::newRow("a reply cut after ten bytes") << QByteArray("st=1000000") << "";
        QTest::newRow("ten with a 2") << QByteArray("0100000002") << "";
        QTest::newRow("short") << QByteArray("st=01") << "st=01";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("11 characters") << QByteArray("st=01000000") << "st=01000000";
        QTest::newRow("12 characters") << QByteArray("st=010000000") << "st=010000000";
        QTest::newRow("13 with no st=") << QByteArray("0100000000\r\nx") << "";
        QTest::newRow("upper case ST= is not st=") << QByteArray("ST=0100000000\r\n") << "";
        QTest::newRow("fewer than ten after st=") << QByteArray("xxxxxxst=0100\r\n") << "0100\r\n";
        QTest::newRow("other state letters kept")
            << QByteArray("st=1x0?100001\r\n") << "1x0?100001";
    }

    void statusCandidate()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, candidate);
        QCOMPARE(protocol::StatusCandidate(reply), candidate);
    }

    void replyTimeoutLetsA400msControllerAnswer()
    {
        const int at9600 = StatusReplyTimeoutMs(9600);
        // 400 ms for the board plus 20 bytes of line time (20.8 ms) must fit, with room.
        QVERIFY2(at9600 > 400 + 21 && at9600 < 600, qPrintable(QString::number(at9600)));
        QVERIFY(StatusReplyTimeoutMs(300) > 400 + 667);
        QVERIFY(StatusReplyTimeoutMs(115200) < at9600);
    }

    void missingSetupFileEndsTheProcess()
    {
        ScratchFolder bench;
        MSComm port;
        FakePlatform platform;
        RelayLink link(port, platform);
        QVERIFY(!link.OpenPort(SetupVariant::Brenlow));
        QVERIFY(platform.ended);
        QVERIFY(platform.exitCode != 0);
        QCOMPARE(platform.messages.size(), 1);
        QCOMPARE(platform.messages[0].title, QStringLiteral("FILE WARNING"));
        QCOMPARE(platform.messages[0].text,
                 QStringLiteral("BrenlowSetup.dat not found. Line 1 is commport, line 2 is baud "
                                "rate, Line 3 is length in seconds to cycle power."));
        QCOMPARE(port.OpenAttempts(), 0);
    }

    void badSetupFileEndsTheProcess()
    {
        ScratchFolder bench;
        bench.writeFile(QStringLiteral("BrenlowSetup.dat"), "4\r\n9600\r\n0\r\n");
        MSComm port;
        FakePlatform platform;
        RelayLink link(port, platform);
        QVERIFY(!link.OpenPort(SetupVariant::Brenlow));
        QVERIFY(platform.ended);
        QCOMPARE(platform.messages.size(), 1);
        QCOMPARE(platform.messages[0].title, QStringLiteral("FILE WARNING"));
        QVERIFY2(platform.messages[0].text.contains(QLatin1String("line 3")),
                 qPrintable(platform.messages[0].text));
        QCOMPARE(port.OpenAttempts(), 0);
    }

    void absentPortWarnsWithoutWaiting()
    {
        ScratchFolder bench;
        bench.writeBrenlowSetup(4);
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyACM0"), QStringLiteral("COM4")));
        MSComm port;
        FakePlatform platform;
        RelayLink link(port, platform);
        QElapsedTimer t;
        t.start();
        QVERIFY(link.OpenPort(SetupVariant::Brenlow));
        // Far below the 3 s settle, however loaded the machine; the pump and tick counts
        // below are the exact proof that no settle ran.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!platform.ended);
        QCOMPARE(port.OpenAttempts(), 3);
        QVERIFY(!port.PortOpen());
        QCOMPARE(platform.pumps, 0);
        QVERIFY(platform.tickReadings.isEmpty());
        QCOMPARE(platform.messages.size(), 1);
        QCOMPARE(platform.messages[0].title, QStringLiteral("WARNING"));
        QCOMPARE(platform.messages[0].text, QStringLiteral("Serial Device on COM 4 Not Found!"));
        QCOMPARE(platform.messages[0].secondary,
                 QStringLiteral(
                     "The device /nonexistent/ttyACM0 that COM4 points at is not connected."));
    }

    void portNumberBelowOneSaysWhatTheFileHolds_data()
    {
        QTest::addColumn<QByteArray>("line1");
        QTest::addColumn<QString>("secondary");
        QTest::newRow("text reads as 0")
            << QByteArray("x")
            << "Port numbers start at 1; the setup file's port number reads \"x\" as 0.";
        QTest::newRow("empty reads as 0")
            << QByteArray("")
            << "Port numbers start at 1; the setup file's port number reads \"\" as 0.";
        QTest::newRow("0 itself") << QByteArray("0")
                                  << "Port numbers start at 1; the setup file's port number is 0.";
        QTest::newRow("negative") << QByteArray(" -3")
                                  << "Port numbers start at 1; the setup file's port number is -3.";
    }

    void portNumberBelowOneSaysWhatTheFileHolds()
    {
        QFETCH(QByteArray, line1);
        QFETCH(QString, secondary);
        ScratchFolder bench;
        bench.writeFile(QStringLiteral("BrenlowSetup.dat"), line1 + "\r\n9600\r\n5\r\n");
        MSComm port;
        FakePlatform platform;
        RelayLink link(port, platform);
        QVERIFY(link.OpenPort(SetupVariant::Brenlow));
        QCOMPARE(platform.messages.size(), 1);
        QCOMPARE(platform.messages[0].text, link.PortNotFoundText());
        QCOMPARE(platform.messages[0].secondary, secondary);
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
        ScratchFolder bench;
        QVERIFY(bench.startEmulator(4));
        bench.writeBrenlowSetup(4);
        MSComm port;
        FakePlatform platform;
        platform.clock = steppingClock(start, step);
        RelayLink link(port, platform);
        QVERIFY(link.OpenPort(SetupVariant::Brenlow));
        QVERIFY(port.PortOpen());
        QVERIFY(platform.messages.isEmpty());

        const QList<std::uint32_t> &r = platform.tickReadings;
        QVERIFY(r.size() >= 2);
        QCOMPARE(r.first(), start);
        QVERIFY(std::uint32_t(r.last() - start) > 3000);
        QVERIFY(std::uint32_t(r[r.size() - 2] - start) <= 3000);
        // One pump after every reading of the loop.
        QCOMPARE(platform.pumps, r.size() - 1);
    }

    void settleTakesThreeSecondsWithoutSpinning()
    {
        ScratchFolder bench;
        QVERIFY(bench.startEmulator(4));
        bench.writeBrenlowSetup(4);
        MSComm port;
        FakePlatform platform;
        RelayLink link(port, platform);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer t;
        t.start();
        QVERIFY(link.OpenPort(SetupVariant::Brenlow));
        const qint64 took = t.elapsed();
        const double cpu = cpuSeconds() - cpuBefore;
        // Never early; the upper bound only says "not much past it" (the benchmark holds the
        // tight figure). A spinning settle would be on the CPU for most of its 3 s.
        QVERIFY2(took > 3000 && took < 3000 + 1500, qPrintable(QString::number(took)));
        QVERIFY2(cpu < 1.0, qPrintable(QString::number(cpu)));
        QVERIFY(bench.emulator().opens() >= 1);
    }

    // A flood during the settle fills the receive buffer; that event runs the drain.
    void commEventDuringSettleDrainsInput()
    {
        ScratchFolder bench;
        QVERIFY(bench.startEmulator(4));
        bench.writeBrenlowSetup(4);
        MSComm port;
        FakePlatform platform;
        platform.clock = steppingClock(0, 50);
        platform.maxRealWaitMs = 10;
        RelayLink link(port, platform);
        QList<CommEvent> seen;
        connect(&port, &MSComm::OnComm, this, [&] {
            seen.append(port.commEvent());
            link.DrainInput();
        });
        platform.onPump = [&] {
            if (platform.pumps == 3)
                bench.emulator().send(std::string(3000, 'c'));
        };
        QVERIFY(link.OpenPort(SetupVariant::Brenlow));
        QVERIFY(seen.contains(CommEvent::RxOver));
        QVERIFY2(port.InBufferCount() < MSComm::ReceiveBufferSize,
                 qPrintable(QString::number(port.InBufferCount())));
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
        QuilletSession s;
        QVERIFY(s.open());
        s.bench.emulator().clearLog();
        QVERIFY(s.link.SendLine(text).ok());
        QVERIFY(s.bench.emulator().waitForLines(1, 2000));
        QCOMPARE(QByteArray::fromStdString(s.bench.emulator().rawInput()), wire);
    }

    void closedPortFailsAtOnce()
    {
        ScratchFolder bench;
        bench.writeQuilletSetup(4);
        MSComm port;
        FakePlatform platform;
        RelayLink link(port, platform);
        QVERIFY(link.OpenPort(SetupVariant::Quillet));
        QVERIFY(!port.PortOpen());
        QElapsedTimer t;
        t.start();
        const LinkResult sent = link.SendLine(QStringLiteral("RELAY1ON"));
        QCOMPARE(sent.error, LinkError::NotOpen);
        const StatusResult status = link.QueryStatus();
        QCOMPARE(status.error, LinkError::NotOpen);
        QVERIFY(!status.ok());
        QCOMPARE(status.attempts, 0);
        // Not one reply time-out waited out (attempts 0 is the exact check).
        QVERIFY2(t.elapsed() < StatusReplyTimeoutMs(9600),
                 qPrintable(QString::number(t.elapsed())));
    }

    void queryReadsTheRelays()
    {
        QuilletSession s;
        QVERIFY(s.open());
        s.bench.emulator().setRelay(2, true);
        s.bench.emulator().setRelay(10, true);
        // Unsolicited text waiting before the query is flushed, not read as the reply.
        s.bench.emulator().send("junk st=1111111111\r\n");
        QThread::msleep(50);
        const StatusResult status = s.link.QueryStatus();
        QVERIFY(status.ok());
        QCOMPARE(*status.status, QStringLiteral("0100000001"));
        QCOMPARE(status.attempts, 1);
    }

    // At 9600 baud with the board answering after 200 ms, the first attempt succeeds.
    void pacedSlowControllerAnsweredFirstTime()
    {
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.baud = 9600;
        options.replyDelayMs = 200;
        QuilletSession s(options);
        QVERIFY(s.open());
        s.bench.emulator().setRelay(5, true);
        s.bench.emulator().clearLog();
        QElapsedTimer t;
        t.start();
        const StatusResult status = s.link.QueryStatus();
        const qint64 took = t.elapsed();
        QVERIFY(status.ok());
        QCOMPARE(*status.status, QStringLiteral("0000100000"));
        QCOMPARE(status.attempts, 1);
        QCOMPARE(s.bench.emulator().lineTexts(), std::vector<std::string>{"STATUS"});
        // Back as soon as the reply is in, not at the end of the attempt's time-out.
        QVERIFY2(took >= 200 + 20 && took < StatusReplyTimeoutMs(9600),
                 qPrintable(QString::number(took)));
    }

    void splitReplyIsWaitedFor()
    {
        RelayEmulator::Options options = ScratchFolder::quickBoard();
        options.splitPieces = 3;
        options.splitGapMs = 40;
        QuilletSession s(options);
        QVERIFY(s.open());
        s.bench.emulator().setRelay(1, true);
        const StatusResult status = s.link.QueryStatus();
        QVERIFY(status.ok());
        QCOMPARE(*status.status, QStringLiteral("1000000000"));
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
        QuilletSession s(options);
        s.baud = baud;
        QVERIFY(s.open());
        s.bench.emulator().clearLog();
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
        s.bench.emulator().waitForLines(std::size_t(attempts), 3000);
        QCOMPARE(int(s.bench.emulator().lineTexts().size()), status.attempts);
    }

    void deviceGoneDuringSessionIsReported()
    {
        QuilletSession s;
        QVERIFY(s.open());
        s.bench.emulator().hangUp();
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
