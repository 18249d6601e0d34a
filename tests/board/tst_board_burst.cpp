// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
//
// Bursts through the Uno core's 64-byte receive buffer. Quillet's ALL OFF (one line per relay and
// STATUS in one write): the good firmware loses none of it; a build that dawdles over every line
// (50 ms) must lose some, which shows that this test sees an overflow when there is one. And a
// flood of STATUS and relay 10 lines that overruns the buffer on purpose: lines may be lost, but
// nothing may happen that no whole line asked for.

#include "tests/support/board_support.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

using namespace board;

namespace {

enum class Sent { Status, On, Off };

struct Burst {
    std::vector<Sent> lines;
    QByteArray bytes;
};

// STATUS five times in eight: each 7-byte request makes a 15-byte answer, so the answers need
// more of the line than the requests, the loop stalls in its writes and the receive buffer
// overruns again and again.
Burst randomBurst(std::mt19937 &random, int count)
{
    constexpr int relay = protocol::RelayCount;
    Burst burst;
    for (int i = 0; i < count; ++i) {
        const auto pick = random() % 8;
        const Sent sent = pick < 5 ? Sent::Status : pick % 2 ? Sent::On : Sent::Off;
        burst.lines.push_back(sent);
        burst.bytes +=
            sent == Sent::Status ? statusRequestLine() : commandLine(relay, sent == Sent::On);
    }
    return burst;
}

// Whether the board could have given these replies and ended with relay 10 in state last,
// starting from first, by carrying out some of the lines whole, in order, and dropping the
// others. replies[i] is relay 10's state in the i-th reply.
bool explainedByWholeLines(const std::vector<Sent> &lines, bool first,
                           const std::vector<bool> &replies, bool last)
{
    // reachable[r][s]: r replies accounted for, relay 10 in state s.
    std::vector<std::array<bool, 2>> reachable(replies.size() + 1, {false, false});
    reachable[0][first] = true;
    for (const Sent sent : lines) {
        std::vector<std::array<bool, 2>> next = reachable; // the line dropped
        for (std::size_t r = 0; r < reachable.size(); ++r) {
            for (const bool state : {false, true}) {
                if (!reachable[r][state])
                    continue;
                if (sent == Sent::On)
                    next[r][true] = true;
                else if (sent == Sent::Off)
                    next[r][false] = true;
                else if (r < replies.size() && replies[r] == state)
                    next[r + 1][state] = true;
            }
        }
        reachable = std::move(next);
    }
    return reachable.back()[last];
}

} // namespace

class TestBoardBurst : public QObject
{
    Q_OBJECT

private slots:
    void allOffBurst_data();
    void allOffBurst();
    void overrunBursts_data();
    void overrunBursts();
};

void TestBoardBurst::allOffBurst_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("mustLoseLines");
    QTest::newRow("9600") << QStringLiteral("relay-controller") << false;
    QTest::newRow("115200") << QStringLiteral("relay-controller-115200") << false;
    QTest::newRow("50 ms a line (a deliberate fault)")
        << QStringLiteral("relay-controller-slow") << true;
}

void TestBoardBurst::allOffBurst()
{
    QFETCH(QString, firmware);
    QFETCH(bool, mustLoseLines);
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    AnsweringUno board(firmware);
    QVERIFY2(board.failure.isEmpty(), qPrintable(board.failure));
    SimulatedUno &uno = board.uno;
    RawPort &port = *board.port;
    const std::optional<std::uint16_t> highWater = uno.symbolAddress("relay_rx_high_water");
    QVERIFY2(highWater, "the firmware has no relay_rx_high_water");
    // All on, one line at a time, each seen at its pin before the next.
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        QVERIFY(port.write(commandLine(relay, true)));
        QVERIFY(uno.waitForRelay(relay, true, 5000));
    }

    QByteArray burst;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        burst += commandLine(relay, false);
    burst += statusRequestLine();
    QVERIFY(port.write(burst));
    // At 9600 the burst takes 0.11 s of line time, the slow build 0.55 s more to handle it:
    // two simulated seconds are ample for any answer to come, however slowly the machine runs.
    const double sentAt = uno.simulatedSeconds();
    QByteArray reply;
    while (!(reply.contains(bytes(protocol::ReplyMarker)) &&
             reply.endsWith(bytes(protocol::ReplyEnd))) &&
           uno.simulatedSeconds() < sentAt + 2)
        reply += port.readFor(20);
    const Relays relays = uno.relays();
    const int waiting = uno.readData(*highWater);
    qInfo("%s: at most %d bytes waited in the receive buffer; answer %s; relays %s",
          qPrintable(firmware), waiting, reply.trimmed().constData(), qPrintable(relayRow(relays)));

    const bool allSwitched = relays == Relays{};
    const bool answered = reply == statusReply({});
    if (mustLoseLines) {
        QVERIFY2(!allSwitched || !answered, "a firmware this slow must lose part of the burst");
        QCOMPARE(waiting, 63); // the ring buffer full: one slot always stays free
    } else {
        QVERIFY(allSwitched);
        QCOMPARE(reply, statusReply({}));
        QVERIFY(waiting < 63);
    }
}

