// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/link_timing.h"

#include <string>

// The parts of the benchmark a run may be limited to (--only): the windows' and relayctl's, or
// the MQTT bridge's.
enum class Part { All, Programs, Bridge };

// What a run of the benchmark was asked for on its command line.
struct Config {
    std::string bin;
    int runs = 12;
    int rounds = 2;
    int idleSeconds = 10;
    std::string qtVersion = "unknown";
    bool keep = false;
    // Leaves the cores' idle states to the kernel, rather than holding them shallow
    // (bench/idle_states.h).
    bool coldCores = false;
    // The machine's own lock folder, bound here when a tmpfs of the benchmark's own hides it
    // (scripts/benchmark.sh); empty when the lock folder is the machine's.
    std::string machineLocks;
    Part only = Part::All;
};

constexpr int Bauds[] = {1200, 9600, 57600, 115200};
// The rates the bridge's figures are taken at.
constexpr int BridgeBauds[] = {9600, 115200};
// The starts a start-up figure needs before its median is a verdict: a shorter run checks the
// rig, and says so.
constexpr int VerdictRuns = 12;
