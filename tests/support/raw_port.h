// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <QByteArray>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The port as a program holds it, with plain POSIX calls: opened raw and non-blocking, for
// tests that talk to a board (the emulator or the simulated Uno) below the serial component.
class RawPort
{
public:
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Clock::time_point at;
        QByteArray bytes;
    };
    using Enough = std::function<bool(const QByteArray &all)>;

    explicit RawPort(const std::string &path);
    ~RawPort();
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close();
    // Sets or clears HUPCL on the port, which decides whether DTR drops at the close and so
    // whether the next open resets the board. The port keeps what it finds at the open (the
    // board's pty starts with HUPCL set, as a USB serial port does).
    bool setHangUpOnClose(bool hangUp);
    // All of bytes, waiting while the line is full; false on an error or a second's stall.
    bool write(const QByteArray &bytes);

    // Everything that arrives until enough says so or timeoutMs pass, piece by piece as read.
    std::vector<Piece> readPieces(int timeoutMs, const Enough &enough);
    // The same, as one array.
    QByteArray readUntil(const Enough &enough, int timeoutMs);
    // Until the bytes end with end; firstByte and lastByte, when given, take the times the
    // first and the last piece came.
    QByteArray readUntil(const QByteArray &end, int timeoutMs = 1000,
                         Clock::time_point *firstByte = nullptr,
                         Clock::time_point *lastByte = nullptr);
    QByteArray readCount(qsizetype count, int timeoutMs = 1000);
    // Whatever arrives within ms.
    QByteArray readFor(int ms);

private:
    int m_fd = -1;
};

// HUPCL on the port at path, read or set through a short open of the test's own. With HUPCL
// clear that open and close leave DTR up, so they reset no board; with it set, the close drops
// DTR as the program's own close would have.
std::optional<bool> PortHangsUpOnClose(const std::string &path);
bool SetPortHangUpOnClose(const std::string &path, bool on);
