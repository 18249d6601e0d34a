// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "boardport/board_port.h"
#include "link/link_timing.h"
#include "link/protocol.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A relay controller on a pseudo-terminal (BoardPort): the programs open its slave side as
// their serial port, and an open resets the board as DTR does on a Uno. Plays the board's line
// protocol (protocol.h: reads lines with the firmware's own parser, answers the status request with
// protocol::StatusReply) and, on request, the faults a real board or cable shows. Runs on a thread
// of its own, so it answers while the caller blocks; usable in-process by tests and from the
// relay-emulator program.
class RelayEmulator : private BoardPort::Events
{
public:
    struct Options {
        int baud = 0;         // pace bytes both ways at this rate (10 bits a byte); 0: unpaced
        int replyDelayMs = 0; // wait this long after a STATUS line before answering
        int bootDelayMs = UnoBootMs; // an open that resets the board (BoardPort's rule) reboots
                                     // it: relays off, input ignored this long; 0: no reboot at
                                     // all (relays and pending output survive every open)
        bool silent = false;         // never answer STATUS
        std::string noise;           // text sent just before every status reply
        std::string statusReply;     // when set, sent instead of every status reply, as it
                                     // stands: a board that answers with something else
        int splitPieces = 1;         // send each status reply in this many pieces
        int splitGapMs = 30;         // gap between the pieces
        std::set<int> stuckRelays;   // relays that stay off whatever is commanded
        int chatterIntervalMs = 0;   // send unsolicited text this often; 0: never
        std::string chatterText = "chatter\r\n";
        int hangUpAfterLines = 0; // close the line after this many command lines; 0: never
        int byteGapMs = 0;        // at least this long between two bytes the board sends, as a
                                  // sketch that writes byte by byte; 0: as the line allows
        std::string banner;       // printed once after every open that resets the board,
                                  // e.g. "Ready v1\r\n"
        int bannerAfterMs = -1;   // when, counted from the open; -1: as the boot ends
        bool ack = false; // answer each RELAY command with "Relay N ON" / "Relay N OFF" CR LF
        int floodBytesPerSecond = 0; // while open, stream bytes (never a reply marker) at this rate
                                     // and answer no STATUS; 0: no flood
    };

    struct ReceivedLine {
        std::string text; // without its line end (CR, LF or CR LF); may be empty
        std::chrono::steady_clock::time_point at; // when its last byte arrived (paced)
    };

    explicit RelayEmulator(Options options);
    RelayEmulator() : RelayEmulator(Options{}) {}
    ~RelayEmulator();

    RelayEmulator(const RelayEmulator &) = delete;
    RelayEmulator &operator=(const RelayEmulator &) = delete;

    // Opens the pty and starts serving. False (with error()) when no pty can be had.
    bool start();
    void stop();

    // The slave device the programs open, e.g. /dev/pts/7.
    std::string devicePath() const;

    // Makes a symlink at linkPath pointing to the device (replacing an old symlink there);
    // removed again when the emulator stops.
    bool link(const std::string &linkPath);

    std::string error() const;

    // Every command line received since start (or clearLog), oldest first.
    std::vector<ReceivedLine> lines() const;
    std::vector<std::string> lineTexts() const;
    // Every byte received since start (or clearLog), exactly as it came; bytes swallowed
    // while booting are not included.
    std::string rawInput() const;
    void clearLog();

    // Blocks until at least count lines have arrived since start (or clearLog), or timeoutMs.
    bool waitForLines(std::size_t count, int timeoutMs) const;

    using Relays = std::array<bool, protocol::RelayCount>;

    // The relays, relay 1 first.
    Relays relays() const;
    void setRelay(int relay, bool on);

    // How often the port was opened from the other side, and whether it is open now.
    int opens() const;
    // How often an open rebooted the board (never with bootDelayMs 0).
    int resets() const;
    // Every open the port saw: when, whether it reset the board, when its first byte came.
    std::vector<BoardPort::Open> openRecord() const;
    bool slaveOpen() const;
    bool waitForOpen(int timeoutMs) const;

    // Unsolicited bytes, sent at once (paced when a baud rate is set). Never blocks: what the
    // other side does not read yet waits in a queue. Bytes that fall due while nobody holds
    // the port open are lost, as on a real line.
    void send(const std::string &bytes);

