// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "tests/support/program_on_board.h"

#include "tests/support/board_support.h"

#include <QDir>
#include <QTest>

namespace board {

// Prepares a real program's run against simulated hardware: a test takes its firmware and baud
// from the rows, checks the tools, then starts board, X server and port link in turn.
void ProgramOnBoard::addRateRows()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("baud");
    QTest::newRow("9600") << QStringLiteral("relay-controller") << QStringLiteral("9600");
    QTest::newRow("115200") << QStringLiteral("relay-controller-115200")
                            << QStringLiteral("115200");
}

QString ProgramOnBoard::missingTools()
{
    // The first non-empty answer wins, so missing AVR tools hide missing X tools.
    for (const QString &missing : {missingAvrTools(), XSession::missingTools()})
        if (!missing.isEmpty())
            return missing;
    return {};
}

// A failure returns at once and leaves earlier steps as they are. uno() may be used only after
// this has created the board.
QString ProgramOnBoard::start(const QString &firmware)
{
    SimulatedUno::Options options;
    options.firmware = firmwareFile(firmware).toStdString();
    options.realtime = true;
    options.bootDropMs = simulatedBootMs();
    m_uno = std::make_unique<SimulatedUno>(options);
    if (!m_uno->start())
        return QString::fromStdString(m_uno->error());
    if (!m_x.start())
        return m_x.error();
    // The link goes in the X session's folder, so the session must have started first.
    if (!m_uno->link(QDir(m_x.folder()).filePath(QStringLiteral("COM4")).toStdString()))
        return QString::fromStdString(m_uno->error());
    return {};
}

} // namespace board
