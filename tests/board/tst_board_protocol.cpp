// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// One table of the controller's line protocol, run against the emulator and against the real
// firmware on the simulated Uno, with the same expected answers and relays. The simulated board
// runs the firmware itself, so where the two disagree the emulator is the one that is wrong.

#include "emulator/relay_emulator.h"
#include "tests/support/board_support.h"

#include <QTest>

#include <thread>

using namespace board;

class TestBoardProtocol : public QObject
{
    Q_OBJECT

private slots:
    void protocol_data();
    void protocol();
};

void TestBoardProtocol::protocol_data()
{
    QTest::addColumn<int>("index");
    const QList<ProtocolCase> cases = protocolCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::addRow("%s", qPrintable(cases[i].name)) << i;
}

// Both boards take the same case at the same time, each from a fresh open.
void TestBoardProtocol::protocol()
{
    QFETCH(int, index);
    const ProtocolCase testCase = protocolCases().at(index);
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    // A quicker boot than the Uno's, the same rule; where bytes must land inside the boot,
    // the Uno's own time, held to the wall clock, so that no pause of the test can miss it.
    const bool boot = !testCase.duringBoot.isEmpty();
    const int bootMs = boot ? 1500 : 100;
    SimulatedUno::Options simOptions;
    simOptions.firmware = firmwareFile(QStringLiteral("relay-controller")).toStdString();
    simOptions.bootDropMs = bootMs;
    simOptions.realtime = boot;
    SimulatedUno uno(simOptions);
    QVERIFY2(uno.start(), uno.error().c_str());
    const std::unique_ptr<Board> simulated = simulatedBoard(uno);

    RelayEmulator::Options emulatorOptions;
    emulatorOptions.baud = 9600;
    emulatorOptions.bootDelayMs = bootMs;
    auto emulator = std::make_unique<RelayEmulator>(emulatorOptions);
    QVERIFY2(emulator->start(), emulator->error().c_str());
    const std::unique_ptr<Board> emulated = emulatorBoard(std::move(emulator));

    QString simulatedWrong;
    // The simulated Uno runs the case on a thread of its own: what goes wrong there comes back
    // as text and is checked here, as a QVERIFY on that thread could not be.
    std::jthread other([&] {
        try {
            simulatedWrong = runProtocolCase(*simulated, testCase);
        } catch (const std::exception &error) {
            simulatedWrong = QStringLiteral("threw ") + QString::fromLocal8Bit(error.what());
        }
    });
    const QString emulatedWrong = runProtocolCase(*emulated, testCase);
    other.join();
    QVERIFY2(simulatedWrong.isEmpty(),
             qPrintable(QStringLiteral("simulated Uno: ") + simulatedWrong));
    QVERIFY2(emulatedWrong.isEmpty(), qPrintable(QStringLiteral("emulator: ") + emulatedWrong));
}

QTEST_GUILESS_MAIN(TestBoardProtocol)
#include "tst_board_protocol.moc"
