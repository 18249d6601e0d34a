// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/idle_states.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char *LatencyDevice = "/dev/cpu_dma_latency";

} // namespace

IdleStatesHold::IdleStatesHold(bool take)
{
    if (!take) {
        m_description = "the kernel's own (--cold-cores): a core's wake-up from a deep idle "
                        "state adds to whichever side of a pair it falls on";
        return;
    }
    const int device = open(LatencyDevice, O_WRONLY | O_CLOEXEC);
    // The kernel reads the request as a 32-bit count of microseconds.
    const std::int32_t microseconds = 0;
    if (device >= 0 && write(device, &microseconds, sizeof microseconds) == sizeof microseconds) {
        m_device = device;
        m_description = std::string("held shallow through the run (PM QoS, ") + LatencyDevice +
                        " at 0 µs), so that no side of a pair waits for a core to wake";
        return;
    }
    const std::string reason = std::strerror(errno);
    if (device >= 0)
        close(device);
    m_description = std::string("the kernel's own (no hold: ") + LatencyDevice + ": " + reason +
                    "): a core's wake-up from a deep idle state adds to whichever side of a "
                    "pair it falls on, and the pairs spread wider";
}

IdleStatesHold::~IdleStatesHold()
{
    if (m_device >= 0)
        close(m_device);
}
