// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "emulator/relay_emulator.h"

#include "firmware/relay_controller/line_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The emulator reads lines with the board's parser and answers in the programs' protocol: the
// two must count the same relays.
static_assert(relayfw::RelayCount == protocol::RelayCount);
static_assert(relayfw::StatusTextLength == protocol::StatusReplyLength);

namespace {

using namespace std::chrono_literals;

// While nobody holds the slave open the master reports POLLHUP at once, so poll() cannot
// wait for the open; look again this often instead.
constexpr auto closedPollInterval = 8ms;

bool makeNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    // Close-on-exec, so programs started by a test do not keep the pty alive after a hang-up.
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void makeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
}

timespec toTimespec(std::chrono::nanoseconds wait)
{
    wait = std::max(wait, std::chrono::nanoseconds::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((wait - seconds).count())};
}

} // namespace

RelayEmulator::RelayEmulator(Options options) : m_options(std::move(options)) {}

RelayEmulator::~RelayEmulator()
{
    stop();
}

bool RelayEmulator::start()
{
    std::unique_lock lock(m_mutex);
    if (m_thread.joinable() || m_master >= 0) {
        m_error = "the emulator is already running";
        return false;
    }
    const auto fail = [&](const std::string &what) {
        m_error = what + ": " + std::strerror(errno);
        closeFds();
        return false;
    };

    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail("no pseudo-terminal");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("cannot unlock the pseudo-terminal");
    char name[256];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail("no name for the pseudo-terminal");
    if (!makeNonBlocking(m_master))
        return fail("cannot set up the pseudo-terminal");
    makeRaw(m_master);

    // Raw mode belongs to the slave and stays while the master lives. Opening and closing the
    // slave once also makes the master report POLLHUP whenever nobody holds it open, which is
    // how an open by the other side shows.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return fail(std::string("cannot open ") + name);
    makeRaw(slave);
    // As a USB serial port starts: HUPCL set, so a client's close drops DTR (a new pty has it
    // clear).
    termios settings{};
    if (tcgetattr(slave, &settings) == 0) {
        settings.c_cflag |= HUPCL;
        tcsetattr(slave, TCSANOW, &settings);
    }
    close(slave);

    int wakePipe[2];
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return fail("no pipe");
    m_wakeRead = wakePipe[0];
    m_wakeWrite = wakePipe[1];

    m_devicePath = name;
    m_error.clear();
    m_lines.clear();
    m_raw.clear();
    m_partial.clear();
    m_out.clear();
    m_in.clear();
    m_linesToReport.clear();
    m_opens = 0;
    m_slaveOpen = false;
    m_lineCount = 0;
    m_hangUpRequested = false;
    m_hungUp = false;
    m_bootUntil = {};
    m_lineFree = {};
    m_lastArrival = {};
    m_running = true;
    m_thread = std::thread(&RelayEmulator::run, this);
    return true;
}

void RelayEmulator::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        wake();
        if (std::this_thread::get_id() == m_threadId)
            return; // from a callback: the thread ends by itself, the destructor joins it
    }
    if (m_thread.joinable())
        m_thread.join();

    std::lock_guard lock(m_mutex);
    closeFds();
    if (!m_linkPath.empty()) {
        char target[256];
        const ssize_t length = readlink(m_linkPath.c_str(), target, sizeof target - 1);
        // Leave it alone if someone has pointed it elsewhere meanwhile.
        if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == m_devicePath)
            unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
    m_slaveOpen = false;
    m_out.clear();
    m_changed.notify_all();
}

void RelayEmulator::closeFds()
{
    for (int *fd : {&m_master, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::string RelayEmulator::devicePath() const
{
    std::lock_guard lock(m_mutex);
    return m_devicePath;
}

bool RelayEmulator::link(const std::string &linkPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_running || m_devicePath.empty()) {
        m_error = "the emulator is not running";
        return false;
    }
    struct stat status {
    };
    if (lstat(linkPath.c_str(), &status) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            m_error = linkPath + " exists and is not a symlink";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
        m_error = "cannot make " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    if (!m_linkPath.empty() && m_linkPath != linkPath)
        unlink(m_linkPath.c_str());
    m_linkPath = linkPath;
    return true;
}

std::string RelayEmulator::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::vector<RelayEmulator::ReceivedLine> RelayEmulator::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> RelayEmulator::lineTexts() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    texts.reserve(m_lines.size());
    for (const ReceivedLine &line : m_lines)
        texts.push_back(line.text);
    return texts;
}

std::string RelayEmulator::rawInput() const
{
    std::lock_guard lock(m_mutex);
    return m_raw;
}

void RelayEmulator::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_raw.clear();
}

bool RelayEmulator::waitForLines(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_lines.size() >= count; });
}

