// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/relay_words.h"

#include "console/board_choice.h"
#include "link/digits.h"

#include <QStringList>

#include <algorithm>

// Turns the words that name relays on the command line into numbers from 1 to RelayCount.
// RelaysFrom takes a whole word and handles all and ranges itself; a single relay and both ends of
// a range go through RelayFrom, which tries a number first and a channel name second. On a wrong
// word both return nothing and leave a usage error in failure for the caller to pass on.
const QString HelpHint = HelpHintFor(QStringLiteral("relayctl"));

namespace {

// An optional minus, then digits.
bool IsWholeNumber(QStringView text)
{
    if (text.startsWith(u'-'))
        text = text.sliced(1);
    return IsDigits(text, text.size());
}

} // namespace

std::optional<int> RelayFrom(const QString &text, const Request &request, Failure &failure)
{
    // A word that looks like a number is never looked up as a name, so a channel called "12"
    // cannot be reached by it. 0, -3 and a number too large for int, where ok turns false, all end
    // in the same error.
    if (IsWholeNumber(text)) {
        bool ok = false;
        const int relay = text.toInt(&ok);
        if (ok && relay >= 1 && relay <= protocol::RelayCount)
            return relay;
        failure = UsageError(QStringLiteral("there is no relay %1: give 1 to %2%3.")
                                 .arg(text)
                                 .arg(protocol::RelayCount)
                                 .arg(HelpHint));
        return std::nullopt;
    }
    // The name as the setup file has it, then in any letter case.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        // The list starts afresh for each pass. With relays named Pump and pump, the word pump
        // fits one in the exact pass and returns it, while PUMP fits none there and both in the
        // second, which is an error.
        QList<int> matches;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay) {
            const QString name = request.relayName(relay).trimmed();
            if (!name.isEmpty() && name.compare(text.trimmed(), sensitivity) == 0)
                matches << relay;
        }
        if (matches.size() == 1)
            return matches.front();
        if (matches.size() > 1) {
            QStringList numbers;
            for (const int relay : matches)
                numbers << QString::number(relay);
            failure = UsageError(
                QStringLiteral("the channel name \"%1\" fits relays %2: give the relay's number.")
                    .arg(text, numbers.join(QStringLiteral(", "))));
            return std::nullopt;
        }
    }
    const bool named = std::any_of(request.names.begin(), request.names.end(),
                                   [](const QString &name) { return !name.trimmed().isEmpty(); });
    failure = UsageError(
        named ? QStringLiteral("no relay is named \"%1\" in the setup file: give 1 to %2 or a "
                               "channel name%3.")
                    .arg(text)
                    .arg(protocol::RelayCount)
                    .arg(HelpHint)
              : QStringLiteral("there is no relay \"%1\": give 1 to %2, or a channel name with "
                               "--setup FILE%3.")
                    .arg(text)
                    .arg(protocol::RelayCount)
                    .arg(HelpHint));
    return std::nullopt;
}

std::optional<QList<int>> RelaysFrom(const QString &text, const Request &request, Failure &failure)
{
    if (text.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        QList<int> all;
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            all << relay;
        return all;
    }
    // The search starts at the second character, so the minus of -3 makes no range and RelayFrom
    // reports the number. A name such as pump-2 has a dash but no digits before it, and is left to
    // RelayFrom as well.
    const qsizetype dash = text.indexOf(u'-', 1);
    if (dash > 0 && IsDigits(QStringView(text).left(dash), 9) &&
        IsDigits(QStringView(text).sliced(dash + 1), 9)) {
        const std::optional<int> from = RelayFrom(text.left(dash), request, failure);
        // The second end is read only when the first was good, so failure keeps the first error.
        const std::optional<int> to =
            from ? RelayFrom(text.mid(dash + 1), request, failure) : std::nullopt;
        if (!to)
            return std::nullopt;
        // 3-3 passes and gives one relay; 5-2 is refused with the hint 2-5.
        if (*from > *to) {
            failure = UsageError(QStringLiteral("the range %1 runs backwards: give %2-%3%4.")
                                     .arg(text)
                                     .arg(*to)
                                     .arg(*from)
                                     .arg(HelpHint));
            return std::nullopt;
        }
        QList<int> range;
        for (int relay = *from; relay <= *to; ++relay)
            range << relay;
        return range;
    }
    if (const std::optional<int> relay = RelayFrom(text, request, failure))
        return QList<int>{*relay};
    return std::nullopt;
}
