// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/ideal_client.h"

#include "bench/measure.h"
#include "link/protocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The marker and the states: all a reader needs of a status reply.
constexpr std::size_t ReplyLength = protocol::StatusReplyMinimum;

RelayEmulator::Options Paced(int baud)
{
    RelayEmulator::Options options;
    options.baud = baud;
    options.bootDelayMs = 0;
    return options;
}

} // namespace

IdealClient::IdealClient(int baud) : m_emulator(Paced(baud)) {}

IdealClient::~IdealClient()
{
    if (m_fd >= 0)
        close(m_fd);
    m_emulator.stop();
}

bool IdealClient::start()
{
    if (!m_emulator.start()) {
        m_error = m_emulator.error();
        return false;
    }
    m_fd = open(m_emulator.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = m_emulator.devicePath() + ": " + std::strerror(errno);
        return false;
    }
    if (!m_emulator.waitForOpen(2000)) {
        m_error = "the emulator never saw the open";
        return false;
    }
    return true;
}

std::optional<double> IdealClient::line(const std::string &text)
{
    m_emulator.clearLog();
    const Clock::time_point written = Clock::now();
    if (!writeAll(text + protocol::LineEnd) || !m_emulator.waitForLines(1, 2000))
        return std::nullopt;
    return Milliseconds(m_emulator.lines()[0].at - written);
}

std::optional<double> IdealClient::exchange(const std::vector<std::string> &before)
{
    readAvailable();
    m_received.clear();
    const Clock::time_point written = Clock::now();
    for (const std::string &text : before) {
        if (!writeAll(text + protocol::LineEnd))
            return std::nullopt;
    }
    if (!writeAll(std::string(protocol::StatusRequest) + protocol::LineEnd))
        return std::nullopt;
    std::size_t at = std::string::npos;
    const auto answered = [&] {
        at = m_received.find(protocol::ReplyMarker);
        return at != std::string::npos && m_received.size() >= at + ReplyLength;
    };
    readUntil(answered, 3000);
    const Clock::time_point read = Clock::now();
    if (!answered())
        return std::nullopt;
    // The reply's CR LF, so that the next exchange starts on a quiet line.
    readUntil([&] { return m_received.find(protocol::LineEnd, at) != std::string::npos; }, 1000);
    return Milliseconds(read - written);
}

bool IdealClient::writeAll(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool IdealClient::readAvailable()
{
    char buffer[256];
    while (true) {
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n > 0)
            m_received.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno == EAGAIN;
    }
}

void IdealClient::readUntil(const std::function<bool()> &done, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        poll(&p, 1, 100);
        if (!readAvailable())
            return;
    }
}
