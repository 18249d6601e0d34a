// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "serial_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#endif
#endif

namespace {

// Modem lines and line errors are looked at once a second. The driver counts line changes
// and errors between two looks, so none is missed, only told up to a second late.
constexpr int LinePollDefaultMs = 1000;
constexpr int ReadChunk = 4096;

// The parity letters and stop-bit counts a settings text such as "9600,n,8,1" may hold.
constexpr std::pair<const char *, QSerialPort::Parity> Parities[] = {
    {"n", QSerialPort::NoParity},   {"e", QSerialPort::EvenParity},  {"o", QSerialPort::OddParity},
    {"m", QSerialPort::MarkParity}, {"s", QSerialPort::SpaceParity},
};
constexpr std::pair<const char *, QSerialPort::StopBits> StopBitTexts[] = {
    {"1", QSerialPort::OneStop},
    {"1.5", QSerialPort::OneAndHalfStop},
    {"2", QSerialPort::TwoStop},
};

// Every component alive, for ReleaseOpenPorts. The window thread only.
std::vector<MSComm *> &components()
{
    static std::vector<MSComm *> all;
    return all;
}

template <typename T, std::size_t N>
std::optional<T> lookup(const QString &text, const std::pair<const char *, T> (&table)[N])
{
    for (const auto &[name, value] : table) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The live process that holds the port's lock file, as "quillet (process 1234)"; empty when
// there is none. The lock file is QLockFile's: its first line is the holder's PID, its second
// the holder's name. The folders are those Qt SerialPort tries.
QString LockHolder(const QString &device)
{
#ifdef Q_OS_UNIX
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : {"/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks",
                               "/var/spool/uucp", "/tmp", "/var/tmp"}) {
        QFile lock(QLatin1String(folder) + QLatin1String("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = lock.read(4096).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (!ok || pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
            continue; // stale: the next open takes it over
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QString program;
        if (comm.open(QIODevice::ReadOnly))
            program = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (program.isEmpty())
            program = QString::fromLocal8Bit(lines.value(1)).trimmed();
        return QStringLiteral("%1 (process %2)").arg(program).arg(pid);
    }
#else
    Q_UNUSED(device);
#endif
    return {};
}

} // namespace

QString CommEventName(CommEvent event)
{
    switch (event) {
    case CommEvent::None:
        return QStringLiteral("none");
    case CommEvent::Receive:
        return QStringLiteral("receive");
    case CommEvent::CtsChange:
        return QStringLiteral("CTS change");
    case CommEvent::DsrChange:
        return QStringLiteral("DSR change");
    case CommEvent::CdChange:
        return QStringLiteral("CD change");
    case CommEvent::Ring:
        return QStringLiteral("ring");
    case CommEvent::Break:
        return QStringLiteral("break");
    case CommEvent::Frame:
        return QStringLiteral("framing error");
    case CommEvent::Overrun:
        return QStringLiteral("overrun");
    case CommEvent::RxParity:
        return QStringLiteral("parity error");
    case CommEvent::RxOver:
        return QStringLiteral("receive buffer full");
    case CommEvent::DeviceLost:
        return QStringLiteral("device lost");
    }
    return {};
}

PortFault ClassifyPortError(int systemError)
{
    switch (systemError) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
        return PortFault::Transient;
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
        return PortFault::DeviceGone;
    default:
        return PortFault::Failed;
    }
}

QString DevicePathForPort(std::int16_t portNumber)
{
    if (portNumber < 1)
        return {};
    const QString entry = QStringLiteral("COM%1").arg(portNumber);
#ifdef Q_OS_WIN
    return entry;
#else
    const QFileInfo info(QDir::current().absoluteFilePath(entry));
    if (info.isSymLink() || info.exists()) {
        // The lock file is named after the device, so two names for one board share it.
        const QString target = info.canonicalFilePath();
        return target.isEmpty() ? info.absoluteFilePath() : target;
    }
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

void ReleaseOpenPorts()
{
    for (MSComm *component : components())
        component->setPortOpen(false);
}

MSComm::MSComm(QObject *parent) : QObject(parent)
{
    components().push_back(this);
    connect(&m_port, &QSerialPort::errorOccurred, this, &MSComm::onQtError);
    connect(&m_port, &QSerialPort::readyRead, this, &MSComm::onQtReadyRead);
    m_linePoll.setInterval(LinePollDefaultMs);
    connect(&m_linePoll, &QTimer::timeout, this, &MSComm::pollLines);
}

MSComm::~MSComm()
{
    std::erase(components(), this);
    closePort();
}

void MSComm::setCommPort(std::int16_t portNumber)
{
    if (m_state == State::Closed)
        m_portNumber = portNumber;
}

bool MSComm::setSettings(const QString &settings)
{
    const QStringList parts = settings.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const qint32 baud = parts[0].trimmed().toInt(&ok);
    if (!ok || baud <= 0)
        return false;

    const auto parity = lookup(parts[1].trimmed().toLower(), Parities);
    const int bits = parts[2].trimmed().toInt(&ok);
    const auto stop = lookup(parts[3].trimmed(), StopBitTexts);
    if (!parity || !ok || bits < 5 || bits > 8 || !stop)
        return false;

    m_settings = settings;
    m_baud = baud;
    m_parity = *parity;
    m_dataBits = static_cast<QSerialPort::DataBits>(bits);
    m_stopBits = *stop;
    return true;
}

void MSComm::setPortOpen(bool open)
{
    if (!open) {
        closePort();
        return;
    }
    if (m_state == State::Open)
        return;

    closePort();
    ++m_openAttempts;
    m_lastError.clear();
    const QString device = DevicePathForPort(m_portNumber);
    if (device.isEmpty()) {
        m_lastError = tr("Port numbers start at 1; the setup file's port number reads as %1.")
                          .arg(m_portNumber);
        return;
    }

    // Line settings first, so the port never runs with stale ones.
    m_device = device;
    m_port.setPortName(device);
    m_port.setBaudRate(m_baud);
    m_port.setParity(m_parity);
    m_port.setDataBits(m_dataBits);
    m_port.setStopBits(m_stopBits);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(ReceiveBufferSize);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = openFailure(device);
        return;
    }

    m_state = State::Open;
    m_received.clear();
    m_overflowRaised = false;
    m_receiveRaised = false;
    m_event = CommEvent::None;
    // Debian's Qt leaves what arrived before the open in the OS buffer.
    m_port.clear(QSerialPort::Input);

#ifdef Q_OS_UNIX
    const int fd = descriptor();
    m_linesSupported = ::ioctl(fd, TIOCMGET, &m_modemLines) == 0;
#if defined(Q_OS_LINUX) && defined(TIOCGICOUNT)
    serial_icounter_struct counts{};
    m_countersSupported = ::ioctl(fd, TIOCGICOUNT, &counts) == 0;
    m_lineCounts = {counts.cts,
                    counts.dsr,
                    counts.dcd,
                    counts.rng,
                    counts.brk,
                    counts.frame,
                    counts.overrun + counts.buf_overrun,
                    counts.parity};
#else
    m_countersSupported = false;
#endif
#endif
    // A port that reports no line changes (a pty says so once, here) is never looked at; its
    // loss still comes from its descriptor.
    startLinePoll();
}

void MSComm::startLinePoll()
{
    if (m_state == State::Open && m_linePoll.interval() > 0 &&
        (m_linesSupported || m_countersSupported))
        m_linePoll.start();
    else
        m_linePoll.stop();
}

QString MSComm::openFailure(const QString &device) const
{
    const QString entryName = QStringLiteral("COM%1").arg(m_portNumber);
    const QFileInfo entry(QDir::current().absoluteFilePath(entryName));
    if (entry.isSymLink() && !entry.exists()) {
        return tr("The device %1 that %2 points at is not connected.")
            .arg(QDir::toNativeSeparators(entry.symLinkTarget()), entryName);
    }
    if (m_port.error() == QSerialPort::PermissionError) {
        // Qt reports a lock held by another program, and a port opened exclusively, as a
        // permission error; the remedy is to end that program, not to change groups.
        const QString holder = LockHolder(device);
        if (!holder.isEmpty())
            return tr("%1 is in use by another program: %2.").arg(device, holder);
#ifdef Q_OS_UNIX
        if (m_port.errorString() == systemReason(EBUSY))
            return tr("%1 is in use by another program.").arg(device);
#endif
    }
    return QStringLiteral("%1: %2").arg(device, m_port.errorString());
}

bool MSComm::PortOpen() const
{
    return m_state == State::Open;
}

void MSComm::closePort()
{
    m_linePoll.stop();
    if (m_port.isOpen())
        m_port.close();
    m_state = State::Closed;
    m_received.clear();
}

int MSComm::descriptor() const
{
    return static_cast<int>(m_port.handle());
}

void MSComm::raise(CommEvent event)
{
    // Delivered between events, never inside the call that noticed it.
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            m_event = event;
            emit OnComm();
        },
        Qt::QueuedConnection);
}

