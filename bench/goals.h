// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"
#include "bench/report.h"

#include <vector>

// Every goal of the run, each a figure against its reference from the same run.
std::vector<GoalRow> Goals(const Config &config);
