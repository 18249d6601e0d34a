// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The real programs' command line: --help and --version answer on standard output and end
// at once, before any window or setup file; the programs run in a folder without a setup
// file, where a start would put up a box and wait.

#include "brenlow_version.h"
#include "quillet_version.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answersAndEnds_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("holds");

        const QString brenlow = QStringLiteral(RELAY_BRENLOW);
        const QString quillet = QStringLiteral(RELAY_QUILLET);
        QTest::newRow("brenlow --help")
            << brenlow << QStringList{"--help"} << "usage: brenlow [--help | --version]"
            << "Reads BrenlowSetup.dat from the working folder";
        QTest::newRow("quillet --help")
            << quillet << QStringList{"--help"} << "usage: quillet [--help | --version]"
            << "Reads QuilletSetup.dat from the working folder";
        QTest::newRow("brenlow --version")
            << brenlow << QStringList{"--version"} << "brenlow " BRENLOW_VERSION << QString();
        QTest::newRow("quillet --version")
            << quillet << QStringList{"--version"} << "quillet " QUILLET_VERSION << QString();
        // Whatever else stands on the line, --help still answers.
        QTest::newRow("quillet other words --help")
            << quillet << QStringList{"--port=4", "--help"} << "usage: quillet [--help | --version]"
            << "the window takes no other settings";
    }

    // Each program writes the project's version its own way: Brenlow as 1.00.0001, with the
    // minor number in two digits and a four-digit revision; Quillet as 1.00.
    void versionForms()
    {
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{2}\\.[0-9]{4}$"))
                     .match(QStringLiteral(BRENLOW_VERSION))
                     .hasMatch(),
                 BRENLOW_VERSION);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]{2}$"))
                     .match(QStringLiteral(QUILLET_VERSION))
                     .hasMatch(),
                 QUILLET_VERSION);
    }

    void answersAndEnds()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        QFETCH(QString, holds);
        QTemporaryDir empty;
        QProcess run;
        run.setWorkingDirectory(empty.path());
        run.start(program, arguments);
        QVERIFY2(run.waitForFinished(20000), "still running: it started instead of answering");
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY2(out.contains(holds), qPrintable(out));
        QCOMPARE(QString::fromLocal8Bit(run.readAllStandardError()), QString());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