bool MSComm::failed(int systemError)
{
    const PortFault fault = ClassifyPortError(systemError);
    if (fault == PortFault::Transient)
        return false;
    if (fault == PortFault::DeviceGone || descriptorGone()) {
        deviceLost();
        return true;
    }
    m_lastError = systemReason(systemError);
    return false;
}

QString MSComm::DisconnectedText() const
{
    return tr("The device %1 was disconnected.").arg(m_device);
}

void MSComm::deviceLost()
{
    if (m_state != State::Open)
        return;
    m_state = State::Lost;
    m_lastError = DisconnectedText();
    m_linePoll.stop();
    m_received.clear();
    // Closing from inside QSerialPort's own notification is not safe; do it next round.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state == State::Lost && m_port.isOpen())
                m_port.close();
        },
        Qt::QueuedConnection);
    raise(CommEvent::DeviceLost);
}

void MSComm::onQtError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError: // DTR, RTS and modem lines on a pty
    case QSerialPort::NotOpenError:
        return;
    default:
        break;
    }
    if (m_state != State::Open)
        return;
    if (descriptorGone()) {
        deviceLost();
        return;
    }
    // The device is there. Qt's own read found the descriptor empty, since the component had
    // read it, and took a stale errno for a fault; after a "resource error" it stops reading,
    // until its next read starts it again.
    if (error == QSerialPort::ResourceError) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::Open)
                    m_received += m_port.readAll();
            },
            Qt::QueuedConnection);
    }
}

