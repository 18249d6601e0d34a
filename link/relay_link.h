// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/link_timing.h"
#include "link/protocol_qt.h"
#include "link/setup_file.h"

#include <QByteArray>
#include <QString>
#include <optional>

class MSComm;
class Platform;

// The state of the relays as the controller reports it: one character per relay, relay 1
// first; only protocol::OnState means on.
using RelayStatus = QString;

enum class LinkError {
    None,
    NotOpen,     // the port never opened
    DeviceLost,  // the device went away while open
    WriteFailed, // the device took no data in time
    NoAnswer,    // the controller did not give a usable status in time
};

struct LinkResult {
    LinkError error = LinkError::None;
    QString reason; // the operating system's words, where it gave any

    bool ok() const { return error == LinkError::None; }
};

struct StatusResult {
    std::optional<RelayStatus> status;
    LinkError error = LinkError::None;
    QString reason;
    int attempts = 0;

    bool ok() const { return status.has_value(); }
};

// Brings the port up, sends command lines, drops unsolicited input and asks for the relays'
// state, on one window's serial component and the process's setup values.
class RelayLink
{
public:
    RelayLink(MSComm &port, Platform &platform);

    const SetupRecord &Setup() const { return m_setup; }

    // Reads the setup file (ending the process after a "FILE WARNING" when it cannot be used),
    // opens the port with the open, close, open sequence and waits SettleMs for the board
    // while events are processed, or shows the port-not-found warning. Returns false when the
    // setup file could not be used (the platform was asked to end the process).
    bool OpenPort(SetupVariant variant, const RelayNameSink &sink = {});

    // One command line: the text and protocol::LineEnd, in one write, on the wire when this
    // returns (with the system, on the QSerialPort-only backend: MSComm::Output).
    [[nodiscard]] LinkResult SendLine(const QString &text);

    // The handler of every communication event: read what waits and throw it away.
    void DrainInput();

    // Asks the controller for the relays' state, retrying for about 3 s in all.
    [[nodiscard]] StatusResult QueryStatus();

    // The "Serial Device on COM n Not Found!" warning, with the port's reason underneath.
    void ShowPortNotFound();

    // The text of that warning for this setup's port.
    QString PortNotFoundText() const;

    // What the link would report for a command now: NotOpen, DeviceLost or None.
    LinkResult PortState() const;

    // For a program that opens the port itself rather than through OpenPort: after an open
    // that may have reset the board, sends nothing for BootloaderListensMs, then asks for the
    // relays' state until the board answers (QueryStatus's attempts, about 3 s); after an open
    // that could not have reset it, asks at once. When it took more than one attempt, a late
    // answer to an earlier one is waited out and dropped.
    [[nodiscard]] StatusResult AwaitBoard();

private:
    void Settle(std::uint32_t ms);

    MSComm &m_port;
    Platform &m_platform;
    SetupRecord m_setup;
};
