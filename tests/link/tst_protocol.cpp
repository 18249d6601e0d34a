// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The protocol's texts as they go on the wire, the rule that reads a reply, and the numbers
// as the messages show them. The expected lines are spelled out here on purpose: they are
// what the board understands, whatever protocol.h says.

#include "link/number_text.h"
#include "link/protocol_qt.h"

#include <QTest>

// Compares the text functions and constants with literal strings and sizes, with no board or port
// and no state shared between slots. Qt Test calls a slot ending in _data first, then runs its
// partner once per row, so a new case is usually just a new row. Commands are tested in the
// building direction and replies in the reading direction; statusReply joins the two by building a
// reply and reading it back.
class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    // One place in front of the digits holds the sign: a space from zero up, a minus below, so 5
    // gives " 5" and -3 gives "-3". The last two rows are the ends of the 16-bit range; the cast
    // in numberText would change a value beyond them.
    void numberText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << " 0";
        QTest::newRow("5") << 5 << " 5";
        QTest::newRow("10") << 10 << " 10";
        QTest::newRow("-3") << -3 << "-3";
        QTest::newRow("32767") << 32767 << " 32767";
        QTest::newRow("-32768") << -32768 << "-32768";
    }

    void numberText()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText(std::int16_t(value)), text);
    }

    // Length decides first. From 13 bytes up, the result is at most ten characters after the first
    // st=, or empty without one. Exactly ten bytes come back only if they are all 0 or 1. Other
    // short replies come back unchanged.
    void statusCandidate_data()
    {
        // Qt Test stores a bare string literal in a row as a QString, so the replies are wrapped
        // in QByteArray to match this column's type.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("candidate");
        QTest::newRow("relay 2 on, CR LF behind")
            << QByteArray("st=0100000000\r\n") << "0100000000";
        QTest::newRow("noise before st=")
            << QByteArray("RELAY OK\r\nst=1000000001\r\n") << "1000000001";
        // The ten characters after the first marker are 11st=00000, so the second marker is read
        // as data.
        QTest::newRow("first st= counts") << QByteArray("st=11st=0000000000") << "11st=00000";
        QTest::newRow("ten state characters, returned as is")
            << QByteArray("0100000001") << "0100000001";
        // Ten characters that are not all states are a line of text, not a reading.
        QTest::newRow("ten letters") << QByteArray("abcdefghij") << "";
        QTest::newRow("a banner, Ready v1 CR LF") << QByteArray("Ready v1\r\n") << "";
        QTest::newRow("an acknowledgement, cut") << QByteArray("Relay 1 ON") << "";
        // Three marker characters and seven states make ten bytes, so this is judged as bare
        // states and the s already fails it.
        QTest::newRow("a reply cut after ten bytes") << QByteArray("st=1000000") << "";
        QTest::newRow("ten with a 2") << QByteArray("0100000002") << "";
        QTest::newRow("short") << QByteArray("st=01") << "st=01";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("11 characters") << QByteArray("st=01000000") << "st=01000000";
        QTest::newRow("12 characters") << QByteArray("st=010000000") << "st=010000000";
        QTest::newRow("13 with no st=") << QByteArray("0100000000\r\nx") << "";
        QTest::newRow("upper case ST= is not st=") << QByteArray("ST=0100000000\r\n") << "";
        QTest::newRow("fewer than ten after st=") << QByteArray("xxxxxxst=0100\r\n") << "0100\r\n";
        // Characters after st= are not checked for being 0 or 1, unlike a bare ten-character
        // reply.
        QTest::newRow("other state letters kept")
            << QByteArray("st=1x0?100001\r\n") << "1x0?100001";
    }

    void statusCandidate()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, candidate);
        QCOMPARE(protocol::StatusCandidate(reply), candidate);
    }

    void commandText_data()
    {
        QTest::addColumn<int>("relay");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("quillet");
        QTest::addColumn<QString>("twoDigit");
        QTest::newRow("relay 1 on") << 1 << true << "RELAY1ON"
                                    << "RELAY 01 ON";
        QTest::newRow("relay 1 off") << 1 << false << "RELAY1OFF"
                                     << "RELAY 01 OFF";
        QTest::newRow("relay 7 on") << 7 << true << "RELAY7ON"
                                    << "RELAY 07 ON";
        QTest::newRow("relay 3 off") << 3 << false << "RELAY3OFF"
                                     << "RELAY 03 OFF";
        // Ten already fills both digits, so the two forms differ only in their spaces; relays 1 to
        // 9 also gain a leading zero.
        QTest::newRow("relay 10 on, two digits") << 10 << true << "RELAY10ON"
                                                 << "RELAY 10 ON";
        QTest::newRow("relay 10 off, two digits") << 10 << false << "RELAY10OFF"
                                                  << "RELAY 10 OFF";
    }

    void commandText()
    {
        QFETCH(int, relay);
        QFETCH(bool, on);
        QFETCH(QString, quillet);
        QFETCH(QString, twoDigit);
        QCOMPARE(protocol::QCommandText(relay, on), quillet);
        QCOMPARE(protocol::QText(protocol::TwoDigitCommandText(relay, on)), twoDigit);
    }

    void fixedTexts()
    {
        QCOMPARE(protocol::QText(protocol::BrenlowOn), QStringLiteral("RELAY 01 ON"));
        QCOMPARE(protocol::QText(protocol::BrenlowOff), QStringLiteral("RELAY 01 OFF"));
        QCOMPARE(protocol::TwoDigitCommandText(1, true), std::string(protocol::BrenlowOn));
        QCOMPARE(protocol::TwoDigitCommandText(1, false), std::string(protocol::BrenlowOff));
        QCOMPARE(protocol::QText(protocol::StatusRequest), QStringLiteral("STATUS"));
        QCOMPARE(protocol::LineEnd, '\n');
        // Six letters of STATUS and the one-byte line end.
        QCOMPARE(protocol::StatusRequestBytes, 7);
        // The marker and ten states, 3 + 10, without the CR LF.
        QCOMPARE(protocol::StatusReplyMinimum, 13);
    }

    void statusReply_data()
    {
        QTest::addColumn<QString>("states");
        QTest::newRow("all off") << "0000000000";
        QTest::newRow("relay 2 on") << "0100000000";
        QTest::newRow("relay 10 on") << "0000000001";
        QTest::newRow("all on") << "1111111111";
    }

    // The board's reply reads back as the states it was built from.
    void statusReply()
    {
        QFETCH(QString, states);
        std::array<bool, protocol::RelayCount> on{};
        // Character i stands for relay i + 1: "0100000000" sets on[1], relay 2. A row needs at
        // least RelayCount characters, or the index runs past its end.
        for (int i = 0; i < protocol::RelayCount; ++i)
            on[std::size_t(i)] = states[i] == QLatin1Char('1');
        const std::string reply = protocol::StatusReply(on);
        QCOMPARE(QString::fromStdString(reply), "st=" + states + "\r\n");
        // Counts the line end too: 3 + 10 + 2 = 15.
        QCOMPARE(int(reply.size()), protocol::StatusReplyLength);
        QCOMPARE(protocol::QText(protocol::StatusCandidate(reply)), states);
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
