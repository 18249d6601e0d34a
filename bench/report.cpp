// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/report.h"

#include "bench/samples.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Range(const Summary &s)
{
    return Number(s.low) + "–" + Number(s.high) + " (" + std::to_string(s.count) + ")";
}

} // namespace

std::string Number(double value)
{
    // The sign is dropped only to choose the decimals, so a difference of -12.34 prints as
    // "-12.3".
    const double magnitude = std::abs(value);
    // Decimals are chosen before rounding: 123.4 gives "123" and 1.234 gives "1.23", but 9.996
    // gives "10.00".
    return Fixed(value, magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2);
}

void RequireSamples(const std::vector<GoalRow> &rows)
{
    for (const GoalRow &row : rows) {
        // PrintGoals dereferences both optionals unchecked, so this has to pass before it runs.
        if (!row.measured || (row.paired && !row.pairs))
            Fail("no samples for \"" + row.figure + "\"");
    }
}

Verdicts PrintGoals(const std::vector<GoalRow> &rows)
{
    Verdicts verdicts;
    std::printf("| Figure | Median | Range (n) | Reference (same run), median | Over it | Allowed "
                "| Met |\n");
    std::printf("|---|---:|---:|---|---:|---:|---|\n");
    for (const GoalRow &row : rows) {
        const std::string unit = row.unit.empty() ? "" : " " + row.unit;
        // The median of the differences need not equal the difference of the medians: samples 1,
        // 5, 6 against 0, 2, 9 differ by 1, 3, -3, so this is 1, not 5 - 2 = 3.
        const double over =
            row.paired ? row.pairs->median : row.measured->median - row.reference.value;
        // Judged on unrounded values: 0.104 against an allowed 0.1 misses, though both print as
        // 0.10.
        const bool met = row.strictlyBelow ? over < row.allowed : over <= row.allowed;
        ++(met ? verdicts.met : verdicts.missed);
        std::string overText = Number(over) + unit;
        if (row.paired)
            overText += " (" + row.differences + " " + Range(*row.pairs) + ")";
        std::printf("| %s | %s%s | %s | %s %s | %s | %s %s%s | %s |\n", row.figure.c_str(),
                    Number(row.measured->median).c_str(), unit.c_str(),
                    Range(*row.measured).c_str(), row.reference.name.c_str(),
                    Number(row.reference.value).c_str(), overText.c_str(),
                    row.strictlyBelow ? "<" : "≤", Number(row.allowed).c_str(), unit.c_str(),
                    met ? "yes" : "**no**");
    }
    return verdicts;
}

void PrintInfo(const std::string &heading, const std::vector<InfoRow> &rows)
{
    std::printf("\n| %s | Median | Range (n) |\n|---|---:|---:|\n", heading.c_str());
    for (const InfoRow &row : rows) {
        // Without a goal to judge, an empty figure gets its own row instead of stopping the run.
        if (!row.measured || row.measured->count == 0) {
            std::printf("| %s | no samples | |\n", row.what.c_str());
            continue;
        }
        std::printf("| %s | %s %s | %s |\n", row.what.c_str(), Number(row.measured->median).c_str(),
                    row.unit.c_str(), Range(*row.measured).c_str());
    }
}
