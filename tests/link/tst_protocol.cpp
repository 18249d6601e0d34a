// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The protocol's texts as they go on the wire. The expected lines are spelled out here on
// purpose: they are what the board understands, whatever protocol.h says.

#include "link/protocol_qt.h"

#include <QTest>

class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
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
        QCOMPARE(protocol::StatusRequestBytes, 7);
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
        for (int i = 0; i < protocol::RelayCount; ++i)
            on[std::size_t(i)] = states[i] == QLatin1Char('1');
        const std::string reply = protocol::StatusReply(on);
        QCOMPARE(QString::fromStdString(reply), "st=" + states + "\r\n");
        QCOMPARE(int(reply.size()), protocol::StatusReplyLength);
        QCOMPARE(protocol::QText(protocol::StatusCandidate(reply)), states);
    }
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
