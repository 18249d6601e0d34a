// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/pulse_length.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// An optional sign, then digits with at most one decimal point among them. Checked character
// by character: a pattern would be compiled on every start of a program.
bool IsDecimal(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.sliced(1);
    return std::any_of(text.begin(), text.end(), IsDigit) && text.count(u'.') <= 1 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return IsDigit(c) || c == u'.'; });
}

} // namespace

std::optional<int> PulseMsFromSeconds(QStringView seconds)
{
    if (!IsDecimal(seconds))
        return std::nullopt;
    bool ok = false;
    const double value = seconds.toString().toDouble(&ok);
    const double ms = std::round(value * 1000);
    if (ok && std::isfinite(ms) && ms >= 1 && ms <= LongestPulseSeconds * 1000.0)
        return int(ms);
    return std::nullopt;
}
