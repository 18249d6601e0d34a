// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/setup_numbers.h"

#include "link/link_timing.h"
#include "link/setup_text.h"

#include <algorithm>

namespace setupfile {

namespace {

// Reads numbers from a field's raw bytes under two different rules. ParseInt16() accepts a sign
// and counts text that does not begin with a number as 0, while ReadBaudRate() accepts digits and
// nothing else. Both trim blanks first and hold the running value under a ceiling, so that a long
// row of digits cannot overflow it.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

NumberStatus ParseInt16(QByteArrayView raw, std::int16_t &value)
{
    const QByteArrayView s = TrimBlanks(raw);
    value = 0;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // So "", "-" and "abc" are Ok with 0, while "12x" has begun a number and ends as NotWhole.
    if (i >= s.size() || !IsDigit(s[i]))
        return NumberStatus::Ok;

    std::int64_t magnitude = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (s[i] - '0'), 1'000'000);
    if (i < s.size())
        return NumberStatus::NotWhole;

    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v < INT16_MIN || v > INT16_MAX)
        return NumberStatus::OutOfRange;
    value = static_cast<std::int16_t>(v);
    return NumberStatus::Ok;
}

BaudStatus ReadBaudRate(QByteArrayView raw, qint32 &rate)
{
    const QByteArrayView s = TrimBlanks(raw);
    if (s.isEmpty())
        return BaudStatus::NotARate;
    std::int64_t value = 0;
    for (const char c : s) {
        if (!IsDigit(c))
            return BaudStatus::NotARate;
        value = std::min<std::int64_t>(value * 10 + (c - '0'), 10'000'000);
    }
    // 0 is refused here as no rate at all, before the TooSlow test could catch it.
    if (value > HighestBaudRate || value < 1)
        return BaudStatus::NotARate;
    if (value < LowestBaudRate)
        return BaudStatus::TooSlow;
    rate = qint32(value);
    return BaudStatus::Ok;
}

} // namespace setupfile
