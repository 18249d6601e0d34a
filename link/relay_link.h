// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/exit_status.h"
#include "link/link_timing.h"
#include "link/relay_status.h"
#include "link/serial_port.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class Platform;

// What went wrong in one operation on the link.
enum class LinkError {
    None,
    NotOpen,        // the port is not open, or did not open for a reason none of these names
    InUse,          // another program holds the port
    Permission,     // the device is there, and this user may not open it
    NoDevice,       // there is no such device (unplugged, a link that points nowhere, COM0)
    NotASerialPort, // the path is a file, a folder, a FIFO, a socket or a block device
    BadSettings,    // the line settings are ones no port takes; nothing was opened
    DeviceLost,     // the device went away while open
    WriteFailed,    // the device took no data in time
    NoAnswer,       // the board did not give a status (by the link's reply rule) in time
};

// The exit class a fault ends a program with, or a bridge replies with.
ExitStatus ExitStatusOf(LinkError error);

struct LinkResult {
    LinkError error = LinkError::None;
    QString reason; // in the operating system's words, where it gave any

    bool ok() const { return error == LinkError::None; }
    ExitStatus exitStatus() const { return ExitStatusOf(error); }
};

struct StatusResult : LinkResult {
    std::optional<RelayStatus> status; // set exactly when ok()
    int attempts = 0;                  // status requests sent
    QByteArray received; // NoAnswer: what came back to the last request that had any reply,
                         // as it came, for a caller to show (escaped)
};

// How a status reply is read.
enum class ReplyRule {
    Candidate, // protocol::StatusCandidate, the windows' reading
    Exact,     // only the board's whole reply (protocol::ExactStatus), for a caller that
               // confirms what it switched: relayctl, a bridge
};

// How to open the port.
struct OpenOptions {
    std::int16_t portNumber = 1; // the port whose device DevicePathForPort selects, unless
    QString device{};            // a device path is given
    LineSettings settings{};
    // Whether the close drops DTR (HUPCL), so that the next open resets a Uno; unset: as the
    // port has it (MSComm::setHangUpOnClose).
    std::optional<bool> hangUpOnClose{};
    // Open, close, open, the failures along the way ignored and the state read at the end, as
    // the windows open.
    bool openCloseOpen = false;
    // A path that is a file, a folder, a FIFO, a socket or a block device fails as
    // NotASerialPort before any open, whatever an open of it would do.
    bool characterDeviceOnly = false;
};

// The relay link, with no policy of its own: opens the port, waits for the board, sends
// command lines, drops unsolicited input and asks for the relays' state, on one serial
// component. Every operation returns what happened; none shows anything or ends the process.
// The platform gives it the clock and the event pump.
class RelayLink
{
public:
    RelayLink(MSComm &port, Platform &platform, ReplyRule rule = ReplyRule::Candidate);

    MSComm &port() { return m_port; }
    const MSComm &port() const { return m_port; }

    // Opens the port (closed first, when open) with these settings. On failure the port is
    // closed and the result says why; nothing is waited for.
    [[nodiscard]] LinkResult Open(const OpenOptions &options);

    // Waits ms, processing events all the while (the board reboots when the port opens), and
    // returns just past the time, whatever the clock's value.
    void Settle(std::uint32_t ms = SettleMs);

    // One command line: the text and protocol::LineEnd, in one write, on the wire when this
    // returns (with the system, on the QSerialPort-only backend: MSComm::Output).
    [[nodiscard]] LinkResult SendLine(const QString &text);

    // The handler of every communication event: read what waits and throw it away.
    void DrainInput();

    // Asks the board for the relays' state, retrying for about 3 s in all; the reply read by
    // the link's rule.
    [[nodiscard]] StatusResult QueryStatus();

    // What the link would report for a command now: NotOpen, DeviceLost or None.
    LinkResult PortState() const;

    // After an open that may have reset the board, sends nothing for BootloaderListensMs,
    // then asks for the relays' state until the board answers (QueryStatus's attempts, about
    // 3 s); after an open that could not have reset it, asks at once. When it took more than
    // one attempt, a late answer to an earlier one is waited out and dropped.
    [[nodiscard]] StatusResult AwaitBoard();

private:
    LinkResult openFailure(const QString &device) const;
    bool replyComplete(const QByteArray &reply) const;
    QString statesOf(const QByteArray &reply) const;

    MSComm &m_port;
    Platform &m_platform;
    ReplyRule m_rule;
};