RelayEmulator::Relays RelayEmulator::relays() const
{
    std::lock_guard lock(m_mutex);
    return m_relays;
}

void RelayEmulator::setRelay(int relay, bool on)
{
    std::lock_guard lock(m_mutex);
    if (relay < 1 || relay > protocol::RelayCount)
        return;
    on = on && !m_options.stuckRelays.contains(relay);
    if (m_relays[relay - 1] != on) {
        m_relays[relay - 1] = on;
        notifyChange();
        wake();
    }
}

int RelayEmulator::opens() const
{
    std::lock_guard lock(m_mutex);
    return m_opens;
}

bool RelayEmulator::slaveOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_slaveOpen;
}

bool RelayEmulator::waitForOpen(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_slaveOpen; });
}

void RelayEmulator::send(const std::string &bytes)
{
    std::lock_guard lock(m_mutex);
    if (!m_running || m_hungUp || bytes.empty())
        return;
    Outgoing piece;
    piece.bytes = bytes;
    piece.notBefore = Clock::now();
    queueOutput(std::move(piece));
    wake();
}

void RelayEmulator::hangUp()
{
    std::unique_lock lock(m_mutex);
    if (!m_running || m_hungUp)
        return;
    m_hangUpRequested = true;
    wake();
    if (std::this_thread::get_id() == m_threadId)
        return;
    m_changed.wait(lock, [&] { return m_hungUp || !m_running; });
}

bool RelayEmulator::hungUp() const
{
    std::lock_guard lock(m_mutex);
    return m_hungUp;
}

void RelayEmulator::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_options.silent = silent;
}

void RelayEmulator::setReplyDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_options.replyDelayMs = ms;
}

void RelayEmulator::setNoise(std::string noise)
{
    std::lock_guard lock(m_mutex);
    m_options.noise = std::move(noise);
}

void RelayEmulator::setSplit(int pieces, int gapMs)
{
    std::lock_guard lock(m_mutex);
    m_options.splitPieces = pieces;
    m_options.splitGapMs = gapMs;
}

void RelayEmulator::setStuckRelays(std::set<int> relays)
{
    std::lock_guard lock(m_mutex);
    m_options.stuckRelays = std::move(relays);
    bool changed = false;
    for (const int relay : m_options.stuckRelays) {
        if (relay >= 1 && relay <= protocol::RelayCount && m_relays[relay - 1]) {
            m_relays[relay - 1] = false;
            changed = true;
        }
    }
    if (changed) {
        notifyChange();
        wake();
    }
}

void RelayEmulator::setByteGapMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_options.byteGapMs = std::max(ms, 0);
}

void RelayEmulator::setAck(bool ack)
{
    std::lock_guard lock(m_mutex);
    m_options.ack = ack;
}

void RelayEmulator::setFlood(int bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_options.floodBytesPerSecond = std::max(bytesPerSecond, 0);
    m_floodDue = Clock::now();
    wake();
}

std::uint64_t RelayEmulator::floodBytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_floodSent;
}

bool RelayEmulator::waitOutputIdle(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_out.empty(); });
}

void RelayEmulator::onChange(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_onChange = std::move(callback);
}

void RelayEmulator::onLine(std::function<void(const ReceivedLine &)> callback)
{
    std::lock_guard lock(m_mutex);
    m_onLine = std::move(callback);
}

// Callers hold m_mutex.
void RelayEmulator::wake()
{
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored =
            write(m_wakeWrite, &byte, 1); // full pipe: already woken
    }
}

void RelayEmulator::notifyChange()
{
    m_changePending = true;
    m_changed.notify_all();
}

