// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The real firmware in the simulated Uno, with pauses of its own clock between the bytes. Bytes
// with no line end after them (noise, half a line, NUL-separated text): once the line has been
// quiet for longer than the firmware's gap they are gone, and the command that follows is
// carried out as sent. A line typed by hand, one key at a time with Enter as CR, LF or CR LF:
// carried out, seen at the chip's pins, unless more than the gap passes between two keys.

#include "firmware/relay_controller/line_parser.h"
#include "tests/support/board_support.h"

#include <QTest>

using namespace board;
using namespace Qt::StringLiterals;

namespace {

// The ATmega328P's data-space addresses of port D's output and direction registers: the Uno's
// D0 ... D7 are PD0 ... PD7.
constexpr std::uint16_t PortD = 0x2B;
constexpr std::uint16_t DdrD = 0x2A;

// True while the Uno's pin Dn (0 ... 7) is an output driving high.
bool DrivesHigh(const SimulatedUno &uno, int pin)
{
    const int bit = 1 << pin;
    return (uno.readData(DdrD) & bit) != 0 && (uno.readData(PortD) & bit) != 0;
}

// Writes the bytes, then lets pauseMs of the board's own time pass from the moment the last of
// them is on the line (11 bit times a byte at most), keeping what the board sends meanwhile. A
// pause shorter than the firmware's gap is held to the wall clock, so that a slow test cannot
// stretch it past the gap; a longer one may run free, as stretching it changes nothing. False
// when the simulation stalled.
bool WriteThenPause(RawPort &port, SimulatedUno &uno, const QByteArray &bytes, int pauseMs,
                    QByteArray &heard)
{
    uno.setRealtime(pauseMs < int(relayfw::LineGapMs));
    if (!port.write(bytes))
        return false;
    const double until = uno.simulatedSeconds() + bytes.size() * 11.0 / 9600 + pauseMs / 1000.0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (uno.simulatedSeconds() < until && Clock::now() < deadline)
        heard += port.readFor(5);
    uno.setRealtime(false);
    return Clock::now() < deadline;
}

} // namespace

class TestBoardStrayBytes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void strayBytes_data();
    void strayBytes();
    void typedByHand_data();
    void typedByHand();

private:
    std::unique_ptr<AnsweringUno> m_board; // a fresh one for each test
};

void TestBoardStrayBytes::init()
{
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    m_board = std::make_unique<AnsweringUno>();
    QVERIFY2(m_board->failure.isEmpty(), qPrintable(m_board->failure));
}

void TestBoardStrayBytes::cleanup()
{
    m_board.reset();
}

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
    QTest::newRow("half a command does not complete with a late CR")
        << "RELAY5O"_ba << past << "N\r"_ba + commandLine(7, true) << relayRow(relaysOn({7}));
    QTest::newRow("NUL-separated text") << QByteArray("RELAY5ON\0RELAY6ON\0", 18) << past
                                        << commandLine(8, true) << relayRow(relaysOn({8}));
    QTest::newRow("noise, then STATUS alone")
        << "\xff\x00\xfe"_ba << past << QByteArray() << relayRow({});
    QTest::newRow("a short pause inside a line")
        << "RELAY"_ba << int(relayfw::LineGapMs) * 3 / 10 << "9ON\n"_ba << relayRow(relaysOn({9}));
}

void TestBoardStrayBytes::strayBytes()
{
    QFETCH(QByteArray, stray);
    QFETCH(int, pauseMs);
    QFETCH(QByteArray, next);
    QFETCH(QString, relays);
    SimulatedUno &uno = m_board->uno;
    RawPort &port = *m_board->port;

    QByteArray before;
    QVERIFY2(WriteThenPause(port, uno, stray, pauseMs, before), "the simulation stalled");
    QVERIFY(port.write(next + statusRequestLine()));
    const QByteArray reply = port.readUntil(bytes(protocol::ReplyEnd), 5000);
    QCOMPARE(before, QByteArray());
    QCOMPARE(reply, statusReply(relaysFromRow(relays)));
    QCOMPARE(relayRow(uno.relays()), relays);
}

void TestBoardStrayBytes::typedByHand_data()
{
    QTest::addColumn<QByteArray>("enter");
    QTest::addColumn<int>("keyGapMs");   // of the board's own time, between two keys
    QTest::addColumn<int>("hesitateAt"); // before this key of RELAY4ON and Enter; -1: none
    QTest::addColumn<bool>("switched");

    QTest::newRow("Enter as CR") << "\r"_ba << 100 << -1 << true;
    QTest::newRow("Enter as LF") << "\n"_ba << 100 << -1 << true;
    QTest::newRow("Enter as CR LF") << "\r\n"_ba << 100 << -1 << true;
    QTest::newRow("a hesitation past the gap inside the command") << "\r"_ba << 100 << 5 << false;
    QTest::newRow("a hesitation past the gap before Enter") << "\r"_ba << 100 << 8 << false;
}

// RELAY4ON and Enter, a key at a time, then STATUS and Enter within a second: relay 4 is
// the Uno's pin D5 (relay n on pin D(n+1)); a hesitation of 1.5 s anywhere in the first line
// drops it, and the STATUS after it is still answered.
void TestBoardStrayBytes::typedByHand()
{
    QFETCH(QByteArray, enter);
    QFETCH(int, keyGapMs);
    QFETCH(int, hesitateAt);
    QFETCH(bool, switched);
    SimulatedUno &uno = m_board->uno;
    RawPort &port = *m_board->port;
    QVERIFY(!DrivesHigh(uno, 5));

    const int hesitationMs = int(relayfw::LineGapMs) * 3 / 2;
    const QByteArray command = "RELAY4ON"_ba + enter;
    QByteArray heard;
    for (int key = 0; key < command.size(); ++key) {
        const int pauseMs = key + 1 == hesitateAt ? hesitationMs : keyGapMs;
        QVERIFY2(WriteThenPause(port, uno, command.mid(key, 1), pauseMs, heard),
                 "the simulation stalled");
    }
    QCOMPARE(heard, QByteArray());
    QCOMPARE(DrivesHigh(uno, 5), switched);
    const Relays expected = switched ? relaysOn({4}) : Relays{};
    QCOMPARE(relayRow(uno.relays()), relayRow(expected));

    // The reply may start coming during the last key's pause.
    const QByteArray status = "STATUS"_ba + enter;
    for (int key = 0; key < status.size(); ++key) {
        const int pauseMs = key + 1 == status.size() ? 0 : keyGapMs;
        QVERIFY2(WriteThenPause(port, uno, status.mid(key, 1), pauseMs, heard),
                 "the simulation stalled");
    }
    heard += port.readUntil(bytes(protocol::ReplyEnd), 5000);
    QCOMPARE(heard, statusReply(expected));
}

QTEST_GUILESS_MAIN(TestBoardStrayBytes)
#include "tst_board_stray_bytes.moc"
