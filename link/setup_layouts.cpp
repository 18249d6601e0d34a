// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_layouts.h"

#include "link/protocol.h"

namespace setupfile {

const SetupLayout &Layout(SetupVariant variant)
{
    static const SetupLayout brenlow{
        QStringLiteral("BrenlowSetup.dat"),
        QStringLiteral(" not found. Line 1 is commport, line 2 is baud rate, Line 3 is length in "
                       "seconds to cycle power."),
        {
            {FieldKind::PortNumber, QStringLiteral("the port number")},
            {FieldKind::BaudRate, QStringLiteral("the baud rate")},
            {FieldKind::CycleLength, QStringLiteral("the cycle length")},
        },
    };
    static const SetupLayout quillet = [] {
        SetupLayout layout{
            QStringLiteral("QuilletSetup.dat"),
            QStringLiteral(" not found. Line 1 is commport, line 2 is baud rate, lines 3 - %1 are "
                           "names for the %2 relay channels.")
                .arg(2 + protocol::RelayCount)
                .arg(protocol::RelayCount),
            {
                {FieldKind::PortNumber, QStringLiteral("the port number")},
                {FieldKind::BaudRate, QStringLiteral("the baud rate")},
            },
        };
        for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
            layout.fields.push_back(
                {FieldKind::RelayName, QStringLiteral("the name of relay %1").arg(relay), relay});
        }
        return layout;
    }();
    return variant == SetupVariant::Brenlow ? brenlow : quillet;
}

} // namespace setupfile