RelayEmulator::Clock::duration RelayEmulator::byteTime() const
{
    if (m_options.baud <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(10'000'000'000LL / m_options.baud));
}

RelayEmulator::Clock::duration RelayEmulator::sendByteTime() const
{
    return std::max<Clock::duration>(byteTime(), std::chrono::milliseconds(m_options.byteGapMs));
}

void RelayEmulator::run()
{
    {
        std::lock_guard lock(m_mutex);
        m_threadId = std::this_thread::get_id();
    }
    bool open = false;
    bool wantWrite = false;
    while (m_running) {
        char drain[64];
        while (read(m_wakeRead, drain, sizeof drain) > 0) {
        }

        const Clock::time_point now = Clock::now();
        Clock::time_point nextWake = Clock::time_point::max();
        bool hangUpNow = false;
        {
            std::lock_guard lock(m_mutex);
            takeInput(now, nextWake);
            hangUpNow = m_hangUpRequested;
            if (!hangUpNow) {
                if (open && m_options.chatterIntervalMs > 0) {
                    if (now >= m_nextChatter) {
                        Outgoing chatter;
                        chatter.bytes = m_options.chatterText;
                        chatter.notBefore = now;
                        queueOutput(std::move(chatter));
                        m_nextChatter += std::chrono::milliseconds(m_options.chatterIntervalMs);
                        if (m_nextChatter <= now)
                            m_nextChatter =
                                now + std::chrono::milliseconds(m_options.chatterIntervalMs);
                    }
                    nextWake = std::min(nextWake, m_nextChatter);
                }
                if (open && m_options.floodBytesPerSecond > 0)
                    flood(now, nextWake);
                writeOutput(now, nextWake, wantWrite);
            }
        }
        if (hangUpNow) {
            doHangUp();
            fireCallbacks();
            return;
        }
        fireCallbacks();

        const bool nothingDue = nextWake == Clock::time_point::max();
        const auto untilNext =
            nothingDue
                ? std::chrono::nanoseconds::zero()
                : std::chrono::duration_cast<std::chrono::nanoseconds>(nextWake - Clock::now());

        if (open) {
            pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                             {m_wakeRead, POLLIN, 0}};
            const timespec timeout = toTimespec(untilNext);
            if (ppoll(fds, 2, nothingDue ? nullptr : &timeout, nullptr) < 0)
                continue;
            if (fds[0].revents & POLLOUT)
                wantWrite = false;
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                // What the other side wrote before closing is still there to read: take it first.
                const bool stillOpen = readAvailable();
                if (!stillOpen || (fds[0].revents & (POLLHUP | POLLERR))) {
                    open = false;
                    wantWrite = false;
                    portClosed();
                }
            }
        } else {
            pollfd wakeFd{m_wakeRead, POLLIN, 0};
            const auto wait =
                nothingDue ? closedPollInterval
                           : std::min<std::chrono::nanoseconds>(untilNext, closedPollInterval);
            const timespec timeout = toTimespec(wait);
            ppoll(&wakeFd, 1, &timeout, nullptr);

            pollfd master{m_master, POLLIN, 0};
            if (poll(&master, 1, 0) < 0)
                continue;
            const Clock::time_point seen = Clock::now();
            if (!(master.revents & POLLHUP)) {
                open = true;
                portOpened(seen);
                if ((master.revents & POLLIN) && !readAvailable()) {
                    open = false;
                    portClosed();
                }
            } else if (master.revents & POLLIN) {
                // A whole session came and went between two looks (open, write, close).
                portOpened(seen);
                readAvailable();
                portClosed();
            }
        }
        fireCallbacks(); // an open or close is told before the lines that came with it
    }
}

