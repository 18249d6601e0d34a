// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/board.h"

#include "link/link_timing.h"
#include "link/platform.h"
#include "link/protocol_qt.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>

namespace {

const QString PortHint = QStringLiteral("name the board's port with --port");

// A lock file found with no holder is another program's between its create and its write, or
// just being removed; either settles at once. One that stays so for this long is damaged.
constexpr qint64 LockSettlesMs = 2000;
// Between two tries of an open that found the port locked.
constexpr unsigned long OpenRetryMs = 20;

// A port that is not a character device is no serial port, whatever an open of it would do.
std::optional<Failure> NotASerialPort(const QString &device)
{
#ifdef Q_OS_UNIX
    struct stat status {
    };
    if (::stat(QFile::encodeName(device).constData(), &status) != 0)
        return std::nullopt; // the open says why
    const char *what = S_ISDIR(status.st_mode)    ? "a folder"
                       : S_ISREG(status.st_mode)  ? "a file"
                       : S_ISFIFO(status.st_mode) ? "a FIFO"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISBLK(status.st_mode)  ? "a block device"
                                                  : nullptr;
    if (what) {
        return Failure{ExitStatus::PortUnusable, QStringLiteral("%1 is %2, not a serial port: %3.")
                                                     .arg(device, QLatin1String(what), PortHint)};
    }
#else
    Q_UNUSED(device);
#endif
    return std::nullopt;
}

} // namespace

Board::Board(const Request &request, Platform &platform)
    : m_request(request), m_link(m_port, platform)
{
    platform.releaseAtEnd(m_port);
}

std::optional<Failure> Board::open()
{
    QElapsedTimer took;
    took.start();
    if (std::optional<Failure> failure = NotASerialPort(m_request.device))
        return failure;
    m_port.setDevice(m_request.device);
    if (!m_port.setSettings({.baud = m_request.baud}))
        return Failure{ExitStatus::Usage,
                       QStringLiteral("the port takes no %1 baud.").arg(m_request.baud)};
    // Left clear at the close, so the next call's open does not restart the board.
    m_port.setHangUpOnClose(false);
    if (std::optional<Failure> failure = openPort())
        return failure;
    m_restartedAtOpen = m_port.OpenMayHaveReset();
    std::optional<Failure> failure = awaitBoard();
    m_openMs = took.elapsed();
    return failure;
}

std::optional<Failure> Board::openPort()
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        m_port.setPortOpen(true);
        if (m_port.PortOpen())
            return std::nullopt;
        const qint64 elapsed = waited.elapsed();
        const bool again =
            (m_port.PortInUse() && elapsed < m_request.waitMs) ||
            (m_port.LockFailed() && elapsed < std::max<qint64>(m_request.waitMs, LockSettlesMs));
        if (!again)
            break;
        QThread::msleep(OpenRetryMs);
    }
    QString reason = m_port.LastError();
    // Advice that ends in a command is complete as it stands.
    if (reason.contains(QLatin1String(": ln ")))
        return Failure{ExitStatus::PortUnusable, reason};
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    if (!m_request.deviceNote.isEmpty())
        reason += u' ' + m_request.deviceNote;
    if (m_port.PortInUse())
        return Failure{ExitStatus::PortInUse,
                       reason +
                           QStringLiteral(" End that program, or name another port with --port.")};
    const QFileInfo device(m_request.device);
    QString hint;
    if (!device.exists())
        hint = QStringLiteral("Is the board plugged in? Otherwise ") + PortHint + QLatin1Char('.');
    else if (reason.contains(QLatin1String("is not a serial port")))
        hint = QStringLiteral("Name the board's port with --port.");
    else if (!device.isWritable())
        hint = QStringLiteral("Join the group that owns it (usermod -aG dialout USER) and log in "
                              "again.");
    else
        hint = QStringLiteral("Is it the board's serial port? Otherwise ") + PortHint +
               QLatin1Char('.');
    return Failure{ExitStatus::PortUnusable, reason + QLatin1Char(' ') + hint};
}

