// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The real Quillet, on a private X server, against the firmware on the simulated Uno, checked
// at the board's pins: ON, OFF, relay 10, ALL OFF and REFRESH, at 9600 and 115200 baud; nothing
// written while the bootloader may listen; on a board that its open did not reset, the relays
// the board holds.

#include "quillet/quillet_layout.h"
#include "tests/support/board_support.h"
#include "tests/support/program_on_board.h"
#include "tests/support/x_session.h"

#include <QTest>

#include <thread>

using namespace board;

namespace {

using namespace QuilletLayout;

QPoint onButton(int relay)
{
    return TwipsCentre(cmdON(relay));
}
QPoint offButton(int relay)
{
    return TwipsCentre(cmdOFF(relay));
}
// A point of an ON button's face clear of its caption, where its colour shows.
QPoint onFace(int relay)
{
    return TwipsRect(cmdON(relay)).topLeft() + QPoint(6, 6);
}
const QPoint refreshButton = TwipsCentre(cmdRefresh);
const QPoint allOffButton = TwipsCentre(cmdAllOff);
const QColor offGreen(0, 128, 0);
const QColor onGreen(0, 255, 0);

bool waitFor(int ms, const std::function<bool()> &condition)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

class TestBoardQuillet : public QObject
{
    Q_OBJECT

private slots:
    void mainPaths_data();
    void mainPaths();
    void boardThatDidNotReset();
};

void TestBoardQuillet::mainPaths_data()
{
    ProgramOnBoard::addRateRows();
}

void TestBoardQuillet::mainPaths()
{
    QFETCH(QString, firmware);
    QFETCH(QString, baud);
    if (const QString missing = ProgramOnBoard::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));

    // Held to the wall clock, as a real board is: the program's own waits are real time.
    ProgramOnBoard run;
    const QString failed = run.start(firmware);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    SimulatedUno &uno = run.uno();
    XSession &x = run.x();
    QByteArray setup = "4\r\n" + baud.toLatin1() + "\r\n";
    for (int i = 1; i <= protocol::RelayCount; ++i)
        setup += "Channel " + QByteArray::number(i) + "\r\n";
    x.writeFile(QStringLiteral("QuilletSetup.dat"), setup);
    QVERIFY2(x.launch(programFile(QStringLiteral("quillet")), QStringLiteral("Quillet Control")),
             qPrintable(x.error()));
    QVERIFY(uno.opens() >= 1);

    auto relayGoes = [&](int relay, bool on) {
        return [&uno, relay, on](int ms) { return uno.waitForRelay(relay, on, ms); };
    };
    QVERIFY2(x.clickUntil(onButton(3), relayGoes(3, true)), "ON 3 never reached the pin");
    // The bootloader listens for about 1.7 s after the reset: the settle keeps the line quiet.
    const double quietMs = msToFirstByteAfterLastOpen(uno.openRecord());
    QVERIFY2(quietMs >= 3000, qPrintable(QString::number(quietMs)));
    QVERIFY2(x.clickUntil(onButton(10), relayGoes(10, true)), "ON 10 never reached the pin");
    QVERIFY2(x.clickUntil(offButton(3), relayGoes(3, false)), "OFF 3 never reached the pin");
    QCOMPARE(relayRow(uno.relays()), relayRow(relaysOn({10})));
    QVERIFY2(x.clickUntil(offButton(10), relayGoes(10, false)), "OFF 10 never reached the pin");
    QVERIFY(x.clickUntil(onButton(1), relayGoes(1, true)));
    QVERIFY(x.clickUntil(onButton(7), relayGoes(7, true)));
    QVERIFY(x.clickUntil(onButton(10), relayGoes(10, true)));
    QCOMPARE(relayRow(uno.relays()), relayRow(relaysOn({1, 7, 10})));
    QVERIFY2(
        x.clickUntil(allOffButton,
                     [&](int ms) { return waitFor(ms, [&] { return uno.relays() == Relays{}; }); }),
        qPrintable(QStringLiteral("ALL OFF left ") + relayRow(uno.relays())));

    // REFRESH shows the board's truth: relay 5 on, then the board resets behind the
    // window's back, and only REFRESH turns its ON button dark again.
    QVERIFY(x.clickUntil(onButton(5), relayGoes(5, true)));
    QVERIFY2(waitFor(5000, [&] { return x.pixel(onFace(5)) == onGreen; }), "ON 5 is not lit");
    const double resetAt = uno.simulatedSeconds();
    uno.pressReset();
    QVERIFY(uno.waitForRelay(5, false, 5000));
    QCOMPARE(x.pixel(onFace(5)), onGreen);
    // REFRESH once the board is up again: a request during its boot is dropped, as on a Uno.
    QVERIFY(waitFor(20000, [&] {
        return uno.simulatedSeconds() > resetAt + simulatedBootMs() / 1000.0 + 0.1;
    }));
    QVERIFY2(x.clickUntil(refreshButton,
                          [&](int ms) {
                              return waitFor(ms, [&] { return x.pixel(onFace(5)) == offGreen; });
                          }),
             "REFRESH did not show relay 5 off");
    QCOMPARE(relayRow(uno.relays()), relayRow({}));
}

// The last program to hold the port left HUPCL clear, so DTR stayed up and Quillet's opens do
// not reset the board: its window must show the relays the board holds.
void TestBoardQuillet::boardThatDidNotReset()
{
    if (const QString missing = ProgramOnBoard::missingTools(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    ProgramOnBoard run;
    const QString failed = run.start(QStringLiteral("relay-controller"));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    SimulatedUno &uno = run.uno();
    XSession &x = run.x();
    const Relays held = relaysOn({3, 7});
    const QString left = leaveRelaysOnWithoutReset(*simulatedBoard(uno), held);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const int resets = uno.resets();

    QByteArray setup = "4\r\n9600\r\n";
    for (int i = 1; i <= protocol::RelayCount; ++i)
        setup += "Channel " + QByteArray::number(i) + "\r\n";
    x.writeFile(QStringLiteral("QuilletSetup.dat"), setup);
    QVERIFY2(x.launch(programFile(QStringLiteral("quillet")), QStringLiteral("Quillet Control")),
             qPrintable(x.error()));
    QVERIFY2(waitFor(10000, [&] { return x.pixel(onFace(3)) == onGreen; }),
             "Quillet does not show relay 3 on");
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        QVERIFY2((x.pixel(onFace(relay)) == onGreen) == held[std::size_t(relay - 1)],
                 qPrintable(QStringLiteral("relay %1 shown wrong").arg(relay)));
    QCOMPARE(uno.resets(), resets);
    QCOMPARE(relayRow(uno.relays()), relayRow(held));
    for (std::size_t i = 1; i < uno.openRecord().size(); ++i)
        QVERIFY(!uno.openRecord()[i].reset);
}

QTEST_GUILESS_MAIN(TestBoardQuillet)
#include "tst_board_quillet.moc"
