// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"
#include "bench/report.h"

#include <vector>

// The bare Qt button's click path: its click to wire less the ideal client's same line.
double BareOverhead(int baud);

// Every goal of the run, each a figure against its references from the same run.
std::vector<GoalRow> Goals(const Config &config);
