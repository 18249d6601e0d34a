// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// Feeds arbitrary bytes to the reading of a status reply, as if they came off the line.

#include "fuzz_check.h"
#include "relay_link.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString candidate = StatusCandidate(reply);

    // The same rule worked out on the raw bytes, one character per byte.
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t at = size > 12 ? bytes.find("st=") : std::string::npos;
    const bool tenStates = size == 10 && bytes.find_first_not_of("01") == std::string::npos;
    std::string expected;
    if (size == 10)
        expected = tenStates ? bytes : std::string();
    else if (size <= 12)
        expected = bytes;
    else if (at != std::string::npos)
        expected = bytes.substr(at + 3, 10);

    Require(candidate.size() <= 12, "candidate longer than 12 characters",
            QString::number(candidate.size()));
    Require(candidate.size() == qsizetype(expected.size()), "candidate of the wrong length",
            candidate);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        Require(candidate[qsizetype(i)].unicode() == static_cast<unsigned char>(expected[i]),
                "candidate differs from the reply's characters", candidate);
    }

    const bool accepted = candidate.size() == 10;
    const bool isStatus = tenStates || (at != std::string::npos && size - (at + 3) >= 10);
    Require(accepted == isStatus, "status accepted or refused against the rule", candidate);
    return 0;
}
