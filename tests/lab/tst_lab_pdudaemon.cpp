// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// Debian's pdudaemon on the shipped one-board configuration, its commands pointed at the
// build's relayctl and at our firmware on the simulated Uno: HTTP requests switch the relays,
// checked at the pins, at 9600 and 115200 baud.

#include "tests/board/board_support.h"
#include "tests/board/program_on_board.h"
#include "tests/lab/lab_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace lab;

class TestLabPdudaemon : public QObject
{
    Q_OBJECT

private slots:
    void oneBoard_data();
    void oneBoard();
};

void TestLabPdudaemon::oneBoard_data()
{
    board::ProgramOnBoard::addRateRows();
}

void TestLabPdudaemon::oneBoard()
{
    QFETCH(QString, firmware);
    QFETCH(QString, baud);
    if (const QString missing = missingTools(NeedsPdudaemon); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(missingRelayctl().isEmpty(), qPrintable(missingRelayctl()));

    QString error;
    const auto uno = startBoard(firmware, &error);
    QVERIFY2(uno, qPrintable(error));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Pdudaemon pdudaemon;
    error = pdudaemon.start(
        folder.path(), QStringLiteral("pdudaemon-one-board.conf"),
        relayctlSubstitutions(QStringLiteral("/dev/relay-controller"), uno->devicePath(), baud));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // pdudaemon answers once the command has ended, and relayctl ends after the board's
    // read-back: the pins must show each request at once.
    struct Step {
        const char *request;
        const char *relays;
    };
    const Step steps[] = {
        {"on?hostname=relay-controller&port=3", "0010000000"},
        {"on?hostname=relay-controller&port=10", "0010000001"},
        {"off?hostname=relay-controller&port=3", "0000000001"},
        {"on?alias=dut-1", "1000000001"},
        {"off?alias=dut-1", "0000000001"},
        // No relay 11: relayctl refuses it without touching the board, and pdudaemon, which
        // ignores a command's exit status, answers OK all the same.
        {"on?hostname=relay-controller&port=11", "0000000001"},
    };
    for (const Step &step : steps) {
        const auto reply =
            pdudaemon.get(QStringLiteral("/power/control/") + QString::fromLatin1(step.request));
        QVERIFY2(reply.error.isEmpty(), qPrintable(reply.error));
        QCOMPARE(reply.status, 200);
        QCOMPARE(board::relayRow(uno->relays()), QString::fromLatin1(step.relays));
    }
    // What relayctl said about relay 11 is in pdudaemon's log, and only there.
    QVERIFY2(pdudaemon.log().contains("relayctl: "), pdudaemon.log().constData());

    // A reboot is off, the delay, on, each seen at the pin.
    uno->clearEdges();
    const auto reply = pdudaemon.get(
        QStringLiteral("/power/control/reboot?hostname=relay-controller&port=10&delay=1"));
    QVERIFY2(reply.error.isEmpty(), qPrintable(reply.error));
    QCOMPARE(reply.status, 200);
    QCOMPARE(board::relayRow(uno->relays()), QStringLiteral("0000000001"));
    const auto edges = uno->edges();
    QCOMPARE(edgeSummary(edges), QStringLiteral("10: off on"));
    const double offMs = msBetween(edges, 10, 0, 1);
    QVERIFY2(offMs >= 1000, qPrintable(QStringLiteral("off for %1 ms").arg(offMs)));
    QVERIFY2(offMs < 1000 + 30000, qPrintable(QStringLiteral("off for %1 ms").arg(offMs)));
}

QTEST_GUILESS_MAIN(TestLabPdudaemon)
#include "tst_lab_pdudaemon.moc"