bool RelayEmulator::readAvailable()
{
    const Clock::duration perByte = byteTime();
    char buffer[4096];
    for (int reads = 0; reads < 64; ++reads) {
        const ssize_t count = read(m_master, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return true;
        if (count <= 0)
            return false; // EIO: nobody holds the slave open any more
        // A byte arrives one byte time after it could have started: when it was read, or
        // when the byte before it had arrived, whichever is later.
        const Clock::time_point readAt = Clock::now();
        Incoming in;
        in.bytes.assign(buffer, static_cast<std::size_t>(count));
        in.firstAt = std::max(readAt, m_lastArrival) + perByte;
        m_lastArrival = in.firstAt + perByte * (count - 1);
        m_in.push_back(std::move(in));
    }
    return true;
}

void RelayEmulator::portOpened(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    ++m_opens;
    m_slaveOpen = true;
    if (m_options.bootDelayMs > 0) {
        // The board reboots: whatever it was doing or about to say is gone.
        m_relays.fill(false);
        m_bootUntil = now + std::chrono::milliseconds(m_options.bootDelayMs);
        m_out.clear();
        m_in.clear();
        m_partial.clear();
    }
    m_nextChatter =
        std::max(now, m_bootUntil) + std::chrono::milliseconds(m_options.chatterIntervalMs);
    m_floodDue = now;
    if (!m_options.banner.empty()) {
        const int afterMs =
            m_options.bannerAfterMs >= 0 ? m_options.bannerAfterMs : m_options.bootDelayMs;
        queueText(m_options.banner, now + std::chrono::milliseconds(afterMs));
    }
    notifyChange();
}

void RelayEmulator::portClosed()
{
    std::lock_guard lock(m_mutex);
    m_slaveOpen = false;
    notifyChange();
}

// Callers hold m_mutex.
bool RelayEmulator::listening() const
{
    pollfd master{m_master, POLLOUT, 0};
    return poll(&master, 1, 0) >= 0 && !(master.revents & (POLLHUP | POLLERR));
}

// Callers hold m_mutex.
void RelayEmulator::takeInput(Clock::time_point now, Clock::time_point &nextWake)
{
    const Clock::duration perByte = byteTime();
    while (!m_in.empty()) {
        Incoming &in = m_in.front();
        while (in.taken < in.bytes.size()) {
            const Clock::time_point at = in.firstAt + perByte * static_cast<long long>(in.taken);
            if (at > now) {
                nextWake = std::min(nextWake, at);
                return;
            }
            const char byte = in.bytes[in.taken++];
            if (at < m_bootUntil)
                continue; // the bootloader has it
            m_raw += byte;
            if (byte != '\n') {
                m_partial += byte;
                continue;
            }
            handleLine(m_partial, at);
            m_partial.clear();
            if (m_hangUpRequested)
                return;
        }
        m_in.pop_front();
    }
}

// Callers hold m_mutex.
void RelayEmulator::writeOutput(Clock::time_point now, Clock::time_point &nextWake, bool &wantWrite)
{
    const Clock::duration perByte = sendByteTime();
    bool checked = false;
    bool canWrite = false;
    wantWrite = false;
    while (!m_out.empty()) {
        Outgoing &piece = m_out.front();
        if (!piece.started) {
            const Clock::time_point start = std::max(piece.notBefore, m_lineFree + piece.gap);
            if (start > now) {
                nextWake = std::min(nextWake, start);
                return;
            }
            piece.started = true;
            piece.nextDue = start + perByte;
        }
        if (piece.nextDue > now) {
            nextWake = std::min(nextWake, piece.nextDue);
            return;
        }
        std::size_t due = piece.bytes.size() - piece.sent;
        if (perByte > Clock::duration::zero())
            due = std::min<std::size_t>(
                due, static_cast<std::size_t>((now - piece.nextDue) / perByte) + 1);

        if (!checked) {
            canWrite = listening();
            checked = true;
        }
        std::size_t written = due; // with nobody listening the bytes are lost, as on a real line
        if (canWrite) {
            const ssize_t count = write(m_master, piece.bytes.data() + piece.sent, due);
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
                wantWrite = true;
                return;
            }
            if (count >= 0)
                written = static_cast<std::size_t>(count);
        }
        piece.sent += written;
        if (perByte > Clock::duration::zero()) {
            m_lineFree = piece.nextDue + perByte * static_cast<long long>(written - 1);
            piece.nextDue = m_lineFree + perByte;
        } else {
            m_lineFree = now;
        }
        if (piece.sent < piece.bytes.size()) {
            if (written < due) {
                wantWrite = true;
                return;
            }
            continue;
        }
        m_out.pop_front();
        if (m_out.empty())
            m_changed.notify_all();
    }
}

// Callers hold m_mutex.
void RelayEmulator::queueOutput(Outgoing piece)
{
    auto position = m_out.begin();
    if (position != m_out.end() && position->started)
        ++position;
    position = std::find_if(position, m_out.end(), [&](const Outgoing &queued) {
        return queued.notBefore > piece.notBefore;
    });
    m_out.insert(position, std::move(piece));
}

