// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/exit_status.h"
#include "link/relay_link.h"
#include "relayctl/exit_status.h"
#include "relayctl/request.h"

#include <QList>

#include <memory>
#include <optional>

class Board;
class Platform;

// The bridge's one way to the board: relayctl's port rules, locks and DTR handling (HUPCL
// cleared, so that only the first open after a plug-in restarts the board), and a STATUS
// read-back after every switch. A port that failed is closed; open() tries again.
class BoardAccess
{
public:
    BoardAccess(const Request &request, Platform &platform);
    ~BoardAccess();
    BoardAccess(const BoardAccess &) = delete;
    BoardAccess &operator=(const BoardAccess &) = delete;

    // Opens the port and waits for the board's first answer (up to about 5 s after an open
    // that restarted it).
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
    std::optional<Failure> checked(std::optional<Failure> failure);

    const Request &m_request;
    Platform &m_platform;
    std::unique_ptr<Board> m_board; // always one, open or not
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
