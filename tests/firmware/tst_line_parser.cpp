// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The board's command lines as its firmware reads them, byte by byte, on the host. The lines
// the programs send come from the protocol's home; the near misses are spelled out here.

#include "firmware/relay_controller/line_parser.h"
#include "firmware/relay_controller/relay_config.h"
#include "link/link_timing.h"
#include "link/protocol.h"
#include "tests/support/relays.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

using namespace Qt::StringLiterals;

// The firmware keeps its own count, sizes and default rate (it builds without the standard
// library); they must be the programs'.
static_assert(relayfw::RelayCount == protocol::RelayCount);
static_assert(relayfw::StatusTextLength == protocol::StatusReplyLength);
static_assert(RELAY_BAUD == DefaultBaudRate);

namespace {

// The compact spelling, such as RELAY1ON, without a line end; callers add the LF. It is also asked
// for RelayCount + 1, to get a line the parser has to refuse.
QByteArray Quillet(int relay, bool on)
{
    return board::bytes(protocol::CommandText(relay, on));
}

QByteArray TwoDigit(int relay, bool on)
{
    return board::bytes(protocol::TwoDigitCommandText(relay, on));
}

// One state character per relay: '1' for the relays on.
QByteArray States(const std::function<bool(int relay)> &on)
{
    QByteArray states;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        states += on(relay) ? protocol::OnState : protocol::OffState;
    return states;
}

// Turns a command into text so that whole runs can be compared as string lists and a failure
// prints readable words. The relay number is shown for on and off only.
QString Describe(const relayfw::Command &command)
{
    switch (command.kind) {
    case relayfw::CommandKind::RelayOn:
        return u"on %1"_s.arg(command.relay);
    case relayfw::CommandKind::RelayOff:
        return u"off %1"_s.arg(command.relay);
    case relayfw::CommandKind::Status:
        return u"status"_s;
    case relayfw::CommandKind::None:
        break;
    }
    return u"none"_s;
}

bool IsLineEnd(char byte)
{
    return byte == '\r' || byte == '\n';
}

// Feeds every byte at nowMs and returns the commands, in order. Only a CR or LF may complete one.
QStringList FeedAll(relayfw::LineParser &parser, const QByteArray &bytes, std::uint32_t nowMs = 0)
{
    QStringList commands;
    for (const char byte : bytes) {
        const relayfw::Command command = parser.Feed(byte, nowMs);
        if (command.kind == relayfw::CommandKind::None) {
            if (command.relay != 0)
                commands << u"none with relay %1"_s.arg(command.relay);
            continue;
        }
        if (!IsLineEnd(byte))
            commands << u"%1 before the end of the line"_s.arg(Describe(command));
        else
            commands << Describe(command);
    }
    return commands;
}

QStringList FeedAll(const QByteArray &bytes)
{
    relayfw::LineParser parser;
    return FeedAll(parser, bytes);
}

// One line of junk: every byte but CR and LF.
QByteArray Junk(int size)
{
    QByteArray junk;
    for (int i = 0; i < size; ++i) {
        const char byte = char((i * 37 + 11) % 256);
        junk += IsLineEnd(byte) ? 'x' : byte;
    }
    return junk;
}

// The line ends a terminal's Enter may send.
const QByteArray LineEnds[] = {"\n"_ba, "\r"_ba, "\r\n"_ba};

} // namespace

class TestLineParser : public QObject
{
    Q_OBJECT

private slots:
    void commandForms_data();
    void commandForms();
    void refusedLines_data();
    void refusedLines();
    void lineEnds_data();
    void lineEnds();
    void goodLineAfterBadOne_data();
    void goodLineAfterBadOne();
    void partialLines();
    void allOffBurst();
    void statusText_data();
    void statusText();
    void longestCommand();
    void pauses_data();
    void pauses();
    void staleLineWhileIdle();
    void lossMarks_data();
    void lossMarks();
};

