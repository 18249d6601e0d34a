// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/report.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Fixed(double value, int decimals)
{
    // A longer result is cut to 63 characters by snprintf, not written past the buffer.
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
    // The sign is left out of the choice of decimals, as a figure less its references can be
    // negative: -12.34 gives "-12.3".
    const double magnitude = std::abs(value);
    // The decimals are chosen before rounding, so a value just under a limit keeps the extra one:
    // 99.96 prints as "100.0", 100.4 as "100".
    return Fixed(value, magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2);
}

Verdicts PrintGoals(const std::vector<GoalRow> &rows)
{
    Verdicts verdicts;
    std::printf(
        "| Figure | Median | Range (n) | References (same run) | Over them | Allowed | Met |\n");
    std::printf("|---|---:|---:|---|---:|---:|---|\n");
    for (const GoalRow &row : rows) {
        std::string references;
        double sum = 0;
        for (const Reference &reference : row.references) {
            references +=
                (references.empty() ? "" : " + ") + reference.name + " " + Number(reference.value);
            sum += reference.value;
        }
        const std::string allowed = "≤ " + Number(row.allowed) + " " + row.unit;
        // Tested before the median is read below; the row still shows its references and limit.
        if (!row.measured || row.measured->count == 0) {
            ++verdicts.missed;
            std::printf("| %s | no samples | | %s | | %s | **no** |\n", row.figure.c_str(),
                        references.c_str(), allowed.c_str());
            continue;
        }
        // With a median of 5.30 and references of 1.20 and 3.90, this is 0.20; below zero it meets
        // any limit that is not negative.
        const double over = row.measured->median - sum;
        // Compares unrounded values, so 0.254 against 0.25 is missed although both print as 0.25.
        const bool met = over <= row.allowed;
        ++(met ? verdicts.met : verdicts.missed);
        std::printf("| %s | %s %s | %s | %s | %s %s | %s | %s |\n", row.figure.c_str(),
                    Number(row.measured->median).c_str(), row.unit.c_str(),
                    Range(*row.measured).c_str(), references.c_str(), Number(over).c_str(),
                    row.unit.c_str(), allowed.c_str(), met ? "yes" : "**no**");
    }
    return verdicts;
}

void PrintInfo(const std::string &heading, const std::vector<InfoRow> &rows)
{
    // The leading newline ends whatever was printed before, since Markdown needs a blank line
    // ahead of a table.
    std::printf("\n| %s | Median | Range (n) |\n|---|---:|---:|\n", heading.c_str());
    for (const InfoRow &row : rows) {
        if (!row.measured || row.measured->count == 0) {
            std::printf("| %s | no samples | |\n", row.what.c_str());
            continue;
        }
        std::printf("| %s | %s %s | %s |\n", row.what.c_str(), Number(row.measured->median).c_str(),
                    row.unit.c_str(), Range(*row.measured).c_str());
    }
}
