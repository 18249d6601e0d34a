// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// The board's command lines, byte by byte, and its status text: plain C++11 with no Arduino
// header, so the same code runs on the board and in the host's unit tests and fuzzer.
//
// Accepted lines (letter case matters, no other spaces):
//   STATUS
//   RELAY nn ON / RELAY nn OFF   nn = 01 ... 10, always two digits
//   RELAYnON / RELAYnOFF         n = 1 ... 10, plain decimal, no leading zero
// A line ends at LF; CR bytes are ignored wherever they appear. Anything else, and any line
// longer than the longest command, is dropped whole, and the next line starts clean.

#pragma once

// The C headers: avr-gcc 5.4 has no C++ standard library.
#include <stddef.h> // NOLINT(modernize-deprecated-headers)
#include <stdint.h> // NOLINT(modernize-deprecated-headers)

namespace relayfw {

const uint8_t RelayCount = 10;

// "RELAY 10 OFF", the longest command.
const uint8_t LongestCommand = 12;

// "st=" + one character per relay + CR LF.
const uint8_t StatusTextLength = 3 + RelayCount + 2;

enum class CommandKind : uint8_t { None, RelayOn, RelayOff, Status };

struct Command {
    CommandKind kind;
    uint8_t relay; // 1 ... RelayCount for RelayOn and RelayOff, 0 otherwise
};

// The command a complete line (without its LF, CR already removed) holds, or None.
Command ParseLine(const char *text, size_t length);

class LineParser
{
public:
    // Takes one received byte. Returns the command when the byte is the LF that ends a
    // valid line, and None for every other byte.
    Command Feed(char byte);

private:
    char m_line[LongestCommand] = {};
    uint8_t m_length = 0;
    bool m_tooLong = false;
};

// Writes the status reply for the ten relay states, relay 1 first: StatusTextLength bytes
// ("st=0100000000" CR LF), no terminating NUL.
void BuildStatusText(const bool (&on)[RelayCount], char (&text)[StatusTextLength]);

} // namespace relayfw