void TestLineParser::commandForms_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("command");

    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        for (const bool on : {true, false}) {
            const QString expected = (on ? u"on %1"_s : u"off %1"_s).arg(relay);
            const QByteArray spaced = TwoDigit(relay, on);
            const QByteArray compact = Quillet(relay, on);
            QTest::newRow(spaced.constData()) << spaced << expected;
            QTest::newRow(compact.constData()) << compact << expected;
        }
    }
    QTest::newRow("STATUS") << board::bytes(protocol::StatusRequest) << u"status"_s;
}

void TestLineParser::commandForms()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, command);

    for (const QByteArray &end : LineEnds) {
        QCOMPARE(FeedAll(line + end), QStringList{command});
        // The same line again on the same parser: nothing of the first one is left over.
        relayfw::LineParser parser;
        QCOMPARE(FeedAll(parser, line + end + line + end), (QStringList{command, command}));
    }
}

void TestLineParser::refusedLines_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("empty") << ""_ba;
    QTest::newRow("RELAY alone") << "RELAY"_ba;
    QTest::newRow("RELAY and a space") << "RELAY "_ba;
    QTest::newRow("no state") << "RELAY3"_ba;
    QTest::newRow("spaced, no state") << "RELAY 03 "_ba;
    QTest::newRow("spaced, one digit") << "RELAY 1 ON"_ba;
    QTest::newRow("spaced, three digits") << "RELAY 010 ON"_ba;
    QTest::newRow("spaced, relay 0") << "RELAY 00 ON"_ba;
    QTest::newRow("spaced, one past the last relay") << TwoDigit(protocol::RelayCount + 1, true);
    QTest::newRow("spaced, relay 99") << "RELAY 99 OFF"_ba;
    QTest::newRow("spaced, two spaces") << "RELAY 01  ON"_ba;
    QTest::newRow("spaced, no second space") << "RELAY 01ON"_ba;
    QTest::newRow("spaced, letter digit") << "RELAY 1O ON"_ba;
    QTest::newRow("compact, leading zero") << "RELAY01ON"_ba;
    QTest::newRow("compact, relay 0") << "RELAY0ON"_ba;
    QTest::newRow("compact, one past the last relay") << Quillet(protocol::RelayCount + 1, true);
    QTest::newRow("compact, three digits") << "RELAY100OFF"_ba;
    QTest::newRow("compact, space before state") << "RELAY1 ON"_ba;
    QTest::newRow("lower case") << "relay1on"_ba;
    QTest::newRow("mixed case") << "Relay1On"_ba;
    QTest::newRow("leading space") << " RELAY1ON"_ba;
    QTest::newRow("trailing space") << "RELAY1ON "_ba;
    QTest::newRow("state ONN") << "RELAY1ONN"_ba;
    QTest::newRow("state OF") << "RELAY1OF"_ba;
    QTest::newRow("state OFFF") << "RELAY1OFFF"_ba;
    QTest::newRow("state ON in lower case") << "RELAY1on"_ba;
    QTest::newRow("sign") << "RELAY-1ON"_ba;
    // The length is given since a plain C string would end at the NUL: 6 bytes of RELAY1, the NUL
    // and 2 of ON make 9.
    QTest::newRow("NUL inside") << QByteArray("RELAY1\0ON", 9);
    QTest::newRow("STATUS and a space") << "STATUS "_ba;
    QTest::newRow("STATUS twice") << "STATUSSTATUS"_ba;
    QTest::newRow("STAT") << "STAT"_ba;
    QTest::newRow("status") << "status"_ba;
    QTest::newRow("high bytes") << "\xff\xfe\x80RELAY"_ba;
    // RELAY 10 OFF is 12 bytes and would be good alone; the 13th has to spoil the line, not be cut
    // off to leave a command that switches relay 10.
    QTest::newRow("13 bytes, a command and one more") << "RELAY 10 OFFX"_ba;
    QTest::newRow("two commands on one line") << "RELAY1ONRELAY2ON"_ba;
    QTest::newRow("a command after a long run of spaces") << QByteArray(100, ' ') + "RELAY1ON";
    QTest::newRow("a kilobyte of junk") << Junk(1024);
}

