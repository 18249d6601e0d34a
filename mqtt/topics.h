// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The bridge's topics, all under <prefix>/<id>/:
//   availability          out, retained (and the last will): online / offline
//   relay/<n>             out, retained: ON / OFF as the board answered
//   relay/<n>/name        out, retained: the channel name, when the setup file gives one
//   status                out, retained: relayctl --json status's JSON
//   error                 out, not retained: a relay that did not follow, a refused command
//   relay/<n>/set         in: ON / OFF (any letter case), TOGGLE
//   relay/<n>/pulse       in: seconds, as relayctl pulse takes them
//   all-off/set           in: anything
//   refresh/set           in: anything: read the board now
class Topics
{
public:
    Topics(const QString &prefix, const QString &id);

    QString base() const { return m_base; }
    QString availability() const;
    QString relay(int relay) const;
    QString relayName(int relay) const;
    QString status() const;
    QString error() const;
    QString relaySet(int relay) const;
    QString relayPulse(int relay) const;
    QString allOffSet() const;
    QString refreshSet() const;
    // What the bridge subscribes to for its commands.
    QStringList commandPatterns() const;

    enum class Kind { RelaySet, RelayPulse, AllOff, Refresh };
    struct Command {
        Kind kind = Kind::Refresh;
        int relay = 0; // RelaySet, RelayPulse: 1..RelayCount
    };
    // Which command a topic carries; nothing for a topic that is none of them.
    std::optional<Command> commandFor(const QString &topic) const;

private:
    QString m_base; // "<prefix>/<id>/"
};

// Only what is safe in one level of a topic and in a Home Assistant id: letters, digits, '-'
// and '_'; every other character becomes '_' (so '/', '+', '#' never reach a topic).
QString TopicSafe(const QString &text);

// A relay/<n>/set payload: ON, OFF or TOGGLE, in any letter case, spaces around ignored.
enum class SetPayload { On, Off, Toggle };
std::optional<SetPayload> ParseSetPayload(const QByteArray &payload);
