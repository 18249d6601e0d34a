// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/pulse_length.h"

#include "link/digits.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

// An optional sign, then digits with at most one decimal point among them, checked character
// by character.
bool IsDecimal(QStringView text)
{
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.sliced(1);
    return std::any_of(text.begin(), text.end(), IsDigit) && text.count(u'.') <= 1 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return IsDigit(c) || c == u'.'; });
}

} // namespace

std::optional<double> pulse::DecimalSeconds(QStringView seconds)
{
    bool ok = IsDecimal(seconds);
    const double value = ok ? seconds.toString().toDouble(&ok) : 0;
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<int> pulse::MsFromSeconds(QStringView seconds)
{
    const std::optional<double> value = DecimalSeconds(seconds);
    if (value && *value >= 0.001 && *value <= double(LongestSeconds))
        return int(std::round(*value * 1000));
    return std::nullopt;
}
