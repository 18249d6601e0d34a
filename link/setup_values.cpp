// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_values.h"

#include "link/link_timing.h"
#include "link/setup_numbers.h"
#include "link/setup_text.h"

#include <cstdint>

namespace setupfile {

namespace {

// "read: 0" when the file holds the number itself, otherwise what it holds and what that
// reads as: "reads "x" as 0".
QString ReadAs(QByteArrayView raw, std::int16_t value)
{
    const QString held = Shown(TrimBlanks(raw));
    // The text itself is compared, not its value: "0" gives "read: 0", but "00" and an empty field
    // are quoted together with the 0 they read as.
    if (held == QString::number(value))
        return QStringLiteral("read: %1").arg(value);
    return QStringLiteral("reads \"%1\" as %2").arg(held).arg(value);
}

} // namespace

// Returns nothing when the value was taken. A refusal leaves the record as it was, since values
// are stored after their checks have passed.
std::optional<Refusal> TakeValue(const FieldRow &row, const QByteArray &bytes, SetupRecord &record,
                                 const RelayNameSink &sink)
{
    switch (row.kind) {
    case FieldKind::BaudRate: {
        const BaudStatus baud = ReadBaudRate(bytes, record.BaudRate);
        if (baud == BaudStatus::Ok)
            return std::nullopt;
        // The text from the file is filled in last, because a "%1" inside it would otherwise be
        // taken for a place marker by the next arg().
        Refusal refused{QStringLiteral("%1 must be a whole number from %2 to %3 (read: \"%4\").")
                            .arg(row.name)
                            .arg(LowestBaudRate)
                            .arg(HighestBaudRate)
                            .arg(Shown(TrimBlanks(bytes))),
                        QString()};
        // A whole number that is merely too low gets the reason underneath; other refused rates do
        // not.
        if (baud == BaudStatus::TooSlow) {
            refused.secondary =
                QStringLiteral(
                    "Slower lines cannot carry a status request and its reply within the "
                    "%1 seconds a reading may take.")
                    .arg(StatusGiveUpMs / 1000);
        }
        return refused;
    }
    case FieldKind::PortNumber:
    case FieldKind::CycleLength: {
        const bool isCycle = row.kind == FieldKind::CycleLength;
        const QString range =
            isCycle ? QStringLiteral("1 to 32767") : QStringLiteral("-32768 to 32767");
        std::int16_t value = 0;
        switch (ParseInt16(bytes, value)) {
        // Text without a number arrives here as 0. A port number takes that 0, while a cycle
        // length is refused by the test for less than 1 below.
        case NumberStatus::Ok:
            break;
        case NumberStatus::NotWhole:
            return Refusal{QStringLiteral("%1 is not a whole number (read: \"%2\"). It must be a "
                                          "whole number from %3.")
                               .arg(row.name, Shown(TrimBlanks(bytes)), range),
                           QString()};
        case NumberStatus::OutOfRange:
            return Refusal{QStringLiteral("%1 must be a whole number from %2 (read: %3).")
                               .arg(row.name, range, Shown(TrimBlanks(bytes))),
                           QString()};
        }
        if (!isCycle) {
            record.CommPortNumber = value;
            // The text is kept beside the number because "abc" and "0" both give port 0 and differ
            // only here.
            record.CommPortText = Shown(TrimBlanks(bytes));
        } else if (value < 1) {
            return Refusal{QStringLiteral("%1 must be at least 1 second (%2).")
                               .arg(row.name, ReadAs(bytes, value)),
                           QString()};
        } else {
            record.CycleSeconds = value;
        }
        return std::nullopt;
    }
    case FieldKind::RelayName: {
        // Relays count from 1 and the array from 0, so relay 1 is RelayNames[0]. A row of this
        // kind must set its relay: with the default of 0 the index would wrap round to a huge
        // number.
        QString &name = record.RelayNames[std::size_t(row.relay - 1)];
        // The name is not trimmed, so blanks round it are kept.
        name = DecodeText(bytes);
        if (sink)
            sink(row.relay, name);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace setupfile
