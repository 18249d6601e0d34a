// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/link_timing.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

// Why the serial component raised OnComm; read it with CommEvent() inside the handler.
enum class CommEvent {
    None,
    Receive, // RThreshold bytes wait (only while RThreshold > 0)
    CtsChange,
    DsrChange,
    CdChange,
    Ring,
    Break, // line errors, as counted by the driver
    Frame,
    Overrun,
    RxParity,
    RxOver,     // the receive buffer is full
    DeviceLost, // the device went away; raised once, the port is gone from then on
};

// What a failed operation on the port means. Only the operating system makes a device gone:
// an error that says so (EIO, ENXIO, ENODEV, EBADF; Qt's resource error), a port that hangs
// up or fails, or line settings that can no longer be read.
enum class PortFault {
    Transient,  // nothing there just now, or interrupted: try again later
    Unrelated,  // the port lacks what was asked (DTR, RTS, the modem lines of a pty) or was not
                // open: nothing about the device, which is not asked after
    Failed,     // this operation failed; the device is there unless the system says otherwise
    DeviceGone, // unplugged or hung up
};
// The one classification, for an errno value and for what QSerialPort reports.
PortFault ClassifyPortError(int systemError);
PortFault ClassifyPortError(QSerialPort::SerialPortError error);

// The device that port number n selects: the entry COM<n> of the working directory when it
// exists (normally a symlink such as COM4 -> /dev/ttyACM0), otherwise the platform's
// default (/dev/ttyS<n-1> on Linux, COM<n> on Windows). Only the number's digits form a name.
// Empty for numbers below 1, which name no port.
// The entry is looked for in folder when one is given.
QString DevicePathForPort(std::int16_t portNumber);
QString DevicePathForPort(std::int16_t portNumber, const QString &folder);

// How the line runs: the baud rate, parity, data bits and stop bits. The programs run
// 8 data bits, no parity, one stop bit at the setup file's baud rate.
struct LineSettings {
    qint32 baud = DefaultBaudRate;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    bool operator==(const LineSettings &) const = default;
};

class SerialBackend;

// The serial communications component: one per window, used from the window's thread only.
// Opening and line settings go through QSerialPort. How data moves is the backend's, chosen
// when the project is configured (RELAY_SERIAL_BACKEND): on Unix, on the port's own
// descriptor, so that counts and reads see what the OS holds even when no event loop runs,
// and writes are on the wire when Output returns; elsewhere, through QSerialPort alone.
class MSComm : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReceiveBufferSize = 1024;
    static constexpr int TransmitBufferSize = 512;

    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    // Only while closed. A number below 1 selects no device: an open then fails with LastError()
    // empty, since only the caller knows where the number came from (the link names the setup
    // file's).
    void setCommPort(std::int16_t portNumber);

    // Opens this device (a path; links are followed, so that every name of one board shares
    // its lock file) instead of the one the port number selects; empty goes back to the
    // number. Only while closed.
    void setDevice(const QString &path);

    // Used from the next open on. Returns false, keeps the old settings and says why in
    // LastError() for values no port takes: a baud rate below 1, a parity, a number of data
    // bits or of stop bits that Qt does not name.
    [[nodiscard]] bool setSettings(const LineSettings &settings);
    const LineSettings &Settings() const { return m_settings; }
    qint32 BaudRate() const { return m_settings.baud; }

    // Writing true opens the selected port, false closes it. A failed open leaves the port
    // closed; LastError() then says why, unless no device was selected (setCommPort).
    void setPortOpen(bool open);
    bool PortOpen() const;

    // Whether the port's last close drops DTR (HUPCL), and so whether the next open resets a
    // Uno. Until this is called the port keeps what it has: the system's default (set on a
    // USB serial port) or what the program before left, as the windows have it. Once called,
    // it is applied at once when open and at every open, and it holds through the close (the
    // other line settings are put back as found either way).
    void setHangUpOnClose(bool on);
    bool HangUpOnClose() const;

    // After an open: HUPCL was set when the port was opened, so DTR had dropped at the last
    // close and the open reset the board. True where it cannot be known.
    bool OpenMayHaveReset() const { return m_openMayHaveReset; }

    // True from the moment the device went away while open (unplugged, hung up) until the
    // port is closed or opened again.
    bool DeviceLost() const { return m_state == State::Lost; }

    // Sends the bytes, in order, nothing added; returns once they have left (or on failure).
    // On QSerialPort alone: once the system has taken them, since Qt cannot wait for the line.
    [[nodiscard]] bool Output(const QByteArray &bytes);

    // Everything received and waiting, in arrival order; removes it.
    QByteArray Input();

    // Bytes received and waiting.
    int InBufferCount();

    void setRThreshold(int threshold);

    // Blocks, without processing events, until at least count bytes wait or timeoutMs passes.
    // Returns true when count bytes wait.
    bool WaitForInput(int count, int timeoutMs);

    CommEvent commEvent() const { return m_event; }

    // The reason for the last failure (open, write, read), in words for the operator.
    QString LastError() const { return m_lastError; }

    // The last open failed because another program holds the port (LastError names it).
    bool PortInUse() const { return m_portInUse; }
    // The last open failed at the lock file (not at the device's permissions), and no running
    // program was found holding it: a lock caught between another program's create and write,
    // or its remove, or one left empty or damaged. Another try may tell which.
    bool LockFailed() const { return m_lockFailed; }

    // "The device /dev/ttyACM0 was disconnected.", naming the device the port number selects.
    QString DisconnectedText() const;

    // Number of open attempts made so far, failed ones included.
    int OpenAttempts() const { return m_openAttempts; }

    // Whether modem lines and line-error counters are being read (once a second while open).
    // Ports that report neither, such as ptys, are never polled.
    bool LinePollActive() const { return m_linePoll.isActive(); }

signals:
    void OnComm();

private:
    friend class SerialBackend;
    enum class State { Closed, Open, Lost };

    void closePort();
    void applyHangUpOnClose();
    void startLinePoll();
    QString selectedDevice() const;
    QString openFailure(const QString &device);
    void raise(CommEvent event);
    void deviceLost();
    // Every failure goes through here: true when it means the device is gone (DeviceLost is
    // then raised, once); otherwise LastError says what failed, in the reason's words.
    bool failed(PortFault fault, const QString &reason);
    void onQtError(QSerialPort::SerialPortError error);
    void onQtReadyRead();
    void pollLines();
    void takeFromQt();
    QByteArray takeReceived();
    void checkThresholds();

    QSerialPort m_port;
    std::unique_ptr<SerialBackend> m_backend;
    QString m_device;     // the path opened, links resolved
    QString m_chosenPath; // setDevice's path, as given; empty: the port number's device
    QTimer m_linePoll;
    State m_state = State::Closed;
    std::int16_t m_portNumber = 1;
    LineSettings m_settings;
    QByteArray m_received; // what has been taken from the OS and not yet read, oldest first
    int m_threshold = 0;
    CommEvent m_event = CommEvent::None;
    QString m_lastError;
    int m_openAttempts = 0;
    bool m_portInUse = false;
    bool m_lockFailed = false;
    std::optional<bool> m_hangUpOnClose; // unset: HUPCL as the port has it
    bool m_openMayHaveReset = true;
    bool m_overflowRaised = false;
    bool m_receiveRaised = false;
    bool m_linesReported = false;   // the open port reports modem lines or line errors
    bool m_handlingQtError = false; // a check made while handling one may raise another
};
