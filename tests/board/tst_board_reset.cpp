// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The reset on open, as DTR gives it, on both stand-ins for the board: a reset for every open
// however quickly a program opens and closes, and after a close that left HUPCL clear an open
// that keeps the relays, as a Uno whose DTR stayed up does.

#include "emulator/relay_emulator.h"
#include "tests/board/board_support.h"

#include <QTest>

using namespace board;

namespace {

// The emulator or the simulated Uno (running free, with a short boot), as a Board.
struct StandIn {
    std::unique_ptr<SimulatedUno> uno;
    std::unique_ptr<Board> board;

    QString start(const QString &kind)
    {
        if (kind == QLatin1String("emulator")) {
            RelayEmulator::Options options;
            options.bootDelayMs = 100;
            auto emulator = std::make_unique<RelayEmulator>(options);
            if (!emulator->start())
                return QString::fromStdString(emulator->error());
            board = emulatorBoard(std::move(emulator));
            return {};
        }
        if (QString missing = missingAvrTools(); !missing.isEmpty())
            return missing;
        SimulatedUno::Options options;
        options.firmware = firmwareFile(QStringLiteral("relay-controller")).toStdString();
        options.bootDropMs = 100;
        uno = std::make_unique<SimulatedUno>(options);
        if (!uno->start())
            return QString::fromStdString(uno->error());
        board = simulatedBoard(*uno);
        return {};
    }
};

void addStandInRows()
{
    QTest::addColumn<QString>("kind");
}

} // namespace

class TestBoardReset : public QObject
{
    Q_OBJECT

private slots:
    void rapidOpens_data();
    void rapidOpens();
    void dtrRule_data();
    void dtrRule();
};

void TestBoardReset::rapidOpens_data()
{
    addStandInRows();
    QTest::newRow("emulator") << QStringLiteral("emulator");
    QTest::newRow("simulated Uno") << QStringLiteral("simulated Uno");
}

// A client that opens and closes in a tight loop, leaving HUPCL set as every program does:
// DTR drops at each close and rises at each open, so each open resets the board.
void TestBoardReset::rapidOpens()
{
    QFETCH(QString, kind);
    StandIn standIn;
    if (const QString failed = standIn.start(kind); !failed.isEmpty())
        QSKIP(qPrintable(failed));
    Board &board = *standIn.board;

    constexpr int times = 100;
    for (int i = 0; i < times; ++i) {
        RawPort port(board.devicePath());
        QVERIFY(port.isOpen());
    }
    QTRY_COMPARE_WITH_TIMEOUT(board.opens(), times, 10000);
    QVERIFY(board.waitClosed(5000));
    QCOMPARE(board.resets(), times);
    const auto record = board.openRecord();
    QCOMPARE(int(record.size()), times);
    for (const BoardPort::Open &open : record)
        QVERIFY(open.reset);
}

void TestBoardReset::dtrRule_data()
{
    addStandInRows();
    // HUPCL as each session leaves it at its close, and whether each open resets the board:
    // one session more than closes.
    QTest::addColumn<QList<bool>>("leaveHangUp");
    QTest::addColumn<QList<bool>>("resets");
    for (const char *kind : {"emulator", "simulated Uno"}) {
        const QString name = QString::fromLatin1(kind);
        QTest::addRow("%s: HUPCL left set", kind)
            << name << QList<bool>{true, true} << QList<bool>{true, true, true};
        // The pty keeps its settings across opens, as a USB serial port does.
        QTest::addRow("%s: HUPCL cleared", kind)
            << name << QList<bool>{false, false} << QList<bool>{true, false, false};
        QTest::addRow("%s: HUPCL cleared, then set again", kind)
            << name << QList<bool>{false, true} << QList<bool>{true, false, true};
    }
}

// Each session switches one more relay on; an open that resets the board finds them all off,
// one that does not finds them as the last session left them.
void TestBoardReset::dtrRule()
{
    QFETCH(QString, kind);
    QFETCH(QList<bool>, leaveHangUp);
    QFETCH(QList<bool>, resets);
    StandIn standIn;
    if (const QString failed = standIn.start(kind); !failed.isEmpty())
        QSKIP(qPrintable(failed));
    Board &board = *standIn.board;

    Relays held{};
    int resetCount = 0;
    for (int session = 0; session < resets.size(); ++session) {
        const bool wantReset = resets[session];
        RawPort port(board.devicePath());
        QVERIFY(port.isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(board.opens(), session + 1, 5000);
        const auto record = board.openRecord();
        QCOMPARE(int(record.size()), session + 1);
        QCOMPARE(record.back().reset, wantReset);
        if (wantReset) {
            held = {};
            ++resetCount;
        }
        QCOMPARE(board.resets(), resetCount);
        QCOMPARE(relayRow(board.relays()), relayRow(held));

        QVERIFY(waitUntilAnswering(port, board));
        QVERIFY(port.write(statusRequestLine()));
        QCOMPARE(port.readUntil(bytes(protocol::ReplyEnd), 5000), statusReply(held));
        held[std::size_t(session)] = true;
        QVERIFY(port.write(commandLine(session + 1, true) + statusRequestLine()));
        QCOMPARE(port.readUntil(bytes(protocol::ReplyEnd), 5000), statusReply(held));

        if (session < leaveHangUp.size())
            QVERIFY(port.setHangUpOnClose(leaveHangUp[session]));
        port.close();
        QVERIFY(board.waitClosed(5000));
    }
}

QTEST_GUILESS_MAIN(TestBoardReset)
#include "tst_board_reset.moc"