void TestLineParser::refusedLines()
{
    QFETCH(QByteArray, line);

    for (const QByteArray &end : LineEnds) {
        relayfw::LineParser parser;
        QCOMPARE(FeedAll(parser, line + end), QStringList{});
        // A refused line leaves nothing behind for the next one.
        QCOMPARE(FeedAll(parser, "RELAY 04 ON" + end), QStringList{u"on 4"_s});
    }
}

void TestLineParser::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("commands");

    const QStringList on3{u"on 3"_s};
    QTest::newRow("CR alone") << "RELAY3ON\r"_ba << on3;
    QTest::newRow("CR LF counts once") << "RELAY3ON\r\n"_ba << on3;
    QTest::newRow("LF CR") << "RELAY3ON\n\r"_ba << on3;
    QTest::newRow("CR, then STATUS with CR")
        << "RELAY4ON\rSTATUS\r"_ba << QStringList{u"on 4"_s, u"status"_s};
    QTest::newRow("CR, LF and CR LF lines back to back")
        << "RELAY 01 ON\rRELAY10OFF\nSTATUS\r\nRELAY2ON\n\rSTATUS\n"_ba
        << QStringList{u"on 1"_s, u"off 10"_s, u"status"_s, u"on 2"_s, u"status"_s};
    QTest::newRow("empty lines are nothing")
        << "\r\n\n\r\r\r\n\n\r\nRELAY2OFF\r\n\r\n"_ba << QStringList{u"off 2"_s};
    QTest::newRow("empty lines alone") << "\r\r\n\n\n\r"_ba << QStringList{};
    QTest::newRow("CR first") << "\rRELAY3ON\n"_ba << on3;
    QTest::newRow("a CR inside a line ends it") << "RELAY\r3O\rN\n"_ba << QStringList{};
    QTest::newRow("a command cut by a CR does not join the next")
        << "RELAY1\r0ON\rRELAY3ON\r"_ba << on3;
    QTest::newRow("STATUS and several CRs") << "STATUS\r\r\r\n"_ba << QStringList{u"status"_s};
    QTest::newRow("longest command, CR") << "RELAY 10 OFF\r"_ba << QStringList{u"off 10"_s};
    // An over-long line is skipped up to its CR, not up to an LF.
    QTest::newRow("over-long line ended by CR") << "RELAY 10 OFFF\rRELAY3ON\r"_ba << on3;
    QTest::newRow("kilobyte of junk ended by CR") << Junk(1024) + "\rRELAY3ON\r" << on3;
}

void TestLineParser::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, commands);

    QCOMPARE(FeedAll(bytes), commands);
}

void TestLineParser::goodLineAfterBadOne_data()
{
    QTest::addColumn<QByteArray>("bad");

    QTest::newRow("unknown word") << "HELLO"_ba;
    QTest::newRow("one byte over the longest command") << "RELAY 10 OFF "_ba;
    QTest::newRow("valid start, far too long") << "RELAY 01 ON" + QByteArray(500, 'N');
    QTest::newRow("64 KiB of junk") << Junk(65536);
    QTest::newRow("all byte values but CR and LF") << [] {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += IsLineEnd(char(b)) ? 'x' : char(b);
        return all;
    }();
    QTest::newRow("half a command") << "RELAY 0"_ba;
    QTest::newRow("half a STATUS") << "STA"_ba;
}

void TestLineParser::goodLineAfterBadOne()
{
    QFETCH(QByteArray, bad);

    // Whatever came before, the first line end ends it, and the line after it is read as sent.
    for (const QByteArray &good : {TwoDigit(7, false), Quillet(protocol::RelayCount, true),
                                   board::bytes(protocol::StatusRequest)}) {
        const QStringList expected = FeedAll(good + '\n');
        QCOMPARE(expected.size(), 1);
        for (const QByteArray &end : LineEnds)
            QCOMPARE(FeedAll(bad + end + good + end), expected);
    }
}

