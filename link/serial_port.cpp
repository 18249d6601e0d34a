// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The serial component's shared part: line settings, state, thresholds and events, the device
// a port number selects, and the one classification of errors. How bytes move and how a loss
// is told is the backend's (serial_backend.h).

#include "link/serial_port.h"
#include "link/file_kind.h"
#include "link/hang_up_on_close.h"
#include "link/lock_file_names.h"
#include "link/serial_backend.h"
#include "link/shell_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QScopedValueRollback>

#include <cerrno>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Modem lines and line errors are looked at once a second. The driver counts line changes
// and errors between two looks, so none is missed, only told up to a second late.
constexpr int LinePollMs = 1000;

bool IsParity(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::NoParity:
    case QSerialPort::EvenParity:
    case QSerialPort::OddParity:
    case QSerialPort::SpaceParity:
    case QSerialPort::MarkParity:
        return true;
    }
    return false;
}

bool IsStopBits(QSerialPort::StopBits stopBits)
{
    switch (stopBits) {
    case QSerialPort::OneStop:
    case QSerialPort::OneAndHalfStop:
    case QSerialPort::TwoStop:
        return true;
    }
    return false;
}

// A port's lock file, QLockFile's as Qt SerialPort makes it: its first line is the holder's
// PID, its second the holder's name.
struct PortLock {
    QString path;   // where Qt takes the lock: LCK..<device> in the first writable folder
    QString holder; // the live process that holds it, as "quillet (process 1234)"; may be empty
};

#ifdef Q_OS_UNIX
// The live process named by a lock file; empty when the file names none (stale, empty,
// damaged or unreadable).
QString HolderIn(const QString &lockPath)
{
    QFile lock(lockPath);
    if (!lock.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = lock.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
        return {};
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    QString program;
    if (comm.open(QIODevice::ReadOnly))
        program = QString::fromLocal8Bit(comm.readAll()).trimmed();
    if (program.isEmpty())
        program = QString::fromLocal8Bit(lines.value(1)).trimmed();
    return QStringLiteral("%1 (process %2)").arg(program).arg(pid);
}
#endif

PortLock LockOf(const QString &device)
{
    PortLock found;
#ifdef Q_OS_UNIX
    const QString name = QString::fromStdString(LockFileName(device.toStdString()));
    for (const char *folder : LockFolders) {
        const QString path = QLatin1String(folder) + QLatin1Char('/') + name;
        if (found.path.isEmpty() && ::access(folder, W_OK) == 0)
            found.path = path;
        // Another Qt, or another user's, may have locked in a folder this one skips.
        if (found.holder.isEmpty())
            found.holder = HolderIn(path);
    }
#else
    Q_UNUSED(device);
#endif
    return found;
}

// How the operator removes a lock file: with rm when this user may, else with sudo rm.
QString RemoveCommand(const QString &lockPath)
{
#ifdef Q_OS_UNIX
    const QFileInfo lock(lockPath);
    const QByteArray folder = QFile::encodeName(lock.absolutePath());
    struct stat folderStatus {
    };
    const bool mayRemove =
        ::access(folder.constData(), W_OK) == 0 && ::stat(folder.constData(), &folderStatus) == 0 &&
        (!(folderStatus.st_mode & S_ISVTX) || ::getuid() == 0 || lock.ownerId() == ::getuid());
    return (mayRemove ? QStringLiteral("rm ") : QStringLiteral("sudo rm ")) + ShellQuoted(lockPath);
#else
    return ShellQuoted(lockPath);
#endif
}

} // namespace

QString SystemErrorText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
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

PortFault ClassifyPortError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return PortFault::Transient;
    case QSerialPort::UnsupportedOperationError: // DTR, RTS and modem lines on a pty
    case QSerialPort::NotOpenError:
        return PortFault::Unrelated;
    case QSerialPort::ResourceError: // Qt's word for EIO, EBADF and a removed device
    case QSerialPort::DeviceNotFoundError:
        return PortFault::DeviceGone;
    default:
        return PortFault::Failed;
    }
}

QString DevicePathForPort(std::int16_t portNumber)
{
    return DevicePathForPort(portNumber, QDir::currentPath());
}

QString DevicePathForPort(std::int16_t portNumber, const QString &folder)
{
    if (portNumber < 1)
        return {};
    const QString entry = QStringLiteral("COM%1").arg(portNumber);
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return entry;
#else
    const QFileInfo info(QDir(folder).absoluteFilePath(entry));
    if (info.isSymLink() || info.exists()) {
        // The lock file is named after the device, so two names for one board share it.
        const QString target = info.canonicalFilePath();
        return target.isEmpty() ? info.absoluteFilePath() : target;
    }
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

MSComm::MSComm(QObject *parent) : QObject(parent), m_backend(SerialBackend::create(*this))
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &MSComm::onQtError);
    connect(&m_port, &QSerialPort::readyRead, this, &MSComm::onQtReadyRead);
    m_linePoll.setInterval(LinePollMs);
    connect(&m_linePoll, &QTimer::timeout, this, &MSComm::pollLines);
}

