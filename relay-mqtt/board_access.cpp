// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relay-mqtt/board_access.h"

#include "relayctl/board.h"

BoardAccess::BoardAccess(const Request &request, Platform &platform)
    : m_request(request), m_platform(platform),
      m_board(std::make_unique<Board>(m_request, m_platform))
{
}

BoardAccess::~BoardAccess() = default;

std::optional<Failure> BoardAccess::open()
{
    close();
    m_open = true;
    return checked(m_board->open());
}

void BoardAccess::close()
{
    // A new one for the next open: the old one closes its port as it goes.
    if (m_open)
        m_board = std::make_unique<Board>(m_request, m_platform);
    m_open = false;
}

std::optional<Failure> BoardAccess::readStatus()
{
    if (!m_open)
        return Failure{ExitStatus::PortUnusable, QStringLiteral("the port is not open.")};
    // A switch of no relay is the read-back alone.
    std::optional<Failure> failure = m_board->switchRelays({}, false);
    if (failure && failure->status == ExitStatus::NoAnswer)
        failure->text = QStringLiteral("the board on %1 does not answer with its relays' states.")
                            .arg(m_request.device);
    return checked(std::move(failure));
}

std::optional<Failure> BoardAccess::switchRelays(const QList<int> &relays, bool on)
{
    if (!m_open)
        return Failure{ExitStatus::PortUnusable, QStringLiteral("the port is not open.")};
    return checked(m_board->switchRelays(relays, on));
}

std::optional<Failure> BoardAccess::checked(std::optional<Failure> failure)
{
    if (!failure || !LosesBoard(failure->status)) {
        m_status = m_board->status();
        return failure;
    }
    close();
    return failure;
}

QString BoardAccess::relayText(int relay) const
{
    return m_board->relayText(relay);
}
