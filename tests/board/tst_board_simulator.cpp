// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The simulated Uno itself, where a fault would make every other board test lie: a reset on
// every open however quickly a program closes and opens again, nothing stale handed to the
// next program, a line no faster and no slower than the chip's, and images that do not fit
// the chip refused.

#include "emulator/relay_emulator.h"
#include "simulator/intel_hex.h"
#include "tests/support/board_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace board;
using namespace std::chrono_literals;

class TestBoardSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void resetOnEveryOpen();
    void nothingStaleAfterClose_data();
    void nothingStaleAfterClose();
    void statusRoundTrip_data();
    void statusRoundTrip();
    void intelHex_data();
    void intelHex();
    void imagePastFlashEndRefused();
};

void TestBoardSimulator::init()
{
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

// The programs open, close and open again at once while starting; a real Uno resets on each.
void TestBoardSimulator::resetOnEveryOpen()
{
    SimulatedUno::Options options;
    options.firmware = firmwareFile(QStringLiteral("relay-controller")).toStdString();
    options.bootDropMs = 100;
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    const std::unique_ptr<Board> board = simulatedBoard(uno);
    {
        RawPort port(uno.devicePath());
        QVERIFY(waitUntilAnswering(port, *board));
        QVERIFY(port.write(commandLine(5, true)));
        QVERIFY(uno.waitForRelay(5, true, 5000));
    }
    // Closed and opened again with nothing in between.
    RawPort port(uno.devicePath());
    QVERIFY(uno.waitForRelay(5, false, 5000));
    QVERIFY(waitUntilAnswering(port, *board));
    QVERIFY(port.write(statusRequestLine()));
    QCOMPARE(
        port.readUntil(
            [](const QByteArray &all) { return all.endsWith(bytes(protocol::ReplyEnd)); }, 5000),
        statusReply({}));
    QCOMPARE(uno.opens(), 2);
}

// What the board sent and nobody read must not reach the next program that opens the port,
// whether the simulation saw the port free in between or not.
void TestBoardSimulator::nothingStaleAfterClose_data()
{
    QTest::addColumn<bool>("reopenAtOnce");
    QTest::newRow("closed, then opened") << false;
    QTest::newRow("closed and opened again at once") << true;
}

void TestBoardSimulator::nothingStaleAfterClose()
{
    QFETCH(bool, reopenAtOnce);
    SimulatedUno::Options options;
    options.firmware = firmwareFile(QStringLiteral("relay-controller")).toStdString();
    options.bootDropMs = 1500;
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    const std::unique_ptr<Board> board = simulatedBoard(uno);
    auto first = std::make_unique<RawPort>(uno.devicePath());
    QVERIFY(waitUntilAnswering(*first, *board));
    QVERIFY(first->write(statusRequestLine() + statusRequestLine() + statusRequestLine()));
    const double sent = board->nowMs();
    while (board->nowMs() < sent + 100) // answered, and left unread
        QTest::qWait(5);
    first.reset();
    if (!reopenAtOnce)
        QVERIFY(board->waitClosed(5000));
    RawPort port(uno.devicePath());
    // Once the board has seen the open (a program that reads within a fraction of a
    // millisecond of reopening may still be first), and within the boot, when nothing new
    // can come: whatever arrives is stale.
    QTRY_COMPARE_WITH_TIMEOUT(uno.opens(), 2, 5000);
    const double opened = board->nowMs();
    QByteArray got;
    while (board->nowMs() < opened + 500)
        got += port.readFor(10);
    QCOMPARE(got, QByteArray());
    QCOMPARE(uno.opens(), 2);
}

void TestBoardSimulator::statusRoundTrip_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("baud");
    // The rate the Uno's divisor gives: 16 MHz / (8 (UBRR + 1)), the core's choice with U2X.
    QTest::addColumn<double>("chipBaud");
    QTest::addColumn<int>("exchanges");
    QTest::newRow("9600") << QStringLiteral("relay-controller") << 9600 << 16e6 / (8 * 208) << 30;
    QTest::newRow("115200") << QStringLiteral("relay-controller-115200") << 115200
                            << 16e6 / (8 * 17) << 300;
}

