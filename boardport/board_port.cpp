// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#include "boardport/board_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

bool setUp(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // Close-on-exec, so that programs a test starts do not keep the pty alive after a hang-up.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Whether a serial lock file (LCK..pts_N, in the folders Qt and the other serial programs use)
// names this device. A program that lets go of a pty closes it before it removes its lock, so
// for a moment the system can hand the number to a new pty while the old lock still names a
// live process: a program opening the new board then finds it "in use".
bool lockFileNames(const std::string &device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        struct stat status {
        };
        if (::lstat((std::string(folder) + "/LCK.." + name).c_str(), &status) == 0)
            return true;
    }
    return false;
}

} // namespace

BoardPort::~BoardPort()
{
    close();
}

bool BoardPort::open()
{
    const auto fail = [this](const std::string &what) {
        m_error = what + ": " + std::strerror(errno);
        closeFds();
        return false;
    };
    if (isOpen()) {
        errno = EBUSY;
        return fail("the port is already open");
    }
    // A pty whose number a lock file still names is kept aside, so that the next one gets
    // another number, and let go once a clean one is had.
    std::vector<int> named;
    const auto release = [&named] {
        for (const int fd : named)
            ::close(fd);
    };
    char name[256];
    for (;;) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0) {
            release();
            return fail("no pseudo-terminal");
        }
        if (::ptsname_r(m_master, name, sizeof name) != 0) {
            release();
            return fail("no name for the pseudo-terminal");
        }
        if (named.size() >= 16 || !lockFileNames(name))
            break;
        named.push_back(m_master);
    }
    release();
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("cannot unlock the pseudo-terminal");
    if (!setUp(m_master))
        return fail("cannot set up the pseudo-terminal");

    // Held open for the life of the port, before the watch starts, so that it is never one of
    // the programs' opens: the pty's settings stay, and a close's flush needs no open of its own.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slave < 0)
        return fail(std::string("cannot open ") + name);
    // Raw both ways, as a USB serial port is, and HUPCL set, as a USB serial port starts.
    termios settings{};
    if (::tcgetattr(m_slave, &settings) != 0)
        return fail("cannot read the pseudo-terminal's settings");
    ::cfmakeraw(&settings);
    settings.c_cflag |= HUPCL | CREAD;
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0)
        return fail("cannot set up the pseudo-terminal");

    // The device's own open and close events: in order and never merged as they alternate
    // (inotify merges only two identical events in a row), so none is missed however quickly
    // a program closes and opens again.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0)
        return fail("no inotify");
    if (::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0)
        return fail(std::string("cannot watch ") + name);

    m_devicePath = name;
    m_error.clear();
    m_holders = 0;
    m_hangUpAtClose = true;
    m_firstBytePending = false;
    m_lastEmptyLook = Clock::now();
    std::lock_guard lock(m_recordMutex);
    m_opens.clear();
    return true;
}

void BoardPort::closeFds()
{
    // The master first: the programs holding the slave see the hang-up.
    for (int *fd : {&m_master, &m_slave, &m_watch}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_holders = 0;
}

void BoardPort::hangUp()
{
    closeFds();
}

void BoardPort::close()
{
    closeFds();
    if (!m_linkPath.empty()) {
        char target[256];
        const ssize_t length = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
        // Left alone if someone has pointed it elsewhere meanwhile.
        if (length >= 0 && std::string(target, std::size_t(length)) == m_devicePath)
            ::unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
}

bool BoardPort::link(const std::string &linkPath)
{
    if (!isOpen()) {
        m_error = "the port is not open";
        return false;
    }
    struct stat status {
    };
    if (::lstat(linkPath.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            m_error = linkPath + " exists and is not a symlink";
            return false;
        }
        ::unlink(linkPath.c_str());
    }
    if (::symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
        m_error = "cannot make " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    if (!m_linkPath.empty() && m_linkPath != linkPath)
        ::unlink(m_linkPath.c_str());
    m_linkPath = linkPath;
    return true;
}

std::vector<BoardPort::Change> BoardPort::readWatch()
{
    std::vector<Change> changes;
    alignas(inotify_event) char buffer[4096];
    while (true) {
        const Clock::time_point looked = Clock::now();
        const ssize_t got = ::read(m_watch, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            // Nothing queued at this look: whatever comes next happened after it.
            m_lastEmptyLook = looked;
            return changes;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN)
                changes.push_back(Change::Open);
            else if (event->mask & IN_CLOSE)
                changes.push_back(Change::Close);
        }
    }
}

void BoardPort::service(Events &events)
{
    if (!isOpen())
        return;
    const Clock::time_point after = m_lastEmptyLook;
    const std::vector<Change> changes = readWatch();
    const Clock::time_point seen = Clock::now();
    for (const Change change : changes) {
        if (change == Change::Open) {
            if (m_holders++ > 0)
                continue;
            const bool reset = m_hangUpAtClose;
            {
                std::lock_guard lock(m_recordMutex);
                m_opens.push_back({after, seen, reset, std::nullopt});
            }
            m_firstBytePending = true;
            events.portOpened(reset, seen);
        } else if (m_holders > 0 && --m_holders == 0) {
            // What the program wrote before it closed is the board's still.
            drain(events);
            lastClose();
            events.portClosed();
        }
    }
    drain(events);
}

void BoardPort::drain(Events &events)
{
    char buffer[4096];
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        const Clock::time_point at = Clock::now();
        if (m_firstBytePending) {
            m_firstBytePending = false;
            std::lock_guard lock(m_recordMutex);
            if (!m_opens.empty())
                m_opens.back().firstByte = at;
        }
        events.portReceived(buffer, std::size_t(got), at);
    }
}

void BoardPort::lastClose()
{
    // DTR drops now only if the program left HUPCL set; the next open's DTR edge depends on it.
    // Read from the master: the pty's settings as the program left them.
    termios settings{};
    if (::tcgetattr(m_master, &settings) == 0)
        m_hangUpAtClose = (settings.c_cflag & HUPCL) != 0;
    // What the board wrote and nobody read would wait in the pty for the next program; a real
    // USB serial port starts empty.
    ::tcflush(m_slave, TCIFLUSH);
}

ssize_t BoardPort::write(const char *bytes, std::size_t count)
{
    if (!isOpen()) {
        errno = EBADF;
        return -1;
    }
    if (!held())
        return ssize_t(count);
    return ::write(m_master, bytes, count);
}

std::vector<BoardPort::Open> BoardPort::opens() const
{
    std::lock_guard lock(m_recordMutex);
    return m_opens;
}

int BoardPort::resets() const
{
    std::lock_guard lock(m_recordMutex);
    int count = 0;
    for (const Open &open : m_opens)
        count += open.reset ? 1 : 0;
    return count;
}
