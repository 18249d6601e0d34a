// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// Quillet's ALL OFF: one line per relay and STATUS in one write, through the Uno core's 64-byte
// receive buffer. The good firmware loses none of it; a build that dawdles over every line (50 ms)
// must lose some, which shows that this test sees an overflow when there is one.

#include "tests/board/board_support.h"

#include <QTest>

using namespace board;

class TestBoardBurst : public QObject
{
    Q_OBJECT

private slots:
    void allOffBurst_data();
    void allOffBurst();
};

void TestBoardBurst::allOffBurst_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("mustLoseLines");
    QTest::newRow("9600") << QStringLiteral("relay-controller") << false;
    QTest::newRow("115200") << QStringLiteral("relay-controller-115200") << false;
    QTest::newRow("50 ms a line (a deliberate fault)")
        << QStringLiteral("relay-controller-slow") << true;
}

void TestBoardBurst::allOffBurst()
{
    QFETCH(QString, firmware);
    QFETCH(bool, mustLoseLines);
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    SimulatedUno::Options options;
    options.firmware = firmwareFile(firmware).toStdString();
    options.bootDropMs = 100;
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    const auto highWater = uno.symbolAddress("relay_rx_high_water");
    QVERIFY2(highWater, "the firmware has no relay_rx_high_water");

    RawPort port(uno.devicePath());
    QVERIFY(port.isOpen());
    QVERIFY(waitUntilAnswering(port, *simulatedBoard(uno)));
    // All on, one line at a time, each seen at its pin before the next.
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        QVERIFY(port.write(commandLine(relay, true)));
        QVERIFY(uno.waitForRelay(relay, true, 5000));
    }

    QByteArray burst;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        burst += commandLine(relay, false);
    burst += statusRequestLine();
    QVERIFY(port.write(burst));
    // At 9600 the burst takes 0.11 s of line time, the slow build 0.55 s more to handle it:
    // two simulated seconds are ample for any answer to come, however slowly the machine runs.
    const double sentAt = uno.simulatedSeconds();
    QByteArray reply;
    while (!(reply.contains(bytes(protocol::ReplyMarker)) &&
             reply.endsWith(bytes(protocol::ReplyEnd))) &&
           uno.simulatedSeconds() < sentAt + 2)
        reply += port.readFor(20);
    const Relays relays = uno.relays();
    const int waiting = uno.readData(*highWater);
    qInfo("%s: at most %d bytes waited in the receive buffer; answer %s; relays %s",
          qPrintable(firmware), waiting, reply.trimmed().constData(), qPrintable(relayRow(relays)));

    const bool allSwitched = relays == Relays{};
    const bool answered = reply == statusReply({});
    if (mustLoseLines) {
        QVERIFY2(!allSwitched || !answered, "a firmware this slow must lose part of the burst");
        QCOMPARE(waiting, 63); // the ring buffer full: one slot always stays free
    } else {
        QVERIFY(allSwitched);
        QCOMPARE(reply, statusReply({}));
        QVERIFY(waiting < 63);
    }
}

QTEST_GUILESS_MAIN(TestBoardBurst)
#include "tst_board_burst.moc"