void TestLineParser::partialLines()
{
    // One parser goes through the whole test, and all pieces arrive at time 0, so no pause can
    // drop a half-read line.
    relayfw::LineParser parser;

    // A line arrives in pieces, as the receive buffer hands it over.
    QCOMPARE(FeedAll(parser, "REL"_ba), QStringList{});
    QCOMPARE(FeedAll(parser, "AY1"_ba), QStringList{});
    QCOMPARE(FeedAll(parser, "0OF"_ba), QStringList{});
    QCOMPARE(FeedAll(parser, "F\n"_ba), QStringList{u"off 10"_s});

    // Two lines and a piece; the piece completes with the next bytes.
    QCOMPARE(FeedAll(parser, "RELAY1ON\nRELAY 02 ON\nSTA"_ba), (QStringList{u"on 1"_s, u"on 2"_s}));
    QCOMPARE(FeedAll(parser, "TUS\n"_ba), QStringList{u"status"_s});

    // A line cut short by its LF is refused; the next one is whole.
    QCOMPARE(FeedAll(parser, "RELAY1\nON\nRELAY1OFF\n"_ba), QStringList{u"off 1"_s});
}

void TestLineParser::allOffBurst()
{
    // Quillet's ALL OFF: one line per relay and STATUS with no pause, read as one run of bytes.
    QByteArray burst;
    QStringList expected;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        burst += board::line(protocol::CommandText(relay, false));
        expected << u"off %1"_s.arg(relay);
    }
    burst += board::line(protocol::StatusRequest);
    expected << u"status"_s;

    QCOMPARE(FeedAll(burst), expected);
}

void TestLineParser::statusText_data()
{
    QTest::addColumn<QByteArray>("states");

    QTest::newRow("all off") << States([](int) { return false; });
    QTest::newRow("all on") << States([](int) { return true; });
    QTest::newRow("relay 1 only") << States([](int relay) { return relay == 1; });
    QTest::newRow("last relay only")
        << States([](int relay) { return relay == protocol::RelayCount; });
    QTest::newRow("alternating") << States([](int relay) { return relay % 2 == 0; });
    // Of the first nine relays, 1, 2, 5, 7 and 8 are on, a pattern without a regular beat.
    QTest::newRow("mixed") << States([](int relay) { return relay % 3 != 0 && relay != 4; });
}

// The board's reply is the one the programs' protocol describes, and it reads back as the
// states it was built from.
void TestLineParser::statusText()
{
    QFETCH(QByteArray, states);

    bool on[relayfw::RelayCount] = {};
    std::array<bool, protocol::RelayCount> programsOn{};
    for (int i = 0; i < relayfw::RelayCount; ++i)
        programsOn[std::size_t(i)] = on[i] = states[i] == protocol::OnState;
    // The buffer has no room for a closing NUL, so its length goes along wherever the text is
    // read. sizeof counts the whole array because text is not a pointer here.
    char text[relayfw::StatusTextLength];
    relayfw::BuildStatusText(on, text);

    const QByteArray reply(text, sizeof text);
    // The bytes are spelled out once as well: st=, one state per relay, CR and LF, 15 bytes for
    // ten relays. A change made to both the firmware and the protocol would pass the next
    // comparison but not this one.
    QCOMPARE(reply, "st=" + states + "\r\n");
    QCOMPARE(reply, board::bytes(protocol::StatusReply(programsOn)));
    QCOMPARE(board::bytes(protocol::StatusCandidate(std::string_view(text, sizeof text))), states);
}