// Callers hold m_mutex.
void RelayEmulator::handleLine(const std::string &received, Clock::time_point at)
{
    std::string text = received;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    m_lines.push_back({text, at});
    if (m_onLine)
        m_linesToReport.push_back(m_lines.back());
    ++m_lineCount;
    m_changed.notify_all();

    // The board's own parser: a CR anywhere is ignored, and a line longer than any command
    // is dropped whole.
    std::string command;
    std::copy_if(received.begin(), received.end(), std::back_inserter(command),
                 [](char c) { return c != '\r'; });
    const relayfw::Command parsed = command.size() > relayfw::LongestCommand
                                        ? relayfw::Command{relayfw::CommandKind::None, 0}
                                        : relayfw::ParseLine(command.data(), command.size());
    if (parsed.kind == relayfw::CommandKind::Status) {
        queueStatusReply(at);
    } else if (parsed.kind == relayfw::CommandKind::RelayOn ||
               parsed.kind == relayfw::CommandKind::RelayOff) {
        const int relay = parsed.relay;
        const bool commandedOn = parsed.kind == relayfw::CommandKind::RelayOn;
        if (m_options.ack)
            queueText("Relay " + std::to_string(relay) + (commandedOn ? " ON\r\n" : " OFF\r\n"),
                      at);
        const bool on = commandedOn && !m_options.stuckRelays.contains(relay);
        if (m_relays[relay - 1] != on) {
            m_relays[relay - 1] = on;
            notifyChange();
        }
    }

    if (m_options.hangUpAfterLines > 0 &&
        m_lineCount >= static_cast<std::size_t>(m_options.hangUpAfterLines))
        m_hangUpRequested = true;
}

// Callers hold m_mutex.
void RelayEmulator::queueText(std::string text, Clock::time_point at)
{
    Outgoing piece;
    piece.bytes = std::move(text);
    piece.notBefore = at;
    queueOutput(std::move(piece));
}

// Callers hold m_mutex. Written straight to the line, past the queue: what the other side
// does not take in time is lost, as on a real line whose reader falls behind.
void RelayEmulator::flood(Clock::time_point now, Clock::time_point &nextWake)
{
    constexpr auto tick = 10ms;
    if (now - m_floodDue > 100ms)
        m_floodDue = now - 100ms; // after a stall, no burst of everything missed
    std::string bytes;
    while (m_floodDue <= now) {
        const std::size_t count =
            std::max<std::size_t>(1, static_cast<std::size_t>(m_options.floodBytesPerSecond) / 100);
        for (std::size_t i = 0; i < count; ++i) {
            m_floodSeed = m_floodSeed * 1103515245u + 12345u;
            const char byte = static_cast<char>((m_floodSeed >> 16) & 0xFF);
            // Without the marker's first byte no reply can be read out of the flood.
            bytes += byte == protocol::ReplyMarker.front() ? 'S' : byte;
        }
        m_floodDue += tick;
    }
    nextWake = std::min(nextWake, m_floodDue);
    if (bytes.empty() || !listening())
        return;
    const ssize_t count = write(m_master, bytes.data(), bytes.size());
    if (count > 0)
        m_floodSent += static_cast<std::uint64_t>(count);
}

// Callers hold m_mutex.
void RelayEmulator::queueStatusReply(Clock::time_point at)
{
    if (m_options.silent || m_options.floodBytesPerSecond > 0)
        return;
    const std::string reply = protocol::StatusReply(m_relays);

    const Clock::time_point due = at + std::chrono::milliseconds(m_options.replyDelayMs);
    if (!m_options.noise.empty()) {
        Outgoing noise;
        noise.bytes = m_options.noise;
        noise.notBefore = due;
        queueOutput(std::move(noise));
    }
    const std::size_t pieces = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(m_options.splitPieces, 1)), 1, reply.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t to = reply.size() * (i + 1) / pieces;
        Outgoing piece;
        piece.bytes = reply.substr(from, to - from);
        piece.notBefore = due;
        if (i > 0)
            piece.gap = std::chrono::milliseconds(m_options.splitGapMs);
        queueOutput(std::move(piece));
        from = to;
    }
}

void RelayEmulator::doHangUp()
{
    std::lock_guard lock(m_mutex);
    if (m_master >= 0)
        close(m_master);
    m_master = -1;
    m_hungUp = true;
    m_slaveOpen = false;
    m_out.clear();
    notifyChange();
}

void RelayEmulator::fireCallbacks()
{
    std::function<void()> onChange;
    std::function<void(const ReceivedLine &)> onLine;
    std::vector<ReceivedLine> lines;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = m_changePending;
        m_changePending = false;
        lines.swap(m_linesToReport);
        onChange = m_onChange;
        onLine = m_onLine;
    }
    if (onLine) {
        for (const ReceivedLine &line : lines)
            onLine(line);
    }
    if (changed && onChange)
        onChange();
}
