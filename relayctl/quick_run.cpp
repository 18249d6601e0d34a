// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/quick_run.h"

#include "console/relay_line.h"
#include "link/exit_status.h"
#include "link/protocol.h"
#include "relayctl/quick_port.h"

#include <cstdio>
#include <string>
#include <vector>

// Carries one call through a QuickPort: open, a first status, for a switch the command lines and a
// second status, then close. A step that fails returns nothing without calling close(), which
// leaves it to the port's destructor to put things back. The first status is asked before a switch
// too, so a board that does not answer is sent no command line.
std::optional<int> RunQuickCall(const QuickCall &call)
{
    QuickPort port;
    if (!port.open(call.device, call.baud))
        return std::nullopt;
    std::optional<std::string> states = port.status();
    if (!states)
        return std::nullopt;
    // Reads states by reference, so after the second status() the same lambda judges the new
    // reply; relay 3 is character 2.
    const auto isOn = [&](int relay) { return protocol::IsOn((*states)[std::size_t(relay - 1)]); };

    std::vector<int> relays = call.relays;
    if (call.command == Command::AllOff || (call.command == Command::Status && relays.empty())) {
        for (int relay = 1; relay <= protocol::RelayCount; ++relay)
            relays.push_back(relay);
    }
    const bool on = call.command == Command::On;
    if (call.command == Command::On || call.command == Command::Off ||
        call.command == Command::AllOff) {
        for (const int relay : relays) {
            if (!port.sendLine(protocol::CommandText(relay, on)))
                return std::nullopt;
        }
        // Only a board that reports every relay as asked has done the call.
        states = port.status();
        if (!states)
            return std::nullopt;
        for (const int relay : relays) {
            if (isOn(relay) != on)
                return std::nullopt;
        }
    }
    // From here on an exit status is certain, so nothing printed below can be printed again by a
    // second attempt.
    port.close();

    if (call.command == Command::IsOn)
        return int(isOn(relays.front()) ? ExitStatus::Done : ExitStatus::NotFollowed);
    if (call.command == Command::Status) {
        std::string text;
        for (const int relay : relays)
            text += RelayLine(relay, isOn(relay)) + '\n';
        std::fputs(text.c_str(), stdout);
    }
    return int(ExitStatus::Done);
}
