// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// When a program opens a device: the start of its settle. A thread of its own, blocked on
// nothing but the kernel's IN_OPEN events of the device (inotify) and, where the process may
// (root, or an RLIMIT_RTPRIO), at real-time priority, so that no other thread of the machine
// can keep it from running once the event is there: it stamps each open as it wakes, tens
// of microseconds after the kernel made the event (the rig measures that delay), where a
// look taken by the benchmark's own thread after its other work came up to milliseconds
// late under load, and made the programs look that much faster.
class OpenWatch
{
public:
    using Clock = std::chrono::steady_clock;

    OpenWatch() = default;
    ~OpenWatch();
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Watches device from now on; false with error() when it cannot.
    bool start(const std::string &device);
    const std::string &error() const { return m_error; }
    // Whether the watching thread runs at real-time priority.
    bool realTime() const { return m_realTime; }

    // Every open stamped so far, oldest first.
    std::vector<Clock::time_point> opens() const;
    // The stamp of open number count (from 1), once there; nothing by the deadline.
    std::optional<Clock::time_point> waitForOpen(std::size_t count,
                                                 Clock::time_point deadline) const;
    // The last open of the first run of opens that is then quiet for quietFor (the programs
    // open, close and open again within a millisecond); nothing by the deadline.
    std::optional<Clock::time_point> lastOpen(Clock::time_point deadline,
                                              Clock::duration quietFor) const;

private:
    void run();

    int m_events = -1;
    int m_stop = -1;
    bool m_realTime = false;
    std::string m_error;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    std::vector<Clock::time_point> m_opens;
};
