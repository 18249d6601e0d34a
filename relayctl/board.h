// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "console/failure.h"
#include "link/relay_link.h"
#include "link/serial_port.h"
#include "relayctl/request.h"

#include <QList>
#include <map>
#include <optional>
#include <utility>

class Platform;

// The board on its port for one call: opened through the relay link (lock files, the same
// reasons as the windows), with HUPCL cleared so that this call's close resets nothing, and
// waited for as a board that may have just restarted. Every switch is checked by asking the
// board, and only the board's whole reply is an answer.
class Board
{
public:
    Board(const Request &request, Platform &platform);

    // Opens the port and waits until the board answers with its relays' states.
    [[nodiscard]] std::optional<Failure> open();
    // The states the board last reported, relay 1 first.
    const RelayStatus &status() const { return m_status; }

    // Sends each relay's command, then asks the board: fails unless it reports each as asked.
    [[nodiscard]] std::optional<Failure> switchRelays(const QList<int> &relays, bool on);
    // The same, each relay to its own state, in this order.
    [[nodiscard]] std::optional<Failure> setRelays(const QList<std::pair<int, bool>> &relays);
    // relay 3, or relay 3 (Pump) when the setup file names it.
    QString relayText(int relay) const;
    // Restarts the board on purpose: a close that drops DTR, an open that raises it again,
    // then the wait of an open that reset it (unless this call's open already restarted it).
    // Fails unless every relay reads off afterwards.
    [[nodiscard]] std::optional<Failure> restart();

    // Milliseconds the open took, until the board's first answer.
    qint64 openMs() const { return m_openMs; }

private:
    std::optional<Failure> openPort();
    std::optional<Failure> awaitBoard();
    std::optional<Failure> readBack(const std::map<int, bool> &wanted, const QString &asked);
    std::optional<Failure> differences(const std::map<int, bool> &wanted,
                                       const QString &lead) const;
    Failure lost() const;

    const Request &m_request;
    MSComm m_port;
    RelayLink m_link;
    RelayStatus m_status;
    qint64 m_openMs = 0;
    bool m_restartedAtOpen = false;
};
