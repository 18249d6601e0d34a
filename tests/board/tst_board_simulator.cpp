// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The simulated Uno itself, where a fault would make every other board test lie: a reset on
// every open however quickly a program closes and opens again, nothing stale handed to the
// next program, and images that do not fit the chip refused.

#include "simulator/intel_hex.h"
#include "tests/board/board_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace board;

class TestBoardSimulator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void resetOnEveryOpen();
    void nothingStaleAfterClose_data();
    void nothingStaleAfterClose();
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
