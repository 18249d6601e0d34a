// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/config.h"
#include "bench/report.h"

#include <string>
#include <vector>

// A bare Qt button's click path: its click to wire less the ideal client's same line.
// button "fair": the early one, which acts on the release as the programs do (the reference);
// "bare": the stock QPushButton, which repaints before it acts (shown for information).
double ClickPath(const std::string &button, int baud);
// What the stock button's repaint before it acts adds to its click path (stock less early).
double RepaintBeforeActing(int baud);
// What the bare window's click to the answer painted takes over the ideal client's status
// query and the early button's click path: a window's share that does nothing else, measured
// as REFRESH is (shown for information).
double BareAnswerOver(int baud);

// Every goal of the run, each a figure against its references from the same run.
std::vector<GoalRow> Goals(const Config &config);
