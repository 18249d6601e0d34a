// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/failure.h"
#include "link/exit_status.h"
#include "link/relay_link.h"
#include "link/serial_port.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

class Platform;

// The bridge's one way to the board, on the relay link's transport: the windows' and
// relayctl's port rules (lock files, the system's reasons, character devices only), HUPCL
// cleared so that only the first open after a plug-in restarts the board, the bootloader's
// quiet time after an open that may have, and a STATUS read-back after every switch, read by
// the exact reply rule. A port that failed is closed; open() tries again.
class BoardAccess
{
public:
    BoardAccess(const QString &device, qint32 baud,
                const std::array<QString, protocol::RelayCount> &names, Platform &platform);

    // Opens the port and waits for the board's first answer.
    [[nodiscard]] std::optional<Failure> open();
    bool isOpen() const { return m_open; }
    void close();

    // Asks the board for its relays.
    [[nodiscard]] std::optional<Failure> readStatus();
    // Each relay's command, then one STATUS: fails unless each reads as asked.
    [[nodiscard]] std::optional<Failure> switchRelays(const QList<int> &relays, bool on);

    // What the board last answered; nothing before its first answer.
    std::optional<RelayStatus> status() const { return m_status; }
    // "relay 3", or "relay 3 (Pump)" when the setup file names it.
    QString relayText(int relay) const;

private:
    std::optional<Failure> answered(const StatusResult &answer);
    Failure lost(const LinkResult &result);

    QString m_device;
    qint32 m_baud;
    std::array<QString, protocol::RelayCount> m_names;
    MSComm m_port;
    RelayLink m_link;
    bool m_open = false;
    std::optional<RelayStatus> m_status;
};

// A failure after which the port is no use until it is opened again: the device went away,
// or the board stopped answering.
constexpr bool LosesBoard(ExitStatus status)
{
    return status != ExitStatus::Done && status != ExitStatus::NotFollowed &&
           status != ExitStatus::Usage;
}
