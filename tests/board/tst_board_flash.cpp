// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// The documented flashing command, avrdude through the Uno's own bootloader (optiboot) on the
// simulated board: a blank board flashed, verified and answering; a faulty build flashed over
// it and caught by the protocol table; the good build flashed back and passing it.

#include "simulator/intel_hex.h"
#include "tests/support/board_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace board;

namespace {

// avrdude -c arduino -p atmega328p -P PORT -b 115200 -U flash:w:HEX:i, always under a time-out.
// The board is held to the wall clock while it talks: optiboot's wait for the first sync is
// real time.
QString flash(SimulatedUno &uno, const QString &hex, double *seconds)
{
    uno.setRealtime(true);
    QProcess avrdude;
    avrdude.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    avrdude.start(QStringLiteral("timeout"),
                  {QStringLiteral("60"), QStringLiteral("avrdude"), QStringLiteral("-c"),
                   QStringLiteral("arduino"), QStringLiteral("-p"), QStringLiteral("atmega328p"),
                   QStringLiteral("-P"), QString::fromStdString(uno.devicePath()),
                   QStringLiteral("-b"), QStringLiteral("115200"), QStringLiteral("-U"),
                   QStringLiteral("flash:w:") + hex + QStringLiteral(":i")});
    const bool finished = avrdude.waitForFinished(90000);
    *seconds = timer.elapsed() / 1000.0;
    uno.setRealtime(false);
    const QString output = QString::fromLocal8Bit(avrdude.readAll());
    if (!finished || avrdude.exitStatus() != QProcess::NormalExit || avrdude.exitCode() != 0)
        return QStringLiteral("avrdude failed (exit %1):\n%2").arg(avrdude.exitCode()).arg(output);
    if (!output.contains(QStringLiteral("bytes of flash verified")))
        return QStringLiteral("avrdude did not verify:\n") + output;
    return {};
}

// The image's own bytes are in the simulated flash (optiboot does not erase what lies beyond).
QString flashHolds(const SimulatedUno &uno, const QString &hex)
{
    std::vector<HexBlock> blocks;
    std::string error;
    if (!readIntelHex(hex.toStdString(), blocks, error))
        return QString::fromStdString(error);
    for (const HexBlock &block : blocks)
        if (uno.readFlash(block.address, std::uint32_t(block.bytes.size())) != block.bytes)
            return QStringLiteral("the flash differs from %1 at 0x%2")
                .arg(hex)
                .arg(block.address, 0, 16);
    return {};
}

bool touchesRelay10(const ProtocolCase &testCase)
{
    for (const QByteArray &step : testCase.steps + QList<QByteArray>{testCase.duringBoot}) {
        for (const bool on : {true, false}) {
            if (step.contains(commandLine(10, on)) || step.contains(twoDigitLine(10, on)))
                return true;
        }
    }
    return false;
}

// The table on the board as flashed: the names of the cases it fails, with what went wrong.
// Cases that send during the boot run held to the wall clock, so that optiboot, not the
// firmware, is the one that gets those bytes.
QStringList failedCases(SimulatedUno &uno, bool stopAtFirst)
{
    QStringList failed;
    const std::unique_ptr<Board> target = simulatedBoard(uno);
    for (const ProtocolCase &testCase : protocolCases()) {
        uno.setRealtime(!testCase.duringBoot.isEmpty());
        const QString wrong = runProtocolCase(*target, testCase);
        if (!wrong.isEmpty()) {
            failed << testCase.name + QStringLiteral(": ") + wrong;
            if (stopAtFirst)
                break;
        }
    }
    uno.setRealtime(false);
    return failed;
}

} // namespace

class TestBoardFlash : public QObject
{
    Q_OBJECT

private slots:
    void flashThroughBootloader();
};

void TestBoardFlash::flashThroughBootloader()
{
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    const QString good = firmwareFile(QStringLiteral("relay-controller"), QStringLiteral(".hex"));
    const QString faulty =
        firmwareFile(QStringLiteral("relay-controller-no-relay10"), QStringLiteral(".hex"));

    // A blank board: the bootloader alone.
    SimulatedUno::Options options;
    options.bootloader = bootloaderFile().toStdString();
    options.realtime = true;
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    QCOMPARE(uno.readFlash(0, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

    double seconds = 0;
    QString wrong = flash(uno, good, &seconds);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    qInfo("blank board flashed and verified in %.2f s", seconds);
    wrong = flashHolds(uno, good);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    {
        const std::unique_ptr<Board> target = simulatedBoard(uno);
        QVERIFY(target->waitClosed(5000));
        RawPort port(uno.devicePath());
        QVERIFY(port.isOpen());
        QVERIFY2(waitUntilAnswering(port, *target), "the flashed board does not answer STATUS");
        QVERIFY(port.write(commandLine(10, true) + statusRequestLine()));
        const QByteArray reply = port.readUntil(
            [](const QByteArray &all) { return all.endsWith(bytes(protocol::ReplyEnd)); }, 5000);
        QCOMPARE(reply, statusReply(relaysOn({10})));
    }

    // The faulty build over it: the table must catch it, and only in the cases about relay 10.
    QVERIFY(simulatedBoard(uno)->waitClosed(5000));
    wrong = flash(uno, faulty, &seconds);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    wrong = flashHolds(uno, faulty);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    const QStringList caught = failedCases(uno, true);
    QVERIFY2(!caught.isEmpty(), "the protocol table passes a build that ignores relay 10");
    const QString first = caught.first().section(QStringLiteral(": "), 0, 0);
    bool aboutRelay10 = false;
    for (const ProtocolCase &testCase : protocolCases())
        if (testCase.name == first)
            aboutRelay10 = touchesRelay10(testCase);
    QVERIFY2(aboutRelay10, qPrintable(QStringLiteral("caught, but by a case not about relay 10: ") +
                                      caught.first()));

    // The good build back: the whole table passes.
    wrong = flash(uno, good, &seconds);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    qInfo("good build flashed back and verified in %.2f s", seconds);
    const QStringList failed = failedCases(uno, false);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestBoardFlash)
#include "tst_board_flash.moc"
