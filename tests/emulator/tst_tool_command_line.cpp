// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The command line of the boards the project plays, the real relay-emulator and uno-sim:
// "--name value" and "--name=value" read alike, and what is wrong ends with status 2.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Emulator = QStringLiteral(RELAY_EMULATOR);
#ifdef RELAY_UNO_SIM
const QString UnoSim = QStringLiteral(RELAY_UNO_SIM);
#else
// An empty name stands for a build without uno-sim: its rows are still made, and both tests skip
// them before they start anything.
const QString UnoSim;
#endif

} // namespace

// Each row is run as a real child process and judged only by what shows outside it: the symbolic
// link it makes, what it writes to standard error, and its exit status. One test covers lines that
// start a board, the other lines that are turned away; neither talks to the board over its link.
class TestToolCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // The board starts with both spellings of its options, and makes the link it was asked for.
    void bothSpellingsStartTheBoard_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // %1: the link to make

        QTest::newRow("emulator, --link PATH") << Emulator << QStringList{"--link", "%1"};
        QTest::newRow("emulator, --link=PATH --boot-delay=0")
            << Emulator << QStringList{"--link=%1", "--boot-delay=0", "--quiet"};
        // The name ends at the first =, so the value here is a=b; a cut at the last one would
        // leave the name --noise=a.
        QTest::newRow("emulator, --noise=a=b keeps the second =")
            << Emulator << QStringList{"--noise=a=b", "--link=%1"};
        // The compiler joins the two literals, so RELAY_OPTIBOOT_HEX has to be a quoted string,
        // and defined even where uno-sim is not built, since this row is compiled either way.
        QTest::newRow("uno-sim, --bootloader=HEX --link=PATH")
            << UnoSim << QStringList{"--bootloader=" RELAY_OPTIBOOT_HEX, "--link=%1", "--quiet"};
        QTest::newRow("uno-sim, --bootloader HEX --link PATH")
            << UnoSim << QStringList{"--bootloader", RELAY_OPTIBOOT_HEX, "--link", "%1"};
    }

    void bothSpellingsStartTheBoard()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        if (program.isEmpty())
            QSKIP("uno-sim is not built (libsimavr-dev)");
        QTemporaryDir dir;
        const QString link = QDir(dir.path()).filePath(QStringLiteral("COM4"));
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("%1"), link);
        QProcess board;
        board.start(program, arguments);
        QVERIFY(board.waitForStarted());
        // The wait also ends when the board exits, so a refused command line fails within moments
        // and not after 20 seconds; the check below tells which of the two happened.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(link).isSymLink() || board.state() == QProcess::NotRunning, 20000);
        const QString said = QString::fromLocal8Bit(board.readAllStandardError());
        QVERIFY2(board.state() == QProcess::Running, qPrintable(said));
        QVERIFY2(QFileInfo(link).symLinkTarget().startsWith(QLatin1String("/dev/pts/")),
                 qPrintable(QFileInfo(link).symLinkTarget()));
        board.terminate();
        QVERIFY(board.waitForFinished(10000));
        QCOMPARE(board.exitCode(), 0);
        // isSymLink() is true for a dangling link as well, so a link left behind after its
        // terminal has gone is still caught.
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void wrongLinesEndWithTwo_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");

        QTest::newRow("emulator, bad number after =")
            << Emulator << QStringList{"--baud=fast"} << "bad value for --baud: fast";
        QTest::newRow("emulator, bad number apart")
            << Emulator << QStringList{"--baud", "fast"} << "bad value for --baud: fast";
        QTest::newRow("emulator, a switch given a value")
            << Emulator << QStringList{"--silent=yes"} << "--silent takes no value";
        QTest::newRow("emulator, no value at the end")
            << Emulator << QStringList{"--link"} << "--link needs a value";
        QTest::newRow("emulator, unknown")
            << Emulator << QStringList{"--bogus=1"} << "unknown argument --bogus=1";
        QTest::newRow("uno-sim, bad number after =")
            << UnoSim << QStringList{"--boot-drop=soon"} << "--boot-drop wants milliseconds";
        // A switch with a value and an option without one get the same message from uno-sim,
        // unlike from the emulator.
        QTest::newRow("uno-sim, a switch given a value")
            << UnoSim << QStringList{"--free=1"} << "unknown or incomplete option --free=1";
        QTest::newRow("uno-sim, no value at the end")
            << UnoSim << QStringList{"--link"} << "unknown or incomplete option --link";
    }

    void wrongLinesEndWithTwo()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        if (program.isEmpty())
            QSKIP("uno-sim is not built (libsimavr-dev)");
        QProcess board;
        board.start(program, arguments);
        // A line taken as good would leave the board running, and the test then fails here after
        // ten seconds.
        QVERIFY(board.waitForFinished(10000));
        QCOMPARE(board.exitCode(), 2);
        const QString said = QString::fromLocal8Bit(board.readAllStandardError());
        QVERIFY2(said.contains(says), qPrintable(said));
    }
};

QTEST_GUILESS_MAIN(TestToolCommandLine)
#include "tst_tool_command_line.moc"
