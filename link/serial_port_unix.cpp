// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The serial component's backend on Unix: QSerialPort opens the port and sets the line; the
// bytes move on the port's own descriptor. So a count or a read sees what the system holds
// even when no event loop runs, Output returns once the bytes are on the wire, and the driver's
// counts of line changes and errors tell every change between two looks.

#include "link/link_timing.h"
#include "link/serial_backend.h"

#include <QDeadlineTimer>

#include <array>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace {

constexpr int ReadChunk = 4096;

// Bytes the system holds, or -1 (errno says why) when it cannot tell.
int osWaiting(int fd)
{
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0)
        return waiting;
    return -1;
}

class UnixSerialBackend final : public SerialBackend
{
public:
    explicit UnixSerialBackend(MSComm &comm) : SerialBackend(comm) {}

    bool opened() override;
    bool gone() override;
    int inBufferCount() override;
    QByteArray input() override;
    bool waitForInput(int count, int timeoutMs) override;
    bool output(const QByteArray &bytes) override;
    bool pollLines() override;

private:
    int descriptor() { return static_cast<int>(port().handle()); }
    bool failedWith(int systemError)
    {
        return failed(ClassifyPortError(systemError), SystemErrorText(systemError));
    }
    bool readFromDescriptor(int maxBytes);
    bool readCounters(std::array<int, 8> &counts);

    bool m_linesSupported = true;
    bool m_countersSupported = true;
    int m_modemLines = 0;
    std::array<int, 8> m_lineCounts{}; // CTS, DSR, CD, RI changes; breaks, framing, overrun, parity
};

// The driver's counts of line changes and line errors, where it keeps them (Linux serial
// drivers do; ptys and USB ACM bridges do not).
bool UnixSerialBackend::readCounters(std::array<int, 8> &counts)
{
#if defined(__linux__) && defined(TIOCGICOUNT)
    serial_icounter_struct c{};
    if (::ioctl(descriptor(), TIOCGICOUNT, &c) != 0)
        return false;
    counts = {c.cts, c.dsr, c.dcd, c.rng, c.brk, c.frame, c.overrun + c.buf_overrun, c.parity};
    return true;
#else
    Q_UNUSED(counts);
    return false;
#endif
}

bool UnixSerialBackend::opened()
{
    m_linesSupported = ::ioctl(descriptor(), TIOCMGET, &m_modemLines) == 0;
    m_lineCounts = {};
    m_countersSupported = readCounters(m_lineCounts);
    return m_linesSupported || m_countersSupported;
}

bool UnixSerialBackend::gone()
{
    const int fd = descriptor();
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    int r = 0;
    while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    termios settings{};
    while (::tcgetattr(fd, &settings) != 0) {
        if (errno != EINTR)
            return true;
    }
    return false;
}

// Moves up to maxBytes from the system into the received bytes. False when the device turned
// out gone.
bool UnixSerialBackend::readFromDescriptor(int maxBytes)
{
    const int fd = descriptor();
    char chunk[ReadChunk];
    while (maxBytes > 0) {
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(qMin(maxBytes, ReadChunk)));
        if (n > 0) {
            received().append(chunk, n);
            maxBytes -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && failedWith(errno))
            return false;
        break; // nothing more just now (a raw tty reads 0 when empty)
    }
    return true;
}

int UnixSerialBackend::inBufferCount()
{
    takeFromQt();
    const int waiting = osWaiting(descriptor());
    if (waiting < 0 && failedWith(errno))
        return 0;
    return static_cast<int>(received().size()) + qMax(waiting, 0);
}

QByteArray UnixSerialBackend::input()
{
    takeFromQt();
    // Only what is there now: a sender faster than us must not keep this call going.
    const int waiting = osWaiting(descriptor());
    if (waiting < 0 && failedWith(errno))
        return {};
    if (waiting > 0)
        readFromDescriptor(waiting);
    return takeReceived();
}

bool UnixSerialBackend::waitForInput(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (isOpen()) {
        takeFromQt();
        const int fd = descriptor();
        const int waiting = osWaiting(fd);
        if (waiting < 0) {
            failedWith(errno);
            return false;
        }
        if (received().size() + waiting >= count)
            return true;
        // Take what is there, so that poll() below wakes only for new bytes.
        if (waiting > 0) {
            if (!readFromDescriptor(waiting))
                return false;
            continue;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(qMin<qint64>(left, INT_MAX)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            failedWith(errno);
            return false;
        }
        if (r == 0)
            return false;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && gone()) {
            deviceLost();
            return false;
        }
    }
    return false;
}

bool UnixSerialBackend::output(const QByteArray &bytes)
{
    const int fd = descriptor();
    const QDeadlineTimer deadline(WriteDeadlineMs(bytes.size(), baudRate()));
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(
            fd, data, static_cast<size_t>(qMin<qsizetype>(left, MSComm::TransmitBufferSize)));
        if (n > 0) {
            data += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            const qint64 wait = deadline.remainingTime();
            const int r =
                wait == 0 ? 0 : ::poll(&p, 1, static_cast<int>(qMin<qint64>(wait, INT_MAX)));
            if (r == 0) {
                setLastError(MSComm::tr("The device accepts no data."));
                return false;
            }
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && gone()) {
                deviceLost();
                return false;
            }
            continue;
        }
        if (!failedWith(errno))
            setLastError(MSComm::tr("The device took no data: %1").arg(lastError()));
        return false;
    }
    // On the wire before we return, so that command lines leave in order and whole. Every
    // byte is with the driver by now: a device that goes away while they drain is reported
    // (one event, and the next command fails), but this line counts as sent, since the board
    // may well have it; whether it has cannot be known here.
    while (::tcdrain(fd) != 0) {
        if (errno == EINTR)
            continue;
        failedWith(errno);
        break;
    }
    return true;
}

bool UnixSerialBackend::pollLines()
{
    if (m_countersSupported) {
        std::array<int, 8> now{};
        if (readCounters(now)) {
            // Counted by the driver: a line that went up and down again between two looks
            // still shows as a change.
            constexpr CommEvent events[] = {CommEvent::CtsChange, CommEvent::DsrChange,
                                            CommEvent::CdChange,  CommEvent::Ring,
                                            CommEvent::Break,     CommEvent::Frame,
                                            CommEvent::Overrun,   CommEvent::RxParity};
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i] != m_lineCounts[i])
                    raise(events[i]);
            }
            m_lineCounts = now;
            return true;
        }
        m_countersSupported = false;
    }
    if (m_linesSupported) {
        int lines = 0;
        if (::ioctl(descriptor(), TIOCMGET, &lines) == 0) {
            const int changed = lines ^ m_modemLines;
            m_modemLines = lines;
            if (changed & TIOCM_CTS)
                raise(CommEvent::CtsChange);
            if (changed & TIOCM_DSR)
                raise(CommEvent::DsrChange);
            if (changed & TIOCM_CAR)
                raise(CommEvent::CdChange);
            if (changed & TIOCM_RNG)
                raise(CommEvent::Ring);
        } else {
            m_linesSupported = false;
        }
    }
    return m_linesSupported || m_countersSupported;
}

} // namespace

std::unique_ptr<SerialBackend> SerialBackend::create(MSComm &comm)
{
    return std::make_unique<UnixSerialBackend>(comm);
}
