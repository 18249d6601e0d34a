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

// A program run to its end: from just before its start to its exit reaped, in ms, and its
// exit code (-1 when a signal ended it). Nothing when it could not be started.
struct Exited {
    double ms = 0;
    int code = -1;
};
std::optional<Exited> RunToExit(const std::string &program,
                                const std::vector<std::string> &arguments,
                                const std::string &workingDir, const std::string &logFile);

// What a process has used of the processors so far.
struct CpuTime {
    // Time on a CPU, to the nanosecond, of all its threads, ended ones included: the process's
    // CPU clock (clock_getcpuclockid), the sum of the first fields of its threads' schedstat.
    // /proc/<pid>/stat's utime + stime count the same in 10 ms ticks and are not used.
    double onCpuMs = 0;
    // Times its living threads were put on a CPU (the third field of every
    // /proc/<pid>/task/*/schedstat): an idle program's wake-ups.
    unsigned long long runs = 0;
};
std::optional<CpuTime> ReadCpuTime(pid_t pid);

// The processors this process may run on (sched_getaffinity, as taskset leaves it) and how
// many the machine has.
struct Cores {
    int usable = 0;
    int online = 0;
    std::string list; // e.g. "0-1" or "0,2,5-7"
};
Cores UsableCores();

// VmHWM of /proc/<pid>/status: the peak resident set so far, in KiB.
std::optional<double> ReadPeakRssKiB(pid_t pid);
// Private_Dirty of /proc/<pid>/smaps_rollup: the memory the process has written and holds
// for itself alone (its heap, its stacks, the pages of its libraries it relocated), in KiB;
// what it costs the machine beyond the libraries' pages every Qt program shares.
std::optional<double> ReadPrivateDirtyKiB(pid_t pid);

double Milliseconds(std::chrono::steady_clock::duration duration);

// Line time of count bytes at a baud rate, 8N1: ten bits a byte.
double LineMs(int bytes, int baud);

struct Summary {
    std::size_t count = 0;
    double median = 0;
    double low = 0;
    double high = 0;
};
Summary Summarise(std::vector<double> values);