std::optional<Failure> Board::awaitBoard()
{
    const StatusResult answer = m_link.AwaitBoard();
    if (answer.ok()) {
        m_status = *answer.status;
        return std::nullopt;
    }
    if (answer.error == LinkError::DeviceLost || answer.error == LinkError::NotOpen)
        return lost();
    return Failure{ExitStatus::NoAnswer,
                   QStringLiteral("the board on %1 does not answer with its relays' states: is it "
                                  "the relay controller, running its sketch at %2 baud (--baud)?")
                       .arg(m_request.device)
                       .arg(m_request.baud)};
}

Failure Board::lost() const
{
    QString reason = m_port.LastError();
    if (reason.isEmpty())
        reason = QStringLiteral("The port %1 closed.").arg(m_request.device);
    return {ExitStatus::PortUnusable,
            reason + QStringLiteral(" The relays' state is unknown: plug the board in again and "
                                    "repeat the command.")};
}

QString Board::relayText(int relay) const
{
    const QString name = m_request.relayName(relay).trimmed();
    return name.isEmpty() ? QStringLiteral("relay %1").arg(relay)
                          : QStringLiteral("relay %1 (%2)").arg(relay).arg(name);
}

std::optional<Failure> Board::switchRelays(const QList<int> &relays, bool on)
{
    QList<std::pair<int, bool>> wanted;
    for (const int relay : relays)
        wanted.append({relay, on});
    return setRelays(wanted);
}

std::optional<Failure> Board::setRelays(const QList<std::pair<int, bool>> &relays)
{
    std::map<int, bool> wanted;
    QStringList on;
    QStringList off;
    for (const auto &[relay, state] : relays) {
        if (!m_link.SendLine(protocol::QCommandText(relay, state)).ok())
            return lost();
        if (wanted.emplace(relay, state).second)
            (state ? on : off) << relayText(relay);
    }
    QStringList asked;
    if (!on.isEmpty())
        asked << on.join(QStringLiteral(", ")) + QStringLiteral(" switched on");
    if (!off.isEmpty())
        asked << off.join(QStringLiteral(", ")) + QStringLiteral(" switched off");
    return readBack(wanted, asked.join(QStringLiteral(", ")));
}

std::optional<Failure> Board::readBack(const std::map<int, bool> &wanted, const QString &asked)
{
    const StatusResult answer = m_link.QueryStatus();
    if (!answer.ok()) {
        if (answer.error == LinkError::DeviceLost || answer.error == LinkError::NotOpen)
            return lost();
        return Failure{ExitStatus::NoAnswer,
                       QStringLiteral("%1 was asked for, but the board on %2 did not answer the "
                                      "check: the relays' state is unknown.")
                           .arg(asked, m_request.device)};
    }
    m_status = *answer.status;
    return differences(wanted, QStringLiteral("the board did not follow"));
}

std::optional<Failure> Board::differences(const std::map<int, bool> &wanted,
                                          const QString &lead) const
{
    QStringList differ;
    for (const auto &[relay, on] : wanted) {
        if (protocol::IsOn(m_status.at(relay - 1)) != on)
            differ << QStringLiteral("%1 is %2")
                          .arg(relayText(relay), on ? QStringLiteral("off") : QStringLiteral("on"));
    }
    if (differ.isEmpty())
        return std::nullopt;
    return Failure{ExitStatus::NotFollowed,
                   QStringLiteral("%1: %2 (it reports %3). %4")
                       .arg(lead, differ.join(QStringLiteral(", ")), m_status,
                            QStringLiteral("Check the board's wiring and power."))};
}

std::optional<Failure> Board::restart()
{
    // An open that found HUPCL set has just restarted the board.
    if (!m_restartedAtOpen) {
        // DTR drops at a close with HUPCL set and rises again at the open; a pty has no DTR,
        // and a board on one reads HUPCL at the close.
        m_port.setHangUpOnClose(true);
        m_port.setPortOpen(false);
        QThread::msleep(RestartDtrDownMs);
        m_port.setHangUpOnClose(false);
        if (std::optional<Failure> failure = openPort())
            return failure;
        if (std::optional<Failure> failure = awaitBoard())
            return failure;
    }
    std::map<int, bool> allOff;
    for (int relay = 1; relay <= protocol::RelayCount; ++relay)
        allOff.emplace(relay, false);
    return differences(allOff, QStringLiteral("the board did not restart"));
}
