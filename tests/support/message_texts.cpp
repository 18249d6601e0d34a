// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/message_texts.h"

namespace {

// Recorded boxes and the expected ones a test builds go through the same formatter, so the two
// lists can be compared directly.
QString Title(MessageKind kind)
{
    return kind == MessageKind::Warning ? QStringLiteral("WARNING")
                                        : QStringLiteral("FILE WARNING");
}

QString Entry(const QString &title, const QString &text)
{
    return title + QStringLiteral(": ") + text;
}

} // namespace

QStringList MessageTexts(const QList<Message> &messages)
{
    QStringList texts;
    for (const Message &message : messages)
        texts << Entry(message.title, message.text);
    return texts;
}

QStringList Messages(MessageKind kind, const QString &text, int count)
{
    // Repeats one entry: a Warning saying "x" with count 2 gives "WARNING: x" twice, and count 0
    // an empty list.
    return QStringList(count, Entry(Title(kind), text));
}

QStringList Warnings(const QString &text, int count)
{
    return Messages(MessageKind::Warning, text, count);
}
