// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/quick_port.h"

#include "link/link_timing.h"
#include "link/lock_file_names.h"
#include "link/protocol.h"
#include "relayctl/module_loader.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::pair<long, speed_t> Speeds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800},
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

speed_t SpeedOf(long baud)
{
    for (const auto &[rate, speed] : Speeds) {
        if (rate == baud)
            return speed;
    }
    return B0;
}

// A whole small file's first line, or nothing.
std::string FirstLine(const char *path)
{
    std::array<char, 128> text{};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    std::string line(text.data(), std::size_t(n > 0 ? n : 0));
    return line.substr(0, line.find('\n'));
}

// What QLockFile writes: the PID, the program's name, the host's, the machine's and the boot's
// ids, a line each, so that a Qt program tells a live holder from a stale file.
std::string LockContent()
{
    std::string program = ProgramFile();
    program = program.substr(program.rfind('/') + 1);
    utsname host{};
    (void)::uname(&host);
    std::string machine = FirstLine("/var/lib/dbus/machine-id");
    if (machine.empty())
        machine = FirstLine("/etc/machine-id");
    return std::to_string(::getpid()) + '\n' + program + '\n' + host.nodename + '\n' + machine +
           '\n' + FirstLine("/proc/sys/kernel/random/boot_id") + '\n';
}

int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

bool QuickPort::Takes(long baud)
{
    return SpeedOf(baud) != B0;
}

QuickPort::~QuickPort()
{
    release(false);
}

bool QuickPort::open(const std::string &device, long baud)
{
    m_baud = baud;
    // The lock is named after the device itself, so that two names for one board share it.
    char *resolved = ::realpath(device.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    const std::string target = resolved;
    std::free(resolved);
    struct stat status {
    };
    if (::stat(target.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return false;

    // A lock file in any of the folders is another program's, or one left behind: relayctl on
    // Qt says whose, waits for it, or takes a stale one over.
    const std::string name = LockFileName(target);
    std::string lockPath;
    for (const char *folder : LockFolders) {
        const std::string path = std::string(folder) + '/' + name;
        if (::access(path.c_str(), F_OK) == 0)
            return false;
        if (lockPath.empty() && ::access(folder, R_OK | W_OK) == 0)
            lockPath = path;
    }
    if (lockPath.empty())
        return false;
    // Created here or not at all: one that came since the look above is another's.
    m_lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_lock < 0)
        return false;
    m_lockPath = lockPath;
    const std::string content = LockContent();
    // Held for as long as the file is ours: a Qt program never takes it over as stale.
    if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0 ||
        ::write(m_lock, content.data(), content.size()) != ssize_t(content.size()))
        return false;

    m_port = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_port < 0)
        return false;
    if (::ioctl(m_port, TIOCEXCL) != 0 || ::tcgetattr(m_port, &m_found) != 0)
        return false;
    m_settingsFound = true;
    if ((m_found.c_cflag & HUPCL) != 0)
        return false;
    termios line = m_found;
    ::cfmakeraw(&line);
    line.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | PARMRK);
    line.c_iflag |= IGNPAR;
    line.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    line.c_cflag |= CS8 | CLOCAL | CREAD;
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    if (::cfsetispeed(&line, SpeedOf(baud)) != 0 || ::cfsetospeed(&line, SpeedOf(baud)) != 0 ||
        ::tcsetattr(m_port, TCSANOW, &line) != 0)
        return false;
    // What arrived before the open is no answer to this call.
    return ::tcflush(m_port, TCIFLUSH) == 0;
}

bool QuickPort::dropInput()
{
    std::array<char, 256> chunk{};
    for (;;) {
        const ssize_t n = ::read(m_port, chunk.data(), chunk.size());
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return n == 0 || errno == EAGAIN;
    }
}

bool QuickPort::sendLine(std::string_view text)
{
    const std::string line = std::string(text) + protocol::LineEnd;
    const Clock::time_point deadline =
        Clock::now() +
        std::chrono::milliseconds(WriteDeadlineMs(std::int64_t(line.size()), m_baud));
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::write(m_port, line.data() + sent, line.size() - sent);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd writable{m_port, POLLOUT, 0};
        if (n < 0 && errno != EAGAIN)
            return false;
        if (::poll(&writable, 1, MsLeft(deadline)) <= 0 || (writable.revents & POLLOUT) == 0)
            return false;
    }
    while (::tcdrain(m_port) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

std::optional<std::string> QuickPort::status()
{
    if (!dropInput() || !sendLine(protocol::StatusRequest))
        return std::nullopt;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(StatusReplyTimeoutMs(m_baud));
    std::string reply;
    std::array<char, 64> chunk{};
    // More than a reply's worth of other text is a board to be looked at closer.
    while (reply.size() < 2 * std::size_t(protocol::StatusReplyLength)) {
        const std::string_view states = protocol::ExactStatus(reply);
        if (!states.empty())
            return std::string(states);
        pollfd readable{m_port, POLLIN, 0};
        const int ready = ::poll(&readable, 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (readable.revents & POLLIN) == 0)
            return std::nullopt;
        const ssize_t n = ::read(m_port, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return std::nullopt;
        reply.append(chunk.data(), std::size_t(n));
    }
    return std::nullopt;
}

void QuickPort::close()
{
    release(true);
}

void QuickPort::release(bool hangUpCleared)
{
    if (m_port >= 0) {
        if (m_settingsFound) {
            termios found = m_found;
            if (hangUpCleared)
                found.c_cflag &= ~tcflag_t(HUPCL);
            (void)::tcsetattr(m_port, TCSANOW, &found);
        }
        (void)::ioctl(m_port, TIOCNXCL);
        ::close(m_port);
        m_port = -1;
    }
    // Gone before it is unlocked, so that no one finds it unheld.
    if (!m_lockPath.empty()) {
        (void)::unlink(m_lockPath.c_str());
        m_lockPath.clear();
    }
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }
}
