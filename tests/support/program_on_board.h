// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "simulator/simulated_uno.h"
#include "tests/support/x_session.h"

#include <QString>

#include <memory>

namespace board {

// One of the real programs on a private X server against the firmware on the simulated Uno,
// held to the wall clock as a real board is (the program's own waits are real time), linked
// as COM4 in the program's folder.
class ProgramOnBoard
{
public:
    // The two firmware builds the programs' runs use, a row each ("firmware", "baud"), with
    // the rate that line 2 of the setup file must name.
    static void addRateRows();
    // Empty when the AVR tools and the X tools are all there; else why the case is skipped.
    static QString missingTools();

    // Starts the board with the firmware and the X server. Empty on success; else what failed.
    QString start(const QString &firmware);

    SimulatedUno &uno() { return *m_uno; }
    XSession &x() { return m_x; }

private:
    std::unique_ptr<SimulatedUno> m_uno;
    XSession m_x; // ended first: the program goes before its board
};

} // namespace board
