// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// Keeps the machine's cores out of their deep idle states while the benchmark runs: the
// kernel's PM QoS request for a wake-up latency of 0 µs (/dev/cpu_dma_latency), held for as
// long as the file stays open, and dropped by the kernel when this process ends. A core that
// has halted takes tens of microseconds to run again (a virtual machine's halted vCPU more,
// and by a varying amount), and which side of a pair pays for that is chance: each click
// wakes the X server, the program and the emulator, each after milliseconds of sleep. Held,
// a pair's difference is the two programs' work; left to the kernel, the same pairs spread
// several times wider and their medians move by about the allowance from run to run.
class IdleStatesHold
{
public:
    // Takes the hold, unless asked not to (then the cores' idle states stay the kernel's).
    explicit IdleStatesHold(bool take);
    ~IdleStatesHold();
    IdleStatesHold(const IdleStatesHold &) = delete;
    IdleStatesHold &operator=(const IdleStatesHold &) = delete;

    // One line for the report: the hold, or why there is none.
    const std::string &describe() const { return m_description; }

private:
    int m_device = -1;
    std::string m_description;
};