void MSComm::takeFromQt()
{
    if (m_port.isOpen() && m_port.bytesAvailable() > 0)
        m_received += m_port.readAll();
}

QByteArray MSComm::takeReceived()
{
    QByteArray out;
    out.swap(m_received);
    // Emptied: the next fill or threshold raises its event again.
    m_overflowRaised = false;
    m_receiveRaised = false;
    return out;
}

void MSComm::onQtReadyRead()
{
    if (m_state != State::Open)
        return;
    // Qt's buffer is capped too, so a flood stays bounded until the next Input.
    const qint64 room = ReceiveBufferSize - m_received.size();
    if (room > 0)
        m_received += m_port.read(room);
    checkThresholds();
}

void MSComm::checkThresholds()
{
    const qint64 waiting = m_received.size() + m_port.bytesAvailable();
    if (waiting >= ReceiveBufferSize && !m_overflowRaised) {
        m_overflowRaised = true;
        raise(CommEvent::RxOver);
    }
    if (m_threshold > 0 && waiting >= m_threshold && !m_receiveRaised) {
        m_receiveRaised = true;
        raise(CommEvent::Receive);
    }
}

#ifdef Q_OS_UNIX

bool MSComm::descriptorGone()
{
    const int fd = descriptor();
    if (fd < 0)
        return true;
    pollfd p{fd, POLLIN, 0};
    int r = 0;
    while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    termios settings{};
    while (::tcgetattr(fd, &settings) != 0) {
        if (errno != EINTR)
            return true;
    }
    return false;
}

// Moves up to maxBytes from the OS into m_received. False when the device turned out gone.
bool MSComm::readFromDescriptor(int maxBytes)
{
    const int fd = descriptor();
    char chunk[ReadChunk];
    while (maxBytes > 0) {
        const ssize_t n = ::read(fd, chunk, static_cast<size_t>(qMin(maxBytes, ReadChunk)));
        if (n > 0) {
            m_received.append(chunk, n);
            maxBytes -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && failed(errno))
            return false;
        break; // nothing more just now (a raw tty reads 0 when empty)
    }
    return true;
}

// Bytes the OS holds, or -1 when the device is gone.
static int osWaiting(int fd)
{
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0)
        return waiting;
    return -1;
}

int MSComm::InBufferCount()
{
    if (m_state != State::Open)
        return 0;
    takeFromQt();
    const int waiting = osWaiting(descriptor());
    if (waiting < 0 && failed(errno))
        return 0;
    return static_cast<int>(m_received.size()) + qMax(waiting, 0);
}

QByteArray MSComm::Input()
{
    if (m_state != State::Open) {
        m_received.clear();
        return {};
    }
    takeFromQt();
    // Only what is there now: a sender faster than us must not keep this call going.
    const int waiting = osWaiting(descriptor());
    if (waiting < 0 && failed(errno))
        return {};
    if (waiting > 0)
        readFromDescriptor(waiting);
    return takeReceived();
}

bool MSComm::WaitForInput(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_state == State::Open) {
        takeFromQt();
        const int fd = descriptor();
        const int waiting = osWaiting(fd);
        if (waiting < 0) {
            failed(errno);
            return false;
        }
        if (m_received.size() + waiting >= count)
            return true;
        // Take what is there, so that poll() below wakes only for new bytes.
        if (waiting > 0) {
            if (!readFromDescriptor(waiting))
                return false;
            continue;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(qMin<qint64>(left, INT_MAX)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            failed(errno);
            return false;
        }
        if (r == 0)
            return false;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && descriptorGone()) {
            deviceLost();
            return false;
        }
    }
    return false;
}

