// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include "link/serial_port.h"

#include <memory>

// The operating system's words for an errno value.
QString SystemErrorText(int systemError);

// The half of MSComm that moves bytes and watches the device, one per platform:
// serial_port_unix.cpp works on the port's own descriptor, serial_port_qt.cpp on QSerialPort
// alone. The project's configuration builds exactly one of them (RELAY_SERIAL_BACKEND).
// Settings, state, thresholds and events stay with MSComm (serial_port.cpp); a backend reaches
// them through the helpers below. Everything runs on the component's thread.
class SerialBackend
{
public:
    // Made by whichever backend is built.
    static std::unique_ptr<SerialBackend> create(MSComm &comm);
    virtual ~SerialBackend() = default;

    // The port has just opened: learn what it reports. True when its modem lines or line
    // errors can be looked at; a port that reports neither (a pty) is never polled.
    virtual bool opened() = 0;
    // The system's word on the open port: hung up, in error, or no longer a serial port.
    virtual bool gone() = 0;
    // MSComm's operations while open, with the same meaning.
    virtual int inBufferCount() = 0;
    virtual QByteArray input() = 0;
    virtual bool waitForInput(int count, int timeoutMs) = 0;
    virtual bool output(const QByteArray &bytes) = 0;
    // One look at the modem lines and line-error counts: raises an event for each change.
    // False when the port turned out to report neither, so that looking again is pointless.
    virtual bool pollLines() = 0;

protected:
    explicit SerialBackend(MSComm &comm) : m_comm(comm) {}

    QSerialPort &port() { return m_comm.m_port; }
    bool isOpen() const { return m_comm.m_state == MSComm::State::Open; }
    qint32 baudRate() const { return m_comm.m_settings.baud; }
    // What has been taken from the system and not yet read, oldest first.
    QByteArray &received() { return m_comm.m_received; }
    // Moves Qt's own buffer behind what was received before it.
    void takeFromQt() { m_comm.takeFromQt(); }
    // Everything received, emptied, as Input returns it.
    QByteArray takeReceived() { return m_comm.takeReceived(); }
    void raise(CommEvent event) { m_comm.raise(event); }
    void deviceLost() { m_comm.deviceLost(); }
    bool failed(PortFault fault, const QString &reason) { return m_comm.failed(fault, reason); }
    void setLastError(const QString &text) { m_comm.m_lastError = text; }
    QString lastError() const { return m_comm.m_lastError; }

private:
    MSComm &m_comm;
};
