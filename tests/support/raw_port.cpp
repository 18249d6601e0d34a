// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "tests/support/raw_port.h"

#include "link/hang_up_on_close.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Talks to a serial port through a bare file descriptor that the object owns and closes. Reading
// rests on one loop that polls, reads and timestamps pieces until a predicate or a deadline stops
// it; the other readers supply different predicates and join the pieces. The free functions at the
// end open a port briefly just to read or set its hang-up flag.
QByteArray Joined(const std::vector<RawPort::Piece> &pieces)
{
    QByteArray all;
    for (const RawPort::Piece &piece : pieces)
        all += piece.bytes;
    return all;
}

} // namespace

RawPort::RawPort(const std::string &path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
    termios settings{};
    // Raw mode turns off echo, line buffering and character translation, so bytes such as CR and
    // LF pass unchanged. A failed open leaves m_fd negative and skips this.
    if (m_fd >= 0 && ::tcgetattr(m_fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_fd, TCSANOW, &settings);
    }
}

RawPort::~RawPort()
{
    close();
}

void RawPort::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the port closed, so a second call, or the destructor after an explicit close, does not
    // close a descriptor number that may have been reused.
    m_fd = -1;
}

bool RawPort::setHangUpOnClose(bool hangUp)
{
    return m_fd >= 0 && WriteHangUpOnClose(m_fd, hangUp);
}

// A write may take just part of the data: if 4 of 10 bytes go, the next attempt starts at offset
// 4. Empty input succeeds without touching the port.
bool RawPort::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (count > 0) {
            done += count;
        } else if (count < 0 && errno == EAGAIN) {
            // The second's limit applies to one stall, so a long transfer that keeps moving may
            // take longer in total.
            pollfd writable{m_fd, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) <= 0)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

std::vector<RawPort::Piece> RawPort::readPieces(int timeoutMs, const Enough &enough)
{
    std::vector<Piece> pieces;
    QByteArray all;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Asked before the first read too, so a predicate that accepts an empty array returns without
    // waiting.
    while (!enough(all)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable{m_fd, POLLIN, 0};
        // left is rounded down, so the extra millisecond covers the fraction: 5.9 ms left becomes
        // 5, and the poll waits up to 6. A timeout or failed poll goes back to the deadline check.
        if (::poll(&readable, 1, int(left) + 1) <= 0)
            continue;
        char buffer[65536];
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        // The time is taken after the read, and one piece may hold many bytes that share it.
        pieces.push_back({Clock::now(), QByteArray(buffer, count)});
        all += pieces.back().bytes;
    }
    return pieces;
}

QByteArray RawPort::readUntil(const Enough &enough, int timeoutMs)
{
    return Joined(readPieces(timeoutMs, enough));
}

QByteArray RawPort::readUntil(const QByteArray &end, int timeoutMs, Clock::time_point *firstByte,
                              Clock::time_point *lastByte)
{
    const std::vector<Piece> pieces =
        readPieces(timeoutMs, [&](const QByteArray &all) { return all.endsWith(end); });
    // With nothing received, the caller's time variables keep their old values.
    if (!pieces.empty() && firstByte)
        *firstByte = pieces.front().at;
    if (!pieces.empty() && lastByte)
        *lastByte = pieces.back().at;
    return Joined(pieces);
}

QByteArray RawPort::readCount(qsizetype count, int timeoutMs)
{
    // May return more than count, because a piece is never split.
    return readUntil([&](const QByteArray &got) { return got.size() >= count; }, timeoutMs);
}

QByteArray RawPort::readFor(int ms)
{
    // The predicate never accepts, so reading lasts until the deadline unless a read fails or
    // finds the end.
    return readUntil([](const QByteArray &) { return false; }, ms);
}

std::optional<bool> PortHangsUpOnClose(const std::string &path)
{
    const RawPort port(path);
    return port.isOpen() ? ReadHangUpOnClose(port.fd()) : std::nullopt;
}

bool SetPortHangUpOnClose(const std::string &path, bool on)
{
    const RawPort port(path);
    return port.isOpen() && WriteHangUpOnClose(port.fd(), on);
}