// The parser keeps the longest line a program or the board's two-digit form can send, no more.
void TestLineParser::longestCommand()
{
    // STATUS is where the search starts, and each relay adds its four spellings. For relay 10 the
    // longest is RELAY 10 OFF with 12 bytes, against 10 for RELAY10OFF. A smaller limit would
    // refuse a good command.
    std::size_t longest = protocol::StatusRequest.size();
    for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
        for (const bool on : {true, false}) {
            longest = std::max({longest, protocol::CommandText(relay, on).size(),
                                protocol::TwoDigitCommandText(relay, on).size()});
        }
    }
    QCOMPARE(std::size_t(relayfw::LongestCommand), longest);
}

void TestLineParser::pauses_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<std::uint32_t>("startMs");
    QTest::addColumn<std::uint32_t>("pauseMs");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("commands");

    constexpr std::uint32_t gap = relayfw::LineGapMs;
    constexpr std::uint32_t wrap = 0xffffffffu; // millis() wraps after 49.7 days
    const QStringList on4{u"on 4"_s};
    QTest::newRow("a pause of the gap keeps the line")
        << "RELAY"_ba << 5000u << gap << "4ON\n"_ba << on4;
    QTest::newRow("one millisecond more drops it")
        << "RELAY4"_ba << 5000u << gap + 1 << "ON\nRELAY4ON\n"_ba << on4;
    QTest::newRow("half a command, then a whole one")
        << "RELAY 0"_ba << 5000u << 2 * gap << "RELAY4ON\n"_ba << on4;
    // Typed by hand: Enter is a key like any other.
    QTest::newRow("CR, then STATUS with CR within the gap")
        << "RELAY4ON\r"_ba << 5000u << gap << "STATUS\r"_ba << QStringList{u"on 4"_s, u"status"_s};
    QTest::newRow("a CR later than the gap ends nothing")
        << "RELAY4O"_ba << 5000u << gap + 1 << "N\rRELAY4ON\r"_ba << on4;
    QTest::newRow("the LF of a CR LF later than the gap")
        << "RELAY4ON\r"_ba << 5000u << gap + 1 << "\nRELAY5ON\n"_ba
        << QStringList{u"on 4"_s, u"on 5"_s};
    QTest::newRow("a CR alone") << "\r"_ba << 5000u << gap + 1 << "RELAY4ON\n"_ba << on4;
    QTest::newRow("NUL-separated text")
        << QByteArray("RELAY5ON\0RELAY6ON\0", 18) << 5000u << gap + 1 << "RELAY4ON\n"_ba << on4;
    QTest::newRow("the rest of an over-long line")
        << "RELAY 01 ON" + QByteArray(100, 'N') << 5000u << gap + 1 << "RELAY4ON\n"_ba << on4;
    QTest::newRow("noise, then STATUS")
        << "\xff\x00\xfe"_ba << 5000u << gap + 1 << "STATUS\n"_ba << QStringList{u"status"_s};
    QTest::newRow("a pause after a whole line changes nothing")
        << "RELAY3ON\n"_ba << 5000u << 10 * gap << "RELAY4ON\n"_ba
        << (QStringList{u"on 3"_s, u"on 4"_s});
    QTest::newRow("across the clock's wrap, within the gap")
        << "RELAY"_ba << wrap - 10 << gap << "4ON\n"_ba << on4;
    QTest::newRow("across the clock's wrap, past the gap")
        << "RELAY4"_ba << wrap - 10 << gap + 1 << "ON\nRELAY4ON\n"_ba << on4;
}

// The bytes before at startMs, the bytes after pauseMs later: a line that went quiet for
// longer than the gap is gone, whatever it held.
void TestLineParser::pauses()
{
    QFETCH(QByteArray, before);
    QFETCH(std::uint32_t, startMs);
    QFETCH(std::uint32_t, pauseMs);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, commands);

    relayfw::LineParser parser;
    QStringList got = FeedAll(parser, before, startMs);
    got += FeedAll(parser, after, startMs + pauseMs);
    QCOMPARE(got, commands);
}

