// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/measure.h"

#include <optional>
#include <string>
#include <vector>

// A figure the benchmark judges: its median less the sum of its references, measured in the
// same run, may exceed them by at most `allowed`.
struct Reference {
    std::string name;
    double value = 0;
};

struct GoalRow {
    std::string figure;
    std::string unit; // "ms", "ms CPU", "/s"
    std::optional<Summary> measured;
    std::vector<Reference> references;
    double allowed = 0;
};

struct Verdicts {
    int met = 0;
    int missed = 0;
};

// One Markdown table; a figure without samples counts as missed.
Verdicts PrintGoals(const std::vector<GoalRow> &rows);

// A figure shown for what it tells, with no goal: the references and where time goes.
struct InfoRow {
    std::string what;
    std::string unit;
    std::optional<Summary> measured;
};
void PrintInfo(const std::string &heading, const std::vector<InfoRow> &rows);

// Three significant digits, at most two decimals.
std::string Number(double value);
