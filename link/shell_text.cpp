// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/shell_text.h"

#include <algorithm>

// Passes a non-empty path of listed ASCII characters through unchanged and single-quotes any
// other, so an empty path becomes ''.
QString ShellQuoted(const QString &path)
{
    const auto plain = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               QStringView(u"/._-+:,@%=").contains(c);
    };
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), plain))
        return path;
    QString quoted = path;
    // No escape works inside single quotes, so each quote closes, escapes and reopens: it's
    // becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
