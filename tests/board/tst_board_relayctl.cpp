// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// relayctl, the real binary, on the simulated Uno running our firmware, checked at the pins:
// the first call resets the board and writes nothing while its bootloader may listen; later
// calls find the relays as the last one left them; every command does at the pins what it says,
// and reset reboots the board on purpose.

#include "link/link_timing.h"
#include "tests/support/board_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace board;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

Run Relayctl(const std::string &device, int baud, QStringList arguments)
{
    arguments = QStringList{QStringLiteral("--port"), QString::fromStdString(device),
                            QStringLiteral("--baud"), QString::number(baud)} +
                arguments;
    QProcess process;
    QElapsedTimer took;
    took.start();
    process.start(QStringLiteral(RELAYCTL_BINARY), arguments);
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished(1000);
    Run run;
    run.ms = took.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

QString Row(const Relays &relays)
{
    QString row;
    for (const bool on : relays)
        row += on ? QLatin1Char('1') : QLatin1Char('0');
    return row;
}

} // namespace

class TestBoardRelayctl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandsAtThePins_data();
    void commandsAtThePins();
};

void TestBoardRelayctl::init()
{
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
}

void TestBoardRelayctl::commandsAtThePins_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("baud");
    QTest::newRow("9600") << QStringLiteral("relay-controller") << 9600;
    QTest::newRow("115200") << QStringLiteral("relay-controller-115200") << 115200;
}

void TestBoardRelayctl::commandsAtThePins()
{
    QFETCH(QString, firmware);
    QFETCH(int, baud);
    SimulatedUno::Options options;
    options.firmware = firmwareFile(firmware).toStdString();
    options.realtime = true;
    options.bootDropMs = simulatedBootMs();
    SimulatedUno uno(options);
    QVERIFY2(uno.start(), uno.error().c_str());
    const std::string device = uno.devicePath();
    const auto ok = [](const Run &run) {
        return QStringLiteral("exit %1: %2").arg(run.exitCode).arg(run.err).toLocal8Bit();
    };

    // The first open resets the board: nothing goes out while the bootloader may listen.
    Run run = Relayctl(device, baud, {QStringLiteral("on"), QStringLiteral("3")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("0010000000"));
    QVERIFY(uno.openRecord().front().reset);
    const double quietMs = msToFirstByteAfterLastOpen(uno.openRecord());
    QVERIFY2(quietMs >= BootloaderListensMs, qPrintable(QString::number(quietMs)));
    const int resets = uno.resets();

    // Later calls: no reset, relay 3 kept, and no quiet time to wait out.
    run = Relayctl(device, baud, {QStringLiteral("on"), QStringLiteral("5"), QStringLiteral("7")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("0010101000"));
    QCOMPARE(uno.resets(), resets);
    QVERIFY2(run.ms < qint64(BootloaderListensMs), qPrintable(QString::number(run.ms)));

    run = Relayctl(device, baud, {QStringLiteral("--json"), QStringLiteral("status")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    const QJsonObject status = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(status.value(QStringLiteral("status")).toString(), QStringLiteral("0010101000"));
    QCOMPARE(status.value(QStringLiteral("relays")).toArray().size(), 10);

    run = Relayctl(device, baud, {QStringLiteral("off"), QStringLiteral("5")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("0010001000"));

    // A pulse: on for its length at the pin, then off.
    uno.clearEdges();
    run = Relayctl(device, baud,
                   {QStringLiteral("pulse"), QStringLiteral("9"), QStringLiteral("0.3")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("0010001000"));
    const std::vector<SimulatedUno::RelayEdge> edges = uno.edges();
    QCOMPARE(edges.size(), std::size_t(2));
    QCOMPARE(edges[0].relay, 9);
    QVERIFY(edges[0].on && !edges[1].on);
    // On the wall clock: the ON is stamped no later than the read-back's answer that starts
    // relayctl's wait, the OFF no earlier than its line, whatever pace the simulation keeps.
    const double heldMs =
        std::chrono::duration<double, std::milli>(edges[1].wall - edges[0].wall).count();
    QVERIFY2(heldMs >= 300 && heldMs < 3000, qPrintable(QString::number(heldMs)));

    run = Relayctl(device, baud, {QStringLiteral("all-off")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("0000000000"));
    QCOMPARE(uno.resets(), resets);

    // Ranges and all, toggle, and is-on's answer at the pins.
    run =
        Relayctl(device, baud, {QStringLiteral("on"), QStringLiteral("1-4"), QStringLiteral("7")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("1111001000"));
    run = Relayctl(device, baud, {QStringLiteral("toggle"), QStringLiteral("4-5")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("1110101000"));
    QCOMPARE(Relayctl(device, baud, {QStringLiteral("is-on"), QStringLiteral("5")}).exitCode, 0);
    QCOMPARE(Relayctl(device, baud, {QStringLiteral("is-on"), QStringLiteral("4")}).exitCode, 1);
    run = Relayctl(device, baud, {QStringLiteral("status"), QStringLiteral("4-5")});
    QCOMPARE(run.out, QStringLiteral(" 4 off\n 5 on\n"));
    run = Relayctl(device, baud, {QStringLiteral("off"), QStringLiteral("all")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QCOMPARE(Row(uno.relays()), QStringLiteral("0000000000"));
    QCOMPARE(uno.resets(), resets);

    // A reset on purpose reboots the board: relays off, and the board answers afterwards.
    run = Relayctl(device, baud, {QStringLiteral("on"), QStringLiteral("1")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    run = Relayctl(device, baud, {QStringLiteral("reset")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QVERIFY2(uno.resets() > resets, qPrintable(QString::number(uno.resets())));
    QCOMPARE(Row(uno.relays()), QStringLiteral("0000000000"));
    run = Relayctl(device, baud, {QStringLiteral("status")});
    QVERIFY2(run.exitCode == 0, ok(run).constData());
    QVERIFY2(run.out.startsWith(QStringLiteral(" 1 off")), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestBoardRelayctl)
#include "tst_board_relayctl.moc"
