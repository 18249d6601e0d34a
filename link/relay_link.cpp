// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "link/relay_link.h"

#include "link/file_kind.h"
#include "link/link_timing.h"
#include "link/platform.h"
#include "link/protocol_qt.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>

namespace {

// What a path is when it is no serial port by its kind ("a folder"), or nothing: a character
// device, or a path the system cannot look at (the open then says why).
std::optional<FileKind> NotACharacterDevice(const QString &device)
{
    switch (const FileKind kind = FileKindAt(device, Links::Followed)) {
    case FileKind::File:
    case FileKind::Folder:
    case FileKind::NamedPipe:
    case FileKind::Socket:
    case FileKind::BlockDevice:
        return kind;
    default:
        return std::nullopt;
    }
}

} // namespace

ExitStatus ExitStatusOf(LinkError error)
{
    switch (error) {
    case LinkError::None:
        return ExitStatus::Done;
    case LinkError::InUse:
        return ExitStatus::PortInUse;
    case LinkError::BadSettings:
        return ExitStatus::Usage;
    case LinkError::NoAnswer:
        return ExitStatus::NoAnswer;
    case LinkError::NotOpen:
    case LinkError::Permission:
    case LinkError::NoDevice:
    case LinkError::NotASerialPort:
    case LinkError::DeviceLost:
    case LinkError::WriteFailed:
        break;
    }
    return ExitStatus::PortUnusable;
}

RelayLink::RelayLink(MSComm &port, Platform &platform, ReplyRule rule)
    : m_port(port), m_platform(platform), m_rule(rule)
{
}

LinkResult RelayLink::Open(const OpenOptions &options)
{
    m_port.setPortOpen(false);
    const QString device =
        options.device.isEmpty() ? DevicePathForPort(options.portNumber) : options.device;
    if (options.characterDeviceOnly && !device.isEmpty()) {
        if (const std::optional<FileKind> kind = NotACharacterDevice(device))
            return {
                LinkError::NotASerialPort,
                QStringLiteral("%1 is %2, not a serial port.").arg(device, FileKindWords(*kind))};
    }
    m_port.setDevice(options.device);
    m_port.setCommPort(options.portNumber);
    if (!m_port.setSettings(options.settings))
        return {LinkError::BadSettings, m_port.LastError()};
    if (options.hangUpOnClose)
        m_port.setHangUpOnClose(*options.hangUpOnClose);

    if (options.openCloseOpen) {
        m_port.setPortOpen(!m_port.PortOpen());
        m_port.setPortOpen(!m_port.PortOpen());
    }
    m_port.setPortOpen(true);
    if (m_port.PortOpen())
        return {};
    return openFailure(device);
}

LinkResult RelayLink::openFailure(const QString &device) const
{
    const QString reason = m_port.LastError();
    if (m_port.PortInUse())
        return {LinkError::InUse, reason};
    const QFileInfo file(device);
    if (device.isEmpty() || !file.exists())
        return {LinkError::NoDevice, reason};
    if (NotACharacterDevice(device))
        return {LinkError::NotASerialPort, reason};
    if (!file.isWritable())
        return {LinkError::Permission, reason};
    return {LinkError::NotOpen, reason};
}

void RelayLink::Settle(std::uint32_t ms)
{
    // Differences taken modulo the clock's wrap survive it. Counted in microseconds, so that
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

bool RelayLink::replyComplete(const QByteArray &reply) const
{
    return m_rule == ReplyRule::Exact ? !protocol::ExactStatus(reply).isEmpty()
                                      : protocol::HasStatusLength(protocol::StatusCandidate(reply));
}

QString RelayLink::statesOf(const QByteArray &reply) const
{
    return m_rule == ReplyRule::Exact ? protocol::ExactStatus(reply)
                                      : protocol::StatusCandidate(reply);
}

StatusResult RelayLink::QueryStatus()
{
    StatusResult result;
    if (LinkResult state = PortState(); !state.ok()) {
        static_cast<LinkResult &>(result) = state;
        return result;
    }
    const int timeoutMs = StatusReplyTimeoutMs(m_port.BaudRate());
    const int attempts = std::max(1, StatusGiveUpMs / timeoutMs);
    for (int i = 0; i < attempts; ++i) {
        ++result.attempts;
        (void)m_port.Input(); // a late answer to an earlier request must not be taken for this one
        if (LinkResult sent = SendLine(protocol::QText(protocol::StatusRequest)); !sent.ok()) {
            static_cast<LinkResult &>(result) = sent;
            return result;
        }
        const QDeadlineTimer deadline(timeoutMs);
        m_port.WaitForInput(protocol::StatusReplyMinimum, timeoutMs);
        QByteArray reply = m_port.Input();
        // Text ahead of the reply fills the first bytes before the marker has come; the rest is
        // waited for within this attempt, up to a receive buffer's worth.
        while (!replyComplete(reply) && reply.size() < MSComm::ReceiveBufferSize &&
               m_port.WaitForInput(1, int(deadline.remainingTime())))
            reply += m_port.Input();
        if (m_port.DeviceLost()) {
            result.error = LinkError::DeviceLost;
            result.reason = m_port.LastError();
            return result;
        }
        if (std::optional<RelayStatus> status = RelayStatus::FromStates(statesOf(reply))) {
            result.status = std::move(status);
            result.received.clear();
            return result;
        }
        if (!reply.isEmpty())
            result.received = reply;
    }
    result.error = LinkError::NoAnswer;
    return result;
}
