// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QStringView>

#include <algorithm>

// The numbers of a command line are checked character by character: a pattern would be
// compiled on every start.
inline bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// 1 to most ASCII digits, nothing else.
inline bool IsDigits(QStringView text, qsizetype most)
{
    return !text.isEmpty() && text.size() <= most && std::all_of(text.begin(), text.end(), IsDigit);
}