// Held to the wall clock, a STATUS exchange with the simulated Uno takes the line's time at the
// chip's own rate, never less, and no more beyond it than the emulator takes beyond its line
// (plus 2 % of the line's time): measured side by side, one exchange with each in turn. The
// firmware's own answer (about 90 us from the LF to the reply's first byte, cycle-counted) is
// the board's, not the simulation's, and the emulator answers at once: it is left out of the
// comparison, and shown.
void TestBoardSimulator::statusRoundTrip()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("An instrumented build runs the chip slower than real time: it shows no line speed.");
#endif
    QFETCH(QString, firmware);
    QFETCH(int, baud);
    QFETCH(double, chipBaud);
    QFETCH(int, exchanges);
    SimulatedUno::Options options;
    options.firmware = firmwareFile(firmware).toStdString();
    options.bootDropMs = 100;
    options.realtime = true;
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    RelayEmulator::Options emulatorOptions;
    emulatorOptions.baud = baud;
    emulatorOptions.bootDelayMs = 100;
    auto emulator = std::make_unique<RelayEmulator>(emulatorOptions);
    QVERIFY2(emulator->start(), emulator->error().c_str());
    const std::unique_ptr<Board> boards[] = {simulatedBoard(uno),
                                             emulatorBoard(std::move(emulator))};

    std::vector<std::unique_ptr<RawPort>> ports;
    for (const auto &board : boards) {
        ports.push_back(std::make_unique<RawPort>(board->devicePath()));
        QVERIFY(waitUntilAnswering(*ports.back(), *board));
    }
    // The request's bytes, then the reply's: the board answers once the LF is in.
    const double bytesEachWay = double(statusRequestLine().size() + statusReply({}).size());
    const double floorMs = bytesEachWay * 10 * 1000 / baud;
    const double chipFloorMs = bytesEachWay * 10 * 1000 / chipBaud;
    // A quarter of the exchanges are at least this fast. A simulation slower than the line is
    // slow in every exchange; a host busy with other work delays only some, and only for a
    // while: so a low quarter, and a few rounds, of which one must meet the bound.
    auto lowQuarter = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 4];
    };
    constexpr int Rounds = 4;
    bool met = false;
    QString seen;
    for (int round = 0; round < Rounds && !met; ++round) {
        std::vector<double> took[2];
        std::vector<double> answered; // the firmware's answer in each simulated exchange
        std::vector<double>
            simulation; // the simulated Uno's round trips, its firmware's answer left out
        for (int i = 0; i < exchanges; ++i) {
            for (std::size_t b = 0; b < 2; ++b) {
                const auto sent = Clock::now();
                QVERIFY(ports[b]->write(statusRequestLine()));
                Clock::time_point last;
                QCOMPARE(ports[b]->readUntil(bytes(protocol::ReplyEnd), 2000, nullptr, &last),
                         statusReply({}));
                took[b].push_back(std::chrono::duration<double, std::milli>(last - sent).count());
            }
            // The simulation publishes the exchange after the slice that sent the reply's
            // last byte, which a busy host may run after the reply has been read.
            double exchangeMs = 0;
            for (const auto waited = Clock::now();
                 (exchangeMs = uno.lastExchangeMs()) <= 0 && Clock::now() - waited < 1s;)
                std::this_thread::sleep_for(100us);
            answered.push_back(exchangeMs - chipFloorMs);
            simulation.push_back(took[0].back() - answered.back());
        }
        const double simulated = lowQuarter(simulation), emulated = lowQuarter(took[1]);
        const double fastest = *std::min_element(took[0].begin(), took[0].end());
        qInfo("%d baud, round %d, low quarter of %d: simulated Uno %.3f ms (%.3f ms with the "
              "firmware's answer, %.3f ms), emulator %.3f ms; line floor %.3f ms (%.3f ms at "
              "the chip's %.0f baud); the simulated Uno's fastest %.3f ms",
              baud, round + 1, exchanges, simulated, lowQuarter(took[0]), lowQuarter(answered),
              emulated, floorMs, chipFloorMs, chipBaud, fastest);
        QVERIFY2(*std::min_element(answered.begin(), answered.end()) > 0, "no answer time counted");
        QVERIFY2(fastest >= chipFloorMs, qPrintable(QString::number(fastest)));
        met = simulated - floorMs <= emulated - floorMs + 0.02 * floorMs;
        seen += QStringLiteral(" (simulated Uno %1 ms beyond the line, emulator %2 ms)")
                    .arg(simulated - floorMs)
                    .arg(emulated - floorMs);
    }
    QVERIFY2(met, qPrintable(QStringLiteral("in every round:") + seen));
}

void TestBoardSimulator::intelHex_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QByteArray>("bytes");
    // optiboot's own records: data, the version word, a start-segment record (03), the end.
    QTest::newRow("data, 03 and end")
        << QByteArray(":027FFE00040479\r\n:0400000300007E007B\r\n:00000001FF\r\n") << true
        << quint32(0x7FFE) << QByteArray("\x04\x04");
    QTest::newRow("extended linear address")
        << QByteArray(":020000040001F9\n:01001000559A\n:00000001FF\n") << true << quint32(0x10010)
        << QByteArray("\x55");
    QTest::newRow("bad checksum") << QByteArray(":027FFE00040478\n:00000001FF\n") << false
                                  << quint32(0) << QByteArray();
    QTest::newRow("not hex") << QByteArray(":02ZZFE00040479\n") << false << quint32(0)
                             << QByteArray();
    QTest::newRow("count beyond the record")
        << QByteArray(":047FFE00040479\n") << false << quint32(0) << QByteArray();
}

void TestBoardSimulator::intelHex()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(quint32, address);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    std::vector<HexBlock> blocks;
    std::string error;
    QCOMPARE(readIntelHex(path.toStdString(), blocks, error), valid);
    if (!valid) {
        QVERIFY(!error.empty());
        return;
    }
    QCOMPARE(blocks.size(), std::size_t(1));
    QCOMPARE(blocks[0].address, address);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(blocks[0].bytes.data()),
                        qsizetype(blocks[0].bytes.size())),
             bytes);
}

// Debian 12's prebuilt optiboot runs to 0x8013, past the 328P's last byte (0x7FFF).
void TestBoardSimulator::imagePastFlashEndRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("too-long.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(":107FF0000102030405060708090A0B0C0D0E0F10F9\n:048000000102030472\n:00000001FF\n");
    file.close();
    SimulatedUno::Options options;
    options.bootloader = path.toStdString();
    SimulatedUno uno(options);
    QVERIFY(!uno.start());
    QVERIFY2(
        QString::fromStdString(uno.error()).contains(QStringLiteral("past the end of the flash")),
        uno.error().c_str());
}

QTEST_GUILESS_MAIN(TestBoardSimulator)
#include "tst_board_simulator.moc"