bool MSComm::Output(const QByteArray &bytes)
{
    if (m_state != State::Open) {
        m_lastError = m_state == State::Lost ? m_lastError : tr("The port is not open.");
        return false;
    }
    const int fd = descriptor();
    // Generous: the line time of the bytes at this baud rate, plus two seconds.
    const qint64 lineMs = qint64(bytes.size()) * 10 * 1000 / qMax(m_baud, 1);
    const QDeadlineTimer deadline(2000 + lineMs);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n =
            ::write(fd, data, static_cast<size_t>(qMin<qsizetype>(left, TransmitBufferSize)));
        if (n > 0) {
            data += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            const qint64 wait = deadline.remainingTime();
            const int r =
                wait == 0 ? 0 : ::poll(&p, 1, static_cast<int>(qMin<qint64>(wait, INT_MAX)));
            if (r == 0) {
                m_lastError = tr("The device accepts no data.");
                return false;
            }
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && descriptorGone()) {
                deviceLost();
                return false;
            }
            continue;
        }
        if (!failed(errno))
            m_lastError = tr("The device took no data: %1").arg(m_lastError);
        return false;
    }
    // On the wire before we return, so that command lines leave in order and whole. Every
    // byte is with the driver by now: a device that goes away while they drain is reported
    // (one event, and the next command fails), but this line counts as sent, since the board
    // may well have it; whether it has cannot be known here.
    while (::tcdrain(fd) != 0) {
        if (errno == EINTR)
            continue;
        failed(errno);
        break;
    }
    return true;
}

void MSComm::pollLines()
{
    if (m_state != State::Open)
        return;
    if (descriptorGone()) {
        deviceLost();
        return;
    }
    const int fd = descriptor();
#if defined(Q_OS_LINUX) && defined(TIOCGICOUNT)
    if (m_countersSupported) {
        serial_icounter_struct counts{};
        if (::ioctl(fd, TIOCGICOUNT, &counts) == 0) {
            // Counted by the driver: a line that went up and down again between two looks
            // still shows as a change.
            const std::array<int, 8> now{counts.cts,
                                         counts.dsr,
                                         counts.dcd,
                                         counts.rng,
                                         counts.brk,
                                         counts.frame,
                                         counts.overrun + counts.buf_overrun,
                                         counts.parity};
            constexpr CommEvent events[] = {CommEvent::CtsChange, CommEvent::DsrChange,
                                            CommEvent::CdChange,  CommEvent::Ring,
                                            CommEvent::Break,     CommEvent::Frame,
                                            CommEvent::Overrun,   CommEvent::RxParity};
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i] != m_lineCounts[i])
                    raise(events[i]);
            }
            m_lineCounts = now;
            return;
        }
        m_countersSupported = false;
    }
#endif
    if (m_linesSupported) {
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0) {
            const int changed = lines ^ m_modemLines;
            m_modemLines = lines;
            if (changed & TIOCM_CTS)
                raise(CommEvent::CtsChange);
            if (changed & TIOCM_DSR)
                raise(CommEvent::DsrChange);
            if (changed & TIOCM_CAR)
                raise(CommEvent::CdChange);
            if (changed & TIOCM_RNG)
                raise(CommEvent::Ring);
        } else {
            m_linesSupported = false;
        }
    }
    if (!m_linesSupported && !m_countersSupported)
        m_linePoll.stop();
}

#else // not Q_OS_UNIX: everything through QSerialPort

bool MSComm::descriptorGone()
{
    return !m_port.isOpen();
}

bool MSComm::readFromDescriptor(int)
{
    while (m_port.waitForReadyRead(0))
        ;
    takeFromQt();
    return true;
}

int MSComm::InBufferCount()
{
    if (m_state != State::Open)
        return 0;
    readFromDescriptor(0);
    return static_cast<int>(m_received.size());
}

QByteArray MSComm::Input()
{
    if (m_state != State::Open)
        return {};
    readFromDescriptor(0);
    return takeReceived();
}

bool MSComm::WaitForInput(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_state == State::Open && InBufferCount() < count) {
        if (deadline.hasExpired() || !m_port.waitForReadyRead(int(deadline.remainingTime())))
            return InBufferCount() >= count;
    }
    return m_state == State::Open;
}

bool MSComm::Output(const QByteArray &bytes)
{
    if (m_state != State::Open)
        return false;
    if (m_port.write(bytes) != bytes.size())
        return false;
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(2000)) {
            m_lastError = m_port.errorString();
            return false;
        }
    }
    return true;
}

void MSComm::pollLines()
{
    if (m_state == State::Open && m_linesSupported) {
        const auto lines = static_cast<int>(m_port.pinoutSignals());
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
    }
}

#endif

void MSComm::setRThreshold(int threshold)
{
    m_threshold = qMax(threshold, 0);
    m_receiveRaised = false;
}

void MSComm::setLinePollInterval(int ms)
{
    m_linePoll.setInterval(qMax(ms, 0));
    startLinePoll();
}
