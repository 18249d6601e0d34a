// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// labgrid's own pytest plugin (pytest --lg-env) on the shipped environments, pointed at the
// build's relayctl and at our firmware on the simulated Uno: ExternalPowerDriver with relay on
// as the device's power on, the same swapped for a normally closed contact with its cycle as
// one relayctl pulse, and PDUDaemonDriver through Debian's pdudaemon. Checked at the pins, at
// 9600 and 115200 baud; and a relayctl that fails makes the labgrid test fail.

#include "tests/board/board_support.h"
#include "tests/lab/lab_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lab;

class TestLabLabgrid : public QObject
{
    Q_OBJECT

private slots:
    void environment_data();
    void environment();
    void failingCommandFailsTheTest();
};

void TestLabLabgrid::environment_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("steps");
    // What the example waits (labgrid's delay or the pulse), and the test's shorter wait.
    QTest::addColumn<QString>("shippedWait");
    QTest::addColumn<QString>("testWait");
    // The device's power off, as relay 1's edges count (the first is 0): from, to, at least.
    QTest::addColumn<int>("offFrom");
    QTest::addColumn<int>("offForMs");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("baud");

    struct Rate {
        const char *name;
        const char *firmware;
        const char *baud;
    };
    for (const Rate rate : {Rate{"9600", "relay-controller", "9600"},
                            Rate{"115200", "relay-controller-115200", "115200"}}) {
        const QString firmware = QString::fromLatin1(rate.firmware);
        const QString baud = QString::fromLatin1(rate.baud);
        // labgrid's own cycle: off, its delay (0.5 s here), on.
        QTest::addRow("relayctl %s", rate.name)
            << QStringLiteral("labgrid-relayctl.yaml") << QStringLiteral("on,cycle,off")
            << QStringLiteral("delay: 2.0") << QStringLiteral("delay: 0.5") << 1 << 500 << firmware
            << baud;
        // Relay on is the power off: off, on, then the pulse (0.5 s here) as the cycle.
        QTest::addRow("normally closed %s", rate.name)
            << QStringLiteral("labgrid-relayctl-normally-closed.yaml")
            << QStringLiteral("off,on,cycle") << QStringLiteral("pulse 1 2")
            << QStringLiteral("pulse 1 0.5") << 2 << 500 << firmware << baud;
        // pdudaemon's reboot, its delay rounded up to 1 s.
        QTest::addRow("pdudaemon %s", rate.name)
            << QStringLiteral("labgrid-pdudaemon.yaml") << QStringLiteral("on,cycle,off")
            << QStringLiteral("delay: 2.0") << QStringLiteral("delay: 0.5") << 1 << 1000 << firmware
            << baud;
    }
}

void TestLabLabgrid::environment()
{
    QFETCH(QString, environment);
    QFETCH(QString, steps);
    QFETCH(QString, shippedWait);
    QFETCH(QString, testWait);
    QFETCH(int, offFrom);
    QFETCH(int, offForMs);
    QFETCH(QString, firmware);
    QFETCH(QString, baud);
    const bool viaPdudaemon = environment.contains(QLatin1String("pdudaemon"));
    for (const QString &missing : {board::missingAvrTools(), missingLabgrid(),
                                   viaPdudaemon ? missingPdudaemon() : QString()})
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
    QVERIFY2(missingRelayctl().isEmpty(), qPrintable(missingRelayctl()));

    QString error;
    const auto uno = startBoard(firmware, &error);
    QVERIFY2(uno, qPrintable(error));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto relayctl =
        relayctlSubstitutions(QStringLiteral("/dev/relay-controller"), uno->devicePath(), baud);
    QList<Substitution> substitutions{{shippedWait, testWait}};
    Pdudaemon pdudaemon;
    if (viaPdudaemon) {
        error =
            pdudaemon.start(folder.path(), QStringLiteral("pdudaemon-one-board.conf"), relayctl);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        substitutions << Substitution{QStringLiteral("localhost:16421"),
                                      QStringLiteral("127.0.0.1:%1").arg(pdudaemon.port())};
    } else {
        substitutions << relayctl;
    }
    const QString env = writeSubstituted(folder.path(), environment, substitutions, &error);
    QVERIFY2(!env.isEmpty(), qPrintable(error));

    const PytestRun run = runLabgrid(folder.path(), env, steps.split(QLatin1Char(',')));
    QVERIFY2(run.exitCode == 0, run.output.constData());
    const auto edges = uno->edges();
    QCOMPARE(edgeSummary(edges), QStringLiteral("1: on off on off"));
    const double offMs = msBetween(edges, 1, offFrom, offFrom + 1);
    QVERIFY2(offMs >= offForMs, qPrintable(QStringLiteral("power off for %1 ms").arg(offMs)));
    QCOMPARE(board::relayRow(uno->relays()), QStringLiteral("0000000000"));
}

void TestLabLabgrid::failingCommandFailsTheTest()
{
    if (const QString missing = missingLabgrid(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(missingRelayctl().isEmpty(), qPrintable(missingRelayctl()));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QString error;
    const QString env =
        writeSubstituted(folder.path(), QStringLiteral("labgrid-relayctl.yaml"),
                         relayctlSubstitutions(
                             QStringLiteral("/dev/relay-controller"),
                             QDir(folder.path()).filePath(QStringLiteral("no-board")).toStdString(),
                             QStringLiteral("9600")),
                         &error);
    QVERIFY2(!env.isEmpty(), qPrintable(error));
    const PytestRun run = runLabgrid(folder.path(), env, {QStringLiteral("on")});
    QVERIFY2(run.exitCode == 1, run.output.constData());
    // relayctl's own status for a port that is not there reaches the test.
    QVERIFY2(run.output.contains("CalledProcessError"), run.output.constData());
    QVERIFY2(run.output.contains("returned non-zero exit status 3"), run.output.constData());
}

QTEST_GUILESS_MAIN(TestLabLabgrid)
#include "tst_lab_labgrid.moc"
