// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The command line of the boards the project plays, the real relay-emulator and uno-sim:
// "--name value" and "--name=value" read alike, and what is wrong ends with status 2.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Runs the built board programs as child processes and judges them from outside, by the link they
// make, the exit code and what they print. Two tests take rows of program and arguments from their
// _data slots, one for lines that must start a board and one for lines that must be refused. The
// last test drives the firmware in uno-sim through the link and compares the printed time with its
// own clock. Every test function starts its own process, so no state passes from one to the next.
const QString Emulator = QStringLiteral(RELAY_EMULATOR);
#ifdef RELAY_UNO_SIM
const QString UnoSim = QStringLiteral(RELAY_UNO_SIM);
const QString Firmware = QStringLiteral(RELAY_FIRMWARE_ELF);
#else
// Empty means uno-sim was not built: its rows still exist but skip themselves. RELAY_OPTIBOOT_HEX
// is used outside this block, so it has to be defined as a string literal in either case.
const QString UnoSim;
const QString Firmware;
#endif

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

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
        QTest::newRow("emulator, --noise=a=b keeps the second =")
            << Emulator << QStringList{"--noise=a=b", "--link=%1"};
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
        // Replaces in every argument, so "%1" works alone or after "--link=", and arguments
        // without it stay as they are.
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("%1"), link);
        // Declared after the directory and so destroyed before it: when a check returns early, the
        // board is killed before its directory is removed.
        QProcess board;
        board.start(program, arguments);
        QVERIFY(board.waitForStarted());
        // Waiting for either outcome lets a board that quits at once fail now, with its error
        // text, instead of after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(link).isSymLink() || board.state() == QProcess::NotRunning, 20000);
        const QString said = QString::fromLocal8Bit(board.readAllStandardError());
        QVERIFY2(board.state() == QProcess::Running, qPrintable(said));
        QVERIFY2(QFileInfo(link).symLinkTarget().startsWith(QLatin1String("/dev/pts/")),
                 qPrintable(QFileInfo(link).symLinkTarget()));
        // On Unix this is SIGTERM. The board has to end on it with status 0 and take its link
        // away, so being killed by the signal is not enough.
        board.terminate();
        QVERIFY(board.waitForFinished(10000));
        QCOMPARE(board.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void wrongLinesEndWithTwo_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // A part of the error output, not the whole of it.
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
        // A line taken by mistake would leave the board running, which shows here as a timeout.
        QVERIFY(board.waitForFinished(10000));
        QCOMPARE(board.exitCode(), 2);
        const QString said = QString::fromLocal8Bit(board.readAllStandardError());
        QVERIFY2(said.contains(says), qPrintable(said));
    }

    // uno-sim prints every relay change with the host's monotonic clock as the pin changed,
    // which a program that writes a command can compare with its own: the stamp lies between
    // the first write and the moment the line was read.
    void relayChangeIsStampedOnTheHostsClock()
    {
        if (UnoSim.isEmpty() || !QFileInfo::exists(Firmware))
            QSKIP("uno-sim or the firmware is not built (libsimavr-dev, the AVR toolchain)");
        QTemporaryDir dir;
        const QString link = QDir(dir.path()).filePath(QStringLiteral("COM4"));
        QProcess board;
        board.start(UnoSim, {Firmware, "--link", link, "--boot-drop", "0"});
        QVERIFY(board.waitForStarted());
        // The link is opened only after this first line, which is then read away so that the loop
        // below sees later output alone.
        QTRY_VERIFY_WITH_TIMEOUT(board.canReadLine(), 20000); // the device's path
        board.readLine();
        const int port = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(port >= 0);
        // Taken before the first write, so it is a lower bound whichever attempt the firmware
        // takes.
        const double written = MonotonicSeconds();
        QByteArray change;
        // The open has reset the board: the command is repeated until the booted firmware
        // takes it (again and again it switches nothing more).
        for (int attempt = 0; attempt < 60 && change.isEmpty(); ++attempt) {
            // Eight characters and the LF. With up to 500 ms of waiting each, 60 attempts last
            // about 30 seconds at most.
            QCOMPARE(::write(port, "RELAY2ON\n", 9), 9);
            board.waitForReadyRead(500);
            while (board.canReadLine()) {
                const QByteArray line = board.readLine();
                if (line.startsWith("relay 2 on"))
                    change = line;
            }
        }
        // Taken after the line was read, as the upper bound.
        const double read = MonotonicSeconds();
        ::close(port);
        board.terminate();
        QVERIFY(board.waitForFinished(10000));
        QVERIFY2(!change.isEmpty(), "relay 2 never changed");
        const qsizetype host = change.indexOf("host ");
        QVERIFY2(host > 0 && change.trimmed().endsWith(" s"), change.constData());
        bool number = false;
        // Skips the 5 characters of "host " and leaves off the 2 of " s". In "relay 2 on host 12.5
        // s", host is 11 and the size 22, so 22 - 11 - 7 = 4 characters from 16 give "12.5".
        const double stamped =
            change.mid(host + 5, change.trimmed().size() - host - 7).toDouble(&number);
        // A failed conversion returns 0, so the flag tells bad text from a stamp out of range.
        QVERIFY2(number, change.constData());
        QVERIFY2(stamped >= written && stamped <= read,
                 qPrintable(QStringLiteral("stamped %1, written %2, read %3")
                                .arg(stamped, 0, 'f', 6)
                                .arg(written, 0, 'f', 6)
                                .arg(read, 0, 'f', 6)));
    }
};

QTEST_GUILESS_MAIN(TestToolCommandLine)
#include "tst_tool_command_line.moc"
