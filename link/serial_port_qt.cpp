// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The serial component's backend on QSerialPort alone, as a Windows build has it. Without an
// event loop Qt's buffer fills only inside its waitFor calls, so every count and read first
// polls the port through waitForReadyRead(0). What Qt 6.4 cannot give here: Output returns
// once the bytes are handed to the system, not once they have left; modem lines are read on a
// timer (Qt has no signal for their changes), so a line that went up and down again between
// two looks goes unseen; line errors (break, framing, overrun, parity) are not reported.

#include "link/link_timing.h"
#include "link/serial_backend.h"

#include <QDeadlineTimer>

#include <climits>

namespace {

// A count or a read takes at most this much from the system in one call: more than a driver
// holds (a Linux tty keeps up to 64 KiB, a Windows port 4 KiB unless told otherwise), so only
// a sender faster than the reader meets the bound.
constexpr qsizetype TakeBound = 128 * 1024;

class QtSerialBackend final : public SerialBackend
{
public:
    explicit QtSerialBackend(MSComm &comm) : SerialBackend(comm) {}

    bool opened() override;
    bool gone() override;
    int inBufferCount() override;
    QByteArray input() override;
    bool waitForInput(int count, int timeoutMs) override;
    bool output(const QByteArray &bytes) override;
    bool pollLines() override;

private:
    // Takes what the system holds into the received bytes, without waiting.
    void pull();
    int waiting() { return static_cast<int>(received().size() + port().bytesAvailable()); }
    // The modem lines, or false when the port cannot tell; Qt's error says why.
    bool readLines(int &lines);

    bool m_linesSupported = false;
    int m_modemLines = 0;
};

bool QtSerialBackend::readLines(int &lines)
{
    port().clearError();
    lines = static_cast<int>(port().pinoutSignals());
    return port().error() == QSerialPort::NoError;
}

bool QtSerialBackend::opened()
{
    m_modemLines = 0;
    m_linesSupported = readLines(m_modemLines);
    return m_linesSupported;
}

bool QtSerialBackend::gone()
{
    if (!port().isOpen())
        return true;
    // Reading the modem lines asks the driver: a removed or hung-up device answers with a
    // resource error, a port without modem lines (a pty) with an unsupported operation, which
    // the classification tells apart.
    int lines = 0;
    return !readLines(lines) && ClassifyPortError(port().error()) == PortFault::DeviceGone;
}

void QtSerialBackend::pull()
{
    // Everything the system holds now. Qt reads no more than its buffer's size at a time, so
    // this reads until a look finds nothing: a late answer behind a flood must not be left
    // for the next request to find. After a loss the look reports an error and ends.
    takeFromQt();
    while (isOpen() && received().size() < TakeBound && port().waitForReadyRead(0))
        takeFromQt();
}

int QtSerialBackend::inBufferCount()
{
    pull();
    return isOpen() ? static_cast<int>(received().size()) : 0;
}

QByteArray QtSerialBackend::input()
{
    pull();
    return isOpen() ? takeReceived() : QByteArray();
}

bool QtSerialBackend::waitForInput(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    pull();
    while (isOpen()) {
        if (waiting() >= count)
            return true;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        // The error a timeout sets is not a fault; a loss is reported through Qt's error.
        port().waitForReadyRead(static_cast<int>(qMin<qint64>(left, INT_MAX)));
    }
    return false;
}

bool QtSerialBackend::output(const QByteArray &bytes)
{
    const QDeadlineTimer deadline(WriteDeadlineMs(bytes.size(), baudRate()));
    port().clearError();
    if (port().write(bytes) != bytes.size()) {
        if (!failed(ClassifyPortError(port().error()), port().errorString()))
            setLastError(MSComm::tr("The device took no data: %1").arg(lastError()));
        return false;
    }
    while (port().bytesToWrite() > 0) {
        if (!isOpen())
            return false;
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            // What Qt still holds would leave with the next command, cut and out of order.
            port().clear(QSerialPort::Output);
            setLastError(MSComm::tr("The device accepts no data."));
            return false;
        }
        if (!port().waitForBytesWritten(static_cast<int>(qMin<qint64>(left, INT_MAX)))) {
            if (!isOpen())
                return port().bytesToWrite() == 0;
            const QSerialPort::SerialPortError error = port().error();
            if (ClassifyPortError(error) == PortFault::Transient) {
                // Qt also gives up on its write when its read buffer is full: make room.
                takeFromQt();
                continue;
            }
            if (!failed(ClassifyPortError(error), port().errorString()))
                setLastError(MSComm::tr("The device took no data: %1").arg(lastError()));
            return false;
        }
    }
    // Every byte is with the driver: the line counts as sent even when the device was found
    // gone on the way (one event, and the next command fails), since the board may well have
    // it.
    return true;
}

bool QtSerialBackend::pollLines()
{
    if (!m_linesSupported)
        return false;
    int lines = 0;
    if (!readLines(lines)) {
        m_linesSupported = false;
        return false;
    }
    const int changed = lines ^ m_modemLines;
    m_modemLines = lines;
    if (changed & QSerialPort::ClearToSendSignal)
        raise(CommEvent::CtsChange);
    if (changed & QSerialPort::DataSetReadySignal)
        raise(CommEvent::DsrChange);
    if (changed & QSerialPort::DataCarrierDetectSignal)
        raise(CommEvent::CdChange);
    if (changed & QSerialPort::RingIndicatorSignal)
        raise(CommEvent::Ring);
    return true;
}

} // namespace

std::unique_ptr<SerialBackend> SerialBackend::create(MSComm &comm)
{
    return std::make_unique<QtSerialBackend>(comm);
}
