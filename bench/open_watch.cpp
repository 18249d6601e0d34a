// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/open_watch.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Above every ordinary thread; below the kernel's own real-time threads (99).
constexpr int WatchPriority = 50;

} // namespace

// Joined before the closes, since run() polls both descriptors. After a failed start() there is no
// thread, and a descriptor may still be -1.
OpenWatch::~OpenWatch()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // run() does not read this count, so m_stop stays readable and the thread sees it even if
        // it is busy storing stamps now.
        [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    if (m_events >= 0)
        close(m_events);
    if (m_stop >= 0)
        close(m_stop);
}

// Call it once per object: a second call would assign over a running m_thread, which ends the
// process. It returns true only after the thread has settled its priority, so realTime() holds
// from then on.
bool OpenWatch::start(const std::string &device)
{
    m_events = inotify_init1(IN_CLOEXEC);
    m_stop = eventfd(0, EFD_CLOEXEC);
    // Added before the thread exists: an open in between waits in the inotify queue until the
    // thread first polls.
    if (m_events < 0 || m_stop < 0 || inotify_add_watch(m_events, device.c_str(), IN_OPEN) < 0) {
        m_error = "cannot watch " + device + ": " + std::strerror(errno);
        return false;
    }
    std::mutex started;
    std::condition_variable ready;
    bool running = false;
    m_thread = std::thread([&] {
        // On Linux the policy is the calling thread's own.
        const sched_param priority{WatchPriority};
        const bool realTime = sched_setscheduler(0, SCHED_FIFO, &priority) == 0;
        {
            // Told under the lock: start() returns, and its locals go, only once it is free.
            const std::lock_guard lock(started);
            m_realTime = realTime;
            running = true;
            ready.notify_one();
        }
        run();
    });
    std::unique_lock lock(started);
    ready.wait(lock, [&] { return running; });
    return true;
}

void OpenWatch::run()
{
    pollfd watched[] = {{m_events, POLLIN, 0}, {m_stop, POLLIN, 0}};
    while (true) {
        if (poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        // Taken before the read and the lock, so that neither adds to the stamp.
        const Clock::time_point woke = Clock::now();
        if (watched[1].revents)
            return;
        if (!watched[0].revents)
            continue;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(m_events, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        int opens = 0;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // The kernel also sends events that were not asked for, such as IN_IGNORED; they are
            // not opens.
            opens += (event->mask & IN_OPEN) ? 1 : 0;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_opens.insert(m_opens.end(), std::size_t(opens), woke);
        }
        m_opened.notify_all();
    }
}

std::vector<OpenWatch::Clock::time_point> OpenWatch::opens() const
{
    const std::lock_guard lock(m_mutex);
    return m_opens;
}

// count must be at least 1, as the stamp is read at count - 1. An open already there is returned
// at once, even past the deadline.
std::optional<OpenWatch::Clock::time_point> OpenWatch::waitForOpen(std::size_t count,
                                                                   Clock::time_point deadline) const
{
    std::unique_lock lock(m_mutex);
    if (!m_opened.wait_until(lock, deadline, [&] { return m_opens.size() >= count; }))
        return std::nullopt;
    return m_opens[count - 1];
}

// The deadline bounds only the wait for a first open. From there each new open restarts the quiet
// time: opens at 0, 0.4 and 0.8 ms with quietFor 5 ms give the stamp at 0.8, returned at about
// 5.8.
std::optional<OpenWatch::Clock::time_point> OpenWatch::lastOpen(Clock::time_point deadline,
                                                                Clock::duration quietFor) const
{
    std::unique_lock lock(m_mutex);
    if (!m_opened.wait_until(lock, deadline, [&] { return !m_opens.empty(); }))
        return std::nullopt;
    while (true) {
        const std::size_t seen = m_opens.size();
        const Clock::time_point last = m_opens.back();
        const bool more =
            m_opened.wait_until(lock, last + quietFor, [&] { return m_opens.size() > seen; });
        if (!more)
            return last;
    }
}
