// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// Two simulated Unos at once, each on its own pty and lock, board A on the 9600 baud firmware
// and board B on the 115200 one, driven through Debian's pdudaemon on the shipped two-board
// configuration: each request reaches its own board and never the other, also when both
// boards are asked at the same time.

#include "tests/board/board_support.h"
#include "tests/lab/lab_support.h"

#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace lab;

namespace {

const QString shippedA =
    QStringLiteral("/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_BOARD-A-SERIAL-if00");
const QString shippedB =
    QStringLiteral("/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_BOARD-B-SERIAL-if00");

} // namespace

class TestLabTwoBoards : public QObject
{
    Q_OBJECT

private slots:
    void eachToItsOwn();
};

void TestLabTwoBoards::eachToItsOwn()
{
    if (const QString missing = missingTools(NeedsPdudaemon); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QVERIFY2(missingRelayctl().isEmpty(), qPrintable(missingRelayctl()));

    QString error;
    const auto a = startBoard(QStringLiteral("relay-controller"), &error);
    QVERIFY2(a, qPrintable(error));
    const auto b = startBoard(QStringLiteral("relay-controller-115200"), &error);
    QVERIFY2(b, qPrintable(error));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Pdudaemon pdudaemon;
    error = pdudaemon.start(
        folder.path(), QStringLiteral("pdudaemon-two-boards.conf"),
        {{QStringLiteral("/usr/bin/relayctl"), relayctlFile()},
         {shippedB + QStringLiteral(" --baud 9600"),
          QString::fromStdString(b->devicePath()) + QStringLiteral(" --baud 115200")},
         {shippedA, QString::fromStdString(a->devicePath())}});
    QVERIFY2(error.isEmpty(), qPrintable(error));

    auto request = [&pdudaemon](const char *query) {
        const auto reply = pdudaemon.get(QStringLiteral("/power/control/") + QLatin1String(query));
        return reply.error.isEmpty() ? QString::number(reply.status) : reply.error;
    };
    struct Step {
        const char *request;
        const char *a;
        const char *b;
    };
    const Step steps[] = {
        {"on?hostname=relay-controller-a&port=3", "0010000000", "0000000000"},
        {"on?hostname=relay-controller-b&port=3", "0010000000", "0010000000"},
        {"off?hostname=relay-controller-a&port=3", "0000000000", "0010000000"},
        {"on?alias=dut-b1", "0000000000", "1010000000"},
        {"on?hostname=relay-controller-b&port=10", "0000000000", "1010000001"},
    };
    for (const Step &step : steps) {
        QCOMPARE(request(step.request), QStringLiteral("200"));
        QCOMPARE(board::relayRow(a->relays()), QString::fromLatin1(step.a));
        QCOMPARE(board::relayRow(b->relays()), QString::fromLatin1(step.b));
    }

    // Both at once: pdudaemon runs each PDU's queue on its own, so two relayctl run together,
    // each on its own port and lock.
    QString toA;
    std::thread other([&] { toA = request("on?hostname=relay-controller-a&port=5"); });
    const QString toB = request("off?hostname=relay-controller-b&port=3");
    other.join();
    QCOMPARE(toA, QStringLiteral("200"));
    QCOMPARE(toB, QStringLiteral("200"));
    QCOMPARE(board::relayRow(a->relays()), QStringLiteral("0000100000"));
    QCOMPARE(board::relayRow(b->relays()), QStringLiteral("1000000001"));

    // Every change each board saw was one asked of it.
    QCOMPARE(edgeSummary(a->edges()), QStringLiteral("3: on off, 5: on"));
    QCOMPARE(edgeSummary(b->edges()), QStringLiteral("1: on, 3: on off, 10: on"));
}

QTEST_GUILESS_MAIN(TestLabTwoBoards)
#include "tst_lab_two_boards.moc"
