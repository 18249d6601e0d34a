// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "bench/measure.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Every sample of every figure of the run, by key ("quillet9600.refresh"), in milliseconds
// (or MiB for memory, wake-ups a second for idle), and what went wrong with the rig.

void Add(const std::string &figure, double value);
// A time that includes the line time of some bytes at the emulator's pace: one shorter than
// that floor cannot have happened, so the clock that took it is wrong and the rig fails. A
// time known only to within slackMs (a pixel change, seen between two readings) fails when
// even its latest bound is short. Returns the time.
double AddTimed(const std::string &figure, double ms, double floorMs, double slackMs = 0);
std::optional<Summary> Figure(const std::string &key);
// The median of a figure, 0 when it has no samples.
double Median(const std::string &key);
// The samples of several figures as one.
std::optional<Summary> Pooled(const std::vector<std::string> &keys);

// The rig failed (a window that never showed, a line that never came, a figure below what
// the line allows or without samples): thrown by Fail, which says it on standard error, and
// caught by main, which stops the run with that reason and no verdict.
class RigFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const std::string &what);

void Progress(const std::string &what);

// A baud rate as the figures' keys and names spell it.
std::string Baud(int baud);
