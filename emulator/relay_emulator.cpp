// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "emulator/relay_emulator.h"

#include "firmware/relay_controller/line_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// The emulator reads lines with the board's parser and answers in the programs' protocol: the
// two must count the same relays.
static_assert(relayfw::RelayCount == protocol::RelayCount);
static_assert(relayfw::StatusTextLength == protocol::StatusReplyLength);

namespace {

using namespace std::chrono_literals;

// Splits a wait into whole seconds and the rest, as ppoll takes it: 1.5 s becomes 1 s and
// 500000000 ns. A moment already past gives a negative wait, which ppoll would refuse; as zero it
// makes the poll return at once.
timespec toTimespec(std::chrono::nanoseconds wait)
{
    wait = std::max(wait, std::chrono::nanoseconds::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return timespec{static_cast<time_t>(seconds.count()),
                    static_cast<long>((wait - seconds).count())};
}

} // namespace

RelayEmulator::RelayEmulator(Options options) : m_options(std::move(options)) {}

// Must not run from a callback: there stop() returns without joining, and destroying a std::thread
// that is still joinable terminates the program.
RelayEmulator::~RelayEmulator()
{
    stop();
}

bool RelayEmulator::start()
{
    std::unique_lock lock(m_mutex);
    // After a hang-up the thread has ended by itself but is still joinable, so stop() has to come
    // before the next start().
    if (m_thread.joinable() || m_port.isOpen()) {
        m_error = "the emulator is already running";
        return false;
    }
    if (!m_port.open()) {
        m_error = m_port.error();
        return false;
    }
    int wakePipe[2];
    // Neither end may block: run() reads until the pipe is empty, and wake() writes while its
    // caller holds m_mutex.
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        m_error = std::string("no pipe: ") + std::strerror(errno);
        m_port.close();
        return false;
    }
    m_wakeRead = wakePipe[0];
    m_wakeWrite = wakePipe[1];

    // The log, the queues and the line's clocks start afresh while no thread uses them. The relay
    // states and the flood's byte count are left alone, so they carry over from one run to the
    // next.
    m_error.clear();
    m_lines.clear();
    m_raw.clear();
    m_partial.clear();
    m_afterCr = false;
    m_out.clear();
    m_in.clear();
    m_linesToReport.clear();
    m_opens = 0;
    m_resets = 0;
    m_slaveOpen = false;
    m_lineCount = 0;
    m_hangUpRequested = false;
    m_hungUp = false;
    m_bootUntil = {};
    m_lineFree = {};
    m_lastArrival = {};
    // Set before the thread exists, since run() ends as soon as it finds this false. The thread's
    // first act is to take m_mutex, so it waits there until this method lets go.
    m_running = true;
    m_thread = std::thread(&RelayEmulator::run, this);
    return true;
}

void RelayEmulator::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        // The thread may be asleep in ppoll with no time-out; without this byte the join below
        // could wait for ever.
        wake();
        if (std::this_thread::get_id() == m_threadId)
            return; // from a callback: the thread ends by itself, the destructor joins it
    }
    // Joined without m_mutex, which the thread still needs to finish its turn.
    if (m_thread.joinable())
        m_thread.join();

    // The descriptors are closed only after the join, because run() reads and polls them without
    // the lock. The notification at the end releases a hangUp() that waits for m_running to fall
    // and a waitOutputIdle() that waits for the queue to empty.
    std::lock_guard lock(m_mutex);
    closeFds();
    m_port.close();
    m_slaveOpen = false;
    m_out.clear();
    m_changed.notify_all();
}

