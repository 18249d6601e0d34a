// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "mqtt/topics.h"

#include "link/protocol.h"

// Builds the topics from one base that already ends in a slash, and turns received topics and
// payloads back into commands. The subscription patterns let more through than is valid, so
// commandFor() makes the exact check on what arrives.
Topics::Topics(const QString &prefix, const QString &id) : m_base(prefix + u'/' + id + u'/') {}

QString Topics::availability() const
{
    return m_base + QStringLiteral("availability");
}

QString Topics::relay(int relay) const
{
    return m_base + QStringLiteral("relay/") + QString::number(relay);
}

QString Topics::relayName(int relay) const
{
    // The parameter hides the method of the same name, so this-> is needed to call it.
    return this->relay(relay) + QStringLiteral("/name");
}

QString Topics::status() const
{
    return m_base + QStringLiteral("status");
}

QString Topics::error() const
{
    return m_base + QStringLiteral("error");
}

QString Topics::relaySet(int relay) const
{
    return this->relay(relay) + QStringLiteral("/set");
}

QString Topics::relayPulse(int relay) const
{
    return this->relay(relay) + QStringLiteral("/pulse");
}

QString Topics::allOffSet() const
{
    return m_base + QStringLiteral("all-off/set");
}

QString Topics::refreshSet() const
{
    return m_base + QStringLiteral("refresh/set");
}

QStringList Topics::commandPatterns() const
{
    // The + stands for one whole level: relay/3/set arrives, but so does relay/99/set, which
    // commandFor() turns down.
    return {m_base + QStringLiteral("relay/+/set"), m_base + QStringLiteral("relay/+/pulse"),
            allOffSet(), refreshSet()};
}

std::optional<Topics::Command> Topics::commandFor(const QString &topic) const
{
    if (!topic.startsWith(m_base))
        return std::nullopt;
    const QString rest = topic.mid(m_base.size());
    if (rest == u"all-off/set")
        return Command{Kind::AllOff, 0};
    if (rest == u"refresh/set")
        return Command{Kind::Refresh, 0};
    // Empty parts are kept: "relay//set" has three parts and fails as a number, while
    // "relay/3/set/" has four and stops here.
    const QStringList parts = rest.split(u'/');
    if (parts.size() != 3 || parts[0] != u"relay")
        return std::nullopt;
    // Exactly the number's digits, as the bridge publishes it: "03" or "+3" is no relay.
    const QString &number = parts[1];
    bool ok = false;
    const int relay = number.toInt(&ok);
    if (!ok || QString::number(relay) != number || relay < 1 || relay > protocol::RelayCount)
        return std::nullopt;
    if (parts[2] == u"set")
        return Command{Kind::RelaySet, relay};
    if (parts[2] == u"pulse")
        return Command{Kind::RelayPulse, relay};
    return std::nullopt;
}

QString TopicSafe(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        // Plain ASCII ranges, so accented letters go too: "Lab 2/é" becomes "Lab_2__". Different
        // texts can end up the same, as "a b" and "a/b" both give "a_b".
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        safe += keep ? c : QChar(u'_');
    }
    return safe;
}

std::optional<SetPayload> ParseSetPayload(const QByteArray &payload)
{
    // " on\n" becomes "ON". An empty payload matches no word and gives nothing.
    const QByteArray word = payload.trimmed().toUpper();
    if (word == "ON")
        return SetPayload::On;
    if (word == "OFF")
        return SetPayload::Off;
    if (word == "TOGGLE")
        return SetPayload::Toggle;
    return std::nullopt;
}
