// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts a program in a working folder with its output in a log file; -1 when it could not.
// The child runs on the X display of the benchmark (QT_QPA_PLATFORM=xcb).
pid_t StartProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &workingDir, const std::string &logFile);

// Ends a program the benchmark started: SIGTERM, then SIGKILL if it lingers; reaps it.
void EndProgram(pid_t pid);

struct CpuTime
{
    double statMs = 0;  // utime + stime of /proc/<pid>/stat, in clock ticks (10 ms steps)
    double schedMs = 0; // run time of every thread from /proc/<pid>/task/*/schedstat, in ns
};
std::optional<CpuTime> ReadCpuTime(pid_t pid);

// VmHWM of /proc/<pid>/status: the peak resident set so far, in KiB.
std::optional<double> ReadPeakRssKiB(pid_t pid);

double Milliseconds(std::chrono::steady_clock::duration duration);

// Line time of count bytes at a baud rate, 8N1: ten bits a byte.
double LineMs(int bytes, int baud);

struct Summary
{
    std::size_t count = 0;
    double median = 0;
    double low = 0;
    double high = 0;
};
Summary Summarise(std::vector<double> values);