    // Closes the line as an unplugged cable would; the programs see the device gone (reads
    // give 0 or EIO, poll gives POLLHUP, the device node disappears and a link made by link()
    // dangles until stop()). The emulator serves no more. Returns once the line is closed.
    void hangUp();
    bool hungUp() const;

    // Fault switches that may change while running; each takes effect from the next line
    // received (a reply already queued goes out as it was shaped).
    void setSilent(bool silent);
    void setReplyDelayMs(int ms);
    void setNoise(std::string noise);
    void setSplit(int pieces, int gapMs);
    // A stuck relay that is on when it gets stuck drops out at once, as one whose contacts
    // stop holding would; it stays off until it is freed and switched on again.
    void setStuckRelays(std::set<int> relays);
    void setByteGapMs(int ms);
    void setAck(bool ack);
    // Starts (rate > 0) or stops (0) the flood at once.
    void setFlood(int bytesPerSecond);
    // Flood bytes written to the line so far.
    std::uint64_t floodBytesSent() const;

    // Blocks until nothing is queued to go out (it has been written, or lost to a closed
    // port), or timeoutMs. A reply still to be shaped for a line not yet received is not seen.
    bool waitOutputIdle(int timeoutMs) const;

    // Called, on the emulator's thread, whenever the relays or the open state change.
    void onChange(std::function<void()> callback);
    // Called, on the emulator's thread, for every line received, as it is received.
    void onLine(std::function<void(const ReceivedLine &)> callback);

private:
    using Clock = std::chrono::steady_clock;

    // A piece of output waiting for the line. Paced bytes go out one by one, each when its
    // line time has passed; nextDue is the time of the next one once the piece has started.
    struct Outgoing {
        std::string bytes;
        std::size_t sent = 0;
        Clock::time_point notBefore;
        Clock::duration gap{}; // idle line wanted before this piece
        bool started = false;
        Clock::time_point nextDue{};
    };

    // Bytes read from the master; byte i arrives (logically) at firstAt + i * byte time.
    struct Incoming {
        std::string bytes;
        std::size_t taken = 0;
        Clock::time_point firstAt;
    };

    void run();
    void wake();
    void closeFds();
    void portOpened(bool reset, Clock::time_point at) override;
    void portClosed() override;
    void portReceived(const char *bytes, std::size_t count, Clock::time_point at) override;
    void takeInput(Clock::time_point now, Clock::time_point &nextWake);
    void writeOutput(Clock::time_point now, Clock::time_point &nextWake, bool &wantWrite);
    void handleLine(const std::string &text, Clock::time_point at);
    void queueOutput(Outgoing piece);
    void queueStatusReply(Clock::time_point at);
    void queueText(std::string text, Clock::time_point at);
    void flood(Clock::time_point now, Clock::time_point &nextWake);
    void notifyChange();
    void fireCallbacks();
    void doHangUp();
    Clock::duration byteTime() const;
    Clock::duration sendByteTime() const;

    Options m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    BoardPort m_port;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::string m_error;
    std::vector<ReceivedLine> m_lines;
    std::string m_raw;
    std::string m_partial;
    bool m_afterCr = false; // the last byte taken was a CR: an LF now ends nothing
    Relays m_relays{};
    int m_opens = 0;
    int m_resets = 0;
    bool m_slaveOpen = false;
    std::chrono::steady_clock::time_point m_bootUntil{};
    std::chrono::steady_clock::time_point m_lineFree{}; // pacing: when the line is next idle
    std::function<void()> m_onChange;
    std::function<void(const ReceivedLine &)> m_onLine;

    std::deque<Outgoing> m_out; // guarded by m_mutex
    std::deque<Incoming> m_in;  // the emulator's thread only
    Clock::time_point m_lastArrival{};
    Clock::time_point m_nextChatter{};
    Clock::time_point m_floodDue{};
    std::uint64_t m_floodSent = 0;
    std::uint32_t m_floodSeed = 12345;
    std::size_t m_lineCount = 0; // since start; clearLog leaves it
    bool m_hangUpRequested = false;
    bool m_hungUp = false;
    bool m_changePending = false;
    std::vector<ReceivedLine> m_linesToReport;
    std::thread::id m_threadId;
};
