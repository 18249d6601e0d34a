// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/measure.h"

#include <optional>
#include <string>
#include <vector>

// Every sample of every figure of the run, by key ("quillet9600.refresh"), in milliseconds
// (or MiB for memory, wake-ups a second for idle), and what went wrong with the rig.

void Add(const std::string &figure, double value);
std::optional<Summary> Figure(const std::string &key);
// The median of a figure, 0 when it has no samples (its row then says so).
double Median(const std::string &key);
// The samples of several figures as one.
std::optional<Summary> Pooled(const std::vector<std::string> &keys);

// The rig failed (a window that never showed, a line that never came): said on standard
// error and kept, so that the run ends non-zero.
void Fail(const std::string &what);
const std::vector<std::string> &Failures();

void Progress(const std::string &what);

// A baud rate as the figures' keys and names spell it.
std::string Baud(int baud);
