// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "desktop/window_platform.h"

#include <QStringList>

// The kinds of box the programs show, by their titles.
enum class MessageKind { Warning, FileWarning };

// The boxes shown, each as "TITLE: text", in order.
QStringList MessageTexts(const QList<Message> &messages);

// count boxes of one kind saying text, as MessageTexts writes them.
QStringList Messages(MessageKind kind, const QString &text, int count = 1);
QStringList Warnings(const QString &text, int count = 1);
