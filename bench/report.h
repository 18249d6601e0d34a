// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/measure.h"

#include <optional>
#include <string>
#include <vector>

// A figure the benchmark judges against its reference, measured in the same run: either the
// median of the pairs' differences (each sample of the figure less the reference's sample
// taken just before it) or, without pairs, the figure's median less the reference's; it may
// exceed it by at most `allowed`.
struct Reference {
    std::string name;
    double value = 0;
};

struct GoalRow {
    std::string figure;
    std::string unit; // "ms", "MiB", "/s", or none
    std::optional<Summary> measured;
    Reference reference;
    bool paired = false;
    std::optional<Summary> pairs; // the differences, when paired
    double allowed = 0;
    // Met only below `allowed` ("ahead of the reference"), not at it.
    bool strictlyBelow = false;
    // What the differences are, as the table says it: pairs, or each sample less its own floor.
    std::string differences = "pairs";
};

struct Verdicts {
    int met = 0;
    int missed = 0;
};

// A goal without samples is the rig's failure, never the program's miss: fails (Fail) with
// the first such figure.
void RequireSamples(const std::vector<GoalRow> &rows);
// One Markdown table.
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
