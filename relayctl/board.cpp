// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/board.h"

#include "link/link_timing.h"
#include "link/protocol_qt.h"

#include "console/printing.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// Opens the port, waits for the board's first status, sends relay commands and compares the next
// report with what was asked. open() has to succeed before the other operations: it sets the
// device and baud and fills m_status, which restart() compares without a new query when the open
// already reset the board. Failures come back as an optional Failure that is empty on success, and
// the latest report stays in m_status for status().
const QString PortHint = QStringLiteral("name the board's port with --port");

// A lock file found with no holder is another program's between its create and its write, or
// just being removed; either settles at once. One that stays so for this long is damaged.
constexpr qint64 LockSettlesMs = 2000;
// Between two tries of an open that found the port locked.
constexpr unsigned long OpenRetryMs = 20;

// What a failed open means for the one who typed the command: the system's reason, why a port
// number became this device, then what to do about it.
Failure OpenFailure(const LinkResult &opened, const QString &deviceNote)
{
    QString reason = opened.reason;
    if (opened.error == LinkError::NotASerialPort) {
        // "thing is a folder, not a serial port: name the board's port with --port."
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return Failure{opened.exitStatus(), reason + QStringLiteral(": ") + PortHint + u'.'};
    }
    // Advice that ends in a command is complete as it stands.
    if (reason.contains(QLatin1String(": ln ")))
        return Failure{opened.exitStatus(), reason};
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    if (!deviceNote.isEmpty())
        reason += u' ' + deviceNote;
    QString hint;
    switch (opened.error) {
    case LinkError::InUse:
        // The lock file names the program; the MQTT bridge offers the board through its broker.
        hint = reason.contains(QStringLiteral("relay-mqtt (process"))
                   ? QStringLiteral("Reach the board through relay-mqtt's broker instead: "
                                    "relayctl --broker URL --id ID COMMAND, with the id "
                                    "relay-mqtt printed when it started.")
                   : QStringLiteral("End that program, or name another port with --port.");
        break;
    case LinkError::NoDevice:
        hint = QStringLiteral("Is the board plugged in? Otherwise ") + PortHint + QLatin1Char('.');
        break;
    case LinkError::Permission:
        hint = QStringLiteral("Join the group that owns it (usermod -aG dialout USER) and log in "
                              "again.");
        break;
    default:
        hint = reason.contains(QLatin1String("is not a serial port"))
                   ? QStringLiteral("Name the board's port with --port.")
                   : QStringLiteral("Is it the board's serial port? Otherwise ") + PortHint +
                         QLatin1Char('.');
    }
    return Failure{opened.exitStatus(), reason + QLatin1Char(' ') + hint};
}

// " (it sent "1111111111")": what a board that gave no status sent instead, the first bytes,
// each control character as the failure line shows it (escaped); nothing when it sent nothing.
QString WhatItSent(const StatusResult &answer)
{
    constexpr qsizetype Shown = 40;
    if (answer.received.isEmpty())
        return {};
    QString sent = OneLine(QString::fromLatin1(answer.received.left(Shown)));
    if (answer.received.size() > Shown)
        sent += QStringLiteral("...");
    return QStringLiteral(" (it sent \"%1\")").arg(sent);
}

} // namespace

Board::Board(const Request &request, Platform &platform)
    : m_request(request), m_link(m_port, platform, ReplyRule::Exact)
{
}

std::optional<Failure> Board::open()
{
    QElapsedTimer took;
    took.start();
    if (std::optional<Failure> failure = openPort())
        return failure;
    m_restartedAtOpen = m_port.OpenMayHaveReset();
    std::optional<Failure> failure = awaitBoard();
    m_openMs = took.elapsed();
    return failure;
}

std::optional<Failure> Board::openPort()
{
    // HUPCL left clear at the close, so the next call's open does not restart the board. A
    // port another program holds is tried again for --wait; a lock file that names no holder,
    // until it settles.
    QElapsedTimer waited;
    waited.start();
    LinkResult opened;
    for (;;) {
        opened = m_link.Open({.device = m_request.device,
                              .settings = {.baud = m_request.baud},
                              .hangUpOnClose = false,
                              .characterDeviceOnly = true});
        if (opened.ok())
            return std::nullopt;
        const qint64 elapsed = waited.elapsed();
        const bool again =
            (opened.error == LinkError::InUse && elapsed < m_request.waitMs) ||
            (m_port.LockFailed() && elapsed < std::max<qint64>(m_request.waitMs, LockSettlesMs));
        if (!again)
            break;
        QThread::msleep(OpenRetryMs);
    }
    if (opened.error == LinkError::BadSettings)
        return Failure{ExitStatus::Usage,
                       QStringLiteral("the port takes no %1 baud.").arg(m_request.baud)};
    return OpenFailure(opened, m_request.deviceNote);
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
                   QStringLiteral("the board on %1 does not answer with its relays' states%2: is "
                                  "it the relay controller, running its sketch at %3 baud "
                                  "(--baud)?")
                       .arg(m_request.device, WhatItSent(answer))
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
                                      "check%3: the relays' state is unknown.")
                           .arg(asked, m_request.device, WhatItSent(answer))};
    }
    m_status = *answer.status;
    return differences(wanted, QStringLiteral("the board did not follow"));
}

std::optional<Failure> Board::differences(const std::map<int, bool> &wanted,
                                          const QString &lead) const
{
    QStringList differ;
    for (const auto &[relay, on] : wanted) {
        if (m_status.isOn(relay) != on)
            differ << QStringLiteral("%1 is %2")
                          .arg(relayText(relay), on ? QStringLiteral("off") : QStringLiteral("on"));
    }
    if (differ.isEmpty())
        return std::nullopt;
    return Failure{ExitStatus::NotFollowed,
                   QStringLiteral("%1: %2 (it reports %3). %4")
                       .arg(lead, differ.join(QStringLiteral(", ")), m_status.text(),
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
