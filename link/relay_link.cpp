// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/relay_link.h"

#include "link/link_timing.h"
#include "link/number_text.h"
#include "link/platform.h"
#include "link/serial_port.h"

#include <QDeadlineTimer>

#include <algorithm>

RelayLink::RelayLink(MSComm &port, Platform &platform) : m_port(port), m_platform(platform) {}

bool RelayLink::OpenPort(SetupVariant variant, const RelayNameSink &sink)
{
    const SetupResult setup = ReadSetup(variant, sink);
    if (!setup.ok()) {
        m_platform.showMessage(
            {QStringLiteral("FILE WARNING"), setup.failure.text, setup.failure.secondary});
        m_platform.endProcess(1);
        return false;
    }
    m_setup = *setup.record;

    m_port.setCommPort(m_setup.CommPortNumber);
    if (!m_port.setSettings({.baud = m_setup.BaudRate})) {
        // The setup file admits only rates a port takes; were one refused all the same, the
        // port would run at another: it stays closed, and the warning says why.
        ShowPortNotFound();
        return true;
    }

    // Open, close, open; failures along the way are ignored and the state is read at the end.
    m_port.setPortOpen(!m_port.PortOpen());
    m_port.setPortOpen(!m_port.PortOpen());
    m_port.setPortOpen(true);

    if (m_port.PortOpen())
        Settle(SettleMs);
    else
        ShowPortNotFound();
    return true;
}

void RelayLink::Settle(std::uint32_t ms)
{
    // The board reboots when the port opens; give it the full time, whatever the clock's value:
    // differences taken modulo the clock's wrap survive it. Counted in microseconds, so that
    // the wait ends just past its time rather than on the next whole millisecond.
    constexpr std::uint64_t wrap = Platform::TickWrapMicroseconds;
    const std::uint64_t limit = std::uint64_t(ms) * 1000;
    const std::uint64_t start = m_platform.tickMicroseconds() % wrap;
    std::uint64_t elapsed = 0;
    do {
        elapsed = (m_platform.tickMicroseconds() % wrap + wrap - start) % wrap;
        m_platform.processEventsFor(elapsed > limit ? 0 : limit - elapsed + 1);
    } while (elapsed <= limit);
}

StatusResult RelayLink::AwaitBoard()
{
    if (m_port.PortOpen() && m_port.OpenMayHaveReset())
        Settle(BootloaderListensMs);
    StatusResult result = QueryStatus();
    if (result.ok() && result.attempts > 1) {
        // A board still starting may take an unanswered attempt's request late: its answer
        // would come after this one and be read as the next reading's (a relay shown off
        // just after it was switched on). The answer taken may be the first request's, and
        // the last request went out one time-out after it: what comes until the line has been
        // quiet for two reply time-outs is dropped; a board that never stops talking is given
        // up on.
        const int timeoutMs = 2 * StatusReplyTimeoutMs(m_port.BaudRate());
        const std::uint32_t started = m_platform.tickCount();
        while (m_port.WaitForInput(1, timeoutMs) &&
               m_platform.tickCount() - started < std::uint32_t(StatusGiveUpMs))
            DrainInput();
        DrainInput();
    }
    return result;
}

LinkResult RelayLink::PortState() const
{
    if (m_port.PortOpen())
        return {};
    return {m_port.DeviceLost() ? LinkError::DeviceLost : LinkError::NotOpen, m_port.LastError()};
}

LinkResult RelayLink::SendLine(const QString &text)
{
    if (LinkResult state = PortState(); !state.ok())
        return state;
    if (m_port.Output(text.toLatin1() + protocol::LineEnd))
        return {};
    return {m_port.DeviceLost() ? LinkError::DeviceLost : LinkError::WriteFailed,
            m_port.LastError()};
}

void RelayLink::DrainInput()
{
    (void)m_port.Input();
}

StatusResult RelayLink::QueryStatus()
{
    StatusResult result;
    if (LinkResult state = PortState(); !state.ok()) {
        result.error = state.error;
        result.reason = state.reason;
        return result;
    }
    const int timeoutMs = StatusReplyTimeoutMs(m_port.BaudRate());
    const int attempts = std::max(1, StatusGiveUpMs / timeoutMs);
    for (int i = 0; i < attempts; ++i) {
        ++result.attempts;
        (void)m_port.Input(); // a late answer to an earlier request must not be taken for this one
        if (LinkResult sent = SendLine(protocol::QText(protocol::StatusRequest)); !sent.ok()) {
            result.error = sent.error;
            result.reason = sent.reason;
            return result;
        }
        const QDeadlineTimer deadline(timeoutMs);
        m_port.WaitForInput(protocol::StatusReplyMinimum, timeoutMs);
        QByteArray reply = m_port.Input();
        // Text ahead of the reply fills the first bytes before the marker has come; the rest is
        // waited for within this attempt, up to a receive buffer's worth.
        while (!protocol::HasStatusLength(protocol::StatusCandidate(reply)) &&
               reply.size() < MSComm::ReceiveBufferSize &&
               m_port.WaitForInput(1, int(deadline.remainingTime())))
            reply += m_port.Input();
        if (m_port.DeviceLost()) {
            result.error = LinkError::DeviceLost;
            result.reason = m_port.LastError();
            return result;
        }
        const QString candidate = protocol::StatusCandidate(reply);
        if (protocol::HasStatusLength(candidate)) {
            result.status = candidate;
            return result;
        }
    }
    result.error = LinkError::NoAnswer;
    return result;
}

QString RelayLink::PortNotFoundText() const
{
    return QStringLiteral("Serial Device on COM") + NumberText(m_setup.CommPortNumber) +
           QStringLiteral(" Not Found!");
}

void RelayLink::ShowPortNotFound()
{
    QString reason = m_port.LastError();
    if (m_setup.CommPortNumber < 1) {
        // Say what the file holds: "x" reads as 0 as much as "0" does.
        const QString number = QString::number(m_setup.CommPortNumber);
        reason =
            m_setup.CommPortText == number
                ? QStringLiteral("Port numbers start at 1; the setup file's port number is %1.")
                      .arg(number)
                : QStringLiteral(
                      "Port numbers start at 1; the setup file's port number reads \"%1\" as %2.")
                      .arg(m_setup.CommPortText, number);
    }
    m_platform.showMessage({QStringLiteral("WARNING"), PortNotFoundText(), reason});
}
