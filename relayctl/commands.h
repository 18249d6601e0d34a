// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

// relayctl's commands in plain C++, so that the quick path (quick_call) reads the same table
// without Qt; the forms "pulse RELAY SECONDS" and the list of names are in command_table.

enum class Command { Status, IsOn, On, Off, Toggle, AllOff, Pulse, Reset, List, Names };

// What a command takes after its name.
enum class Takes { Nothing, Relays, RelaysOrNone, OneRelay, RelayAndSeconds };

// The commands, in the order --help lists them: the parser, the quick path, --help, the usage
// line and the argument forms all come from here.
struct CommandEntry {
    const char *name;
    const char *summary; // LONGEST: the longest pulse in seconds
    Command command;
    Takes takes;
};
inline constexpr CommandEntry Commands[] = {
    {"status", "the relays as the board reports them, relay 1 first; only RELAY... when given",
     Command::Status, Takes::RelaysOrNone},
    {"is-on", "print nothing; exit 0 when the board reports the relay on, 1 when off",
     Command::IsOn, Takes::OneRelay},
    {"on", "switch relays on", Command::On, Takes::Relays},
    {"off", "switch relays off", Command::Off, Takes::Relays},
    {"toggle", "switch each relay to the other state", Command::Toggle, Takes::Relays},
    {"all-off", "switch every relay off", Command::AllOff, Takes::Nothing},
    {"pulse", "on, wait, off (0.001 to LONGEST s; a signal ends it early, with the relay off)",
     Command::Pulse, Takes::RelayAndSeconds},
    {"reset", "restart the board (every relay goes off)", Command::Reset, Takes::Nothing},
    {"list", "the USB serial ports that may be boards, Uno-like ones marked; none is opened",
     Command::List, Takes::Nothing},
    {"names", "the setup file's channel names as relayctl reads them: the relay, a tab, the name",
     Command::Names, Takes::Nothing},
};

// Whether a command takes count words after its name.
constexpr bool TakesCount(Takes takes, std::ptrdiff_t count)
{
    switch (takes) {
    case Takes::Nothing:
        return count == 0;
    case Takes::Relays:
        return count >= 1;
    case Takes::RelaysOrNone:
        return true;
    case Takes::OneRelay:
        return count == 1;
    case Takes::RelayAndSeconds:
        return count == 2;
    }
    return false;
}