void TestBoardBurst::overrunBursts_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bursts");
    QTest::addColumn<unsigned>("seed");
    // What is left of two lines reads as a command, or gives an answer no run of whole lines
    // explains, only when a loss falls just so: about once in thirty bursts. The simulation
    // takes nearly the same course every time, and with these seeds a firmware that does not
    // mark its losses was caught within the bursts given (in five of the six rows, or all six).
    for (const unsigned seed : {3u, 11u})
        QTest::addRow("9600, seed %u", seed)
            << QStringLiteral("relay-controller") << 9600 << 3 << seed;
    for (const unsigned seed : {1u, 2u, 4u, 11u})
        QTest::addRow("115200, seed %u", seed)
            << QStringLiteral("relay-controller-115200") << 115200 << 6 << seed;
}

void TestBoardBurst::overrunBursts()
{
    QFETCH(QString, firmware);
    QFETCH(int, baud);
    QFETCH(int, bursts);
    QFETCH(unsigned, seed);
    const QString missing = missingAvrTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));

    AnsweringUno board(firmware);
    QVERIFY2(board.failure.isEmpty(), qPrintable(board.failure));
    SimulatedUno &uno = board.uno;
    RawPort &port = *board.port;
    const std::optional<std::uint16_t> highWater = uno.symbolAddress("relay_rx_high_water");
    QVERIFY2(highWater, "the firmware has no relay_rx_high_water");

    constexpr std::size_t relay10 = protocol::RelayCount - 1;
    constexpr qsizetype replySize = protocol::StatusReplyLength;
    std::mt19937 random(seed);
    int foreignChanges = 0, foreignReplies = 0, garbled = 0, unexplained = 0;
    int requests = 0, answers = 0;
    for (int round = 0; round < bursts; ++round) {
        const Burst burst = randomBurst(random, 400);
        const bool first = uno.relays()[relay10];
        uno.clearEdges();
        QVERIFY(port.write(burst.bytes));
        // Until the line has had time for every byte (simavr spends 11 bit times on one) and then
        // nothing more has come for a while of the board's time: the loop is through with the
        // burst, the last answers included.
        const double lineEnd = uno.simulatedSeconds() + burst.bytes.size() * 11.0 / baud;
        QByteArray got;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (double quietFrom = lineEnd;
             uno.simulatedSeconds() < quietFrom + 0.2 && Clock::now() < deadline;) {
            const QByteArray more = port.readFor(10);
            got += more;
            if (!more.isEmpty())
                quietFrom = std::max(quietFrom, uno.simulatedSeconds());
        }
        QVERIFY2(Clock::now() < deadline, "the simulation stalled");

        for (const SimulatedUno::RelayEdge &edge : uno.edges())
            foreignChanges += edge.relay != protocol::RelayCount;
        std::vector<bool> replies;
        for (qsizetype at = 0; at < got.size(); at += replySize) {
            const QByteArray reply = got.mid(at, replySize);
            const QByteArray states = reply.mid(protocol::ReplyMarker.size(), protocol::RelayCount);
            if (reply != statusReply(relaysFromRow(QString::fromLatin1(states)))) {
                ++garbled;
                continue;
            }
            foreignReplies += states.left(protocol::RelayCount - 1).contains(protocol::OnState);
            replies.push_back(states.back() == protocol::OnState);
        }
        unexplained += !explainedByWholeLines(burst.lines, first, replies, uno.relays()[relay10]);
        requests += int(std::count(burst.lines.begin(), burst.lines.end(), Sent::Status));
        answers += int(replies.size());
        // A relay that moved when it should not have is put back, so that every burst starts
        // alike and the figures count each fault once.
        QVERIFY(port.write(line({})));
        for (int relay = 1; relay < protocol::RelayCount; ++relay) {
            if (uno.relays()[std::size_t(relay - 1)]) {
                QVERIFY(port.write(commandLine(relay, false)));
                QVERIFY(uno.waitForRelay(relay, false, 5000));
            }
        }
    }
    const int waiting = uno.readData(*highWater);
    qInfo("%s, %d bursts: %d of %d STATUS answered; %d changes of relays other than 10, %d replies "
          "showing one on, %d garbled; %d bursts no run of whole lines explains; at most %d bytes "
          "waited",
          qPrintable(firmware), bursts, answers, requests, foreignChanges, foreignReplies, garbled,
          unexplained, waiting);
    QCOMPARE(waiting, 63); // the buffer did overrun: otherwise this proves nothing
    QCOMPARE(foreignChanges, 0);
    QCOMPARE(foreignReplies, 0);
    QCOMPARE(garbled, 0);
    QCOMPARE(unexplained, 0);
}

QTEST_GUILESS_MAIN(TestBoardBurst)
#include "tst_board_burst.moc"
