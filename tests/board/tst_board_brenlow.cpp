// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The real Brenlow, on a private X server, against the firmware on the simulated Uno, checked
// at relay 1's pin: ON, OFF and a timed cycle, at 9600 and 115200 baud; nothing written while
// the bootloader may listen; on a board that its open did not reset, relay 1 shown as the
// board reports it and left as it is.

#include "brenlow/brenlow_layout.h"
#include "tests/support/board_support.h"
#include "tests/support/program_on_board.h"
#include "tests/support/x_session.h"

#include <QTest>

using namespace board;

namespace {

const QPoint pulseButton = TwipsCentre(BrenlowLayout::cmdPulse);
const QPoint onButton = TwipsCentre(BrenlowLayout::cmdON);
const QPoint offButton = TwipsCentre(BrenlowLayout::cmdOFF);
constexpr int CycleSeconds = 2;

} // namespace

class TestBoardBrenlow : public QObject
{
    Q_OBJECT

private slots:
    void mainPaths_data();
    void mainPaths();
    void boardThatDidNotReset();
};

void TestBoardBrenlow::mainPaths_data()
{
    ProgramOnBoard::addRateRows();
}

void TestBoardBrenlow::mainPaths()
{
    QFETCH(QString, firmware);
    QFETCH(QString, baud);
    if (const QString missing = ProgramOnBoard::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));

    // Held to the wall clock, as a real board is: the cycle is timed in real time.
    ProgramOnBoard run;
    const QString failed = run.start(firmware);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    SimulatedUno &uno = run.uno();
    XSession &x = run.x();
    x.writeFile(QStringLiteral("BrenlowSetup.dat"),
                "4\r\n" + baud.toLatin1() + "\r\n" + QByteArray::number(CycleSeconds) + "\r\n");
    QVERIFY2(x.launch(programFile(QStringLiteral("brenlow")), QStringLiteral("Brenlow Control")),
             qPrintable(x.error()));

    auto relay1Goes = [&](bool on) {
        return [&uno, on](int ms) { return uno.waitForRelay(1, on, ms); };
    };
    QVERIFY2(x.clickUntil(onButton, relay1Goes(true)), "ON never reached the pin");
    // The bootloader listens for about 1.7 s after the reset: the settle keeps the line quiet.
    const double quietMs = msToFirstByteAfterLastOpen(uno.openRecord());
    QVERIFY2(quietMs >= 3000, qPrintable(QString::number(quietMs)));
    QVERIFY2(x.clickUntil(offButton, relay1Goes(false)), "OFF never reached the pin");

    uno.clearEdges();
    // A second click would start another cycle: give the first one ample time to show.
    QVERIFY2(x.clickUntil(pulseButton, relay1Goes(true), 3, 5000),
             "Cycle Power did not switch relay 1 on");
    QVERIFY2(uno.waitForRelay(1, false, (CycleSeconds + 10) * 1000), "the cycle never ended");
    const auto edges = uno.edges();
    QCOMPARE(edges.size(), std::size_t(2));
    QVERIFY(edges[0].relay == 1 && edges[0].on && edges[1].relay == 1 && !edges[1].on);
    const double seconds = std::chrono::duration<double>(edges[1].wall - edges[0].wall).count();
    qInfo("%s baud: relay 1 stayed on %.3f s for a %d s cycle", qPrintable(baud), seconds,
          CycleSeconds);
    // Timers may fire a little early and a loaded machine delays the edges: generous bounds.
    QVERIFY2(seconds > CycleSeconds - 0.5, qPrintable(QString::number(seconds)));
    QVERIFY2(seconds < CycleSeconds + 4, qPrintable(QString::number(seconds)));
    QCOMPARE(relayRow(uno.relays()), relayRow({}));
}

// The last program to hold the port left HUPCL clear, so Brenlow's open does not reset the
// board and relay 1 stays on: after the settle, and not before, Brenlow asks the board and
// shows relay 1 on, and leaves it so; its OFF, which a window showing Off would not send,
// then switches it off.
void TestBoardBrenlow::boardThatDidNotReset()
{
    if (const QString missing = ProgramOnBoard::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    ProgramOnBoard run;
    const QString failed = run.start(QStringLiteral("relay-controller"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    SimulatedUno &uno = run.uno();
    XSession &x = run.x();
    const QString left = leaveRelaysOnWithoutReset(*simulatedBoard(uno), relaysOn({1}));
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const int resets = uno.resets();
    uno.clearEdges();
    x.writeFile(QStringLiteral("BrenlowSetup.dat"),
                "4\r\n9600\r\n" + QByteArray::number(CycleSeconds) + "\r\n");
    // The window shows once its start, the status query included, is over.
    QVERIFY2(x.launch(programFile(QStringLiteral("brenlow")), QStringLiteral("Brenlow Control")),
             qPrintable(x.error()));
    QCOMPARE(uno.resets(), resets);
    const double quietMs = msToFirstByteAfterLastOpen(uno.openRecord());
    QVERIFY2(quietMs >= 3000, qPrintable(QString::number(quietMs)));
    QCOMPARE(relayRow(uno.relays()), relayRow(relaysOn({1})));
    QVERIFY(uno.edges().empty());
    QVERIFY2(x.clickUntil(offButton, [&uno](int ms) { return uno.waitForRelay(1, false, ms); }),
             "OFF never reached the pin: the window did not show relay 1 on");
    QCOMPARE(uno.resets(), resets);
}

QTEST_GUILESS_MAIN(TestBoardBrenlow)
#include "tst_board_brenlow.moc"
