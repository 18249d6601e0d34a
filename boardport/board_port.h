// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The serial port of a board that stands in for the relay controller (the emulator, the
// simulated Uno): the master side of a pseudo-terminal whose slave the programs open. It sees
// every open and close a program makes, in order, however quickly they follow, and tells the
// board whether an open resets it, as DTR does on a Uno. Linux raises DTR at every open and
// drops it at the last close only while HUPCL is set; the Uno resets on the rising edge. So
// an open resets the board when HUPCL was set at the last close, or when it is the first open.
// The pty starts with HUPCL set, as a USB serial port does (a new pty starts with it clear).
//
// Linux only (inotify on the slave device). One thread services the port; the record of
// opens may be read from any thread.
class BoardPort
{
public:
    using Clock = std::chrono::steady_clock;

    // One open of the port by a program: nobody held it, now somebody does. A second holder
    // raises no new DTR edge and gets no record of its own.
    struct Open {
        Clock::time_point after; // the port's last look that saw nothing: the open came later
        Clock::time_point seen;  // when the port saw it
        bool reset = false;      // DTR rose: the board resets
        // When the port read the first byte the program wrote after this open.
        std::optional<Clock::time_point> firstByte;
    };

    // The board's side of service(), called in the order things happened on the port.
    class Events
    {
    public:
        virtual void portOpened(bool reset, Clock::time_point at) = 0;
        virtual void portClosed() = 0;
        virtual void portReceived(const char *bytes, std::size_t count, Clock::time_point at) = 0;

    protected:
        ~Events() = default;
    };

    BoardPort() = default;
    ~BoardPort();
    BoardPort(const BoardPort &) = delete;
    BoardPort &operator=(const BoardPort &) = delete;

    // Makes the pty. False, with error(), when there is none to be had.
    bool open();
    // Closes the pty as an unplugged cable does: programs holding the port see the device
    // gone and its node disappears; a link made by link() dangles until close().
    void hangUp();
    // hangUp(), and the link removed.
    void close();
    bool isOpen() const { return m_master >= 0; }

    // The slave device the programs open, e.g. /dev/pts/7.
    const std::string &devicePath() const { return m_devicePath; }
    const std::string &error() const { return m_error; }
    // A symlink at linkPath to the device (an old symlink there is replaced; anything else is
    // left alone and refused); removed by close() unless it has been pointed elsewhere.
    bool link(const std::string &linkPath);

    // Readable when service() has something to do: the opens and closes, and the programs'
    // bytes. The master also takes the board's bytes (poll it for POLLOUT when write() could
    // not take everything).
    int eventFd() const { return m_watch; }
    int masterFd() const { return m_master; }
    // Takes every open, close and received byte since the last call, in order. At each last
    // close the bytes the board sent that nobody read are flushed, as a USB serial port's are.
    void service(Events &events);
    bool held() const { return m_holders > 0; }
    // The board's bytes, towards the program. While nobody holds the port they are lost, as
    // on a real line (the whole count is returned); else as write(2) on the master.
    ssize_t write(const char *bytes, std::size_t count);

    // Every open since open(), oldest first.
    std::vector<Open> opens() const;
    // How many of them reset the board.
    int resets() const;

private:
    enum class Change { Open, Close };
    // Every open and close queued since the last look, in order.
    std::vector<Change> readWatch();
    void drain(Events &events);
    void lastClose();
    void closeFds();

    int m_master = -1;
    int m_slave = -1; // our own, held for the life of the port: closes flush on it
    int m_watch = -1; // inotify: IN_OPEN / IN_CLOSE_* on the slave device
    std::string m_devicePath;
    std::string m_linkPath;
    std::string m_error;
    int m_holders = 0;
    bool m_hangUpAtClose = true; // HUPCL at the last close; the first open resets too
    bool m_firstBytePending = false;
    Clock::time_point m_lastEmptyLook{};

    mutable std::mutex m_recordMutex;
    std::vector<Open> m_opens;
};