void RelayEmulator::closeFds()
{
    // The -1 keeps a second stop() from closing a number that may by then belong to another file,
    // and tells wake() that there is no pipe.
    for (int *fd : {&m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::string RelayEmulator::devicePath() const
{
    std::lock_guard lock(m_mutex);
    return m_port.devicePath();
}

bool RelayEmulator::link(const std::string &linkPath)
{
    std::lock_guard lock(m_mutex);
    if (!m_running || m_hungUp) {
        m_error = "the emulator is not running";
        return false;
    }
    if (!m_port.link(linkPath)) {
        m_error = m_port.error();
        return false;
    }
    return true;
}

std::string RelayEmulator::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Returns a copy made under the lock, so the caller can go through it while the thread adds more
// lines.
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

// The bytes as they arrived, line ends included, but without those that arrived during a boot,
// which takeInput() drops before logging.
std::string RelayEmulator::rawInput() const
{
    std::lock_guard lock(m_mutex);
    return m_raw;
}

// The line being received and m_lineCount are kept: a half-received line is still completed, and
// hangUpAfterLines goes on counting from start().
void RelayEmulator::clearLog()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_raw.clear();
}

// Counts the log as it stands, so lines removed by clearLog() no longer count. Waiting gives up
// m_mutex, which lets the thread add lines; called from a callback it would hold up that very
// thread until the time-out.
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

// Relays are numbered from 1, so relay 3 is m_relays[2]; other numbers are ignored. A stuck relay
// can be set off but not on. The wake is needed because the change callback is run by the
// emulator's thread, which may be asleep.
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

int RelayEmulator::resets() const
{
    std::lock_guard lock(m_mutex);
    return m_resets;
}

std::vector<BoardPort::Open> RelayEmulator::openRecord() const
{
    return m_port.opens();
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

// Queued, not written here: the bytes take their place among the replies by time, and the thread
// sends them at the line's pace.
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
    // From a callback this is the thread that has to do the hanging up, so waiting here would
    // never end; the request is carried out once the callback has returned.
    if (std::this_thread::get_id() == m_threadId)
        return;
    // A stop() that gets in first ends the wait too, as the thread may then leave without hanging
    // up.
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

// The delay is read when a reply is queued; one already in the queue keeps its time.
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

// Stuck means held off: a listed relay that is on goes off now, and later ON commands do not move
// it. Taking a relay off the list does not switch it on again. Numbers that are no relay's are
// skipped before they could index the array.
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
    // The flood is timed from now, not from the last tick of an earlier one.
    m_floodDue = Clock::now();
    wake();
}

std::uint64_t RelayEmulator::floodBytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_floodSent;
}

// Idle means that the queue is empty. Flood bytes go past the queue and are not waited for, nor is
// a reply to a line that has not been handled yet.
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

// Waiting callers are woken at once, but the callback must not run under m_mutex, so it is only
// marked as due for fireCallbacks(). Several changes before that make one call.
void RelayEmulator::notifyChange()
{
    m_changePending = true;
    m_changed.notify_all();
}

// Ten bit times: at 9600 baud 1041666 ns, a little over a millisecond. A baud rate of zero or less
// turns the pacing off, and bytes arrive and leave without delay.
RelayEmulator::Clock::duration RelayEmulator::byteTime() const
{
    if (m_options.baud <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(10'000'000'000LL / m_options.baud));
}

// The longer of the two, not their sum: at 9600 baud a gap of 5 ms sends a byte every 5 ms, and a
// gap of 1 ms changes nothing.
RelayEmulator::Clock::duration RelayEmulator::sendByteTime() const
{
    return std::max<Clock::duration>(byteTime(), std::chrono::milliseconds(m_options.byteGapMs));
}

// The thread's loop. Each turn empties the wake pipe, serves the port, handles the input that has
// arrived by now, sends the output that is due, runs the callbacks and sleeps. The steps lower
// nextWake to the earliest moment at which they have more to do, and the sleep ends then or when a
// descriptor is ready.
void RelayEmulator::run()
{
    {
        // Lets stop() and hangUp() recognise a call made from a callback, where they must not wait
        // for this thread.
        std::lock_guard lock(m_mutex);
        m_threadId = std::this_thread::get_id();
    }
    bool wantWrite = false;
    for (;;) {
        // Emptied before the stop is looked at: a stop that comes after the look leaves its
        // byte in the pipe, so the wait below cannot sleep through it.
        char drain[64];
        while (read(m_wakeRead, drain, sizeof drain) > 0) {
        }
        if (!m_running)
            break;
        // Served without m_mutex, because portOpened() and portClosed() take it themselves.
        m_port.service(*this);
        fireCallbacks(); // an open or close is told before the lines that came with it

        const Clock::time_point now = Clock::now();
        Clock::time_point nextWake = Clock::time_point::max();
        bool hangUpNow = false;
        {
            std::lock_guard lock(m_mutex);
            // Input goes before output, so a reply with no delay can start in the same turn as the
            // line that asked for it.
            takeInput(now, nextWake);
            // Read after the input, since a line may just have reached hangUpAfterLines. Output is
            // then skipped and doHangUp() clears the queue, so that line's own reply is not sent.
            hangUpNow = m_hangUpRequested;
            const bool open = m_port.held();
            if (!hangUpNow) {
                if (open && m_options.chatterIntervalMs > 0) {
                    if (now >= m_nextChatter) {
                        Outgoing chatter;
                        chatter.bytes = m_options.chatterText;
                        chatter.notBefore = now;
                        queueOutput(std::move(chatter));
                        // Counting on from the due time keeps the beat steady: with an interval of
                        // 100 ms, a text due at 1000 and sent at 1030 is followed at 1100. After a
                        // longer stall, say until 1250, the beat starts again from there, at 1350,
                        // with no burst of missed texts.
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
            // Outside the block above because doHangUp() takes m_mutex. The callbacks then tell of
            // the last lines and of the hang-up before the thread ends; stop() still has to join
            // it.
            doHangUp();
            fireCallbacks();
            return;
        }
        fireCallbacks();

        // No step lowered nextWake, so ppoll gets no time-out and sleeps until a descriptor wakes
        // it.
        const bool nothingDue = nextWake == Clock::time_point::max();
        const timespec timeout = toTimespec(
            nothingDue
                ? std::chrono::nanoseconds::zero()
                : std::chrono::duration_cast<std::chrono::nanoseconds>(nextWake - Clock::now()));
        // Room for writing is asked for only after the port took too little; a port with room to
        // spare would otherwise end every wait at once.
        pollfd fds[3] = {
            {m_port.masterFd(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
            {m_port.eventFd(), POLLIN, 0},
            {m_wakeRead, POLLIN, 0}};
        if (ppoll(fds, 3, nothingDue ? nullptr : &timeout, nullptr) > 0 &&
            (fds[0].revents & POLLOUT))
            wantWrite = false;
    }
}

// Takes no lock: while the thread runs, m_in and m_lastArrival are used by it alone.
void RelayEmulator::portReceived(const char *bytes, std::size_t count, Clock::time_point at)
{
    // A byte arrives one byte time after it could have started: when it was read, or when
    // the byte before it had arrived, whichever is later.
    const Clock::duration perByte = byteTime();
    Incoming in;
    in.bytes.assign(bytes, count);
    // Three bytes read together at 9600 baud on an idle line arrive about 1.04, 2.08 and 3.12 ms
    // after the read.
    in.firstAt = std::max(at, m_lastArrival) + perByte;
    m_lastArrival = in.firstAt + perByte * static_cast<long long>(count - 1);
    m_in.push_back(std::move(in));
}

void RelayEmulator::portOpened(bool reset, Clock::time_point at)
{
    std::lock_guard lock(m_mutex);
    ++m_opens;
    m_slaveOpen = true;
    // With a boot delay of zero a reset leaves the relays and queues as they are and is not
    // counted by resets(); the banner is still sent.
    if (reset && m_options.bootDelayMs > 0) {
        // The board reboots: whatever it was doing or about to say is gone.
        ++m_resets;
        m_relays.fill(false);
        // takeInput() throws away the bytes that arrive before this moment.
        m_bootUntil = at + std::chrono::milliseconds(m_options.bootDelayMs);
        m_out.clear();
        m_in.clear();
        m_partial.clear();
        m_afterCr = false;
    }
    m_nextChatter =
        std::max(at, m_bootUntil) + std::chrono::milliseconds(m_options.chatterIntervalMs);
    m_floodDue = at;
    // Comes after the queue was cleared, which would have removed the banner. A negative
    // bannerAfterMs means the end of the boot: with a boot delay of 2000 ms, -1 sends it at 2000
    // ms, while 500 sends it during the boot.
    if (reset && !m_options.banner.empty()) {
        const int afterMs =
            m_options.bannerAfterMs >= 0 ? m_options.bannerAfterMs : m_options.bootDelayMs;
        queueText(m_options.banner, at + std::chrono::milliseconds(afterMs));
    }
    notifyChange();
}

// The output queue is left as it is: its bytes go on falling due with nobody holding the port.
void RelayEmulator::portClosed()
{
    std::lock_guard lock(m_mutex);
    m_slaveOpen = false;
    notifyChange();
}

// Callers hold m_mutex.
void RelayEmulator::takeInput(Clock::time_point now, Clock::time_point &nextWake)
{
    const Clock::duration perByte = byteTime();
    while (!m_in.empty()) {
        Incoming &in = m_in.front();
        while (in.taken < in.bytes.size()) {
            // Worked out for each byte, so a piece can be left half taken: in.taken marks the
            // place, and nextWake brings the loop back when the next byte arrives.
            const Clock::time_point at = in.firstAt + perByte * static_cast<long long>(in.taken);
            if (at > now) {
                nextWake = std::min(nextWake, at);
                return;
            }
            const char byte = in.bytes[in.taken++];
            if (at < m_bootUntil)
                continue; // the bootloader has it
            m_raw += byte;
            // A line ends at CR, LF or CR LF, as on the board; the LF of a CR LF ends nothing.
            const bool lfOfCrLf = byte == '\n' && m_afterCr;
            // Kept from one piece to the next, so a CR and its LF may come in separate reads.
            // After "A", CR, LF, a second LF ends an empty line, which is handled like any other.
            m_afterCr = byte == '\r';
            if (lfOfCrLf)
                continue;
            if (byte != '\r' && byte != '\n') {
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
    wantWrite = false;
    while (!m_out.empty()) {
        Outgoing &piece = m_out.front();
        if (!piece.started) {
            // A piece waits for its own time and for the line, which is free once the previous
            // piece's last byte has gone; the gap is added to that.
            const Clock::time_point start = std::max(piece.notBefore, m_lineFree + piece.gap);
            if (start > now) {
                nextWake = std::min(nextWake, start);
                return;
            }
            piece.started = true;
            // A byte counts as sent at the end of its byte time, so the first is due one byte time
            // after the start.
            piece.nextDue = start + perByte;
        }
        if (piece.nextDue > now) {
            nextWake = std::min(nextWake, piece.nextDue);
            return;
        }
        // Without pacing the whole rest is due. With it, a late wake catches up: at 1 ms a byte,
        // with the next due at 10 ms and the time now 13.5 ms, four bytes are due, those of 10,
        // 11, 12 and 13 ms.
        std::size_t due = piece.bytes.size() - piece.sent;
        if (perByte > Clock::duration::zero())
            due = std::min<std::size_t>(
                due, static_cast<std::size_t>((now - piece.nextDue) / perByte) + 1);

        // With nobody holding the port the bytes are lost, as on a real line.
        std::size_t written = due;
        const ssize_t count = m_port.write(piece.bytes.data() + piece.sent, due);
        // A full port keeps the bytes for another try when poll reports room. After any other
        // error they count as written, so the queue moves on.
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            wantWrite = true;
            return;
        }
        if (count >= 0)
            written = static_cast<std::size_t>(count);
        piece.sent += written;
        // The clock moves on by the bytes written, not by the time now, so late wakes do not slow
        // the line: after the four bytes above the next is due at 14 ms.
        if (perByte > Clock::duration::zero()) {
            m_lineFree = piece.nextDue + perByte * static_cast<long long>(written - 1);
            piece.nextDue = m_lineFree + perByte;
        } else {
            m_lineFree = now;
        }
        if (piece.sent < piece.bytes.size()) {
            // A short write means the port is full, so the loop waits for room. Otherwise it goes
            // round again and finds the next byte's time.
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
    // A piece already begun stays in front, as bytes put before it would land in its middle. The
    // rest is ordered by time, and a new piece goes behind those of the same time: noise queued
    // before a reply precedes it, and the parts of a split reply keep their order.
    auto position = m_out.begin();
    if (position != m_out.end() && position->started)
        ++position;
    position = std::find_if(position, m_out.end(), [&](const Outgoing &queued) {
        return queued.notBefore > piece.notBefore;
    });
    m_out.insert(position, std::move(piece));
}

// Callers hold m_mutex.
void RelayEmulator::handleLine(const std::string &text, Clock::time_point at)
{
    m_lines.push_back({text, at});
    if (m_onLine)
        m_linesToReport.push_back(m_lines.back());
    // Counted apart from m_lines, which clearLog() empties.
    ++m_lineCount;
    m_changed.notify_all();

    // The board's own parser: a line longer than any command is dropped whole.
    const relayfw::Command parsed = text.size() > relayfw::LongestCommand
                                        ? relayfw::Command{relayfw::CommandKind::None, 0}
                                        : relayfw::ParseLine(text.data(), text.size());
    if (parsed.kind == relayfw::CommandKind::Status) {
        queueStatusReply(at);
    } else if (parsed.kind == relayfw::CommandKind::RelayOn ||
               parsed.kind == relayfw::CommandKind::RelayOff) {
        const int relay = parsed.relay;
        const bool commandedOn = parsed.kind == relayfw::CommandKind::RelayOn;
        // The acknowledgement repeats the command, not the outcome: a stuck relay told to go on is
        // answered with ON and stays off.
        if (m_options.ack)
            queueText("Relay " + std::to_string(relay) + (commandedOn ? " ON\r\n" : " OFF\r\n"),
                      at);
        const bool on = commandedOn && !m_options.stuckRelays.contains(relay);
        if (m_relays[relay - 1] != on) {
            m_relays[relay - 1] = on;
            notifyChange();
        }
    }

    // Lines that are empty or hold no command count as well. The hang-up itself is left to run(),
    // since doHangUp() takes the mutex that is held here.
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
        // A hundredth of the rate for each 10 ms tick: 96 bytes at 9600 a second. The minimum of
        // one byte makes 100 a second the slowest flood.
        const std::size_t count =
            std::max<std::size_t>(1, static_cast<std::size_t>(m_options.floodBytesPerSecond) / 100);
        for (std::size_t i = 0; i < count; ++i) {
            // A linear congruential step: the bytes follow from the seed, with no outside source
            // of chance.
            m_floodSeed = m_floodSeed * 1103515245u + 12345u;
            const char byte = static_cast<char>((m_floodSeed >> 16) & 0xFF);
            // Without the marker's first byte no reply can be read out of the flood.
            bytes += byte == protocol::ReplyMarker.front() ? 'S' : byte;
        }
        m_floodDue += tick;
    }
    nextWake = std::min(nextWake, m_floodDue);
    if (bytes.empty() || !m_port.held())
        return;
    const ssize_t count = m_port.write(bytes.data(), bytes.size());
    if (count > 0)
        m_floodSent += static_cast<std::uint64_t>(count);
}

// Callers hold m_mutex.
void RelayEmulator::queueStatusReply(Clock::time_point at)
{
    if (m_options.silent || m_options.floodBytesPerSecond > 0)
        return;
    // The relays are read when the request is handled, so a change during the reply delay does not
    // show in this reply. A text set in the options is sent whatever the relays' states.
    const std::string reply =
        m_options.statusReply.empty() ? protocol::StatusReply(m_relays) : m_options.statusReply;

    const Clock::time_point due = at + std::chrono::milliseconds(m_options.replyDelayMs);
    if (!m_options.noise.empty()) {
        Outgoing noise;
        noise.bytes = m_options.noise;
        noise.notBefore = due;
        queueOutput(std::move(noise));
    }
    // Never more pieces than bytes, so that no piece is empty.
    const std::size_t pieces = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(m_options.splitPieces, 1)), 1, reply.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        // Rounding the running end, not the piece length, loses no byte: 8 bytes in 3 pieces end
        // at 2, 5 and 8, which makes pieces of 2, 3 and 3.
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

// All of it happens under one lock, so a hangUp() woken by the notification finds the port hung up
// and the queue empty.
void RelayEmulator::doHangUp()
{
    std::lock_guard lock(m_mutex);
    m_port.hangUp();
    m_hungUp = true;
    m_slaveOpen = false;
    m_out.clear();
    notifyChange();
}

// Takes what is to be told under the lock and calls without it, so a callback can use the methods
// that lock m_mutex, even to replace itself.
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
        // The swap empties the shared list, so a line is reported once.
        lines.swap(m_linesToReport);
        onChange = m_onChange;
        onLine = m_onLine;
    }
    // Lines are told before the change, so a listener hears of a command before its effect on the
    // relays.
    if (onLine) {
        for (const ReceivedLine &line : lines)
            onLine(line);
    }
    if (changed && onChange)
        onChange();
}