MSComm::~MSComm()
{
    closePort();
}

void MSComm::setCommPort(std::int16_t portNumber)
{
    if (m_state == State::Closed)
        m_portNumber = portNumber;
}

void MSComm::setDevice(const QString &path)
{
    if (m_state == State::Closed)
        m_chosenPath = path;
}

QString MSComm::selectedDevice() const
{
    if (m_chosenPath.isEmpty())
        return DevicePathForPort(m_portNumber);
    // The lock file is named after the device, so two names for one board share it.
    const QString target = QFileInfo(m_chosenPath).canonicalFilePath();
    return target.isEmpty() ? m_chosenPath : target;
}

bool MSComm::setSettings(const LineSettings &settings)
{
    if (settings.baud < 1 || !IsParity(settings.parity) || settings.dataBits < QSerialPort::Data5 ||
        settings.dataBits > QSerialPort::Data8 || !IsStopBits(settings.stopBits)) {
        m_lastError = tr("No port takes these line settings: %1 baud, parity %2, %3 data bits, "
                         "stop bits %4.")
                          .arg(settings.baud)
                          .arg(int(settings.parity))
                          .arg(int(settings.dataBits))
                          .arg(int(settings.stopBits));
        return false;
    }
    m_settings = settings;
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
    m_portInUse = false;
    m_lockFailed = false;
    const QString device = selectedDevice();
    if (device.isEmpty())
        return;

    // Line settings first, so the port never runs with stale ones.
    m_device = device;
    m_port.setPortName(device);
    m_port.setBaudRate(m_settings.baud);
    m_port.setParity(m_settings.parity);
    m_port.setDataBits(m_settings.dataBits);
    m_port.setStopBits(m_settings.stopBits);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(ReceiveBufferSize);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = openFailure(device);
        return;
    }
    // Qt's open leaves HUPCL as the last close left it.
    m_openMayHaveReset = ReadHangUpOnClose(m_port.handle()).value_or(true);
    applyHangUpOnClose();

    m_state = State::Open;
    m_received.clear();
    m_overflowRaised = false;
    m_receiveRaised = false;
    m_event = CommEvent::None;
    // Debian's Qt leaves what arrived before the open in the OS buffer.
    m_port.clear(QSerialPort::Input);

    // A port that reports no line changes (a pty says so once, here) is never looked at; its
    // loss still comes from the port itself.
    m_linesReported = m_backend->opened();
    startLinePoll();
}

void MSComm::startLinePoll()
{
    if (m_state == State::Open && m_linesReported)
        m_linePoll.start();
    else
        m_linePoll.stop();
}

QString MSComm::openFailure(const QString &device)
{
    const QString entryName =
        m_chosenPath.isEmpty() ? QStringLiteral("COM%1").arg(m_portNumber) : m_chosenPath;
    const QFileInfo entry(QDir::current().absoluteFilePath(entryName));
    if (entry.isSymLink() && !entry.exists()) {
        return tr("The device %1 that %2 points at is not connected.")
            .arg(QDir::toNativeSeparators(entry.symLinkTarget()), entryName);
    }
    const QString systemReason = m_port.errorString();
#ifdef Q_OS_UNIX
    const QString folder = QDir::toNativeSeparators(QDir::currentPath());
    const bool named = entry.isSymLink() || entry.exists();
    // A terminal answers the line-settings calls; a file, a pipe or /dev/null do not.
    const FileKind deviceKind = FileKindAt(device, Links::NotFollowed);
    if (systemReason == SystemErrorText(ENOTTY) || deviceKind == FileKind::File ||
        deviceKind == FileKind::Folder) {
        // Only a COM link of the working folder is advised to point elsewhere: a path the user
        // gave (/dev/null, /proc/self/fd/0) is named as typed, and no advice writes outside
        // the working folder.
        const bool comLinkHere = entry.absolutePath() == QDir::current().absolutePath() &&
                                 entry.fileName().startsWith(QLatin1String("COM"));
        const QString what = entry.isSymLink() ? tr("%1, where %2 points,").arg(device, entryName)
                             : comLinkHere     ? tr("%1 in %2").arg(entryName, folder)
                                               : entryName;
        if (!comLinkHere)
            return tr("%1 is not a serial port.").arg(what);
        return tr("%1 is not a serial port. Link %2 to the board's device instead: "
                  "ln -sfn /dev/ttyACM0 %3")
            .arg(what, entryName, ShellQuoted(entry.absoluteFilePath()));
    }
    if (!named && m_chosenPath.isEmpty()) {
        // The platform's default, which a USB board never is: say how to name the board.
        return tr("There is no %1 link in %2, and without one port %3 is %4: %5. "
                  "For a USB board, make the link: ln -s /dev/ttyACM0 %6")
            .arg(entryName, folder)
            .arg(m_portNumber)
            .arg(device, systemReason, ShellQuoted(entry.absoluteFilePath()));
    }
#endif
    if (m_port.error() == QSerialPort::PermissionError) {
        // Qt reports a lock held by another program, and a port opened exclusively, as a
        // permission error; the remedy is to end that program, not to change groups.
        const PortLock lock = LockOf(device);
        m_portInUse = !lock.holder.isEmpty() || systemReason == SystemErrorText(EBUSY);
#ifdef Q_OS_UNIX
        m_lockFailed =
            !m_portInUse && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#endif
        if (!lock.holder.isEmpty())
            return tr("%1 is in use by another program: %2.").arg(device, lock.holder);
        if (m_portInUse)
            return tr("%1 is in use by another program.").arg(device);
        if (!lock.path.isEmpty() && QFileInfo::exists(lock.path)) {
            return tr("The lock file %1 is empty or damaged and names no running program. "
                      "Remove it, then start again: %2")
                .arg(lock.path, RemoveCommand(lock.path));
        }
    }
    return QStringLiteral("%1: %2").arg(device, systemReason);
}

