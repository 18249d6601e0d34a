// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/protocol_qt.h"

#include <QString>
#include <optional>

// The relays' states as the board reported them: one state character per relay, relay 1
// first, as the status reply carries them; only protocol::OnState means on.
class RelayStatus
{
public:
    // No reading: no text, and every relay reads off.
    RelayStatus() = default;

    // The states of a reply; nothing unless there are exactly protocol::RelayCount of them.
    static std::optional<RelayStatus> FromStates(const QString &states)
    {
        if (!protocol::HasStatusLength(states))
            return std::nullopt;
        RelayStatus status;
        status.m_states = states;
        return status;
    }

    // Relay 1 to protocol::RelayCount; any other number is no relay, and off.
    bool isOn(int relay) const
    {
        return relay >= 1 && relay <= m_states.size() && protocol::IsOn(m_states.at(relay - 1));
    }

    // The states as the reply gave them ("0100000000"), what Quillet's STATUS label shows.
    const QString &text() const { return m_states; }

    bool operator==(const RelayStatus &) const = default;

private:
    QString m_states;
};
