// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// How the command line's numbers are read, without a board: each form of a relay, a port
// number, a baud rate and a pulse's seconds that is taken, and the near misses that are usage
// errors. The words that must touch nothing are tst_relayctl's, against the real program.

#include "relayctl/request.h"

#include <QStringList>
#include <QTest>

namespace {

// What a call asks for, in one line: "on 3 5", "pulse 3 for 500 ms", with the port and rate.
QString Described(const ParsedCommandLine &parsed)
{
    // Without a request, only a Usage status reads as "usage error", so a row expecting that text
    // fails if the parser stops for some other reason.
    if (!parsed.request)
        return parsed.usage.status == ExitStatus::Usage ? QStringLiteral("usage error")
                                                        : QStringLiteral("no request");
    const Request &request = *parsed.request;
    QStringList relays;
    // Relays are printed from their parsed numbers, so "03" comes out as 3.
    for (const int relay : request.relays)
        relays << QString::number(relay);
    // A command other than Pulse and On reads as "status", so a row for another command needs its
    // own branch here first.
    QString what =
        request.command == Command::Pulse
            ? QStringLiteral("pulse %1 for %2 ms").arg(relays.join(u' ')).arg(request.pulseMs)
        : request.command == Command::On ? QStringLiteral("on ") + relays.join(u' ')
                                         : QStringLiteral("status");
    return what + QStringLiteral(" on %1 at %2").arg(request.device).arg(request.baud);
}

} // namespace

// Qt Test pairs the two slots by name: numbers_data fills the table, then numbers runs once for
// each row.
class TestRelayctlRequest : public QObject
{
    Q_OBJECT

private slots:
    void numbers_data();
    void numbers();
};

void TestRelayctlRequest::numbers_data()
{
    // The column names and types must match the QFETCH lines in numbers.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("asks");

    // The device and rate expected when a call gives neither --port nor --baud.
    const QString at = QStringLiteral(" on /dev/ttyACM0 at 9600");
    QTest::newRow("relay 3") << QStringList{"on", "3"} << "on 3" + at;
    QTest::newRow("relay 03") << QStringList{"on", "03"} << "on 3" + at;
    // A trailing line feed slips through easily: $ in a regular expression also matches before it,
    // and QString::toInt ignores white space around a number.
    QTest::newRow("relay 3, a line feed after it") << QStringList{"on", "3\n"} << "usage error";
    // A plus sign is refused for a relay but taken for seconds, as in +1.25 below.
    QTest::newRow("relay +3") << QStringList{"on", "+3"} << "usage error";
    QTest::newRow("relay 3.0") << QStringList{"on", "3.0"} << "usage error";
    QTest::newRow("seconds 0.5") << QStringList{"pulse", "3", "0.5"} << "pulse 3 for 500 ms" + at;
    QTest::newRow("seconds .5") << QStringList{"pulse", "3", ".5"} << "pulse 3 for 500 ms" + at;
    QTest::newRow("seconds 2.") << QStringList{"pulse", "3", "2."} << "pulse 3 for 2000 ms" + at;
    QTest::newRow("seconds +1.25")
        << QStringList{"pulse", "3", "+1.25"} << "pulse 3 for 1250 ms" + at;
    // 0.0015 s is 1.5 ms and must round to 2; cutting off the fraction would give 1.
    QTest::newRow("seconds 0.0015, to the millisecond")
        << QStringList{"pulse", "3", "0.0015"} << "pulse 3 for 2 ms" + at;
    QTest::newRow("seconds .") << QStringList{"pulse", "3", "."} << "usage error";
    QTest::newRow("seconds 1.2.3") << QStringList{"pulse", "3", "1.2.3"} << "usage error";
    QTest::newRow("seconds 1, a line feed after it")
        << QStringList{"pulse", "3", "1\n"} << "usage error";
    QTest::newRow("seconds -.5") << QStringList{"pulse", "3", "-.5"} << "usage error";
    QTest::newRow("baud 0009600") << QStringList{"--baud", "0009600", "status"}
                                  << "status on /dev/ttyACM0 at 9600";
    QTest::newRow("baud 115200") << QStringList{"--baud=115200", "status"}
                                 << "status on /dev/ttyACM0 at 115200";
    // The value is still 9600, but the length counts too: seven digits pass above, nine do not.
    QTest::newRow("baud of nine digits")
        << QStringList{"--baud", "000009600", "status"} << "usage error";
    QTest::newRow("baud, a line feed after it")
        << QStringList{"--baud", "9600\n", "status"} << "usage error";
    QTest::newRow("baud -9600") << QStringList{"--baud", "-9600", "status"} << "usage error";
    // No COM4 in the working folder: the platform's device for port 4.
    QTest::newRow("port number 4")
        << QStringList{"--port", "4", "status"} << "status on /dev/ttyS3 at 9600";
    // Port n is the device numbered n - 1, so 4 gives ttyS3, with or without leading zeros.
    QTest::newRow("port number 00004")
        << QStringList{"--port", "00004", "status"} << "status on /dev/ttyS3 at 9600";
    QTest::newRow("six digits, still a number")
        << QStringList{"--port", "000004", "status"} << "status on /dev/ttyS3 at 9600";
    QTest::newRow("port 0") << QStringList{"--port", "0", "status"} << "usage error";
    QTest::newRow("port 99999") << QStringList{"--port", "99999", "status"} << "usage error";
    // One past the highest port number taken, 32767, which the next row turns into ttyS32766.
    QTest::newRow("port 32768") << QStringList{"--port", "32768", "status"} << "usage error";
    QTest::newRow("port 32767") << QStringList{"--port", "32767", "status"}
                                << "status on /dev/ttyS32766 at 9600";
    QTest::newRow("seconds 0.001") << QStringList{"pulse", "3", "0.001"} << "pulse 3 for 1 ms" + at;
    // 0.5 ms could round up to the 1 ms allowed above, so the lower limit has to hold for the
    // value before rounding.
    QTest::newRow("seconds 0.0005: below a millisecond")
        << QStringList{"pulse", "3", "0.0005"} << "usage error";
    QTest::newRow("seconds 86400")
        << QStringList{"pulse", "3", "86400"} << "pulse 3 for 86400000 ms" + at;
    // This is 86400000.4 ms, which would round to exactly one day; the upper limit too applies
    // before rounding.
    QTest::newRow("seconds 86400.0004: past a day")
        << QStringList{"pulse", "3", "86400.0004"} << "usage error";
    // Unlike a relay or a rate, a port that is no number is still a device path, kept as given,
    // line feed included.
    QTest::newRow("a port number, a line feed after it: a path")
        << QStringList{"--port", "4\n", "status"} << "status on 4\n at 9600";
    QTest::newRow("a path") << QStringList{"--port", "/dev/ttyUSB0", "status"}
                            << "status on /dev/ttyUSB0 at 9600";
}

void TestRelayctlRequest::numbers()
{
    QFETCH(QStringList, words);
    QFETCH(QString, asks);
    // The program's name goes first, as in a real argument list, ahead of the row's words.
    QCOMPARE(Described(ParseCommandLine(QStringList{"relayctl"} + words)), asks);
}

QTEST_GUILESS_MAIN(TestRelayctlRequest)
#include "tst_relayctl_request.moc"
