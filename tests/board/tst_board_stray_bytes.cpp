// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// Bytes with no LF after them (noise, half a line, CR-only or NUL-separated text) on the real
// firmware in the simulated Uno: once the line has been quiet for longer than the firmware's gap
// they are gone, and the command that follows is carried out as sent.

#include "firmware/relay_controller/line_parser.h"
#include "tests/support/board_support.h"

#include <QTest>

using namespace board;
using namespace Qt::StringLiterals;

class TestBoardStrayBytes : public QObject
{
    Q_OBJECT

private slots:
    void strayBytes_data();
    void strayBytes();
};

void TestBoardStrayBytes::strayBytes_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<int>("pauseMs"); // of the board's own time
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<QString>("relays");

    const int past = relayfw::LineGapMs * 3 / 2;
    QTest::newRow("half a command, then a whole one")
        << "RELAY 0"_ba << past << commandLine(3, true) << relayRow(relaysOn({3}));
    QTest::newRow("half a command does not complete after the pause")
        << "RELAY1"_ba << past << "ON\n"_ba + commandLine(4, true) << relayRow(relaysOn({4}));
    QTest::newRow("CR-only lines")
        << "RELAY5ON\rRELAY6ON\r"_ba << past << commandLine(7, true) << relayRow(relaysOn({7}));
    QTest::newRow("NUL-separated text") << QByteArray("RELAY5ON\0RELAY6ON\0", 18) << past
                                        << commandLine(8, true) << relayRow(relaysOn({8}));
    QTest::newRow("noise, then STATUS alone")
        << "\xff\x00\xfe"_ba << past << QByteArray() << relayRow({});
    // A person typing: a pause well inside the gap keeps the line.
    QTest::newRow("a short pause inside a line")
        << "RELAY"_ba << int(relayfw::LineGapMs) * 3 / 10 << "9ON\n"_ba << relayRow(relaysOn({9}));
}

void TestBoardStrayBytes::strayBytes()
{
    QFETCH(QByteArray, stray);
    QFETCH(int, pauseMs);
    QFETCH(QByteArray, next);
    QFETCH(QString, relays);
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    SimulatedUno::Options options;
    options.firmware = firmwareFile(QStringLiteral("relay-controller")).toStdString();
    options.bootDropMs = 100;
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    RawPort port(uno.devicePath());
    QVERIFY(port.isOpen());
    QVERIFY(waitUntilAnswering(port, *simulatedBoard(uno)));

    // A pause shorter than the gap is held to the wall clock, so that a slow test cannot
    // stretch it past the gap; a longer one may run free, as stretching it changes nothing.
    const bool within = pauseMs < int(relayfw::LineGapMs);
    uno.setRealtime(within);
    QVERIFY(port.write(stray));
    // From the moment the last stray byte is on the line (11 bit times a byte in simavr).
    const double until = uno.simulatedSeconds() + stray.size() * 11.0 / 9600 + pauseMs / 1000.0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    QByteArray before;
    while (uno.simulatedSeconds() < until && Clock::now() < deadline)
        before += port.readFor(5);
    QVERIFY2(Clock::now() < deadline, "the simulation stalled");
    uno.setRealtime(false);

    QVERIFY(port.write(next + statusRequestLine()));
    const QByteArray reply = port.readUntil(bytes(protocol::ReplyEnd), 5000);
    QCOMPARE(before, QByteArray());
    QCOMPARE(reply, statusReply(relaysFromRow(relays)));
    QCOMPARE(relayRow(uno.relays()), relays);
}

QTEST_GUILESS_MAIN(TestBoardStrayBytes)
#include "tst_board_stray_bytes.moc"