void MSComm::setHangUpOnClose(bool on)
{
    m_hangUpOnClose = on;
    if (m_state == State::Open)
        applyHangUpOnClose();
}

bool MSComm::HangUpOnClose() const
{
    if (m_hangUpOnClose)
        return *m_hangUpOnClose;
    if (m_state == State::Open)
        return ReadHangUpOnClose(m_port.handle()).value_or(true);
    return true;
}

void MSComm::applyHangUpOnClose()
{
    // A port without termios (Windows) has no such flag; DTR stays the system's business.
    if (m_hangUpOnClose)
        (void)WriteHangUpOnClose(m_port.handle(), *m_hangUpOnClose);
}

bool MSComm::PortOpen() const
{
    return m_state == State::Open;
}

void MSComm::closePort()
{
    m_linePoll.stop();
    if (m_port.isOpen()) {
        const qintptr held = m_hangUpOnClose ? HoldOpenAcrossClose(m_port.handle()) : -1;
        m_port.close();
        if (held >= 0)
            CloseHeld(held, *m_hangUpOnClose);
    }
    m_state = State::Closed;
    m_received.clear();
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

bool MSComm::failed(PortFault fault, const QString &reason)
{
    if (fault == PortFault::Transient)
        return false;
    if (fault == PortFault::DeviceGone || (fault == PortFault::Failed && m_backend->gone())) {
        deviceLost();
        return true;
    }
    m_lastError = reason;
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
    if (m_handlingQtError) {
        // Closing from inside QSerialPort's own notification is not safe; do it next round.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state == State::Lost && m_port.isOpen())
                    m_port.close();
            },
            Qt::QueuedConnection);
    } else {
        // At once, lock file and all: once a device is gone the system may give its name to
        // a new one (a pty's number is free again when its other side hung up), and a lock
        // left behind would tell whoever opens that one that it is in use.
        m_port.close();
    }
    raise(CommEvent::DeviceLost);
}

void MSComm::onQtError(QSerialPort::SerialPortError error)
{
    const PortFault fault = ClassifyPortError(error);
    if (fault == PortFault::Transient || fault == PortFault::Unrelated)
        return;
    // Asking the port whether it is gone can make Qt report again, from inside this call.
    if (m_state != State::Open || m_handlingQtError)
        return;
    const QScopedValueRollback handling(m_handlingQtError, true);
    // Even a resource error is checked: Qt 6.4 on Unix reads a stale errno when its read
    // finds nothing, so its word alone proves no loss.
    if (m_backend->gone()) {
        deviceLost();
        return;
    }
    // The device is there. Qt's own read found the port empty, since the component had read
    // it, and took a stale errno for a fault; after a "resource error" it stops reading,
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

int MSComm::InBufferCount()
{
    return m_state == State::Open ? m_backend->inBufferCount() : 0;
}

QByteArray MSComm::Input()
{
    if (m_state != State::Open) {
        m_received.clear();
        return {};
    }
    return m_backend->input();
}

bool MSComm::WaitForInput(int count, int timeoutMs)
{
    return m_state == State::Open && m_backend->waitForInput(count, timeoutMs);
}

bool MSComm::Output(const QByteArray &bytes)
{
    if (m_state != State::Open) {
        m_lastError = m_state == State::Lost ? m_lastError : tr("The port is not open.");
        return false;
    }
    return m_backend->output(bytes);
}

void MSComm::pollLines()
{
    if (m_state != State::Open)
        return;
    if (m_backend->gone()) {
        deviceLost();
        return;
    }
    if (!m_backend->pollLines())
        m_linePoll.stop();
}

void MSComm::setRThreshold(int threshold)
{
    m_threshold = qMax(threshold, 0);
    m_receiveRaised = false;
}
