// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// labgrid's own pytest plugin (pytest --lg-env) on the shipped environments, pointed at the
// build's relayctl and at our firmware on the simulated Uno: ExternalPowerDriver with relay on
// as the device's power on, the same swapped for a normally closed contact with its cycle as
// one relayctl pulse, and PDUDaemonDriver through Debian's pdudaemon. Checked at the pins, at
// 9600 and 115200 baud; and a relayctl that fails makes the labgrid test fail.

#include "tests/lab/lab_support.h"
#include "tests/support/board_support.h"
#include "tests/support/program_on_board.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lab;

namespace {

// One shipped environment, the power steps the test takes through it, and how long the
// device's power must then be seen off: from relay 1's edge offFrom (the first is 0) to the
// next, at least offForMs.
struct Environment {
    QString file;
    QString steps;
    QString shippedWait; // labgrid's delay or the pulse, as the example has it
    QString testWait;    // the same, shorter
    int offFrom = 0;
    int offForMs = 0;
};

} // namespace

class TestLabLabgrid : public QObject
{
    Q_OBJECT

private slots:
    // labgrid's own cycle: off, its delay (0.5 s here), on.
    void relayctl_data() { board::ProgramOnBoard::addRateRows(); }
    void relayctl()
    {
        run({QStringLiteral("labgrid-relayctl.yaml"), QStringLiteral("on,cycle,off"),
             QStringLiteral("delay: 2.0"), QStringLiteral("delay: 0.5"), 1, 500});
    }
    // Relay on is the power off: off, on, then the pulse (0.5 s here) as the cycle.
    void normallyClosed_data() { board::ProgramOnBoard::addRateRows(); }
    void normallyClosed()
    {
        run({QStringLiteral("labgrid-relayctl-normally-closed.yaml"),
             QStringLiteral("off,on,cycle"), QStringLiteral("pulse 1 2"),
             QStringLiteral("pulse 1 0.5"), 2, 500});
    }
    // pdudaemon's reboot, its delay rounded up to 1 s.
    void pdudaemon_data() { board::ProgramOnBoard::addRateRows(); }
    void pdudaemon()
    {
        run({QStringLiteral("labgrid-pdudaemon.yaml"), QStringLiteral("on,cycle,off"),
             QStringLiteral("delay: 2.0"), QStringLiteral("delay: 0.5"), 1, 1000});
    }
    void failingCommand();

private:
    void run(const Environment &environment);
};

void TestLabLabgrid::run(const Environment &environment)
{
    QFETCH(QString, firmware);
    QFETCH(QString, baud);
    const bool viaPdudaemon = environment.file.contains(QLatin1String("pdudaemon"));
    if (const QString missing = missingTools(NeedsLabgrid | (viaPdudaemon ? NeedsPdudaemon : 0));
        !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(missingRelayctl().isEmpty(), qPrintable(missingRelayctl()));

    QString error;
    const auto uno = startBoard(firmware, &error);
    QVERIFY2(uno, qPrintable(error));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const auto relayctl =
        relayctlSubstitutions(QStringLiteral("/dev/relay-controller"), uno->devicePath(), baud);
    QList<Substitution> substitutions{{environment.shippedWait, environment.testWait}};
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
    const QString env = writeSubstituted(folder.path(), environment.file, substitutions, &error);
    QVERIFY2(!env.isEmpty(), qPrintable(error));

    // Another device's power, on relay 2, must stay on whatever labgrid does with relay 1.
    QByteArray output;
    QVERIFY2(runRelayctl(uno->devicePath(), baud, {QStringLiteral("on"), QStringLiteral("2")},
                         &output) == 0,
             output.constData());

    const ScriptRun run = runLabgrid(folder.path(), env, environment.steps.split(QLatin1Char(',')));
    QVERIFY2(run.exitCode == 0, run.output.constData());
    const auto edges = uno->edges();
    QCOMPARE(edgeSummary(edges), QStringLiteral("1: on off on off, 2: on"));
    const double offMs = msBetween(edges, 1, environment.offFrom, environment.offFrom + 1);
    QVERIFY2(offMs >= environment.offForMs,
             qPrintable(QStringLiteral("power off for %1 ms").arg(offMs)));
    QCOMPARE(board::relayRow(uno->relays()), QStringLiteral("0100000000"));
}

void TestLabLabgrid::failingCommand()
{
    if (const QString missing = missingTools(NeedsLabgrid); !missing.isEmpty())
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
    const ScriptRun run = runLabgrid(folder.path(), env, {QStringLiteral("on")});
    QVERIFY2(run.exitCode == 1, run.output.constData());
    // relayctl's own status for a port that is not there reaches the test.
    QVERIFY2(run.output.contains("CalledProcessError"), run.output.constData());
    QVERIFY2(run.output.contains("returned non-zero exit status 3"), run.output.constData());
}

QTEST_GUILESS_MAIN(TestLabLabgrid)
#include "tst_lab_labgrid.moc"
