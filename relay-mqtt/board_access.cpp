// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relay-mqtt/board_access.h"

#include "link/protocol_qt.h"

#include <QStringList>

namespace {

// The system's reason, ending in a full stop.
QString Sentence(QString text)
{
    // "Device busy" becomes "Device busy." while an empty text stays empty, which lost() relies on
    // to put in a sentence of its own.
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

} // namespace

// Keeps one serial connection to the board and turns each link result into either nothing, for
// success, or a Failure with an exit class and a text for the user. open() has to succeed before
// readStatus() or switchRelays() will do anything. Status answers pass through answered(), which
// stores the relays' state; silence or a link error closes the port, so later calls are refused
// until open() is called again.
BoardAccess::BoardAccess(const QString &device, qint32 baud,
                         const std::array<QString, protocol::RelayCount> &names, Platform &platform)
    : m_device(device), m_baud(baud), m_names(names), m_link(m_port, platform, ReplyRule::Exact)
{
}

std::optional<Failure> BoardAccess::open()
{
    // Starting from a closed port lets a caller use open() again as a retry, whatever state the
    // last attempt left.
    close();
    const LinkResult opened = m_link.Open({.device = m_device,
                                           .settings = {.baud = m_baud},
                                           .hangUpOnClose = false,
                                           .characterDeviceOnly = true});
    if (!opened.ok()) {
        // Kept apart from the hints below: a baud rate the port does not take is the caller's
        // setting, and waiting or replugging would not cure it.
        if (opened.error == LinkError::BadSettings)
            return Failure{ExitStatus::Usage,
                           QStringLiteral("the port takes no %1 baud.").arg(m_baud)};
        QString hint;
        switch (opened.error) {
        case LinkError::InUse:
            hint = QStringLiteral("The bridge opens it once that program has let it go.");
            break;
        case LinkError::NoDevice:
            hint = QStringLiteral("The bridge opens it once the board is plugged in.");
            break;
        case LinkError::Permission:
            hint = QStringLiteral("Run the bridge in the group that owns it (dialout).");
            break;
        default:
            hint = QStringLiteral("Is it the board's serial port?");
        }
        return Failure{opened.exitStatus(), Sentence(opened.reason) + u' ' + hint};
    }
    // Set before the board has been heard. If it stays silent or the link fails, close() takes it
    // back, here or through answered().
    m_open = true;
    const StatusResult answer = m_link.AwaitBoard();
    // Silence right after opening points to a wrong device, sketch or baud rate, so it gets its
    // own text here instead of the one answered() gives for a board that was answering before.
    if (!answer.ok() && answer.error == LinkError::NoAnswer) {
        close();
        return Failure{ExitStatus::NoAnswer,
                       QStringLiteral("the board on %1 does not answer with its relays' states: "
                                      "is it the relay controller, running its sketch at %2 "
                                      "baud (--baud)?")
                           .arg(m_device)
                           .arg(m_baud)};
    }
    return answered(answer);
}

void BoardAccess::close()
{
    // HUPCL stays clear through the close: the next open does not restart the board.
    m_port.setPortOpen(false);
    m_open = false;
}

std::optional<Failure> BoardAccess::readStatus()
{
    if (!m_open)
        return Failure{ExitStatus::PortUnusable,
                       QStringLiteral("the port %1 is not open.").arg(m_device)};
    return answered(m_link.QueryStatus());
}

std::optional<Failure> BoardAccess::switchRelays(const QList<int> &relays, bool on)
{
    if (!m_open)
        return Failure{ExitStatus::PortUnusable,
                       QStringLiteral("the port %1 is not open.").arg(m_device)};
    for (const int relay : relays) {
        // Lines before the refused one have already gone out, so some relays may have switched;
        // lost() therefore reports the state as unknown.
        if (const LinkResult sent = m_link.SendLine(protocol::QCommandText(relay, on)); !sent.ok())
            return lost(sent);
    }
    // One query after the last line checks all the relays together, and a success here means
    // m_status holds a fresh reading for the comparison.
    std::optional<Failure> failure = answered(m_link.QueryStatus());
    if (failure)
        return failure;
    QStringList differ;
    for (const int relay : relays) {
        // A relay listed twice in the request is named once. The text contains the number, so two
        // channels with the same name stay apart.
        if (m_status->isOn(relay) != on && !differ.contains(relayText(relay)))
            differ << relayText(relay);
    }
    if (differ.isEmpty())
        return std::nullopt;
    // The port stays open, as the board did answer. The state named is the opposite of the
    // request: asked to switch on 3 and 4, the text says "relay 3 (Pump), relay 4 are off". The
    // arguments go in with a single arg() call, so a "%1" inside a channel name is not taken for a
    // placeholder.
    return Failure{ExitStatus::NotFollowed,
                   QStringLiteral("the board did not follow: %1 %2 %3 (it reports %4). Check the "
                                  "board's wiring and power.")
                       .arg(differ.join(QStringLiteral(", ")),
                            differ.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                            on ? QStringLiteral("off") : QStringLiteral("on"), m_status->text())};
}

std::optional<Failure> BoardAccess::answered(const StatusResult &answer)
{
    if (answer.ok()) {
        m_status = *answer.status;
        return std::nullopt;
    }
    if (answer.error == LinkError::NoAnswer) {
        close();
        return Failure{ExitStatus::NoAnswer,
                       QStringLiteral("the board on %1 did not answer its STATUS: the relays' "
                                      "state is unknown.")
                           .arg(m_device)};
    }
    return lost(answer);
}

Failure BoardAccess::lost(const LinkResult &result)
{
    close();
    QString reason = Sentence(result.reason);
    if (reason.isEmpty())
        reason = QStringLiteral("The port %1 closed.").arg(m_device);
    return {ExitStatus::PortUnusable,
            reason + QStringLiteral(" The relays' state is unknown until the board is back.")};
}

QString BoardAccess::relayText(int relay) const
{
    // The index is not checked: relay must be 1 to RelayCount.
    const QString name = m_names[std::size_t(relay - 1)].trimmed();
    return name.isEmpty() ? QStringLiteral("relay %1").arg(relay)
                          : QStringLiteral("relay %1 (%2)").arg(relay).arg(name);
}
