// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the reading of a status reply, as if they came off the line.

#include "fuzz/fuzz_check.h"
#include "link/protocol_qt.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString candidate = protocol::StatusCandidate(reply);

    // The same rule worked out here on the raw bytes, one character per byte, from the
    // protocol's marker and count only.
    const std::size_t count = std::size_t(protocol::RelayCount);
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t at = size >= std::size_t(protocol::StatusReplyMinimum)
                               ? bytes.find(protocol::ReplyMarker)
                               : std::string::npos;
    const std::string states{protocol::OffState, protocol::OnState};
    const bool allStates = size == count && bytes.find_first_not_of(states) == std::string::npos;
    std::string expected;
    if (size == count)
        expected = allStates ? bytes : std::string();
    else if (size < std::size_t(protocol::StatusReplyMinimum))
        expected = bytes;
    else if (at != std::string::npos)
        expected = bytes.substr(at + protocol::ReplyMarker.size(), count);

    Require(candidate.size() < protocol::StatusReplyMinimum, "candidate as long as a reply",
            QString::number(candidate.size()));
    Require(candidate.size() == qsizetype(expected.size()), "candidate of the wrong length",
            candidate);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Require(candidate[qsizetype(i)].unicode() == static_cast<unsigned char>(expected[i]),
                "candidate differs from the reply's characters", candidate);
    }

    const bool accepted = protocol::HasStatusLength(candidate);
    const bool isStatus = allStates || (at != std::string::npos &&
                                        size - (at + protocol::ReplyMarker.size()) >= count);
    Require(accepted == isStatus, "status accepted or refused against the rule", candidate);
    return 0;
}
