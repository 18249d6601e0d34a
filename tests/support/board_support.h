// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include "simulator/simulated_uno.h"
#include "tests/support/raw_port.h"
#include "tests/support/relays.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RelayEmulator;

namespace board {

using Clock = std::chrono::steady_clock;

// Where the build put the firmware builds (relay-controller, relay-controller-115200, ...),
// the bootloader and the programs.
QString firmwareFile(const QString &name, const QString &suffix = QStringLiteral(".elf"));
QString bootloaderFile();
QString programFile(const QString &name);
// Empty when the firmware, the bootloader and avrdude are all there; else what is missing.
QString missingAvrTools();

// A board on a pty, as a test sees it: the device a program opens and the relays it drives.
class Board
{
public:
    virtual ~Board() = default;
    virtual QString name() const = 0;
    virtual std::string devicePath() const = 0;
    virtual Relays relays() const = 0;
    // Until the board has seen the port closed (so that the next open is a new one).
    virtual bool waitClosed(int timeoutMs) const = 0;
    // The board's own clock in milliseconds: the simulated time of a simulated board, which
    // may run faster or slower than the wall clock.
    virtual double nowMs() const = 0;
    // How often a program opened the port, and how often the board reset for it.
    virtual int opens() const = 0;
    virtual int resets() const = 0;
    // The port's record of each open.
    virtual std::vector<BoardPort::Open> openRecord() const = 0;
};

std::unique_ptr<Board> emulatorBoard(std::unique_ptr<RelayEmulator> emulator);
std::unique_ptr<Board> simulatedBoard(SimulatedUno &uno);

// A firmware build (relay-controller, relay-controller-115200, ...) on a simulated Uno with a
// short boot (100 ms), running free, its port open and the board answering; else failure says
// what went wrong.
struct AnsweringUno {
    explicit AnsweringUno(const QString &firmware = QStringLiteral("relay-controller"));

    SimulatedUno uno;
    std::unique_ptr<RawPort> port;
    QString failure;
};

// Sends STATUS until a status reply comes (the board has booted), one request at a time: the
// next only when the board's clock says that no answer to the last can still come. True then,
// with the line quiet and nothing left to read.
bool waitUntilAnswering(RawPort &port, const Board &board, int timeoutMs = 20000);

// How long the simulated Uno drops input after a reset, in its own time, for the tests that
// run the real programs or relayctl on it: a real Uno's boot, except in an instrumented build,
// whose chip runs slower than real time, so that a real Uno's boot would outlast the programs'
// 3 s settle on the wall clock.
int simulatedBootMs();

// By the port's own record: the time from a program's last open to the first byte it wrote,
// in ms, counted from the port's last look before the open; so it is never shorter than it
// was, and a shorter one than a program promises is a broken promise. -1 when it wrote nothing
// after it.
double msToFirstByteAfterLastOpen(const std::vector<BoardPort::Open> &record);

// Opens the board's port, switches the relays given on and closes the port leaving HUPCL
// clear, as a client that keeps the board from resetting does: the next open keeps them.
// Empty on success; else what went wrong.
QString leaveRelaysOnWithoutReset(Board &board, const Relays &on);

// One exchange of the controller's line protocol: bytes sent while the board boots, then the
// steps once it answers, and what must come back and which relays must be on at the end.
struct ProtocolCase {
    QString name;
    QByteArray duringBoot;
    QList<QByteArray> steps; // written one by one, 5 ms apart
    QByteArray answers;      // everything the board sends back for the steps
    QString relays;          // e.g. "0010000001"
};

QList<ProtocolCase> protocolCases();

// Runs the case on the board from a fresh open: empty when the board did what the case
// says, else what went wrong. A final STATUS confirms the relays from the board's side too.
QString runProtocolCase(Board &board, const ProtocolCase &testCase);

} // namespace board
