// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

// One relay's line of the status text, without its name: " 3 on", "10 off" (the number right
// aligned in two columns). Plain C++, for relayctl's quick path as for the report.
inline std::string RelayLine(int relay, bool on)
{
    return (relay < 10 ? " " : "") + std::to_string(relay) + (on ? " on" : " off");
}
