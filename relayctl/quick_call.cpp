// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "relayctl/quick_call.h"

#include "link/link_timing.h"
#include "link/protocol.h"
#include "relayctl/quick_port.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

namespace {

// 1 to most ASCII digits, nothing else (link/digits.h's rule, without Qt).
bool IsDigits(std::string_view text, std::size_t most)
{
    return !text.empty() && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "1" to "10", as typed: no sign, no leading zero, no name or range.
std::optional<int> RelayNumber(std::string_view word)
{
    if (!IsDigits(word, 2) || word[0] == '0')
        return std::nullopt;
    const int relay = std::atoi(std::string(word).c_str());
    if (relay < 1 || relay > protocol::RelayCount)
        return std::nullopt;
    return relay;
}

// A rate as typed, the system's name for it known: no leading zero.
std::optional<long> Rate(std::string_view word)
{
    if (!IsDigits(word, 8) || word[0] == '0')
        return std::nullopt;
    const long baud = std::atol(std::string(word).c_str());
    if (baud < LowestBaudRate || baud > HighestBaudRate || !QuickPort::Takes(baud))
        return std::nullopt;
    return baud;
}

// A device path: not a port number (digits select COM<n>), not an option.
bool IsDevicePath(std::string_view word)
{
    return !word.empty() && word[0] != '-' && !IsDigits(word, word.size());
}

// The value of an environment variable, or nothing when it is unset or empty.
std::optional<std::string_view> Environment(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string_view(value);
}

// The commands the quick path carries out: each asks the board and, for a switch, checks it.
bool Quick(Command command)
{
    switch (command) {
    case Command::Status:
    case Command::IsOn:
    case Command::On:
    case Command::Off:
    case Command::AllOff:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<QuickCall> ReadQuickCall(int argc, const char *const *argv)
{
    // A setup file names the port, the rate and the channels; the timing line is relayctl on
    // Qt's.
    if (std::getenv("RELAYCTL_SETUP") != nullptr || std::getenv("RELAYCTL_TIMING") != nullptr)
        return std::nullopt;
    std::optional<std::string_view> port;
    std::optional<std::string_view> baud;
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.empty() || argument[0] != '-') {
            words.push_back(argument);
            continue;
        }
        // --port DEVICE, --port=DEVICE, -p DEVICE; the same for --baud. Each once.
        std::optional<std::string_view> *option = nullptr;
        std::string_view name = argument.substr(0, argument.find('='));
        if (name == "--port" || name == "-p")
            option = &port;
        else if (name == "--baud" || name == "-b")
            option = &baud;
        if (option == nullptr || option->has_value())
            return std::nullopt;
        if (name.size() < argument.size()) {
            if (name.size() == 2) // -p=DEVICE
                return std::nullopt;
            *option = argument.substr(name.size() + 1);
        } else if (i + 1 < argc) {
            *option = std::string_view(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (!port)
        port = Environment("RELAYCTL_PORT");
    if (!baud)
        baud = Environment("RELAYCTL_BAUD");
    if (!port || !IsDevicePath(*port) || words.empty())
        return std::nullopt;

    QuickCall call;
    call.device = std::string(*port);
    if (const std::optional<long> rate = baud ? Rate(*baud) : DefaultBaudRate)
        call.baud = *rate;
    else
        return std::nullopt;

    const auto entry = std::find_if(std::begin(Commands), std::end(Commands),
                                    [&](const CommandEntry &c) { return words.front() == c.name; });
    if (entry == std::end(Commands) || !Quick(entry->command) ||
        !TakesCount(entry->takes, std::ptrdiff_t(words.size()) - 1))
        return std::nullopt;
    call.command = entry->command;
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        const std::optional<int> relay = RelayNumber(*word);
        if (!relay)
            return std::nullopt;
        if (std::find(call.relays.begin(), call.relays.end(), *relay) == call.relays.end())
            call.relays.push_back(*relay);
    }
    return call;
}