void TestLineParser::staleLineWhileIdle()
{
    constexpr std::uint32_t gap = relayfw::LineGapMs;
    relayfw::LineParser parser;
    QCOMPARE(FeedAll(parser, "RELAY1"_ba, 100), QStringList{});
    parser.DropStaleLine(100 + gap);
    // This byte restarts the wait: the line now holds RELAY1O and its last byte came at 100 + gap,
    // so it is stale from 100 + 2 * gap + 1 on.
    QCOMPARE(FeedAll(parser, "O"_ba, 100 + gap), QStringList{});
    // Dropped while nothing came: however far the clock goes round, the old piece stays gone.
    parser.DropStaleLine(100 + 2 * gap + 1);
    // The N is left alone on its line and refused. Had RELAY1O survived, it would make RELAY1ON
    // and put on 1 first.
    QCOMPARE(FeedAll(parser, "N\nRELAY2ON\n"_ba, 100), QStringList{u"on 2"_s});
}

void TestLineParser::lossMarks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("lossAfter"); // bytes from the start, before any is fed
    QTest::addColumn<QStringList>("commands");

    // What is left of RELAY10ON and RELAY1OFF after a loss reads as RELAY1ON.
    const QByteArray joined = "RELAY1ON\nSTATUS\n"_ba;
    QTest::newRow("inside a line") << joined << QList<int>{6} << QStringList{u"status"_s};
    QTest::newRow("after its first byte") << joined << QList<int>{1} << QStringList{u"status"_s};
    QTest::newRow("right before its LF") << joined << QList<int>{8} << QStringList{u"status"_s};
    QTest::newRow("right after an LF: the next line may have lost its start")
        << "STATUS\nRELAY1ON\nRELAY2ON\n"_ba << QList<int>{7}
        << QStringList{u"status"_s, u"on 2"_s};
    QTest::newRow("right after a CR: the next line may have lost its start")
        << "STATUS\rRELAY1ON\rRELAY2ON\r"_ba << QList<int>{7}
        << QStringList{u"status"_s, u"on 2"_s};
    // The line before the CR came whole; the LF after the mark ends what was lost.
    QTest::newRow("between the CR and the LF of a CR LF")
        << "RELAY2ON\r\nRELAY3ON\n"_ba << QList<int>{9} << QStringList{u"on 2"_s, u"on 3"_s};
    QTest::newRow("right after a CR LF") << "RELAY2ON\r\nRELAY1ON\r\nRELAY3ON\r\n"_ba
                                         << QList<int>{10} << QStringList{u"on 2"_s, u"on 3"_s};
    QTest::newRow("the furthest mark") << QByteArray(62, 'x') + "\nRELAY3ON\nRELAY4ON\n"
                                       << QList<int>{64} << QStringList{u"on 4"_s};
    QTest::newRow("two marks in two lines")
        << "RELAY1ON\nRELAY2ON\nRELAY3ON\n"_ba << QList<int>{3, 21} << QStringList{u"on 2"_s};
    QTest::newRow("two marks in one line")
        << "RELAY1ON\nRELAY2ON\n"_ba << QList<int>{2, 5} << QStringList{u"on 2"_s};
    QTest::newRow("a mark before the line over-long anyway")
        << QByteArray(20, 'A') + "\nRELAY2ON\n"
        << QList<int>{4} << QStringList{u"on 2"_s};
    QTest::newRow("a mark out of range is none")
        << "RELAY1ON\n"_ba << QList<int>{0, relayfw::LossWindow + 1} << QStringList{u"on 1"_s};
}

void TestLineParser::lossMarks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, lossAfter);
    QFETCH(QStringList, commands);

    relayfw::LineParser parser;
    // Marks are counted from the next byte to be fed, and nothing is fed between them, so all of a
    // row's marks share one starting point. The argument is one byte wide, so LossWindow + 1 has
    // to stay below 256 for the last row to mean what it says.
    for (const int after : lossAfter)
        parser.MarkLossAfter(std::uint8_t(after));
    QCOMPARE(FeedAll(parser, bytes), commands);
}

QTEST_GUILESS_MAIN(TestLineParser)
#include "tst_line_parser.moc"
