// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/samples.h"

#include "bench/report.h"

#include <cstdio>
#include <map>

namespace {

// The run's one store of samples, shared by every function below. Add makes a key on its first
// sample; the readers look keys up with find, so asking for a figure that was never taken leaves
// no empty entry behind. Nothing here locks it, so adding and reading must not overlap between
// threads.
std::map<std::string, std::vector<double>> samples;

} // namespace

void Add(const std::string &figure, double value)
{
    samples[figure].push_back(value);
}

double AddTimed(const std::string &figure, double ms, double floorMs, double slackMs)
{
    // The slack only loosens the check: with a floor of 10 ms and 2 ms of slack, 8.5 passes (10.5)
    // and 7.9 fails (9.9). The sample is stored as measured, without the slack.
    if (ms + slackMs < floorMs)
        Fail(figure + ": " + Number(ms) + " ms, below the " + Number(floorMs) +
             " ms its bytes take on the line: the clock that took it is wrong");
    Add(figure, ms);
    return ms;
}

std::optional<Summary> Figure(const std::string &key)
{
    const auto found = samples.find(key);
    if (found == samples.end() || found->second.empty())
        return std::nullopt;
    return Summarise(found->second);
}

double Median(const std::string &key)
{
    const auto summary = Figure(key);
    return summary ? summary->median : 0;
}

std::optional<Summary> Pooled(const std::vector<std::string> &keys)
{
    // The samples themselves are joined before summarising, so a figure with more samples weighs
    // more. A key without samples adds nothing, and a key given twice counts twice.
    std::vector<double> all;
    for (const std::string &key : keys) {
        if (const auto found = samples.find(key); found != samples.end())
            all.insert(all.end(), found->second.begin(), found->second.end());
    }
    if (all.empty())
        return std::nullopt;
    return Summarise(all);
}

void Fail(const std::string &what)
{
    std::fprintf(stderr, "relay_bench: %s\n", what.c_str());
    throw RigFailure(what);
}

void Progress(const std::string &what)
{
    std::fprintf(stderr, "  %s\n", what.c_str());
}

std::string Baud(int baud)
{
    return std::to_string(baud);
}
